// The algorithm thread: starting, completion, busy and cancel, listeners
// going away, cancelled passes and shutting the threads down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"

namespace {

// Runs until cancelled (at most until the tests' common deadline), or for
// spinMs when that is set; returns 1 only when it was not cancelled.  Never
// runs twice at once.
class UntilCancelled : public CAlgorithm {
public:
    std::atomic<int> runs{0};
    std::atomic<int> overlapping{0};
    std::atomic<int> inside{0};
    std::atomic<int> started{0};
    int spinMs = -1;  // < 0: until cancelled
    int Run() override
    {
        if (inside.fetch_add(1) != 0) ++overlapping;
        ++runs;
        started = 1;
        int cancelled = 0;
        if (spinMs < 0) {
            cancelled = testsupport::WaitUntil("the cancel", [this] { return IsCancelled() != 0; }) ? 1 : 0;
        } else {
            const uint64_t end = MonotonicMs() + static_cast<uint64_t>(spinMs);
            while (MonotonicMs() < end) {
                if (IsCancelled()) {
                    cancelled = 1;
                    break;
                }
                std::this_thread::yield();
            }
        }
        --inside;
        return cancelled ? 0 : 1;
    }
};

// Reports progress as fast as it can until cancelled.
class ProgressFlood : public CAlgorithm {
public:
    std::atomic<int> started{0};
    int Run() override
    {
        started = 1;
        for (int i = 0; !IsCancelled(); ++i) SetProgress(i % 101);
        return 0;
    }
};

// A banded pass over rows; the band holding `cancelRow` raises cancel.
class CancelInPass : public CAlgorithm {
public:
    int cancelRow = 0;
    std::atomic<int> processed{0};
    int cancelledInRun = -1;
    int wasCancelled = -1;
    int Run() override
    {
        if (!PrepareBands(0, 2)) return 0;
        const int ok = RunBands(this);
        cancelledInRun = IsCancelled();  // still visible to Run after the pass
        wasCancelled = WasCancelled();
        return ok;
    }
    int ProcessBand(BandTask* t) override
    {
        ++processed;
        if (cancelRow >= t->innerFirst && cancelRow < t->innerEnd) {
            GetAlgorithmThread().Cancel();
        } else {
            // Other bands wait for the cancel, so no thread can race through
            // the whole pass before it is raised.
            (void)testsupport::WaitUntil("the cancel", [this] { return IsCancelled() != 0; });
        }
        for (int32_t i = 0; i < t->destBand->height; ++i) t->destBand->At(0, i)[0] = 9;
        return 1;
    }
};

intptr_t CompletionResult(const RecordingListener& l, int commandId)
{
    for (const auto& m : l.Messages())
        if (m.wParam == commandId + 1000) return m.lParam;
    return -1;
}

}  // namespace

TEST(AlgorithmThread, RunsAndPostsCompletionWithResult)
{
    ScopedAlgorithmThread thread(2);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    UntilCancelled alg;
    alg.spinMs = 0;
    PixelBuffer16 src, dst;
    int params = 42;
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, &params, 7), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(alg.Source(), &src);
    EXPECT_EQ(alg.Destination(), &dst);
    EXPECT_EQ(alg.Parameters(), &params);
    const auto messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, SPM_PROGRESS);
    EXPECT_EQ(messages[0].wParam, 1007);
    EXPECT_EQ(messages[0].lParam, 1);
    EXPECT_EQ(GetAlgorithmThread().CurrentAlgorithm(), nullptr);
    EXPECT_EQ(IsCancelled(), 0);
}

TEST(AlgorithmThread, HelpThreadCountIsClampedAndFollowsProcessors)
{
    CAlgorithmThread& t = GetAlgorithmThread();
    for (int asked : {-3, 0, 1, 5, 8, 64}) {
        ASSERT_EQ(t.Start(asked), 1);
        EXPECT_EQ(t.HelpThreadCount(), std::min(std::max(asked, 1), 8));
        EXPECT_EQ(t.Start(2), 0);  // already running
        t.Stop();
        EXPECT_EQ(t.HelpThreadCount(), 0);
    }
    ASSERT_EQ(t.InitInstance(), 1);
    EXPECT_EQ(t.HelpThreadCount(), std::min(ProcessorCount(), 8));
    t.Stop();
}

