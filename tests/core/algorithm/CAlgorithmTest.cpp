// Band machinery, edge modes and progress mapping of CAlgorithm.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "../AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/SeededRandom.h"

namespace {

// A vertical 3-tap mean plus per-row seeded noise: reads the overlap rows,
// so wrong banding, edge filling or storing shows in the result.  Counts how
// often each image row is computed.
class NoisyVerticalMean : public CAlgorithm {
public:
    // The counters are atomic because bands may run on several threads at once. Atomics cannot be
    // copied or moved, so the vector gets its full size here and must not grow later.
    explicit NoisyVerticalMean(int32_t height) : visits(static_cast<size_t>(height)) {}
    std::vector<std::atomic<int>> visits;
    int32_t overlap = 1;
    int32_t rowsPerBand = 0;

    // A refused layout ends the run with 0 before any band starts. The overlap of 1 is what the
    // 3-tap mean needs: one row above and one below each inner row.
    int Run() override
    {
        if (!PrepareBands(overlap, rowsPerBand)) return 0;
        return RunBands(this);
    }
    int ProcessBand(BandTask* t) override
    {
        const PixelBuffer16* s = t->sourceBand;
        PixelBuffer16* d = t->destBand;
        for (int32_t y = t->innerFirst; y < t->innerEnd; ++y) {
            visits[static_cast<size_t>(y)]++;
            // y counts image rows and i counts rows of the band buffer. With 10 rows a band and
            // overlap 1, the second band has innerFirst 8 and outerFirst 7, so image row 8 is band
            // row 1 and its neighbours are band rows 0 and 2.
            const int32_t i = y - t->outerFirst;
            // In a banded pass i - 1 and i + 1 stay inside the buffer, whose outer rows were
            // filled by the edge mode on loading, so the row comes back unchanged. In an unbanded
            // pass the buffer is the whole image, and the edge mode takes effect here.
            const int32_t up = EdgeSourceRow(i - 1, s->height, EdgeMode());
            const int32_t down = EdgeSourceRow(i + 1, s->height, EdgeMode());
            // The seed depends on the image row and not on the band, so the noise is the same
            // however the image is cut and whichever thread runs the band.
            SeededRandom rng(RowSeed(y));
            for (int32_t x = 0; x < s->width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int a = up < 0 ? 0 : s->At(x, up)[c];
                    const int b = down < 0 ? 0 : s->At(x, down)[c];
                    // Only the three colour channels are written; alpha keeps what the destination
                    // band was loaded with. One random number is drawn per channel, x before c,
                    // and ReferenceMean must draw in the same order to match.
                    d->At(x, i)[c] = static_cast<uint16_t>((a + s->At(x, i)[c] + b) / 3 + rng.Below(100));
                }
        }
        return 1;
    }
};

// The same computation on the whole image at once.
PixelBuffer16 ReferenceMean(const PixelBuffer16& src, int32_t mode, uint64_t seed)
{
    PixelBuffer16 out;
    // The copy brings the source's alpha along. The loop below leaves it alone, and SameImage
    // compares it too.
    out.CopyFrom(src);
    for (int32_t y = 0; y < src.height; ++y) {
        const int32_t up = EdgeSourceRow(y - 1, src.height, mode);
        const int32_t down = EdgeSourceRow(y + 1, src.height, mode);
        // This spells out the row seed by hand, so a RowSeed that mixed in anything else, such as
        // a band number, would show as a difference.
        SeededRandom rng(SeededRandom::Mix(seed, static_cast<uint64_t>(y)));
        for (int32_t x = 0; x < src.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int a = up < 0 ? 0 : src.At(x, up)[c];
                const int b = down < 0 ? 0 : src.At(x, down)[c];
                out.At(x, y)[c] = static_cast<uint16_t>((a + src.At(x, y)[c] + b) / 3 + rng.Below(100));
            }
    }
    return out;
}

bool SameImage(const PixelBuffer16& a, const PixelBuffer16& b)
{
    // The sizes are compared first, so memcmp never reads past the smaller image.
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

}  // namespace

TEST(EdgeSourceRow, ModesAndShortImages)
{
    struct Case {
        int32_t row, height, mode, expected;
    };
    // Mirroring repeats every 2 x (height - 1) rows. At height 5 that is 8, so row 9 reads like
    // row 1 and row -5 like row 3. At height 1 the period would be 0, and row 0 is the only
    // possible answer.
    const Case cases[] = {
        // inside the image every mode reads the row itself
        {0, 1, EDGE_ZERO, 0}, {3, 5, EDGE_MIRROR, 3},
        // zero rows
        {-1, 5, EDGE_ZERO, -1}, {5, 5, EDGE_ZERO, -1}, {-1, 1, EDGE_ZERO, -1},
        // clamp to the nearest edge row
        {-1, 5, EDGE_CLAMP, 0}, {-7, 5, EDGE_CLAMP, 0}, {5, 5, EDGE_CLAMP, 4}, {9, 5, EDGE_CLAMP, 4},
        {-1, 1, EDGE_CLAMP, 0}, {1, 1, EDGE_CLAMP, 0}, {2, 2, EDGE_CLAMP, 1},
        // mirror without repeating the edge row, also far outside
        {-1, 5, EDGE_MIRROR, 1}, {5, 5, EDGE_MIRROR, 3}, {-4, 5, EDGE_MIRROR, 4}, {-5, 5, EDGE_MIRROR, 3},
        {8, 5, EDGE_MIRROR, 0}, {9, 5, EDGE_MIRROR, 1}, {-9, 5, EDGE_MIRROR, 1},
        // 1-row and 2-row images stay inside
        {-1, 1, EDGE_MIRROR, 0}, {1, 1, EDGE_MIRROR, 0}, {-6, 1, EDGE_MIRROR, 0},
        {-1, 2, EDGE_MIRROR, 1}, {2, 2, EDGE_MIRROR, 0}, {3, 2, EDGE_MIRROR, 1}, {-2, 2, EDGE_MIRROR, 0},
        // an unknown mode clamps
        {-1, 5, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EdgeSourceRow(c.row, c.height, c.mode), c.expected)
            << "row " << c.row << " height " << c.height << " mode " << c.mode;
}

TEST(PrepareBands, BandLayouts)
{
    struct Case {
        int32_t width, height, overlap, rows;
        size_t bands;          // 1 = unbanded
        int32_t firstInnerEnd; // inner end of the first band
        int32_t lastInnerFirst, lastOuterFirst, lastOuterEnd;
    };
    // The inner rows of a band are its rows less twice the overlap, and the band count is the
    // height divided by that, rounded up: 1000 / 160 gives 7 bands, the last from 6 x 160 = 960.
    // At width 75,000 the automatic sum is 450,000 / 75,000 - 2 = 4 rows. Outer ranges may pass
    // the image's ends, as 1010 does for height 1000.
    const Case cases[] = {
        // automatic: (2 x 10 x 2000 + 300000) / 2000 - 20 = 150 rows a band
        {2000, 1000, 10, 0, 7, 150, 900, 890, 1010},
        // automatic needs 900,000 pixels ...
        {1, 899999, 0, 0, 1, 899999, 0, 0, 899999},
        {1, 900000, 0, 0, 3, 300000, 600000, 600000, 900000},
        // ... and overlap x width of at most 75,000
        {75001, 12, 1, 0, 1, 12, 0, 0, 12},
        {75000, 12, 1, 0, 3, 4, 8, 7, 13},
        // explicit: 200 rows with overlap 20 leave 160 inner rows
        {4, 1000, 20, 200, 7, 160, 960, 940, 1020},
        // explicit rows not below the height: one band
        {4, 100, 5, 100, 1, 100, 0, 0, 100},
        // the shortest image banded with overlap: 4 rows in 1-row bands
        {3, 4, 1, 3, 4, 1, 3, 2, 5},
    };
    // Automatic banding needs a help thread; without this one the rows with 0 in the rows column
    // would all give a single band.
    ScopedAlgorithmThread thread(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " v" << c.overlap << " r" << c.rows);
        PixelBuffer16 src;
        ASSERT_EQ(src.Create(c.width, c.height), 1);
        CAlgorithm alg;
        alg.SetImages(&src, nullptr, nullptr);
        ASSERT_EQ(alg.PrepareBands(c.overlap, c.rows), 1);
        const std::vector<BandTask> tasks = alg.BandTasks();
        // This has to be an ASSERT: front() and back() below may not be called on an empty vector.
        ASSERT_EQ(tasks.size(), c.bands);
        EXPECT_EQ(tasks.front().innerFirst, 0);
        EXPECT_EQ(tasks.front().innerEnd, c.firstInnerEnd);
        EXPECT_EQ(tasks.back().innerFirst, c.lastInnerFirst);
        EXPECT_EQ(tasks.back().innerEnd, c.height);
        EXPECT_EQ(tasks.back().outerFirst, c.lastOuterFirst);
        EXPECT_EQ(tasks.back().outerEnd, c.lastOuterEnd);
        // Starting at 0, each band must begin where the one before ended. Together with the last
        // innerEnd being the height, this shows that every row belongs to exactly one band.
        int32_t next = 0;
        for (const BandTask& t : tasks) {
            EXPECT_EQ(t.innerFirst, next);  // contiguous, no gap, no overlap
            next = t.innerEnd;
            EXPECT_EQ(t.state, BAND_PENDING);
            EXPECT_EQ(t.owner, &alg);
            if (c.bands > 1) {
                EXPECT_EQ(t.outerFirst, t.innerFirst - c.overlap);
                EXPECT_EQ(t.outerEnd, t.innerEnd + c.overlap);
                // A banded task has no buffer yet; TakeNextBand sets it when the band is taken.
                EXPECT_EQ(t.sourceBand, nullptr);
            } else {
                EXPECT_EQ(t.sourceBand, &src);  // unbanded: the images themselves
            }
        }
    }
}

TEST(PrepareBands, AutomaticBandingNeedsAHelpThread)
{
    // The test rests on no earlier test having left the algorithm thread running, which is why
    // ScopedAlgorithmThread stops it at the end of its scope.
    ASSERT_EQ(GetAlgorithmThread().HelpThreadCount(), 0);
    PixelBuffer16 src;
    ASSERT_EQ(src.Create(2000, 1000), 1);
    CAlgorithm alg;
    alg.SetImages(&src, nullptr, nullptr);
    // The same size and overlap give 7 bands in the table above, where a help thread runs.
    ASSERT_EQ(alg.PrepareBands(10, 0), 1);
    EXPECT_EQ(alg.BandTasks().size(), 1u);
}

TEST(PrepareBands, RefusesWhatCannotMakeBands)
{
    PixelBuffer16 src, empty;
    ASSERT_EQ(src.Create(4, 100), 1);
    struct Case {
        PixelBuffer16* source;
        int32_t overlap, rows;
    } cases[] = {
        {&src, 20, 40},  // rows not above 2 x overlap: no inner rows
        {&src, -1, 10},
        {&src, 1, -5},
        {&empty, 1, 10},
        {nullptr, 1, 10},
    };
    for (const auto& c : cases) {
        CAlgorithm alg;
        alg.SetImages(c.source, nullptr, nullptr);
        EXPECT_EQ(alg.PrepareBands(c.overlap, c.rows), 0) << c.overlap << " " << c.rows;
        EXPECT_TRUE(alg.BandTasks().empty());
        EXPECT_EQ(RunBands(&alg), 0);  // and the pass fails instead of doing nothing
    }
    // the smallest accepted: one inner row
    CAlgorithm alg;
    alg.SetImages(&src, nullptr, nullptr);
    // 41 - 2 x 20 leaves one inner row, so the 100 rows make 100 bands.
    EXPECT_EQ(alg.PrepareBands(20, 41), 1);
    EXPECT_EQ(alg.BandTasks().size(), 100u);
}

TEST(PrepareBands, EmptyDestinationBecomesACopyOfTheSource)
{
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 5, 4);
    CAlgorithm alg;
    // dst has no pixels yet, so PrepareBands has to create it as well as fill it. Later tests rely
    // on this: rows that no band stores still show the source.
    alg.SetImages(&src, &dst, nullptr);
    ASSERT_EQ(alg.PrepareBands(0, 0), 1);
    EXPECT_TRUE(SameImage(src, dst));
}

