// Shadows and highlights (the tone curve and the local method) and haze
// removal.
#include <gtest/gtest.h>

#include <utility>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../BlockRun.h"
#include "../TestImages.h"
#include "algorithms/tone/CDefog.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "core/AlgorithmTestSupport.h"

namespace {

EnhanceDynamicParams Enhance(int32_t method, int32_t shadows, int32_t highlights)
{
    EnhanceDynamicParams p;
    p.method = method;
    p.shadows = shadows;
    p.highlights = highlights;
    return p;
}

DefogParams Defog(int32_t window, int32_t amount)
{
    DefogParams p;
    p.window = window;
    p.amount = amount;
    return p;
}

// Random colours kept within lo .. lo + span.
void FillRange(PixelBuffer16& img, int w, int h, uint32_t seed, uint16_t lo, uint16_t span)
{
    FillRandom(img, w, h, seed);
    for (size_t i = 0; i < img.count; ++i)
        for (int c = 0; c < 3; ++c) img.pixels[4 * i + c] = static_cast<uint16_t>(lo + img.pixels[4 * i + c] % span);
}

// A grey picture: its left half one value, its right half another.
void FillHalves(PixelBuffer16& img, int w, int h, uint16_t left, uint16_t right)
{
    ASSERT_TRUE(img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.Row(y) + 4 * x;
            p[0] = p[1] = p[2] = x < w / 2 ? left : right;
            p[3] = 65535;
        }
}

}  // namespace

// --- shadows and highlights ---

TEST(EnhanceDynamic, TheCurveWithShadows20LiftsTheShadowPointTo10000)
{
    ToneTable t;
    CEnhanceDynamic::BuildCurve(20, 0, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[8000], 10000);
    EXPECT_EQ(t[32768], 32768);
    // Highlights 0 still put the value 57536 at 57355 (stored steps replay
    // with that curve), and the curve ends at 65535 with slope 1.
    EXPECT_EQ(t[57355], 57536);
    EXPECT_EQ(t[65535], 65535);
    EXPECT_EQ(t[65534], 65534);

    PixelBuffer16 src, dst;
    FillFlat(src, 9, 7, 8000, 8000, 8000, 1234);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(0, 20, 0), src, dst), 1);
    for (size_t i = 0; i < dst.count; ++i) {
        ASSERT_EQ(dst.pixels[4 * i], 10000);
        ASSERT_EQ(dst.pixels[4 * i + 2], 10000);
        ASSERT_EQ(dst.pixels[4 * i + 3], 1234);
    }
}

TEST(EnhanceDynamic, HostileAmountsNeverWrapTheCurve)
{
    // Out-of-range amounts read as the nearer end of 0..100.
    ToneTable hostile, clamped;
    CEnhanceDynamic::BuildCurve(INT_MIN, INT_MAX, hostile);
    CEnhanceDynamic::BuildCurve(0, 100, clamped);
    EXPECT_EQ(hostile, clamped);
    // No entry wraps across 16 bits anywhere in the allowed range: a wrap
    // would show as a jump of most of the range between neighbours.
    for (int32_t s = 0; s <= 100; s += 10)
        for (int32_t h = 0; h <= 100; h += 10) {
            ToneTable t;
            CEnhanceDynamic::BuildCurve(s, h, t);
            for (size_t j = 1; j < t.size(); ++j)
                ASSERT_LT(std::abs(static_cast<int>(t[j]) - t[j - 1]), 8) << s << " " << h << " at " << j;
        }

    PixelBuffer16 src, a, b;
    FillRandom(src, 40, 30, 5);
    for (int32_t method : {0, 1}) {
        ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(method, INT_MIN, INT_MAX), src, a), 1);
        ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(method, 0, 100), src, b), 1);
        EXPECT_TRUE(Same(a, b)) << method;
        ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(method, 1000, -25), src, a), 1);
        ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(method, 100, 0), src, b), 1);
        EXPECT_TRUE(Same(a, b)) << method;
    }
}

