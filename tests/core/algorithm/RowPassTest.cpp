// Row passes: chunk boundaries, which thread takes the chunks, cancel part
// way, and passes started on threads other than the algorithm thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "../AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithm.h"
#include "platform/system/SystemInfo.h"
#include "support/Deadline.h"

namespace {

// Runs `body` as its Run on the algorithm thread.
class Scripted : public CAlgorithm {
public:
    // Receives the algorithm itself, so a lambda can reach Source(), Destination() or
    // CheckCancel(). It can be replaced between runs. Whatever it captures by reference must
    // outlive the run.
    std::function<int(Scripted&)> body;
    // An empty body gives 0, the result a cancelled or failed run posts, so forgetting to set one
    // can't pass for success.
    int Run() override { return body ? body(*this) : 0; }
};

// Starts the algorithm on the algorithm thread and waits for it; returns
// the result the thread posted.
intptr_t RunOnAlgorithmThread(CAlgorithm& alg, PixelBuffer16* src, PixelBuffer16* dst)
{
    RecordingListener listener;
    // Registered before the start, so even a run that ends at once finds the listener in place.
    // Declared after the listener, so it is destroyed first.
    ScopedListener scoped(&listener);
    EXPECT_EQ(StartAlgorithm(&alg, src, dst, nullptr, 4), 1);
    GetAlgorithmThread().WaitWhileBusy();
    // The completion carries the command id plus 1000, so id 4 arrives as 1004 and messages with
    // another wParam are passed over.
    for (const auto& m : listener.Messages())
        if (m.wParam == 1004) return m.lParam;
    // Distinct from the 0 and 1 that the runs here return, so a missing completion fails either
    // expectation.
    return -1;
}

// A marker no computed row holds.
constexpr uint16_t kMarker = 0xBEEF;

void FillMarker(PixelBuffer16& img, int32_t w, int32_t h)
{
    // The assertion leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(img.Create(w, h));
    // Four channels per pixel, so the marker fills each of them and a test may probe any channel.
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = kMarker;
}

// Raises the algorithm thread's cancel when the first chunk or band is
// handed out.
std::atomic<int> g_observed{0};
void CancelAtFirstChunk(CAlgorithm*, int32_t, int32_t)
{
    // fetch_add returns the old count, so exactly one caller sees 0 and raises the cancel, even
    // when several threads take their first chunks together.
    if (g_observed.fetch_add(1) == 0) GetAlgorithmThread().Cancel();
}

class ScopedObserver {
public:
    explicit ScopedObserver(ChunkObserver o)
    {
        // The counter is shared by the tests. Without this reset, before the observer is
        // installed, a count left by an earlier use would keep the cancel from being raised.
        g_observed = 0;
        SetChunkObserver(o);
    }
    ~ScopedObserver() { SetChunkObserver(nullptr); }
};

}  // namespace

TEST(RowPass, ChunkBoundariesDependOnlyOnTheRowCount)
{
    struct Case {
        int32_t rows;
        int32_t minChunkRows;
        std::vector<std::pair<int32_t, int32_t>> chunks;  // empty: checked by size below
    };
    // With 7 rows and a minimum of 3 the chunks are 0-3, 3-6 and 6-7: the end is exclusive, and
    // the last chunk may be smaller than the minimum.
    const Case cases[] = {
        {1, 1, {{0, 1}}},
        {2, 1, {{0, 1}, {1, 2}}},
        {7, 1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
        {7, 3, {{0, 3}, {3, 6}, {6, 7}}},
        {4000, 1, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t i = 0; i < RowChunkCount(c.rows, c.minChunkRows); ++i) {
            const RowChunk ch = RowChunkAt(c.rows, i, c.minChunkRows);
            got.emplace_back(ch.first, ch.end);
        }
        if (!c.chunks.empty()) {
            EXPECT_EQ(got, c.chunks) << c.rows;
        } else {
            // The size must be settled first, since the loop below indexes up to kRowChunks. The
            // expected starts are multiples of 125: 0, 125, 250 and so on, with the last chunk
            // ending at 4000.
            ASSERT_EQ(got.size(), static_cast<size_t>(kRowChunks));
            for (int32_t i = 0; i < kRowChunks; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].first, i * 125);
            EXPECT_EQ(got.back().second, 4000);
        }
    }
    // With a count of 0, a loop over the chunks has no passes, so RowChunkAt is not asked about an
    // empty or negative row count.
    EXPECT_EQ(RowChunkCount(0), 0);
    EXPECT_EQ(RowChunkCount(-5), 0);
}

