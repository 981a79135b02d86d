// The edge-directed enlargements of the resize step: the 2x enlargement in
// bands (method 5) and the best-quality enlargement in strips (method 4).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "../TestImages.h"
#include "algorithms/enlarge/C2XEnlarge.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "algorithms/base/KernelVectors.h"
#include "algorithms/base/ParamBlock.h"
#include "core/AlgorithmTestSupport.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/edition/Edition.h"

namespace {

// What one 2x band computes from its loaded rows.
void TwiceByHand(const C2XEnlarge& owner, const PixelBuffer16& rows, int32_t outerFirst, PixelBuffer16& twice)
{
    CX3Enlarge x3;
    x3.params.grain = 40;
    x3.params.deconvolution = 100;
    x3.params.detail = 1;
    x3.params.contrast = 1;
    x3.params.smoothing = 0;
    x3.SetRandomSeed(owner.RowSeed(0));
    x3.grainFirstRow = 3 * outerFirst;
    PixelBuffer16 big;
    ASSERT_TRUE(x3.Enlarge(rows, big));
    CImageSize reduce;
    reduce.block.detail = 100;
    reduce.block.sharpen = 50;
    ASSERT_TRUE(reduce.ResizeAreaAverage(&big, &twice, 2 * rows.width, 2 * rows.height));
}

// Rows first .. end - 1 of an image, each clamped into it.
void ClampedRows(const PixelBuffer16& img, int32_t first, int32_t end, PixelBuffer16& out)
{
    ASSERT_TRUE(out.Create(img.width, end - first));
    for (int32_t y = first; y < end; ++y)
        std::memcpy(out.Row(y - first), img.Row(std::clamp(y, 0, img.height - 1)), img.width * 8u);
}

bool SameRows(const PixelBuffer16& a, int32_t aFirst, const PixelBuffer16& b, int32_t bFirst, int32_t rows)
{
    return a.width == b.width &&
           std::memcmp(a.Row(aFirst), b.Row(bFirst), size_t(rows) * size_t(a.width) * 8u) == 0;
}

// A photograph-like test card: soft gradients, slanted edges, thin lines.
void Card(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            const bool slant = 3 * x + 2 * y < 2 * w;
            const bool line = (x + y / 3) % 17 == 0;
            const int32_t base = 8000 + 40000 * x / std::max(1, w - 1);
            p[0] = static_cast<uint16_t>(slant ? base : 60000 - base / 2);
            p[1] = static_cast<uint16_t>(line ? 3000 : 20000 + 30000 * y / std::max(1, h - 1));
            p[2] = static_cast<uint16_t>(slant ? 50000 : 12000);
            p[3] = 65535;
        }
}

CImageSize* g_target = nullptr;
std::atomic<bool> g_cancelled{false};
// Raises the cancel at the first pass handed out once the second strip
// has begun (the step reports its start before enlarging it).
void CancelInSecondStrip(CAlgorithm* a, int32_t, int32_t)
{
    if (a->Parent() == g_target && g_target->ProgressCurrent() >= 40 && !g_cancelled.exchange(true))
        GetAlgorithmThread().Cancel();
}

}  // namespace

TEST(TwoXEnlarge, AHundredRowsAreOneTaskGivingTwoHundred)
{
    PixelBuffer16 img, out, byHand;
    Card(img, 40, 100);
    C2XEnlarge twice;
    twice.SetImages(&img, &out, nullptr);
    ASSERT_EQ(twice.Run(), 1);
    ASSERT_EQ(out.width, 80);
    ASSERT_EQ(out.height, 200);
    TwiceByHand(twice, img, 0, byHand);
    EXPECT_TRUE(Same(out, byHand));
}

