// The batch from the editing history in the real program, driven with real
// input: brightness and contrast through the Exposure menu's dialog (a step
// that can be replayed), then the history pane's batch button; the step
// list shows the step, its save button opens our file chooser in the user's
// scheme folder, a typed name and Return write the scheme there, and it
// reads back as the one brightness and contrast step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "algorithms/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "support/TestSupport.h"

using endtoend::ControlPlace;
using endtoend::Drag;
using endtoend::InXvfb;
using endtoend::PlaceOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace fs = std::filesystem;

TEST(HistoryBatchEndToEnd, BatchButtonListsTheStepAndSavesItAsASchemeUnderATypedName)
{
    if (!testsupport::HaveTool("xvfb-run") || !testsupport::HaveTool("xdotool") ||
        !testsupport::HaveTool("openbox") || !testsupport::HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(RunCommand("convert -size 240x160 xc:'rgb(150,110,70)' -fill 'rgb(70,60,50)' "
                         "-draw 'rectangle 0,0 119,159' PNG24:" + ShellQuote(photo)),
              0);
    const ControlPlace brightness = PlaceOf(157, 1100, -100, 100, 0);
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        endtoend::ToneDialogsScript(dir.Path(), photo, ready) +
        // Brightness and contrast (row 6 after two separators), OK.
        "opendialog 140\n" + Drag(brightness, 60) +
        "await 'the brighter preview' 'shot; [ -z \"$(box 150,110,70 400 40 880 760)\" ]'\n"
        "ok; photo bricon\n"
        "[ $(mean bricon) -gt $(mean start) ] && echo BRIGHTER\n"
        // The history pane, opened by its header when it is closed.
        "pane() { grep 'history pane: ' $dir/log | tail -1; }\n"
        "field() { pane | sed \"s/.* $1=\\([0-9,-]*\\).*/\\1/\"; }\n"
        "if [ \"$(field open)\" != 1 ]; then\n"
        "  await 'the history pane to open' '[ \"$(field open)\" = 1 ]' "
        "'click $(( $(field left) + 60 )) $(( $(field top) + 10 ))' 10000\n"
        "fi\n"
        "bt=$(field buttons); hx=${bt%%,*}; hy=${bt#*,}\n"
        "echo \"HISTORY BUTTONS $hx,$hy\"\n"
        // The batch button, the third of the pane's buttons.
        "n0=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the make-batch dialog' 'grep -q \"make batch: 1 steps\" $dir/log && "
        "[ $(grep -c \"dialog placed:\" $dir/log) -gt $n0 ]' 'click $((hx + 15)) $((hy + 75))' 4000\n"
        "await 'the make-batch dialog to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/make-batch.png\n"
        "grep 'make batch: step ' $dir/log | sed 's/.*make batch: /LISTED /'\n"
        "placed() { set -- $(grep 'dialog placed:' $dir/log | tail -1 | sed 's/.*left=\\([0-9]*\\) top=\\([0-9]*\\) "
        "width=\\([0-9]*\\) height=\\([0-9]*\\).*/\\1 \\2 \\3 \\4/'); dx=$1; dy=$2; dw=$3; dh=$4; }\n"
        "placed; mx=$dx; my=$dy\n"
        "sv=$(grep 'make batch: 1 steps' $dir/log | tail -1 | sed 's/.* save=\\([0-9,-]*\\).*/\\1/')\n"
        "sx=${sv%%,*}; sy=${sv#*,}\n"
        "echo \"MAKE-BATCH at $mx,$my save $sx,$sy\"\n"
        // Save as scheme: our chooser, a name typed into its path field.
        "n1=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the file chooser' '[ $(grep -c \"dialog placed:\" $dir/log) -gt $n1 ]' "
        "'click $((mx + sx)) $((my + sy))' 4000\n"
        "await 'the chooser to settle' still\n"
        "placed; echo \"CHOOSER ${dw}x$dh+$dx+$dy\"\n"
        "click $((dx + dw * 2 / 5)) $((dy + dh - dh / 22))\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "timeout 10 xdotool type --window $wid --delay 20 'my steps'\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the scheme file' '[ -n \"$(find $dir/home -name \"my steps.bvscm\" 2>/dev/null)\" ]'\n"
        "echo \"SCHEME $(find $dir/home -name 'my steps.bvscm')\"\n"
        "await 'the save to be traced' 'grep -q \"make batch: scheme saved\" $dir/log'\n"
        // The step list stays open after the save; Cancel closes it.
        "await 'the chooser to close' still\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "await 'the make-batch dialog to end' 'grep -q \"make batch: dialog ended 2\" $dir/log' "
        "'timeout 5 xdotool key --window $wid Escape' 3000 && echo ENDED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"BRIGHTER", "LISTED step 18 ", "SCHEME ", "ENDED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // The scheme lies in the user's scheme folder and reads back as the one
    // brightness and contrast step.
    std::string found;
    for (const auto& e : fs::recursive_directory_iterator(dir.File("home"))) {
        if (e.path().filename() == "my steps.bvscm") found = e.path().string();
    }
    ASSERT_FALSE(found.empty()) << out;
    EXPECT_EQ(fs::path(found).parent_path().filename(), "Schemes");
    BatchScheme scheme;
    ASSERT_EQ(scheme.Load(found), 1);
    ASSERT_EQ(scheme.steps.size(), 1u);
    EXPECT_EQ(scheme.steps[0].id, STEP_BRIGHTNESS_CONTRAST);
    EXPECT_EQ(scheme.steps[0].params.size(), 12u);
}