TEST(TakeNextBand, LoadsOuterRowsByEdgeMode)
{
    // Bands hold fewer rows than the image and more than twice the overlap,
    // so 1- to 3-row images are never banded with overlap; their edge rows
    // are in the table above.
    struct Layout {
        int32_t height, overlap, rows;
    };
    for (const Layout& l : {Layout{4, 1, 3}, Layout{6, 2, 5}}) {
        const int32_t height = l.height;
        for (int32_t mode : {EDGE_ZERO, EDGE_CLAMP, EDGE_MIRROR}) {
            SCOPED_TRACE(testing::Message() << "height " << height << " mode " << mode);
            PixelBuffer16 src;
            FillRowColumnImage(src, 3, height);
            CAlgorithm alg;
            alg.SetImages(&src, nullptr, nullptr);
            alg.SetEdgeMode(mode);
            ASSERT_EQ(alg.PrepareBands(l.overlap, l.rows), 1);  // one inner row a band
            PixelBuffer16 sb, db;
            int bands = 0;
            // The bands are taken on this thread and never processed or finished, so the loop ends
            // when no pending band is left and the states can be checked afterwards.
            while (BandTask* t = alg.TakeNextBand(&sb, &db)) {
                ++bands;
                EXPECT_EQ(t->sourceBand, &sb);
                EXPECT_EQ(t->destBand, &db);
                EXPECT_EQ(t->state, BAND_RUNNING);
                ASSERT_EQ(sb.height, l.rows);
                ASSERT_EQ(db.height, l.rows);
                for (int32_t i = 0; i < sb.height; ++i) {
                    // outerFirst + i can lie outside the image. At height 4 the first band starts
                    // at row -1, which reads as zeros, row 0 or row 1 for the zero, clamp and
                    // mirror modes.
                    const int32_t from = EdgeSourceRow(t->outerFirst + i, height, mode);
                    for (int32_t x = 0; x < 3; ++x) {
                        const uint16_t* p = sb.At(x, i);
                        if (from < 0) {
                            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0);
                        } else {
                            // FillRowColumnImage stores y in blue, x in green and 1000 + y in
                            // alpha, so each pixel tells which source row it was loaded from.
                            EXPECT_EQ(p[0], from);
                            EXPECT_EQ(p[1], x);
                            EXPECT_EQ(p[3], 1000 + from);
                        }
                        EXPECT_EQ(db.At(x, i)[3], p[3]);  // destination alpha from the band source
                    }
                }
            }
            EXPECT_EQ(bands, height);
            EXPECT_EQ(alg.AllBandsFinished(), 0);  // taken bands are running
        }
    }
}

