// Files dragged from another program onto the main window, with real X input
// under a virtual X server: our drag probe offers a photo, the pointer moves
// with the button held over the tab strip (which takes image files), over
// the folder panel below its rows (which takes none) and back, and the
// button is released.
// The cursor the X server shows during the drag follows the window's
// answers, and the photo dropped on the strip reaches the program.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using testsupport::ShellQuote;

namespace {

TEST(FileDropEndToEnd, TheCursorShowsWhereFilesMayDropAndTheDropArrives)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "convert");
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("写真 旅行.jpg");
    ASSERT_EQ(testsupport::RunCommand("convert -size 8x8 xc:red " + ShellQuote(photo)), 0);
    const std::string trace = ShellQuote(dir.File("trace.txt")), src = ShellQuote(dir.File("source.txt")),
                      cursor = ShellQuote(dir.File("cursor.txt"));
    const std::string build = endtoend::Built("");
    // Without a window manager the program's window lies at (128, 80): the
    // tab strip's empty part at window point (570, 55), the folder panel's
    // empty part below the tree's rows at (150, 400) (the photo list beside
    // it takes photos into the shown folder).  The probe's window is moved
    // into the free top-left corner.  Each place is visited, nudging the
    // pointer, until the cursor the server shows is the one expected there.
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        ShellQuote(build + "app/brisvane") + " 2>" + trace + " & pid=$!\n"
        "await_window '^Brisvane$'; bwid=$wid\n" +
        ShellQuote(build + "tests/file_drag_probe") + " " + ShellQuote(photo) + " >" + src + " & spid=$!\n"
        "await_window 'Brisvane drag probe'; swid=$wid\n"
        "await 'the drag probe to be ready' " + ShellQuote("grep -q '^ready' " + src) + "\n"
        "xdotool windowsize --sync $swid 100 100 windowmove --sync $swid 0 0\n" +
        ShellQuote(build + "tests/cursor_name_probe") + " 300 >" + cursor + " & cpid=$!\n"
        "await 'the cursor probe to be ready' " + ShellQuote("grep -q '^ready' " + cursor) + "\n"
        "eval $(xdotool getwindowgeometry --shell $bwid)\n"
        "strip=\"$((X + 570)) $((Y + 55))\"; page=\"$((X + 150)) $((Y + 400))\"\n"
        "await 'the drag to start' " + ShellQuote("grep -q '^drag start' " + src) +
        " 'xdotool mouseup 1 mousemove --sync 50 50 mousedown 1' 2000\n"
        "cursorlog=" + cursor + "\n" +
        R"SH(visit() {
  vx=${1% *}; vy=${1#* }; want=$2; i=0
  await "the cursor $want at $1" '[ "$(tail -1 "$cursorlog")" = "cursor $want" ]' \
    'i=$((i + 1)); xdotool mousemove --sync $vx $((vy + i % 2))' 250 && echo "saw $want at $1"
}
)SH"
        "visit \"$strip\" dnd-copy\n"
        "visit \"$page\" dnd-no-drop\n"
        "visit \"$strip\" dnd-copy\n"
        "xdotool mouseup 1\n"
        "await 'the button to come up in the probe' " + ShellQuote("grep -q '^button up' " + src) + "\n"
        "await 'the drop to reach the program' " + ShellQuote("grep -q 'open in editor' " + trace) + "\n"
        "kill $cpid $spid 2>/dev/null; kill -9 $pid 2>/dev/null; wait\n"
        "echo '--- source'; cat " + src + "\n"
        "echo '--- cursor'; cat " + cursor + "\n"
        "echo '--- program'; cat " + trace + "\n";
    std::string out;
    endtoend::InXvfb(script, &out);
    EXPECT_NE(out.find("saw dnd-copy at"), std::string::npos) << out;
    EXPECT_NE(out.find("saw dnd-no-drop at"), std::string::npos) << out;
    // Copy over the strip, no drop over the panel, copy again: each change of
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
