// The tone maker in the real program, driven with real input: "Toning..."
// opens from the adjust panel's Colour menu; the midtone swatch opens the
// colour picker, whose exact-colour button takes "#00FF00" typed into its
// hex field; OK, OK: the swatch shows green.  The amount slider dragged and
// OK clicked, the photo is tinted green; Ctrl+Z brings its pixels back
// exactly, and Esc in the dialog opened again leaves them as they are.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Where a control of a dialog template lies in the dialog, and a slider's
// knob at a value: the same toolkit and fonts as the program's.
struct ControlPlace {
    Rect rect;
    int knobX = 0;  // in the control
};
ControlPlace PlaceOf(int templateId, int controlId, int min = 0, int max = 100, int value = 0, int divisor = 1)
{
    DialogHarness h;
    RegisterToolkitDialogControls();
    CDialogSprite d;
    ControlPlace place;
    EXPECT_EQ(d.Create(templateId), 1);
    CDialogControl* c = d.GetDlgItem(controlId);
    EXPECT_NE(c, nullptr) << controlId;
    if (!c) return place;
    place.rect = c->GetRect();
    if (auto* slider = dynamic_cast<CSSlider*>(c)) {
        slider->SetRange(min, max, value, divisor, nullptr);
        place.knobX = slider->ValueToX(value);
    }
    d.Release(1);
    return place;
}