TEST(AlgorithmProgress, MappingThroughRangesAndParents)
{
    struct Case {
        int32_t parentA, parentB;  // parent's pushed range (0..100: none)
        int32_t childLow, childHigh;
        int32_t childPercent;
        std::vector<intptr_t> posted;
    };
    const Case cases[] = {
        {0, 100, 50, 100, 50, {75}},   // child 50% of 50..100 -> parent 75
        {0, 100, 0, 100, 30, {30}},    // full range passes through
        {0, 50, 50, 100, 100, {50}},   // parent pushed 0..50: 100 -> 50
        {50, 100, 0, 50, 50, {62}},    // 50% of 0..50 = 25, then 50 + 50 x 25 / 100
        {0, 100, 0, 0, 80, {}},        // 0..0 silences a nested algorithm
        {0, 100, 40, 40, 80, {}},      // so does any empty range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parentA << ".." << c.parentB << " / " << c.childLow << ".."
                                        << c.childHigh << " @" << c.childPercent);
        RecordingListener listener;
        // Declared after the listener, so it is destroyed first and the global pointer is cleared
        // before the listener is gone.
        ScopedListener scoped(&listener);
        CAlgorithm parent, child;
        // 0..100 stands for no push, so those cases run on the range a new algorithm starts with.
        if (c.parentA != 0 || c.parentB != 100) parent.PushProgressRange(c.parentA, c.parentB);
        child.SetParent(&parent, c.childLow, c.childHigh);
        EXPECT_EQ(child.Depth(), 1);
        child.SetProgress(c.childPercent);
        EXPECT_EQ(listener.Progress(), c.posted);
    }
}

