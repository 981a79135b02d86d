#pragma once
// SIGTERM and SIGINT as a request to end the program in order: the handler
// only raises a flag; the UI thread's message loop sees it and ends the
// program the way it always ends (settings saved, threads stopped,
// temporary files deleted), with exit code 0.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/system/WakePipe.h"

namespace termination {

// Installs the handlers (before any thread starts, so every thread inherits
// nothing but the default mask).  Safe to call more than once.
void InstallHandlers();
// True once a termination signal arrived.
bool Requested();
// Takes the request: true exactly once after a signal arrived.
bool TakeRequest();
// Calls `wake` on a thread of its own (blocked until then) each time a
// signal arrives, so a loop waiting without a time limit sees the request,
// until destroyed; and again every kRewakeMs for as long as the request is
// not taken (a wake lost in the window system leaves no loop asleep).
// Without the handlers installed it starts no thread.
class RequestWaker {
public:
    static constexpr int kRewakeMs = 100;
    explicit RequestWaker(std::function<void()> wake);
    ~RequestWaker();
    RequestWaker(const RequestWaker&) = delete;
    RequestWaker& operator=(const RequestWaker&) = delete;

private:
    std::function<void()> wake_;
    std::atomic<bool> stop_{false};
    WakePipe stopPipe_;
    std::thread thread_;
};
// For tests: forget a request.
void ResetForTesting();

}  // namespace termination
