// The tests' loopback update server (tests/programs/update_server.py): a
// Python process on 127.0.0.1 that answers each request as its script says
// and writes what it received to a log.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

extern char** environ;

class UpdateServerPeer {
public:
    // Starts the server with the reply script (JSON, see the script);
    // Start() is false when it did not come up.
    explicit UpdateServerPeer(const testsupport::ScopedTempDir& dir, const std::string& script = "{}")
        : portFile_(dir.File("server.port")), log_(dir.File("server.log"))
    {
        std::remove(portFile_.c_str());
        std::remove(log_.c_str());
        const std::string program = std::string(BV_SOURCE_DIR) + "/tests/programs/update_server.py";
        std::vector<std::string> args = {"python3", program, "--port-file", portFile_, "--log", log_, "--script", script};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~UpdateServerPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ::testing::AssertionResult Start()
    {
        if (pid_ <= 0) return ::testing::AssertionFailure() << "python3 could not be started";
        return testsupport::WaitUntil("the loopback update server", [this] { return fsys::Exists(portFile_); });
    }
    uint16_t Port() const
    {
        std::ifstream in(portFile_);
        int port = 0;
        in >> port;
        return static_cast<uint16_t>(port);
    }
    std::vector<std::string> Lines() const
    {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The lines that begin with `prefix` ("REQUEST", "CONNECT" ...).
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }
    // The hex of the requests received, in order.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> hex;
        for (const std::string& l : Lines("REQUEST ")) hex.push_back(l.substr(l.rfind(' ') + 1));
        return hex;
    }
    const std::string& LogPath() const { return log_; }

private:
    std::string portFile_, log_;
    pid_t pid_ = -1;
};