TEST(AlgorithmThread, BusyFromStartSoAnEarlyCancelIsNotLost)
{
    // A Cancel right after StartAlgorithm (before the thread has even looked
    // at its message) must stop that run and make the wait last until it
    // has really ended.
    ScopedAlgorithmThread thread(1);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    for (int i = 0; i < 200; ++i) {
        UntilCancelled alg;
        ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, i), 1);
        EXPECT_EQ(GetAlgorithmThread().IsBusy(), 1);
        GetAlgorithmThread().CancelAndWait();
        // the run is over: the algorithm may be destroyed now
        ASSERT_EQ(alg.runs.load(), 1);
        ASSERT_EQ(alg.inside.load(), 0);
        ASSERT_EQ(CompletionResult(listener, i), 0) << "run " << i << " not reported as cancelled";
        // A restart right after (a preview re-run) is not hit by that cancel.
        UntilCancelled next;
        next.spinMs = 0;
        ASSERT_EQ(StartAlgorithm(&next, nullptr, nullptr, nullptr, 1000 + i), 1);
        GetAlgorithmThread().WaitWhileBusy();
        ASSERT_EQ(CompletionResult(listener, 1000 + i), 1);
    }
    EXPECT_EQ(IsCancelled(), 0);
}

TEST(AlgorithmThread, ConcurrentStartsQueueUpAndNeverOverlap)
{
    ScopedAlgorithmThread thread(2);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    UntilCancelled alg;
    alg.spinMs = 1;
    std::vector<std::thread> starters;
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&alg, t] {
            for (int i = 0; i < 25; ++i) StartAlgorithm(&alg, nullptr, nullptr, nullptr, t * 100 + i);
        });
    for (auto& s : starters) s.join();
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(alg.runs.load(), 100);
    EXPECT_EQ(alg.overlapping.load(), 0);
    EXPECT_EQ(listener.Messages().size(), 100u);  // one completion per start, none overwritten
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(CompletionResult(listener, t * 100 + i), 1);
}

TEST(AlgorithmThread, CancelledPassIsToldApartFromSuccess)
{
    for (int helpers : {1, 8}) {
        SCOPED_TRACE(helpers);
        ScopedAlgorithmThread thread(helpers);
        RecordingListener listener;
        ScopedListener scoped(&listener);
        PixelBuffer16 src, dst;
        FillRowColumnImage(src, 1, 400);  // 200 bands of 2 rows
        CancelInPass alg;
        alg.cancelRow = 0;
        ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 3), 1);
        GetAlgorithmThread().WaitWhileBusy();
        EXPECT_EQ(CompletionResult(listener, 3), 0);
        EXPECT_EQ(alg.cancelledInRun, 1);
        EXPECT_EQ(alg.wasCancelled, 1);
        EXPECT_LE(alg.processed.load(), helpers);
        EXPECT_EQ(dst.At(0, 399)[0], 399);  // a skipped band keeps the source copy
        EXPECT_EQ(IsCancelled(), 0);         // cleared once the run has ended
    }
}

TEST(AlgorithmThread, NothingReachesAListenerAfterItIsCleared)
{
    class Guarded : public CAlgorithmListener {
    public:
        std::atomic<bool> alive{true};
        std::atomic<int> afterDeath{0};
        std::atomic<int> received{0};
        void PostAlgorithmMessage(uint32_t, intptr_t, intptr_t) override
        {
            if (!alive) ++afterDeath;
            ++received;
        }
    };
    ScopedAlgorithmThread thread(1);
    for (int i = 0; i < 50; ++i) {
        Guarded listener;
        SetAlgorithmListener(&listener);
        ProgressFlood alg;
        ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 1), 1);
        const auto reported =
            testsupport::WaitUntil("ten progress reports", [&] { return alg.started && listener.received >= 10; });
        SetAlgorithmListener(nullptr);
        listener.alive = false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        GetAlgorithmThread().CancelAndWait();
        ASSERT_TRUE(reported);
        ASSERT_EQ(listener.afterDeath.load(), 0);
    }
}

TEST(AlgorithmThread, StopEndsARunningAlgorithmAndEveryThread)
{
    for (int i = 0; i < 20; ++i) {
        CAlgorithmThread& t = GetAlgorithmThread();
        ASSERT_EQ(t.Start(8), 1);
        UntilCancelled alg;
        ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 1);
        const auto started = i % 2 ? testsupport::WaitUntil("the run to start", [&] { return alg.started != 0; })
                                   : ::testing::AssertionSuccess();
        t.Stop();  // must not hang: the run sees cancel
        EXPECT_TRUE(started);
        EXPECT_EQ(t.IsRunning(), 0);
        EXPECT_EQ(t.IsBusy(), 0);
        EXPECT_EQ(alg.inside.load(), 0);
        EXPECT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 0);  // nothing to hand it to
    }
}

