// The text tool in the real program under a virtual X server: the palette's
// text button clicked, a click on the photo, accented text typed with real
// keys, Enter and a second line, the panel's bold item, a double click to
// finish: the text's pixels show on the photo and Ctrl+Z takes them away.
// Then Arabic and Japanese text put on the clipboard is pasted into a new
// text layer with a real Ctrl+V and again with Shift+Insert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(TextToolEndToEnd, TypedTextShowsOnThePhotoAndUndoRemovesIt)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, fixture.kPhotoColour, fixture.kPhotoSize) +
        // Pixels of the photo's area that are not the photo's colour.
        "ink() { convert $dir/shots/s.png -alpha off -crop 240x160+$x+$y +repage -fuzz 12% -fill black "
        "-opaque 'srgb(200,60,30)' -fuzz 0 -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:; }\n"
        "shot; echo \"BEFORE $(ink)\"\n"
        // The palette below the right column's header: the text button is
        // column 4 of row 2.
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'the text tool' 'grep -q \"text tool: active\" $dir/log' 'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a new text layer' 'grep -q \"text tool: new layer\" $dir/log' 'click $((x + 30)) $((y + 40))' 1000\n"
        "timeout 10 xdotool type --window $wid --delay 60 'Héllo àé'\n"
        "await 'the typed text' 'shot; [ $(ink) -gt 150 ]'\n"
        "one=$(ink)\n"
        // Enter starts a second line.
        "timeout 5 xdotool key --window $wid Return; timeout 10 xdotool type --window $wid --delay 60 'ok'\n"
        "await 'the second line' 'shot; [ $(ink) -gt $((one + 40)) ]'\n"
        "echo \"TYPED $(ink)\"\n"
        // The panel's bold item draws the text bolder.
        "await 'the panel' 'grep -q \"text tool: panel at\" $dir/log'\n"
        "p=$(grep -o 'text tool: panel at [0-9]*,[0-9]*' $dir/log | tail -1); p=${p##* }; px=${p%,*}; py=${p#*,}\n"
        "before=$(ink)\n"
        "await 'bold text' 'grep -q \"text tool: item 30006, bold 1\" $dir/log' 'click $((px + 235)) $((py + 20))' 1000\n"
        "await 'the bolder text' 'shot; [ $(ink) -gt $before ]'\n"
        "echo \"BOLD $(ink) FROM $before\"\n"
        // A double click in the text finishes it and leaves the tool.
        "timeout 5 xdotool mousemove --window $wid $((x + 36)) $((y + 48)); sleep 0.2\n"
        "timeout 5 xdotool click --repeat 2 --delay 80 1\n"
        "await 'the commit' 'grep -q \"text tool: committed\" $dir/log'\n"
        "await 'the frame gone' 'shot; n=$(ink); [ $n -gt 150 ]'\n"
        "echo \"COMMITTED $(ink)\"\n"
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "await 'the undone text' 'shot; [ $(ink) -lt 20 ]' 'timeout 5 xdotool key --window $wid ctrl+z' 3000\n"
        "echo \"UNDONE $(ink)\"\n"
        // Arabic and Japanese from the clipboard, pasted with a real Ctrl+V.
        "printf '\\330\\263\\331\\204\\330\\247\\331\\205 \\346\\227\\245\\346\\234\\254' | "
        "xclip -selection clipboard -i & clip=$!\n"
        "await 'xclip to own the clipboard' 'xclip -selection clipboard -o 2>/dev/null | grep -q .'\n"
        "await 'the text tool again' '[ $(grep -c \"text tool: active\" $dir/log) -ge 2 ]' "
        "'click $((pl + 135)) $((pt + 75))' 1000\n"
        "await 'a second text layer' '[ $(grep -c \"text tool: new layer\" $dir/log) -ge 2 ]' "
        "'click $((x + 30)) $((y + 40))' 1000\n"
        "timeout 5 xdotool key --window $wid ctrl+v\n"
        "await 'the pasted text' 'grep -q \"text tool: pasted 7 units\" $dir/log'\n"
        "await 'the pasted ink' 'shot; [ $(ink) -gt 150 ]'\n"
        // Shift+Insert pastes too.
        "timeout 5 xdotool key --window $wid shift+Insert\n"
        "await 'the second paste' '[ $(grep -c \"text tool: pasted 7 units\" $dir/log) -ge 2 ]'\n"
        "echo \"PASTED $(ink)\"\n"
        "kill $clip 2>/dev/null\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    auto value = [&](const std::string& label) {
        const size_t at = out.find(label + " ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + label.size() + 1);
    };
    EXPECT_EQ(value("BEFORE"), 0) << out;
    EXPECT_GT(value("TYPED"), 150) << out;
    EXPECT_GT(value("COMMITTED"), 150) << out;
    EXPECT_GT(value("BOLD"), value("TYPED")) << out;
    const int undone = value("UNDONE");
    EXPECT_GE(undone, 0) << out;
    EXPECT_LT(undone, 20) << out;
    EXPECT_GT(value("PASTED"), 150) << out;
}
