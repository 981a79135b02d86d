// Starts the real programs under a virtual X server and drives them with
// real X input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using testsupport::RunCommand;
using endtoend::InXvfb;
using endtoend::Program;
using testsupport::ShellQuote;

namespace {

// Closes the window of $pid the way a user does: Alt+F4 until the close
// question shows (the first keys may come before the window has settled),
// Y until the program has ended (its trace in $bv_log); then reports how it
// ended.
const std::string kCloseAndConfirm = "close_program 'xdotool key alt+F4'\n" + endtoend::kAwaitExit;

// Starts openbox and waits until it has finished starting: a window mapped
// while it is still taking over the screen can be left unmanaged.  Leaves
// its process id in $wm.
std::string StartWindowManager(const std::string& readyFile)
{
    return "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(readyFile)) +
           " >/dev/null 2>&1 & wm=$!\n"
           "await 'the window manager to start' " + ShellQuote("[ -e " + ShellQuote(readyFile) + " ]") + "\n";
}

}  // namespace

TEST(EndToEnd, VersionFlag)
{
    for (const char* name : {"brisvane", "tessivar"}) {
        std::string out;
        EXPECT_EQ(RunCommand(ShellQuote(Program(name)) + " --version", &out), 0);
        EXPECT_NE(out.find("0."), std::string::npos) << out;
    }
}

// The switches that answer the program's questions or change what it does
// exist in its test build only; the shipped programs do not even know
// their names.
TEST(EndToEnd, OnlyTheTestBuildHasTheTestSwitches)
{
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string testBuild = contents(endtoend::Built("tests/brisvane_with_test_modes"));
    for (const char* name : {"BRISVANE_MESSAGE_BOX", "BRISVANE_INPUT_LOG", "BRISVANE_ALGORITHM_CHECK"})
        EXPECT_NE(testBuild.find(name), std::string::npos) << name;
    for (const char* program : {"brisvane", "tessivar"}) {
        const std::string shipped = contents(Program(program));
        ASSERT_GT(shipped.size(), 100000u) << program;
        for (const char* name :
             {"BRISVANE_MESSAGE_BOX", "BRISVANE_INPUT_LOG", "BRISVANE_ALGORITHM_CHECK", "BRISVANE_MIN_TEMP_SPACE"})
            EXPECT_EQ(shipped.find(name), std::string::npos) << program << " reads " << name;
    }
}

TEST(EndToEnd, WindowShowsTheFrameAndClosesOnRequest)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string shot = ShellQuote(dir.File("shot.png")), log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "bv_log=" + log + "; " + ShellQuote(Program("brisvane")) + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the frame drawn' " +
        ShellQuote("bv_shot " + shot + "; px=$(convert " + shot +
                   " -format '%[pixel:p{500,40}]' info:); [ \"$px\" = 'srgb(30,31,34)' ]") + "\n"
        "echo \"$px\"\n"
        "xdotool mousemove 640 400 windowfocus --sync $wid\n" + kCloseAndConfirm;
    std::string out;
    InXvfb(script, &out);
    // The frame's picture below the title, 0x1E1F22.
    EXPECT_NE(out.find("srgb(30,31,34)"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

namespace {

// Starts the test build with its input log (one line per input it takes) and
// the trace in `log` (shell-quoted), and waits until the log is made.
std::string WithInputLog(const testsupport::ScopedTempDir& dir, const std::string& log)
{
    return "export BRISVANE_SCALE=1 BRISVANE_INPUT_LOG=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
           "bv_log=" + log + "; " + ShellQuote(endtoend::Built("tests/brisvane_with_test_modes")) + " 2>" + log +
           " & pid=$!\n"
           "await_window Brisvane\n"
           "await 'the input log' \"grep -q '^input log OK' " + log + "\"\n";
}

}  // namespace

TEST(EndToEnd, RealClicksAndKeysReachTheSpriteUnderThePointer)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool");
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("input.log"));
    // The input goes out once the program has made its input log.  Each
    // step is retried until the program reports it: the machine may be
    // busy.  A retry must not hang: a synced move to where the pointer
    // already is waits for a move that never comes, so the move is not
    // synced; the server takes one connection's move and press in order.
    const std::string script =
        WithInputLog(dir, log) +
        "step() { await \"$1\" \"grep -q '$1' " + log + "\" \"$2\"; }\n"
        "press() { timeout 5 xdotool mousemove --window $wid $1 $2 click $3; }\n"
        "step 'input lbuttonup 200 150' 'timeout 5 xdotool windowfocus --sync $wid; press 200 150 1'\n"
        "step 'input rbuttondown 40 30' 'press 40 30 3'\n"
        "step 'input char 113' 'timeout 5 xdotool key q'\n" + kCloseAndConfirm +
        "cat " + log + "\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* line : {"input lbuttondown 200 150", "input lbuttonup 200 150", "input rbuttondown 40 30",
                             "input keydown 81 0", "input char 113 0"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

// A wait that repeats its input does not repeat it while the program has not
// taken what was sent: the program is held (SIGSTOP) for three seconds while
// the wait would press a key every half second, and then gets one press.
TEST(EndToEnd, AWaitRepeatsNoInputThatTheProgramHasNotTakenYet)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool");
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("input.log"));
    const std::string script =
        WithInputLog(dir, log) +
        "kill -STOP $pid; n=0; bv_clock; t0=$bv_ms\n"
        "await 'three seconds' 'bv_clock; [ $((bv_ms - t0)) -ge 3000 ]' "
        "'n=$((n + 1)); timeout 5 xdotool key --window $wid q' 500\n"
        "kill -CONT $pid; echo \"SENT $n\"\n"
        "await 'the ping answered' 'bv_taken $wid $bv_ping_n' && echo TAKEN\n"
        "await 'the press' \"grep -q '^input char 113' " + log + "\"\n" + kCloseAndConfirm +
        "echo \"PRESSES $(grep -c '^input char 113' " + log + ")\"\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("SENT 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("TAKEN"), std::string::npos) << out;
    EXPECT_NE(out.find("PRESSES 1\n"), std::string::npos) << out;
}

