// The album's 3D picture in the real program under a virtual X server with
// a window manager, driven by real clicks and keys: two views of one scene
// made by ImageMagick (the background moved by 12 px left and 6 px down, a
// white block nearer the camera moved further) are selected with a click
// and a Ctrl+click, "menuMulti3D" is chosen in their context menu, the
// dialog finds the background's shift and shows the red/blue anaglyph with
// the block's red and cyan fringes, Return asks for the file, a typed name
// is saved, and exiftool reads both images of the MPO file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The number after `key` in the output, or -1.
long NumberAfter(const std::string& out, const std::string& key)
{
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + key.size());
}

}  // namespace

TEST(StereoMergeEndToEnd, TwoViewsBecomeAnAnaglyphAndAnMpoFile)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "exiftool");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // The scene: strokes and fine noise on dark grey (the views align on
    // them) and a red block (to find the thumbnails by), drawn by one
    // thread so that it is the same whatever the cores.
    const std::string scene = ShellQuote(dir.File("scene.png"));
    ASSERT_EQ(RunCommand("MAGICK_THREAD_LIMIT=1 convert -size 960x720 xc:gray25 -fill none -stroke gray70"
                         " -strokewidth 9 -draw 'line 0,0 960,720' -draw 'line 960,0 0,720' -draw 'circle 480,360 480,420'"
                         " -stroke gray5 -draw 'line 0,360 960,360' -blur 0x2 -stroke none"
                         " -fill 'rgb(235,20,20)' -draw 'rectangle 150,150 330,300' -seed 4 -attenuate 0.5"
                         " +noise Gaussian -depth 8 " + scene),
              0);
    // left(x, y) = scene(x + 80, y + 60), right(x, y) = scene(x + 92, y + 54):
    // what the left view shows at a point lies 12 px left and 6 px down in
    // the right one.  The white block lies 30 px left there.
    const std::string left = ShellQuote(pictures + "/a-left.png"), right = ShellQuote(pictures + "/b-right.png");
    ASSERT_EQ(RunCommand("convert " + scene + " -crop 800x600+80+60 +repage -fill white -draw 'rectangle 560,400 680,500' " +
                         left),
              0);
    ASSERT_EQ(RunCommand("convert " + scene + " -crop 800x600+92+54 +repage -fill white -draw 'rectangle 530,400 650,500' " +
                         right),
              0);
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png"));
    const std::string output = dir.File("pair3d.mpo");
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        "red='(r>0.7)*(g<0.3)*(b<0.3)'\n"
        "still() { bv_still " + shot + "; }\n"
        // The left view first, then the right one with Ctrl.
        "select_thumbs \"$red\" 2\n"
        "n=$(grep -c 'photo menu merge rows: ' " + log + ")\n"
        "await 'the photo menu' '[ $(grep -c \"photo menu merge rows: \" " + log + ") -gt $n ]'"
        " 'xdotool mousemove --window $wid --sync $X2 $Y2 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1); echo \"MENU $line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "rows=$(grep 'photo menu merge rows: ' " + log + " | tail -1); echo \"ROWS $rows\"\n"
        "S3D=$(echo \"$rows\" | sed 's/.* 3d=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the 3D command' 'grep -q \"multi-photo command 2003\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + S3D + 10)) click 1' 3000\n"
        // The dialog: wider than any message or progress box.
        "await 'the 3D dialog' 'grep \"dialog placed:\" " + log +
        " | sed \"s/.*width=\\([0-9]*\\).*/\\1/\" | awk \"\\$1 >= 600 {f=1} END {exit !f}\"'\n"
        "placed=$(grep 'dialog placed:' " + log + " | tail -1); echo \"PLACED $placed\"\n"
        "set -- $(echo \"$placed\" | sed 's/.*left=\\([0-9-]*\\) top=\\([0-9-]*\\) width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        "grep -E '3d merge: |multi-photo command' " + log + " | sed 's/^/TRACE /'\n"
        "xdotool mousemove --window $wid --sync 5 790\n"
        "bv_shot " + shot + "\n"
        "await 'the dialog to settle' still\n"
        "cp " + shot + " " + ShellQuote(dir.File("anaglyph.png")) + "\n"
        // The block's fringes in the dialog: red where only the left view
        // has it, cyan where only the right one has.
        "count() { convert " + shot + " -crop ${dw}x${dh}+$dx+$dy +repage PNG24:- | pixmask \"$1\" | convert png:- -threshold 50% "
        "-format '%[fx:round(mean*w*h)]' info:; }\n"
        "echo \"RED-FRINGE $(count '(r>0.75)*(g>0.2)*(g<0.55)*(b>0.15)*(b<0.45)')\"\n"
        "echo \"CYAN-FRINGE $(count '(r<0.45)*(g>0.7)*(b>0.8)')\"\n"
        // Return takes "Save MPO file": the chooser opens over the dialog.
        "n0=$(grep -c 'dialog placed:' " + log + ")\n"
        "await 'the file chooser' '[ $(grep -c \"dialog placed:\" " + log + ") -gt $n0 ]' "
        "'timeout 5 xdotool key --window $wid Return' 3000\n"
        "await 'the chooser to settle' still\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(output) + "\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the saved file' 'grep -q \"3d merge: wrote\" " + log + "'\n"
        "grep '3d merge: ' " + log + " | tail -2 | sed 's/^/TRACE /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_NE(out.find("multi-photo command 2003"), std::string::npos) << out;
    // The background's shift, found at the middle of the pair.
    EXPECT_NE(out.find("3d merge: offset -12 6"), std::string::npos) << out;
    EXPECT_GT(NumberAfter(out, "RED-FRINGE "), 200) << out;
    EXPECT_GT(NumberAfter(out, "CYAN-FRINGE "), 200) << out;
    EXPECT_NE(out.find("3d merge: wrote \"" + output + "\""), std::string::npos) << out;
    std::string info;
    ASSERT_EQ(0, RunCommand("exiftool -s3 -MPF:NumberOfImages " + ShellQuote(output), &info)) << out;
    EXPECT_EQ("2\n", info);
    // Both views cropped to their overlap: 800 - 12 by 600 - 6.
    info.clear();
    ASSERT_EQ(0, RunCommand("exiftool -s3 -ImageSize " + ShellQuote(output), &info));
    EXPECT_EQ("788x594\n", info);
    info.clear();
    ASSERT_EQ(0, RunCommand("exiftool -b -MPImage2 " + ShellQuote(output) + " | exiftool -s3 -ImageSize -", &info));
    EXPECT_EQ("788x594\n", info);
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
