// Nothing of the user's work is lost in the real program: Esc and the close
// button of a question that could discard work keep everything as it was;
// the selection keys end the tool first; Ctrl+Z undoes under a tool and
// after the colour picker without a click on the photo; a killed run's page
// comes back at the step it showed, its layer pane filled, the steps after
// it to be redone, and the files that run left go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace nothinglostendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

bool HaveTools()
{
    return HaveTool("xvfb-run") && HaveTool("xdotool") && HaveTool("openbox") && HaveTool("import") &&
           HaveTool("compare") && HaveTool("tesseract");
}

// After EditorWithPhotoScript: qclosed N waits until N question boxes have
// closed without an answer (Esc or the close button); qsettle waits for the
// last placed box to stand still; qbutton clicks that box's close button.
const char* kQuestionHelpers =
    "unanswered() { grep -c 'message box closed: 2' $dir/log; }\n"
    "qsettle() { await 'the question to settle' still; }\n"
    "qbutton() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
    "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/'); click $(($1 + $3 - 17)) $(($2 + 17)); }\n";

}  // namespace

// An edited page (an added layer): its close question from the main menu
// answered with Esc, then with the box's close button; the program's close
// question (the window manager's close) with Esc; then that question with
// Yes and the page's question with Esc.  Each time the page stays with its
// layer, and nothing is closed.
TEST(NothingLostEndToEnd, EscAndTheCloseButtonOfAQuestionKeepTheEditedPage)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    using F = endtoend::AddImageFixture;
    const std::string script =
        files.Script(dir.Path()) + endtoend::EditorMenuScript() + kQuestionHelpers +
        "asked() { grep -c \"question: $1\" $dir/log; }\n"
        "closepage() { openmenu; timeout 5 xdotool key --window $wid c; }\n"
        "layer() { shot; case $(box " + F::kLayerColour + ") in " + F::kLayerSize + "+*) true;; *) false;; esac; }\n"
        // 1. The page's question, Esc.
        "closepage\n"
        "await 'the close question' '[ $(asked onclosesave) -ge 1 ]'\n"
        "qsettle\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the question closed by Esc' '[ $(unanswered) -ge 1 ]' && echo ESC-KEPT\n"
        "await 'the layer after Esc' layer\n"
        // 2. The page's question, its close button.
        "timeout 5 xdotool mousemove --window $wid --sync 600 400\n"
        "await 'the window to settle' still\n"
        "closepage\n"
        "await 'the close question again' '[ $(asked onclosesave) -ge 2 ]'\n"
        "qsettle\n"
        "qbutton\n"
        "await 'the question closed by its button' '[ $(unanswered) -ge 2 ]' && echo BUTTON-KEPT\n"
        "await 'the layer after the close button' layer\n"
        // 3. The program's question, Esc.
        "await 'the program question' '[ $(asked closeProgram) -ge 1 ]' "
        "'timeout 5 xdotool key --window $wid alt+F4' 3000\n"
        "qsettle\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the program question closed by Esc' '[ $(unanswered) -ge 3 ]' && echo PROGRAM-KEPT\n"
        // 4. The program's question Yes, then the page's question, Esc.
        "await 'the program question again' '[ $(asked closeProgram) -ge 2 ]' "
        "'timeout 5 xdotool key --window $wid alt+F4' 3000\n"
        "qsettle\n"
        "await 'the page question on closing' '[ $(asked onclosesave) -ge 3 ]' "
        "'timeout 5 xdotool key --window $wid y' 3000\n"
        "qsettle\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the page question closed by Esc' '[ $(unanswered) -ge 4 ]'\n"
        "await 'the layer at the end' layer && kill -0 $pid && echo PAGE-AND-PROGRAM-KEPT\n"
        "grep -q 'close page' $dir/log && echo PAGE-CLOSED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"ESC-KEPT", "BUTTON-KEPT", "PROGRAM-KEPT", "PAGE-AND-PROGRAM-KEPT"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("PAGE-CLOSED"), std::string::npos) << out;
}

