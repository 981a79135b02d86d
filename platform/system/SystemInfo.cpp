/*
 * Thin wrappers over the system's clocks, processor count and scheduler; they share no state, and
 * the priority calls act on the calling thread alone.
 */
#include "platform/system/SystemInfo.h"

#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

uint64_t MonotonicMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so the count starts again at 0 after 4294967296 ms, about 49.7 days.
uint32_t GetTickCountMs() { return static_cast<uint32_t>(MonotonicMs()); }

int64_t UnixTimeSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int ProcessorCount()
{
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

void SetCurrentThreadPriority(ThreadPriority priority)
{
    // Linux keeps a nice value per thread, so setpriority with a thread id leaves the other
    // threads as they are.
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    switch (priority) {
    case ThreadPriority::Idle: {
        sched_param sp{};
        // If the idle policy is refused, the weakest nice value stands in for it.
        if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &sp) != 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
        break;
    }
    case ThreadPriority::BelowNormal:
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
        break;
    case ThreadPriority::Normal: {
        sched_param sp{};
        // Leaves the idle policy first; the nice value alone would not undo it.
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &sp);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
        break;
    }
    }
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
