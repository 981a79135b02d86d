// A long edit in the real program under a virtual X server: a 24 MP picture
// pasted with a real Ctrl+V is read and converted off the UI thread, with the
// ring and the busy cursor; a real Ctrl+Z pressed meanwhile waits (the trace
// says so) and runs once the pasted layer and its step are in, taking the
// paste back: the photo shows whole again.  (Clicks refused meanwhile are
// checked headless, tests/editor/page/EditorCommandsTest.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Where a line holding `text` lies in the output (npos when none).
size_t LineOf(const std::string& out, const std::string& text) { return out.find(text); }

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