TEST(EnhanceDynamic, MaskWeightsOfTheLocalMethod)
{
    EXPECT_EQ(CEnhanceDynamic::ShadowWeight(4999), 255);
    EXPECT_EQ(CEnhanceDynamic::ShadowWeight(5000), 255);
    EXPECT_EQ(CEnhanceDynamic::ShadowWeight(10000), 127);
    EXPECT_EQ(CEnhanceDynamic::ShadowWeight(14999), 0);
    EXPECT_EQ(CEnhanceDynamic::ShadowWeight(15000), 0);
    EXPECT_EQ(CEnhanceDynamic::HighlightWeight(24999), 0);
    EXPECT_EQ(CEnhanceDynamic::HighlightWeight(35000), 127);
    EXPECT_EQ(CEnhanceDynamic::HighlightWeight(44999), 254);
    EXPECT_EQ(CEnhanceDynamic::HighlightWeight(45000), 255);
    EXPECT_EQ(CEnhanceDynamic::HighlightWeight(65535), 255);
}

TEST(EnhanceDynamic, LocalShadows20ChangesOnlyTheHighlights)
{
    // The shadow gain of 20 / 20 is 1: the shadow table is the identity.
    ToneTable shadow, highlight;
    CEnhanceDynamic::BuildGainTables(20, 40, shadow, highlight);
    for (size_t v = 0; v < shadow.size(); ++v) ASSERT_EQ(shadow[v], v);

    PixelBuffer16 src, twenty, none, copy;
    FillRandom(src, 64, 48, 7);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 20, 40), src, twenty), 1);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 0, 40), src, none), 1);
    EXPECT_TRUE(Same(twenty, none));
    EXPECT_FALSE(Same(twenty, src));
    // With highlights 0 both tables are the identity.
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 20, 0), src, copy), 1);
    EXPECT_TRUE(Same(copy, src));
}

TEST(EnhanceDynamic, LocalShadowAmount0LeavesDarkPixelsAlone)
{
    // A dark picture: the highlight mask is 0 everywhere, so holding back
    // highlights changes nothing, and the shadows are not pulled to black.
    PixelBuffer16 dark, out, lifted;
    FillRange(dark, 50, 40, 11, 500, 3000);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 0, 80), dark, out), 1);
    EXPECT_TRUE(Same(out, dark));
    // Lifting the shadows brightens every channel of such a picture.
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 60, 0), dark, lifted), 1);
    for (size_t i = 0; i < dark.count; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_GT(lifted.pixels[4 * i + c], dark.pixels[4 * i + c]) << i;
}

TEST(EnhanceDynamic, LocalHighlightsHoldBackBrightAreasOnly)
{
    // Left half dark, right half bright: the highlight amount darkens the
    // bright half far from the boundary and leaves the dark half's far side.
    PixelBuffer16 src, out;
    FillHalves(src, 300, 60, 6000, 56000);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 0, 60), src, out), 1);
    EXPECT_EQ(out.Row(30)[0], 6000);
    EXPECT_LT(out.Row(30)[4 * 299], 56000);
    EXPECT_GT(out.Row(30)[4 * 299], 40000);
}

TEST(EnhanceDynamic, UnknownMethodCopiesAndSucceeds)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 10, 3);
    ASSERT_TRUE(dst.Create(5, 5));
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(2, 50, 50), src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
}

// --- haze removal ---

