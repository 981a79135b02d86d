// The real program under a virtual X server with a window manager, driven
// by real keys and clicks: the focus frame and Tab order of the main window,
// the close question answered from the keyboard (also in German), the German
// main menu's sub-menu beside its parent, and the maximise button and title
// double-click after a minimise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace keyboardendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::ShellQuote;

namespace {

std::string Brisvane() { return endtoend::Built("app/brisvane"); }

bool HaveTools()
{
    return HaveTool("xvfb-run") && HaveTool("xdotool") && HaveTool("openbox") && HaveTool("import") &&
           HaveTool("convert") && HaveTool("xprop");
}

// The start of every script: a fresh home (German when asked; in plug-in
// mode 10, which has the menu button beside Help, when asked), openbox
// started and settled, the program running with its trace in $log, $wid its
// window, its geometry in X, Y, WIDTH, HEIGHT, and helpers:
//   step TEXT COMMAND   runs COMMAND until TEXT is in the trace (at most 30 times)
//   px X Y              the colour of a window pixel as "r g b"
std::string Prologue(const testsupport::ScopedTempDir& dir, bool german, bool menuButton = false)
{
    const std::string config = dir.File("config");
    std::string s = "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
                    " XDG_CONFIG_HOME=" + ShellQuote(config) + "\n";
    if (german)
        s += "mkdir -p " + ShellQuote(config + "/Brisvane") + "\nprintf '[Program]\\nLanguage=sz:Deutsch\\n' > " +
             ShellQuote(config + "/Brisvane/registry.ini") + "\n";
    const std::string ready = dir.File("wm-ready");
    s += "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) +
         " >/dev/null 2>&1 & wm=$!\n"
         "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
         // The trace and the shots stay out of the home the album shows: the
         // album reloads a folder at every change of a file in it, and its
         // own trace written there kept it reloading.
         "mkdir -p " + ShellQuote(dir.File("run")) + "\n"
         "log=" + ShellQuote(dir.File("run/trace.log")) + "\n" +
         ShellQuote(Brisvane()) + (menuButton ? " '\"'" : "") + " 2>$log & pid=$!\n"
         "bv_log=$log; await_window Brisvane || echo NO-WINDOW\n"
         "geom() { eval $(timeout 5 xdotool getwindowgeometry --shell $wid); }\n"
         "step() { grep -q \"$1\" $log || await \"$1\" \"grep -q '$1' $log\" \"$2\"; }\n"
         "shot=" + ShellQuote(dir.File("run/shot.png")) + "\n"
         "px() { local p; p=$(bv_probe pixel $1 $2 $shot); case $p in *,*) echo ${p//,/ };; *) convert $shot "
         "-format \"%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]\" info:;; esac; }\n"
         // focusn: how many focus moves the program has traced; focusleft:
         // the left edge of the control the focus moved to last.
         "focusn() { grep -c 'focus moved to: ' $log; }\n"
         "focusleft() { grep 'focus moved to: ' $log | tail -1 | sed 's/.* left=\\([0-9-]*\\).*/\\1/'; }\n"
         "bouncen() { grep -c 'key bounce: ' $log; }\n"
         // tab: one Tab, handled: the program traced the focus it moved to.
         // A Tab that came within the program's bounce time of the last one
         // is dropped (and traced): it is sent again.
         "tab() { local n b; while :; do n=$(focusn); b=$(bouncen); timeout 5 xdotool key Tab; "
         "await 'the Tab to be handled' \"[ \\$(focusn) -gt $n ] || [ \\$(bouncen) -gt $b ]\" || return 1; "
         "[ $(focusn) -gt $n ] && return 0; done; }\n"
         "step 'Main Window inited' ''\n"
         "await 'the window to be active' '[ \"$(xdotool getactivewindow 2>/dev/null)\" = \"$wid\" ]' "
         "'timeout 5 xdotool windowactivate --sync $wid 2>/dev/null' 1000; geom\n";
    return s;
}

// Waits for the program to end after the close question was answered Yes;
// prints STILL-RUNNING when it did not, then EXIT=n; stops openbox.
const std::string kEpilogue = endtoend::kAwaitExit + "kill $wm\n";

// asked: Alt+F4 until the program asks its close question, then until the
// question's box is placed on the screen (the program traces the question
// before it shows the box).
const std::string kAsked =
    "asked() { local n=$(placed) q=$(grep -c 'question: closeProgram' $log); "
    "await 'the close question' \"[ \\$(grep -c 'question: closeProgram' $log) -gt $q ]\" "
    "'timeout 5 xdotool key alt+F4' 3000; await 'the question box' \"[ \\$(placed) -gt $n ]\"; }\n";

// Ends the program with Alt+F4 and Return (Return answers the question Yes).
const std::string kCloseWithReturn = kAsked + "asked; step 'answer: yes' 'timeout 5 xdotool key Return'\n";

// "r g b" of a pixel in the script's output after `tag`.
bool Bluish(const std::string& out, const std::string& tag)
{
    const size_t at = out.find("\n" + tag + " ");
    if (at == std::string::npos) return false;
    int r = 0, g = 0, b = 0;
    if (std::sscanf(out.c_str() + at + tag.size() + 2, "%d %d %d", &r, &g, &b) != 3) return false;
    return b > 150 && b > r + 60;  // the focus frame's light blue over the dark button
}

}  // namespace