// Shell code that drags the knob of a slider of the dialog (at $DX, $DY) by
// `by` pixels with the button held, in small real moves.
std::string Drag(const ControlPlace& p, int by)
{
    const int x = p.rect.left + p.knobX, y = p.rect.top + p.rect.Height() / 2;
    return "drag $((DX + " + std::to_string(x) + ")) $((DY + " + std::to_string(y) + ")) " + std::to_string(by) + "\n";
}


}  // namespace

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
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/home $dir/tmp $dir/shots\n"
        "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        "shot() { import -window $wid $dir/shots/s.png 2>/dev/null; }\n"
        // box COLOUR [X Y W H]: where that colour lies within a part of the
        // window ("WxH+X+Y", window coordinates).
        "box() { convert $dir/shots/s.png -alpha off -crop ${4:-1280}x${5:-800}+${2:-0}+${3:-0} +repage -fuzz 1% "
        "-fill 'srgb(255,0,255)' -opaque \"srgb($1)\" -fuzz 0 -fill black +opaque 'srgb(255,0,255)' "
        "-fill white -opaque 'srgb(255,0,255)' -format '%@' info: 2>/dev/null | "
        "awk -F'[x+]' -v ox=${2:-0} -v oy=${3:-0} '{ if ($1 > 0) print $1 \"x\" $2 \"+\" $3 + ox \"+\" $4 + oy }'; }\n"
        "geo() { g=$1; W=${g%%x*}; r=${g#*x}; H=${r%%+*}; r=${r#*+}; X=${r%%+*}; Y=${r#*+}; }\n"
        "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
        "[ \"$(compare -metric AE $dir/shots/a.png $dir/shots/s.png null: 2>&1)\" = 0 ]; }\n"
        "click() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 click 1; }\n"
        "drag() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
        "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $(($1 + $3 * s / 6)) $2; "
        "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n"
        // photo: the photo's part of the window, as it was at the start.
        "photo() { convert $dir/shots/s.png -crop $P +repage $dir/shots/$1.png; }\n"
        "same() { [ \"$(compare -metric AE $dir/shots/$1.png $dir/shots/$2.png null: 2>&1)\" = 0 ]; }\n"
        "mean() { convert $dir/shots/$1.png -colorspace gray -format '%[fx:int(mean*1000)]' info:; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/brisvane")) + " " + ShellQuote(photo) +
        " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the photo' 'shot; case $(box 150,110,70) in 120x160+*) true;; *) false;; esac'\n"
        "geo $(box 150,110,70); P=240x160+$((X - 120))+$Y; photo start\n"
        "WH=$(identify -format '%h' $dir/shots/s.png)\n"
        // The adjust panel's highlighted menu button; Exposure lies 140 px
        // below its top.
        "await 'the menu button' 'shot; case $(box 138,138,138 30 60 140 60) in 125x40+*) true;; *) false;; esac'\n"
        "geo $(box 138,138,138 30 60 140 60); bx=$X; by=$Y\n"
        "echo \"PHOTO $P MENU-BUTTON $bx $by\"\n"
        // The dialog covers the page area, whose top left is (3, 40).
        "DX=3; DY=40\n"
        // opendialog ROW: the Exposure menu from a real click, then a click
        // on its row (rows of 20 px, separators of 10 px), and the dialog at
        // rest.
        "opendialog() { shot; cp $dir/shots/s.png $dir/shots/closed.png; "
        "await 'the exposure menu' 'shot; geo $(box 223,223,224 $((bx + 124)) $((by + 100)) 400 400); "
        "[ \"${H:-0}\" -gt 200 ]' \"click $((bx + 62)) $((by + 190))\" 3000; "
        "await 'the menu to settle' still; geo $(box 223,223,224 $((bx + 124)) $((by + 100)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + $1 + 10)); "
        "await 'the dialog' 'shot; [ -z \"$(box 223,223,224 $((bx + 124)) $((by + 100)) 100 400)\" ] && "
        "[ \"$(compare -metric AE $dir/shots/closed.png $dir/shots/s.png null: 2>&1)\" -gt 100000 ]'; "
        "await 'the dialog to settle' still; }\n"
        // ok and esc: the dialog's OK button (5, H - 40, 60 x 25) or the Esc
        // key, then the editor at rest.
        "ok() { click $((DX + 35)) $((DY + WH - 45 - 28)); await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "esc() { timeout 5 xdotool key --window $wid Escape; await 'the dialog to close' "
        "'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'; await 'the editor to settle' still; }\n"
        "undo() { timeout 5 xdotool key --window $wid ctrl+z; await 'the undo' 'shot; photo now; same now start'; }\n"
        "DX=3; DY=40\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "placed() { grep -c 'dialog placed:' $dir/log; }\n"
        "corner() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | "
        "sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\).*/\\1 \\2/'); cx=$1; cy=$2; }\n"
        "at() { grep \"$1\" $dir/log | tail -1 | sed 's/.* at //'; }\n"
        // opentoning: the Colour menu (100 px below Exposure) from a real
        // click, then its last row, "Toning...", 180 px down (eight rows, two
        // separators), and the dialog at rest.
        "opentoning() { shot; cp $dir/shots/s.png $dir/shots/closed.png; "
        "await 'the colour menu' 'shot; geo $(box 223,223,224 $((bx + 124)) $((by + 150)) 400 400); "
        "[ \"${H:-0}\" -gt 150 ]' \"click $((bx + 62)) $((by + 290))\" 3000; "
        "await 'the menu to settle' still; geo $(box 223,223,224 $((bx + 124)) $((by + 150)) 400 400); "
        "echo \"MENU $W x $H at $X $Y\"; click $((X + 40)) $((Y + 1 + 180 + 10)); "
        "await 'the dialog' 'shot; [ -z \"$(box 223,223,224 $((bx + 124)) $((by + 150)) 100 400)\" ] && "
        "[ \"$(compare -metric AE $dir/shots/closed.png $dir/shots/s.png null: 2>&1)\" -gt 100000 ]'; "
        "await 'the dialog to settle' still; }\n"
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
        "timeout 10 xdotool type --window $wid --delay 30 '#00FF00'\n"
        "key Return\n"
        "await 'the exact-colour dialog to close' 'shot; [ $(placed) -ge $n ] && "
        "[ -z \"$(box 0,255,0 $((cx + 150)) $cy 120 150)\" ]'\n"
        "key Return\n"
        // greens X Y W H: how many pixels of that part are clearly green.
        "greens() { convert $dir/shots/s.png -crop $3x$4+$1+$2 +repage -fx 'g > 0.75 && r < 0.15 && b < 0.15' "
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