TEST(RowPass, EveryRowOnceInTheSameChunksForAnyNumberOfHelpThreads)
{
    for (int helpers = 1; helpers <= 8; ++helpers) {
        ScopedAlgorithmThread thread(helpers);
        for (int32_t rows : {1, 2, 7, 4000}) {
            SCOPED_TRACE(testing::Message() << helpers << " help threads, " << rows << " rows");
            std::vector<std::atomic<int>> visits(static_cast<size_t>(rows));
            std::mutex lock;
            std::set<std::pair<int32_t, int32_t>> chunks;
            std::set<std::thread::id> threads;
            Scripted alg;
            alg.body = [&](Scripted& self) {
                return RunRows(&self, rows, [&](int32_t first, int32_t end) {
                    // Atomic counters, as chunks run on several threads at once. They also catch a
                    // chunk handed out twice, which the set of chunks below would hide by merging
                    // duplicates.
                    for (int32_t y = first; y < end; ++y) visits[static_cast<size_t>(y)]++;
                    std::lock_guard<std::mutex> g(lock);
                    chunks.emplace(first, end);
                    threads.insert(std::this_thread::get_id());
                    return 1;
                });
            };
            ASSERT_EQ(RunOnAlgorithmThread(alg, nullptr, nullptr), 1);
            for (int32_t y = 0; y < rows; ++y) ASSERT_EQ(visits[static_cast<size_t>(y)].load(), 1) << y;
            std::set<std::pair<int32_t, int32_t>> expected;
            for (int32_t i = 0; i < RowChunkCount(rows); ++i) expected.emplace(RowChunkAt(rows, i).first, RowChunkAt(rows, i).end);
            EXPECT_EQ(chunks, expected);
            // The algorithm thread works on its own pass too, so 3 help threads allow up to 4
            // different ids. It is only an upper bound: a quick pass may end before each of them
            // gets a chunk.
            EXPECT_LE(threads.size(), static_cast<size_t>(helpers + 1));
        }
    }
}

TEST(RowPass, APassNestedInABandRunsOnThatBandsThread)
{
    class Outer : public CAlgorithm {
    public:
        std::atomic<int> bands{0};
        std::atomic<int> foreignChunks{0};
        int Run() override { return PrepareBands(0, 4) && RunBands(this); }
        int ProcessBand(BandTask* t) override
        {
            ++bands;
            // Taken anew in each band, because the bands themselves may run on different threads.
            // The nested pass is compared with the thread of its own band.
            const std::thread::id me = std::this_thread::get_id();
            const int ok = RunRows(this, 300, [&](int32_t, int32_t) {
                if (std::this_thread::get_id() != me) ++foreignChunks;
                return 1;
            });
            for (int32_t i = 0; i < t->destBand->height; ++i) t->destBand->At(0, i)[0] = 1;
            return ok;
        }
    };
    ScopedAlgorithmThread thread(4);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 2, 40);
    Outer alg;
    ASSERT_EQ(RunOnAlgorithmThread(alg, &src, &dst), 1);
    // 40 rows in bands of 4 make 10 bands. The check also shows that the zero foreign chunks below
    // come from bands that really ran.
    EXPECT_EQ(alg.bands.load(), 10);
    EXPECT_EQ(alg.foreignChunks.load(), 0);
}

