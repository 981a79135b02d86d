// The sharpen dialog in the real program, driven with real input: it opens
// from the adjust panel's Enhance menu, Sharpen sub-menu; the radius knob
// dragged to a wide radius with the button held; OK sharpens the edge
// between the photo's halves (its contrast across the edge grows), Ctrl+Z
// brings the pixels back exactly, and Esc in the dialog opened again after
// the same drag leaves them as they are.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "dialogs/enhance/CSharpenDlg.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(SharpenEndToEnd, AWiderRadiusSharpensThePhotoAndUndoesExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Two halves of one edge.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    // The radius from 0.5 px to about 13 px.
    const std::string wider =
        endtoend::Drag(endtoend::PlaceOf(CSharpenDlg::kTemplateId, CSharpenDlg::kRadiusSlider, 1, 320, 5), 60);
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) +
        "changed() { await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" -gt 1000 ]'; "
        "await 'the preview to settle' still; }\n"
        // edge NAME: the spread of a row across the halves' edge (photo
        // coordinates), higher once the edge is sharpened.
        "edge() { convert $dir/shots/$1.png -crop 40x1+100+80 +repage -format '%[fx:int(1000*standard_deviation)]' info:; }\n"
        + endtoend::TwoHalvesPhotoScript(dir.Path(), photo) +
        // opensharpen: the Enhance menu (300 px below the menu button's
        // top) from a real click; the pointer rests on its Sharpen row
        // (six rows, a separator, four rows, a separator: 220 px down),
        // then a click on the sub-menu's fourth row; the dialog at rest.
        "opensharpen() { shot; n=$(grep -c 'dialog placed:' $dir/log); "
        "await 'the enhance menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 390))\" 3000; "
        "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "mx=$X; my=$Y; mr=$((X + W)); echo \"ENHANCE MENU $W x $H at $X $Y\"; "
        "timeout 5 xdotool mousemove --window $wid --sync $((mx + 40)) $((my + 1 + 220 + 10)); "
        "await 'the sharpen sub-menu' 'shot; geo $(box $menu_grey $((mr + 2)) $((my + 160)) 300 200); "
        "[ \"${W:-0}\" -gt 60 ] && [ \"${H:-0}\" -gt 80 ]'; "
        "await 'the sub-menu to settle' still; geo $(box $menu_grey $((mr + 2)) $((my + 160)) 300 200); "
        "echo \"SHARPEN MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + 60 + 10)); "
        "await 'the sharpen dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]'; "
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png; "
        "grep 'dialog placed:' $dir/log | tail -1; }\n"
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { timeout 5 xdotool key --window $wid Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        // The dialog's step is the only one: a repeated Ctrl+Z (when the
        // first came too early to be taken) cannot go past the photo.
        "undo() { await 'the undo' 'shot; photo now; same now start' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 3000; }\n"
        "opensharpen\n" + wider + "changed\n"
        "ok; photo sharp\n"
        "echo \"SHARPEN edge $(edge start) -> $(edge sharp)\"\n"
        "[ $(edge sharp) -gt $(edge start) ] && echo SHARPEN-CROSSES\n"
        "! same sharp start && echo SHARPEN-CHANGED\n"
        "undo && echo SHARPEN-UNDONE\n"
        "opensharpen\n" + wider + "changed\n"
        "esc; photo escaped; same escaped start && echo SHARPEN-ESC-SAME\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SHARPEN-CROSSES", "SHARPEN-CHANGED", "SHARPEN-UNDONE", "SHARPEN-ESC-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
