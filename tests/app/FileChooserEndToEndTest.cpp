// The file chooser in a real window under a virtual X server: a file is
// clicked and Enter pressed with real X input, and the chosen path must be
// the clicked one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(FileChooserEndToEnd, TheClickedFileIsTheChosenOne)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool");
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
        "await_window Brisvane\n"
        "await 'the chooser to list the files' " + ShellQuote("grep -q '^item ' " + out) + "\n"
        "set -- $(grep '^item ' " + out + " | head -1); ix=$2 iy=$3\n"
        "await 'a file to be chosen' " + ShellQuote("grep -q '^chosen\\|^cancelled' " + out) +
        " 'xdotool windowfocus --sync $wid mousemove --window $wid --sync $ix $iy click 1; xdotool key Return'"
        " 800\n" +
        endtoend::kAwaitExit + "cat " + out + "\n";
    std::string output;
    endtoend::InXvfb(script, &output);
    EXPECT_NE(output.find("item "), std::string::npos) << output;
    EXPECT_NE(output.find("chosen " + photos + "/middle.jpg\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
}
