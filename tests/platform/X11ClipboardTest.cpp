// The system clipboard against another program (xclip) on a private X
// server.  Skipped when Xvfb or xclip is missing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/Clipboard.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (HaveTool("Xvfb") && HaveTool("xclip")) display_ = new XvfbDisplay;
    }
    static void TearDownTestSuite()
    {
        ShutdownSystemClipboard();
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override
    {
        if (!display_ || !display_->Ok()) GTEST_SKIP() << "no Xvfb or xclip";
    }

    // Runs a command on a helper thread while this thread keeps the window
    // system's events flowing (the program answers requests from its event
    // loop).  Returns the command's status; *out gets its output.
    static int RunWhilePumping(const std::string& command, std::string* out)
    {
        std::atomic<bool> done{false};
        int status = -1;
        std::thread t([&] {
            status = RunCommand(command, out);
            done = true;
        });
        while (!done) {
            if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.join();
        return status;
    }

    // xclip reads the clipboard as `target` (at most a few seconds).
    static int XclipOut(const std::string& target, std::string* out)
    {
        return RunWhilePumping("timeout 5 xclip -selection clipboard -o -t " + ShellQuote(target), out);
    }

    // xclip takes the clipboard with the file's bytes as `target` and stays
    // in the background to serve them; waits until it owns the clipboard.
    static bool XclipIn(const std::string& file, const std::string& target)
    {
        if (RunCommand("xclip -selection clipboard -i -t " + ShellQuote(target) + " " + ShellQuote(file) +
                       " >/dev/null 2>&1") != 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            std::string targets;
            RunCommand("timeout 2 xclip -selection clipboard -o -t TARGETS 2>/dev/null", &targets);
            if (targets.find(target) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static XvfbDisplay* display_;
};

XvfbDisplay* X11ClipboardTest::display_ = nullptr;

}  // namespace

TEST_F(X11ClipboardTest, TextRoundTripsBothWays)
{
    const std::u16string text = u"Grüße ✓ 写真\nsecond line";
    ASSERT_TRUE(Clipboard().SetText(text));
    std::string out;
    ASSERT_EQ(XclipOut("UTF8_STRING", &out), 0);
    EXPECT_EQ(out, "Grüße ✓ 写真\nsecond line");

    ScopedTempDir dir;
    const std::string in = "from another program: ½ ✓";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("t.txt"), in.data(), in.size()));
    ASSERT_TRUE(XclipIn(dir.File("t.txt"), "UTF8_STRING"));
    std::u16string got;
    ASSERT_TRUE(Clipboard().GetText(got));
    EXPECT_EQ(got, u"from another program: ½ ✓");
}
