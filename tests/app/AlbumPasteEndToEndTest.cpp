// Pasting into the editor from the album menu in the real program under a
// virtual X server with a window manager: a PNG put on the clipboard by
// xclip opens in an editor page that shows its colour.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AlbumPasteEndToEnd, APictureOnTheClipboardOpensInTheEditorFromTheAlbumMenu)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "xclip"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures")));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    const std::string picture = dir.File("green.png");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'#00FF00' " + ShellQuote(picture)), 0);
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log, "xclip -selection clipboard -t image/png -i " + ShellQuote(picture) + " & clip=$!\n") +
        // The album menu with the paste item enabled.
        "await 'the album menu' 'grep -q \"menu: left=.*pasteable=1\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 348 109 click 1' 3000\n"
        "line=$(grep 'menu: left=.*pasteable=1' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " P=$(echo \"$line\" | sed 's/.*paste=\\([0-9-]*\\).*/\\1/')\n"
        "echo MENU $L $T $P\n"
        "await 'the pasted page' 'grep -q \"open in editor: .*Pasted layer.jpg\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + P + 10)) click 1' 3000\n"
        // The editor page shows the green picture.
        "count() { bv_shot " + shot + "; convert " + shot +
        " -sample 25% PNG24:- | pixmask \"(g>0.8)*(r<0.2)*(b<0.2)\" | convert png:- -format '%[fx:int(mean*w*h)]' info:; }\n"
        "await 'the green picture' '[ $(count) -gt 300 ]'\n"
        "echo GREEN=$(count)\n"
        "grep -E \"menu: |paste: |open in editor\" " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $clip $wm 2>/dev/null\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("GREEN="), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