TEST(EndToEnd, MessageBoxIsAnsweredWithARealKeyPress)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool");
    testsupport::ScopedTempDir dir;
    const std::string out = ShellQuote(dir.File("answer.txt"));
    // The key is pressed again until the answer is printed: the box may not
    // be up yet when the window first shows.
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_MESSAGE_BOX=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        ShellQuote(endtoend::Built("tests/brisvane_with_test_modes")) + " >" + out + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the message box answered' " + ShellQuote("grep -q messagebox " + out) +
        " 'xdotool windowfocus --sync $wid key n'\n" +
        endtoend::kAwaitExit + "cat " + out + "\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_NE(output.find("messagebox 7"), std::string::npos) << output;  // N answers No
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
}

namespace {

// The value of "NAME=" on the first line of `out` that starts with `tag`.
int Field(const std::string& out, const std::string& tag, const std::string& name)
{
    const size_t line = out.find("\n" + tag + " ");
    if (line == std::string::npos) return -1;
    const size_t end = out.find('\n', line + 1);
    const size_t at = out.find(" " + name + "=", line);
    if (at == std::string::npos || at > end) return -1;
    return std::atoi(out.c_str() + at + name.size() + 2);
}

}  // namespace

TEST(EndToEnd, TitleBarMovesMaximisesAndClosesTheWindowUnderAWindowManager)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox");
    testsupport::ScopedTempDir dir;
    // Window points of the buttons: maximise/restore 51 px and close 29 px
    // from the right edge (21 x 15 px, 8 px down).  Each step waits for the
    // window to react; the machine may be busy.  The program starts only once
    // the window manager has finished starting: a window mapped while it is
    // still taking over the screen can be left unmanaged, and never shows.
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "export BRISVANE_SCALE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        StartWindowManager(ready) + ShellQuote(Program("brisvane")) + " & pid=$!\n"
        "await_window Brisvane || echo NO-WINDOW\n"
        "geom() { eval $(timeout $bv_wait_limit xdotool getwindowgeometry --shell $wid); }\n"
        "show() { geom; echo \"$1 X=$X Y=$Y WIDTH=$WIDTH HEIGHT=$HEIGHT\"; }\n"
        "button() { geom; timeout $bv_wait_limit xdotool mousemove --sync $((X + WIDTH - $1 + 10)) $((Y + 15)) click 1; }\n"
        // The same geometry twice, 0.3 s apart: the window manager is done.
        "steady() { geom; local was=\"$X $Y $WIDTH $HEIGHT\"; sleep 0.3; geom; [ \"$was\" = \"$X $Y $WIDTH $HEIGHT\" ]; }\n"
        "timeout $bv_wait_limit xdotool windowactivate --sync $wid 2>/dev/null\n"
        "await 'the window shown maximised' 'geom; [ $WIDTH -eq 1280 ]'; await 'the window to settle' steady; show START\n"
        // A click that came too early is repeated, late enough not to undo a slow one.
        "await 'the window restored' 'geom; [ $WIDTH -lt 1280 ]' 'button 51' 10000\n"
        "await 'the restored window to settle' steady; show RESTORED; rx=$X; ry=$Y\n"
        "sx=$((X + 400)); sy=$((Y + 15))\n"
        "timeout $bv_wait_limit xdotool mousemove --sync $sx $sy; sleep 0.3; xdotool mousedown 1; sleep 0.3\n"
        "for s in 1 2 3 4 5 6; do timeout $bv_wait_limit xdotool mousemove --sync $((sx + 10 * s)) $((sy + 7 * s)); sleep 0.1; done\n"
        "sleep 0.3; xdotool mouseup 1\n"
        "await 'the window moved by the drag' 'geom; [ $X -eq $((rx + 60)) ] && [ $Y -eq $((ry + 42)) ]'; show MOVED\n"
        "await 'the window maximised again' 'geom; [ $WIDTH -eq 1280 ]' 'button 51' 10000\n"
        "await 'the maximised window to settle' steady; show MAXIMISED\n"
        "button 29; n=0\n"
        // Y answers the close question; the close button again every 3 s.
        "await 'the program to close' '! kill -0 $pid 2>/dev/null'"
        " 'n=$((n + 1)); [ $((n % 3)) -eq 0 ] && button 29; timeout $bv_wait_limit xdotool key y' 1000\n" +
        endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    out = "\n" + out;
    EXPECT_EQ(Field(out, "START", "WIDTH"), 1280) << out;  // shown maximised
    EXPECT_EQ(Field(out, "START", "HEIGHT"), 800) << out;
    const int rw = Field(out, "RESTORED", "WIDTH"), rh = Field(out, "RESTORED", "HEIGHT");
    EXPECT_GE(rw, 980) << out;
    EXPECT_LT(rw, 1280) << out;
    EXPECT_GE(rh, 610) << out;
    EXPECT_EQ(Field(out, "MOVED", "X"), Field(out, "RESTORED", "X") + 60) << out;
    EXPECT_EQ(Field(out, "MOVED", "Y"), Field(out, "RESTORED", "Y") + 42) << out;
    EXPECT_EQ(Field(out, "MOVED", "WIDTH"), rw) << out;
    EXPECT_EQ(Field(out, "MAXIMISED", "WIDTH"), 1280) << out;
    EXPECT_EQ(Field(out, "MAXIMISED", "HEIGHT"), 800) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

