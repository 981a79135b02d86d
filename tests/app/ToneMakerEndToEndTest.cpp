// The tone maker in the real program, driven with real input: "Toning..."
// opens from the adjust panel's Colour menu; the midtone swatch opens the
// colour picker, whose exact-colour button takes "#00FF00" typed into its
// hex field; OK, OK: the swatch shows green.  The amount slider dragged and
// OK clicked, the photo is tinted green; Ctrl+Z brings its pixels back
// exactly, and Esc in the dialog opened again leaves them as they are.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::ControlPlace;
using endtoend::Drag;
using endtoend::InXvfb;
using endtoend::PlaceOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(ToneMakerEndToEnd, ToningFromTheColourMenuTintsWithAPickedColourAndUndoesExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const ControlPlace amount = PlaceOf(161, 1118, 0, 100, 20);
    const ControlPlace panel = PlaceOf(161, 1117);
    const int w = panel.rect.Width(), h = panel.rect.Height();
    // The midtone swatch: the middle item of the panel's bottom row.
    const int midX = panel.rect.left + w / 2, midY = panel.rect.top + h - 25;
    const std::string script =
        endtoend::ToneDialogsScript(dir.Path(), photo) +
        "DX=3; DY=40\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | "
        "sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); cx=$1; cy=$2; }\n"
        // opentoning: the Colour menu (100 px below Exposure) from a real
        // click, then its last row, "Toning...", 180 px down (eight rows, two
        // separators), and the dialog at rest.
        "opentoning() { shot; cp $dir/shots/s.png $dir/shots/closed.png; n=$(dialogs_placed); "
        "await 'the colour menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 150)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 290))\" 3000; "
        "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 150)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + 180 + 10)); "
        // The toning dialog at rest shows the menu's grey where the menu was.
        "await_dialog $n; }\n"
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { key Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { key ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        "chan() { convert $dir/shots/$1.png -format \"%[fx:int(mean.$2*1000)]\" info:; }\n"
        "opentoning\n"
        "echo TONING-OPEN\n"
        // The midtone swatch opens the picker; its exact-colour button the
        // exact-colour dialog.
        "n=$(placed)\n"
        "await 'the colour picker' '[ $(placed) -gt $n ] && grep -q \"colour picker: exact\" $dir/log' "
        "'click $((DX + " + std::to_string(midX) + ")) $((DY + " + std::to_string(midY) + "))' 3000\n"
        "echo PICKER\n"
        "corner; set -- $(at 'colour picker: exact at'); ex=$((cx + $1)); ey=$((cy + $2))\n"
        "n=$(placed)\n"
        "await 'the exact-colour dialog' '[ $(placed) -gt $n ] && grep -q \"exact colour: hex\" $dir/log' "
        "'click $ex $ey' 3000\n"
        "corner; set -- $(at 'exact colour: hex at'); click $((cx + $1)) $((cy + $2))\n"
        "key ctrl+a BackSpace\n"
        "typein '#00FF00'\n"
        // The picker's lightness strip shows pure green beside where the
        // exact-colour dialog was, so its close is read from the trace.
        "c=$(closed); key Return\n"
        "await 'the exact-colour dialog to close' '[ $(closed) -gt $c ]'\n"
        "key Return\n"
        // greens X Y W H: how many pixels of that part are clearly green.
        "greens() { convert $dir/shots/s.png -crop $3x$4+$1+$2 +repage PNG24:- | pixmask 'g > 0.75 && r < 0.15 && b < 0.15' | convert png:- "
        "-format '%[fx:int(mean*w*h)]' info: 2>/dev/null; }\n"
        "await 'the green swatch' 'shot; [ \"$(greens $((DX + " + std::to_string(panel.rect.left) + ")) $((DY + " +
        std::to_string(panel.rect.top + h - 49) + ")) " + std::to_string(w) + " 49)\" -gt 100 ]'\n"
        "echo GREEN-SWATCH\n"
        "await 'the dialog to settle' still\n" + Drag(amount, 60) +
        "await 'the green preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "await 'the dialog to settle' still\n"
        "ok; photo toned\n"
        "echo \"TONED red $(chan toned r) green $(chan toned g) blue $(chan toned b)\"\n"
        "[ $(chan toned g) -gt $(( $(chan toned r) + 20 )) ] && ! same toned start && echo TINTED-GREEN\n"
        "undo && echo TONING-UNDONE\n"
        "opentoning\n" + Drag(amount, 60) + "await 'the dialog to settle' still\n"
        "esc; photo escaped; same escaped start && echo TONING-ESC-SAME\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"TONING-OPEN", "PICKER", "GREEN-SWATCH", "TINTED-GREEN", "TONING-UNDONE",
                             "TONING-ESC-SAME"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
