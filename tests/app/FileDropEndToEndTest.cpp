// Files dragged from another program onto the main window, with real X input
// under a virtual X server: our drag probe offers a photo, the pointer moves
// with the button held over the tab strip (which takes image files), over
// the album page (which takes none) and back, and the button is released.
// The cursor the X server shows during the drag follows the window's
// answers, and the photo dropped on the strip reaches the program.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::ShellQuote;

namespace {

TEST(FileDropEndToEnd, TheCursorShowsWhereFilesMayDropAndTheDropArrives)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("convert"))
        GTEST_SKIP() << "no Xvfb tools or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("写真 旅行.jpg");
    ASSERT_EQ(testsupport::RunCommand("convert -size 8x8 xc:red " + ShellQuote(photo)), 0);
    const std::string trace = ShellQuote(dir.File("trace.txt")), src = ShellQuote(dir.File("source.txt")),
                      cursor = ShellQuote(dir.File("cursor.txt"));
    const std::string build = endtoend::Built("");
    // Without a window manager the program's window lies at (128, 80): the
    // tab strip's empty part at window point (570, 55), the album page below
    // it.  The probe's window is moved into the free top-left corner.  Every
    // step is retried until its effect shows.
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        ShellQuote(build + "app/brisvane") + " 2>" + trace + " & pid=$!\n"
        "bwid=$(xdotool search --sync --onlyvisible --name '^Brisvane$' | head -1)\n" +
        ShellQuote(build + "tests/file_drag_probe") + " " + ShellQuote(photo) + " >" + src + " & spid=$!\n"
        "swid=$(xdotool search --sync --onlyvisible --name 'Brisvane drag probe' | head -1)\n"
        "for i in $(seq 40); do grep -q '^ready' " + src + " && break; sleep 0.25; done\n"
        "xdotool windowsize --sync $swid 100 100 windowmove --sync $swid 0 0\n" +
        ShellQuote(build + "tests/cursor_name_probe") + " 90 >" + cursor + " & cpid=$!\n"
        "for i in $(seq 40); do grep -q '^ready' " + cursor + " && break; sleep 0.25; done\n"
        "geom() { eval $(xdotool getwindowgeometry --shell $bwid); }\n"
        "geom; strip=\"$((X + 570)) $((Y + 55))\"; page=\"$((X + 500)) $((Y + 320))\"\n"
        "echo \"strip $strip page $page\"\n"
        "xdotool mousemove --sync 50 50 mousedown 1\n"
        "for i in $(seq 40); do\n"
        "  grep -q '^drag start' " + src + " && break\n"
        "  if [ $((i % 8)) = 0 ]; then xdotool mouseup 1 mousemove --sync 50 50 mousedown 1; fi\n"
        "  sleep 0.25\n"
        "done\n"
        // Moves over a place, nudging the pointer until the cursor shows `want`
        // as the latest line.
        "visit() { set -- $1 \"$2\"; for i in $(seq 60); do\n"
        "    [ \"$(tail -1 " + cursor + ")\" = \"cursor $3\" ] && { echo \"saw $3 at $1 $2\"; return; }\n"
        "    xdotool mousemove --sync $1 $(($2 + i % 2))\n"
        "    sleep 0.25\n"
        "  done; echo \"never saw $3 at $1 $2\"; }\n"
        "visit \"$strip\" dnd-copy\n"
        "visit \"$page\" dnd-no-drop\n"
        "visit \"$strip\" dnd-copy\n"
        "xdotool mouseup 1\n"
        "for i in $(seq 80); do grep -q '^button up' " + src + " && grep -q 'open in editor' " + trace +
        " && break; sleep 0.25; done\n"
        "kill $cpid $spid 2>/dev/null; kill -9 $pid 2>/dev/null; wait\n"
        "echo '--- source'; cat " + src + "\n"
        "echo '--- cursor'; cat " + cursor + "\n"
        "echo '--- program'; cat " + trace + "\n";
    std::string out;
    endtoend::InXvfb(script, &out);
    EXPECT_NE(out.find("saw dnd-copy at"), std::string::npos) << out;
    EXPECT_NE(out.find("saw dnd-no-drop at"), std::string::npos) << out;
    EXPECT_EQ(out.find("never saw"), std::string::npos) << out;
    // Copy over the strip, no drop over the page, copy again: each change of
    // cursor is an answer of the window, the pointer never left it.
    const size_t shown = out.find("--- cursor");
    ASSERT_NE(shown, std::string::npos) << out;
    const size_t copy = out.find("cursor dnd-copy", shown);
    const size_t refused = out.find("cursor dnd-no-drop", copy);
    EXPECT_NE(refused, std::string::npos) << out;
    EXPECT_NE(out.find("cursor dnd-copy", refused), std::string::npos) << out;
    // The drop: copied, and the photo reaches the strip as dropped files did.
    EXPECT_NE(out.find("result 1\nbutton up"), std::string::npos) << out;
    EXPECT_NE(out.find("open in editor: " + photo + "\n"), std::string::npos) << out;
}

}  // namespace
