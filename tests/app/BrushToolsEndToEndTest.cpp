// The brush tools in the real program: free paint chosen with a real click on
// the palette shows its options panel (brush button and white swatch) and
// paints a white line along a real drag over a blue photo; Esc and Ctrl+Z
// take it away again; chosen again after that, it paints again.  The brush
// dialog's preview dot shrinks and grows as real clicks move its size slider.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(BrushToolsEndToEnd, FreePaintPaintsAlongARealDragAndUndoTakesItAway)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A blue photo with a white square in its top-left part.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(40,90,210)' -fill white -draw 'rectangle 20,20 79,79' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,210", "400x300") +
        // px X Y: the red channel of a screen pixel.
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        // pick X Y: a palette button pressed as a user does, the pointer
        // moved onto it first and away after.
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        // drag X0 Y X1: a held-button drag along a row in steps of 10 px.
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 10)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        // width X Y: how many rows around (X, Y) are light.
        "width() { n=0; for d in $(seq -12 12); do [ $(px $1 $(($2 + d))) -gt 128 ] && n=$((n + 1)); done; "
        "echo $n; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        // Free paint: column 0 of the second palette row; its options panel
        // shows the white colour swatch in the tool bar.
        "await 'free paint' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 100)) $((y + 150))' 4000\n"
        "echo FREE-PAINT-PANEL\n"
        "await 'the painted line' 'shot; [ $(px $((x + 200)) $((y + 150))) -gt 200 ] && "
        "[ $(px $((x + 290)) $((y + 150))) -gt 200 ]' 'drag $((x + 100)) $((y + 150)) $((x + 300))' 3000\n"
        "w1=$(width $((x + 200)) $((y + 150))); echo \"PAINTED $w1\"\n"
        "[ $(px $((x + 200)) $((y + 180))) -lt 60 ] && echo ONLY-THE-LINE\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the undone line' 'shot; [ $(px $((x + 200)) $((y + 150))) -lt 60 ]' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 2000\n"
        "echo UNDONE\n"
        "shot; cp $dir/shots/s.png $dir/shots/after-undo.png\n"
        "await 'free paint again' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 100)) $((y + 150))' 4000\n"
        "echo FREE-PAINT-AGAIN\n"
        "await 'the line again' 'shot; [ $(px $((x + 200)) $((y + 100))) -gt 200 ]' 'drag $((x + 100)) $((y + 100)) $((x + 300))' 3000\n"
        "echo PAINTED-AGAIN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"FREE-PAINT-PANEL", "PAINTED", "ONLY-THE-LINE", "UNDONE", "FREE-PAINT-AGAIN", "PAINTED-AGAIN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

