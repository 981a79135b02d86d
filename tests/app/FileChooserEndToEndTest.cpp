// The file chooser in a real window under a virtual X server: a file is
// clicked and Enter pressed with real X input, and the chosen path must be
// the clicked one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "EndToEndSupport.h"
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
    const std::string probe = ShellQuote(endtoend::Built("tests/file_chooser_probe"));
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
        "done\n" +
        endtoend::kAwaitExit + "cat " + out + "\n";
    std::string output;
    endtoend::InXvfb(script, &output);
    EXPECT_NE(output.find("item "), std::string::npos) << output;
    EXPECT_NE(output.find("chosen " + photos + "/middle.jpg\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
}
