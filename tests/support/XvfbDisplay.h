#pragma once
// A private X server for one test: starts Xvfb on a free display number,
// points $DISPLAY at it, and stops it again (restoring $DISPLAY).  Ok() is false when Xvfb is
// missing or does not start (the test then skips).
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // No reset when the last client goes: a test that opens its
            // connection just then would be refused while the server resets.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                     "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        // Xvfb writes the display number and a newline once it is ready.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        display_ = ":" + number;
        if (const char* old = std::getenv("DISPLAY")) {
            hadDisplay_ = true;
            oldDisplay_ = old;
        }
        ::setenv("DISPLAY", display_.c_str(), 1);
    }

    ~XvfbDisplay()
    {
        if (!display_.empty()) {
            if (hadDisplay_) ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
            else ::unsetenv("DISPLAY");
        }
        Stop();
    }

    // Ends the server now (a client's connection breaks); $DISPLAY stays
    // pointed at it until the object goes.
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return !display_.empty(); }
    const std::string& Name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};