// Free paint's brush under real input: the brush circle follows the pointer
// over the canvas, 'a' widens and 'z' narrows the painted line, and the
// brush dialog opened from the options panel sets a wider size with a real
// click on its size slider.  Then the clone stamp: a click on the white
// square marks the source, a drag elsewhere copies white there; the PNG
// saved through the save dialog holds the clone and the lines.
TEST(BrushToolsEndToEnd, BrushCursorSizeKeysBrushDialogAndCloneStamp)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(40,90,210)' -fill white -draw 'rectangle 20,20 79,79' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string saved = dir.File("saved.png");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,210", "400x300") +
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 10)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        // width X Y: how many rows within 20 of (X, Y) are light.
        "width() { n=0; for d in $(seq -20 20); do [ $(px $1 $(($2 + d))) -gt 128 ] && n=$((n + 1)); done; "
        "echo $n; }\n"
        // odd X Y: how many pixels of the 41 x 41 square about (X, Y) are not
        // the photo's blue.
        "odd() { convert $dir/shots/s.png -crop 41x41+$(($1 - 20))+$(($2 - 20)) +repage -alpha off -fill black "
        "-opaque 'srgb(40,90,210)' -fill white +opaque black -format '%[fx:int(mean*w*h)]' info: 2>/dev/null; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'free paint' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 300)) "
        "$((y + 250))' 4000\n"
        // The brush circle over the canvas, where the pointer is only.
        "await 'the brush cursor' 'mv $((x + 301)) $((y + 250)); mv $((x + 300)) $((y + 250)); shot; "
        "[ $(odd $((x + 300)) $((y + 250))) -gt 8 ]' '' 3000\n"
        "echo \"CURSOR $(odd $((x + 300)) $((y + 250))) FAR $(odd $((x + 200)) $((y + 250)))\"\n"
        "[ $(odd $((x + 200)) $((y + 250))) -eq 0 ] && echo CURSOR-ONLY-THERE\n"
        // Size 8 by default; 'a' three times: 20; 'z' three times: 5.
        "await 'the first line' 'shot; [ $(px $((x + 200)) $((y + 100))) -gt 200 ]' "
        "'drag $((x + 100)) $((y + 100)) $((x + 300))' 3000\n"
        "w1=$(width $((x + 200)) $((y + 100)))\n"
        "key a a a\n"
        "await 'the wide line' 'shot; [ $(px $((x + 200)) $((y + 150))) -gt 200 ]' "
        "'drag $((x + 100)) $((y + 150)) $((x + 300))' 3000\n"
        "w2=$(width $((x + 200)) $((y + 150)))\n"
        "key z z z z\n"
        "await 'the narrow line' 'shot; [ $(px $((x + 200)) $((y + 200))) -gt 200 ]' "
        "'drag $((x + 100)) $((y + 200)) $((x + 300))' 3000\n"
        "w3=$(width $((x + 200)) $((y + 200)))\n"
        "echo \"WIDTHS $w1 $w2 $w3\"\n"
        "[ $w2 -ge $((w1 + 6)) ] && echo WIDER-WITH-A\n"
        "[ $w3 -lt $w1 ] && [ $w3 -gt 0 ] && echo NARROWER-WITH-Z\n"
        // The brush dialog from the options panel's brush button.
        "mv $((tx + 340)) 60; shot; cp $dir/shots/s.png $dir/shots/before.png\n"
        "await 'the brush dialog' '[ \"$(shot; bv_ae $dir/shots/before.png $dir/shots/s.png)\" "
        "-gt 20000 ]' 'pick $((tx + 340)) 93 $((tx + 340)) 60' 3000\n"
        "await 'the dialog to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/dialog.png\n"
        // Where the window placed the dialog, from its trace line.
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        "echo \"DIALOG $dw x $dh at $dx,$dy\"\n"
        // The size slider's track lies at 62 % of the dialog's height, from
        // 35 % to 74 % of its width: a click at 80 % along it.
        // The dialog traces the values it takes from its sliders; the click
        // puts the knob at one place, so a click sent again (while none has
        // been taken) changes nothing more.  Return then ends the dialog.
        "nb=$(grep -c 'brush dialog: size=' $dir/log)\n"
        "await 'the moved slider' '[ $(grep -c \"brush dialog: size=\" $dir/log) -gt $nb ]' "
        "'click $((dx + dw * 66 / 100)) $((dy + dh * 62 / 100))' 1500\n"
        "grep 'brush dialog: size=' $dir/log | tail -1\n"
        "nc=$(closed); key Return\n"
        "await 'the dialog to end' '[ $(closed) -gt $nc ]'\n"
        "await 'the dialog to close' '[ \"$(shot; bv_ae $dir/shots/before.png $dir/shots/s.png)\" "
        "-lt 20000 ]'\n"
        "await 'the dialog line' 'shot; [ $(px $((x + 200)) $((y + 250))) -gt 200 ]' "
        "'drag $((x + 100)) $((y + 250)) $((x + 300))' 3000\n"
        "w4=$(width $((x + 200)) $((y + 250))); echo \"DIALOG-WIDTH $w4\"\n"
        "[ $w4 -gt $w1 ] && echo WIDER-FROM-THE-DIALOG\n"
        "key Escape\n"
        // The clone stamp (column 1 of the second row): the source on the
        // white square at (50, 50), a drag from (150, 180) to the right: what
        // lies 100 to the left and 130 above comes over, white for 30 pixels.
        // The source's rows stay far from the painted ones, whatever size the
        // brush dialog left.
        "[ $(px $((x + 160)) $((y + 186))) -lt 60 ] && echo BLUE-BEFORE\n"
        // A lost click would leave free paint on, painting white where the
        // clone should be: the tool's own trace line says it was taken.
        "await 'the clone stamp' 'grep -q \"clone stamp: chosen\" $dir/log' "
        "'pick $((pl + 45)) $((pt + 45)) $((x + 60)) $((y + 60))' 4000\n"
        "click $((x + 50)) $((y + 50)); key a a a\n"
        // Probes 6 rows below the marker's line, inside the 20-pixel brush.
        // One drag only: a second one would clone the cloned white on.
        "ns=$(grep -c 'paint tool: stroke recorded' $dir/log)\n"
        "drag $((x + 150)) $((y + 180)) $((x + 300))\n"
        // The stroke is done once the tool has recorded its step.  Its light
        // brush disc follows the pointer, which goes aside; the probes are
        // read from a screenshot that shows the clone at both white probes
        // and the photo's blue beside them.
        "await 'the stroke recorded' '[ $(grep -c \"paint tool: stroke recorded\" $dir/log) -gt $ns ]'\n"
        "mv $((x + 380)) $((y + 20))\n"
        "await 'the cloned square' 'shot; [ $(px $((x + 160)) $((y + 186))) -gt 200 ] && "
        "[ $(px $((x + 175)) $((y + 186))) -gt 200 ] && [ $(px $((x + 250)) $((y + 186))) -lt 60 ]'\n"
        "echo \"CLONED $(px $((x + 160)) $((y + 186))) $(px $((x + 175)) $((y + 186))) $(px $((x + 250)) $((y + 186)))\"\n"
        "[ $(px $((x + 250)) $((y + 186))) -lt 60 ] && echo ONLY-THE-SQUARE-CLONED\n"
        // Left, then saved as a PNG through the save dialog: the file holds
        // the clone and the painted lines.
        "key Escape\n"
        "tile() { grep \"save dialog: $1 \" $dir/log | tail -1 | sed 's/.* at //'; }\n"
        "await 'the save dialog' 'grep -q \"save dialog: tile 104\" $dir/log' \"click $((tx + 70)) 100\" 3000\n"
        "shot; cp $dir/shots/s.png $dir/shots/dialog.png\n"
        "n=$(placed); set -- $(tile 'tile 104'); click $1 $2\n"
        "await 'the chooser' 'shot; [ \"$(bv_ae $dir/shots/dialog.png $dir/shots/s.png)\" != 0 ]'\n"
        "await 'the chooser placed' '[ $(placed) -gt $n ]'; await 'the chooser to settle' still\n"
        "key ctrl+a BackSpace\n"
        "typein " + ShellQuote(saved) + "\n"
        "key Return\n"
        "await 'the PNG file' '[ -s " + ShellQuote(saved) + " ]' && echo SAVED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CURSOR-ONLY-THERE", "WIDER-WITH-A", "NARROWER-WITH-Z", "WIDER-FROM-THE-DIALOG",
                             "BLUE-BEFORE", "CLONED", "ONLY-THE-SQUARE-CLONED", "SAVED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // The saved file's red channel: the cloned white at (160, 186) and
    // (175, 186), blue where the source was blue (250, 186), the square kept,
    // the first painted line at (200, 100).
    const struct {
        int x, y;
        bool light;
    } probes[] = {{160, 186, true}, {175, 186, true}, {250, 186, false}, {50, 50, true}, {200, 100, true}, {200, 120, false}};
    for (const auto& p : probes) {
        std::string red;
        RunCommand("convert " + ShellQuote(saved) + " -format '%[fx:int(255*p{" + std::to_string(p.x) + "," +
                       std::to_string(p.y) + "}.r)]' info:",
                   &red);
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + ": " + red);
        ASSERT_FALSE(red.empty());
        if (p.light) {
            EXPECT_GT(std::stoi(red), 200);
        }
        else EXPECT_LT(std::stoi(red), 60);
    }
}

