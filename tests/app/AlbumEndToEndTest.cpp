// The album in the real program under a virtual X server with a window
// manager, driven by real clicks and keys: a sub-folder opened in the tree
// shows its photos, a photo written into the shown folder appears by itself,
// a double click shows a photo in the preview and the edit item opens it in
// the editor, Exit from the album menu ends the program,
// and the next start shows the same folder again.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AlbumEndToEnd, TreeClicksShowPhotosNewFilesAppearDoubleClickOpensAndTheFolderIsKept)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' " + ShellQuote(trip + "/red.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#0000FF' " + ShellQuote(trip + "/blue.png")), 0);
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    // No editing wizard over an opened photo.
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"),
                                     "[Editor]\nAutoWizard=0\n", 20));
    const std::string log = ShellQuote(dir.File("trace.log")), log2 = ShellQuote(dir.File("trace2.log"));
    const std::string shot = ShellQuote(dir.File("shot.png")), ready = dir.File("wm-ready");
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    // The tree's rows (20 px from the logged top): "/", the home folder,
    // Pictures (opened: it is shown at the first start), trip.
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        // Pixels of one strong primary colour (r, g or b), as the list draws
        // a solid photo (a little dimmed when not hovered); mask() leaves
        // them white on black.
        // Counting looks at every fourth pixel each way (a 100-px thumbnail
        // still gives some 600).
        // The screen probe counts the white pixels of the mask (an 8-bit
        // RGB PNG from pixmask).
        "mask() { convert " + shot + " $3 PNG24:- | pixmask \"($1>0.6)*(r+g+b-$1<0.2)\" > \"$2\"; }\n"
        "count() { bv_shot " + shot + "; mask $1 " + ShellQuote(dir.File("mask.png")) + " '-sample 25%'; "
        "bv_ask count 255,255,255 0 " + ShellQuote(dir.File("mask.png")) + " 0 0 100000 100000; "
        "case $bv_a in *[0-9]) echo $bv_a;; *) convert " + ShellQuote(dir.File("mask.png")) +
        " -format '%[fx:int(mean*w*h)]' info:;; esac; }\n"
        "await 'trip shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/trip/\" " + log + "'"
         " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        "await 'the red and blue thumbnails' '[ $(count r) -gt 300 ] && [ $(count b) -gt 300 ]'\n"
        "echo THUMBNAILS red=$(count r) blue=$(count b)\n"
        // A photo written into the shown folder appears without a click.
        "convert -size 160x120 xc:'#00FF00' " + ShellQuote(dir.File("green.png")) + " && mv " +
        ShellQuote(dir.File("green.png")) + " " + ShellQuote(trip + "/green.png") + "\n"
        "await 'the new photo' '[ $(count g) -gt 300 ]'\n"
        "echo NEW green=$(count g)\n"
        // A double click on the red thumbnail shows it in the preview; Esc
        // closes that, and the toolbar's edit item opens it in the editor.
        "bv_shot " + shot + "; mask r " + ShellQuote(dir.File("mask.png")) + "\n"
        "box=$(convert " + ShellQuote(dir.File("mask.png")) + " -format '%@' info:); echo \"RED $box\"\n"
        "W=${box%%x*}; rest=${box#*x}; H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}\n"
        "xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click --repeat 2 --delay 80 1\n"
        "await 'the photo in the preview' 'grep -q \"preview: shown .*/trip/red.png\" " + log + "'\n"
        "await 'the preview to close' 'grep -q \"preview: closed\" " + log + "' 'xdotool key Escape' 2000\n"
        "await 'the photo in the editor' 'grep -q \"open in editor: .*/trip/red.png\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 475 109 click 1' 3000\n"
        // Back to the album, its menu, Exit by the key x, Yes by Return.
        // The editor page shows the red photo alone; the album's tab brings
        // the list (the blue thumbnail) back, then its menu button the menu.
        "await 'the editor page' '[ $(count b) -lt 50 ]'\n"
        "await 'the album page again' '[ $(count b) -gt 300 ]'"
        " 'xdotool mousemove --window $wid --sync 165 50 click 1' 3000\n"
        "await 'the album menu' 'grep -q \"menu: left=\" " + log + "'"
        " 'xdotool mousemove --window $wid --sync 348 109 click 1' 3000\n"
        "await 'the close question' 'grep -q \"question: closeProgram\" " + log + "' 'xdotool key x' 2000\n"
        "await 'the question box' \"placed_after 'question: closeProgram'\"\n"
        "await 'the answer' 'grep -q \"answer: yes\" " + log + "' 'xdotool key Return' 2000\n" +
        endtoend::kAwaitExit +
        // The next start shows the same folder.
        program + " 2>" + log2 + " & pid=$!\n"
        "await 'the second start' 'grep -q \"Folder Init over\" " + log2 + "'\n"
        "grep 'folder shown: ' " + log2 + " | head -1 | sed 's/^/SECOND /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    EXPECT_NE(out.find("THUMBNAILS red="), std::string::npos) << out;
    EXPECT_NE(out.find("NEW green="), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    // Both runs ended with exit code 0.
    size_t exits = 0;
    for (size_t at = out.find("EXIT=0"); at != std::string::npos; at = out.find("EXIT=0", at + 1)) ++exits;
    EXPECT_EQ(exits, 2u) << out;
    EXPECT_NE(out.find("SECOND folder shown: " + trip + "/"), std::string::npos) << out;
}

// Two slow clicks on a photo that wait in the queue while the program is
// busy (stopped here) are read together, but the window system stamped them
// 700 ms apart: two single clicks, not a double click that opens the photo.
// A quick double click on the next photo still opens that one.
TEST(AlbumEndToEnd, TwoSlowClicksReadTogetherAreNoDoubleClick)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string trip = dir.File("Pictures/trip");
    ASSERT_TRUE(fsys::MakeDirectories(trip));
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#FF0000' " + ShellQuote(trip + "/red.png")), 0);
    ASSERT_EQ(RunCommand("convert -size 160x120 xc:'#0000FF' " + ShellQuote(trip + "/blue.png")), 0);
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string mask = ShellQuote(dir.File("mask.png"));
    const std::string script =
        endtoend::StartAlbumScript(dir.Path(), log) +
        // box C: the bounding box (W H X Y) of the thumbnail of strong
        // primary C (r or b).
        "box() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"($1>0.6)*(r+g+b-$1<0.2)\" |"
        " convert png:- " + mask + "; b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x};"
        " H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4));"
        " Y=$((Y * 4)); }\n"
        "await 'trip shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/trip/\" " + log + "'"
        " 'place; xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 2000\n"
        "await 'the blue thumbnail at rest' 'box b; [ \"${W:-0}\" -gt 40 ] && bv_still " + shot + "'\n"
        "BX=$((X + W / 2)); BY=$((Y + H / 2))\n"
        "await 'the red thumbnail at rest' 'box r; [ \"${W:-0}\" -gt 40 ] && bv_still " + shot + "'\n"
        "kill -STOP $pid\n"
        "xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 1\n"
        "sleep 0.7\n"
        "xdotool click 1\n"
        "kill -CONT $pid\n"
        "xdotool mousemove --window $wid --sync $BX $BY click --repeat 2 --delay 80 1\n"
        "await 'the blue photo in the preview' 'grep -q \"preview: shown .*/trip/blue.png\" " + log + "'\n"
        "echo \"RED PREVIEWS $(grep -c 'preview: shown .*/trip/red.png' " + log + ")\"\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    EXPECT_EQ(InXvfb(script, &out), 0) << out;
    EXPECT_NE(out.find("RED PREVIEWS 0"), std::string::npos) << out;
}