TEST(EndToEnd, MainWindowStartsMaximisedWithItsTabStripAndLeavesNoTemporaryFiles)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string tmp = dir.File("tmp"), shot = ShellQuote(dir.File("shot.png"));
    // The selected album tab (accent blue), the strip, and the album page's
    // panel colour in the gap between its side frame and its photo list (at
    // the top and further down); the picture is taken again until the
    // start-up has settled.
    const std::string script =
        "export BRISVANE_SCALE=1 HOME=" + ShellQuote(dir.Path()) + " TMPDIR=" + ShellQuote(tmp) +
        " XDG_CONFIG_HOME=" + ShellQuote(dir.File("config")) + "\n"
        "mkdir -p " + ShellQuote(tmp) + "\n" +
        StartWindowManager(dir.File("wm-ready")) + "bv_log=" + ShellQuote(dir.File("trace.log")) +
        "; BRISVANE_TRACE=1 " + ShellQuote(Program("brisvane")) + " 2>$bv_log & pid=$!\n"
        "await_window Brisvane || echo NO-WINDOW\n"
        "timeout $bv_wait_limit xdotool mousemove 640 700\n"
        "settled() {\n"
        "  eval $(timeout $bv_wait_limit xdotool getwindowgeometry --shell $wid)\n"
        "  import -window root " + shot + "\n"
        "  tab=$(convert " + shot + " -format '%[pixel:p{170,50}]' info:)\n"
        "  page=$(convert " + shot + " -format '%[pixel:p{308,500}]' info:)\n"
        "  [ $WIDTH -eq 1280 ] && [ \"$tab\" = 'srgb(53,121,208)' ] && [ \"$page\" != 'srgb(0,0,0)' ]\n"
        "}\n"
        "await 'the start-up to settle: maximised, album tab selected, page drawn' settled\n"
        "echo \"GEOMETRY $X $Y $WIDTH $HEIGHT\"\n"
        "echo \"TAB $tab\"\n"
        "echo \"STRIP $(convert " + shot + " -format '%[pixel:p{600,55}]' info:)\"\n"
        "echo \"PANEL $(convert " + shot + " -format '%[pixel:p{308,100}]' info:)\"\n"
        "echo \"PAGE $(convert " + shot + " -format '%[pixel:p{308,500}]' info:)\"\n"
        "timeout $bv_wait_limit xdotool windowactivate --sync $wid 2>/dev/null\n" + kCloseAndConfirm +
        "echo LEFT=$(find " + ShellQuote(tmp) + " -type f | wc -l) FOLDERS=$(find " + ShellQuote(tmp) +
        " -mindepth 1 -type d | wc -l)\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("GEOMETRY 0 0 1280 800"), std::string::npos) << out;  // maximised
    EXPECT_NE(out.find("TAB srgb(53,121,208)"), std::string::npos) << out;
    EXPECT_NE(out.find("STRIP srgb(30,31,34)"), std::string::npos) << out;
    EXPECT_NE(out.find("PANEL srgb(40,42,46)"), std::string::npos) << out;
    EXPECT_NE(out.find("PAGE srgb(40,42,46)"), std::string::npos) << out;  // the album page's own panel
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    // The private folder stays; the free-space probe and the instance lock,
    // this run's files, are gone.
    EXPECT_NE(out.find("LEFT=0 FOLDERS=1"), std::string::npos) << out;
}

