// The transform tool on a 24 MP layer in the real program under a virtual X
// server: a corner dragged with real input shows previews made off the UI
// thread while the drag goes on; Enter runs the transform off the UI thread
// with the ring, a real Ctrl+Z pressed meanwhile waits (the trace says so)
// and runs once the transformed layer and its step are in, taking the
// transform back: the layer covers the photo whole again.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// A 6000 x 4000 photo of one colour, a picture of that size of another
// colour pasted over it as the layer, and the transform tool chosen: the
// script up to "TRANSFORM-TOOL", with the layer's box on the screen in b and
// its size in w and h.  Empty when the pictures cannot be made.
std::string LayerInTheTransformTool(const testsupport::ScopedTempDir& dir)
{
    const std::string photo = dir.File("photo.jpg"), layer = dir.File("layer.png");
    if (RunCommand("convert -size 6000x4000 xc:'rgb(200,60,30)' -quality 95 " + ShellQuote(photo)) != 0 ||
        RunCommand("convert -size 6000x4000 xc:'rgb(0,120,220)' PNG24:" + ShellQuote(layer)) != 0)
        return {};
    return "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "[1-9]*x[1-9]*") +
           "w=${b%%x*}; h=${b#*x}; h=${h%%+*}\n"
           "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
           "xclip -selection clipboard -t image/png -i " + ShellQuote(layer) + " & clip=$!\n"
           "await 'xclip to own the clipboard' 'xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png'\n"
           "mv $((x + 20)) $((y + 20)); timeout 5 xdotool key --window $wid ctrl+v\n"
           "await 'the pasted layer' 'grep -q \"paste: 6000x4000 as layer 1 of 2\" $dir/log'\n"
           "await 'the layer to show' 'shot; case $(box 0,120,220) in ${w}x${h}+*) true;; *) false;; esac'\n"
           // The transform button: column 3 of the palette's third row.
           "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
           "await 'the transform tool' 'grep -q \"transform tool: active on 6000x4000\" $dir/log' "
           "'click $((pl + 105)) $((pt + 75))' 1000\n"
           "echo TRANSFORM-TOOL\n";
}

}  // namespace

TEST(TransformRunEndToEnd, ADragShowsPreviewsAndCtrlZDuringTheRunWaitsAndTakesItBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string start = LayerInTheTransformTool(dir);
    ASSERT_FALSE(start.empty()) << "convert could not make the photo and the layer";
    const std::string script =
        start +
        // The bottom-right corner dragged up and left in steps.
        "mv $((x + w)) $((y + h)); timeout 5 xdotool mousedown 1\n"
        "for i in 1 2 3 4 5 6 7 8 9 10; do mv $((x + w - i * w / 30)) $((y + h - i * h / 40)); done\n"
        "await 'a preview during the drag' 'grep -q \"transform tool: preview \" $dir/log'\n"
        "timeout 5 xdotool mouseup 1\n"
        "await 'the preview of the released frame' 'shot; [ \"$(box 0,120,220)\" != \"$b\" ]'\n"
        "echo \"PREVIEWS $(grep -c 'transform tool: preview ' $dir/log)\"\n"
        "mv $((x + 20)) $((y + 20))\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the transform to start' 'grep -q \"edit run: transform started\" $dir/log'\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the transform to end' 'grep -q \"edit run: transform done\" $dir/log'\n"
        "await 'the undo' 'grep -q \"undo key: at step\" $dir/log'\n"
        "grep -E 'editor busy|edit run|transform tool: applied|undo key' $dir/log | sed 's/^/TRACE /'\n"
        "await 'the layer whole again' 'shot; case $(box 0,120,220) in ${w}x${h}+*) true;; *) false;; esac'\n"
        "echo \"AFTER $(box 0,120,220) OF ${w}x${h}\"\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    ASSERT_NE(out.find("TRANSFORM-TOOL"), std::string::npos) << out;
    const size_t queued = out.find("TRACE editor busy: Ctrl+Z queued behind transform");
    const size_t applied = out.find("TRACE transform tool: applied at ");
    const size_t done = out.find("TRACE edit run: transform done");
    const size_t undo = out.find("TRACE undo key: at step");
    ASSERT_NE(queued, std::string::npos) << out;
    ASSERT_NE(applied, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    ASSERT_NE(undo, std::string::npos) << out;
    EXPECT_LT(queued, applied);
    EXPECT_LT(applied, done);
    EXPECT_LT(done, undo) << "the undo ran after the transform was whole";
    EXPECT_NE(out.find("AFTER "), std::string::npos) << out;
}

// Each step of a real drag of the layer's bottom-right corner (up and left
// along the photo's diagonal) brings a preview whose corner is at the
// pointer: the layer's colour ends there, within the rounding of the view.
TEST(TransformRunEndToEnd, ThePreviewFollowsEachStepOfADrag)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string start = LayerInTheTransformTool(dir);
    ASSERT_FALSE(start.empty()) << "convert could not make the photo and the layer";
    const std::string script =
        start +
        // The layer's box ends at the pointer (right and bottom exclusive).
        "near() { local d=$(($1 - $2)); [ $d -ge -3 ] && [ $d -le 3 ]; }\n"
        "at_pointer() { shot; geo $(box 0,120,220); near $((X + W)) $px && near $((Y + H)) $py; }\n"
        "mv $((x + w)) $((y + h)); timeout 5 xdotool mousedown 1\n"
        "for i in 1 2 3 4 5 6; do\n"
        "  px=$((x + w - i * w / 12)); py=$((y + h - i * h / 12)); mv $px $py\n"
        "  await \"the preview of step $i\" at_pointer && echo \"STEP $i $px,$py $(box 0,120,220)\"\n"
        "done\n"
        "timeout 5 xdotool mouseup 1\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    ASSERT_NE(out.find("TRANSFORM-TOOL"), std::string::npos) << out;
    for (int i = 1; i <= 6; ++i) EXPECT_NE(out.find("STEP " + std::to_string(i) + " "), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
}
