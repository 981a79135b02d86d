/*
 * Commands go to one long-lived exiftool child over a socket pair, and its output is read up to a
 * numbered ready mark. Run starts the child on first use, lets Ask do one exchange, and on a lost
 * child stops it and tries once more in a fresh one. The mutex is held for the whole exchange,
 * because the descriptor, the serial and the leftover output belong to one command at a time.
 */
#include "support/ExifToolServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace testsupport {

namespace {

// What the stay-open mode reads as one argument per line and gives back
// unchanged.
bool CarriesAsItIs(const std::string& a)
{
    if (a.empty()) return true;
    if (a.find_first_of("\n\r") != std::string::npos || a[0] == '#') return false;
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    return !space(a.front()) && !space(a.back());
}

bool SendAll(int fd, const std::string& text)
{
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a write to an ended exiftool return an error; a SIGPIPE would by
        // default kill the test program.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

ExifToolServer::~ExifToolServer() { Stop(); }

ExifToolServer& ExifToolServer::Shared()
{
    static ExifToolServer server;
    return server;
}

bool ExifToolServer::Start()
{
    int pair[2];
    // Close-on-exec keeps both ends out of other programs the tests start. The dup2 copies made in
    // the child lack the flag, so exiftool keeps its 0 and 1.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        // exiftool reading a closed input spins: it ends with the test
        // program, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect would send no signal; the changed parent pid
        // reveals that case.
        if (getppid() != parent) _exit(127);
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        execlp("exiftool", "exiftool", "-stay_open", "True", "-@", "-", static_cast<char*>(nullptr));
        // A failed exec is not seen by Start, which still returns true; Ask finds out when the
        // socket turns out closed.
        _exit(127);
    }
    // With this end left open here, read() would not see end of file when exiftool exits.
    close(pair[1]);
    pid_ = pid;
    fd_ = pair[0];
    pending_.clear();
    return true;
}

void ExifToolServer::Stop()
{
    if (pid_ < 0) return;
    // Every command has had its answer: nothing is left half done.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(fd_);
    fd_ = -1;
    pid_ = -1;
}

int ExifToolServer::Ask(const std::vector<std::string>& args, std::string* out)
{
    const unsigned long serial = ++serial_;
    std::string command;
    for (const std::string& a : args) command += a + "\n";
    // For serial 7 and exit status 0 the output ends with "{status=0}" and then "{ready7}", each
    // on its own line.
    command += "-echo3\n{status=${status}}\n-execute" + std::to_string(serial) + "\n";
    if (!SendAll(fd_, command)) return -1;
    const std::string ready = "{ready" + std::to_string(serial) + "}\n";
    const Deadline deadline;
    std::string text = std::move(pending_);
    pending_.clear();
    size_t end;
    while ((end = text.find(ready)) == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, deadline.RemainingMs());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ADD_FAILURE() << "waited " << deadline.Limit() << " for exiftool to answer";
            // -2 keeps a timeout apart from a lost server: Run retries only on -1, so one command
            // is not waited for twice.
            return -2;
        }
        char buf[65536];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;  // it ended
        text.append(buf, size_t(n));
    }
    pending_ = text.substr(end + ready.size());
    // Searching backwards from the ready mark finds the status line even if the command's own
    // output contains the same text.
    const size_t mark = text.rfind("{status=", end);
    if (mark == std::string::npos) return -1;
    if (out) out->append(text, 0, mark);
    return std::atoi(text.c_str() + mark + 8);
}

int ExifToolServer::Run(const std::vector<std::string>& args, std::string* out)
{
    for (const std::string& a : args)
        if (!CarriesAsItIs(a)) {
            // This path uses none of the server's state, so it runs before the lock is taken.
            std::string command = "exiftool";
            for (const std::string& b : args) command += " " + ShellQuote(b);
            return RunCommand(command, out);
        }
    std::lock_guard<std::mutex> lock(mutex_);
    if (pid_ < 0 && !Start()) return -1;
    std::string answer;
    int status = Ask(args, &answer);
    if (status == -1) {
        // The server ended or stopped answering: a fresh one for this
        // command and those after it.
        Stop();
        answer.clear();
        if (!Start()) return -1;
        status = Ask(args, &answer);
    }
    // Callers see a timeout (-2) as the same -1 as any other failure to ask.
    if (status < 0) status = -1;
    if (out) out->append(answer);
    return status;
}

int ExifTool(const std::vector<std::string>& args, std::string* out) { return ExifToolServer::Shared().Run(args, out); }

std::string ExifToolOutput(const std::vector<std::string>& args)
{
    std::string out;
    ExifTool(args, &out);
    return out;
}

}  // namespace testsupport