TEST(AlgorithmProgress, PostsOnlyChangesAndRestoresPushedRanges)
{
    RecordingListener listener;
    ScopedListener scoped(&listener);
    CAlgorithm alg;
    // A repeated value is dropped but a falling one is not: 15 after 20 is posted.
    for (int p : {0, 10, 10, 20, 20, 20, 15}) alg.SetProgress(p);
    alg.PushProgressRange(50, 100);
    EXPECT_EQ(alg.ProgressLow(), 50);
    alg.SetProgress(0);    // 50
    alg.SetProgress(100);  // 100
    alg.PushProgressRange(0, 50);  // of 50..100: 50..75
    EXPECT_EQ(alg.ProgressHigh(), 75);
    alg.SetProgress(100);  // 75
    // Pushing and popping post nothing themselves; the list below would otherwise hold more than
    // six values.
    alg.PopProgressRange();
    EXPECT_EQ(alg.ProgressLow(), 50);
    EXPECT_EQ(alg.ProgressHigh(), 100);
    // 0 was the starting value and is not posted again
    EXPECT_EQ(listener.Progress(), (std::vector<intptr_t>{10, 20, 15, 50, 100, 75}));
    for (const auto& m : listener.Messages()) {
        EXPECT_EQ(m.id, SPM_PROGRESS);
        EXPECT_EQ(m.lParam, 0);
    }
}

