// The red-eye and repair tools in the real program: chosen with a real
// click on the palette, a real drag over a red disc leaves it dark, Esc then
// Ctrl+Z gives the red back; a drag over a dark spot fills it with the grey
// around it.  The shape change tool, chosen on the palette, bends a dark bar
// along a drag across it; Esc and Ctrl+Z give the photo back exactly.  (The correction of a stroke also tones down the skin under it:
// the probes lie off the stroke or on the pupil.)
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(AreaToolsEndToEnd, RedEyeDragTakesTheRedOutUndoBringsItBackAndRepairFillsASpot)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A skin-coloured photo with a red disc (a pupil) at (100, 150) and a dark spot at
    // (300, 150).
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(150,120,100)' -fill 'rgb(220,30,30)' -draw 'circle 100,150 "
                         "103,150' -fill 'rgb(20,20,20)' -draw 'rectangle 297,147 302,152' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "150,120,100", "400x300") +
        // px X Y: the red channel of a screen pixel.
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        // drag X0 Y X1: a held-button drag along a row in steps of 5 px.
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 5)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "shot; echo \"RED-BEFORE $(px $((x + 100)) $((y + 150)))\"\n"
        "[ $(px $((x + 100)) $((y + 150))) -gt 200 ] && echo RED-PUPIL\n"
        // The red-eye tool: column 4 of the second palette row.
        "await 'the red-eye tool' 'grep -q \"red-eye tool: chosen\" $dir/log' "
        "'pick $((pl + 135)) $((pt + 45)) $((x + 60)) $((y + 150))' 4000\n"
        "echo RED-EYE-TOOL\n"
        // A drag across the disc with the brush of 8 pixels.
        "drag $((x + 80)) $((y + 150)) $((x + 120))\n"
        // The correction runs behind a progress box, and a repaint under
        // the box may show the pupil half done: both probes must settle.
        "await 'the dark pupil' 'shot; [ $(px $((x + 100)) $((y + 150))) -lt 100 ] && "
        "[ $(px $((x + 100)) $((y + 148))) -lt 100 ]' '' 5000\n"
        "echo \"RED-AFTER $(px $((x + 100)) $((y + 150))) $(px $((x + 100)) $((y + 148)))\"\n"
        "[ $(px $((x + 100)) $((y + 148))) -lt 100 ] && echo DARK-PUPIL\n"
        "[ $(px $((x + 160)) $((y + 150))) -eq 150 ] && echo GREY-KEPT\n"
        "key Escape\n"
        "await 'the red back' 'shot; [ $(px $((x + 100)) $((y + 150))) -gt 200 ]' 'key ctrl+z' 3000\n"
        "echo RED-BACK\n"
        // The repair tool: column 3 of the second row.  A drag over the spot.
        "await 'the repair tool' 'grep -q \"repair tool: chosen\" $dir/log' "
        "'pick $((pl + 105)) $((pt + 45)) $((x + 260)) $((y + 150))' 4000\n"
        "echo REPAIR-TOOL\n"
        "[ $(px $((x + 300)) $((y + 150))) -lt 60 ] && echo DARK-SPOT\n"
        "drag $((x + 290)) $((y + 150)) $((x + 310))\n"
        // A shot can catch the frame that draws the fill half sent: the wait
        // is for the spot's middle and its edge both filled.
        "await 'the filled spot' 'shot; [ $(px $((x + 300)) $((y + 150))) -gt 120 ] &&"
        " [ $(px $((x + 298)) $((y + 148))) -gt 120 ]' '' 5000\n"
        "echo \"SPOT-AFTER $(px $((x + 300)) $((y + 150))) $(px $((x + 298)) $((y + 148)))\"\n"
        "[ $(px $((x + 298)) $((y + 148))) -gt 120 ] && echo SPOT-GONE\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"RED-PUPIL", "RED-EYE-TOOL", "DARK-PUPIL", "GREY-KEPT", "RED-BACK", "REPAIR-TOOL",
                             "DARK-SPOT", "SPOT-GONE"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}

TEST(AreaToolsEndToEnd, ShapeChangeDragBendsAnEdgeAndUndoGivesThePhotoBack)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A skin-coloured photo with a dark vertical bar, columns 190 to 209.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(150,120,100)' -fill 'rgb(20,20,20)' -draw 'rectangle 190,0 "
                         "209,299' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "150,120,100", "400x300") +
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 5)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        "key() { timeout 5 xdotool key --window $wid $*; }\n"
        // The photo alone, as a crop of a screenshot.
        "photo() { shot; bv_crop $dir/shots/s.png 400x300+$x+$y $dir/shots/$1.png; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        "photo before\n"
        "[ $(px $((x + 215)) $((y + 150))) -gt 120 ] && echo SKIN-RIGHT-OF-THE-BAR\n"
        // The shape change tool: column 2 of the second palette row.
        "await 'the shape change tool' 'grep -q \"shape change tool: chosen\" $dir/log' "
        "'pick $((pl + 75)) $((pt + 45)) $((x + 100)) $((y + 250))' 4000\n"
        "echo SHAPE-TOOL\n"
        "drag $((x + 160)) $((y + 150)) $((x + 260))\n"
        // Mid-height the bar has moved on to the right: its old place shows
        // skin, dark pixels lie further right; at the top it stays.
        "dark() { n=0; for c in $(seq 212 4 320); do [ $(px $((x + c)) $((y + 150))) -lt 80 ] && n=$((n + 1)); done; "
        "echo $n; }\n"
        "await 'the bent bar' 'shot; [ $(px $((x + 200)) $((y + 150))) -gt 100 ] && [ $(dark) -gt 2 ]' '' 5000\n"
        "echo \"BENT $(px $((x + 200)) $((y + 150))) $(dark) TOP $(px $((x + 200)) $((y + 10)))\"\n"
        "[ $(px $((x + 200)) $((y + 10))) -lt 80 ] && echo STRAIGHT-AT-THE-TOP\n"
        "mv $((x + 100)) $((y + 250))\n"
        "await 'the tool left' 'grep -q \"shape change tool: left\" $dir/log' 'key Escape' 2000\n"
        "await 'the photo back' 'photo after; [ \"$(bv_ae $dir/shots/before.png $dir/shots/after.png)\" = 0 ]' "
        "'key ctrl+z' 3000\n"
        "echo PHOTO-BACK\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SKIN-RIGHT-OF-THE-BAR", "SHAPE-TOOL", "BENT", "STRAIGHT-AT-THE-TOP", "PHOTO-BACK"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
