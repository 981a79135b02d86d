/*
 * Classifies a thread's sleep from the line the kernel gives for it: the call's number selects the
 * argument that holds the timeout, and that argument decides the kind. The kind stays Unknown when
 * the line cannot be read or parsed, or the call is not in the table. Comparing two Threads()
 * lists with NewThread yields an id that Read can then look at.
 */
#include "support/ThreadWait.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The kernel's line splits into the call's number and its six arguments.
bool ParseSyscall(const std::string& line, long* number, uint64_t args[6])
{
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    *number = std::strtol(word.c_str(), &end, 10);
    // The word must be a decimal number to its last character.
    if (end == word.c_str() || *end) return false;
    for (int i = 0; i < 6; ++i) {
        if (!(in >> word)) return false;
        args[i] = std::strtoull(word.c_str(), nullptr, 16);
    }
    return true;
}

// Keeps the low 32 bits as a signed int: a timeout of -1 may arrive as 0xffffffff, which as a
// 64-bit value would pass for a long limit.
int32_t AsInt(uint64_t arg) { return static_cast<int32_t>(static_cast<uint32_t>(arg)); }

}  // namespace

ThreadWait ThreadWait::Read(pid_t tid)
{
    ThreadWait w;
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::getline(file, w.syscall);
    if (w.syscall.rfind("running", 0) == 0) {
        w.kind = Kind::Running;
        return w;
    }
    long number = -1;
    uint64_t a[6] = {};
    if (!ParseSyscall(w.syscall, &number, a)) return w;
#if defined(__x86_64__)
    switch (number) {
    case 0:  // read: a blocking read waits for its data
        w.kind = Kind::WithoutLimit;
        break;
    case 7:    // poll(fds, n, ms)
    case 232:  // epoll_wait(fd, events, n, ms)
    case 281:  // epoll_pwait
        w.kind = AsInt(number == 7 ? a[2] : a[3]) < 0 ? Kind::WithoutLimit : Kind::WithLimit;
        w.polls = true;
        break;
    case 271:  // ppoll(fds, n, timeout, ...)
        // Here the timeout is a pointer: null means no limit, and any other address counts as one,
        // whatever time it points to.
        w.kind = a[2] == 0 ? Kind::WithoutLimit : Kind::WithLimit;
        w.polls = true;
        break;
    case 23:   // select(n, r, w, e, timeout)
    case 270:  // pselect6
        w.kind = a[4] == 0 ? Kind::WithoutLimit : Kind::WithLimit;
        w.polls = true;
        break;
    case 202:  // futex(addr, op, value, timeout, ...)
        w.kind = a[3] == 0 ? Kind::WithoutLimit : Kind::WithLimit;
        break;
    case 35:   // nanosleep
    case 230:  // clock_nanosleep
        w.kind = Kind::WithLimit;
        break;
    default:
        break;
    }
#endif
    return w;
}

std::vector<pid_t> ThreadWait::Threads()
{
    std::vector<pid_t> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') ids.push_back(static_cast<pid_t>(std::atol(e->d_name)));
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

pid_t ThreadWait::NewThread(const std::vector<pid_t>& before, const std::vector<pid_t>& after)
{
    pid_t found = 0;
    for (pid_t id : after) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        // A second new id makes the answer ambiguous: {10} then {10, 12} gives 12, but {10, 12,
        // 13} gives 0.
        if (found) return 0;
        found = id;
    }
    return found;
}

pid_t ThreadWait::Self() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