TEST(EndToEnd, LanguageIsSwitchedThroughTheMenuWithRealClicks)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "compare");
    testsupport::ScopedTempDir dir;
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string before = ShellQuote(dir.File("before.png")), after = ShellQuote(dir.File("after.png"));
    // Window points: the menu button 180 px from the right edge, its
    // "Brisvane" item (opens the system sub-menu, which lies left of the menu
    // when there is no room on its right) and the sub-menu's second language
    // row, "Deutsch".  The program logs where its menu lies.  Each step is
    // repeated until the program reports it.  The menu button beside Help is
    // plug-in mode's (a first argument starting with a double quote).
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_CONFIG_HOME=" + ShellQuote(dir.File("config")) + "\n" +
        "bv_log=" + log + "; " + ShellQuote(Program("brisvane")) + " '\"' 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "eval $(xdotool getwindowgeometry --shell $wid)\n"
        "buttons() { import -window $wid -crop 135x19+$((WIDTH - 210))+6 +repage $1; }\n"
        "step() { await \"$1\" \"grep -q '$1' " + log + "\" \"$2\" 2000; }\n"
        "step 'Main Window inited' ''\n"
        "xdotool mousemove --window $wid 300 300\n"
        "await 'the first frame' \"grep -q 'start-up: first frame presented' " + log + "\"\n"
        "buttons " + before + "\n"
        "menuat() { grep 'menu: left=' " + log + " | tail -1 | sed \"s/.*$1=\\([0-9-]*\\).*/\\1/\"; }\n"
        "sub=" + ShellQuote(dir.File("sub.png")) + "\n"
        // subside: the sub-menu's band beside the menu's row, right of it
        // or left; sets S to a column inside it.
        "subside() { bv_shot $sub; if [ \"$(bv_box $menu_grey 0 $sub $((R + 30)) 50 20 20)\" != 0x0+0+0 ]; then S=$((R + 40));"
        " elif [ \"$(bv_box $menu_grey 0 $sub $((L - 50)) 50 20 20)\" != 0x0+0+0 ]; then S=$((L - 40)); else return 1; fi; }\n"
        "n0=$(grep -c 'menu: left=' " + log + ")\n"
        "await 'the menu' \"[ \\$(grep -c 'menu: left=' " + log + ") -gt $n0 ]\""
        " 'xdotool mousemove --window $wid --sync $((WIDTH - 180)) 15 click 1' 2000\n"
        "L=$(menuat left); R=$(menuat right)\n"
        // The pointer on the "Brisvane" row opens the sub-menu.
        "await 'the system sub-menu' subside 'xdotool mousemove --window $wid --sync $((L + 20)) 35;"
        " xdotool mousemove --window $wid --sync $((L + 25)) 35' 2000\n"
        "step 'language: restartTosee' 'xdotool mousemove --window $wid --sync $S 35;"
        " xdotool mousemove --window $wid --sync $S 86; xdotool click 1'\n"
        // The texts change first, then the message says so (in German); Return closes it.
        "step 'language: restartTosee' ''\n"
        "await 'the message' \"placed_after 'language: restartTosee'\"\n"
        "nc=$(closed); xdotool windowfocus --sync $wid key Return\n"
        "await 'the message closed' \"[ \\$(closed) -gt $nc ]\"\n"
        "xdotool mousemove --window $wid 300 300\n"
        // The texts changed before the message came: the buttons show them
        // from then on.
        "await 'the German buttons' 'buttons " + after + "; d=$(compare -metric AE " + before + " " + after +
        " null: 2>&1); [ \"${d%% *}\" -gt 20 ] 2>/dev/null'\n"
        "echo CHANGED $(compare -metric AE " + before + " " + after + " null: 2>&1)\n"
        "grep -a Language " + ShellQuote(dir.File("config")) + "/Brisvane/registry.ini\n" + kCloseAndConfirm +
        "cat " + log + "\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("language: restartTosee"), std::string::npos) << out;
    EXPECT_NE(out.find("texts: Deutsch"), std::string::npos) << out;
    EXPECT_NE(out.find("\nLanguage=sz:Deutsch"), std::string::npos) << out;  // kept for the next start
    // "Menü" and "Hilfe" now stand where "Menu" and "Help" stood.
    const size_t changed = out.find("CHANGED ");
    ASSERT_NE(changed, std::string::npos) << out;
    EXPECT_GT(std::atoi(out.c_str() + changed + 8), 20) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}