// The brush dialog's preview in the real program: moving the size slider
// with real clicks redraws the preview dot at the new size, smaller for a
// small size and several times larger for a large one.
TEST(BrushToolsEndToEnd, TheBrushDialogsPreviewDotFollowsTheSizeSlider)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(40,90,210)' PNG24:" + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,210", "400x300") +
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "await 'free paint' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 300)) "
        "$((y + 250))' 4000\n"
        "mv $((tx + 340)) 60; shot; cp $dir/shots/s.png $dir/shots/before.png\n"
        "await 'the brush dialog' '[ \"$(shot; bv_ae $dir/shots/before.png $dir/shots/s.png)\" "
        "-gt 20000 ]' 'pick $((tx + 340)) 93 $((tx + 340)) 60' 3000\n"
        "await 'the dialog to settle' still\n"
        "set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "dx=$1; dy=$2; dw=$3; dh=$4\n"
        // dot: the light pixels between the title bar and the sliders (the
        // preview square and nothing else lies there).
        "dot() { convert $dir/shots/s.png -crop ${dw}x$((dh * 50 / 100))+$dx+$((dy + 35)) +repage -alpha off "
        "-colorspace gray -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null; }\n"
        "shot; d0=$(dot); echo \"DOT-AT-8 $d0\"\n"
        // The size slider's track lies at 62 % of the dialog's height: a
        // click near its left end (a small size), then near its right end.
        "mv $((dx + dw * 40 / 100 - 1)) $((dy + dh * 62 / 100))\n"
        "await 'the small dot' 'shot; [ $(dot) -lt $d0 ]' 'click $((dx + dw * 40 / 100)) $((dy + dh * 62 / 100))' 1500\n"
        "d1=$(dot); echo \"DOT-SMALL $d1\"\n"
        "mv $((dx + dw * 70 / 100 - 1)) $((dy + dh * 62 / 100))\n"
        "await 'the large dot' 'shot; [ $(dot) -gt $((d0 * 4)) ]' 'click $((dx + dw * 70 / 100)) $((dy + dh * 62 / 100))' "
        "1500\n"
        "echo \"DOT-LARGE $(dot)\"\n"
        "echo GREW\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DOT-AT-8", "DOT-SMALL", "DOT-LARGE", "GREW"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
