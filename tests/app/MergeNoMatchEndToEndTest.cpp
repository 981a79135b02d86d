// The album's HDR merge of two photos that do not show one scene (a drawn
// scene and a flat grey of its size), in the real program under a virtual
// X server with a window manager, driven by real clicks: the aligner
// compares them, finds no match, and the program says the photos could not
// be aligned (not that something unexpected went wrong); no page opens.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(MergeNoMatchEndToEnd, PhotosThatDoNotMatchAreSaidNotToAlign)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // Each with a red block to find its thumbnail by; the grey one has no
    // edge anywhere else, so no block of the aligner can match.
    ASSERT_EQ(RunCommand("convert -size 1200x1024 gradient:gray30-gray70 -fill none -stroke gray10 -strokewidth 14"
                         " -draw 'circle 300,500 300,700' -draw 'line 700,100 1100,900' -stroke none"
                         " -fill 'rgb(230,10,10)' -draw 'rectangle 900,60 1160,260' -depth 8 " +
                         ShellQuote(pictures + "/a-scene.png")),
              0);
    ASSERT_EQ(RunCommand("convert -size 1200x1024 xc:gray50 -fill 'rgb(230,10,10)'"
                         " -draw 'rectangle 900,60 1160,260' -depth 8 " +
                         ShellQuote(pictures + "/b-grey.png")),
              0);
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path(), "[Program]\nMinTempSpaceMB=dword:16\n"));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        "red='(r>0.3)*(g<0.2)*(b<0.2)*(r>4*g)'\n"
        "select_thumbs \"$red\" 2\n"
        "n=$(grep -c 'photo menu merge rows: ' " + log + ")\n"
        "await 'the photo menu with HDR enabled' '[ $(grep -c \"photo menu merge rows: \" " + log +
        ") -gt $n ] && grep \"photo menu merge rows: \" " + log + " | tail -1 | grep -q \"hdr-enabled=1\"'"
        " 'xdotool mousemove --window $wid --sync $X2 $Y2 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1)\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "rows=$(grep 'photo menu merge rows: ' " + log + " | tail -1)\n"
        "HDR=$(echo \"$rows\" | sed 's/.* hdr=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the HDR command' 'grep -q \"multi-photo command 2002\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + HDR + 10)) click 1' 3000\n"
        // The alignment runs in its progress box, then the message shows;
        // Return closes it.
        "await 'the message' 'grep -q \"message box: \" " + log + "'\n"
        "await 'the message closed' 'grep -q \"message box closed\" " + log + "' 'xdotool key Return' 3000\n"
        "grep -E 'multi-photo|message box' " + log + " | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("multi-photo: aligned "), std::string::npos) << out;
    EXPECT_NE(out.find(" no match\n"), std::string::npos) << out;
    EXPECT_NE(out.find("message box: icon=3 buttons=4 text=The photos could not be aligned."), std::string::npos) << out;
    EXPECT_EQ(out.find("An unexpected error occurred."), std::string::npos) << out;
    EXPECT_EQ(out.find("merged photo page: "), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
