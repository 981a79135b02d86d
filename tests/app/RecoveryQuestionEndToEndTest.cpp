// Tessivar started after a run that ended abruptly: its recovery question,
// asked before the window has drawn anything, stands whole inside the window
// and is answered with a real key.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/window/CrashStatusFile.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::ShellQuote;

namespace {

// A page's swap file and the status file naming it, as a crashed run leaves
// them in the private temporary folder `folder`.
bool LeaveCrashedPage(const std::string& photo, const std::string& folder)
{
    // Each step below bails out with false, so a fixture that could not be built stops the test
    // before the program is started.
    CBVDoc doc;
    if (doc.OpenImage(FromUtf8(photo)) != 1) return false;
    doc.SetPath(FromUtf8(photo));
    EditHistory history;
    // The whole document goes in as the first step, before the pixel below is changed, so the page
    // has a starting state and then an edit: two steps in all.
    if (history.Open(&doc) != 1 || history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0) != 1) return false;
    doc.GetLayer(0)->image.At(2, 3)[2] = 4000;
    if (history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0) != 1) return false;
    // The history's own swap file is copied under a name of the test's choosing, and that same
    // path goes into the status file. The two must agree, as the path is what ties the steps to
    // their bytes.
    const std::string swap = folder + "/his-4000.bvtmp";
    const auto bytes = fsys::ReadFileBytes(history.SwapPath());
    if (!bytes || !fsys::WriteFileBytes(swap, *bytes)) return false;
    // Encode is handed a pointer to the steps, so this copy has to stay alive until the call
    // returns.
    const std::vector<HistoryStep> steps = history.steps;
    return fsys::WriteFileBytes(folder + "/BVStatus-crashed.flg", CrashStatusFile::Encode({{swap, &steps}}));
}

}  // namespace

TEST(RecoveryQuestionEndToEnd, TessivarsQuestionStandsWholeInsideItsWindow)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("convert") || !HaveTool("openbox"))
        GTEST_SKIP() << "no Xvfb tools";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("photo.png");
    ASSERT_EQ(testsupport::RunCommand("convert -size 40x30 xc:'rgb(200,60,30)' " + ShellQuote(photo), nullptr), 0);
    const std::string tmp = dir.File("tmp");
    // The folder name carries the user id, for example tmp/brisvane-1000 for user 1000. The script
    // sets TMPDIR to the same tmp, which is how the program comes to find these files.
    const std::string folder = tmp + "/brisvane-" + std::to_string(::getuid());
    ASSERT_TRUE(fsys::MakeDirectories(folder));
    ::chmod(folder.c_str(), 0700);
    // This has to be done before the script runs, since the question depends on what is found at
    // start.
    ASSERT_TRUE(LeaveCrashedPage(photo, folder));

    // Already quoted here, so it is spliced into the script as it is; the two paths below stay raw
    // and are quoted where they are used.
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string shot = dir.File("question.png");
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + " TMPDIR=" + ShellQuote(tmp) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + log + "\n" +
        ShellQuote(endtoend::Built("app/tessivar")) + " 2>" + log + " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "await 'the recovery question' 'grep -q \"dialog placed\" " + log + "'\n"
        // The window system may size the window after the question was
        // shown in its first, small size: the question is placed again then.
        "await 'the window at its real size' 'eval $(xdotool getwindowgeometry --shell $wid); [ $WIDTH -gt 400 ]'\n"
        "await 'the question placed in the real window' "
        "'[ $(grep \"dialog placed\" " + log + " | tail -1 | sed \"s/.*window=\\([0-9]*\\)x.*/\\1/\") -gt 400 ]'\n"
        // The question fades in: shots until its No button's area is drawn.
        "await 'the question to settle' 'bv_still " + ShellQuote(dir.File("still.png")) + "'\n"
        "grep 'dialog placed' " + log + " | tail -1\n"
        "import -window root " + ShellQuote(shot) + "\n"
        "xdotool getwindowgeometry $wid\n"
        "await 'the question to be answered' '! grep -q \"question: crashfound\" " + log +
        " || grep -q \"recovery declined\" " + log + "' 'xdotool windowfocus $wid key n' 1000\n"
        "close_program\n" +
        endtoend::kAwaitExit;
    std::string output;
    endtoend::InXvfb(script, &output);
    int left = -1, top = -1, width = 0, height = 0, ww = 0, wh = 0;
    // The last placement counts, because the question may be placed once in the small first window
    // and again in the real one. Without the assertion below, a missing line would make the
    // pointer arithmetic run from npos.
    const size_t at = output.rfind("dialog placed: ");
    ASSERT_NE(at, std::string::npos) << output;
    // All six numbers must be read, otherwise the checks below would judge the starting values.
    ASSERT_EQ(std::sscanf(output.c_str() + at, "dialog placed: left=%d top=%d width=%d height=%d window=%dx%d", &left,
                          &top, &width, &height, &ww, &wh),
              6)
        << output;
    // The same 400 px bound as in the script, so the small first window is not what gets measured.
    EXPECT_GT(ww, 400) << output;
    EXPECT_GE(left, 0) << output;
    EXPECT_GE(top, 0) << output;
    EXPECT_LE(left + width, ww) << output;
    EXPECT_LE(top + height, wh) << output;
    // Halving drops odd pixels, hence the tolerance of 1: a 301 px question in a 1001 px window
    // gives 150 and 500, so a left of 349, 350 or 351 passes.
    EXPECT_LE(std::abs(left + width / 2 - ww / 2), 1) << "centred: " << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
    std::printf("screenshot: %s\n", shot.c_str());
    // The result is not checked, so a failed copy does not fail the test.
    testsupport::RunCommand("cp " + ShellQuote(shot) + " /tmp/i66-question.png", nullptr);
}
