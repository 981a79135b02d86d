// A termination signal ends the window's message loop whenever it comes:
// before the loop's first wait, and while the loop waits even when the
// window system loses the wake-up.  The back end here really waits until it
// is woken, and drops the wakes the test says it loses.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

#include "support/FakeWindowBackend.h"
#include "platform/system/TerminationSignal.h"
#include "support/Deadline.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

class WaitingBackend : public FakeWindowBackend {
public:
    void WaitEvents(MessageQueue& queue, uint32_t timeoutMs) override
    {
        FakeWindowBackend::WaitEvents(queue, timeoutMs);
        std::unique_lock<std::mutex> g(m_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait(g, [this] { return woken_; });
        woken_ = false;
        --waiting_;
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> g(m_);
        if (lose_ > 0) {
            --lose_;
            ++lost_;
            return;
        }
        woken_ = true;
        cv_.notify_all();
    }
    // The next `n` wakes are lost (-1: every one).
    void LoseWakes(int n)
    {
        std::lock_guard<std::mutex> g(m_);
        lose_ = n < 0 ? INT32_MAX : n;
    }
    int Lost()
    {
        std::lock_guard<std::mutex> g(m_);
        return lost_;
    }
    // Waits until the loop sleeps in its wait.
    bool AwaitSleeper()
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_until(g, testsupport::Deadline().When(), [this] { return waiting_ > 0; });
    }
    // Lets a loop that failed go, so the test ends.
    void Release()
    {
        std::lock_guard<std::mutex> g(m_);
        lose_ = 0;
        woken_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
    int waiting_ = 0;
    int lose_ = 0;
    int lost_ = 0;
};

struct TerminationLoopTest : ::testing::Test {
    void SetUp() override
    {
        termination::ResetForTesting();
        termination::InstallHandlers();
        ASSERT_EQ(window.OnCreate(), 1);  // the signal's waker starts here
        ASSERT_EQ(window.OnInitDialog(false), 1);
    }
    void TearDown() override
    {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        termination::ResetForTesting();
    }
    // Runs the main loop on a thread of its own; true when it ended by the
    // request (the window ended as at the session's end).
    bool LoopEndsAfter(const std::function<void()>& meanwhile)
    {
        std::promise<int> ended;
        std::future<int> result = ended.get_future();
        std::thread loop([&] { ended.set_value(window.RunMessageLoop()); });
        meanwhile();
        const bool inTime = result.wait_until(testsupport::Deadline().When()) == std::future_status::ready;
        if (!inTime) {
            window.PostQuit();
            backend.Release();
        }
        loop.join();
        return inTime && result.get() == 0;
    }
    WaitingBackend backend;
    CRenderWindow window{&backend};
};

}  // namespace

TEST_F(TerminationLoopTest, ASignalBeforeTheFirstWaitEndsTheLoopWithoutAWake)
{
    // The signal comes right after the handler and its waker are in place,
    // before the loop has waited once, and no wake ever reaches the wait.
    backend.LoseWakes(-1);
    std::raise(SIGTERM);
    EXPECT_TRUE(LoopEndsAfter([] {}));
    EXPECT_FALSE(termination::Requested()) << "the loop took the request";
}

TEST_F(TerminationLoopTest, ASignalWhoseWakeIsLostStillEndsTheWaitingLoop)
{
    EXPECT_TRUE(LoopEndsAfter([this] {
        ASSERT_TRUE(backend.AwaitSleeper());
        backend.LoseWakes(1);
        std::raise(SIGTERM);
    }));
    EXPECT_EQ(backend.Lost(), 1);
}