TEST(AlgorithmProgress, DepthFollowsTheChainAndNothingPostsWithoutListener)
{
    CAlgorithm a, b, c;
    b.SetParent(&a, 0, 100);
    c.SetParent(&b, 0, 100);
    EXPECT_EQ(c.Depth(), 2);
    c.SetParent(nullptr, 0, 100);
    EXPECT_EQ(c.Depth(), 0);
    EXPECT_EQ(PostToAlgorithmListener(SPM_PROGRESS, 5, 0), 0);
    // The value is still stored, as the next line checks; only the posting is left out.
    c.SetProgress(5);  // no listener: nothing happens
    EXPECT_EQ(c.ProgressCurrent(), 5);
}

// ------------------------------------------------------------------ passes

class BandedPass : public testing::TestWithParam<int> {};

TEST_P(BandedPass, EveryRowOnceAndTheSameResultForAnyThreadCount)
{
    const int helpers = GetParam();  // 0: no algorithm thread, bands on the caller
    std::unique_ptr<ScopedAlgorithmThread> thread;
    if (helpers > 0) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
    PixelBuffer16 src;
    FillRowColumnImage(src, 37, 203);
    for (int32_t mode : {EDGE_ZERO, EDGE_CLAMP, EDGE_MIRROR}) {
        // With overlap 1, 3 rows leave one inner row and make 203 bands, 10 rows make 26 bands of
        // up to 8 inner rows, and 64 rows make 4 bands of up to 62.
        for (int32_t rows : {3, 10, 64, 0}) {  // 0: one unbanded task on this small image
            SCOPED_TRACE(testing::Message() << "mode " << mode << " rows " << rows);
            PixelBuffer16 dst;
            NoisyVerticalMean alg(src.height);
            alg.SetImages(&src, &dst, nullptr);
            alg.SetEdgeMode(mode);
            alg.SetRandomSeed(1234);
            alg.rowsPerBand = rows;
            ASSERT_EQ(alg.Run(), 1);
            EXPECT_EQ(alg.BandResult(), 1);
            // Overlap rows are read by neighbouring bands but computed by one, so each count must
            // be exactly 1; 0 would be a gap and 2 a row done twice.
            for (size_t y = 0; y < alg.visits.size(); ++y) ASSERT_EQ(alg.visits[y].load(), 1) << "row " << y;
            EXPECT_TRUE(SameImage(dst, ReferenceMean(src, mode, 1234)));
            EXPECT_TRUE(alg.BandTasks().empty());
        }
    }
}