TEST(TwoXEnlarge, ThreeHundredRowsGiveBandsOf122And122And56WithThreeRowsOfContext)
{
    PixelBuffer16 img, out;
    Card(img, 30, 300);
    C2XEnlarge twice;
    PixelBuffer16 probe;
    ASSERT_TRUE(probe.Create(60, 600));
    twice.SetImages(&img, &probe, nullptr);
    ASSERT_TRUE(twice.PrepareBands(C2XEnlarge::kOverlapRows, C2XEnlarge::kBandRows));
    const std::vector<BandTask> tasks = twice.BandTasks();
    ASSERT_EQ(tasks.size(), 3u);
    const int32_t inner[3][2] = {{0, 122}, {122, 244}, {244, 300}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tasks[i].innerFirst, inner[i][0]);
        EXPECT_EQ(tasks[i].innerEnd, inner[i][1]);
        EXPECT_EQ(tasks[i].outerFirst, inner[i][0] - 3);
        EXPECT_EQ(tasks[i].outerEnd, inner[i][1] + 3);
    }
    twice.SetImages(&img, &out, nullptr);
    ASSERT_EQ(twice.Run(), 1);
    for (size_t i = 0; i < 3; ++i) {
        PixelBuffer16 rows, byHand;
        ClampedRows(img, inner[i][0] - 3, inner[i][1] + 3, rows);
        TwiceByHand(twice, rows, inner[i][0] - 3, byHand);
        EXPECT_TRUE(SameRows(out, 2 * inner[i][0], byHand, 6, 2 * (inner[i][1] - inner[i][0]))) << "band " << i;
    }
}

TEST(BestEnlarge, AnImageOfFiftyRowsIsOneStripWhoseContextRepeatsItsEdges)
{
    PixelBuffer16 img, out;
    Card(img, 37, 50);
    CImageSize best;
    best.block.clearEdges = 1;
    ASSERT_TRUE(best.EnlargeInStrips(&img, &out, 80, 110));

    // By hand: the strip with its edge rows and columns repeated, enlarged,
    // cropped, resized and cleaned.
    PixelBuffer16 strip, big, cropped, part, copy;
    ASSERT_TRUE(strip.Create(43, 106));
    for (int32_t i = 0; i < 106; ++i)
        for (int32_t x = 0; x < 43; ++x)
            std::memcpy(strip.At(x, i), img.At(std::clamp(x - 3, 0, 36), std::clamp(i - 3, 0, 49)), 8);
    CX3Enlarge x3;
    x3.params = X3EnlargeParams{};
    x3.params.grain = x3.params.deconvolution = x3.params.detail = x3.params.contrast = x3.params.smoothing = 0;
    ASSERT_TRUE(x3.Enlarge(strip, big));
    ASSERT_TRUE(cropped.Create(111, 150));
    for (int32_t y = 0; y < 150; ++y) std::memcpy(cropped.Row(y), big.At(9, 9 + y), 111 * 8);
    CImageSize resize;
    ASSERT_TRUE(resize.ResizeBilinear(&cropped, &part, 80, 110));
    ASSERT_TRUE(copy.CopyFrom(part));
    CResEnhance shrink;
    shrink.SetStrength(110.0 / 50 * 0.66 + 0.33);
    shrink.SetImages(&copy, &part, nullptr);
    ASSERT_TRUE(shrink.Run());
    EXPECT_TRUE(Same(out, part));
}

TEST(BestEnlarge, DarkEdgeColumnsStayDark)
{
    // A light image framed left and right by dark columns: the enlargement
    // must not lighten its first and last columns.
    PixelBuffer16 img, out;
    FillFlat(img, 60, 40, 45000, 45000, 45000);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x : {0, 1, 58, 59}) std::memset(img.At(x, y), 0, 6);
    for (int32_t clearEdges = 0; clearEdges <= 1; ++clearEdges) {
        CImageSize best;
        best.block.clearEdges = clearEdges;
        ASSERT_TRUE(best.EnlargeInStrips(&img, &out, 150, 100));
        for (int32_t y = 0; y < 100; ++y)
            for (int32_t x : {0, 149}) {
                const int32_t inner = x == 0 ? 1 : 148;
                for (int ch = 0; ch < 3; ++ch) ASSERT_LE(out.At(x, y)[ch], out.At(inner, y)[ch] + 64) << x << "," << y;
                ASSERT_LT(out.At(x, y)[1], 2000) << x << "," << y;
            }
    }
}

