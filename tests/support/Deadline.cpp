/*
 * Both waits share one polling loop: WaitForExit hands WaitUntil a non-blocking waitpid as its
 * condition, and the loop pauses between checks until that holds or the Deadline has passed.
 */
#include "support/Deadline.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace testsupport {

int Deadline::RemainingMs() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when_ - Clock::now()).count();
    // A passed deadline gives 0, not a negative number, which poll() would take as waiting for
    // ever; a very long one is cut to 2^30 ms to fit an int.
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

std::string Deadline::Limit() const
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count();
    // 120000 ms reads "120 s", but 1500 ms stays "1500 ms", so no fraction is lost.
    return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

namespace {

// Short pauses between checks, growing to 20 ms: quick for fast events,
// cheap for slow ones.
class Pause {
public:
    void operator()()
    {
        std::this_thread::sleep_for(step_);
        // The steps run 0.25, 0.5, 1, 2, 4, 8, 16 ms and then stay at 20.
        step_ = std::min(step_ * 2, std::chrono::microseconds(20000));
    }

private:
    std::chrono::microseconds step_{250};
};

}  // namespace

::testing::AssertionResult WaitUntil(const std::string& what, const std::function<bool()>& ready,
                                     const Deadline& deadline)
{
    Pause pause;
    for (;;) {
        // Checked once more after the deadline, so a stalled checker still
        // gets its answer.
        const bool last = deadline.Passed();
        if (ready()) return ::testing::AssertionSuccess();
        if (last) return ::testing::AssertionFailure() << "waited " << deadline.Limit() << " for " << what;
        pause();
    }
}

::testing::AssertionResult WaitForExit(pid_t pid, const std::string& what, int* status, const Deadline& deadline)
{
    int st = 0;
    pid_t got = 0;
    const auto result = WaitUntil(what, [&] {
        do got = ::waitpid(pid, &st, WNOHANG);
        while (got < 0 && errno == EINTR);
        // 0 means the child still runs. An error ends the wait too, so a pid that is no child
        // fails at once, not at the deadline.
        return got != 0;
    }, deadline);
    if (!result) return result;
    if (got < 0) return ::testing::AssertionFailure() << "no child process " << pid << " to wait for: " << what;
    if (status) *status = st;
    return result;
}

}  // namespace testsupport
