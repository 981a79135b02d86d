// The album's merge for less noise in the real program under a virtual X
// server with a window manager, driven by real clicks and keys: three noisy
// 1600 x 1200 shots of one scene (two of them moved), made by ImageMagick,
// are selected with a click and two Ctrl+clicks, "menuMultiNr" is chosen in
// their context menu, the progress box shows while they are aligned, the
// suggestion to sharpen is answered with Return, and the merged photo shows
// on an editor page named with the merge text, visibly less noisy in its
// flat area than one shot opened on its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The value after `key` in the output, or -1.
double ValueAfter(const std::string& out, const std::string& key)
{
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size());
}

}  // namespace

TEST(AlbumMergeEndToEnd, ThreeNoisyShotsMergeIntoALessNoisyPhotoOnAnEditorPage)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // The scene: broad strokes on grey (edges to align on), a red block
    // (to find the thumbnails by) and a flat grey square in a blue frame (to
    // measure the noise in).
    const std::string scene = ShellQuote(dir.File("scene.png"));
    ASSERT_EQ(RunCommand("convert -size 1760x1360 xc:gray50 -fill none -stroke gray15 -strokewidth 14"
                         " -draw 'circle 300,900 300,1100' -draw 'line 700,100 1600,400' -draw 'line 100,1300 900,700'"
                         " -stroke gray90 -draw 'circle 1300,300 1300,420' -draw 'line 600,600 800,1300'"
                         " -draw 'rectangle 1500,700 1700,1250' -blur 0x3 -stroke none"
                         " -fill 'rgb(235,20,20)' -draw 'rectangle 200,200 520,440'"
                         " -fill 'rgb(20,20,235)' -draw 'rectangle 930,630 1450,1150'"
                         " -fill 'rgb(128,128,128)' -draw 'rectangle 980,680 1400,1100' -depth 8 " +
                         scene),
              0);
    // The reference (b) cut near the middle, the other two moved: a point of
    // b lies 8 right and 4 up in a, 12 right and 8 up in c.  Each shot has
    // its own noise, drawn by one thread: ImageMagick gives each of its
    // threads a random stream of its own, so the shots would change with
    // the number of cores.
    const char* shots[][3] = {{"a-shot.png", "78+81", "1"}, {"b-shot.png", "86+77", "2"}, {"c-shot.png", "74+85", "3"}};
    for (const auto& s : shots)
        ASSERT_EQ(RunCommand(std::string("MAGICK_THREAD_LIMIT=1 convert ") + scene + " -crop 1600x1200+" + s[1] + " +repage -seed " + s[2] +
                             " -attenuate 0.6 +noise Gaussian -depth 8 " + ShellQuote(pictures + "/" + s[0])),
                  0)
            << s[0];
    // Large thumbnails; no editing wizard on a new page; a double click
    // opens a photo in the editor.
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path(), "[Editor]\nDbClickForEdit=dword:1\n"));

    const std::string log = ShellQuote(dir.File("trace.log")), log2 = ShellQuote(dir.File("trace2.log"));
    const std::string shot = ShellQuote(dir.File("shot.png"));
    const std::string boxShot = ShellQuote(dir.File("box.png"));
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string helpers =
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; blue='(b>0.6)*(r<0.35)*(g<0.35)'\n"
        // noise: the grey standard deviation (in levels of 255) inside the
        // blue frame of the screenshot, its border left out.
        "noise() { b=$(blobs \"$blue\" | head -1); set -- $b; [ -n \"$1\" ] || { echo -1; return; };"
        " m=$(( $1 / 6 )); convert " + shot + " -crop $(( $1 - 2 * m ))x$(( $2 - 2 * m ))+$(( $3 + m ))+$(( $4 + m ))"
        " +repage -colorspace gray -format '%[fx:standard_deviation*255]' info:; }\n";
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) + helpers +
        // A click and two Ctrl+clicks select the three.
        "select_thumbs \"$red\" 3\n"
        // Their menu, then "menuMultiNr" in it.
        "n=$(grep -c 'photo menu: ' " + log + ")\n"
        "await 'the photo menu' '[ $(grep -c \"photo menu: \" " + log + ") -gt $n ]'"
        " 'xdotool mousemove --window $wid --sync $X3 $Y3 click 3' 3000\n"
        "line=$(grep 'photo menu: ' " + log + " | tail -1); echo \"MENU $line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "NR=$(echo \"$line\" | sed 's/.* nr=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the merge command' 'grep -q \"multi-photo command 2001\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + NR + 10)) click 1' 3000\n"
        // The box shows while a shot is aligned: seen by the window, and on
        // the screen when the screenshot comes in time.
        "await 'the progress box' 'grep -q \"progress box shows \\\"Aligning\" " + log + "'\n"
        "line=$(grep 'progress box shows' " + log + " | head -1); echo \"BOX $line\"\n"
        "bv_shot " + boxShot + "\n"
        "await 'the suggestion to sharpen' 'grep -q \"says Sharpensuggest\" " + log + "'\n"
        // Return answers the box; then the merged photo opens.
        "await 'the merged page' 'grep -q \"merged photo page: \" " + log + "' 'xdotool key Return' 2000\n"
        "grep -E 'multi-photo|merged photo page|open in editor' " + log + " | sed 's/^/TRACE /'\n"
        "xdotool mousemove --window $wid --sync 5 790\n"
        "await 'the merged photo on the screen' '[ $(count_blobs \"$blue\") -ge 1 ] && [ $(count_blobs \"$red\") -ge 1 ]'\n"
        // At rest: the window's picture unchanged for a quarter second
        // (the screen probe's still).
        "await 'the picture settled' 'bv_still " + shot + "'\n"
        "echo \"MERGED-NOISE $(noise)\"\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit +
        // The same program again: one shot opened on its own by a double
        // click, in the same window.
        program + " 2>" + log2 + " & pid=$!\n"
        "await_window Brisvane\n"
        // The merged page was in no file: the session's end kept it for
        // the recovery offer, which this start makes and No declines.
        "await 'the recovery question' 'grep -q \"question: crashfound\" " + log2 + "'\n"
        "echo RECOVERY-OFFERED\n"
        "await 'the question to be answered' 'grep -q \"recovery declined\" " + log2 + "' "
        "'xdotool windowfocus $wid key n' 1000\n"
        "await 'the pictures folder again' 'grep -q \"folder shown: .*/Pictures/\" " + log2 + "'\n"
        "await 'the thumbnails again' '[ $(count_blobs \"$red\") -ge 3 ]'\n"
        "b=$(blobs \"$red\" | head -3 | sort -k3 -n | sed -n 2p); set -- $b; X=$(($3 + $1 / 2)); Y=$(($4 + $2 / 2))\n"
        "await 'the single photo page' 'grep -q \"open in editor: .*b-shot.png\" " + log2 + "'"
        " 'xdotool mousemove --window $wid --sync $X $Y click --repeat 2 --delay 80 1' 3000\n"
        "xdotool mousemove --window $wid --sync 5 790\n"
        "await 'the single photo on the screen' '[ $(count_blobs \"$red\") -eq 1 ] && [ $(count_blobs \"$blue\") -ge 1 ]'\n"
        "await 'the single picture settled' 'bv_still " + shot + "'\n"
        "echo \"SINGLE-NOISE $(noise)\"\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    // The progress box was the window's top dialog while a shot aligned.
    EXPECT_NE(out.find("BOX "), std::string::npos) << out;
    EXPECT_NE(out.find("progress box shows \"Aligning a-shot\""), std::string::npos) << out;
    EXPECT_NE(out.find("progress box shows \"Aligning c-shot\""), std::string::npos) << out;
    // The real alignment ran on the algorithm thread and found the moves
    // (at the middle of the picture, within the alignment's accuracy).
    for (const auto& [name, dx, dy] : {std::tuple{"a-shot", 8.0, -4.0}, std::tuple{"c-shot", 12.0, -8.0}}) {
        double t[6] = {};
        const size_t at = out.find(std::string("aligned ") + name + " outcome=0 transform ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << out;
        ASSERT_EQ(std::sscanf(out.c_str() + at + std::strlen("aligned  outcome=0 transform ") + std::strlen(name),
                              "%lf %lf %lf %lf %lf %lf", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]),
                  6)
            << out;
        EXPECT_NEAR(t[0] * 800 + t[1] * 600 + t[2] - 800, dx, 2.5) << name;
        EXPECT_NEAR(t[3] * 800 + t[4] * 600 + t[5] - 600, dy, 2.5) << name;
    }
    EXPECT_NE(out.find("merged 3 of 3"), std::string::npos) << out;
    EXPECT_NE(out.find("merged photo page: a-shot(merged)"), std::string::npos) << out;
    EXPECT_NE(out.find("RECOVERY-OFFERED"), std::string::npos) << out;
    const double merged = ValueAfter(out, "MERGED-NOISE "), single = ValueAfter(out, "SINGLE-NOISE ");
    std::printf("flat-area noise on the screen: merged %.2f, single shot %.2f levels\n", merged, single);
    EXPECT_GT(single, 0) << out;
    EXPECT_GT(merged, 0) << out;
    // Three shots' mean: about 1/sqrt(3) of the noise; allow for the view's
    // own scaling.
    EXPECT_LT(merged, single * 0.8) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