TEST(RowPass, ACancelAfterTheFirstChunkGivesZeroAndNoUnwrittenRow)
{
    for (int helpers : {1, 8}) {
        SCOPED_TRACE(helpers);
        ScopedAlgorithmThread thread(helpers);
        PixelBuffer16 src, dst;
        FillRowColumnImage(src, 3, 400);
        FillMarker(dst, 3, 400);
        std::atomic<int> computed{0};
        int passResult = -1;
        Scripted alg;
        alg.body = [&](Scripted& self) {
            const PixelBuffer16* s = self.Source();
            PixelBuffer16* d = self.Destination();
            const size_t rowBytes = static_cast<size_t>(s->width) * PixelBuffer16::kBytesPerPixel;
            passResult = RunRows(
                &self, s->height,
                [&](int32_t first, int32_t end) {
                    // Raised from inside the first chunk, which still finishes its rows: a cancel
                    // stops further chunks from being handed out, not one already being worked on.
                    if (computed.fetch_add(1) == 0) GetAlgorithmThread().Cancel();
                    // Source plus 1 tells a computed row from a copied one, and both from the
                    // marker.
                    for (int32_t y = first; y < end; ++y)
                        for (int32_t x = 0; x < s->width; ++x)
                            for (int c = 0; c < 4; ++c) d->At(x, y)[c] = static_cast<uint16_t>(s->At(x, y)[c] + 1);
                    return 1;
                },
                1,
                [&](int32_t first, int32_t end) {
                    // One copy covers the whole chunk, which relies on the rows lying back to back
                    // in memory and on both images having the same width.
                    std::memcpy(d->Row(first), s->Row(first), rowBytes * static_cast<size_t>(end - first));
                    return 1;
                });
            // Even a Run that claims success is reported as failed.
            return 1;
        };
        EXPECT_EQ(RunOnAlgorithmThread(alg, &src, &dst), 0);
        EXPECT_EQ(passResult, 0);
        EXPECT_EQ(alg.WasCancelled(), 1);
        EXPECT_LT(computed.load(), RowChunkCount(400));
        // Each thread may already hold one chunk when the cancel comes, so one help thread plus
        // the algorithm thread gives at most 2.
        EXPECT_LE(computed.load(), helpers + 1);
        for (int32_t y = 0; y < 400; ++y) {
            const uint16_t v = dst.At(0, y)[0];
            EXPECT_TRUE(v == src.At(0, y)[0] || v == src.At(0, y)[0] + 1) << y;
            // The last channel of the last pixel is probed as well, so a row written only in part
            // would show up.
            EXPECT_NE(dst.At(2, y)[3], kMarker) << y;
        }
    }
}

TEST(RowPass, CheckCancelStopsASerialLoopAndMarksTheParents)
{
    ScopedAlgorithmThread thread(2);
    CAlgorithm child;
    int rowsDone = 0;
    Scripted alg;
    alg.body = [&](Scripted& self) {
        // Links the child to the running algorithm; through this link a cancel noticed by the
        // child also marks alg.
        child.SetParent(&self, 0, 0);
        for (int y = 0; y < 1000; ++y) {
            if (y % 8 == 0 && child.CheckCancel()) return 0;
            if (y == 100) GetAlgorithmThread().Cancel();
            ++rowsDone;
        }
        return 1;
    };
    EXPECT_EQ(RunOnAlgorithmThread(alg, nullptr, nullptr), 0);
    // The cancel comes at row 100, after that row's turn to check, and the row is still counted.
    // The next check is at 104, the next multiple of 8, so rows 0 to 103 are done.
    EXPECT_EQ(rowsDone, 104);
    EXPECT_EQ(child.WasCancelled(), 1);
    EXPECT_EQ(alg.WasCancelled(), 1);
    // A new run starts clean.
    alg.body = [](Scripted&) { return 1; };
    // The same object runs again on purpose: its cancelled mark belongs to one run and must be
    // gone in the next.
    EXPECT_EQ(RunOnAlgorithmThread(alg, nullptr, nullptr), 1);
    EXPECT_EQ(alg.WasCancelled(), 0);
}

