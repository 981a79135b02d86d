// The album's photo list in the real program under a virtual X server with
// a window manager, driven by real clicks and keys: a right click on a
// photo opens its menu, "Rotate right" chosen there turns a photo lying on
// its side upright (a 1600 x 1200 photo of whole blocks and a 1920 x 1080
// one that is not), Ctrl+C offers two photos to other programs as a URI
// list, and Delete with Yes moves a photo to the trash and fades it out;
// Page Down right after the start, with no click first, moves the view of a
// folder longer than the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AlbumPhotoListEndToEnd, RightClickMenuTurnsPhotosUprightCopiesThemAndDeletesToTheTrash)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "identify", "xclip");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    // Lying on their sides: what should be on top (red, green) is on the left.
    const std::string upright = pictures + "/a-upright.jpg", wide = pictures + "/b-wide.jpg";
    const std::string gone = pictures + "/c-gone.jpg";
    ASSERT_EQ(RunCommand("convert -size 800x1200 xc:'#FF0000' -size 800x1200 xc:'#0000FF' +append "
                         "-sampling-factor 2x2 -quality 92 " + ShellQuote(upright)),
              0);
    ASSERT_EQ(RunCommand("convert -size 960x1080 xc:'#00FF00' -size 960x1080 xc:'#FF00FF' +append "
                         "-sampling-factor 2x2 -quality 92 " + ShellQuote(wide)),
              0);
    ASSERT_EQ(RunCommand("convert -size 640x480 xc:'#00FFFF' -quality 92 " + ShellQuote(gone)), 0);
    const std::string wideOriginal = dir.File("wide-original.jpg");
    ASSERT_EQ(RunCommand("cp " + ShellQuote(wide) + " " + ShellQuote(wideOriginal)), 0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // Large thumbnails (never cut to squares), no editing wizard.
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string before = ShellQuote(dir.File("before.png")), menuShot = ShellQuote(dir.File("menu.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + program + " 2>" + log + " & pid=$!\n"
        "await_window Brisvane\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" " + log + "'\n"
        // Colours as the list draws solid photos (a little dimmed when not
        // selected; the reflections under them stay below 0.7).
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; blue='(b>0.7)*(r<0.3)*(g<0.3)'; green='(g>0.7)*(r<0.3)*(b<0.3)'\n"
        "magenta='(r>0.7)*(b>0.7)*(g<0.3)'; cyan='(g>0.7)*(b>0.7)*(r<0.3)'\n"
        // count EXPR: about a sixteenth of the pixels where EXPR holds.
        "count() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        // box EXPR: sets W H X Y to the box of the pixels where EXPR holds
        // (looked for in a quarter-size copy: to 4 px).
        "box() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- " + mask + ";"
        " b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
        " X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "away() { xdotool mousemove --window $wid --sync 1200 780; }\n"
        "await 'the three thumbnails' '[ $(count \"$red\") -gt 300 ] && [ $(count \"$green\") -gt 300 ] &&"
        " [ $(count \"$cyan\") -gt 300 ]'\n"
        // upright A B: the colour A lies above the colour B, the two
        // together taller than wide.
        "upright() { box \"$1\"; ax=$X; ay=$Y; aw=$W; ah=$H; box \"$2\"; echo \"BOXES $aw x $ah +$ax+$ay / $W x $H +$X+$Y\";"
        " [ $aw -gt 20 ] && [ $W -gt 20 ] && [ $((ay + ah)) -le $((Y + 8)) ] && [ $((Y + H - ay)) -gt $aw ]; }\n"
        // turn EXPR NAME: a right click on the photo of that colour, then
        // "Rotate right" in its menu; waits for the turn and the new
        // thumbnail.
        "turn() {\n"
        "  name=$2; box \"$1\"; cx=$((X + W / 2)); cy=$((Y + H / 2)); echo \"PHOTO $name at $cx,$cy\"\n"
        "  n=$(grep -c 'photo menu: ' " + log + ")\n"
        "  bv_shot " + before + "\n"
        "  await \"the menu of $2\" '[ $(grep -c \"photo menu: \" " + log + ") -gt $n ]'"
        " 'xdotool mousemove --window $wid --sync $cx $cy click 3' 3000\n"
        "  line=$(grep 'photo menu: ' " + log + " | tail -1); echo \"MENU $line\"\n"
        "  L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "  R=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/'); B=$(echo \"$line\" | sed 's/.*bottom=\\([0-9-]*\\).*/\\1/')\n"
        "  P=$(echo \"$line\" | sed 's/.*llrr=\\([0-9-]*\\).*/\\1/')\n"
        // The menu is on the screen: most of its rectangle changed.
        "  crop=\"$((R - L))x$((B - T))+$L+$T\"\n"
        "  changed() { bv_shot " + menuShot + "; compare -metric AE -fuzz 10% \\( " + before +
        " -crop $crop +repage \\) \\( " + menuShot + " -crop $crop +repage \\) null: 2>&1 | sed 's/[^0-9].*//'; }\n"
        "  await \"the menu of $2 drawn\" '[ $(changed) -gt $(( (R - L) * (B - T) / 3 )) ]'\n"
        "  echo \"MENUSHOWN $2 changed=$(changed) of $(( (R - L) * (B - T) ))\"\n"
        "  await \"the turn of $name\" 'grep -q \"turned .*/$name\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync $((L + 40)) $((T + P + 10)) click 1' 3000\n"
        "  await \"the new thumbnail of $name\" 'grep -q \"thumbnail reloaded: $name\" " + log + "'\n"
        "  away\n"
        "}\n"
        "turn \"$red\" a-upright.jpg\n"
        "await 'the red half above the blue' 'upright \"$red\" \"$blue\"'\n"
        "echo UPRIGHT a $(grep 'thumbnail reloaded: a-upright' " + log + ")\n"
        "turn \"$green\" b-wide.jpg\n"
        "await 'the green half above the magenta' 'upright \"$green\" \"$magenta\"'\n"
        "echo UPRIGHT b $(grep 'thumbnail reloaded: b-wide' " + log + ")\n"
        // Ctrl+C on the two turned photos.
        "box \"$red\"; ax=$((X + W / 2)); ay=$((Y + H / 2)); box \"$green\"; gx=$((X + W / 2)); gy=$((Y + H / 2))\n"
        "xdotool mousemove --window $wid --sync $ax $ay click 1; await 'one photo selected' 'selected 1'\n"
        "xdotool mousemove --window $wid --sync $gx $gy keydown ctrl click 1 keyup ctrl\n"
        "await 'two photos selected' 'selected 2'\n"
        "await 'the clipboard offer' 'xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q text/uri-list'"
        " 'xdotool key ctrl+c' 2000\n"
        "xclip -selection clipboard -t text/uri-list -o | sed 's/^/URI /'; echo\n"
        // Delete with a real key and Yes.
        "box \"$cyan\"; xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 1\n"
        "await 'the cyan photo alone selected' 'selected 1'\n"
        "await 'the delete question' 'grep -q \"question: \" " + log + "' 'xdotool key Delete' 2000\n"
        "await 'the answer Yes' 'grep -q \"answer: 6\" " + log + "' 'xdotool key Return' 2000\n"
        "await 'the trash' 'grep -q \"trashed 1 of 1\" " + log + "'\n"
        "grep -E 'question: |fade: |trashed ' " + log + " | sed 's/^/TRACE /'\n"
        "away; await 'the deleted photo to leave the list' '[ $(count \"$cyan\") -lt 20 ]'\n"
        "echo CYAN-GONE\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("MENUSHOWN a-upright.jpg"), std::string::npos) << out;
    // The new thumbnails are taller than wide.
    for (const char* name : {"a-upright.jpg", "b-wide.jpg"}) {
        const size_t at = out.find(std::string("thumbnail reloaded: ") + name + " ");
        ASSERT_NE(at, std::string::npos) << out;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + at + std::string("thumbnail reloaded: ").size() + std::strlen(name) + 1,
                              "%dx%d", &w, &h),
                  2)
            << out;
        EXPECT_GT(h, w) << name;
    }
    EXPECT_NE(out.find("URI file://" + upright), std::string::npos) << out;
    EXPECT_NE(out.find("URI file://" + wide), std::string::npos) << out;
    EXPECT_NE(out.find("TRACE fade: "), std::string::npos) << out;
    EXPECT_NE(out.find("CYAN-GONE"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;

    // The files: turned without a pixel cut, the deleted one in the trash.
    std::string size;
    RunCommand("identify -format '%wx%h' " + ShellQuote(upright), &size);
    EXPECT_EQ(size, "1200x1600");
    size.clear();
    RunCommand("identify -format '%wx%h' " + ShellQuote(wide), &size);
    EXPECT_EQ(size, "1080x1920") << "1080 is no whole number of blocks: nothing cut";
    const std::string turned = dir.File("wide-turned.png");
    ASSERT_EQ(RunCommand("convert " + ShellQuote(wideOriginal) + " -rotate 90 " + ShellQuote(turned)), 0);
    std::string mae;
    RunCommand("compare -metric MAE " + ShellQuote(wide) + " " + ShellQuote(turned) +
                   " null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'",
               &mae);
    EXPECT_LT(std::atof(mae.c_str()), 0.01) << mae;
    EXPECT_FALSE(fsys::Exists(gone));
    EXPECT_TRUE(fsys::IsRegularFile(dir.File("data/Trash/files/c-gone.jpg")));
    std::string info;
    RunCommand("cat " + ShellQuote(dir.File("data/Trash/info/c-gone.jpg.trashinfo")), &info);
    EXPECT_NE(info.find("Path=" + gone), std::string::npos) << info;
}

TEST(AlbumPhotoListEndToEnd, PageDownEndAndHomeMoveTheViewWithoutAClickFirst)
{
    // The list has the keyboard as soon as the album shows: the first key
    // pressed after the start, before any click, scrolls a long folder.
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "convert");
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    const std::string one = pictures + "/photo-00.jpg";
    ASSERT_EQ(RunCommand("convert -size 320x240 gradient:'#2060C0'-'#C06020' -quality 85 " + ShellQuote(one)), 0);
    for (int i = 1; i < 80; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/photo-%02d.jpg", i);
        ASSERT_EQ(RunCommand("cp " + ShellQuote(one) + " " + ShellQuote(pictures + name)), 0);
    }
    ASSERT_TRUE(endtoend::WriteAlbumCheckSettings(dir.Path()));
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string script =
        endtoend::PicturesAlbumScript(dir.Path(), log) +
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "xdotool mousemove --window $wid --sync 1200 780\n"
        "await 'the view to move down' 'grep -q \"list view top: [1-9]\" " + log + "' 'xdotool key Next' 1000\n"
        "grep 'list view top: ' " + log + " | head -1 | sed 's/^/TRACE /'\n"
        // End goes to the last photo (item 80: ".." comes first) at the foot
        // of the list, Home back to the first item at its top.
        "await 'the view at the end' 'grep -q \"list view top: [1-9][0-9]* hot: 80$\" " + log + "' 'xdotool key End' 1000\n"
        "await 'the view at the start' 'grep -q \"list view top: 0 hot: 0$\" " + log + "' 'xdotool key Home' 1000\n"
        "grep 'list view top: ' " + log + " | tail -2 | sed 's/^/KEYS /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("TRACE list view top: "), std::string::npos) << out;
    EXPECT_NE(out.find("KEYS list view top: 0 hot: 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("GAVE-UP"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
