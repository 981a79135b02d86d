// Tessivar's album under a virtual X server with a window manager, driven by
// real clicks: its reduced toolbar shows its six items, the view-mode item
// changes the list, and the edit item opens the selected photo in the editor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(TessivarAlbumEndToEnd, ToolbarShowsItsItemsTheViewItemChangesTheListAndEditOpensThePhoto)
{
    for (const char* tool : {"xvfb-run", "xdotool", "openbox", "import", "convert", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    testsupport::ScopedTempDir dir;
    const std::string three = dir.File("Pictures/three");
    ASSERT_TRUE(fsys::MakeDirectories(three));
    // Named so that the list shows red, green, blue.
    for (const char* name : {"1red", "2green", "3blue"})
        ASSERT_EQ(RunCommand("convert -size 160x120 xc:" + std::string(name + 1) + " " +
                             ShellQuote(three + "/" + name + ".png")),
                  0);
    // "many": 600 small photos, more than Tessivar lists.
    const std::string many = dir.File("Pictures/many");
    ASSERT_TRUE(fsys::MakeDirectories(many));
    ASSERT_EQ(RunCommand("convert -size 8x8 xc:gray " + ShellQuote(many + "/p000.png") + " && cd " + ShellQuote(many) +
                         " && for i in $(seq 1 599); do cp p000.png p$(printf %03d $i).png; done"),
              0);
    const std::string log = ShellQuote(dir.File("trace.log")), shot = ShellQuote(dir.File("shot.png"));
    const std::string before = ShellQuote(dir.File("before.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" + ShellQuote(endtoend::Built("app/tessivar")) + " 2>" + log + " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the folder tree' 'grep -q \"Folder Init over\" " + log + "'\n"
        "place() { line=$(grep 'folder tree: ' " + log + " | tail -1);"
        " L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/');"
        " T=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n"
        // The centre of a toolbar item in the window, from the latest layout.
        "item() { grep 'toolbar items:' " + log + " | tail -1 | tr ' ' '\\n' | grep \"^$1=\" | cut -d= -f2; }\n"
        "ix() { item $1 | cut -d, -f1; }; iy() { item $1 | cut -d, -f2; }\n"
        // Pixels of one strong primary colour (r, g or b) left white on black.
        "mask() { convert " + shot + " $3 PNG24:- | pixmask \"($1>0.6)*(r+g+b-$1<0.2)\" | convert png:- \"$2\"; }\n"
        "count() { bv_shot " + shot + "; mask $1 " + mask + " '-sample 25%'; convert " + mask +
        " -format '%[fx:int(mean*w*h)]' info:; }\n"
        "still() { cp -f " + shot + " " + before + " 2>/dev/null; bv_still " + shot + "; }\n"
        // menu_gone L T: no menu band left at a menu's top left corner.
        "menu_gone() { bv_shot " + shot + " && [ \"$(bv_box $menu_grey 0 " + shot + " $(($1 + 4)) $(($2 + 4)) 16 16)\" = 0x0+0+0 ]; }\n"
        // The tree's rows (20 px from the logged top): "/", the home folder,
        // Pictures (opened at the first start), many, three.  "many" lists
        // 512 entries and says so in a message box; Return closes it.
        "await 'the listing stopped' 'grep -q \"folder listing stopped at 512 entries: .*/Pictures/many/\" " + log + "'"
        " 'place; timeout 5 xdotool mousemove --window $wid --sync $((L + 70)) $((T + 70)) click 1' 3000\n"
        "await 'the message box' 'grep -q \"dialog placed:\" " + log + "'\n"
        "grep 'folder listing stopped' " + log + " | sed 's/^/TRACE /'\n"
        // The thumbnails of "many" keep drawing behind the box: Return until
        // the box has closed.
        "boxes=$(closed); await 'the message box to close' '[ $(closed) -gt $boxes ]' 'xdotool key Return' 2000\n"
        "await 'three shown after a click on its row' 'grep -q \"folder shown: .*/Pictures/three/\" " + log + "'"
        " 'place; timeout 5 xdotool mousemove --window $wid --sync $((L + 70)) $((T + 90)) click 1' 3000\n"
        "await 'the red thumbnail' '[ $(count r) -gt 100 ]'\n"
        "await 'the toolbar laid out' '[ -n \"$(item 25)\" ]'\n"
        "await 'the album to settle' still\n"
        "echo ITEMS $(grep 'toolbar items:' " + log + " | tail -1 | sed 's/.*toolbar items: *//')\n"
        // The edit item is one picture: its icon with "devit" beside it.
        "echo EDITPICTURE $(convert " + shot + " -crop 96x28+$(( $(ix 2) - 48 ))+$(( $(iy 2) - 14 )) +repage"
        " -colorspace gray -format '%[fx:int(1000*standard_deviation)]' info:)\n"
        // The menu item: the album menu opens under the edit picture, at
        // (105, 35) of the bar; Escape closes it.
        "await 'the album menu' 'grep -q \"menu: left=\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $(ix 0) $(iy 0) click 1' 3000\n"
        // Its rows are logged at their window places: paste is the third row,
        // below the photo sub-menu (20 px), a separator (10) and the border.
        "line=$(grep 'menu: left=' " + log + " | tail -1); echo \"TRACE $line\"\n"
        "ML=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); MP=$(echo \"$line\" | sed 's/.* paste=\\([0-9-]*\\).*/\\1/')\n"
        "echo MENU $ML $MP WANTED $(( $(ix 0) - 35 + 105 )) $(( $(iy 0) - 17 + 35 + 31 ))\n"
        "MT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the menu to close' 'menu_gone $ML $MT' 'xdotool key Escape' 1000\n"
        "await 'the album at rest' still\n"
        "bv_shot " + before + "\n"
        // The view-mode item: the thumbnails grow (the list below the bar
        // changes).
        "await 'the view mode changed' 'grep -q \"view mode: \" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $(ix 25) $(iy 25) click 1' 2000\n"
        "grep 'view mode: ' " + log + " | tail -1 | sed 's/^/TRACE /'\n"
        "listdiff() { bv_shot " + shot + "; compare -metric AE -crop 800x500+400+200 " + before + " " +
        shot + " null: 2>&1 | cut -d' ' -f1; }\n"
        "await 'the list drawn anew' '[ \"$(listdiff)\" != 0 ]'\n"
        "echo LISTCHANGED $(listdiff)\n"
        "await 'the list to settle' still\n"
        "mask r " + mask + "\n"
        "box=$(convert " + mask + " -format '%@' info:); echo \"RED $box\"\n"
        "W=${box%%x*}; rest=${box#*x}; H=${rest%%+*}; rest=${rest#*+}; X=${rest%%+*}; Y=${rest#*+}\n"
        // A right click on blue (right of red: its menu opens away from red):
        // the photo menu (its rows in the trace: no batch, batch-print, merge
        // or tag row); Escape closes it.
        "mask b " + mask + "\n"
        "bbox=$(convert " + mask + " -format '%@' info:); echo \"BLUE $bbox\"\n"
        "BW=${bbox%%x*}; rest=${bbox#*x}; BH=${rest%%+*}; rest=${rest#*+}; BX=${rest%%+*}; BY=${rest#*+}\n"
        "await 'the photo menu' 'grep -q \"photo menu: left=\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((BX + BW / 2)) $((BY + BH / 2)) click 3' 3000\n"
        "line=$(grep 'photo menu: left=' " + log + " | tail -1); echo \"TRACE $line\"\n"
        "PL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); PT=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "await 'the photo menu to close' 'menu_gone $PL $PT' 'xdotool key Escape' 1000\n"
        "await 'the list at rest' still\n"
        // A double click on red opens the preview; a press in its next zone
        // (the photo's right fifth), a move of 100 px to the right and a
        // release step once forward, to green (a swipe would go back).
        "await 'the preview of red' 'grep -q \"preview: shown .*/three/1red.png\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click --repeat 2 --delay 80 1' 3000\n"
        "line=$(grep 'preview: shown ' " + log + " | tail -1)\n"
        "PT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); PR=$(echo \"$line\" | sed 's/.*right=\\([0-9-]*\\).*/\\1/');"
        " PB=$(echo \"$line\" | sed 's/.*bottom=\\([0-9-]*\\).*/\\1/')\n"
        "NX=$((PR - 15)); NY=$(((PT + PB) / 2))\n"
        "press() { timeout 5 xdotool mousemove --window $wid --sync $NX $NY mousedown 1; sleep 0.2;"
        " for s in 1 2 3 4 5; do timeout 5 xdotool mousemove --window $wid --sync $((NX + 20 * s)) $NY; sleep 0.05; done;"
        " timeout 5 xdotool mouseup 1; }\n"
        "await 'the preview at rest' 'bv_still " + shot + "'\n"
        "await 'a step' 'grep -q \"preview: step to \" " + log + "' press 3000\n"
        // Once the stepped picture is at rest, every step the press made
        // is in the trace.
        "await 'the stepped preview at rest' 'bv_still " + shot + "'\n"
        "grep 'preview: step to ' " + log + " | sed 's/^/TRACE /'\n"
        "await 'the preview to close' 'grep -q \"preview: closed\" " + log + "' 'xdotool key Escape' 2000\n"
        "await 'the list to settle again' still\n"
        // A click selects the red photo; the edit item opens it.
        "timeout 5 xdotool mousemove --window $wid --sync $((X + W / 2)) $((Y + H / 2)) click 1\n"
        "await 'the red photo selected' 'selected 1'\n"
        "await 'the photo in the editor' 'grep -q \"open in editor: .*/three/1red.png\" " + log + "'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $(ix 2) $(iy 2) click 1' 3000\n"
        "echo EDITED\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    // The six items, and no batch-print (4), multi-shot (5) or message (27) item.
    const size_t items = out.find("ITEMS ");
    ASSERT_NE(items, std::string::npos) << out;
    const std::string line = out.substr(items, out.find('\n', items) - items) + " ";
    for (const char* id : {" 0=", " 1=", " 2=", " 3=", " 26=", " 25="}) EXPECT_NE(line.find(id), std::string::npos) << id << "\n" << out;
    for (const char* id : {" 4=", " 5=", " 27="}) EXPECT_EQ(line.find(id), std::string::npos) << id << "\n" << out;
    const size_t picture = out.find("EDITPICTURE ");
    ASSERT_NE(picture, std::string::npos) << out;
    EXPECT_GT(std::atoi(out.c_str() + picture + 12), 30) << "icon and caption, not a plain cell\n" << out;
    const size_t menu = out.find("MENU ");
    ASSERT_NE(menu, std::string::npos) << out;
    int left = 0, paste = 0, wantedLeft = -1, wantedPaste = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + menu, "MENU %d %d WANTED %d %d", &left, &paste, &wantedLeft, &wantedPaste), 4)
        << out;
    EXPECT_EQ(left, wantedLeft) << "opened at the bar's x 105\n" << out;
    EXPECT_EQ(paste, wantedPaste) << "opened at the bar's y 35\n" << out;
    // The system sub-menu is the row just before Exit.
    const size_t trace = out.find("TRACE menu: ");
    ASSERT_NE(trace, std::string::npos) << out;
    int l = 0, r = 0, exitY = 0, t = 0, pasteY = 0, pasteable = 0, project = 0, systemY = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + trace,
                          "TRACE menu: left=%d right=%d exit=%d top=%d paste=%d pasteable=%d project=%d system=%d", &l,
                          &r, &exitY, &t, &pasteY, &pasteable, &project, &systemY),
              8)
        << out;
    EXPECT_EQ(exitY - systemY, 20) << out;
    EXPECT_NE(out.find("TRACE view mode: 4"), std::string::npos) << "thumbnails to large\n" << out;
    EXPECT_NE(out.find("LISTCHANGED"), std::string::npos) << out;
    const size_t photoMenu = out.find("TRACE photo menu: ");
    ASSERT_NE(photoMenu, std::string::npos) << out;
    const std::string rows = out.substr(photoMenu, out.find('\n', photoMenu) - photoMenu) + " ";
    for (const char* gone : {" nr=-1 ", " tags=-1 ", " batch=-1 ", " batchprint=-1 "})
        EXPECT_NE(rows.find(gone), std::string::npos) << gone << "\n" << out;
    EXPECT_NE(out.find("TRACE folder listing stopped at 512 entries"), std::string::npos) << out;
    // One step, forward, at the press.
    const size_t step = out.find("TRACE preview: step to ");
    ASSERT_NE(step, std::string::npos) << out;
    EXPECT_NE(out.find("2green.png", step), std::string::npos) << out;
    EXPECT_EQ(out.find("TRACE preview: step to ", step + 1), std::string::npos) << "exactly one step\n" << out;
    EXPECT_NE(out.find("EDITED"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