TEST(Defog, TheHazeIsEstimatedOnACopyOf200PixelsOnTheLongerSide)
{
    int32_t w = 0, h = 0;
    CDefog::ReducedSize(4000, 3000, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    CDefog::ReducedSize(3000, 4000, &w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 200);
    // A thin strip still gets one row.
    CDefog::ReducedSize(5000, 3, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 1);

    PixelBuffer16 src, dst;
    FillRandom(src, 400, 300, 8);
    CDefog defog;
    ASSERT_EQ(RunWith(Defog(40, 50), src, dst, &defog), 1);
    EXPECT_EQ(defog.ReducedWidth(), 200);
    EXPECT_EQ(defog.ReducedHeight(), 150);
    PixelBuffer16 map;
    ASSERT_EQ(defog.HazeMap(map), 1);
    EXPECT_EQ(map.width, 400);
    EXPECT_EQ(map.height, 300);

    // An image below the copy's size one way holds its map at its own size.
    PixelBuffer16 narrow, narrowOut;
    FillRandom(narrow, 150, 600, 9);
    CDefog small;
    ASSERT_EQ(RunWith(Defog(40, 50), narrow, narrowOut, &small), 1);
    EXPECT_EQ(small.ReducedWidth(), 50);
    EXPECT_EQ(small.ReducedHeight(), 200);
}

TEST(Defog, WindowsAndAmountsOutsideTheirRangeAreLimited)
{
    DefogParams p = Defog(-7, 300);
    CDefog::Sanitise(p);
    EXPECT_EQ(p.window, 2);
    EXPECT_EQ(p.amount, 100);
    p = Defog(5000, -1);
    CDefog::Sanitise(p);
    EXPECT_EQ(p.window, 200);
    EXPECT_EQ(p.amount, 0);
}

TEST(Defog, DarkAndBrightPlaces)
{
    EXPECT_EQ(CDefog::PlaceWeight(9999), 100);
    EXPECT_EQ(CDefog::PlaceWeight(20000), 150);
    EXPECT_EQ(CDefog::PlaceWeight(30000), 200);
    int32_t k = 0, w = 0;
    // A dark place: the white point is the brightest value, the black
    // point half the darkest.
    CDefog::Points(8000, 6000, 100, &k, &w);
    EXPECT_EQ(w, 8000);
    EXPECT_EQ(k, 3000);
    // A bright place: the black point is the darkest value, the white point
    // halfway between the brightest and 65535.
    CDefog::Points(60000, 40000, 100, &k, &w);
    EXPECT_EQ(k, 40000);
    EXPECT_EQ(w, (60000 + 65535) / 2);
    // Amount 0: the full range.
    CDefog::Points(60000, 40000, 0, &k, &w);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(w, 65535);
}

TEST(Defog, Amount0PassesEveryPixelThroughTheStretchAlone)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 120, 90, 21);
    ASSERT_EQ(RunWith<CDefog>(Defog(40, 0), src, dst), 1);
    for (size_t i = 0; i < src.count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = src.pixels[4 * i + c];
            ASSERT_EQ(dst.pixels[4 * i + c], CDefog::Stretch(v, 0, 65535)) << i;
            // The decoding inverts the encoding exactly: nothing is lost.
            ASSERT_EQ(dst.pixels[4 * i + c], v) << i;
        }
        ASSERT_EQ(dst.pixels[4 * i + 3], src.pixels[4 * i + 3]);
    }
}

TEST(Defog, TheStretchWorksOnSrgbValues)
{
    EXPECT_EQ(CDefog::Stretch(1000, 1000, 50000), 0);
    EXPECT_EQ(CDefog::Stretch(50000, 1000, 50000), 65535);
    EXPECT_EQ(CDefog::Stretch(60000, 1000, 50000), 65535);
    // A value whose sRGB encoding lies halfway between the black and white
    // points' encodings lands at the decoded sRGB middle (about 14025),
    // not at the linear middle.
    const auto encode = [](double x) { return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; };
    const double k = encode(4000 / 65535.0), w = encode(40000 / 65535.0);
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) (encode((lo + hi) / 2) < (k + w) / 2 ? lo : hi) = (lo + hi) / 2;
    const uint16_t v = static_cast<uint16_t>(lo * 65535.0 + 0.5);
    EXPECT_NEAR(CDefog::Stretch(v, 4000, 40000), 14025, 40);
}

TEST(Defog, APixelWhoseBlackPointReachesItsWhitePointKeepsTheSourceInEveryBand)
{
    // A white picture at amount 100: black and white point are both 65535,
    // so no pixel is stretched.  Several bands, and a destination holding
    // other pixels beforehand: every pixel must still be the source's.
    ScopedAlgorithmThread thread(8);
    PixelBuffer16 src, dst;
    FillFlat(src, 1024, 900, 65535, 65535, 65535);
    for (size_t i = 0; i < src.count; ++i) src.pixels[4 * i + 3] = static_cast<uint16_t>(i * 2654435761u >> 16);
    ASSERT_TRUE(dst.Create(1024, 900));
    for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
    CDefog defog;
    ASSERT_EQ(RunWith(Defog(40, 100), src, dst, &defog), 1);
    PixelBuffer16 map;
    ASSERT_EQ(defog.HazeMap(map), 1);
    int32_t k = 0, w = 0;
    CDefog::Points(map.pixels[2], map.pixels[1], 100, &k, &w);
    EXPECT_GE(k, w);
    EXPECT_TRUE(Same(dst, src));
}

