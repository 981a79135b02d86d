// The album's folders met with real double clicks in the real program under
// a virtual X server with a window manager: a folder made while its parent
// was not shown reaches the folder tree and opens; a link to a folder opens
// the folder it points to; a loop of links says so, naming its path.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(FolderTreeEndToEnd, NewFoldersLinksAndLoopsOfLinksOpenOrSayWhyNot)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures + "/trip"));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("Elsewhere")));
    ASSERT_EQ(RunCommand("convert -size 320x240 xc:'rgb(20,20,230)' " + ShellQuote(pictures + "/p.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 320x240 xc:'rgb(20,200,20)' " + ShellQuote(dir.File("Elsewhere/e.png"))), 0);
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string q = ShellQuote(pictures);
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        // The folders of the list (right of the folder panel) in the list's
        // order, row by row (a row's folders share their top): one box a
        // line; the K-th one's centre in FX FY.
        "tan='(r>0.7)*(g>0.5)*(g<0.8)*(b<0.42)*(r>g)*(g>b)'\n"
        "folders() { blobs \"$tan\" | awk '$3 >= 330 && $1 >= 40' | sort -k4,4n -k3,3n; }\n"
        "folder() { set -- $(folders | sed -n \"$1p\"); FX=$(($3 + $1 / 2)); FY=$(($4 + $2 / 2)); }\n"
        "dbl() { xdotool mousemove --window $wid --sync $1 $2 click --repeat 2 --delay 80 1; }\n"
        "shown() { grep -c \"folder shown: $1\" " + log + "; }\n"
        // Pictures lists "..", trip: trip is opened with a double click.
        "await 'two folders listed' '[ $(folders | wc -l) -eq 2 ]'\n"
        "folder 2; n=$(shown '.*/Pictures/trip/')\n"
        "dbl $FX $FY; await 'trip shown' '[ $(shown \".*/Pictures/trip/\") -gt $n ]'\n"
        // While trip shows, its parent gains a folder, a link to a folder
        // elsewhere and two links that lead to each other.
        "mkdir " + q + "/new\n"
        "ln -s " + ShellQuote(dir.File("Elsewhere")) + " " + q + "/link\n"
        "ln -s loopB " + q + "/loopA; ln -s loopA " + q + "/loopB\n"
        // ".." leads back up: Pictures lists .., link, loopA, loopB, new, trip.
        "await 'trip listed alone' '[ $(folders | wc -l) -eq 1 ]'\n"
        "folder 1; n=$(shown '.*/Pictures/$')\n"
        "dbl $FX $FY; await 'Pictures shown again' '[ $(shown \".*/Pictures/$\") -gt $n ]'\n"
        "await 'six folders listed' '[ $(folders | wc -l) -eq 6 ]'\n"
        // Where they lie, kept for the clicks below (a message or a fading
        // box over the list would hide some of them).
        "for k in 1 2 3 4 5 6; do folder $k; eval \"PX$k=$FX PY$k=$FY\"; done\n"
        "grep 'folder tree read again' " + log + " | sed 's/^/TRACE /'\n"
        // The new folder opens.
        "FX=$PX5; FY=$PY5; n=$(shown '.*/Pictures/new/')\n"
        "dbl $FX $FY; await 'new shown' '[ $(shown \".*/Pictures/new/\") -gt $n ]'\n"
        "await 'new listed' '[ $(folders | wc -l) -eq 1 ]'\n"
        "folder 1; n=$(shown '.*/Pictures/$')\n"
        "dbl $FX $FY; await 'Pictures shown a third time' '[ $(shown \".*/Pictures/$\") -gt $n ]'\n"
        "await 'six folders listed again' '[ $(folders | wc -l) -eq 6 ]'\n"
        // The loop says so; Return closes the message.
        "FX=$PX3; FY=$PY3; n=$(grep -c 'message box: ' " + log + ")\n"
        "dbl $FX $FY; await 'the loop message' '[ $(grep -c \"message box: \" " + log + ") -gt $n ]'\n"
        "await 'the message closed' 'grep -q \"message box closed\" " + log + "' 'xdotool key Return' 3000\n"
        // The link opens the folder it points to.  Right after the message
        // closes, a busy machine can hand the list one press of the double
        // click: it is given again once the program has taken it.
        "FX=$PX2; FY=$PY2; n=$(shown '.*/Elsewhere/')\n"
        "await 'Elsewhere shown' '[ $(shown \".*/Elsewhere/\") -gt $n ]' 'dbl $FX $FY' 3000\n"
        // The presses with the server's times, and what the list made of
        // them: a double click the list did not take shows why.
        "grep -E 'folder shown|folder link|folder links loop|message box|folder not opened|"
        "left press|focus moved|photos selected' " + log +
        " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE folder tree read again: " + pictures + "/"), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE folder shown: " + pictures + "/new/"), std::string::npos) << out;
    EXPECT_NE(out.find("text=The folder “" + pictures +
                       "/loopA” cannot be opened: its links lead round in a circle."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TRACE folder link: " + pictures + "/link -> " + dir.File("Elsewhere") + "/"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TRACE folder shown: " + dir.File("Elsewhere") + "/"), std::string::npos) << out;
    EXPECT_EQ(out.find("folder not opened"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
