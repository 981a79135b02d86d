// A large JPEG given on the command line: its reduced picture may show first
// (decoded from the program's start while the window starts), where the
// editor then shows the photo, at the same size; once the document is in,
// the photo takes real input: Ctrl+Z changes nothing, a painted line shows,
// and Ctrl+Z gives back the photo exactly as it was opened.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(StartupPhotoEndToEnd, TheEarlyPictureGivesWayToTheDocumentThatTakesEdits)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import") ||
        !HaveTool("compare"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    // 24 megapixels of blue with a white square in the top-left part: on the
    // 1280 x 800 screen the reduced picture is a quarter of it across.
    const std::string photo = dir.File("large photo.jpg");
    ASSERT_EQ(RunCommand("convert -size 6000x4000 xc:'rgb(40,90,210)' -fill white -draw 'rectangle 300,300 1499,1499' "
                         "-quality 90 " + ShellQuote(photo)),
              0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" +
        endtoend::EditorWithPhotoScript(photo, "40,90,210", "[1-9][0-9]*x[1-9][0-9]*") +
        "grep -q 'startup photo: document taken' $dir/log && echo DOCUMENT-TAKEN\n"
        // Where the reduced picture showed (when it came before the
        // document), against where the page shows the photo.
        "near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }\n"
        "geo $b; pw=$W; ph=$H\n"
        "line=$(grep 'startup photo: reduced picture at' $dir/log | tail -1)\n"
        "if [ -n \"$line\" ]; then\n"
        "  set -- $(echo \"$line\" | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/')\n"
        "  echo \"PREVIEW $3x$4+$1+$2 PAGE $b\"\n"
        "  near $1 $x && near $2 $y && near $3 $pw && near $4 $ph && echo PREVIEW-IN-PLACE\n"
        "else\n"
        "  echo 'NO-PREVIEW (the document came first)'; echo PREVIEW-IN-PLACE\n"
        "fi\n"
        "px() { bv_red $1 $2 $dir/shots/s.png; }\n"
        // Ctrl+Z at once: nothing lies before the opening step.
        "timeout 5 xdotool key --window $wid ctrl+z\n"
        "shot; bv_crop $dir/shots/s.png ${pw}x$ph+$x+$y $dir/shots/opened.png\n"
        // The square: 300..1499 of 6000 across, 300..1499 of 4000 down.
        "sx=$((x + pw * 900 / 6000)); sy=$((y + ph * 900 / 4000)); mx=$((x + pw / 2)); my=$((y + ph * 3 / 4))\n"
        "[ $(px $mx $my) -lt 60 ] && [ $(px $sx $sy) -gt 200 ] && echo OPENED\n"
        "mv() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; }\n"
        "pick() { mv $1 $2; timeout 5 xdotool click --window $wid 1; mv $3 $4; }\n"
        "drag() { mv $1 $2; timeout 5 xdotool mousedown 1; i=$1; while [ $i -lt $3 ]; do i=$((i + 10)); "
        "mv $i $2; done; timeout 5 xdotool mouseup 1; }\n"
        "tw=${t%%+*}; pl=$((tx + tw + 8)); pt=102\n"
        // Free paint: column 0 of the second palette row (its options panel
        // shows the white colour swatch in the tool bar).
        "await 'free paint' 'shot; [ $(px $((tx + 437)) 93) -gt 200 ]' "
        "'pick $((pl + 15)) $((pt + 45)) $((mx - 100)) $my' 4000\n"
        "await 'the painted line' 'shot; [ $(px $mx $my) -gt 200 ] && [ $(px $((mx + 90)) $my) -gt 200 ]' "
        "'drag $((mx - 100)) $my $((mx + 100))' 3000\n"
        "echo PAINTED\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the undone line' 'shot; [ $(px $mx $my) -lt 60 ]' 'timeout 5 xdotool key --window $wid ctrl+z' 2000\n"
        "echo UNDONE\n"
        "bv_crop $dir/shots/s.png ${pw}x$ph+$x+$y $dir/shots/undone.png\n"
        "[ \"$(bv_ae $dir/shots/opened.png $dir/shots/undone.png)\" = 0 ] && echo AS-OPENED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"DOCUMENT-TAKEN", "PREVIEW-IN-PLACE", "OPENED", "PAINTED", "UNDONE", "AS-OPENED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
}