TEST(BestEnlarge, StripsThatMapToNoTargetRowAreSkippedAndEveryRowIsWritten)
{
    PixelBuffer16 img, out;
    FillFlat(img, 1000, 1000, 11000, 22000, 33000);
    CImageSize best;
    ASSERT_TRUE(best.ResizeBest(&img, &out, 1500, 5));
    ASSERT_EQ(out.width, 1500);
    ASSERT_EQ(out.height, 5);
    for (size_t i = 0; i < out.count; ++i) ASSERT_EQ(std::memcmp(out.pixels + 4 * i, img.pixels, 8), 0) << i;
}

TEST(BestEnlarge, MixedScalesAboveOneGoThroughTheEnlarger)
{
    InstallEdition(nullptr);
    PixelBuffer16 img, viaBest, strips;
    Card(img, 1000, 800);
    CImageSize a, b;
    ASSERT_TRUE(a.ResizeBest(&img, &viaBest, 1200, 400));
    ASSERT_TRUE(b.EnlargeInStrips(&img, &strips, 1200, 400));
    EXPECT_TRUE(Same(viaBest, strips));
}

TEST(BestEnlarge, ACancelInTheSecondStripGivesZeroAndLeavesTheDestination)
{
    PixelBuffer16 img, dst;
    Card(img, 300, 250);
    FillFlat(dst, 7, 7, 1, 2, 3, 4);
    ImageSizeParams p;
    p.width = 450;
    p.height = 375;
    p.method = RESIZE_BEST;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    ScopedAlgorithmThread thread(2);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    CImageSize step;
    step.SetParameterBlock(block.data(), block.size());
    g_target = &step;
    g_cancelled = false;
    SetChunkObserver(CancelInSecondStrip);
    ASSERT_EQ(StartAlgorithm(&step, &img, &dst, step.Parameters(), 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    SetChunkObserver(nullptr);
    g_target = nullptr;
    EXPECT_TRUE(g_cancelled.load());
    intptr_t result = -1;
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) result = m.lParam;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(step.WasCancelled(), 1);
    ASSERT_EQ(dst.width, 7);
    EXPECT_EQ(dst.pixels[0], 1);
}

namespace {

// The card with a fixed pseudo-random texture and a varying alpha, so every
// pass (peaks, contrast, deconvolution bounds, grain) has work to do.
void TexturedCard(PixelBuffer16& img, int32_t w, int32_t h)
{
    Card(img, w, h);
    uint32_t s = 987654321u;
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + 4 * i;
        for (int c = 0; c < 3; ++c) {
            s = s * 1664525u + 1013904223u;
            p[c] = static_cast<uint16_t>(std::clamp<int32_t>(p[c] + int32_t(s >> 24) * 24 - 3072, 0, 65535));
        }
        p[3] = static_cast<uint16_t>(65535 - (i % 97) * 300);
    }
}

}  // namespace

// The 2x enlargement's pixels are pinned: faster or leaner runs must give
// these very bytes (three bands, every finishing step, all four channels),
// with the loops of every vector width the processor has.
TEST(TwoXEnlarge, OutputOfAFixedPictureKeepsItsBytes)
{
    PixelBuffer16 img;
    TexturedCard(img, 150, 300);
    std::vector<KernelVectors> widths = {KernelVectors::Avx2};
    if (Avx512KernelsAvailable()) widths.push_back(KernelVectors::Avx512);
    for (KernelVectors width : widths)
        for (int helpers : {0, 1, 8}) {
            SCOPED_TRACE(testing::Message() << "helpers " << helpers << ", vectors of " << int(width));
            GetAlgorithmThread().Stop();
            if (helpers > 0) {
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            }
            LimitKernelVectors(width);
            PixelBuffer16 out;
            CImageSize step;
            const int ok = step.EnlargeDouble(&img, &out);
            LimitKernelVectors(KernelVectors::Avx512);
            GetAlgorithmThread().Stop();
            ASSERT_EQ(ok, 1);
            ASSERT_EQ(out.width, 300);
            ASSERT_EQ(out.height, 600);
            EXPECT_EQ(PixelHash(out), 0x178fb96e372d9013ull);
        }
}

