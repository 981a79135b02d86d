// The real tessivar under a virtual X server with a window manager, driven
// by real clicks and keys: a photo named on the command line leaves the
// album alone, the album menu's system sub-menu opens the three-switch
// settings, and Alt+F4 asks whether to close; in plug-in mode closing the
// window hands the changed picture back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/window/PluginExchangeFile.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

using endtoend::ControlPlace;
using endtoend::InXvfb;
using endtoend::PlaceOf;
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
        // The settings dialog shows the wizard switch at its default (on):
        // nothing opens in the editor here, so the wizard is left alone.
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 BV_WIZARD=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/tessivar")) + " " + ShellQuote(photo) + " 2>" + log +
        " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
        // The album page's panel shows (the page is drawn once the deferred
        // start-up is over).
        "await 'the painted album' '[ \"$(convert " + shot + " -format \"%[pixel:p{308,400}]\" info: 2>/dev/null)\" = "
        "\"srgb(40,42,46)\" ]' 'bv_shot " + shot + "' 200\n"
        "echo TABS $(grep -c 'open in editor' " + log + ")\n"
        // The strip right of the album tab is empty: one tab only.
        "echo STRIP $(convert " + shot + " -crop 600x8+265+46 +repage -format '%k %[pixel:p{0,0}]' info:)\n"
        // The album menu, then its system row: the sub-menu opens beside
        // it, and its Settings item answers its key letter.
        "await 'the album menu' 'grep -q \"menu: left=.*system=\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 348 91 click 1' 3000\n"
        "line=$(grep 'menu: left=' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " S=$(echo \"$line\" | sed 's/.*system=\\([0-9-]*\\).*/\\1/')\n"
        "echo MENU $L $T $S\n"
        "R=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/')\n"
        // submenu: the sub-menu's band beside the system row, right of the
        // menu or left of it.
        "submenu() { bv_shot " + shot + " && { [ \"$(bv_box $menu_grey 0 " + shot + " $((R + 4)) $((T + S + 4)) 30 12)\" != 0x0+0+0 ] ||"
        " [ \"$(bv_box $menu_grey 0 " + shot + " $((L - 34)) $((T + S + 4)) 30 12)\" != 0x0+0+0 ]; }; }\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 40)) $((T + S + 9))\n"
        "await 'the system sub-menu' submenu"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((L + 41)) $((T + S + 10)) click 1' 3000\n"
        "await 'the settings dialog' 'grep -q \"dialog placed:\" " + log + "' 'xdotool key s' 1500\n"
        "set -- $(grep 'dialog placed:' " + log + " | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        "echo \"DIALOG $dw $dh\"\n"
        "await 'the dialog to settle' 'bv_still " + shot + "'\n"
        // The check boxes' squares (all three switches are on: filled blue)
        // in the dialog's left column below its caption.
        "boxes() { convert " + shot + " -crop $((dw / 8))x$((dh * 4 / 5))+${dx}+$((dy + dh / 5)) +repage -fuzz 20% "
        "-fill white -opaque 'srgb(64,148,255)' -fill black +opaque white "
        "-define connected-components:verbose=true -define connected-components:area-threshold=20 "
        "-connected-components 4 null: 2>/dev/null | grep -c '14x14+'; }\n"
        "echo BOXES $(boxes)\n"
        // A click on the first box (the animation switch): its square is
        // filled no more; then OK (the dialog's default button) by Return.
        "timeout 5 xdotool mousemove --window $wid --sync $((dx + dw * 22 / 417)) $((dy + dh * 51 / 186)) click 1\n"
        "await 'the box cleared' 'bv_shot " + shot + "; [ \"$(boxes)\" = 2 ]'\n"
        "xdotool key Return\n"
        "await 'the settings stored' 'grep -qE \"^Animation=dword:0\" " + ShellQuote(settings) + "'\n"
        // Alt+F4, then y for the close question.
        "await 'the close question' 'grep -q \"question: closeProgram\" " + log + "'"
        " 'xdotool windowfocus $wid key alt+F4' 2000\n"
        "await 'the question box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the answer' 'grep -q \"answer: yes\" " + log + "' 'xdotool key y' 2000\n" +
        endtoend::kAwaitExit + "cat " + ShellQuote(settings) + " | sed 's/^/STORED /'\nkill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TABS 0"), std::string::npos) << "nothing opened in the editor\n" << out;
    EXPECT_NE(out.find("STRIP 1 srgb(30,31,34)"), std::string::npos) << "one tab only\n" << out;
    EXPECT_NE(out.find("BOXES 3"), std::string::npos) << out;
    EXPECT_NE(out.find("STORED Animation="), std::string::npos) << out;
    EXPECT_EQ(out.find("DbClickForEdit"), std::string::npos) << out;
    EXPECT_NE(out.find("STORED AutoWizard="), std::string::npos) << "the other switches are stored\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

