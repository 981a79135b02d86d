// The content-aware resize dialog in the real program, driven with real
// input: the editor's main menu, its Transform sub-menu and the
// "Content-aware resize..." row are clicked; the preview's corner handle is
// dragged halfway left and Enter puts the narrower picture in place, which
// the screen then shows at 120 x 160; Ctrl+Z brings back 240 x 160.  Opened
// again, a drag and Esc leave the photo as it is.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace contentresizeendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// After the shared editor start: the editor's menu helpers, and the
// handle's place from the trace.
std::string MenuScript()
{
    return endtoend::EditorMenuScript() +
           "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
           "handles() { grep -c 'content resize handle:' $dir/log; }\n"
           // contentresize: main menu, Transform, then a real click on the
           // "Content-aware resize..." row (image size at 200 px, canvas
           // size, then this one at 240 px), and the first preview shown.
           "contentresize() { n=$(handles); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 1 + 240 + 10)); "
           "await 'the first preview' '[ $(handles) -gt $n ]'; await 'the dialog to settle' still; "
           "hl=$(grep 'content resize handle:' $dir/log | tail -1); echo \"OPENED $hl\"; "
           "hx=${hl#*x=}; hx=${hx%% *}; hy=${hl#* y=}; hy=${hy%% *}; fl=${hl#*left=}; fl=${fl%% *}; }\n"
           // drag: from inside the handle's square to halfway along the
           // frame's bottom edge, with real button presses.
           "drag() { n=$(grep -c 'content resize preview:' $dir/log); mv $((hx - 8)) $((hy - 8)); "
           "timeout 5 xdotool mousedown 1; mv $((hx - 30)) $((hy - 1)); mv $((fl + (hx - fl) / 2)) $((hy - 1)); "
           "timeout 5 xdotool mouseup 1; "
           "await 'the narrower preview' '[ $(grep -c \"content resize preview:\" $dir/log) -gt $n ]'; "
           "grep 'content resize handle:' $dir/log | tail -1; grep 'content resize preview:' $dir/log | tail -1; }\n";
}

}  // namespace

TEST(ContentResizeEndToEnd, DraggedHandleNarrowsThePhotoAndCtrlZBringsItBack)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "contentresize\n"
        "drag\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the narrower photo' 'shot; case $(box 200,60,30) in 120x160+*) true;; *) false;; esac'\n"
        "echo \"RESIZED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        // Opened again, a drag and Esc: nothing changes.
        "contentresize\n"
        "drag\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the dialog to close' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "await 'the editor to settle' still\n"
        "echo \"ESCAPED $(box 200,60,30)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("target=120x160"), std::string::npos) << out;
    EXPECT_NE(out.find("content resize preview: 120x160"), std::string::npos) << out;
    EXPECT_NE(out.find("RESIZED 120x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("ESCAPED 240x160+"), std::string::npos) << out;
}

}  // namespace contentresizeendtoendtest