// A larger picture of five bands (the last one short), pinned the same way
// at 0, 3 and 8 help threads: the bands run side by side on any number of
// threads and give the bytes of bands run one after another.
TEST(TwoXEnlarge, FiveBandsKeepTheirBytesOnAnyNumberOfThreads)
{
    PixelBuffer16 img;
    TexturedCard(img, 700, 530);
    for (int helpers : {0, 3, 8}) {
        SCOPED_TRACE(helpers);
        GetAlgorithmThread().Stop();
        if (helpers > 0) {
            ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
        }
        PixelBuffer16 out;
        CImageSize step;
        ASSERT_EQ(step.EnlargeDouble(&img, &out), 1);
        GetAlgorithmThread().Stop();
        ASSERT_EQ(out.width, 1400);
        ASSERT_EQ(out.height, 1060);
        EXPECT_EQ(PixelHash(out), 0x4e3f48b07f1efbfeull);
    }
}

// Bands side by side and one after another give the same bytes, with a
// short last band and with fewer bands than lanes, at 1, 2 and 8 help
// threads.
TEST(TwoXEnlarge, BandsSideBySideGiveTheBytesOfBandsInTurn)
{
    struct Case {
        int32_t w, h;
    };
    for (const Case c : {Case{41, 250}, Case{33, 130}, Case{29, 90}, Case{37, 367}}) {
        PixelBuffer16 img;
        TexturedCard(img, c.w, c.h);
        PixelBuffer16 inTurn;
        {
            GetAlgorithmThread().Stop();
            C2XEnlarge twice;
            twice.lanes = 1;
            twice.SetImages(&img, &inTurn, nullptr);
            ASSERT_EQ(twice.Run(), 1);
        }
        for (int helpers : {1, 2, 8}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << helpers << " help threads");
            GetAlgorithmThread().Stop();
            ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            PixelBuffer16 sideBySide;
            C2XEnlarge twice;
            twice.SetImages(&img, &sideBySide, nullptr);
            ASSERT_EQ(twice.Run(), 1);
            GetAlgorithmThread().Stop();
            EXPECT_TRUE(Same(sideBySide, inTurn));
        }
    }
}

// The rows-only area average gives the rows of the whole one: sharpened or
// not (an amount beyond 32-bit products too), from the image's first and
// last rows, narrow images, reductions and enlargements.
TEST(AreaAverageRows, GiveTheRowsOfTheWholeAverage)
{
    struct Case {
        int32_t sw, sh, W, H, first, end, detail, sharpen;
    };
    const Case cases[] = {
        {90, 402, 60, 268, 6, 262, 100, 50},  // a band of the 2x enlargement
        {90, 402, 60, 268, 0, 268, 100, 50},  // every row, the unsharpened edges too
        {91, 77, 61, 52, 0, 1, 100, 50},      {91, 77, 61, 52, 51, 52, 100, 50},
        {91, 77, 61, 52, 10, 30, 70, 0},      {91, 77, 61, 52, 3, 40, 100, 40000},
        {91, 77, 61, 52, 3, 40, 100, -30},    {91, 77, 61, 52, 3, 40, 100, 32767},
        {9, 9, 3, 3, 0, 3, 100, 50},          {9, 9, 2, 6, 1, 5, 100, 50},
        {20, 30, 40, 50, 5, 45, 100, 50},
        // The last amount sharpened with float quotients, the first beyond.
        {91, 77, 61, 52, 3, 40, 100, CImageSize::kFloatSharpenAmounts},
        {91, 77, 61, 52, 3, 40, 100, CImageSize::kFloatSharpenAmounts + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " to " << c.W << " x " << c.H << ", rows "
                                        << c.first << " .. " << c.end);
        PixelBuffer16 img, whole, part;
        TexturedCard(img, c.sw, c.sh);
        CImageSize step;
        step.block.detail = c.detail;
        step.block.sharpen = c.sharpen;
        ASSERT_EQ(step.ResizeAreaAverage(&img, &whole, c.W, c.H), 1);
        ASSERT_TRUE(part.Create(c.W, c.end - c.first + 2));
        FillFlat(part, c.W, c.end - c.first + 2, 7, 7, 7, 7);
        ASSERT_EQ(step.AreaAverageRows(img, c.W, c.H, c.first, c.end, part, 1), 1);
        EXPECT_TRUE(SameRows(part, 1, whole, c.first, c.end - c.first));
        EXPECT_EQ(part.Row(0)[0], 7);
        EXPECT_EQ(part.Row(c.end - c.first + 1)[0], 7);
        // The same from source rows handed over one at a time (written into
        // the scratch row), on help threads.
        ScopedAlgorithmThread threads(3);
        PixelBuffer16 streamed;
        ASSERT_TRUE(streamed.Create(c.W, c.end - c.first));
        const auto copyRow = [&](int32_t y, uint16_t* scratch) -> const uint16_t* {
            std::memcpy(scratch, img.Row(y), size_t(c.sw) * 4 * sizeof(uint16_t));
            return scratch;
        };
        ASSERT_EQ(step.AreaAverageRows(c.sw, c.sh, copyRow, c.W, c.H, c.first, c.end, streamed, 0), 1);
        EXPECT_TRUE(SameRows(streamed, 0, whole, c.first, c.end - c.first));
    }
    // A source row that cannot be had fails the rows.
    PixelBuffer16 out;
    ASSERT_TRUE(out.Create(60, 268));
    CImageSize step;
    const auto missing = [](int32_t y, uint16_t* scratch) -> const uint16_t* { return y == 200 ? nullptr : scratch; };
    EXPECT_EQ(step.AreaAverageRows(90, 402, missing, 60, 268, 0, 268, out, 0), 0);
}