TEST(AlgorithmThread, StartFromTheAlgorithmThreadIsRefused)
{
    class Starter : public CAlgorithm {
    public:
        int inner = -1;
        int Run() override
        {
            CAlgorithm other;
            inner = StartAlgorithm(&other, nullptr, nullptr, nullptr, 0);
            return 1;
        }
    };
    ScopedAlgorithmThread thread(1);
    Starter alg;
    ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(alg.inner, 0);
    EXPECT_EQ(StartAlgorithm(nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(AlgorithmThread, NestedBandedPassInsideABandDoesNotDeadlock)
{
    // A band that runs a banded algorithm of its own (on a help thread).
    class Inner : public CAlgorithm {
    public:
        int ProcessBand(BandTask* t) override
        {
            for (int32_t i = 0; i < t->destBand->height; ++i) t->destBand->At(0, i)[1] = 5;
            return 1;
        }
    };
    class Outer : public CAlgorithm {
    public:
        std::atomic<int> innerOk{0};
        int Run() override { return PrepareBands(0, 4) && RunBands(this); }
        int ProcessBand(BandTask* t) override
        {
            PixelBuffer16 out;
            Inner inner;
            inner.SetParent(this, 0, 0);
            inner.SetImages(t->sourceBand, &out, nullptr);
            if (inner.PrepareBands(0, 1) && RunBands(&inner) && out.At(0, 3)[1] == 5) ++innerOk;
            return 1;
        }
    };
    ScopedAlgorithmThread thread(4);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 2, 32);
    Outer alg;
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(alg.innerOk.load(), 8);
}

TEST(AlgorithmThread, CancelledBeforeAnUnbandedPassSkipsIt)
{
    class Small : public CAlgorithm {
    public:
        std::atomic<int> processed{0};
        int wasCancelled = -1;
        int Run() override
        {
            GetAlgorithmThread().Cancel();  // as a dialog's Cancel arriving now
            const int ok = PrepareBands(1, 0) && RunBands(this);
            wasCancelled = WasCancelled();
            return ok;
        }
        int ProcessBand(BandTask*) override
        {
            ++processed;
            return 1;
        }
    };
    ScopedAlgorithmThread thread(2);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 4, 4);
    Small alg;
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 5), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_EQ(alg.processed.load(), 0);
    EXPECT_EQ(alg.wasCancelled, 1);
    EXPECT_EQ(CompletionResult(listener, 5), 0);
}

// A long job of a help thread (one of two lanes of a row pass) may spread
// its own row passes over the other help threads; without the scope they
// stay on it.  Bands started there are worked on the spot all the same
// (queued behind the job itself they would never run).
TEST(AlgorithmThread, AHelpThreadInsideTheScopeSpreadsItsPassesButNotItsBands)
{
    class Inner : public CAlgorithm {
    public:
        std::atomic<int> bands{0};
        int ProcessBand(BandTask*) override
        {
            ++bands;
            return 1;
        }
    };
    class Lanes : public CAlgorithm {
    public:
        std::atomic<bool> helpLaneDone{false}, spread{false}, stayed{false}, bandsDone{false}, waitedOut{false};
        int Run() override
        {
            return RunRows(this, 2, [&](int32_t, int32_t) {
                if (!IsHelpThread()) {
                    // The other lane must go to a help thread: wait for it.
                    if (!testsupport::WaitUntil("the help thread's lane", [&] { return helpLaneDone.load(); })) waitedOut = true;
                    return 1;
                }
                const std::thread::id lane = std::this_thread::get_id();
                // Unscoped: every chunk on this thread.
                std::atomic<int> elsewhere{0};
                RunRows(this, 32, [&](int32_t, int32_t) {
                    if (std::this_thread::get_id() != lane) ++elsewhere;
                    return 1;
                });
                stayed = elsewhere.load() == 0;
                {
                    SpreadPassesFromHelpThread scope;
                    // The first chunk holds this thread until another one
                    // has taken a chunk of the same pass.
                    std::atomic<int> others{0};
                    RunRows(this, 32, [&](int32_t first, int32_t) {
                        if (std::this_thread::get_id() != lane) ++others;
                        if (first == 0 && std::this_thread::get_id() == lane)
                            testsupport::WaitUntil("a chunk on another thread", [&] { return others.load() > 0; });
                        return 1;
                    });
                    spread = others.load() > 0;
                    PixelBuffer16 in, out;
                    FillRowColumnImage(in, 2, 16);
                    Inner inner;
                    inner.SetParent(this, 0, 0);
                    inner.SetImages(&in, &out, nullptr);
                    bandsDone = inner.PrepareBands(0, 2) && RunBands(&inner) && inner.bands.load() == 8;
                }
                helpLaneDone = true;
                return 1;
            }, 1);
        }
    };
    ScopedAlgorithmThread thread(4);
    Lanes alg;
    ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_FALSE(alg.waitedOut.load());
    EXPECT_TRUE(alg.stayed.load());
    EXPECT_TRUE(alg.spread.load());
    EXPECT_TRUE(alg.bandsDone.load());
}