TEST(RowPass, CancelledBandsGetTheSourceBackInAStaleDestination)
{
    // A destination that already holds pixels (a previous preview) must not
    // keep them in the bands a cancel skipped.
    class Banded : public CAlgorithm {
    public:
        int Run() override { return PrepareBands(0, 4) && RunBands(this); }
        int ProcessBand(BandTask* t) override
        {
            for (int32_t i = 0; i < t->destBand->height; ++i)
                for (int c = 0; c < 3; ++c) t->destBand->At(0, i)[c] = 7;
            return 1;
        }
    };
    for (int helpers : {1, 8}) {
        ScopedAlgorithmThread thread(helpers);
        // The cancel is raised as the first band is handed out, so bands are left over for the
        // pass to restore.
        ScopedObserver observer(CancelAtFirstChunk);
        PixelBuffer16 src, dst;
        FillRowColumnImage(src, 1, 200);
        FillMarker(dst, 1, 200);
        Banded alg;
        EXPECT_EQ(RunOnAlgorithmThread(alg, &src, &dst), 0);
        EXPECT_EQ(alg.WasCancelled(), 1);
        int restored = 0;
        for (int32_t y = 0; y < 200; ++y) {
            const uint16_t v = dst.At(0, y)[0];
            ASSERT_TRUE(v == 7 || v == src.At(0, y)[0]) << y;
            // A source row whose own value is 7 is not counted, so this is a lower bound, enough
            // for the check that some band was restored.
            restored += v != 7;
        }
        EXPECT_GT(restored, 0);
    }
}

TEST(RowPass, APassOnAnotherThreadIgnoresTheRunsCancel)
{
    ScopedAlgorithmThread thread(4);
    std::atomic<bool> release{false};
    std::atomic<bool> cancelledSeen{false};
    Scripted alg;
    alg.body = [&](Scripted& self) {
        GetAlgorithmThread().Cancel();
        // Published only after the cancel was raised and seen, so the test thread starts its pass
        // with the cancel certainly in force.
        cancelledSeen = self.CheckCancel() != 0;
        (void)testsupport::WaitUntil("the release", [&] { return release.load(); });
        return 0;
    };
    RecordingListener listener;
    ScopedListener scoped(&listener);
    // Started directly, since RunOnAlgorithmThread would wait for the run to end and this test
    // needs it busy.
    ASSERT_EQ(StartAlgorithm(&alg, nullptr, nullptr, nullptr, 1), 1);
    ASSERT_TRUE(testsupport::WaitUntil("the run to see its cancel", [&] { return cancelledSeen.load(); }));
    // The run is cancelled and still busy; a pass here is not cut short.
    CAlgorithm mine;
    std::atomic<int> rows{0};
    EXPECT_EQ(RunRows(&mine, 500, [&](int32_t first, int32_t end) {
                  rows += end - first;
                  return 1;
              }),
              1);
    EXPECT_EQ(rows.load(), 500);
    // Even with the cancel still in force, asking from this thread gives 0: what counts is whether
    // the caller belongs to the cancelled run.
    EXPECT_EQ(mine.CheckCancel(), 0);
    EXPECT_EQ(mine.WasCancelled(), 0);
    release = true;
    GetAlgorithmThread().WaitWhileBusy();
}

