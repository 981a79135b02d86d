// The file chooser in a real window under a virtual X server: a file is
// clicked and Enter pressed with real X input, and the chosen path must be
// the clicked one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(FileChooserEndToEnd, TheClickedFileIsTheChosenOne)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool")) GTEST_SKIP() << "no Xvfb tools";
    testsupport::ScopedTempDir dir;
    const std::string photos = dir.File("photos");
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(photos + "/album")), 0);
    for (const char* name : {"anchor.jpg", "middle.jpg", "zebra.jpg"}) std::ofstream(photos + "/" + name) << "x";
    const std::string out = ShellQuote(dir.File("out.txt"));
    const std::string probe = ShellQuote(std::string(BV_BUILD_DIR) + "/tests/file_chooser_probe");
    // Each step is retried until the program shows it has happened: the
    // window may not take input at once on a busy machine.
    const std::string script =
        "export BRISVANE_SCALE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        probe + " " + ShellQuote(photos) + " middle.jpg >" + out + " & pid=$!\n"
        "wid=$(xdotool search --sync --onlyvisible --name Brisvane | head -1)\n"
        "for i in $(seq 40); do grep -q '^item ' " + out + " && break; sleep 0.25; done\n"
        "set -- $(grep '^item ' " + out + " | head -1)\n"
        "for i in $(seq 20); do\n"
        "  grep -q '^chosen\\|^cancelled' " + out + " && break\n"
        "  xdotool windowfocus --sync $wid mousemove --window $wid --sync $2 $3 click 1\n"
        "  sleep 0.3\n"
        "  xdotool key Return\n"
        "  sleep 0.5\n"
        "done\n"
        "for i in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
        "if kill -0 $pid 2>/dev/null; then echo STILL-RUNNING; kill -9 $pid; fi\n"
        "wait $pid; echo EXIT=$?\n"
        "cat " + out + "\n";
    std::string output;
    RunCommand("xvfb-run -a -s '-screen 0 1280x800x24' bash -c " + ShellQuote(script) + " 2>&1", &output);
    EXPECT_NE(output.find("item "), std::string::npos) << output;
    EXPECT_NE(output.find("chosen " + photos + "/middle.jpg\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
}
