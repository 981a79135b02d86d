// A long edit in the real program under a virtual X server: a 24 MP picture
// pasted with a real Ctrl+V is read and converted off the UI thread, with the
// ring and the busy cursor; a real Ctrl+Z pressed meanwhile waits (the trace
// says so) and runs once the pasted layer and its step are in, taking the
// paste back: the photo shows whole again.  (Clicks refused meanwhile are
// checked headless, tests/editor/page/EditorCommandsTest.cpp.)
//
// A quarter turn of a 24 MP photo from the menu, held on the runner's thread
// by the test build's BRISVANE_HOLD_EDIT_RUNS until the script lets it go:
// the ring shows over the photo, a real click on the photo is refused and a
// real Ctrl+Z waits (the trace says both); let go, the turn comes in and the
// queued undo takes it back, and the photo shows wide again.
//
// The automatic levels of a 24 MP photo from the exposure menu, held the
// same way: the ring shows, a real click is refused and a real Ctrl+Z
// waits; let go, the levelled layer and its step come in and the queued
// undo takes them back to the photo's own colour.
//
// Two 24 MP photos in two tabs: the first one's tab, chosen with a real
// click, reads its document on the page's runner (held the same way): the
// ring turns over an empty view (neither photo shows), a real click on the
// view is refused and a real Ctrl+Z waits; let go, the photo shows whole
// with its layer and the undo runs after it.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace longeditendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The first `what` in `script` becomes `with` (the test build of the
// program, with the hold, in place of the shipped one); false when none.
bool ReplaceOnce(std::string& script, const std::string& what, const std::string& with)
{
    const size_t at = script.find(what);
    if (at == std::string::npos) return false;
    script.replace(at, what.size(), with);
    return true;
}

// Where a line holding `text` lies in the output (npos when none).
size_t LineOf(const std::string& out, const std::string& text) { return out.find(text); }

// The trace of a long edit in the order its user sees it: the run starts, a
// click is refused and Ctrl+Z queued while it runs, it ends, and the queued
// undo runs after its step is in.
void ExpectTheRunRefusedAClickAndQueuedTheUndo(const std::string& out, const std::string& run)
{
    const size_t started = LineOf(out, "TRACE edit run: " + run + " started");
    const size_t refused = LineOf(out, "TRACE editor busy: click refused while " + run + " runs");
    const size_t queued = LineOf(out, "TRACE editor busy: Ctrl+Z queued behind " + run);
    const size_t done = LineOf(out, "TRACE edit run: " + run + " done");
    const size_t undo = LineOf(out, "TRACE undo key: at step 1 of 2");
    for (const size_t line : {started, refused, queued, done, undo}) ASSERT_NE(line, std::string::npos) << out;
    EXPECT_LT(started, refused);
    EXPECT_LT(refused, queued);
    EXPECT_LT(queued, done);
    EXPECT_LT(done, undo) << "the undo ran after the " << run << " and its step were in";
}

}  // namespace