TEST(Defog, TheHazeMapHoldsTheLocalBrightestAndDarkest)
{
    // Dark left half, bright right half: far from the boundary each side's
    // map is its own luminance; near it the window sees both.
    PixelBuffer16 src, dst;
    FillHalves(src, 800, 400, 10000, 50000);
    CDefog defog;
    ASSERT_EQ(RunWith(Defog(40, 60), src, dst, &defog), 1);
    PixelBuffer16 map;
    ASSERT_EQ(defog.HazeMap(map), 1);
    const uint16_t* left = map.Row(200) + 4 * 5;
    const uint16_t* right = map.Row(200) + 4 * 795;
    const uint16_t* edge = map.Row(200) + 4 * 400;
    EXPECT_NEAR(left[2], 10000, 2);
    EXPECT_NEAR(left[1], 10000, 2);
    EXPECT_NEAR(right[2], 50000, 2);
    EXPECT_NEAR(right[1], 50000, 2);
    EXPECT_GT(edge[2], 45000);
    EXPECT_LT(edge[1], 15000);
    for (size_t i = 0; i < map.count; ++i) ASSERT_GE(map.pixels[4 * i + 2], map.pixels[4 * i + 1]);
    // Each pixel is its source value stretched between its place's points.
    for (int32_t x : {5, 300, 400, 500, 795}) {
        const uint16_t* m = map.Row(200) + 4 * x;
        int32_t k = 0, w = 0;
        CDefog::Points(m[2], m[1], 60, &k, &w);
        ASSERT_LT(k, w);
        EXPECT_EQ(dst.Row(200)[4 * x], CDefog::Stretch(src.Row(200)[4 * x], k, w)) << x;
    }
}

namespace {

std::atomic<CAlgorithm*> g_cancelIn{nullptr};
void CancelInStretch(CAlgorithm* algorithm, int32_t first, int32_t)
{
    // The estimate's passes cover at most the 200 rows of the reduced copy
    // (and a band's own row pass counts from its top): a pass reaching row
    // 300 is the stretch handing out a later band.
    if (algorithm == g_cancelIn.load() && first >= 300) GetAlgorithmThread().Cancel();
}

// Runs the algorithm on the help threads into a destination full of junk,
// with a chunk observer that cancels it part way; checks that the run ended
// as cancelled and that every row is the source's or the full result's.
// Returns how many rows are only the source's and how many only the result's.
std::pair<size_t, size_t> CancelledRows(CAlgorithm& algorithm, PixelBuffer16& src, const PixelBuffer16& full,
                                        ChunkObserver cancel)
{
    PixelBuffer16 dst;
    EXPECT_TRUE(dst.Create(src.width, src.height));
    for (size_t i = 0; i < dst.count * 4; ++i) dst.pixels[i] = 0xBEEF;
    g_cancelIn = &algorithm;
    SetChunkObserver(cancel);
    RecordingListener listener;
    ScopedListener scoped(&listener);
    EXPECT_EQ(StartAlgorithm(&algorithm, &src, &dst, algorithm.Parameters(), 9), 1);
    GetAlgorithmThread().WaitWhileBusy();
    SetChunkObserver(nullptr);
    g_cancelIn = nullptr;
    intptr_t result = -1;
    for (const auto& m : listener.Messages())
        if (m.wParam == 1009) result = m.lParam;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(algorithm.WasCancelled(), 1);
    size_t fromSource = 0, fromResult = 0;
    const size_t rowBytes = static_cast<size_t>(src.width) * PixelBuffer16::kBytesPerPixel;
    for (int32_t y = 0; y < src.height; ++y) {
        const bool isSource = std::memcmp(dst.Row(y), src.Row(y), rowBytes) == 0;
        const bool isResult = std::memcmp(dst.Row(y), full.Row(y), rowBytes) == 0;
        EXPECT_TRUE(isSource || isResult) << "row " << y;
        fromSource += isSource && !isResult;
        fromResult += isResult && !isSource;
    }
    return {fromSource, fromResult};
}

}  // namespace

