// The real tessivar under a virtual X server with a window manager, driven
// by real clicks and keys: a photo named on the command line leaves the
// album alone, the album menu's system sub-menu opens the three-switch
// settings, and Alt+F4 asks whether to close.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(TessivarEndToEnd, CommandLinePhotoKeepsTheAlbumSettingsShowThreeSwitchesAndAltF4Closes)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures")));
    const std::string photo = dir.File("photo.jpg");
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' " + ShellQuote(photo)), 0);
    // A double-click value the settings must leave as it is.
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    const std::string settings = dir.File(".config/Brisvane/registry.ini");
    ASSERT_TRUE(fsys::WriteFileBytes(settings, "[Program]\nAnimation=1\n", 22));
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/tessivar")) + " " + ShellQuote(photo) + " 2>" + log +
        " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
        // The album page's panel shows (the page is drawn once the deferred
        // start-up is over).
        "await 'the painted album' '[ \"$(convert " + shot + " -format \"%[pixel:p{308,400}]\" info: 2>/dev/null)\" = "
        "\"srgb(40,42,46)\" ]' 'import -window $wid " + shot + "' 200\n"
        "echo TABS $(grep -c 'open in editor' " + log + ")\n"
        // The album menu, then its system row: the sub-menu opens beside
        // it, and its Settings item answers its key letter.
        "await 'the album menu' 'grep -q \"menu: left=.*system=\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 348 109 click 1' 3000\n"
        "line=$(grep 'menu: left=' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " S=$(echo \"$line\" | sed 's/.*system=\\([0-9-]*\\).*/\\1/')\n"
        "echo MENU $L $T $S\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 40)) $((T + S + 9)); sleep 0.2\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 41)) $((T + S + 10)) click 1; sleep 0.5\n"
        "await 'the settings dialog' 'grep -q \"dialog placed:\" " + log + "' 'xdotool key s' 1500\n"
        "set -- $(grep 'dialog placed:' " + log + " | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        "echo \"DIALOG $dw $dh\"\n"
        "sleep 0.5; import -window $wid " + shot + "\n"
        // The check boxes' squares (all three switches are on: filled blue)
        // in the dialog's left column below its caption.
        "convert " + shot + " -crop $((dw / 8))x$((dh * 4 / 5))+${dx}+$((dy + dh / 5)) +repage -fuzz 20% "
        "-fill white -opaque 'srgb(64,148,255)' -fill black +opaque white "
        "-define connected-components:verbose=true -define connected-components:area-threshold=20 "
        "-connected-components 4 null: 2>/dev/null | grep -c '14x14+' | sed 's/^/BOXES /'\n"
        // A click on the first box (the animation switch), then OK (its
        // default button) by Return.
        "timeout 5 xdotool mousemove --window $wid --sync $((dx + dw * 22 / 417)) $((dy + dh * 51 / 186)) click 1\n"
        "sleep 0.5; xdotool key Return\n"
        "await 'the settings stored' 'grep -qE \"^Animation=dword:0\" " + ShellQuote(settings) + "'\n"
        // Alt+F4, then y for the close question.
        "await 'the close question' 'grep -q \"question: closeProgram\" " + log + "'"
        " 'xdotool windowfocus $wid key alt+F4' 2000\n"
        "sleep 0.5; await 'the answer' 'grep -q \"answer: yes\" " + log + "' 'xdotool key y' 2000\n" +
        endtoend::kAwaitExit + "cat " + ShellQuote(settings) + " | sed 's/^/STORED /'\nkill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TABS 0"), std::string::npos) << "nothing opened in the editor\n" << out;
    EXPECT_NE(out.find("BOXES 3"), std::string::npos) << out;
    EXPECT_NE(out.find("STORED Animation="), std::string::npos) << out;
    EXPECT_EQ(out.find("DbClickForEdit"), std::string::npos) << out;
    EXPECT_NE(out.find("STORED AutoWizard="), std::string::npos) << "the other switches are stored\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}
