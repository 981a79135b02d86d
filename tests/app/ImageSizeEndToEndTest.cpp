// The image size dialog in the real program, driven with real input: the
// editor's main menu, its Transform sub-menu and the "Image size..." row
// are clicked; 120 is typed into the width (keep proportion is on), Enter
// resizes the photo, which the screen then shows at 120 x 80; Ctrl+Z brings
// back 240 x 160.  Opened again, Esc leaves the photo as it is; doubling
// chosen from the method button's menu shows 480 x 320, undone again.
#include <gtest/gtest.h>

#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"

namespace imagesizeendtoendtest {

using endtoend::InXvfb;
using testsupport::ShellQuote;

namespace {

// After the shared editor start: the editor's menu helpers, and this
// dialog's own.
std::string MenuScript()
{
    return endtoend::EditorMenuScript() +
           // placed: how many dialogs the trace has placed so far.
           // imagesize: main menu, Transform, then a real click on the
           // "Image size..." row (five rows, a separator, four rows, a
           // separator above it: 200 px), and the dialog at rest.
           "imagesize() { n=$(placed); openmenu; opensub 101; geo $sm; click $((X + 40)) $((Y + 1 + 200 + 10)); "
           "await 'the image size dialog' '[ $(placed) -gt $n ]'; await 'the dialog to settle' still; "
           "grep 'dialog placed:' $dir/log | tail -1; }\n";
}

// Where a control of the image size dialog lies in the dialog: the same
// toolkit and fonts as the program's.
Rect PlaceOf(int controlId) { return endtoend::PlaceOf(152, controlId).rect; }

}  // namespace

TEST(ImageSizeEndToEnd, TypedWidthResizesThePhotoAndCtrlZBringsItBack)
{
    if (!endtoend::HaveScreenTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.photo.empty());
    const Rect method = PlaceOf(1069);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(files.photo, files.kPhotoColour, files.kPhotoSize) + MenuScript() +
        "imagesize\n"
        // The width field has the focus with its text selected.
        "typein 120\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the smaller photo' 'shot; case $(box 200,60,30) in 120x80+*) true;; *) false;; esac'\n"
        "echo \"RESIZED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "echo \"UNDONE $(box 200,60,30)\"\n"
        // Opened again, a typed size and Esc: nothing changes.
        "imagesize\n"
        "typein 60\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the dialog to close' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "await 'the editor to settle' still\n"
        "echo \"ESCAPED $(box 200,60,30)\"\n"
        // Doubling from the method button's menu (its fifth row), then OK.
        "imagesize\n"
        "pl=$(grep 'dialog placed:' $dir/log | tail -1); DX=${pl#*left=}; DX=${DX%% *}; DY=${pl#*top=}; DY=${DY%% *}\n"
        "mx=$((DX + " + std::to_string(method.right) + ")); my=$((DY + " + std::to_string(method.top) + "))\n"
        "click $((mx - 20)) $((my + 5))\n"
        "await 'the method menu' 'shot; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91))) 0x0+0+0; "
        "[ \"$W\" -gt 60 ]'\n"
        "await 'the method menu to settle' still; geo $(menuat $((mx - 5)) $((my - 10)) $((my + 91)))\n"
        "echo \"METHOD-MENU $W x $H at $X $Y\"\n"
        "click $((X + 40)) $((Y + 1 + 80 + 10))\n"
        "await 'the method menu to close' 'shot; [ -z \"$(menuat $((mx - 5)) $((my - 10)) $((my + 91)))\" ]'\n"
        "await 'the dialog to settle' still\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the doubled photo' 'shot; case $(box 200,60,30) in 480x320+*) true;; *) false;; esac'\n"
        "echo \"DOUBLED $(box 200,60,30)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undo' 'shot; case $(box 200,60,30) in 240x160+*) true;; *) false;; esac'\n"
        "echo \"UNDONE-AGAIN $(box 200,60,30)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("RESIZED 120x80+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE 240x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("ESCAPED 240x160+"), std::string::npos) << out;
    EXPECT_NE(out.find("DOUBLED 480x320+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDONE-AGAIN 240x160+"), std::string::npos) << out;
}

}  // namespace imagesizeendtoendtest
