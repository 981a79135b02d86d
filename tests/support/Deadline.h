#pragma once
// Waiting in tests.  A test waits for the event itself (a condition, a
// child's exit, a file's last bytes), never for a number of short sleeps,
// and gives up only at a deadline long enough for a busy machine: a helper
// process may be stalled for many seconds and still be right.
//
//     ASSERT_TRUE(testsupport::WaitUntil("the job to complete", [&] { return Done(); }));
//     cv.wait_until(lock, testsupport::Deadline().When(), [&] { return ready; });
//
// On giving up the failure names what was awaited.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// How long any test waits for anything before it fails.
inline constexpr std::chrono::seconds kWaitLimit{120};

// The moment a wait gives up; starts counting when made.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    // Tests keep the default.  Only the tests of waiting itself shorten it.
    explicit Deadline(Clock::duration limit = kWaitLimit) : limit_(limit), when_(Clock::now() + limit) {}
    bool Passed() const { return Clock::now() >= when_; }
    Clock::time_point When() const { return when_; }
    // What is left, in milliseconds (0 once passed): for poll() and friends.
    int RemainingMs() const;
    // "120 s": for messages.
    std::string Limit() const;

private:
    Clock::duration limit_;
    Clock::time_point when_;
};

// Checks ready() until it holds (a few milliseconds apart).  Fails naming
// `what` ("waited 120 s for <what>") when the deadline passes first.
::testing::AssertionResult WaitUntil(const std::string& what, const std::function<bool()>& ready,
                                     const Deadline& deadline = Deadline());

// Waits for the child process `pid` to end and reaps it; its wait status in
// *status.  Fails naming `what` when the deadline passes first (the child is
// then left running; the caller decides whether to kill it).
::testing::AssertionResult WaitForExit(pid_t pid, const std::string& what, int* status = nullptr,
                                       const Deadline& deadline = Deadline());

}  // namespace testsupport
