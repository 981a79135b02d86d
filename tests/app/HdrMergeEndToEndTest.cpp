// The album's HDR merge in the real program under a virtual X server with a
// window manager, driven by real clicks and keys: three exposures of one
// scene (ImageMagick, one picture multiplied darker and brighter) are
// selected with a click and two Ctrl+clicks, "Merge to HDR" is chosen in
// their context menu, the exposures are aligned in the progress box, the HDR
// dialog opens over the album and Return takes its OK: the merged photo
// shows on a new editor page named after the middle exposure with the merge
// text.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(HdrMergeEndToEnd, ThreeExposuresMergeIntoAPhotoOnAnEditorPage)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // The scene (at the alignment's least size): broad strokes on a grey
    // ramp with fine noise (edges and texture to align on) and a red block
    // (to find the thumbnails and the merged photo by).  The noise is drawn
    // by one thread: ImageMagick gives each thread a random stream of its
    // own, so the picture would change with the number of cores.
    const std::string scene = ShellQuote(dir.File("scene.png"));
    ASSERT_EQ(RunCommand("MAGICK_THREAD_LIMIT=1 convert -size 1200x1600 gradient:gray35-gray65 -rotate 90 -fill none"
                         " -stroke gray10 -strokewidth 14 -draw 'circle 300,900 300,1100'"
                         " -draw 'line 700,100 1500,400' -draw 'line 100,1150 900,700' -stroke gray90"
                         " -draw 'circle 1300,300 1300,420' -draw 'line 600,600 800,1150'"
                         " -draw 'rectangle 1400,700 1550,1100' -blur 0x3 -stroke none"
                         " -fill 'rgb(230,10,10)' -draw 'rectangle 200,200 520,440' -seed 7 -attenuate 0.3"
                         " +noise Gaussian -depth 8 " +
                         scene),
              0);
    // Darker, as taken, brighter: the middle one is the album's reference.
    const char* shots[][2] = {{"a-dark.png", "0.5"}, {"b-mid.png", "1.0"}, {"c-bright.png", "1.5"}};
    for (const auto& s : shots)
        ASSERT_EQ(RunCommand("convert " + scene + " -evaluate multiply " + s[1] + " -depth 8 " +
                             ShellQuote(pictures + "/" + s[0])),
                  0)
            << s[0];
    // Large thumbnails; no editing wizard on a new page; the start's check
    // of free temporary space asks for little (a shared test machine's disk
    // may be nearly full).
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path(), "[Program]\nMinTempSpaceMB=dword:16\n"));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png"));
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        // The red block of every exposure, dark or bright.
        "red='(r>0.3)*(g<0.2)*(b<0.2)*(r>4*g)'\n"
        // A click and two Ctrl+clicks select the three.
        "select_thumbs \"$red\" 3\n"
        // Their menu, with "Merge to HDR" enabled for the three.
        "n=$(grep -c 'photo menu merge rows: ' " + log + ")\n"
        "await 'the photo menu with HDR enabled' '[ $(grep -c \"photo menu merge rows: \" " + log +
        ") -gt $n ] && grep \"photo menu merge rows: \" " + log + " | tail -1 | grep -q \"hdr-enabled=1\"'"
        " 'xdotool mousemove --window $wid --sync $X3 $Y3 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1); echo \"MENU $line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "rows=$(grep 'photo menu merge rows: ' " + log + " | tail -1); echo \"ROWS $rows\"\n"
        "HDR=$(echo \"$rows\" | sed 's/.* hdr=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the HDR command' 'grep -q \"multi-photo command 2002\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + HDR + 10)) click 1' 3000\n"
        // The two other exposures are aligned to the middle one, then the
        // dialog covers the page area (wider than any message or progress
        // box).
        "await 'the HDR dialog' 'grep \"dialog placed:\" " + log +
        " | sed \"s/.*width=\\([0-9]*\\).*/\\1/\" | awk \"\\$1 >= 600 {f=1} END {exit !f}\"'\n"
        "grep 'dialog placed:' " + log + " | tail -1 | sed 's/^/PLACED /'\n"
        "bv_shot " + ShellQuote(dir.File("dialog.png")) + "\n"
        // Return takes OK; the merged photo opens on its own page.
        "await 'the merged page' 'grep -q \"merged photo page: \" " + log + "' 'xdotool key Return' 4000\n"
        "grep -E 'multi-photo|merged photo page' " + log + " | sed 's/^/TRACE /'\n"
        "xdotool mousemove --window $wid --sync 5 790\n"
        "await 'the merged photo on the screen' '[ $(count_blobs \"$red\") -eq 1 ]'\n"
        "blobs \"$red\" | head -1 | sed 's/^/MERGED-RED /'\n"
        "cp " + shot + " " + ShellQuote(dir.File("merged.png")) + "\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("multi-photo: aligned a-dark outcome=0"), std::string::npos) << out;
    EXPECT_NE(out.find("multi-photo: aligned c-bright outcome=0"), std::string::npos) << out;
    EXPECT_NE(out.find("PLACED dialog placed:"), std::string::npos) << out;
    // Named after the reference, the middle exposure, with the merge text.
    EXPECT_NE(out.find("merged photo page: b-mid(merged)"), std::string::npos) << out;
    EXPECT_NE(out.find("MERGED-RED "), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
