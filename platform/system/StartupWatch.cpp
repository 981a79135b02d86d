/*
 * Waits on a thread of its own for a start-up to finish and, if the limit passes first, hands a
 * callback one sentence with the steps done so far. Marks arrive through a process-wide pointer,
 * are collected under the watch's own lock, and the window step sets the end flag that wakes the
 * thread. SetCurrent makes a watch reachable for marks and Start sets the clock; neither does the
 * other's work.
 */
#include "platform/system/StartupWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<StartupWatch*> g_current{nullptr};
std::mutex g_currentLock;  // held while a step is handed to the current watch

constexpr std::chrono::milliseconds kDefaultLimit{10000};

}  // namespace

StartupWatch::StartupWatch(std::string programName, Report report)
    : programName_(std::move(programName)), report_(std::move(report))
{
}

StartupWatch::~StartupWatch()
{
    {
        // ReachedInCurrent holds this same lock while it uses the watch, so after this block no
        // mark that came through the pointer is still inside it.
        std::lock_guard<std::mutex> g(g_currentLock);
        StartupWatch* self = this;
        // Clears the pointer only while it names this watch; a later one set in its place stays.
        g_current.compare_exchange_strong(self, nullptr);
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        ended_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StartupWatch::Start(std::chrono::milliseconds limit)
{
    if (thread_.joinable()) return;
    thread_ = std::thread([this, limit] { Run(limit); });
}

void StartupWatch::Reached(std::string_view step)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (ended_) return;
        // The window step only ends the watch and is not listed; a repeated step keeps its first
        // place.
        if (step == kStartupWindowShown)
            ended_ = true;
        else if (std::find(steps_.begin(), steps_.end(), step) == steps_.end())
            steps_.emplace_back(step);
    }
    changed_.notify_all();
}

bool StartupWatch::Ended() const
{
    std::lock_guard<std::mutex> g(lock_);
    return ended_;
}

void StartupWatch::Run(std::chrono::milliseconds limit)
{
    std::vector<std::string> steps;
    {
        std::unique_lock<std::mutex> g(lock_);
        // True means ended, even right at the limit. Otherwise the steps are copied, so the report
        // runs without the lock and marks need not wait for it.
        if (changed_.wait_for(g, limit, [this] { return ended_; })) return;
        steps = steps_;
    }
    if (report_) report_(Sentence(programName_, limit, steps));
}

std::string StartupWatch::Sentence(const std::string& programName, std::chrono::milliseconds limit,
                                   const std::vector<std::string>& steps)
{
    const long long ms = static_cast<long long>(limit.count());
    // 10000 gives "10 s", 1500 gives "1500 ms".
    const std::string after = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    std::string s = programName + " has not shown its window " + after + " after it started; steps done: ";
    if (steps.empty()) s += "none";
    for (size_t i = 0; i < steps.size(); ++i) s += (i ? ", " : "") + steps[i];
    s += ". It is still starting.";
    return s;
}

void StartupWatch::SetCurrent(StartupWatch* watch)
{
    std::lock_guard<std::mutex> g(g_currentLock);
    g_current.store(watch);
}

void StartupWatch::ReachedInCurrent(std::string_view step)
{
    // A cheap way out without the lock; the pointer is read again under it, since the watch may
    // have gone in between.
    if (!g_current.load()) return;
    std::lock_guard<std::mutex> g(g_currentLock);
    if (StartupWatch* watch = g_current.load()) watch->Reached(step);
}

std::chrono::milliseconds StartupWatch::LimitFromEnvironment()
{
    const char* v = std::getenv("BRISVANE_STARTUP_LIMIT_MS");
    if (!v || !*v) return kDefaultLimit;
    errno = 0;
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    // "5s", "0", "-1" and a number out of range all fall back to the default.
    if (errno != 0 || !end || *end != '\0' || ms <= 0) return kDefaultLimit;
    return std::chrono::milliseconds(ms);
}