TEST(KeyboardEndToEnd, TabShowsTheFocusFrameOnMenuAndHelpAndReturnPressesThem)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // Menu at (WIDTH - 210, 6), Help at (WIDTH - 140, 6), both 65 x 19: the
    // frame's outline lies on their top rows.  The menu button is plug-in
    // mode's (the album's tool bar has the menu otherwise).
    const std::string script =
        Prologue(dir, false, true) +
        "isblue() { set -- $1 $2 $3; [ $3 -gt 150 ] && [ $3 -gt $(($1 + 60)) ]; }\n"
        // onmenu, onhelp: the frame on that button, and on it alone (the
        // shot is taken anew each time).
        "onmenu() { bv_shot $shot && isblue $(px $((WIDTH - 178)) 6) && ! isblue $(px $((WIDTH - 108)) 6); }\n"
        "onhelp() { bv_shot $shot && isblue $(px $((WIDTH - 108)) 6) && ! isblue $(px $((WIDTH - 178)) 6); }\n"
        "menu=no; help=no\n"
        // Tab walks the buttons: the program says where the focus went,
        // and the frame shows there.
        "for t in $(seq 10); do\n"
        "  tab; f=$(focusleft)\n"
        "  if [ \"$f\" = $((WIDTH - 210)) ]; then\n"
        "    await 'the frame on Menu alone' onmenu && menu=yes && echo \"MENUFRAME $(px $((WIDTH - 178)) 6)\"\n"
        "  elif [ \"$f\" = $((WIDTH - 140)) ]; then\n"
        "    await 'the frame on Help alone' onhelp && help=yes && echo \"HELPFRAME $(px $((WIDTH - 108)) 6)\"\n"
        "  fi\n"
        "  [ $menu = yes ] && [ $help = yes ] && [ \"$f\" = $((WIDTH - 210)) ] && break\n"
        "done\n"
        // With the frame on Menu, Return opens the menu; Esc closes it.
        "timeout 5 xdotool key Return; step 'menu: left=' '' && echo MENU-OPENED\n"
        // Esc closes it: the program says so once the menu has left (its
        // fade is over, or a key ended it), and its band leaves the screen
        // below the buttons.
        "line=$(grep 'menu: left=' $log | tail -1); ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
        " MR=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(grep -c 'menu closed: ' $log); timeout 5 xdotool key Escape\n"
        "await 'the menu to close' \"[ \\$(grep -c 'menu closed: ' $log) -gt $n ]\" &&"
        " await 'the menu to leave the screen' 'bv_shot $shot && [ \"$(bv_box $menu_grey 0 $shot $ML 26 $((MR - ML)) 60)\" = 0x0+0+0 ]'"
        " && echo MENU-CLOSED\n"
        // Tab on to Help; Return opens the help.
        "for t in $(seq 6); do\n"
        "  tab; [ \"$(focusleft)\" = $((WIDTH - 140)) ] && await 'the frame on Help alone' onhelp && break\n"
        "done\n"
        "timeout 5 xdotool key Return; step 'help: ' '' && echo HELP-OPENED\n"
        // The help is a web page outside the program: Esc in case a
        // message came up; the close question below waits for its own box.
        "timeout 5 xdotool key Escape\n" +
        kCloseWithReturn + kEpilogue;
    std::string out;
    InXvfb(script, &out);
    out = "\n" + out;
    EXPECT_TRUE(Bluish(out, "MENUFRAME")) << out;
    EXPECT_TRUE(Bluish(out, "HELPFRAME")) << out;
    EXPECT_NE(out.find("HELP-OPENED"), std::string::npos) << out;
    EXPECT_NE(out.find("MENU-OPENED"), std::string::npos) << out;
    EXPECT_NE(out.find("MENU-CLOSED"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

TEST(KeyboardEndToEnd, TheCloseQuestionIsAnsweredByEscapeReturnAndInGermanByJ)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    {
        // Esc answers No (the program stays), Return then answers Yes.
        testsupport::ScopedTempDir dir;
        const std::string script =
            Prologue(dir, false) + kAsked +
            "asked; step 'answer: no' 'timeout 5 xdotool key Escape' && echo ESC-SAID-NO\n"
            // The program that asks again is still open.
            "asked && kill -0 $pid 2>/dev/null && echo STILL-OPEN\n"
            "step 'answer: yes' 'timeout 5 xdotool key Return' && echo RETURN-SAID-YES\n" +
            kEpilogue;
        std::string out;
        InXvfb(script, &out);
        EXPECT_NE(out.find("ESC-SAID-NO"), std::string::npos) << out;
        EXPECT_NE(out.find("STILL-OPEN"), std::string::npos) << out;
        EXPECT_NE(out.find("RETURN-SAID-YES"), std::string::npos) << out;
        EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
        EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    }
    {
        // In German the Yes button reads "Ja": J answers it.
        testsupport::ScopedTempDir dir;
        const std::string script =
            Prologue(dir, true) +
            "step 'texts: Deutsch\\|Main Window' ''\n" + kAsked +
            "asked; step 'answer: yes' 'timeout 5 xdotool key j' && echo J-SAID-YES\n" +
            kEpilogue;
        std::string out;
        InXvfb(script, &out);
        EXPECT_NE(out.find("J-SAID-YES"), std::string::npos) << out;
        EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
        EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    }
}

TEST(KeyboardEndToEnd, TheGermanMainMenusSubMenuLiesBesideItsParent)
{
    if (!HaveTools() || !HaveTool("compare")) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string before = ShellQuote(dir.File("before.png")), after = ShellQuote(dir.File("after.png"));
    // The program logs where its menu and the menu's "Beenden" row lie; the
    // row is taken before and after the sub-menu opens and must not change,
    // while left of the menu the sub-menu appears.  The menu button at the
    // right edge is plug-in mode's.
    const std::string script =
        Prologue(dir, true, true) +
        "step 'menu: left=' 'timeout 5 xdotool mousemove --window $wid --sync $((WIDTH - 180)) 15 click 1'\n"
        "line=$(grep 'menu: left=' $log | tail -1); echo \"$line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); R=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/')\n"
        "E=$(echo \"$line\" | sed 's/.*exit=\\([0-9-]*\\).*/\\1/')\n"
        // Below the menu's items: nothing hovered, no band.
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 20)) $((E + 80))\n"
        "await 'the menu at rest' 'bv_still " + before + "'\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 20)) 30\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((L + 25)) 32\n"
        // The sub-menu opens after the pointer has rested on its row a while:
        // the part left of the menu changes, then the screen comes to rest.
        "await 'the sub-menu' 'bv_shot " + after + "; [ \"$(compare -metric AE -crop 60x40+$((L - 70))+30 " + before +
        " " + after + " null: 2>&1)\" -gt 100 ]'\n"
        "await 'the sub-menu at rest' 'bv_still " + after + "'\n"
        "W=$((R - L - 40)); [ $W -gt 10 ] || W=10\n"
        "echo EXITROW $(compare -metric AE -crop ${W}x18+$((L + 40))+$((E + 1)) " + before + " " + after +
        " null: 2>&1)\n"
        "echo LEFTSIDE $(compare -metric AE -crop 60x40+$((L - 70))+30 " + before + " " + after + " null: 2>&1)\n"
        "timeout 5 xdotool key Escape; timeout 5 xdotool key Escape\n" +
        kCloseWithReturn + kEpilogue;
    std::string out;
    InXvfb(script, &out);
    out = "\n" + out;
    const size_t exitRow = out.find("\nEXITROW "), leftSide = out.find("\nLEFTSIDE ");
    ASSERT_NE(exitRow, std::string::npos) << out;
    ASSERT_NE(leftSide, std::string::npos) << out;
    // The parent's "Beenden" row is untouched; the sub-menu shows to its left.
    EXPECT_EQ(std::atoi(out.c_str() + exitRow + 9), 0) << out;
    EXPECT_GT(std::atoi(out.c_str() + leftSide + 10), 100) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

