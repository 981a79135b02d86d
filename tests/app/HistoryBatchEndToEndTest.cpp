// The batch from the editing history in the real program, driven with real
// input: brightness and contrast through the Exposure menu's dialog (a step
// that can be replayed), then the history pane's batch button; the step
// list shows the step, its save button opens our file chooser in the user's
// scheme folder, a typed name and Return write the scheme there, and it
// reads back as the one brightness and contrast step.  "Apply to photos"
// then opens the batch dialog on the current photo, and Go! writes it as a
// JPEG beside the PNG, as bright as the edited photo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ControlPlace.h"
#include "EndToEndSupport.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "support/TestSupport.h"

using endtoend::ControlPlace;
using endtoend::Drag;
using endtoend::InXvfb;
using endtoend::PlaceOf;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace fs = std::filesystem;

TEST(HistoryBatchEndToEnd, BatchButtonSavesTheStepAsASchemeAndAppliesItToTheCurrentPhoto)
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
    const std::string script =
        endtoend::ToneDialogsScript(dir.Path(), photo) +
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
        "typein 'my steps'\n"
        "nclosed=$(closed); timeout 5 xdotool key --window $wid Return\n"
        "await 'the scheme file' '[ -n \"$(find $dir/home -name \"my steps.bvscm\" 2>/dev/null)\" ]'\n"
        "echo \"SCHEME $(find $dir/home -name 'my steps.bvscm')\"\n"
        "await 'the save to be traced' 'grep -q \"make batch: scheme saved\" $dir/log'\n"
        // The step list stays open after the save; "Apply to photos" opens
        // the batch dialog on the current photo with the steps' scheme.
        "await 'the chooser to close' '[ $(closed) -gt $nclosed ]'\n"
        "ap=$(grep 'make batch: 1 steps' $dir/log | tail -1 | sed 's/.* apply=\\([0-9,-]*\\).*/\\1/')\n"
        "n2=$(grep -c 'dialog placed:' $dir/log)\n"
        "await 'the batch dialog' 'grep -q \"batch: dialog for 1 photos\" $dir/log && "
        "[ $(grep -c \"dialog placed:\" $dir/log) -gt $n2 ]' 'click $((mx + ${ap%%,*})) $((my + ${ap#*,}))' 4000\n"
        "grep 'make batch: dialog ended 1' $dir/log >/dev/null && echo APPLIED\n"
        "grep 'batch: dialog for 1 photos' $dir/log | sed 's/.*batch: /BATCH /'\n"
        "await 'the batch dialog to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/batch.png\n"
        "placed; go=$(grep 'batch: go=' $dir/log | tail -1 | sed 's/.*go=//')\n"
        "await 'the batch run' 'grep -q \"batch run: 1 of 1 written\" $dir/log' "
        "'click $((dx + ${go%%,*})) $((dy + ${go#*,}))' 4000\n"
        "grep 'batch run: ' $dir/log | sed 's/.*batch run: /RUN /'\n"
        "lv() { convert \"$1\" -colorspace gray -format '%[fx:int(mean*255+0.5)]' info:; }\n"
        "echo \"LEVELS $(lv $dir/shots/bricon.png) $(lv $dir/photo.jpg) $(identify -format '%m %wx%h' $dir/photo.jpg)\"\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    // HISTORY_BATCH_LOG=1 shows the script's report.
    if (std::getenv("HISTORY_BATCH_LOG")) std::fputs(out.c_str(), stderr);
    for (const char* step : {"BRIGHTER", "LISTED step 18 ", "SCHEME ", "APPLIED", "RUN 1 of 1 written"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    // The batch dialog names the current photo and the history's scheme.
    const size_t batch = out.find("BATCH dialog for 1 photos");
    ASSERT_NE(batch, std::string::npos) << out;
    const std::string batchLine = out.substr(batch, out.find('\n', batch) - batch);
    EXPECT_NE(batchLine.find("(Current photo)"), std::string::npos) << batchLine;
    EXPECT_NE(batchLine.find("scheme Steps of the current photo"), std::string::npos) << batchLine;
    // The photo written as a JPEG beside the PNG, as bright as the edited
    // photo on screen (the steps are not run a second time).
    const size_t levels = out.find("LEVELS ");
    ASSERT_NE(levels, std::string::npos) << out;
    int onScreen = -1, written = -1;
    char kind[8] = {};
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + levels, "LEVELS %d %d %7s %dx%d", &onScreen, &written, kind, &w, &h), 5) << out;
    EXPECT_STREQ(kind, "JPEG");
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_LE(std::abs(onScreen - written), 2) << onScreen << " on screen, " << written << " written";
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