namespace {

std::atomic<int> g_chunksSeen{0};
int g_cancelAtChunk = 0;
// Raises the cancel once a given number of chunks has been handed out.
void CancelAtChunk(CAlgorithm*, int32_t, int32_t)
{
    if (g_chunksSeen.fetch_add(1) + 1 == g_cancelAtChunk) GetAlgorithmThread().Cancel();
}

}  // namespace

// A cancel while the bands run side by side (one lane perhaps waiting for
// the other's deconvolution) ends the run with 0 and leaves the
// destination as it was, early or late, at 1, 2 and 8 help threads.
TEST(TwoXEnlarge, ACancelWhileBandsRunSideBySideGivesZeroAndLeavesTheDestination)
{
    PixelBuffer16 img;
    TexturedCard(img, 60, 400);
    ImageSizeParams p;
    p.method = RESIZE_DOUBLE;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    // The chunks a whole run hands out (their number does not depend on
    // the threads); the cancel comes at a tenth, half and nine tenths.
    int total = 0;
    {
        ScopedAlgorithmThread thread(2);
        PixelBuffer16 out;
        g_chunksSeen = 0;
        g_cancelAtChunk = 0;
        SetChunkObserver(CancelAtChunk);
        CImageSize step;
        ASSERT_EQ(step.EnlargeDouble(&img, &out), 1);
        SetChunkObserver(nullptr);
        total = g_chunksSeen.load();
        ASSERT_GT(total, 100);
    }
    for (int helpers : {1, 2, 8})
        for (int at : {total / 10, total / 2, total * 9 / 10}) {
            SCOPED_TRACE(testing::Message() << helpers << " help threads, cancel at chunk " << at << " of " << total);
            PixelBuffer16 dst;
            FillFlat(dst, 5, 5, 1, 2, 3, 4);
            ScopedAlgorithmThread thread(helpers);
            RecordingListener listener;
            ScopedListener scoped(&listener);
            CImageSize step;
            step.SetParameterBlock(block.data(), block.size());
            g_chunksSeen = 0;
            g_cancelAtChunk = at;
            SetChunkObserver(CancelAtChunk);
            ASSERT_EQ(StartAlgorithm(&step, &img, &dst, step.Parameters(), 9), 1);
            GetAlgorithmThread().WaitWhileBusy();
            SetChunkObserver(nullptr);
            ASSERT_GE(g_chunksSeen.load(), at);
            intptr_t result = -1;
            for (const auto& m : listener.Messages())
                if (m.wParam == 1009) result = m.lParam;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(step.WasCancelled(), 1);
            ASSERT_EQ(dst.width, 5);
            EXPECT_EQ(dst.pixels[0], 1);
        }
}