// A help thread waiting inside a long job of its own works on the row
// passes other threads queue to it meanwhile; elsewhere the call returns at
// once without asking anything.
TEST(AlgorithmThread, AHelpThreadWaitingInsideAJobWorksOnOtherPasses)
{
    EXPECT_EQ(HelpWithQueuedPassesUntil([] {
                  ADD_FAILURE() << "asked off a help thread";
                  return true;
              }),
              0);
    class Waiting : public CAlgorithm {
    public:
        std::atomic<bool> helperWaiting{false}, innerDone{false}, helped{false}, waitedOut{false};
        std::atomic<int> helperResult{-1};
        int Run() override
        {
            return RunRows(this, 2, [&](int32_t, int32_t) {
                if (IsHelpThread()) {
                    helperWaiting = true;
                    helperResult = HelpWithQueuedPassesUntil([&] { return innerDone.load(); });
                    return 1;
                }
                // The algorithm thread: once the help thread waits, a pass
                // of 32 chunks whose first one (here) holds this thread until
                // the help thread has worked another.
                if (!testsupport::WaitUntil("the help thread to wait", [&] { return helperWaiting.load(); }))
                    waitedOut = true;
                const std::thread::id self = std::this_thread::get_id();
                std::atomic<int> onHelper{0};
                RunRows(this, 32, [&](int32_t first, int32_t) {
                    if (std::this_thread::get_id() != self) ++onHelper;
                    if (first == 0 && std::this_thread::get_id() == self &&
                        !testsupport::WaitUntil("a chunk on the help thread", [&] { return onHelper.load() > 0; }))
                        waitedOut = true;
                    return 1;
                });
                helped = onHelper.load() > 0;
                innerDone = true;
                return 1;
            }, 1);
        }
    };
    ScopedAlgorithmThread thread(1);
    Waiting alg;
    ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_FALSE(alg.waitedOut.load());
    EXPECT_TRUE(alg.helped.load());
    EXPECT_EQ(alg.helperResult.load(), 1);
}

// A thread that is not a help thread, waiting for the long job of a help
// thread that spreads its passes, works on those passes meanwhile; on a
// help thread the call returns at once without asking anything.
TEST(AlgorithmThread, AThreadWaitingForAHelpThreadsJobWorksOnThePassesItOffers)
{
    class Offering : public CAlgorithm {
    public:
        std::atomic<bool> helperStarted{false}, innerDone{false}, waitedOut{false};
        std::atomic<int> onHelpThreadResult{-1}, waiterResult{-1}, onWaiter{0};
        int Run() override
        {
            return RunRows(this, 2, [&](int32_t, int32_t) {
                if (IsHelpThread()) {
                    onHelpThreadResult = HelpWithOfferedPassesUntil([] {
                        ADD_FAILURE() << "asked on a help thread";
                        return true;
                    });
                    helperStarted = true;
                    // A pass of 32 chunks whose first one (here) holds this
                    // thread until the waiting thread has worked another.
                    SpreadPassesFromHelpThread spread;
                    const std::thread::id self = std::this_thread::get_id();
                    RunRows(this, 32, [&](int32_t first, int32_t) {
                        if (std::this_thread::get_id() != self) ++onWaiter;
                        if (first == 0 && std::this_thread::get_id() == self &&
                            !testsupport::WaitUntil("a chunk on the waiting thread", [&] { return onWaiter.load() > 0; }))
                            waitedOut = true;
                        return 1;
                    });
                    innerDone = true;
                    return 1;
                }
                if (!testsupport::WaitUntil("the help thread's job", [&] { return helperStarted.load(); })) {
                    waitedOut = true;
                    return 1;
                }
                waiterResult = HelpWithOfferedPassesUntil([&] { return innerDone.load(); });
                return 1;
            }, 1);
        }
    };
    ScopedAlgorithmThread thread(1);
    Offering alg;
    ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 0), 1);
    GetAlgorithmThread().WaitWhileBusy();
    EXPECT_FALSE(alg.waitedOut.load());
    EXPECT_GT(alg.onWaiter.load(), 0);
    EXPECT_EQ(alg.onHelpThreadResult.load(), 0);
    EXPECT_EQ(alg.waiterResult.load(), 1);
}
