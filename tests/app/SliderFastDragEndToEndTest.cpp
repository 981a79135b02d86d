// A slider's knob dragged fast past either end of its track, in the real
// program under a virtual X server with real input: the JPEG dialog's
// quality knob taken and thrown in one move far past the minus button (out
// of the slider), then past the plus button.  Each drag gives its end value,
// which the dialog's next preview reports.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace sliderfastdragendtoendtest {

using endtoend::InXvfb;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(SliderFastDragEndToEnd, AKnobThrownPastEitherEndGivesThatEnd)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert");
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.jpg");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(200,60,30)' -quality 100 " + ShellQuote(photo)), 0);
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n" + endtoend::EditorWithPhotoScript(photo, "200,60,30", "240x160") +
        // One move from the knob to far beyond: as a fast hand's coalesced
        // motion arrives.  The button is let go where the move ended.
        "throw() { timeout 5 xdotool mousemove --window $wid --sync $1 $2; await 'the knob hovered' still;"
        " timeout 5 xdotool mousedown 1; timeout 5 xdotool mousemove --window $wid --sync $3 $2;"
        " timeout 5 xdotool mouseup 1; }\n"
        "previews() { grep -c 'jpeg dialog: preview' $dir/log; }\n"
        "last() { grep 'jpeg dialog: preview' $dir/log | tail -1 | sed 's/.*quality \\([0-9]*\\) .*/\\1/'; }\n"
        "closed() { grep -c 'modal dialog closed' $dir/log; }\n"
        // Each throw in a dialog of its own: the knob's place is traced as
        // the dialog opens (at quality 90).
        // Left: to the window's left edge, beyond the minus button; right:
        // 400 pixels on, beyond the plus and value buttons.
        "for way in left right; do\n"
        "  n=$(grep -c 'save dialog: tile 103' $dir/log)\n"
        "  await 'the save dialog' '[ $(grep -c \"save dialog: tile 103\" $dir/log) -gt $n ]' \"click $((tx + 70)) 100\" 3000\n"
        "  n=$(previews); set -- $(at 'save dialog: tile 103 '); click $1 $2\n"
        "  await 'the first preview' '[ $(previews) -gt $n ]'\n"
        "  await 'the dialog to settle' still\n"
        "  n=$(previews); set -- $(at 'jpeg dialog: knob'); if [ $way = left ]; then to=2; else to=$(($1 + 400)); fi\n"
        "  throw $1 $2 $to\n"
        "  await \"the preview after the throw by $way\" '[ $(previews) -gt $n ]'\n"
        "  echo \"THROWN $way QUALITY $(last)\"\n"
        // Escape closes the JPEG dialog, then the save dialog.
        "  c=$(closed); await 'both dialogs closed' '[ $(closed) -ge $((c + 2)) ]' 'timeout 5 xdotool key --window $wid Escape' 2000\n"
        "  await 'the editor to settle' still\n"
        "done\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string log;
    InXvfb(script, &log);
    EXPECT_EQ(log.find("GAVE-UP"), std::string::npos) << log;
    EXPECT_NE(log.find("THROWN left QUALITY 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("THROWN right QUALITY 100\n"), std::string::npos) << log;
}

}  // namespace sliderfastdragendtoendtest