// Plug-in mode: the brightness raised in the dialog, then the window closed
// by Alt+F4; Yes to closing and Yes to handing the picture back give the
// host a brighter picture and exit code 0.
TEST(TessivarEndToEnd, ClosingThePluginWindowHandsTheChangedPictureBack)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    // The host's picture: a dull 16-bit grey made by ImageMagick behind the
    // exchange file's header (width, height, 4 channels).
    const std::string raw = dir.File("grey.rgba");
    constexpr int kWidth = 160, kHeight = 100;
    ASSERT_EQ(RunCommand("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                         " xc:'rgb(90,80,70)' -depth 16 -endian LSB RGBA:" + ShellQuote(raw)),
              0);
    const auto samples = fsys::ReadFileBytes(raw);
    ASSERT_TRUE(samples);
    ByteWriter file;
    file.I32(kWidth);
    file.I32(kHeight);
    file.U8(4);
    file.Bytes(samples->data(), samples->size());
    const std::string host = dir.File("x.img");
    ASSERT_TRUE(fsys::WriteFileBytes(host, file.Data()));
    // The mean of the 16-bit samples past the header, read by ImageMagick.
    auto meanOf = [&](const std::string& path) {
        std::string out;
        RunCommand("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+" +
                       std::to_string(kPluginHeaderBytes) + " -depth 16 -endian LSB RGBA:" + ShellQuote(path) +
                       " -alpha off -format '%[fx:mean]' info: 2>/dev/null",
                   &out);
        return std::atof(out.c_str());
    };
    const ControlPlace brightness = PlaceOf(157, 1100, -100, 100, 0);
    const int knobX = brightness.rect.left + brightness.knobX, knobY = brightness.rect.top + brightness.rect.Height() / 2;
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/home $dir/tmp $dir/shots\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        "shot() { bv_shot $dir/shots/s.png; }\n"
        "still() { bv_still $dir/shots/s.png; }\n"
        "drag() { timeout 5 xdotool mousemove --window $wid --sync $1 $2 mousedown 1; "
        "for s in 1 2 3 4 5 6; do timeout 5 xdotool mousemove --window $wid --sync $(($1 + $3 * s / 6)) $2; "
        "sleep 0.05; done; timeout 5 xdotool mouseup 1; }\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=$dir/log; BRISVANE_TRACE=1 " + ShellQuote(endtoend::Built("app/tessivar")) + " i0 " + ShellQuote(host) +
        " 2>$dir/log & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the plug-in page' 'grep -q \"plug-in page opened\" $dir/log'\n"
        "await 'the window to settle' still\n"
        // The exposure category's sun icon opens its menu (logged at the
        // button's corner); brightness and contrast is its row after two
        // separators (rows of 20 px, separators of 10 px).
        "sunbox() { convert $dir/shots/s.png -alpha off -crop 190x300+0+60 +repage -fuzz 3% -fill white "
        "-opaque 'srgb(239,192,68)' -fill black +opaque white -format '%@' info: 2>/dev/null; }\n"
        "await 'the exposure icon' 'shot; case $(sunbox) in [1-9]*) true;; *) false;; esac'\n"
        "sun=$(sunbox)\n"
        "sw=${sun%%x*}; r=${sun#*x}; sh=${r%%+*}; r=${r#*+}; sx=${r%%+*}; sy=$((${r#*+} + 60))\n"
        "menu() { grep 'adjust page: menu of button ' $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "await 'the exposure menu' '[ -n \"$(menu)\" ]' 'click $((sx + sw / 2)) $((sy + sh / 2))' 3000\n"
        "await 'the menu to settle' still\n"
        "m=$(menu); mx=${m%%,*}; my=${m#*,}\n"
        "echo \"MENU $m\"\n"
        "await 'the dialog' 'grep -q \"dialog placed:\" $dir/log' 'click $((mx + 40)) $((my + 1 + 140 + 10))' 3000\n"
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9-]*\\) top=\\([0-9-]*\\) width=[0-9]* height=\\([0-9]*\\).*/\\1 \\2 \\3/')\n"
        "DX=$1; DY=$2; DH=$3; echo \"DIALOG $DX $DY $DH\"\n"
        "await 'the dialog to settle' still\n"
        "drag $((DX + " + std::to_string(knobX) + ")) $((DY + " + std::to_string(knobY) + ")) 60\n"
        // OK: the dialog grows to the page, its buttons stay at its foot.
        // Pressed again only while the dialog has not closed.
        "c=$(closed)\n"
        "await 'the dialog to close' '[ $(closed) -gt $c ]' 'click $((DX + 35)) $((DY + DH - 29))' 3000\n"
        "await 'the editor to settle' still\n"
        // Alt+F4, y for closing, y for handing the picture back.
        "await 'the close question' 'grep -q \"question: closeProgram\" $dir/log'"
        " 'xdotool windowfocus $wid key alt+F4' 2000\n"
        "await 'the question box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the picture handed back' 'grep -q \"plug-in image written\" $dir/log' 'xdotool key y' 1000\n"
        "await_exit\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"MENU", "DIALOG", "EXIT=0"}) EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    ASSERT_TRUE(fsys::Exists(host)) << out;
    const auto back = fsys::ReadFileBytes(host);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), size_t(kPluginHeaderBytes) + size_t(kWidth) * kHeight * 8);
    const double after = meanOf(host);
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("before.img"), file.Data()));
    const double original = meanOf(dir.File("before.img"));
    EXPECT_GT(original, 0.2) << out;
    EXPECT_GT(after, original + 0.02) << "brighter: " << original << " -> " << after << "\n" << out;
}

// The other two ways to close: the window's close button (No keeps the
// program), then Exit from the album menu (Yes ends it with exit code 0).
TEST(TessivarEndToEnd, CloseButtonAsksAndExitFromTheAlbumMenuEnds)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures")));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/tessivar")) + " 2>" + log + " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
        // The close button at the window's top right; No keeps the program.
        "eval $(xdotool getwindowgeometry --shell $wid)\n"
        "await 'the close question' 'grep -q \"question: closeProgram\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((WIDTH - 20)) 16 click 1' 2000\n"
        "await 'the question box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the answer no' 'grep -q \"answer: no\" " + log + "' 'xdotool key n' 1000\n"
        // The album menu, its Exit by the key x, Yes by y.
        "await 'the album menu' 'grep -q \"menu: left=\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync 348 91 click 1' 3000\n"
        "await 'the second close question' '[ $(grep -c \"question: closeProgram\" " + log + ") = 2 ]'"
        " 'xdotool key x' 2000\n"
        // The program that asks again was kept by the No.
        "kill -0 $pid && echo KEPT\n"
        "await 'the question box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the answer yes' 'grep -q \"answer: yes\" " + log + "' 'xdotool key y' 1000\n" +
        endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("KEPT"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}
