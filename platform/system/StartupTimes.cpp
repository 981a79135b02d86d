#include "platform/system/StartupTimes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "platform/system/StartupWatch.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

uint64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

struct StartupTrace {
    bool enabled = false;
    uint64_t originNs = 0;  // 0: the first mark's time
    std::mutex lock;
    std::set<std::string> written;
    std::set<std::string> traced;
};

StartupTrace& Trace()
{
    static StartupTrace* trace = [] {
        auto* t = new StartupTrace;  // never freed: marks may come from any thread until exit
        const char* v = std::getenv("BRISVANE_STARTUP_TIMES");
        if (v && *v) {
            t->enabled = true;
            errno = 0;
            char* end = nullptr;
            const unsigned long long ns = std::strtoull(v, &end, 10);
            if (errno == 0 && end && *end == '\0' && ns > 1) t->originNs = ns;
        }
        return t;
    }();
    return *trace;
}

}  // namespace

void MarkStartup(const char* what)
{
    if (!what) return;
    StartupTrace& t = Trace();
    // The trace and the start-up's watch hear of every step, the first
    // time it is done, from main on: a start that stalls shows where.
    if (trace::On() || t.enabled) {
        std::lock_guard<std::mutex> g(t.lock);
        if (!t.traced.insert(what).second) return;
        if (trace::On()) trace::Write(traceline::StartupStep(what));
    }
    StartupWatch::ReachedInCurrent(what);
    if (!t.enabled) return;
    const uint64_t now = MonotonicNs();
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.written.insert(what).second) return;
    if (t.originNs == 0) t.originNs = now;
    const double ms = now >= t.originNs ? static_cast<double>(now - t.originNs) / 1e6 : 0.0;
    std::fprintf(stderr, "startup %.1f %s\n", ms, what);
    std::fflush(stderr);
}