TEST(Defog, ACancelDuringTheStretchLeavesSourceOrResultRows)
{
    ScopedAlgorithmThread thread(1);
    PixelBuffer16 src, full;
    FillRandom(src, 1024, 900, 31);
    for (size_t i = 0; i < src.count; ++i) src.pixels[4 * i] = static_cast<uint16_t>(src.pixels[4 * i] / 3);
    ASSERT_EQ(RunWith<CDefog>(Defog(40, 80), src, full), 1);

    CDefog defog;
    const std::vector<uint8_t> block = WriteParamBlock(Defog(40, 80));
    defog.SetParameterBlock(block.data(), block.size());
    const auto [fromSource, fromResult] = CancelledRows(defog, src, full, CancelInStretch);
    // The first bands were stretched, the later ones skipped.
    EXPECT_GT(fromSource, 0u);
    EXPECT_GT(fromResult, 0u);
}

TEST(Defog, EveryPixelIsStretchedBetweenThePointsOfItsPlaceInTheEnlargedMap)
{
    // Large enough for several bands: the map rows each band enlarges for
    // itself are the rows of the whole enlarged map.
    ScopedAlgorithmThread thread(8);
    PixelBuffer16 src, dst;
    FillRandom(src, 1024, 900, 41);
    for (int32_t y = 0; y < 900; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            uint16_t* p = src.Row(y) + 4 * x;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>(p[c] % 20000 + (x + y) * 30);
        }
    CDefog defog;
    ASSERT_EQ(RunWith(Defog(30, 75), src, dst, &defog), 1);
    PixelBuffer16 map;
    ASSERT_EQ(defog.HazeMap(map), 1);
    for (int32_t y = 0; y < 900; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            const uint16_t* m = map.Row(y) + 4 * x;
            const uint16_t* s = src.Row(y) + 4 * x;
            const uint16_t* d = dst.Row(y) + 4 * x;
            int32_t k = 0, w = 0;
            CDefog::Points(m[2], m[1], 75, &k, &w);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(d[c], k < w ? CDefog::Stretch(s[c], k, w) : s[c]) << x << "," << y;
            ASSERT_EQ(d[3], s[3]);
        }
}

namespace {

// Cancels once the algorithm has handed out more chunks than one row pass
// over the image has (so the cancel lands in its second pass).
std::atomic<int> g_ownChunks{0};
int g_cancelAfter = 0;
void CancelInSecondPass(CAlgorithm* algorithm, int32_t, int32_t)
{
    if (algorithm == g_cancelIn.load() && g_ownChunks.fetch_add(1) == g_cancelAfter) GetAlgorithmThread().Cancel();
}

}  // namespace

TEST(EnhanceDynamic, ACancelWhileTheMasksAreAppliedLeavesSourceOrResultRows)
{
    ScopedAlgorithmThread thread(1);
    PixelBuffer16 src, full;
    FillRandom(src, 1024, 900, 51);
    ASSERT_EQ(RunWith<CEnhanceDynamic>(Enhance(1, 70, 40), src, full), 1);
    CEnhanceDynamic enhance;
    const std::vector<uint8_t> block = WriteParamBlock(Enhance(1, 70, 40));
    enhance.SetParameterBlock(block.data(), block.size());
    g_ownChunks = 0;
    g_cancelAfter = RowChunkCount(900, 16) + 2;  // the mask pass, then two chunks in
    const auto [fromSource, fromResult] = CancelledRows(enhance, src, full, CancelInSecondPass);
    // The cancel came part way through the blend: some rows were blended.
    EXPECT_GT(fromSource, 0u);
    EXPECT_GT(fromResult, 0u);
}
