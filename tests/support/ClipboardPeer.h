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

#include "platform/Clipboard.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

class ClipboardPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (testsupport::HaveTool("Xvfb") && testsupport::HaveTool("xclip")) Display() = new XvfbDisplay;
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
        if (!Display() || !Display()->Ok()) GTEST_SKIP() << "no Xvfb or xclip";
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
        return RunWhilePumping("timeout 10 xclip -selection clipboard -o -t " + testsupport::ShellQuote(target), out);
    }

    // xclip takes the clipboard with the file's bytes as `target` and stays
    // in the background serving them; waits until it owns the clipboard.
    static bool XclipIn(const std::string& file, const std::string& target)
    {
        using testsupport::ShellQuote;
        if (testsupport::RunCommand("xclip -selection clipboard -i -t " + ShellQuote(target) + " " +
                                    ShellQuote(file) + " >/dev/null 2>&1") != 0)
            return false;
        for (int i = 0; i < 300; ++i) {
            std::string targets;
            testsupport::RunCommand("timeout 2 xclip -selection clipboard -o -t TARGETS 2>/dev/null", &targets);
            if (targets.find(target) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    static XvfbDisplay*& Display()
    {
        static XvfbDisplay* display = nullptr;
        return display;
    }
};
