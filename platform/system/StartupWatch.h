#pragma once
// A start-up that stalls says so.  The watch collects the start-up's steps
// (the marks of StartupTimes.h) and, when the main window has not been shown
// within a limit, reports once, in one sentence, which steps were done: the
// user learns that the program is still starting and where it waits (the
// window system that does not answer, say), instead of a silent process.
//
// Any thread may call Reached; the step kStartupWindowShown ends the watch.
// The report runs on the watch's own thread.  The destructor ends the watch
// and joins that thread, so the report never outlives its owner.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The step after which the program's window is up: the watch ends there.
inline constexpr const char* kStartupWindowShown = "window shown";

class StartupWatch {
public:
    using Report = std::function<void(const std::string&)>;

    StartupWatch(std::string programName, Report report);
    ~StartupWatch();
    StartupWatch(const StartupWatch&) = delete;
    StartupWatch& operator=(const StartupWatch&) = delete;

    // Starts the clock: the report comes `limit` from now unless the window
    // has been shown by then.  Once only.
    void Start(std::chrono::milliseconds limit);
    void Reached(std::string_view step);
    bool Ended() const;

    // The report's sentence for these steps done (in the order reached).
    static std::string Sentence(const std::string& programName, std::chrono::milliseconds limit,
                                const std::vector<std::string>& steps);

    // The watch MarkStartup tells of its steps (none: nothing is told).
    static void SetCurrent(StartupWatch* watch);
    static void ReachedInCurrent(std::string_view step);

    // The limit: BRISVANE_STARTUP_LIMIT_MS when it is a positive number of
    // milliseconds, else 10 s.
    static std::chrono::milliseconds LimitFromEnvironment();

private:
    void Run(std::chrono::milliseconds limit);

    const std::string programName_;
    const Report report_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> steps_;
    bool ended_ = false;
    std::thread thread_;
};