TEST(LongEditEndToEnd, CtrlZDuringALargePasteWaitsAndTakesThePasteBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    // A 6000 x 4000 picture of noise, which does not compress: its transfer and
    // decoding keep the paste busy for a while on any machine.
    const std::string big = dir.File("big.png");
    ASSERT_EQ(RunCommand("head -c 72000000 /dev/urandom | convert -size 6000x4000 -depth 8 rgb:- -define "
                         "png:compression-level=1 PNG24:" + ShellQuote(big)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "key() { timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20)); "
        "timeout 5 xdotool key --window $wid $1; }\n"
        "xclip -selection clipboard -t image/png -i " + ShellQuote(big) + " & clip=$!\n"
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png'\n"
        "key ctrl+v\n"
        "await 'the paste to start' 'grep -q \"edit run: paste started\" $dir/log'\n"
        // While it runs: Ctrl+Z.
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the paste to end' 'grep -q \"edit run: paste done\" $dir/log'\n"
        "await 'the undo' 'grep -q \"undo key: at step\" $dir/log'\n"
        "grep -E 'editor busy|edit run|paste: |undo key' $dir/log | sed 's/^/TRACE /'\n"
        "await 'the photo whole again' 'shot; case $(box " + fixture.kPhotoColour + ") in " + fixture.kPhotoSize +
        "+*) true;; *) false;; esac'\n"
        "echo \"AFTER $(box " + fixture.kPhotoColour + ")\"\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const size_t pasted = LineOf(out, "TRACE paste: 6000x4000 as layer 1 of 2");
    const size_t queued = LineOf(out, "TRACE editor busy: Ctrl+Z queued behind paste");
    const size_t done = LineOf(out, "TRACE edit run: paste done");
    const size_t undo = LineOf(out, "TRACE undo key: at step 1 of 2");
    ASSERT_NE(pasted, std::string::npos) << out;
    ASSERT_NE(queued, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    ASSERT_NE(undo, std::string::npos) << out;
    EXPECT_LT(queued, pasted);
    EXPECT_LT(pasted, done);
    EXPECT_LT(done, undo) << "the undo ran after the paste was whole";
    EXPECT_NE(out.find("AFTER 240x160+"), std::string::npos) << out;
    EXPECT_EQ(out.find("of 3"), std::string::npos) << "one layer pasted\n" << out;
}

TEST(LongEditEndToEnd, ATurnOfA24MpPhotoShowsTheRingRefusesAClickAndAQueuedCtrlZTakesItBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "mkfifo"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("big.png");
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    std::string opening = endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9]*x[1-9]*");
    // The test build of the program, with the hold.
    ASSERT_TRUE(ReplaceOnce(opening, ShellQuote(endtoend::Built("app/brisvane")),
                            ShellQuote(endtoend::Built("tests/brisvane_with_test_modes"))));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkfifo $dir/go\n"
        "export BRISVANE_HOLD_EDIT_RUNS=$dir/go\n" +
        opening + endtoend::EditorMenuScript() +
        // wide: the photo shows wider than high.  ring: how many pixels of
        // the square in the window's middle where the ring turns (its side a
        // fifth of the window's height) are not the photo's colour (asked
        // of the screen probe).
        "wide() { shot; local b r w h; b=$(box 200,60,30); w=${b%%x*}; r=${b#*x}; h=${r%%+*}; "
        "[ \"$w\" -gt \"$h\" ]; }\n"
        "ring() { shot; local r; bv_ask size $dir/shots/s.png; set -- ${bv_a/x/ }; r=$(($2 / 10)); "
        "bv_ask count 200,60,30 3 $dir/shots/s.png $(($1 / 2 - r)) $(($2 / 2 - r)) $((2 * r)) $((2 * r)); "
        "case $bv_a in ''|*[!0-9]*) echo;; *) echo $((4 * r * r - bv_a));; esac; }\n"
        "echo \"RING-BEFORE $(ring)\"\n"
        // Turn right: main menu, Transform, its first row.
        "openmenu\n"
        "opensub 101\n"
        "geo $sm; click $((X + 40)) $((Y + 11))\n"
        "await 'the turn to start' 'grep -q \"edit run: turn right started\" $dir/log'\n"
        "await 'the ring' '[ $(ring) -gt 20 ]'\n"
        "echo \"RING-DURING $(ring)\"\n"
        // A click on the photo, then Ctrl+Z, while the turn is held.
        "click $((x + 30)) $((y + 30))\n"
        "await 'the click refused' 'grep -q \"click refused while turn right runs\" $dir/log'\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20))\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo queued' 'grep -q \"Ctrl+Z queued behind turn right\" $dir/log'\n"
        "echo go > $dir/go\n"
        "await 'the turn to end' 'grep -q \"edit run: turn right done\" $dir/log'\n"
        "await 'the undo' 'grep -q \"undo key: at step\" $dir/log'\n"
        "grep -E 'editor busy|edit run|undo key' $dir/log | sed 's/^/TRACE /'\n"
        "await 'the photo wide again' wide\n"
        "await 'the ring gone' '[ $(ring) -le 20 ]'\n"
        "echo \"AFTER $(box 200,60,30) RING-AFTER $(ring)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    ExpectTheRunRefusedAClickAndQueuedTheUndo(out, "turn right");
    EXPECT_NE(out.find("RING-BEFORE 0"), std::string::npos) << "the photo covers the window's middle\n" << out;
    EXPECT_NE(out.find("RING-DURING "), std::string::npos) << out;
    EXPECT_NE(out.find("AFTER "), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

TEST(LongEditEndToEnd, AutoLevelsOfA24MpPhotoShowsTheRingRefusesAClickAndAQueuedCtrlZTakesItBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "mkfifo"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("big.png");
    // A dark and a light patch in the corners stretch the levels: the
    // photo's own colour changes with them.
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(200,60,30)' -fill 'rgb(40,40,40)' -draw 'rectangle 0,0 "
                         "699,499' -fill 'rgb(220,220,220)' -draw 'rectangle 5300,3500 5999,3999' PNG24:" +
                         ShellQuote(photo)),
              0);
    std::string opening = endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9]*x[1-9]*");
    ASSERT_TRUE(ReplaceOnce(opening, ShellQuote(endtoend::Built("app/brisvane")),
                            ShellQuote(endtoend::Built("tests/brisvane_with_test_modes"))));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkfifo $dir/go\n"
        "export BRISVANE_HOLD_EDIT_RUNS=$dir/go\n" +
        opening + endtoend::EditorMenuScript() +
        // own: pixels of the photo's own colour on the screen.  ring: how
        // many pixels of the square in the window's middle are not it.
        "own() { shot; bv_ask count 200,60,30 3 $dir/shots/s.png 0 0 100000 100000; echo $bv_a; }\n"
        "ring() { shot; local r; bv_ask size $dir/shots/s.png; set -- ${bv_a/x/ }; r=$(($2 / 10)); "
        "bv_ask count 200,60,30 3 $dir/shots/s.png $(($1 / 2 - r)) $(($2 / 2 - r)) $((2 * r)) $((2 * r)); "
        "case $bv_a in ''|*[!0-9]*) echo;; *) echo $((4 * r * r - bv_a));; esac; }\n"
        "before=$(own)\n"
        "echo \"OWN-BEFORE $before RING-BEFORE $(ring)\"\n"
        // Automatic levels: main menu, Exposure, its first row.
        "openmenu\n"
        "opensub 121\n"
        "geo $sm; click $((X + 40)) $((Y + 11))\n"
        "await 'the levels to start' 'grep -q \"edit run: auto levels started\" $dir/log'\n"
        "await 'the ring' '[ $(ring) -gt 20 ]'\n"
        "click $((x + 30)) $((y + 30))\n"
        "await 'the click refused' 'grep -q \"click refused while auto levels runs\" $dir/log'\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20))\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo queued' 'grep -q \"Ctrl+Z queued behind auto levels\" $dir/log'\n"
        "echo \"OWN-HELD $(own)\"\n"
        "echo go > $dir/go\n"
        "await 'the levels to end' 'grep -q \"edit run: auto levels done\" $dir/log'\n"
        "await 'the undo' 'grep -q \"undo key: at step\" $dir/log'\n"
        "grep -E 'editor busy|edit run|undo key' $dir/log | sed 's/^/TRACE /'\n"
        "await 'the ring gone' '[ $(ring) -le 20 ]'\n"
        "await 'the photo in its own colour again' '[ $(own) -ge $((before * 9 / 10)) ]'\n"
        "echo \"OWN-AFTER $(own)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    ExpectTheRunRefusedAClickAndQueuedTheUndo(out, "auto levels");
    EXPECT_NE(out.find("RING-BEFORE 0"), std::string::npos) << "the photo covers the window's middle\n" << out;
    EXPECT_NE(out.find("OWN-AFTER "), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

TEST(LongEditEndToEnd, ATabOfA24MpPhotoShownAgainIsReadWithTheRingAndRefusesAClickMeanwhile)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "mkfifo"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string first = dir.File("first.png"), second = dir.File("second.png");
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(first)), 0);
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(second)), 0);
    // Both photos named at the start; the second one shows.
    std::string opening = endtoend::EditorWithPhotoScript(second, "40,90,210", "[1-9]*x[1-9]*");
    ASSERT_TRUE(ReplaceOnce(opening, ShellQuote(endtoend::Built("app/brisvane")),
                            ShellQuote(endtoend::Built("tests/brisvane_with_test_modes"))));
    ASSERT_TRUE(ReplaceOnce(opening, ShellQuote(second), ShellQuote(first) + " " + ShellQuote(second)));
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkfifo $dir/go\n"
        "export BRISVANE_HOLD_EDIT_RUNS=$dir/go\n" +
        opening +
        "await 'the first page kept aside' 'grep -q \"page swap: out\" $dir/log'\n"
        // The first photo's tab, right of the album's.
        "click 303 55\n"
        "await 'the read to start' 'grep -q \"edit run: page read started\" $dir/log'\n"
        // The pointer rests on the tab, whose tip (the photo's faded
        // thumbnail) showed until the click; the frames sent before the tab
        // changed may still be on the screen.  The shot judged is the first
        // one in which the second photo no longer shows anywhere: a frame
        // goes out top to bottom, so no row of that shot is older than the
        // change (the turn, or the chosen page itself).
        "await 'the tab change on the screen' 'shot; [ \"$(box 40,90,210)\" = 0x0+0+0 ]'\n"
        "echo \"HELD first=$(box 200,60,30)\"\n"
        "click $((x + 30)) $((y + 30))\n"
        "await 'the click refused' 'grep -q \"click refused while page read runs\" $dir/log'\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 20)) $((y + 20))\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo queued' 'grep -q \"Ctrl+Z queued behind page read\" $dir/log'\n"
        "shot; echo \"STILL-HELD first=$(box 200,60,30) second=$(box 40,90,210)\"\n"
        "echo go > $dir/go\n"
        "await 'the read to end' 'grep -q \"edit run: page read done\" $dir/log'\n"
        "await 'the first photo whole' 'shot; case $(box 200,60,30) in [1-9]*x[1-9]*+*) true;; *) false;; esac'\n"
        "echo \"AFTER first=$(box 200,60,30)\"\n"
        "grep -E 'editor busy|edit run|page read|page swap|undo key' $dir/log | sed 's/^/TRACE /'\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    const size_t started = LineOf(out, "TRACE edit run: page read started");
    const size_t refused = LineOf(out, "TRACE editor busy: click refused while page read runs");
    const size_t queued = LineOf(out, "TRACE editor busy: Ctrl+Z queued behind page read");
    const size_t whole = LineOf(out, "TRACE page read: done, layers=1");
    const size_t done = LineOf(out, "TRACE edit run: page read done");
    const size_t undo = LineOf(out, "TRACE undo key: at step 1 of 1");
    for (const size_t line : {started, refused, queued, whole, done, undo}) ASSERT_NE(line, std::string::npos) << out;
    EXPECT_LT(started, refused);
    EXPECT_LT(queued, whole);
    EXPECT_LT(whole, done);
    EXPECT_LT(done, undo) << "the undo ran once the document was back";
    EXPECT_NE(out.find("\nHELD first=0x0"), std::string::npos) << "nothing of the photo shows while it is read\n" << out;
    EXPECT_NE(out.find("STILL-HELD first=0x0+0+0 second=0x0"), std::string::npos)
        << "nor the other photo, once the tab has turned\n" << out;
    EXPECT_NE(out.find("AFTER first="), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}

}  // namespace longeditendtoendtest
