// A job that follows the newest request: a request made while another
// computes replaces the one waiting, so the UI takes the newest result and
// the replaced work never runs; a cancel stops the one computing and nothing
// asked for before it is ever taken; with no wake a request is done at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "editor/tools/base/LatestJob.h"
#include "support/Deadline.h"

namespace {

// Holds a work until the test lets it go, and says when it began.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> g(lock_);
        open_ = true;
        cv_.notify_all();
    }
    // Waits to be let go, or until `stop` rises; true when let go.
    bool Wait(const std::atomic<bool>& stop)
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            entered_ = true;
        }
        std::unique_lock<std::mutex> g(lock_);
        while (!open_ && !stop) cv_.wait_for(g, std::chrono::milliseconds(1));
        return open_;
    }
    bool Entered()
    {
        std::lock_guard<std::mutex> g(lock_);
        return entered_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool open_ = false;
    bool entered_ = false;
};

struct Rig {
    LatestJob<int> job;
    std::atomic<int> wakes{0};
    std::mutex ranLock;
    std::vector<int> ran;  // the values whose work ran
    Rig()
    {
        job.SetWake([this] { wakes++; });
    }
    LatestJob<int>::Work Value(int value, Gate* gate = nullptr)
    {
        return [this, value, gate](int& out, const std::atomic<bool>& stop) {
            if (gate && !gate->Wait(stop)) return false;
            {
                std::lock_guard<std::mutex> g(ranLock);
                ran.push_back(value);
            }
            out = value;
            return true;
        };
    }
    std::vector<int> Ran()
    {
        std::lock_guard<std::mutex> g(ranLock);
        return ran;
    }
};

}  // namespace

TEST(LatestJob, ANewerRequestReplacesTheOneWaitingAndTheNewestResultIsTaken)
{
    Rig rig;
    Gate gate;
    rig.job.Request(rig.Value(1, &gate));
    ASSERT_TRUE(testsupport::WaitUntil("the first work to begin", [&] { return gate.Entered(); }));
    // Two more while the first computes: the second is replaced unrun.
    rig.job.Request(rig.Value(2));
    const uint64_t newest = rig.job.Request(rig.Value(3));
    EXPECT_TRUE(rig.job.Pending());
    int taken = 0;
    EXPECT_FALSE(rig.job.Take(taken)) << "nothing finished yet";
    gate.Open();
    ASSERT_TRUE(testsupport::WaitUntil("both to finish", [&] { return rig.job.Finished() == 2; }));
    EXPECT_FALSE(rig.job.Pending());
    EXPECT_EQ(rig.Ran(), (std::vector<int>{1, 3}));
    EXPECT_EQ(rig.wakes.load(), 2);
    uint64_t number = 0;
    ASSERT_TRUE(rig.job.Take(taken, &number));
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(number, newest);
    EXPECT_FALSE(rig.job.Take(taken)) << "a result is taken once";
}

TEST(LatestJob, ACancelStopsTheOneComputingAndNothingAskedBeforeItIsTaken)
{
    Rig rig;
    Gate gate;
    rig.job.Request(rig.Value(1, &gate));
    ASSERT_TRUE(testsupport::WaitUntil("the work to begin", [&] { return gate.Entered(); }));
    rig.job.Request(rig.Value(2));
    // Returns only once the computing work gave up: it sees `stop` rise.
    rig.job.Cancel();
    EXPECT_FALSE(rig.job.Pending());
    EXPECT_TRUE(rig.Ran().empty());
    int taken = 0;
    EXPECT_FALSE(rig.job.Take(taken));
    // A finished result not yet taken goes with a cancel too.
    rig.job.Request(rig.Value(4));
    ASSERT_TRUE(testsupport::WaitUntil("the next to finish", [&] { return rig.job.Finished() == 1; }));
    rig.job.Cancel();
    EXPECT_FALSE(rig.job.Take(taken));
    // The job goes on working after a cancel.
    rig.job.Request(rig.Value(5));
    ASSERT_TRUE(testsupport::WaitUntil("the last to finish", [&] { return rig.job.Finished() == 2; }));
    ASSERT_TRUE(rig.job.Take(taken));
    EXPECT_EQ(taken, 5);
}

TEST(LatestJob, WithoutAWakeARequestIsDoneAtOnce)
{
    LatestJob<int> job;
    int calls = 0;
    job.Request([&calls](int& out, const std::atomic<bool>&) {
        ++calls;
        out = 7;
        return true;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(job.Pending());
    int taken = 0;
    ASSERT_TRUE(job.Take(taken));
    EXPECT_EQ(taken, 7);
    // A failed work leaves nothing to take.
    job.Request([](int&, const std::atomic<bool>&) { return false; });
    EXPECT_FALSE(job.Take(taken));
}
