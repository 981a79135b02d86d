#pragma once
// Helpers of the algorithm dialog and progress box tests: a slow fake
// algorithm the test holds at a gate, and script steps that wait for a
// condition while the dialog's loop keeps running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "DialogHarness.h"
#include "core/CAlgorithm.h"
#include "core/CAlgorithmThread.h"
#include "platform/SystemInfo.h"
#include "support/Deadline.h"

// Reports progress 40, then waits at its gate until the test opens it or the
// run is cancelled.  A cancelled run stops as every algorithm does: it
// returns 0 after having written part of its result, and WasCancelled says
// so; otherwise it fills the destination with `fill` and returns
// `runResult`.
class GatedAlgorithm : public CAlgorithm {
public:
    int Run() override
    {
        ++runs;
        startStamp = ++Clock();
        PixelBuffer16* dst = Destination();
        if (dst && dst->pixels && Source() && Source()->pixels && dst->count > 0)
            std::memcpy(dst->pixels, fill, sizeof fill);  // a first pixel already changed
        SetProgress(40);
        reached = true;
        while (!released && !CheckCancel()) SleepMs(1);
        reached = false;
        if (WasCancelled()) {
            ++cancelled;
            endStamp = ++Clock();
            return 0;
        }
        if (dst && dst->pixels) {
            uint16_t* p = dst->pixels;
            for (size_t i = 0; i < dst->count; ++i, p += 4) std::memcpy(p, fill, sizeof fill);
        }
        ++finished;
        endStamp = ++Clock();
        return runResult;
    }
    // Counts starts and ends of every run, to tell their order.
    static std::atomic<int>& Clock()
    {
        static std::atomic<int> clock{0};
        return clock;
    }
    std::atomic<int> startStamp{0};
    std::atomic<int> endStamp{0};
    std::atomic<bool> released{false};
    std::atomic<bool> reached{false};
    std::atomic<int> runs{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> finished{0};
    int runResult = 1;
    uint16_t fill[4] = {60000, 30000, 0, 50000};
};

// The algorithm thread with two help threads for one test.
struct RunningAlgorithmThread {
    RunningAlgorithmThread() { GetAlgorithmThread().Start(2); }
    ~RunningAlgorithmThread()
    {
        GetAlgorithmThread().Stop();
        SetAlgorithmListener(nullptr);
    }
};

// A step that runs again (the loop keeps going meanwhile) until pred holds;
// at the tests' common deadline it fails the test and goes on.
struct WaitFor {
    WaitFor(DialogHarness& harness, std::function<bool()> condition) : h(&harness), pred(std::move(condition)) {}
    void operator()() const
    {
        const auto now = std::chrono::steady_clock::now();
        if (*deadline == std::chrono::steady_clock::time_point{}) *deadline = now + testsupport::kWaitLimit;
        if (pred()) return;
        if (now > *deadline) {
            ADD_FAILURE() << "waited " << testsupport::kWaitLimit.count() << " s for the dialog's condition";
            return;
        }
        SleepMs(1);
        h->script.insert(h->script.begin() + static_cast<long>(h->next), *this);
    }
    DialogHarness* h;
    std::function<bool()> pred;
    std::shared_ptr<std::chrono::steady_clock::time_point> deadline =
        std::make_shared<std::chrono::steady_clock::time_point>();
};
