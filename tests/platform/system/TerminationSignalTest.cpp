#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "platform/system/TerminationSignal.h"
#include "support/Deadline.h"

namespace {

// The handlers stay the program's own only for the test.
struct DefaultHandlersAfter {
    ~DefaultHandlersAfter()
    {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        termination::ResetForTesting();
    }
};

TEST(TerminationSignal, ASignalWakesALoopThatWaitsWithoutATimeLimit)
{
    DefaultHandlersAfter restore;
    termination::InstallHandlers();
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    {
        termination::RequestWaker waker([&] {
            std::lock_guard<std::mutex> g(m);
            ++wakes;
            cv.notify_all();
        });
        for (int signal : {SIGTERM, SIGINT}) {
            std::unique_lock<std::mutex> g(m);
            const int before = wakes;
            g.unlock();
            std::raise(signal);
            g.lock();
            // The loop's side: it sleeps until the waker calls, then takes
            // the request exactly once.
            ASSERT_TRUE(cv.wait_until(g, testsupport::Deadline().When(), [&] { return wakes > before; }));
            EXPECT_TRUE(termination::TakeRequest());
            EXPECT_FALSE(termination::TakeRequest());
        }
    }  // the waker's thread ends with it
    // One wake a signal at least; a loop slower than the waker's repeat to
    // take its request is woken again, which is harmless.
    EXPECT_GE(wakes, 2);
}

TEST(TerminationSignal, ARequestNobodyTookIsWokenForAgain)
{
    // The loop's wait may miss a wake (it came as the wait began): as long
    // as the request is not taken, the waker wakes again.
    DefaultHandlersAfter restore;
    termination::InstallHandlers();
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    {
        termination::RequestWaker waker([&] {
            std::lock_guard<std::mutex> g(m);
            ++wakes;
            cv.notify_all();
        });
        std::raise(SIGTERM);
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_until(g, testsupport::Deadline().When(), [&] { return wakes >= 3; }));
        EXPECT_TRUE(termination::TakeRequest());
    }
}

TEST(TerminationSignal, AWakerWithNoSignalNeverCallsAndEndsAtOnce)
{
    bool called = false;
    { termination::RequestWaker waker([&] { called = true; }); }
    EXPECT_FALSE(called);
}

}  // namespace
