// The click-to-measure and colour dialogs in the real program, driven with
// real input: white balance opens from the adjust panel's Colour menu, the
// pick cursor shows over the before view, a click on the photo's warm grey
// patch measures it and OK leaves the patch neutral; spot metering opens
// from the Exposure menu and a click on the photo changes it; the colour
// adjustment and the colour mixer open from the Colour menu and a dragged
// slider changes the photo; vivid colours opens from the Colour menu and a
// click on a variant picks it.  Ctrl+Z brings the pixels back exactly, and Esc
// in the dialog opened again leaves them as they are.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::DragSlider;
using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ColourDialogsEndToEnd, OpenFromTheMenusChangeThePhotoAndUndoExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Two halves, dark and warm, and in the warm half a grey patch with the
    // same warm cast.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' -fill 'rgb(190,160,130)' -draw 'rectangle 150,40 209,119' "
                         "PNG24:" + ShellQuote(photo)),
              0);
    const std::string saturation = DragSlider(159, 1112, -100, 100, 0, -60);
    const std::string mixerRed = DragSlider(158, 1103, -200, 200, 100, -50);
    const std::string cursorPng = endtoend::Built("app-data/skin/cursor156.png");
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) +
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        // spread NAME: the largest difference between the red, green and
        // blue means of the patch's middle (photo coordinates).
        "spread() { convert $dir/shots/$1.png -crop 40x60+160+50 +repage -format "
        "'%[fx:int(255*max(max(abs(mean.r-mean.g),abs(mean.g-mean.b)),abs(mean.r-mean.b))+0.5)]' info:; }\n"
        + endtoend::TwoHalvesPhotoScript(dir.Path(), photo, "120x160+*",
                                         ShellQuote(endtoend::Built("tests/cursor_name_probe")) +
                                             " 300 image >$dir/cursor & cpid=$!\n") +
        // opendialog BUTTON ROW: the category button BUTTON px below the
        // menu button's top (100 Exposure, 200 Colour) opens its menu; a
        // click on its row (rows of 20 px, separators of 10 px); the dialog
        // at rest.
        "opendialog() { mb=$1; mr=$2; shot; cp $dir/shots/s.png $dir/shots/closed.png; "
        "await 'the menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + mb + 90))\" 3000; "
        "await 'the menu to settle' still; menu_at=$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400); geo $(box $menu_grey $((bx + 124)) $((by + mb)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + mr + 10)); "
        "await 'the dialog' 'shot; [ \"$(box $menu_grey $((bx + 124)) $((by + mb)) 100 400)\" != \"$menu_at\" ] && "
        "[ \"$(bv_ae $dir/shots/closed.png $dir/shots/s.png)\" -gt 100000 ]'; "
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; }\n"
        // pick COLOUR: a click in the middle of that colour in the before
        // view, then the first result beside it.
        "pick() { geo $(box $1 200 40 1080 760); echo \"PICK $1 at $W x $H + $X + $Y\"; "
        "click $((X + W / 2)) $((Y + H / 2)); "
        "await 'the result' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the result to settle' still; }\n"
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { timeout 5 xdotool key --window $wid Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        // 1. White balance: the Colour menu's second row.
        "echo \"START spread $(spread start)\"\n"
        "opendialog 200 20\n"
        "geo $(box 190,160,130 200 40 1080 760); "
        "timeout 5 xdotool mousemove --window $wid --sync $((X + W / 2 + 3)) $((Y + H / 2))\n"
        "want=\"32x32+8+8 $(convert " + ShellQuote(cursorPng) +
        " -alpha extract -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:)\"\n"
        "echo \"WANT cursor $want\"\n"
        "await 'the pick cursor' 'grep -q \"$want\" $dir/cursor' && echo WB-PICK-CURSOR\n"
        "pick 190,160,130\n"
        "ok; photo wb\n"
        "echo \"WB spread $(spread start) -> $(spread wb)\"\n"
        "[ $(spread start) -gt 30 ] && [ $(spread wb) -le 4 ] && echo WB-NEUTRAL\n"
        "undo && echo WB-UNDONE\n"
        "opendialog 200 20\n"
        "pick 190,160,130\n"
        "esc; photo escaped; same escaped start && echo WB-ESC-SAME\n"
        // 2. Spot metering: the Exposure menu's sixth row after a separator.
        "opendialog 100 90\n"
        "pick 70,60,50\n"
        "ok; photo spot\n"
        "echo \"SPOT $(mean start) -> $(mean spot)\"\n"
        "! same spot start && echo SPOT-CHANGED\n"
        "undo && echo SPOT-UNDONE\n"
        "opendialog 100 90\n"
        "pick 70,60,50\n"
        "esc; photo escaped; same escaped start && echo SPOT-ESC-SAME\n"
        // 3. Colour adjustment: the Colour menu's row after the separator;
        // the saturation down.
        "opendialog 200 90\n" + saturation + "changed\n"
        "ok; photo adjust\n"
        "! same adjust start && echo ADJUST-CHANGED\n"
        "undo && echo ADJUST-UNDONE\n"
        "opendialog 200 90\n" + saturation + "changed\n"
        "esc; photo escaped; same escaped start && echo ADJUST-ESC-SAME\n"
        // 4. Colour mixer: the next row; less red in the red output.
        "opendialog 200 110\n" + mixerRed + "changed\n"
        "ok; photo mixer\n"
        "! same mixer start && echo MIXER-CHANGED\n"
        "undo && echo MIXER-UNDONE\n"
        "opendialog 200 110\n" + mixerRed + "changed\n"
        "esc; photo escaped; same escaped start && echo MIXER-ESC-SAME\n"
        // 5. Vivid colours: the Colour menu's fourth row; a click on the
        // top right variant (the views from the dialog's placement: its
        // area (10, 35) to (W - 10, H - 45) in quadrants, each view at the
        // quadrant's corner + (20, 15)); OK at (W / 2 - 110, H - 35).
        "variant() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/'); ex=$1; ey=$2; ew=$3; eh=$4; "
        "echo \"ENHANCE DIALOG $ew x $eh at $ex,$ey\"; "
        "vw=$(( (ew - 20) / 2 - 40 )); vh=$(( (eh - 80) / 2 - 30 )); "
        "click $((ex + 10 + (ew - 20) / 2 + 20 + vw / 2)) $((ey + 50 + vh / 2)); "
        "await 'the check mark to move' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the check mark to settle' still; }\n"
        "opendialog 200 60\n"
        "variant\n"
        "click $((ex + ew / 2 - 60)) $((ey + eh - 22)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still\n"
        "photo enhance\n"
        "echo \"ENHANCE $(mean start) -> $(mean enhance)\"\n"
        "! same enhance start && echo ENHANCE-CHANGED\n"
        "undo && echo ENHANCE-UNDONE\n"
        "opendialog 200 60\n"
        "variant\n"
        "esc; photo escaped; same escaped start && echo ENHANCE-ESC-SAME\n"
        "cat $dir/cursor | tail -5\n"
        "kill $cpid; kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"WB-PICK-CURSOR", "WB-NEUTRAL", "WB-UNDONE", "WB-ESC-SAME", "SPOT-CHANGED",
                             "SPOT-UNDONE", "SPOT-ESC-SAME", "ADJUST-CHANGED", "ADJUST-UNDONE", "ADJUST-ESC-SAME",
                             "MIXER-CHANGED", "MIXER-UNDONE", "MIXER-ESC-SAME", "ENHANCE-CHANGED", "ENHANCE-UNDONE",
                             "ENHANCE-ESC-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