// Text typed with the text tool, then the tool left by the palette's
// no-tool button: the question "keep the changes to the text?" closed with
// Esc keeps the text on the photo; a second text, its question closed by the
// box's close button, stays too; Ctrl+Z then takes back the second text
// alone, so each kept text is one step.
TEST(NothingLostEndToEnd, EscAndTheCloseButtonOfTheTextQuestionKeepTheText)
{
    if (!HaveTools() || !HaveTool("convert")) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    using F = endtoend::AddImageFixture;
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, F::kPhotoColour, F::kPhotoSize) + kQuestionHelpers +
        // Pixels of the photo's area that are not the photo's colour.
        "ink() { convert $dir/shots/s.png -alpha off -crop 240x160+$x+$y +repage -fuzz 12% -fill black "
        "-opaque 'srgb(200,60,30)' -fuzz 0 -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }\n"
        "asked() { grep -c 'message box: .*text=Keep the changes to the text' $dir/log; }\n"
        "kept() { grep -c 'text tool: kept the text' $dir/log; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        // The palette below the right column's header: the text button is
        // column 4 of row 2, the no-tool button column 0 of row 3.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "texttool() { await \"the text tool ($1)\" \"[ \\$(grep -c 'text tool: active' $dir/log) -ge $1 ]\" "
        "'click $((pl + 135)) $((pt + 75))' 1000; }\n"
        "notool() { timeout 5 xdotool mousemove --window $wid --sync $((pl + 15)) $((pt + 105)) click 1; }\n"
        "shot; echo \"BEFORE $(ink)\"\n"
        // 1. The question closed by Esc.
        "texttool 1\n"
        "await 'a new text layer' 'grep -q \"text tool: new layer\" $dir/log' 'click $((x + 20)) $((y + 30))' 1000\n"
        "bv_type_delay=60 typein 'Keep me' 'text tool: text='\n"
        "await 'the typed text' 'shot; [ $(ink) -gt 150 ]'\n"
        "await 'the text question' '[ $(asked) -ge 1 ]' notool 2000\n"
        // (The caret blinks behind the box: it never stands still.)
        "await 'the question box' \"placed_after 'text=Keep the changes to the text'\"\n"
        "await 'the question closed by Esc' '[ $(unanswered) -ge 1 ]' 'key Escape' 1000\n"
        "await 'the frame to go' 'shot; still'\n"
        "one=$(ink); echo \"ESC $one KEPT $(kept)\"\n"
        // 2. The question closed by its close button.
        "texttool 2\n"
        "await 'a second text layer' '[ $(grep -c \"text tool: new layer\" $dir/log) -ge 2 ]' "
        "'click $((x + 20)) $((y + 100))' 1000\n"
        "bv_type_delay=60 typein 'And me' 'text tool: text='\n"
        "await 'the second text' 'shot; [ $(ink) -gt $((one + 150)) ]'\n"
        "await 'the text question again' '[ $(asked) -ge 2 ]' notool 2000\n"
        "await 'the question box again' \"placed_after 'text=Keep the changes to the text'\"\n"
        "await 'the question closed by its button' '[ $(unanswered) -ge 2 ]' qbutton 1000\n"
        "await 'the frame to go again' 'shot; still'\n"
        "two=$(ink); echo \"BUTTON $two KEPT $(kept)\"\n"
        // 3. Ctrl+Z takes back the second text alone.
        "key ctrl+z\n"
        "await 'the second text undone' 'shot; [ $(ink) -lt $((two - 100)) ]'\n"
        "await 'the undo to settle' 'shot; still'\n"
        "echo \"UNDONE $(ink)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    auto value = [&](const std::string& label) {
        const size_t at = out.find(label + " ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
    };
    EXPECT_EQ(value("BEFORE"), 0) << out;
    const int one = value("ESC"), two = value("BUTTON"), undone = value("UNDONE");
    EXPECT_GT(one, 150) << out;
    EXPECT_GT(two, one + 150) << out;
    EXPECT_NE(out.find("ESC " + std::to_string(one) + " KEPT 1"), std::string::npos) << out;
    EXPECT_NE(out.find("BUTTON " + std::to_string(two) + " KEPT 2"), std::string::npos) << out;
    // The first text stays after the undo.
    EXPECT_GT(undone, one * 8 / 10) << out;
    EXPECT_LT(undone, two - 100) << out;
}

