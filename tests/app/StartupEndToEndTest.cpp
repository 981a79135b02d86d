// The real programs' start-up and exit under a virtual X server: Brisvane
// scans the Pictures folder into its database, runs an algorithm on its
// algorithm thread and ends in order on SIGTERM; Tessivar shows its own
// title over a painted window and closes with exit code 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScanSettings.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/TestSupport.h"

namespace startupendtoendtest {

using endtoend::InXvfb;
using endtoend::Program;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The programs' environment: a fresh HOME and nothing of the caller's XDG
// folders.
std::string Environment(const testsupport::ScopedTempDir& dir)
{
    return "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
           "export BRISVANE_SCALE=1 HOME=" +
           ShellQuote(dir.Path()) + "\n";
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(StartupEndToEnd, BrisvaneScansPicturesRunsAnAlgorithmAndEndsInOrderOnSigterm)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("convert")) GTEST_SKIP() << "no Xvfb tools";
    testsupport::ScopedTempDir dir;
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures + "/trip"));
    const std::vector<std::string> photos = {pictures + "/one.jpg", pictures + "/two.png",
                                             pictures + "/trip/three.jpg"};
    for (const std::string& p : photos) ASSERT_EQ(RunCommand("convert -size 64x48 xc:teal " + ShellQuote(p)), 0);
    endtoend::WriteSettingsScanning(dir, pictures);

    const std::string database = dir.File(".local/share/Brisvane/PhotoScan.db");
    const std::string log = ShellQuote(dir.File("trace.log"));
    const std::string out = ShellQuote(dir.File("out.txt"));
    // SIGTERM once the first scan has saved the database and the algorithm
    // has reported its end.
    const std::string script =
        Environment(dir) + "export BRISVANE_TRACE=1 BRISVANE_ALGORITHM_CHECK=1\n" +
        ShellQuote(endtoend::Built("tests/brisvane_with_test_modes")) + " >" + out + " 2>" + log + " & pid=$!\n"
        "await 'the saved database and the algorithm' '[ -s " + ShellQuote(database) +
        " ] && grep -q \"algorithm done\" " + out + "'\n"
        "kill -TERM $pid\n" +
        endtoend::kAwaitExit + "cat " + out + " " + log + "\n";
    std::string output;
    InXvfb(script, &output);
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
    // The algorithm ran to its end on the algorithm thread (result 1).
    EXPECT_NE(output.find("algorithm done 1 "), std::string::npos) << output;
    const std::vector<std::string> steps = {"Album Init OK", "Algorithm Thread Init OK", "Image Core Init OK",
                                            "Menu Init OK"};
    std::vector<std::string> ran;
    for (const std::string& line : Lines(output, ""))
        for (const std::string& step : steps)
            if (line == step) ran.push_back(line);
    EXPECT_EQ(ran, steps) << output;
    // Every step of the end names itself once done.  The database is
    // compacted only after a pass that ran to its end, and the pass may still
    // be telling so when the signal comes.
    std::vector<std::string> exitOrder = {
        "exit: settings saved",         "exit: block cache notices ended", "exit: block trim timer stopped",
        "exit: photo scan stopped",     "exit: photo database compacted",  "exit: photo database saved",
        "exit: mount watch stopped",    "exit: folder watch stopped",      "exit: workers stopped",
        "exit: algorithm thread stopped", "exit: render thread stopped",   "exit: temporary files deleted"};
    if (output.find("exit: photo database compacted") == std::string::npos)
        std::erase(exitOrder, "exit: photo database compacted");
    EXPECT_EQ(Lines(output, "exit: "), exitOrder) << output;

    // The database in the data folder lists the photos, read back with the
    // program's own reader.
    PhotoDatabase back;
    back.SetFolder(fsys::DirectoryOf(database));
    ASSERT_EQ(back.Load(), 1);
    EXPECT_FALSE(back.LastLoadSetAside());
    EXPECT_EQ(back.RecordCount(), photos.size());
    CriticalLock hold(back.lock);
    for (const std::string& p : photos) EXPECT_NE(back.Find(FromUtf8(p)), nullptr) << p;
    EXPECT_TRUE(fsys::Exists(dir.File(".config/Brisvane/config.dat")));
}

