// The page's long edits off the UI thread: input that comes while one runs
// is queued or refused as its rule says, the edit reaches the "document" in
// one go on the calling thread, and what was queued sees it whole.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "editor/commands/EditRunner.h"
#include "support/Deadline.h"

namespace {

// Holds a run's work until the test lets it go.
class RunGate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> g(lock_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> g(lock_);
        cv_.wait(g, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A runner whose wake only notes that the UI thread is asked to collect,
// as the page's posted message does.
struct RunnerRig {
    EditRunner runner;
    std::atomic<int> wakes{0};
    std::vector<std::string> events;  // UI thread only
    int ringsOn = 0, ringsOff = 0;
    RunnerRig()
    {
        EditRunner::Hooks hooks;
        hooks.showBusy = [this](bool on) { (on ? ringsOn : ringsOff)++; };
        hooks.wake = [this] { wakes++; };
        hooks.log = [this](const std::string& line) { events.push_back("log " + line); };
        runner.SetHooks(std::move(hooks));
    }
    // Waits for the wake of the run going, then collects it as the page does.
    void CollectAtWake(int wake)
    {
        ASSERT_TRUE(testsupport::WaitUntil("the run's wake", [&] { return wakes.load() >= wake; }));
        runner.Collect();
    }
};

// The "document": a list of pixels the UI thread reads; the run computes a
// new list from a copy and its apply swaps it in.
struct Doc {
    std::vector<int> pixels = {1, 2, 3};
};

EditRunner::Work DoubleEveryPixel(Doc& doc, RunGate& gate, std::vector<std::string>& events)
{
    std::vector<int> copy = doc.pixels;
    return [&doc, &gate, &events, copy](const std::atomic<bool>&) mutable -> EditRunner::Apply {
        gate.Wait();
        for (int& p : copy) p *= 2;
        return [&doc, &events, copy] {
            doc.pixels = copy;
            events.push_back("applied");
        };
    };
}

}  // namespace

TEST(EditRunner, InputWhileARunIsBusyIsQueuedRefusedOrRunAsItsRuleSays)
{
    RunnerRig rig;
    Doc doc;
    RunGate gate;
    ASSERT_TRUE(rig.runner.Start("double", DoubleEveryPixel(doc, gate, rig.events)));
    ASSERT_TRUE(rig.runner.Busy());
    EXPECT_FALSE(rig.runner.Start("another", DoubleEveryPixel(doc, gate, rig.events))) << "one run at a time";
    EXPECT_EQ(rig.ringsOn, 1);
    struct Case {
        const char* what;
        WhileBusy rule;
        BusyAnswer answer;
        bool runsAtOnce;
    };
    const Case cases[] = {
        {"undo", WhileBusy::Queue, BusyAnswer::Queued, false},
        {"click", WhileBusy::Refuse, BusyAnswer::Refused, false},
        {"about", WhileBusy::Run, BusyAnswer::Ran, true},
        {"redo", WhileBusy::Queue, BusyAnswer::Queued, false},
        {"tool", WhileBusy::Refuse, BusyAnswer::Refused, false},
    };
    std::vector<std::string> ran;
    for (const Case& c : cases) {
        const std::string what = c.what;
        // What a queued input sees is the document once the edit is whole.
        const BusyAnswer answer = rig.runner.Offer(what, c.rule, [&ran, &doc, what] {
            ran.push_back(what + " saw " + std::to_string(doc.pixels[0]));
        });
        EXPECT_EQ(answer, c.answer) << what;
        EXPECT_EQ(!ran.empty() && ran.back() == what + " saw 1", c.runsAtOnce) << what;
    }
    EXPECT_EQ(ran, std::vector<std::string>{"about saw 1"});
    EXPECT_EQ(rig.runner.QueuedCount(), 2u);
    // The document is untouched while the run works.
    EXPECT_EQ(doc.pixels, (std::vector<int>{1, 2, 3}));
    gate.Open();
    rig.CollectAtWake(1);
    EXPECT_EQ(doc.pixels, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(ran, (std::vector<std::string>{"about saw 1", "undo saw 2", "redo saw 2"}))
        << "the queued input ran after the edit, in order; the refused never ran";
    EXPECT_FALSE(rig.runner.Busy());
    EXPECT_EQ(rig.ringsOn, 1);
    EXPECT_EQ(rig.ringsOff, 1);
    // The log says what became of each input.
    const auto logged = [&](const std::string& line) {
        for (const std::string& e : rig.events)
            if (e == "log " + line) return true;
        return false;
    };
    EXPECT_TRUE(logged("editor busy: click refused while double runs"));
    EXPECT_TRUE(logged("editor busy: undo queued behind double"));
    EXPECT_TRUE(logged("editor busy: undo runs now"));
    EXPECT_TRUE(logged("edit run: double done"));
    // Idle again: input runs at once, whatever its rule.
    EXPECT_EQ(rig.runner.Offer("click", WhileBusy::Refuse, [&ran] { ran.push_back("idle click"); }), BusyAnswer::Ran);
    EXPECT_EQ(ran.back(), "idle click");
}

TEST(EditRunner, TheApplyComesBeforeTheQueueAndARunStartedByTheQueueHoldsTheRest)
{
    RunnerRig rig;
    Doc doc;
    RunGate first, second;
    ASSERT_TRUE(rig.runner.Start("first", DoubleEveryPixel(doc, first, rig.events)));
    // A queued paste that starts a run of its own, and an undo behind it.
    rig.runner.Offer("paste", WhileBusy::Queue, [&] {
        rig.events.push_back("paste starts");
        ASSERT_TRUE(rig.runner.Start("second", DoubleEveryPixel(doc, second, rig.events)));
    });
    rig.runner.Offer("undo", WhileBusy::Queue, [&] { rig.events.push_back("undo at " + std::to_string(doc.pixels[0])); });
    first.Open();
    rig.CollectAtWake(1);
    EXPECT_TRUE(rig.runner.Busy()) << "the second run holds the undo";
    EXPECT_EQ(doc.pixels[0], 2);
    EXPECT_EQ(rig.runner.QueuedCount(), 1u);
    second.Open();
    rig.CollectAtWake(2);
    EXPECT_FALSE(rig.runner.Busy());
    std::vector<std::string> order;
    for (const std::string& e : rig.events)
        if (e.rfind("log ", 0) != 0) order.push_back(e);
    EXPECT_EQ(order, (std::vector<std::string>{"applied", "paste starts", "applied", "undo at 4"}));
    EXPECT_EQ(rig.ringsOn, 1) << "one ring from the first start to the end of the queue";
    EXPECT_EQ(rig.ringsOff, 1);
}

TEST(EditRunner, StopDropsTheEditAndTheQueueAndFinishAppliesIt)
{
    {
        RunnerRig rig;
        Doc doc;
        RunGate gate;
        ASSERT_TRUE(rig.runner.Start("double", DoubleEveryPixel(doc, gate, rig.events)));
        bool undone = false;
        rig.runner.Offer("undo", WhileBusy::Queue, [&] { undone = true; });
        gate.Open();
        rig.runner.Stop();  // the page goes: its thread is joined here
        EXPECT_FALSE(rig.runner.Busy());
        EXPECT_EQ(doc.pixels, (std::vector<int>{1, 2, 3})) << "never half changed, never changed";
        EXPECT_FALSE(undone);
        EXPECT_EQ(rig.ringsOff, 1);
        rig.runner.Collect();  // the wake that comes after changes nothing
        EXPECT_EQ(doc.pixels, (std::vector<int>{1, 2, 3}));
    }
    {
        RunnerRig rig;
        Doc doc;
        RunGate gate;
        ASSERT_TRUE(rig.runner.Start("double", DoubleEveryPixel(doc, gate, rig.events)));
        bool undone = false;
        rig.runner.Offer("undo", WhileBusy::Queue, [&] { undone = true; });
        gate.Open();
        rig.runner.Finish();  // the page is swapped out or asked to close
        EXPECT_EQ(doc.pixels, (std::vector<int>{2, 4, 6}));
        EXPECT_TRUE(undone);
        EXPECT_FALSE(rig.runner.Busy());
    }
}

TEST(EditRunner, WithoutAWindowARunIsDoneAtOnceOnTheCallingThread)
{
    EditRunner runner;
    Doc doc;
    RunGate gate;
    gate.Open();
    std::vector<std::string> events;
    ASSERT_TRUE(runner.Start("double", DoubleEveryPixel(doc, gate, events)));
    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(doc.pixels, (std::vector<int>{2, 4, 6}));
}
