// The move tool in the real program under a virtual X server: a picture
// pasted as a layer, the palette's move button clicked, and a real drag on
// the layer moves it in the view by the pointer's travel; leaving the tool
// with Esc records the step.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(MoveToolEndToEnd, ARealDragWithTheMoveToolMovesThePastedLayer)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string green = dir.File("green.png");
    ASSERT_EQ(RunCommand("convert -size 50x30 xc:'rgb(0,255,0)' PNG24:" + ShellQuote(green)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        // A green picture pasted as a layer above the photo: the active,
        // movable layer.
        "xclip -selection clipboard -t image/png -i " + ShellQuote(green) + " & clip=$!\n"
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png'\n"
        "mv $((x + 20)) $((y + 20)); timeout 5 xdotool key --window $wid ctrl+v\n"
        "await 'the pasted picture' 'shot; case $(box 0,255,0) in 50x30+*) true;; *) false;; esac'\n"
        "kill $clip 2>/dev/null\n"
        "g=$(box 0,255,0); r=${g#*+}; gx=${r%%+*}; gy=${r#*+}; echo \"PASTED $g\"\n"
        // The palette below the right column's header: the move button is
        // column 2 of row 2; it is enabled with the next palette update.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the move tool' 'grep -q \"move tool: kind 2\" $dir/log' 'click $((pl + 75)) $((pt + 75))' 1000\n"
        // A real drag from the middle of the green layer, 40 right and 30 down.
        "mv $((gx + 25)) $((gy + 15)); timeout 5 xdotool mousedown 1\n"
        "mv $((gx + 45)) $((gy + 30)); mv $((gx + 65)) $((gy + 45)); timeout 5 xdotool mouseup 1\n"
        "await 'the moved layer' 'shot; [ \"$(box 0,255,0)\" = \"50x30+$((gx + 40))+$((gy + 30))\" ]'\n"
        "echo \"MOVED $(box 0,255,0)\"\n"
        // The photo shows again where the layer was.
        "convert $dir/shots/s.png -crop 1x1+$((gx + 5))+$((gy + 5)) -format '%[pixel:p{0,0}]' info: | "
        "sed 's/^/UNDER /'; echo\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the step' 'grep -q \"move tool: left, moved by 40,30\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Escape' 1000\n"
        "echo LEFT\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("PASTED 50x30+"), std::string::npos) << out;
    EXPECT_NE(out.find("MOVED 50x30+"), std::string::npos) << out;
    EXPECT_NE(out.find("UNDER srgb(200,60,30)"), std::string::npos) << out;
    EXPECT_NE(out.find("LEFT"), std::string::npos) << out;
}