TEST(StartupEndToEnd, TessivarShowsItsTitleOverAPaintedWindowAndCloses)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("import")) GTEST_SKIP() << "no Xvfb tools";
    testsupport::ScopedTempDir dir;
    const std::string shot = ShellQuote(dir.File("shot.png")), log = ShellQuote(dir.File("trace.log"));
    // Closed the way a user closes it: Alt+F4 until the program has asked
    // its question and shown its box, then Y (close_program).
    const std::string script =
        Environment(dir) + "bv_log=" + log + "\nBRISVANE_TRACE=1 " + ShellQuote(Program("tessivar")) + " 2>" + log +
        " & pid=$!\n"
        "await_window 'Varnock Tessivar'\n"
        "echo \"TITLE=$(xdotool getwindowname $wid)\"\n"
        // Tessivar draws once its deferred start-up has finished: shots are
        // taken until the album page's panel shows (between its side frame
        // and its photo list).
        "await 'the painted page' '[ \"$(convert " + shot + " -format \"%[pixel:p{308,400}]\" info: 2>/dev/null)\" = "
        "\"srgb(40,42,46)\" ]' 'bv_shot " + shot + "' 200\n"
        "convert " + shot + " -format 'PANEL=%[pixel:p{308,400}] TAB=%[pixel:p{165,50}]\\n' info:\n"
        "close_program\n" + endtoend::kAwaitExit;
    std::string output;
    InXvfb(script, &output);
    EXPECT_NE(output.find("TITLE=Varnock Tessivar\n"), std::string::npos) << output;
    // The page's panel colour and the selected album tab's blue: painted,
    // not a black rectangle.
    EXPECT_NE(output.find("PANEL=srgb(40,42,46)"), std::string::npos) << output;
    int r = 0, g = 0, b = 0;
    const size_t tab = output.find("TAB=srgb(");
    ASSERT_NE(tab, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + tab, "TAB=srgb(%d,%d,%d)", &r, &g, &b), 3) << output;
    EXPECT_GT(b, 150) << output;
    EXPECT_GT(b, r + 80) << output;
    EXPECT_EQ(output.find("STILL-RUNNING"), std::string::npos) << output;
    EXPECT_NE(output.find("EXIT=0"), std::string::npos) << output;
    // Tessivar keeps no photo database.
    EXPECT_FALSE(fsys::Exists(dir.File(".local/share/Brisvane/PhotoScan.db")));
}

// A window system that takes the connection and never answers: the program
// writes its first trace line at once, and once its start-up limit has
// passed it says on standard error that it has not shown its window and
// which steps were done (the window system's opening not among them).  It
// keeps waiting meanwhile: a slow display may still answer.
TEST(StartupEndToEnd, AStartWhoseWindowSystemNeverAnswersSaysSo)
{
    if (!HaveTool("python3")) GTEST_SKIP() << "no python3";
    testsupport::ScopedTempDir dir;
    // Listens on the first free X display port from :100 on, writes the
    // display's number and holds every connection without a word.
    const std::string listener =
        "import os, socket, sys\n"
        "s = socket.socket()\n"
        "for n in range(100, 1000):\n"
        "    try:\n"
        "        s.bind(('127.0.0.1', 6000 + n)); break\n"
        "    except OSError:\n"
        "        continue\n"
        "else:\n"
        "    sys.exit(1)\n"
        "s.listen(8)\n"
        "open(sys.argv[1] + '.new', 'w').write(str(n))\n"
        "os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
        "held = []\n"
        "while True:\n"
        "    held.append(s.accept()[0])\n";
    const std::string d = ShellQuote(dir.Path());
    const std::string script =
        endtoend::ShellWaits() + Environment(dir) +
        "mkdir -p " + d + "/tmp; export TMPDIR=" + d + "/tmp BRISVANE_TRACE=1 BRISVANE_STARTUP_LIMIT_MS=1000\n"
        "python3 -c " + ShellQuote(listener) + " " + d + "/display & silent=$!\n"
        "await 'the silent display' '[ -s " + d + "/display ] || ! kill -0 $silent 2>/dev/null'\n"
        "bv_log=" + d + "/log; DISPLAY=127.0.0.1:$(cat " + d + "/display) " + ShellQuote(Program("brisvane")) +
        " 2>" + d + "/log & pid=$!\n"
        "await 'the first trace line' 'grep -q \"^start-up: main$\" " + d + "/log' && echo FIRST-LINE\n"
        "await 'the stall said' 'grep -q \"has not shown its window\" " + d + "/log' && echo STALL-SAID\n"
        "grep 'has not shown its window' " + d + "/log | sed 's/^/SAID /'\n"
        "kill -0 $pid 2>/dev/null && echo STILL-STARTING\n"
        "kill -9 $pid; wait $pid 2>/dev/null; kill $silent; wait $silent 2>/dev/null\n";
    std::string output;
    RunCommand("bash -c " + ShellQuote(script) + " 2>&1", &output);
    EXPECT_EQ(output.find("GAVE-UP"), std::string::npos) << output;
    for (const char* step : {"FIRST-LINE", "STALL-SAID", "STILL-STARTING"})
        EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
    const size_t said = output.find("SAID Brisvane has not shown its window 1 s after it started; steps done: main");
    ASSERT_NE(said, std::string::npos) << output;
    const std::string sentence = output.substr(said, output.find('\n', said) - said);
    EXPECT_EQ(sentence.find("window system opened"), std::string::npos) << sentence;
    EXPECT_NE(sentence.find("It is still starting."), std::string::npos) << sentence;
}

}  // namespace startupendtoendtest
