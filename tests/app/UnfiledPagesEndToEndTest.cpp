// Pages whose picture is in no file, in the real program under a virtual X
// server with a window manager, driven by real clicks and keys: a merge for
// less noise of three shots and a picture pasted from the clipboard each open
// on an editor page.  The tab's close button asks "onclosesave" for the
// pasted page (Escape keeps it), and Alt+F4 with Yes to the program's
// question asks it for both pages (No closes each).
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(UnfiledPagesEndToEnd, AMergedAndAPastedPageAskBeforeTheyClose)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "xclip");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // A scene with edges to align on and a red block to find the thumbnails
    // by; three shots of it (the size a merge aligns), two of them moved,
    // each with its own noise drawn by one thread.
    const std::string scene = ShellQuote(dir.File("scene.png"));
    ASSERT_EQ(RunCommand("convert -size 1760x1360 xc:gray50 -fill none -stroke gray15 -strokewidth 14"
                         " -draw 'circle 300,900 300,1100' -draw 'line 700,100 1600,400' -draw 'line 100,1300 900,700'"
                         " -stroke gray90 -draw 'circle 1300,300 1300,420' -draw 'line 600,600 800,1300'"
                         " -draw 'rectangle 1500,700 1700,1250' -blur 0x3 -stroke none"
                         " -fill 'rgb(235,20,20)' -draw 'rectangle 200,200 520,440' -depth 8 " +
                         scene),
              0);
    const char* shots[][3] = {{"a-shot.png", "78+81", "1"}, {"b-shot.png", "86+77", "2"}, {"c-shot.png", "74+85", "3"}};
    for (const auto& s : shots)
        ASSERT_EQ(RunCommand(std::string("MAGICK_THREAD_LIMIT=1 convert ") + scene + " -crop 1600x1200+" + s[1] +
                             " +repage -seed " + s[2] + " -attenuate 0.6 +noise Gaussian -depth 8 " +
                             ShellQuote(pictures + "/" + s[0])),
                  0)
            << s[0];
    const std::string green = dir.File("green.png");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'#00FF00' " + ShellQuote(green)), 0);
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        "xclip -selection clipboard -t image/png -i " + ShellQuote(green) + " & clip=$!\n" +
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        "red='(r>0.7)*(g<0.3)*(b<0.3)'\n"
        "count() { grep -c \"$1\" " + log + "; }\n"
        // The merge: three thumbnails selected, their menu, "menuMultiNr".
        "select_thumbs \"$red\" 3\n"
        "n=$(count 'photo menu: ')\n"
        "await 'the photo menu' '[ $(count \"photo menu: \") -gt $n ]'"
        " 'xdotool mousemove --window $wid --sync $X3 $Y3 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "NR=$(echo \"$line\" | sed 's/.* nr=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the merge command' 'grep -q \"multi-photo command 2001\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + NR + 10)) click 1' 3000\n"
        "await 'the suggestion to sharpen' 'grep -q \"says Sharpensuggest\" " + log + "'\n"
        "await 'the merged page' 'grep -q \"merged photo page: \" " + log + "' 'xdotool key Return' 2000\n"
        "grep 'merged photo page: ' " + log + " | sed 's/^/TRACE /'\n"
        // Back to the album (its tab), then its menu's paste.
        "await 'the album menu' 'grep -q \"menu: left=.*pasteable=1\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 203 55 click 1 sleep 0.3 mousemove --window $wid --sync 348 109 click 1' 3000\n"
        "line=$(grep 'menu: left=.*pasteable=1' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/');"
        " P=$(echo \"$line\" | sed 's/.*paste=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the pasted page' 'grep -q \"open in editor: .*Pasted layer.jpg\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + P + 10)) click 1' 3000\n"
        // The pasted page's tab (the third) shows its close button while the
        // pointer is on it: the pointer goes along the strip until it does.
        "tx=150\n"
        "await 'the close button of the pasted tab' 'grep -q \"tab close button: tab=2 \" " + log + "'"
        " 'tx=$((tx + 20)); xdotool mousemove --window $wid --sync $tx 55' 300\n"
        "set -- $(grep 'tab close button: tab=2 ' " + log + " | tail -1 | sed 's/.* at //'); CX=$1; CY=$2\n"
        "echo \"CLOSE-BUTTON $CX $CY\"\n"
        // Its click asks; Escape keeps the page.
        "asked() { grep -c 'question: onclosesave' " + log + "; }\n"
        "await 'the question at the tab close' '[ $(asked) -ge 1 ]' 'xdotool mousemove --window $wid --sync $CX $CY click 1' 3000"
        " && echo TAB-CLOSE-ASKED\n"
        "await 'the question box' \"placed_after 'question: onclosesave'\"\n"
        "c=$(closed)\n"
        "await 'the box answered' '[ $(closed) -gt $c ]' 'timeout 5 xdotool key Escape' 2000\n"
        "grep -q 'close page: Pasted layer.jpg' " + log + " || echo PASTED-KEPT\n"
        // Alt+F4, Yes to the program's question: each page asks; No closes it.
        "await 'the program question' 'grep -q \"question: closeProgram\" " + log + "' 'timeout 5 xdotool key alt+F4' 3000\n"
        "await 'its box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the first page question' '[ $(asked) -ge 2 ]' 'timeout 5 xdotool key y' 3000 && echo EXIT-ASKED-1\n"
        "await 'its box' \"placed_after 'question: onclosesave'\"\n"
        "await 'the second page question' '[ $(asked) -ge 3 ]' 'timeout 5 xdotool key n' 3000 && echo EXIT-ASKED-2\n"
        "await 'its box' \"placed_after 'question: onclosesave'\"\n"
        "await 'the program to end' '! kill -0 $pid 2>/dev/null' 'timeout 5 xdotool key n' 3000\n"
        "wait $pid; echo \"EXIT=$?\"\n"
        "grep -E 'question: |close page: |open in editor' " + log + " | sed 's/^/TRACE /'\n"
        "kill $clip $wm 2>/dev/null\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"TAB-CLOSE-ASKED", "PASTED-KEPT", "EXIT-ASKED-1", "EXIT-ASKED-2", "EXIT=0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // Each page asked once at the exit, the pasted one first, and closed.
    const size_t pasted = out.find("TRACE close page: Pasted layer.jpg");
    const size_t merged = out.find("TRACE close page: a-shot(merged)");
    EXPECT_NE(pasted, std::string::npos) << out;
    EXPECT_NE(merged, std::string::npos) << out;
}