TEST(RowPass, APassOnAnotherThreadDoesNotWaitBehindALongBandedPass)
{
    // The algorithm thread's bands hold every help thread until released;
    // a pass started here meanwhile runs on this thread alone.
    class Held : public CAlgorithm {
    public:
        std::atomic<int> inside{0};
        std::atomic<bool> release{false};
        int Run() override { return PrepareBands(0, 1) && RunBands(this); }
        int ProcessBand(BandTask* t) override
        {
            // Counts entries and is not lowered again, so the wait for two held bands can't miss a
            // short overlap.
            ++inside;
            (void)testsupport::WaitUntil("the release", [this] { return release.load(); });
            t->destBand->At(0, 0)[0] = 1;
            return 1;
        }
    };
    ScopedAlgorithmThread thread(4);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 1, 64);
    Held alg;
    ASSERT_EQ(StartAlgorithm(&alg, &src, &dst, nullptr, 2), 1);
    ASSERT_TRUE(testsupport::WaitUntil("two bands held", [&] { return alg.inside.load() >= 2; }));
    const std::thread::id me = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    std::atomic<int> rows{0};
    EXPECT_EQ(RunRows(nullptr, 1000, [&](int32_t first, int32_t end) {
                  if (std::this_thread::get_id() != me) ++elsewhere;
                  rows += end - first;
                  return 1;
              }),
              1);
    // Still unreleased, so the pass above came back while the bands were being held.
    EXPECT_FALSE(alg.release.load());
    EXPECT_EQ(rows.load(), 1000);
    EXPECT_EQ(elsewhere.load(), 0);
    // The bands wait for this flag, so it must be set before WaitWhileBusy; the other way round,
    // the wait would last until their deadline.
    alg.release = true;
    GetAlgorithmThread().WaitWhileBusy();
}

TEST(RowPass, APassNeverWaitsForAHelpThreadStillInAnotherThreadsPass)
{
    // Another thread's pass holds every help thread inside its chunks (the
    // algorithm thread idle, so both passes are spread); a pass started here
    // meanwhile does its rows itself and returns without waiting for them.
    ScopedAlgorithmThread thread(4);
    std::atomic<int> inside{0}, finished{0};
    std::atomic<bool> release{false}, gaveUp{false};
    std::thread other([&] {
        RunAllRows(64, [&](int32_t first, int32_t end) {
            ++inside;
            // Once one chunk has timed out, later ones skip the wait, so a failing test costs
            // about one deadline instead of one per chunk.
            if (!gaveUp && !testsupport::WaitUntil("the release", [&] { return release.load(); })) gaveUp = true;
            finished += end - first;
            return 1;
        });
    });
    ASSERT_TRUE(testsupport::WaitUntil("five chunks held", [&] { return inside.load() >= 5; }))
        << "four help threads and the other thread";
    std::atomic<int> rows{0};
    EXPECT_EQ(RunRows(nullptr, 1000, [&](int32_t first, int32_t end) {
                  rows += end - first;
                  return 1;
              }),
              1);
    EXPECT_EQ(rows.load(), 1000);
    // The held chunks add their rows only after the release, so 0 shows that none had ended when
    // the pass above returned.
    EXPECT_EQ(finished.load(), 0) << "the pass waited until the other pass's chunks ended";
    release = true;
    other.join();
    EXPECT_EQ(finished.load(), 64);
}

TEST(RowPass, AFailedChunkFailsThePassAndIsHandedToSkipped)
{
    ScopedAlgorithmThread thread(3);
    // Plain ints are enough: a single chunk fails, so just one call writes here.
    std::vector<int> skippedRows(100, 0);
    std::atomic<int> ran{0};
    const int ok = RunRows(
        nullptr, 100,
        [&](int32_t first, int32_t) {
            ++ran;
            // A minimum of 10 splits the 100 rows into ten chunks, and the one starting at 40
            // fails. Rows 40 to 49 are therefore the ones expected in skippedRows, once each.
            return first == 40 ? 0 : 1;
        },
        10,
        [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) skippedRows[static_cast<size_t>(y)]++;
            return 1;
        });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(ran.load(), 10);  // the other chunks still ran
    for (int32_t y = 0; y < 100; ++y) EXPECT_EQ(skippedRows[static_cast<size_t>(y)], y >= 40 && y < 50 ? 1 : 0) << y;
    // The body returns 0 yet the pass gives 1: with no rows there is no chunk that could fail. A
    // negative count is refused with 0, although that body would succeed.
    EXPECT_EQ(RunRows(nullptr, 0, [](int32_t, int32_t) { return 0; }), 1);
    EXPECT_EQ(RunRows(nullptr, -1, [](int32_t, int32_t) { return 1; }), 0);
}