// The rectangle tool chosen: Ctrl+A ends it (its palette button no longer
// checked) and selects the photo.  Delete fills the selection through the
// colour picker; Ctrl+Z then undoes the fill at once, with no click on the
// photo.  With free paint chosen, a stroke and Ctrl+Z: the stroke goes.
TEST(NothingLostEndToEnd, SelectionKeysEndTheToolAndCtrlZUndoesUnderAToolAndAfterThePicker)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "still() { cp $dir/shots/s.png $dir/shots/a.png; shot; "
        "[ \"$(bv_ae $dir/shots/a.png $dir/shots/s.png)\" = 0 ]; }\n"
        "look() { convert $dir/shots/s.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        "px() { convert $dir/shots/s.png -format \"%[pixel:p{$1,$2}]\" info: 2>/dev/null | sed 's/[^0-9,]//g'; }\n"
        "away() { timeout 5 xdotool mousemove --window $wid 5 700; }\n"
        // The rectangle tool: column 2 of the palette's first row.
        "shot; before=$(look $((pl + 60)) $pt)\n"
        "await 'the rectangle tool' 'shot; [ $(look $((pl + 60)) $pt) -gt $((before + 20)) ]' "
        "'click $((pl + 75)) $((pt + 15)); away' 3000\n"
        "echo RECT-TOOL\n"
        // Ctrl+A: no tool, and the whole photo selected.
        "await 'no tool after Ctrl+A' 'shot; [ $(look $((pl + 60)) $pt) -le $((before + 5)) ]' "
        "'timeout 5 xdotool key --window $wid ctrl+a' 3000 && echo SELECT-ALL-ENDS-TOOL\n"
        // Delete: the colour picker; Enter takes its colour.
        "n=$(grep -c 'dialog placed:' $dir/log)\n"
        "click $((x + 120)) $((y + 80)); away\n"
        "await 'the colour picker' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n ]' "
        "'timeout 5 xdotool key --window $wid Delete' 3000\n"
        "await 'the picker to settle' still\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the filled photo' 'shot; [ \"$(px $((x + 120)) $((y + 80)))\" != 200,60,30 ]' && echo FILLED\n"
        "await 'the filled photo to settle' still\n"
        // Ctrl+Z with no click on the photo: the fill goes.
        "await 'the fill undone' 'shot; [ \"$(px $((x + 120)) $((y + 80)))\" = 200,60,30 ]' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 3000 && echo UNDONE-AFTER-PICKER\n"
        // Free paint: column 0 of the second row; a white stroke.
        "shot; before=$(look $pl $((pt + 30)))\n"
        "await 'the free paint tool' 'shot; [ $(look $pl $((pt + 30))) -gt $((before + 20)) ]' "
        "'click $((pl + 15)) $((pt + 45)); away' 3000\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 40)) $((y + 80)) mousedown 1\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 120)) $((y + 80))\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 200)) $((y + 80)) mouseup 1\n"
        "away\n"
        "await 'the stroke' 'shot; [ \"$(px $((x + 120)) $((y + 80)))\" != 200,60,30 ]' && echo PAINTED\n"
        "await 'the stroke undone under the tool' 'shot; [ \"$(px $((x + 120)) $((y + 80)))\" = 200,60,30 ]' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 3000 && echo UNDONE-UNDER-TOOL\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step :
         {"RECT-TOOL", "SELECT-ALL-ENDS-TOOL", "FILLED", "UNDONE-AFTER-PICKER", "PAINTED", "UNDONE-UNDER-TOOL"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// An added layer undone (the page shows its first step), the program
// killed.  The next start, answered Yes: the page comes back at its first
// step (the layer not shown) with its layer pane listing the photo; Ctrl+Y
// redoes the layer; closing asks to save.  After the clean exit no
// temporary file of either run is left.
TEST(NothingLostEndToEnd, AKilledRunsPageComesBackAtTheStepItShowed)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    using F = endtoend::AddImageFixture;
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    // The status file with two steps and, after them, the page's state: its
    // current step (an i32 after the four-byte tag).
    const std::string blocks = std::to_string(2 + 1024 + 2 + 2 * 1116);
    const std::string script =
        files.Script(dir.Path()) +
        "layer() { shot; case $(box " + F::kLayerColour + ") in " + F::kLayerSize + "+*) true;; *) false;; esac; }\n"
        "status() { ls $TMPDIR/brisvane-*/BVStatus-*.flg 2>/dev/null | head -1; }\n"
        "current() { od -An -td4 -j $((" + blocks + " + 4)) -N4 \"$(status)\" 2>/dev/null | tr -d ' '; }\n"
        "await 'the layer undone' '! layer' 'timeout 5 xdotool key --window $wid ctrl+z' 3000\n"
        "await 'the status file at the first step' '[ \"$(current)\" = 0 ]' && echo STATUS-AT-FIRST\n"
        "kill -9 $pid; wait $pid 2>/dev/null\n"
        "ls $TMPDIR/brisvane-*/ | sed 's/^/KILLED-RUN-FILE /'\n"
        "bv_log=$dir/log; BRISVANE_TRACE=1 " + program + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "await 'the recovery question' \"grep -q 'question: crashfound' $dir/log\"\n"
        "await 'the page rebuilt' \"grep -q 'recovery: 1 pages rebuilt' $dir/log\" 'timeout 5 xdotool key y' 3000\n"
        "grep 'recovery: history of' $dir/log | sed 's/^/TRACE /'\n"
        "grep -q 'recovery: history of 2 steps, at step 1' $dir/log && echo AT-FIRST-STEP\n"
        // The photo shows without the layer, and the layer pane lists it.
        "await 'the photo back' 'shot; case $(box " + F::kPhotoColour + ") in " + F::kPhotoSize +
        "+*) true;; *) false;; esac' && echo PHOTO-BACK\n"
        "layer || echo NO-LAYER-SHOWN\n"
        // The layers pane's list, below the tools pane in the right column:
        // a row is light (the active layer's row is highlighted), an empty
        // list the pane's dark grey.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "rows() { convert $dir/shots/s.png -crop 120x40+$((pl + 35))+$((pt + 145)) +repage -colorspace gray "
        "-format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        "await 'a row in the layer pane' 'shot; [ \"$(rows)\" -gt 35 ] 2>/dev/null' && echo PANE-FILLED\n"
        // Redo: the layer again.
        "await 'the layer redone' layer 'timeout 5 xdotool key --window $wid ctrl+y' 3000 && echo REDONE\n"
        // The killed run's files went once the page was rebuilt.
        "ls $TMPDIR/brisvane-*/ | sed 's/^/RECOVERED-RUN-FILE /'\n"
        // Exit: the program's question Yes, the page's question No.
        "await 'the save question' \"grep -q 'question: onclosesave' $dir/log\" "
        "'n=$((${n:-0} + 1)); if [ $((n % 2)) -eq 1 ]; then timeout 5 xdotool key alt+F4; else timeout 5 xdotool key y; fi' "
        "1500 && echo SAVE-ASKED\n"
        "await 'the program to end' '! kill -0 $pid 2>/dev/null' 'timeout 5 xdotool key n' 1500 "
        "|| { echo STILL-RUNNING; kill -9 $pid; }\n"
        "wait $pid; echo \"RECOVERED EXIT=$?\"\n"
        "echo \"TEMP-FILES-LEFT $(ls $TMPDIR/brisvane-*/ | grep -c 'bvtmp$')\"\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"STATUS-AT-FIRST", "AT-FIRST-STEP", "PHOTO-BACK", "NO-LAYER-SHOWN", "PANE-FILLED",
                             "REDONE", "SAVE-ASKED", "RECOVERED EXIT=0", "TEMP-FILES-LEFT 0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

// Three quarter turns from the Transform menu: the page's history swap file
// holds the opening's picture and a few bytes a turn (a turn once
// added a whole document).  Undo and redo walk the turns back and forth.
TEST(NothingLostEndToEnd, TurnsAddNoWholeDocumentToTheSwapFile)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or tesseract";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    using F = endtoend::AddImageFixture;
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, F::kPhotoColour, F::kPhotoSize) + endtoend::EditorMenuScript() +
        "swap() { stat -c %s $TMPDIR/brisvane-*/his*.bvtmp 2>/dev/null | head -1; }\n"
        "shape() { shot; case $(box " + F::kPhotoColour + ") in $1+*) true;; *) false;; esac; }\n"
        // The opening step keeps the photo's 8-bit picture, 3 bytes a pixel.
        "await 'the opening step' '[ -n \"$(swap)\" ] && [ \"$(swap)\" -gt $((240 * 160 * 3)) ]'\n"
        "opening=$(swap); echo \"OPENING $opening\"\n"
        // Rotate right: the Transform menu's first row, three times.
        // A row chosen in the sub-menu closes it and the main menu: two
        // "menu closed" lines.
        "turn() { n=$(grep -c 'menu closed: ' $dir/log); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 11)); "
        "await \"the turn to $1\" \"shape $1\"; timeout 5 xdotool mousemove --window $wid --sync 600 700; "
        "await 'the menus to close' '[ $(grep -c \"menu closed: \" $dir/log) -ge $((n + 2)) ]'; }\n"
        "turn 160x240; turn 240x160; turn 160x240\n"
        "echo \"TURNED $(box " + F::kPhotoColour + ")\"\n"
        "after=$(swap); echo \"AFTER-THREE-TURNS $after\"\n"
        "[ $((after - opening)) -lt 1000 ] && echo NO-DOCUMENT-COPIES\n"
        // Undo twice: back to the first turn; redo: the second again.
        "await 'two turns undone' 'shape 160x240 && [ $(grep -c \"undo key\" $dir/log) -ge 2 ]' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 3000\n"
        "n=$(grep -c 'undo key' $dir/log); echo \"UNDOS $n\"\n"
        "await 'a turn redone' 'shape 240x160' 'timeout 5 xdotool key --window $wid ctrl+y' 3000 && echo REDONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"TURNED 160x240+", "NO-DOCUMENT-COPIES", "REDONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

}  // namespace nothinglostendtoendtest
