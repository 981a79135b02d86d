#pragma once
// A test fixture for the system clipboard against another program: a private
// X server (Xvfb) for the test suite and xclip as the other program.  Tests
// skip when either is missing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clipboard/Clipboard.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

class ClipboardPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Missing() = testsupport::MissingTools({"Xvfb", "xclip"});
        if (Missing().empty()) Display() = new XvfbDisplay;
    }
    static void TearDownTestSuite()
    {
        // Our connections go before the server does.
        ShutdownSystemClipboard();
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        delete Display();
        Display() = nullptr;
    }
    void SetUp() override
    {
        if (!Missing().empty()) GTEST_SKIP() << "missing outside tools: " << Missing();
        if (!Display() || !Display()->Ok()) GTEST_SKIP() << "no X server: Xvfb did not start";
    }

    // Runs a command on a helper thread while this thread keeps the window
    // system's events flowing, as the program's event loop does.
    static int RunWhilePumping(const std::string& command, std::string* out)
    {
        std::atomic<bool> done{false};
        int status = -1;
        std::thread t([&] {
            status = testsupport::RunCommand(command, out);
            done = true;
        });
        while (!done) {
            if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.join();
        return status;
    }

    // xclip reads the clipboard as `target`.
    static int XclipOut(const std::string& target, std::string* out)
    {
        return RunWhilePumping("timeout " + std::to_string(testsupport::kWaitLimit.count()) +
                                   " xclip -selection clipboard -o -t " + testsupport::ShellQuote(target),
                               out);
    }

    // xclip takes the clipboard with the file's bytes as `target` and stays
    // in the background serving them; waits until it owns the clipboard.
    static ::testing::AssertionResult XclipIn(const std::string& file, const std::string& target)
    {
        using testsupport::ShellQuote;
        if (testsupport::RunCommand("xclip -selection clipboard -i -t " + ShellQuote(target) + " " +
                                    ShellQuote(file) + " >/dev/null 2>&1") != 0)
            return ::testing::AssertionFailure() << "xclip did not take " << file;
        return testsupport::WaitUntil("xclip to own the clipboard as " + target, [&] {
            std::string targets;
            testsupport::RunCommand("timeout 2 xclip -selection clipboard -o -t TARGETS 2>/dev/null", &targets);
            return targets.find(target) != std::string::npos;
        });
    }

private:
    static XvfbDisplay*& Display()
    {
        static XvfbDisplay* display = nullptr;
        return display;
    }
    static std::string& Missing()
    {
        static std::string missing;
        return missing;
    }
};
