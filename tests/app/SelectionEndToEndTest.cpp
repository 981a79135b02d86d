// Selections in the real program: the rectangle tool chosen with a real
// click draws a selection with a real drag and the ants show on its outline;
// the selection bar's feather button with a typed radius rounds its corners;
// Ctrl+D drops it and Ctrl+A selects the whole photo; the masks pane's store
// button with a typed name keeps the selection as a mask, and a double click
// on its row brings it back.  The polygon, round and free-hand tools draw
// their shapes with real clicks and drags, and the selection bar's menu
// expands a selection by a typed radius.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(SelectionEndToEnd, RectangleAntsFeatherMasksAndShortcuts)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "tw=${t%%+*}\n"
        // ants W H X Y: the ants' white and black dashes lie in that part of
        // the shot (the photo has neither: its red is 200, its blue 30).
        "ants() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -gt 240 ] && [ \"${v#* }\" -lt 20 ]; }\n"
        "plain() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -lt 100 ] && [ \"${v#* }\" -gt 100 ]; }\n"
        "look() { convert $dir/shots/s.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        "px() { convert $dir/shots/s.png -format \"%[pixel:p{$1,$2}]\" info: 2>/dev/null | sed 's/[^0-9,]//g'; }\n"
        // A prompt: the window changed a lot and has settled; then the keys.
        "changed() { shot; n=$(bv_ae $dir/shots/before.png $dir/shots/s.png); "
        "[ \"${n%%.*}\" -gt 2000 ] 2>/dev/null; }\n"
        "answer() { await 'the prompt' changed; await 'the prompt to settle' still; "
        "timeout 5 xdotool key --window $wid --delay 60 End BackSpace BackSpace BackSpace BackSpace; "
        "timeout 10 xdotool type --window $wid --delay 30 \"$1\"; timeout 5 xdotool key --window $wid Return; }\n"
        // The rectangle selection: column 2 of the palette's first row.
        "pl=$((tx + tw + 8)); pt=102\n"
        "before=$(look $((pl + 60)) $pt)\n"
        "await 'the rectangle tool' 'shot; [ $(look $((pl + 60)) $pt) -gt $((before + 20)) ]' "
        "'click $((pl + 75)) $((pt + 15)); timeout 5 xdotool mousemove --window $wid 5 700' 3000\n"
        "echo TOOL\n"
        // A real drag from (40, 30) to (160, 110) of the photo.
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 40)) $((y + 30)) mousedown 1\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 100)) $((y + 70))\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((x + 160)) $((y + 110)) mouseup 1\n"
        "timeout 5 xdotool mousemove --window $wid --sync 5 700\n"
        "await 'the ants of the rectangle' 'shot; ants 100 5 $((x + 50)) $((y + 108)) && "
        "ants 5 60 $((x + 157)) $((y + 40))'\n"
        "ants 7 7 $((x + 37)) $((y + 107)) && echo SHARP-CORNER\n"
        "echo RECTANGLE\n"
        // The selection bar above its top-left corner: the feather button.
        "cp $dir/shots/s.png $dir/shots/before.png\n"
        "click $((x + 70)) $((y + 20)); timeout 5 xdotool mousemove --window $wid 5 700\n"
        "answer 20\n"
        "await 'the round corner' 'shot; plain 7 7 $((x + 37)) $((y + 107)) && ants 60 5 $((x + 70)) $((y + 106))'\n"
        "echo FEATHERED\n"
        // Ctrl+D drops the selection.
        "await 'no ants' 'shot; plain 100 8 $((x + 50)) $((y + 104))' 'timeout 5 xdotool key --window $wid ctrl+d' 1500\n"
        "echo DROPPED\n"
        // Ctrl+A: the ants along the photo's edges.
        "await 'the ants of the whole photo' 'shot; ants 100 3 $((x + 50)) $((y + 157)) && "
        "ants 3 100 $((x + 237)) $((y + 30))' 'timeout 5 xdotool key --window $wid ctrl+a' 1500\n"
        "echo ALL\n"
        // The masks pane: its header opens it when it is closed; its store
        // button asks a name.
        "pane() { grep 'masks pane: ' $dir/log | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "echo \"PANE $(pane)\"\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the masks pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "bt=$(field buttons); bx=${bt%%,*}; by=${bt#*,}; rw=$(field rows); rx=${rw%%,*}; ry=${rw#*,}\n"
        "echo \"BUTTONS $bx,$by ROWS $rx,$ry\"\n"
        "shot; cp $dir/shots/s.png $dir/shots/before.png\n"
        "click $((bx + 15)) $((by + 45)); timeout 5 xdotool mousemove --window $wid 5 700\n"
        "answer roses\n"
        // The second row ("Lastarea", the feathered rectangle, is the first):
        // the whole photo selected, its preview light.
        "light() { v=$(px $1 $2); [ \"${v%%,*}\" -gt 150 ] 2>/dev/null; }\n"
        "await 'the mask row' 'shot; light $((rx + 25)) $((ry + 75))'\n"
        "echo STORED\n"
        "await 'no ants again' 'shot; plain 100 3 $((x + 50)) $((y + 157))' "
        "'timeout 5 xdotool key --window $wid ctrl+d' 1500\n"
        "timeout 5 xdotool mousemove --window $wid --sync $((rx + 25)) $((ry + 75)) click --repeat 2 --delay 60 1\n"
        "timeout 5 xdotool mousemove --window $wid 5 700\n"
        "await 'the loaded mask' 'shot; ants 100 3 $((x + 50)) $((y + 157))'\n"
        "echo LOADED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"TOOL", "RECTANGLE", "SHARP-CORNER", "FEATHERED", "DROPPED", "ALL", "STORED", "LOADED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

TEST(SelectionEndToEnd, PolygonRoundAndFreeHandShapesShowTheirAnts)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        "tw=${t%%+*}\n"
        "ants() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -gt 240 ] && [ \"${v#* }\" -lt 20 ]; }\n"
        "plain() { v=$(convert $dir/shots/s.png -alpha off -crop ${1}x${2}+${3}+${4} +repage "
        "-format '%[fx:int(255*maxima.b)] %[fx:int(255*minima.r)]' info: 2>/dev/null); "
        "[ \"${v%% *}\" -lt 100 ] && [ \"${v#* }\" -gt 100 ]; }\n"
        "look() { convert $dir/shots/s.png -crop 30x30+$1+$2 +repage -format '%[fx:int(100*mean)]' info: 2>/dev/null; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "away() { timeout 5 xdotool mousemove --window $wid 5 700; }\n"
        // choose COLUMN: the palette's first row, that column's tool.
        "pl=$((tx + tw + 8)); pt=102\n"
        "choose() { local c=$((pl + 30 * $1)); local was=$(shot; look $c $pt); "
        "await \"the tool in column $1\" \"shot; [ \\$(look $c $pt) -gt $((was + 20)) ]\" "
        "\"click $((c + 15)) $((pt + 15)); away\" 3000; }\n"
        // The polygon: three corners clicked, the fourth double-clicked.
        "choose 0\n"
        "for p in '40 30' '160 30' '160 110'; do set -- $p; mv $((x + $1)) $((y + $2)); "
        "timeout 5 xdotool click 1; done\n"
        "mv $((x + 40)) $((y + 110)); timeout 5 xdotool click --repeat 2 --delay 80 1; away\n"
        "await 'the polygon ants' 'shot; ants 100 5 $((x + 50)) $((y + 108)) && ants 5 60 $((x + 157)) $((y + 40))'\n"
        "echo POLYGON\n"
        // The round selection: a drag over a box; no ants at its corners.
        "choose 3\n"
        "mv $((x + 20)) $((y + 20)); timeout 5 xdotool mousedown 1; mv $((x + 120)) $((y + 80)); "
        "mv $((x + 220)) $((y + 140)); timeout 5 xdotool mouseup 1; away\n"
        "await 'the round ants' 'shot; ants 20 6 $((x + 110)) $((y + 136)) && plain 8 8 $((x + 18)) $((y + 134)) "
        "&& plain 30 4 $((x + 60)) $((y + 108))'\n"
        "echo ROUND\n"
        // The free-hand selection: a drag around a triangle.
        "choose 1\n"
        "mv $((x + 30)) $((y + 130)); timeout 5 xdotool mousedown 1\n"
        "for p in '80 130' '130 130' '180 130' '155 90' '130 50' '105 90' '80 110' '30 130'; do set -- $p; "
        "mv $((x + $1)) $((y + $2)); done; timeout 5 xdotool mouseup 1; away\n"
        "await 'the free-hand ants' 'shot; ants 100 6 $((x + 50)) $((y + 127)) && plain 20 6 $((x + 110)) $((y + 136))'\n"
        "echo FREEHAND\n"
        // The selection bar's "more" button (above the selection's top-left
        // corner) opens the selection menu; M opens its modify menu and E
        // expands by a typed radius.
        "changed() { shot; n=$(bv_ae $dir/shots/before.png $dir/shots/s.png); "
        "[ \"${n%%.*}\" -gt 500 ] 2>/dev/null; }\n"
        "shot; cp $dir/shots/s.png $dir/shots/before.png\n"
        "click $((x + 99)) $((y + 39))\n"
        "await 'the selection menu' changed; await 'the menu to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/before.png\n"
        "timeout 5 xdotool key --window $wid --delay 100 m e\n"
        "await 'the radius prompt' changed; await 'the prompt to settle' still\n"
        "timeout 5 xdotool key --window $wid --delay 60 End BackSpace BackSpace BackSpace BackSpace\n"
        "timeout 5 xdotool type --window $wid --delay 30 10; timeout 5 xdotool key --window $wid Return\n"
        "away\n"
        "await 'the expanded ants' 'shot; ants 100 6 $((x + 50)) $((y + 137)) && plain 80 5 $((x + 60)) $((y + 126))'\n"
        "echo EXPANDED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"POLYGON", "ROUND", "FREEHAND", "EXPANDED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
