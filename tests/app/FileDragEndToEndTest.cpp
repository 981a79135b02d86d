// Dragging files out of our window into another program, with real X input
// under a virtual X server: the button goes down in our window, the pointer
// moves with it held onto a bare drop target, and the button is released.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

std::string Escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs one drag; `beforeMove` is the shell step once the drag has started
// (a key held, or nothing), `finish` the step after the pointer is over the
// target (release, or Esc then release).  Returns both programs' output.
std::string RunDrag(const testsupport::ScopedTempDir& dir, const std::vector<std::string>& files,
                    const std::string& targetMode, const std::string& beforeMove, const std::string& finish)
{
    const std::string src = ShellQuote(dir.File("source.txt")), dst = ShellQuote(dir.File("target.txt"));
    const std::string build = endtoend::Built("tests/");
    std::string args;
    for (const std::string& f : files) args += " " + ShellQuote(f);
    // Every step is retried until the program shows it has happened.
    const std::string script =
        "export BRISVANE_SCALE=1 HOME=" + ShellQuote(dir.Path()) + "\n"
        "dst=" + dst + "\n" +
        ShellQuote(build + "file_drag_probe") + args + " >" + src + " & spid=$!\n"
        "await_window 'Brisvane drag probe'\n"
        "await 'the drag probe to be ready' " + ShellQuote("grep -q '^ready' " + src) + "\n" +
        ShellQuote(build + "xdnd_drop_target") + " 0 0 120 120 " + targetMode + " >" + dst + " & tpid=$!\n"
        "await 'the drop target to be ready' " + ShellQuote("grep -q '^ready' " + dst) + "\n"
        "await 'the drag to start' " + ShellQuote("grep -q '^drag start' " + src) +
        " 'xdotool mouseup 1 mousemove --window $wid --sync 400 300 mousedown 1' 2000\n" +
        beforeMove + "\n"
        "i=0\n"
        "await 'the pointer over the drop target' " + ShellQuote("grep -q '^position' " + dst) +
        " 'i=$((i + 1)); xdotool mousemove --sync 300 300 mousemove --sync 60 $((50 + i % 2))'\n" +
        finish + "\n"
        "await 'the button to come up in the probe' " + ShellQuote("grep -q '^button up' " + src) + "\n"
        "await 'the drag probe to end' '! kill -0 $spid 2>/dev/null'\n"
        "kill $spid $tpid 2>/dev/null; wait\n"
        "echo '--- source'; cat " + src + "\n"
        "echo '--- target'; cat " + dst + "\n";
    std::string output;
    endtoend::InXvfb(script, &output);
    return output;
}

class FileDragEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        BV_REQUIRE_TOOLS("xvfb-run", "xdotool");
        for (const char* name : {"two words #1 100%.jpg", "caf\xc3\xa9\nline.png"}) {
            files.push_back(dir.File(name));
            std::ofstream(files.back()) << "x";
        }
    }
    testsupport::ScopedTempDir dir;
    std::vector<std::string> files;
};

TEST_F(FileDragEndToEnd, TheTargetReceivesExactlyTheDraggedPathsAndTheActionAsked)
{
    struct Case {
        const char* beforeMove;
        const char* finish;
        const char* action;
        int result;
    };
    // Shift asks for a move; the target only reports it, so the files stay.
    const Case cases[] = {{":", "xdotool mouseup 1", "XdndActionCopy", 1},
                          {"xdotool keydown shift", "xdotool mouseup 1 keyup shift", "XdndActionMove", 2}};
    for (const Case& c : cases) {
        const std::string out = RunDrag(dir, files, "", c.beforeMove, c.finish);
        const std::string target = out.substr(std::min(out.size(), out.find("--- target")));
        EXPECT_NE(target.find("enter 3 version 5"), std::string::npos) << out;
        EXPECT_EQ(Count(target, "\npath "), 2u) << out;
        for (const std::string& f : files)
            EXPECT_NE(target.find("\npath " + Escaped(f) + "\n"), std::string::npos) << out;
        EXPECT_NE(target.find(std::string("action ") + c.action + "\nfinished"), std::string::npos) << out;
        EXPECT_NE(out.find("result " + std::to_string(c.result) + "\nbutton up"), std::string::npos) << out;
        for (const std::string& f : files) EXPECT_TRUE(std::ifstream(f).good()) << f;
    }
}

TEST_F(FileDragEndToEnd, ARefusedOrCancelledDragDropsNothing)
{
    struct Case {
        const char* targetMode;
        const char* finish;
    };
    const Case cases[] = {{"refuse", "xdotool mouseup 1"}, {"", "xdotool key Escape; await 'the drag to be cancelled' \"grep -q '^leave' $dst\"; xdotool mouseup 1"}};
    for (const Case& c : cases) {
        const std::string out = RunDrag(dir, files, c.targetMode, ":", c.finish);
        EXPECT_NE(out.find("\nposition\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nleave\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("\npath "), std::string::npos) << out;
        EXPECT_EQ(out.find("\ndrop"), std::string::npos) << out;
        EXPECT_NE(out.find("result 0\nbutton up"), std::string::npos) << out;
    }
}

}  // namespace