TEST(KeyboardEndToEnd, AfterAMinimiseOneClickOnMaximiseRestoresAndTheTitleDoubleClickToggles)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // The maximise button stands 51 px from the right edge, 8 px down.
    const std::string script =
        Prologue(dir, false) +
        // A double-click as a hand makes it: each press held a moment, the
        // four button events from one xdotool run (a run of its own for
        // each, started on a busy machine, can leave them too far apart to
        // count as one double-click).  A wait for its effect gives it again
        // every 4 s (the pointer stays on the title whether or not it took).
        "dbl() { timeout 5 xdotool mousedown 1 sleep 0.08 mouseup 1 sleep 0.08 mousedown 1 sleep 0.08 mouseup 1; }\n"
        "await 'the window maximised at start' 'geom; [ $WIDTH -eq 1280 ]'; echo \"START WIDTH=$WIDTH\"\n"
        "timeout 5 xdotool windowminimize --sync $wid\n"
        "await 'the window minimised' 'xprop -id $wid WM_STATE | grep -q Iconic'\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "await 'the window shown again' 'xprop -id $wid WM_STATE | grep -q Normal'\n"
        // Shown again, it comes back maximised (a window that does not
        // ends the wait at the deadline with its width printed).
        "await 'the window maximised again' 'geom; [ $WIDTH -eq 1280 ]'; echo \"BACK WIDTH=$WIDTH\"\n"
        "timeout 5 xdotool mousemove --sync $((X + WIDTH - 41)) $((Y + 15)) click 1\n"
        "await 'one click on maximise to restore' 'geom; [ $WIDTH -lt 1280 ]'; echo \"ONECLICK WIDTH=$WIDTH\"\n"
        "geom; timeout 5 xdotool mousemove --sync $((X + 400)) $((Y + 15))\n"
        "await 'a title double-click to maximise' 'geom; [ $WIDTH -eq 1280 ]' dbl 4000; echo \"DOUBLE1 WIDTH=$WIDTH\"\n"
        "geom; timeout 5 xdotool mousemove --sync $((X + 400)) $((Y + 15))\n"
        "await 'a title double-click to restore' 'geom; [ $WIDTH -lt 1280 ]' dbl 4000; echo \"DOUBLE2 WIDTH=$WIDTH\"\n" +
        kCloseWithReturn + kEpilogue;
    std::string out;
    InXvfb(script, &out);
    out = "\n" + out;
    auto width = [&](const std::string& tag) {
        const size_t at = out.find("\n" + tag + " WIDTH=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + tag.size() + 8);
    };
    EXPECT_EQ(width("START"), 1280) << out;
    EXPECT_EQ(width("BACK"), 1280) << out;  // restored from the minimise: still maximised
    EXPECT_GT(width("ONECLICK"), 0) << out;
    EXPECT_LT(width("ONECLICK"), 1280) << out;  // one click restored it
    EXPECT_EQ(width("DOUBLE1"), 1280) << out;
    EXPECT_GT(width("DOUBLE2"), 0) << out;
    EXPECT_LT(width("DOUBLE2"), 1280) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
}

}  // namespace keyboardendtoendtest
