// A killed run's saved masks and selection come back, in the real program
// under a virtual X server with real keys and clicks: two photos open, the
// page shown gets a pasted layer, a selection, a mask stored from the masks
// pane and, by Ctrl+A again, its earlier selection kept as "Last selection";
// then the other page is shown (the first one's document goes to its page
// file) and gets a pasted layer too; kill -9.  The next start, answered Yes,
// rebuilds both pages, the hidden one with both masks and its selection.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(RecoveredMasksEndToEnd, AKilledRunsHiddenPageGetsItsMasksAndSelectionBack)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "xclip");
    testsupport::ScopedTempDir dir;
    const std::string a = dir.File("a.png"), b = dir.File("b.png"), layer = dir.File("layer.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(a)), 0);
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(30,160,60)' PNG24:" + ShellQuote(b)), 0);
    ASSERT_EQ(RunCommand("convert -size 60x40 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(layer)), 0);
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    // The status file with two pages of two steps each, and their states.
    const std::string twoPages = std::to_string(2 + 2 * (1024 + 2 + 2 * 1116) + 4 + 2 * 1028);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "mkdir -p $dir/home $dir/tmp\n"
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 HOME=$dir/home TMPDIR=$dir/tmp\n"
        "openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e $dir/wm-ready ]'\n"
        "xclip -selection clipboard -t image/png -i " + ShellQuote(layer) + " & clip=$!\n"
        "bv_log=$dir/log; BRISVANE_TRACE=1 " + program + " " + ShellQuote(a) + " " + ShellQuote(b) +
        " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "count() { grep -c \"$1\" $dir/log; }\n"
        "await 'both pages' '[ $(count \"open in editor: \") -ge 2 ] && grep -q \"masks pane: \" $dir/log'\n"
        // The page shown (the photo opened last): a pasted layer and a
        // selection (the masks file holds it from then on).
        "await 'the first paste' '[ $(count \"paste: \") -ge 1 ]' 'timeout 5 xdotool key --window $wid ctrl+v' 3000\n"
        "masks() { stat -c %s $TMPDIR/brisvane-*/masks*.bvtmp 2>/dev/null || echo 0; }\n"
        "await 'the selection kept' '[ $(masks) -gt 0 ]' 'timeout 5 xdotool key --window $wid ctrl+a' 2000\n"
        // The masks pane's store button: the name asked, Return keeps "01".
        "set -- $(grep 'masks pane: ' $dir/log | tail -1 | sed 's/.*buttons=\\([0-9]*\\),\\([0-9]*\\).*/\\1 \\2/')\n"
        "n=$(placed)\n"
        "await 'the name question' '[ $(placed) -gt $n ]' \"click $(($1 + 15)) $(($2 + 45))\" 3000\n"
        "c=$(closed); m=$(masks)\n"
        "await 'the mask stored' '[ $(closed) -gt $c ] && [ $(masks) -gt $m ]' 'timeout 5 xdotool key Return' 2000\n"
        // Ctrl+A again: the selection it replaces is kept as "Last selection".
        "m=$(masks)\n"
        "await 'the last selection kept' '[ $(masks) -gt $m ]' 'timeout 5 xdotool key --window $wid ctrl+a' 3000\n"
        // The other page's tab (the first one after the album's): the
        // pointer along the strip until its close button shows, then a click
        // left of it.
        "tx=150\n"
        "await 'the first tab' 'grep -q \"tab close button: tab=1 \" $dir/log'"
        " 'tx=$((tx + 20)); timeout 5 xdotool mousemove --window $wid --sync $tx 55' 300\n"
        "set -- $(grep 'tab close button: tab=1 ' $dir/log | tail -1 | sed 's/.* at //')\n"
        "s=$(count 'page swap: out, kept in the page file')\n"
        "await 'the second page hidden' '[ $(count \"page swap: out, kept in the page file\") -gt $s ]'"
        " \"click $(($1 - 40)) $2\" 3000\n"
        // That page: a pasted layer (a step: the status file is written).
        "await 'the second paste' '[ $(count \"paste: \") -ge 2 ]' 'timeout 5 xdotool key --window $wid ctrl+v' 3000\n"
        "await 'the status file with both pages' "
        "'[ \"$(stat -c %s $TMPDIR/brisvane-*/BVStatus-*.flg 2>/dev/null)\" = " + twoPages + " ]'\n"
        "kill -9 $pid; wait $pid 2>/dev/null\n"
        // The next start: Yes.
        "BRISVANE_TRACE=1 " + program + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "await 'the question' 'grep -q \"question: crashfound\" $dir/log'\n"
        "await 'the pages rebuilt' 'grep -q \"recovery: .* pages rebuilt\" $dir/log' 'timeout 5 xdotool key y' 3000\n"
        "grep 'recovery: ' $dir/log | sed 's/^/TRACE /'\n"
        // Exit: the program's question, then each page's (No).
        "await 'the program to end' '! kill -0 $pid 2>/dev/null' "
        "'if grep -q \"question: onclosesave\" $dir/log; then timeout 5 xdotool key n;"
        " elif grep -q \"question: closeProgram\" $dir/log; then timeout 5 xdotool key y; else timeout 5 xdotool key alt+F4; fi' 2000 "
        "|| { echo STILL-RUNNING; kill -9 $pid; }\n"
        "kill $clip $wm 2>/dev/null\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TRACE recovery: 2 pages rebuilt"), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE recovery: 2 saved masks back, the selection back"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