TEST_P(BandedPass, InPlacePassReadsTheOriginalRows)
{
    const int helpers = GetParam();
    std::unique_ptr<ScopedAlgorithmThread> thread;
    if (helpers > 0) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
    PixelBuffer16 img;
    FillRowColumnImage(img, 16, 90);
    // Taken before the pass, because the pass overwrites img.
    const PixelBuffer16 expected = ReferenceMean(img, EDGE_MIRROR, 7);
    NoisyVerticalMean alg(img.height);
    // Source and destination are the same image, and each band's overlap rows belong to its
    // neighbours. With 4 rows and overlap 1 there are 45 bands of 2 inner rows; a band loaded
    // after its neighbour was stored would average rows already averaged, and the result would
    // differ.
    alg.SetImages(&img, &img, nullptr);
    alg.SetEdgeMode(EDGE_MIRROR);
    alg.SetRandomSeed(7);
    alg.rowsPerBand = 4;
    ASSERT_EQ(alg.Run(), 1);
    EXPECT_TRUE(SameImage(img, expected));
}

// 0 runs the bands on the calling thread, 1 and 8 with that many help threads.
INSTANTIATE_TEST_SUITE_P(HelpThreads, BandedPass, testing::Values(0, 1, 8));

namespace {

// Counts the calls of each slot and what they were given.
class SlotCounter : public CAlgorithm {
public:
    std::atomic<int> process{0}, store{0}, done{0};
    std::mutex seenLock;
    BandTask seen;  // the last band processed
    // -1 lies in no band, so by default none fails.
    int failRow = -1;  // ProcessBand fails on the band holding this row
    // The overlap is 0, so rows is also the number of inner rows a band has; 0 leaves the choice
    // to the automatic rule.
    int Run() override { return PrepareBands(0, rows) && RunBands(this); }
    int ProcessBand(BandTask* t) override
    {
        ++process;
        {
            std::lock_guard<std::mutex> lock(seenLock);
            // The whole task is copied under the lock, since several bands may be processed at
            // once. Its buffer pointers are only looked at for an unbanded pass, where they are
            // the images themselves.
            seen = *t;
        }
        // The failure comes before any pixel is painted.
        if (failRow >= t->innerFirst && failRow < t->innerEnd) return 0;
        for (int32_t i = t->innerFirst - t->outerFirst; i < t->innerEnd - t->outerFirst; ++i)
            for (int32_t x = 0; x < t->destBand->width; ++x) t->destBand->At(x, i)[0] = 7;
        return 1;
    }
    void StoreBand(PixelBuffer16* b, int32_t f, int32_t e, int32_t o) override
    {
        ++store;
        // The base call does the real storing; without it the painted rows would not reach the
        // destination.
        CAlgorithm::StoreBand(b, f, e, o);
    }
    void OnBandDone(BandTask* t) override
    {
        ++done;
        CAlgorithm::OnBandDone(t);
    }
    int32_t rows = 0;
};

}  // namespace

