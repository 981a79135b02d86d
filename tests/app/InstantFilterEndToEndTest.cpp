// The instant filter dialog in the real program, driven with real input:
// "Instant filters..." opened from the adjust panel's Enhance menu, the
// shipped scheme "Brighter" chosen with a click on its thumbnail, OK: the
// photo is brighter, the history step is named after the scheme (read from
// the program's trace, and from the screenshot when tesseract is there),
// and Ctrl+Z brings the pixels back exactly.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(InstantFilterEndToEnd, ASchemeFromTheEnhanceMenuChangesThePhotoAndUndoesExactly)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const std::string script =
        endtoend::DialogCheckHelpers(dir.Path()) + endtoend::TwoHalvesPhotoScript(dir.Path(), photo) +
        // The Enhance menu (300 px below the menu button's top), then its
        // last row "Instant filters..." (six rows, a separator, four rows,
        // a separator, two, a separator, three, a separator: 340 px down).
        "shot; cp $dir/shots/s.png $dir/shots/closed.png\n"
        "n0=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the enhance menu' 'shot; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400); "
        "[ \"${H:-0}\" -gt 300 ]' \"click $((bx + 62)) $((by + 390))\" 3000\n"
        "await 'the menu to settle' still; geo $(box $menu_grey $((bx + 124)) $((by + 300)) 400 400)\n"
        "echo \"ENHANCE MENU $W x $H at $X $Y\"\n"
        "click $((X + 40)) $((Y + 1 + 340 + 10))\n"
        "await 'the instant filter dialog' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ] && "
        "grep -q \"instant filter item: Brighter at\" $dir/log'\n"
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "DX=$1; DY=$2; DW=$3; DH=$4\n"
        "echo \"DIALOG ${DW}x$DH+$DX+$DY\"\n"
        "set -- $(grep 'instant filter item: Brighter at' $dir/log | tail -1 | sed 's/.* at //')\n"
        "IX=$1; IY=$2; echo \"ITEM Brighter at $IX $IY\"\n"
        // The scheme pictures come one a frame; then the dialog rests.
        "await 'the scheme pictures' 'grep -q \"instant filter pictures: done\" $dir/log'\n"
        "await 'the dialog to settle' still; cp $dir/shots/s.png $dir/shots/opened.png\n"
        "grep -q 'instant filter item: Soft focus at' $dir/log && echo SHIPPED-LISTED\n"
        // A click on the scheme's thumbnail runs it on the photo.
        "click $((DX + IX)) $((DY + IY))\n"
        "await 'the preview' 'shot; [ \"$(bv_ae $dir/shots/opened.png $dir/shots/s.png)\" "
        "-gt 1000 ]'\n"
        "await 'the preview to settle' still\n"
        // OK (5, height - 40, 60 x 25 in the dialog), then the editor at rest.
        "click $((DX + 35)) $((DY + DH - 28))\n"
        "await 'the dialog to close' 'shot; geo $(box 138,138,138 30 60 140 60); [ \"$W\" = 125 ]'\n"
        "await 'the editor to settle' still; photo after\n"
        "echo \"MEAN $(mean start) -> $(mean after)\"\n"
        "! same after start && [ $(mean after) -gt $(mean start) ] && echo BRIGHTER\n"
        "await 'the step' 'grep -q \"instant filter step: name=Brighter replayable=1 id=36\" $dir/log' && "
        "echo STEP-NAMED\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; photo now; same now start' && echo UNDONE\n"
        // The history pane opened by its header; its rows (right of its
        // buttons) read by tesseract, for the record only: the step's
        // name is checked from the trace above.
        "if command -v tesseract >/dev/null; then\n"
        "  pane() { grep 'history pane: ' $dir/log | tail -1; }\n"
        "  field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "  if [ -n \"$(pane)\" ] && [ \"$(field open)\" != 1 ]; then\n"
        "    click $(( $(field left) + 60 )) $(( $(field top) + 10 ))\n"
        "    within 10000 '[ \"$(field open)\" = 1 ]' && within 5000 still\n"
        "  fi\n"
        "  if [ \"$(field open)\" = 1 ]; then bt=$(field buttons); hx=${bt%%,*}; hy=${bt#*,}; shot; "
        "convert $dir/shots/s.png -crop 160x120+$((hx + 30))+$hy +repage -colorspace gray -negate -resize 300% "
        "$dir/shots/ocr.png; echo \"OCR $(tesseract $dir/shots/ocr.png - 2>/dev/null | tr '\\n' '|')\"; fi\n"
        "fi\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SHIPPED-LISTED", "BRIGHTER", "STEP-NAMED", "UNDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
