// The brush tools in the real program: free paint chosen with a real click on
// the palette shows its options panel (brush button and white swatch) and
// paints a white line along a real drag over a blue photo; Esc and Ctrl+Z
// take it away again; chosen again after that, it paints again.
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
        "px() { convert $dir/shots/s.png -format \"%[fx:int(255*p{$1,$2}.r)]\" info: 2>/dev/null; }\n"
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