TEST(RunBands, SingleTaskRunsOnTheWholeImagesOnly)
{
    ScopedAlgorithmThread thread(4);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 8, 8);
    dst.CopyFrom(src);
    SlotCounter alg;
    alg.SetImages(&src, &dst, nullptr);
    EXPECT_EQ(alg.Run(), 1);
    EXPECT_EQ(alg.process.load(), 1);
    // The task wrote straight into dst, so there is no band buffer to store and no band to report
    // as done.
    EXPECT_EQ(alg.store.load(), 0);
    EXPECT_EQ(alg.done.load(), 0);
    EXPECT_EQ(alg.seen.sourceBand, &src);
    EXPECT_EQ(alg.seen.destBand, &dst);
    // Blue held the row number 3 before the pass, so 7 can only come from ProcessBand.
    EXPECT_EQ(dst.At(3, 3)[0], 7);
}

TEST(RunBands, AFailedBandFailsThePassButTheOthersRun)
{
    ScopedAlgorithmThread thread(3);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 8, 40);
    SlotCounter alg;
    alg.SetImages(&src, &dst, nullptr);
    alg.rows = 4;
    alg.failRow = 13;
    EXPECT_EQ(alg.Run(), 0);
    EXPECT_EQ(alg.BandResult(), 0);
    EXPECT_EQ(alg.WasCancelled(), 0);
    // 40 rows in bands of 4 make 10 bands. Row 13 lies in the band 12..16, so all 10 are processed
    // and 9 stored.
    EXPECT_EQ(alg.process.load(), 10);
    EXPECT_EQ(alg.store.load(), 9);
    for (int32_t y = 0; y < 40; ++y)  // the failed band's rows keep the copied source
        EXPECT_EQ(dst.At(0, y)[0], y >= 12 && y < 16 ? y : 7) << y;
}

TEST(RunBands, ProgressRisesByFinishedBands)
{
    ScopedAlgorithmThread thread(8);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 8, 40);
    SlotCounter alg;
    alg.SetImages(&src, &dst, nullptr);
    alg.rows = 10;
    ASSERT_EQ(alg.Run(), 1);
    // Bands finishing together may share a value; what arrives rises to 100.
    const std::vector<intptr_t> progress = listener.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    for (size_t i = 0; i < progress.size(); ++i) {
        // 40 rows in bands of 10 make 4 bands, so each finished band is worth 25.
        EXPECT_EQ(progress[i] % 25, 0);
        if (i > 0) {
            EXPECT_GT(progress[i], progress[i - 1]);
        }
    }
}

namespace {

// Fills its bands itself; leaves the band holding row 5 empty, as when its
// buffers cannot be had.
class SelfLoading : public SlotCounter {
public:
    int LoadBand(BandTask* t, PixelBuffer16* s, PixelBuffer16* d) override
    {
        if (t->innerFirst <= 5 && 5 < t->innerEnd) {
            // Returns 1 like a successful load but leaves the source without pixels, so the pass
            // has to notice the empty buffer itself.
            s->Free();
            return 1;
        }
        // The image's rows are not copied in; the test reads only the blue channel, which
        // ProcessBand paints.
        s->Create(8, t->outerEnd - t->outerFirst);
        d->Create(8, t->outerEnd - t->outerFirst);
        return 1;
    }
};

}  // namespace

TEST(RunBands, ABandThatCannotBeLoadedFailsInsteadOfHanging)
{
    ScopedAlgorithmThread thread(2);
    PixelBuffer16 src, dst;
    FillRowColumnImage(src, 8, 20);
    SelfLoading alg;
    alg.SetImages(&src, &dst, nullptr);
    alg.rows = 4;
    EXPECT_EQ(alg.Run(), 0);
    // 20 rows in bands of 4 make 5 bands. Rows 4 to 7 hold row 5 and are never processed, so row 4
    // keeps its copied blue value of 4, while row 0 is painted 7.
    EXPECT_EQ(alg.process.load(), 4);
    EXPECT_EQ(dst.At(0, 4)[0], 4);
    EXPECT_EQ(dst.At(0, 0)[0], 7);
}
