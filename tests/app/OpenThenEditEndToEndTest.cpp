// A photo given on the command line, then input at once: the history's
// first step is written by a thread of its own after the photo shows, and
// what comes right after must wait for it where it must.  Ctrl+Z as soon as
// the photo shows changes nothing; a line painted with real input is taken
// back by Ctrl+Z, and the photo shows again exactly as it was opened (the
// step that thread wrote); a second line paints as before.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(OpenThenEditEndToEnd, UndoAndAPaintedLineRightAfterTheOpenWork)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import") ||
        !HaveTool("compare"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // A blue photo with a white square in its top-left part.
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 400x300 xc:'rgb(40,90,210)' -fill white -draw 'rectangle 20,20 79,79' PNG24:" +
                         ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "40,90,210", "400x300") +
        // Ctrl+Z at once: nothing lies before the opening step.
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "shot; bv_crop $dir/shots/s.png 400x300+$x+$y $dir/shots/opened.png\n"
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        "[ $(px $((x + 200)) $((y + 150))) -lt 60 ] && [ $(px $((x + 50)) $((y + 50))) -gt 200 ] && echo OPENED\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 10)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        // Free paint: column 0 of the second palette row; its options panel
        // shows the white colour swatch in the tool bar.
        "await 'free paint' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 100)) $((y + 150))' 4000\n"
        "await 'the painted line' 'shot; [ $(px $((x + 200)) $((y + 150))) -gt 200 ] && "
        "[ $(px $((x + 290)) $((y + 150))) -gt 200 ]' 'drag $((x + 100)) $((y + 150)) $((x + 300))' 3000\n"
        "echo PAINTED\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        // Ctrl+Z goes back to the opening step; a second press finds
        // nothing before it, so the key may come again.
        "await 'the undone line' 'shot; [ $(px $((x + 200)) $((y + 150))) -lt 60 ]' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 2000\n"
        "echo UNDONE\n"
        "bv_crop $dir/shots/s.png 400x300+$x+$y $dir/shots/undone.png\n"
        "[ \"$(bv_ae $dir/shots/opened.png $dir/shots/undone.png)\" = 0 ] && echo AS-OPENED\n"
        "await 'free paint again' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' 'pick $((pl + 15)) $((pt + 45)) $((x + 100)) $((y + 150))' 4000\n"
        "await 'the line again' 'shot; [ $(px $((x + 200)) $((y + 100))) -gt 200 ]' 'drag $((x + 100)) $((y + 100)) $((x + 300))' 3000\n"
        "echo PAINTED-AGAIN\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"OPENED", "PAINTED", "UNDONE", "AS-OPENED", "PAINTED-AGAIN"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
