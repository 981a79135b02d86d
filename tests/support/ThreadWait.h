#pragma once
// How a thread of this process sleeps, as the kernel sees it
// (/proc/self/task/TID/syscall): whether it is blocked in a wait, and whether
// that wait has a time limit.  A thread that should rest until an event
// comes must sleep without one; a thread that looks now and then sleeps with
// one.  x86-64 only (elsewhere Read() reports an unknown wait).
#include <sys/types.h>

#include <string>
#include <vector>

struct ThreadWait {
    enum class Kind { Running, WithoutLimit, WithLimit, Unknown };
    Kind kind = Kind::Unknown;
    bool polls = false;   // in poll, ppoll, select or epoll_wait
    std::string syscall;  // the kernel's line, for failure messages

    // The wait thread `tid` of this process sits in now.
    static ThreadWait Read(pid_t tid);
    // The ids of this process's threads.
    static std::vector<pid_t> Threads();
    // The one thread that is in `after` and not in `before` (0 unless
    // exactly one is new).
    static pid_t NewThread(const std::vector<pid_t>& before, const std::vector<pid_t>& after);
    // The calling thread's id.
    static pid_t Self();

    bool Asleep() const { return kind == Kind::WithoutLimit || kind == Kind::WithLimit; }
    bool Polls() const { return polls; }
};
