// The edge-directed 3x enlarger: its direction map, the blocks it builds,
// and its finishing steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../TestImages.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "algorithms/base/KernelVectors.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {

// An enlarger with every finishing step off.
void Bare(CX3Enlarge& x3)
{
    x3.params.grain = 0;
    x3.params.deconvolution = 0;
    x3.params.detail = 0;
    x3.params.contrast = 0;
    x3.params.smoothing = 0;
}

uint16_t MapAt(const CX3Enlarge& x3, int32_t r, int32_t c)
{
    const PlaneBuffer16& m = x3.DirectionMap();
    return m.pixels[size_t(r) * size_t(m.width) + size_t(c)];
}

// Bright above a line rising at 45 degrees, dark below it.
void RisingEdge(PixelBuffer16& img, int32_t n)
{
    FillFlat(img, n, n, 0, 0, 0);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            if (x + y < n) {
                uint16_t* p = img.At(x, y);
                p[0] = p[1] = p[2] = 50000;
            }
}

}  // namespace

TEST(X3Enlarge, AFlatImageEnlargesFlatAndItsMapIsAllTies)
{
    PixelBuffer16 flat, out;
    FillFlat(flat, 17, 12, 21000, 34000, 12000, 40000);
    for (int detail = 0; detail <= 1; ++detail) {
        CX3Enlarge x3;
        Bare(x3);
        x3.params.detail = detail;
        ASSERT_TRUE(x3.Enlarge(flat, out));
        ASSERT_EQ(out.width, 51);
        ASSERT_EQ(out.height, 36);
        for (size_t i = 0; i < out.count; ++i) ASSERT_EQ(std::memcmp(out.pixels + 4 * i, flat.pixels, 8), 0) << i;
        // Ties keep direction 0, orientation 0 and choice 1; no peaks.
        for (int32_t r = 0; r < 12; ++r)
            for (int32_t c = 0; c < 17; ++c) {
                const bool cell = r >= 1 && r <= 9 && c >= 1 && c <= 14;
                EXPECT_EQ(MapAt(x3, r, c), cell ? (1 << kChoiceShift) : 0) << r << "," << c;
            }
    }
}

TEST(X3Enlarge, OnePixelBecomesThreeByThreeOfItself)
{
    PixelBuffer16 one, out;
    FillFlat(one, 1, 1, 1, 2, 3, 4);
    CX3Enlarge x3;
    Bare(x3);
    x3.params.detail = 1;
    ASSERT_TRUE(x3.Enlarge(one, out));
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 3);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(std::memcmp(out.pixels + 4 * i, one.pixels, 8), 0) << i;
}

TEST(X3Enlarge, ImagesUnderFiveRowsOrColumnsGetNoDirections)
{
    for (auto [w, h] : {std::pair{4, 20}, std::pair{20, 4}}) {
        PixelBuffer16 img, out;
        FillRandom(img, w, h, 5);
        CX3Enlarge x3;
        Bare(x3);
        ASSERT_TRUE(x3.Enlarge(img, out));
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) EXPECT_EQ(MapAt(x3, r, c) & kDirectionBits, 0);
    }
}

TEST(X3Enlarge, ARisingEdgeGivesDirectionFourAlongIt)
{
    PixelBuffer16 img;
    RisingEdge(img, 24);
    CX3Enlarge x3;
    ASSERT_TRUE(x3.BuildDirectionMap(img));
    int along = 0;
    for (int32_t r = 2; r <= 21; ++r)
        for (int32_t c = 2; c <= 21; ++c) {
            const int32_t k = MapAt(x3, r, c) & kDirectionBits;
            if (r + c == 23 || r + c == 24) {
                EXPECT_EQ(k, 4) << r << "," << c;
                ++along;
            } else if (r + c < 20 || r + c > 27) {
                EXPECT_EQ(k, 0) << r << "," << c;  // flat: all ties
            }
        }
    EXPECT_GT(along, 30);
}

TEST(X3Enlarge, TheOuterRingBecomesFlatBlocksAndAlphaIsOnlyBilinear)
{
    PixelBuffer16 img, out;
    FillRandom(img, 14, 11, 6);
    CX3Enlarge x3;
    Bare(x3);
    x3.params.detail = 1;
    ASSERT_TRUE(x3.Enlarge(img, out));
    for (int32_t r = 0; r < 11; ++r)
        for (int32_t c = 0; c < 14; ++c) {
            if (r != 0 && c != 0 && r != 10 && c != 13) continue;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j)
                    ASSERT_EQ(std::memcmp(out.At(3 * c + j, 3 * r + i), img.At(c, r), 6), 0) << r << "," << c;
        }
    PlaneBuffer16 alpha, big;
    ASSERT_TRUE(alpha.FromChannel(img, 3));
    ASSERT_TRUE(FillBlocksBilinear(&x3, alpha, big));
    for (size_t i = 0; i < out.count; ++i) ASSERT_EQ(out.pixels[4 * i + 3], big.pixels[i]) << i;
}

TEST(X3Enlarge, InterpolatedSamplesTakeTheLowerPixelAsBase)
{
    const uint16_t a[4] = {100, 1000, 60000, 7}, b[4] = {200, 0, 60003, 9};
    uint16_t out[4];
    InterpolatePixel(25, a, b, out);
    EXPECT_EQ(out[0], 125);
    EXPECT_EQ(out[1], 750);
    EXPECT_EQ(out[2], 60000);  // 0.75 truncated toward zero
    EXPECT_EQ(out[3], 7);
}

TEST(X3Enlarge, PeakBlendingAndLocalContrastIdleOnFlatSourcesAndNeverTouchTheOuterRing)
{
    PixelBuffer16 flat, img, dst, before;
    FillFlat(flat, 20, 16, 9000, 9000, 9000);
    FillRandom(dst, 60, 48, 7);
    ASSERT_TRUE(before.CopyFrom(dst));
    {
        CX3Enlarge x3;
        ASSERT_TRUE(x3.BuildDirectionMap(flat));
        ASSERT_TRUE(x3.BlendPeakBlocks(dst));
        ASSERT_TRUE(x3.EnhanceLocalContrast(flat, dst));
        EXPECT_TRUE(Same(dst, before));
    }
    // A busy source: the blocks of its outer ring keep their values.
    FillRandom(img, 20, 16, 8);
    CX3Enlarge x3;
    ASSERT_TRUE(x3.BuildDirectionMap(img));
    ASSERT_TRUE(x3.BlendPeakBlocks(dst));
    ASSERT_TRUE(x3.EnhanceLocalContrast(img, dst));
    EXPECT_FALSE(Same(dst, before));
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 60; ++x)
            if (y < 3 || x < 3 || y >= 45 || x >= 57) {
                ASSERT_EQ(std::memcmp(dst.At(x, y), before.At(x, y), 8), 0);
            }
}

TEST(X3Enlarge, TheBimodalityMapStaysAt128ForFlatOrSmallSources)
{
    CX3Enlarge x3;
    MaskBuffer8 grey, map;
    ASSERT_TRUE(grey.Create(30, 30));
    std::memset(grey.pixels, 77, grey.size);
    ASSERT_TRUE(BuildBimodalityMap(&x3, grey, map));
    for (size_t i = 0; i < map.size; ++i) ASSERT_EQ(map.pixels[i], 128);
    ASSERT_TRUE(grey.Create(8, 8));
    for (size_t i = 0; i < grey.size; ++i) grey.pixels[i] = static_cast<uint8_t>(i * 37);
    ASSERT_TRUE(BuildBimodalityMap(&x3, grey, map));
    for (size_t i = 0; i < map.size; ++i) ASSERT_EQ(map.pixels[i], 128);
    // A bright field with one dark pixel: mostly bright, pulled up (small t).
    ASSERT_TRUE(grey.Create(9, 9));
    std::memset(grey.pixels, 200, grey.size);
    grey.pixels[0] = 10;
    ASSERT_TRUE(BuildBimodalityMap(&x3, grey, map));
    EXPECT_EQ(map.pixels[4 * 9 + 4], ((81 - 80) * 255 / 81 + 1 * 255 / 81) / 2);
}

TEST(X3Enlarge, GrainRepeatsWithTheSameSeedAndIsBoundedByItsAmount)
{
    PlaneBuffer16 a, b, c;
    for (PlaneBuffer16* p : {&a, &b, &c}) ASSERT_TRUE(p->Create(90, 30));
    CX3Enlarge x3;
    x3.params.grain = 32;
    x3.SetRandomSeed(11);
    ASSERT_TRUE(x3.MakeGrainPlane(a));
    ASSERT_TRUE(x3.MakeGrainPlane(b));
    EXPECT_EQ(std::memcmp(a.pixels, b.pixels, a.count * 2), 0);
    x3.SetRandomSeed(12);
    ASSERT_TRUE(x3.MakeGrainPlane(c));
    EXPECT_NE(std::memcmp(a.pixels, c.pixels, a.count * 2), 0);
    int small = 0;
    for (size_t i = 0; i < a.count; ++i) {
        const int d = std::abs(int(a.pixels[i]) - 32768);
        ASSERT_LE(d, 330);
        ASSERT_GE(d, 10);  // magnitude 1 at grain 32: 32 x 10 / 30
        small += d <= 110;
    }
    EXPECT_GT(small * 100, int(a.count) * 45);  // a half of the draws are of magnitude 1..10
    // A row's grain depends on its number in the whole image only.
    PlaneBuffer16 shifted;
    ASSERT_TRUE(shifted.Create(90, 20));
    x3.SetRandomSeed(11);
    x3.grainFirstRow = 10;
    ASSERT_TRUE(x3.MakeGrainPlane(shifted));
    EXPECT_EQ(std::memcmp(shifted.pixels, a.pixels + 10 * 90, shifted.count * 2), 0);
}

TEST(X3Enlarge, RunReadsItsBlockAndEnlargesIntoANewImage)
{
    X3EnlargeParams p;
    p.grain = 0;
    p.deconvolution = 0;
    p.contrast = 0;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    ASSERT_EQ(block.size(), 24u);
    PixelBuffer16 img, out, direct;
    FillRandom(img, 23, 19, 9);
    CX3Enlarge run, call;
    run.SetParameterBlock(block.data(), block.size());
    run.SetImages(&img, &out, run.Parameters());
    ASSERT_EQ(run.Run(), 1);
    call.params = p;
    ASSERT_TRUE(call.Enlarge(img, direct));
    EXPECT_TRUE(Same(out, direct));
    EXPECT_EQ(out.width, 69);
}

TEST(X3Enlarge, BlocksFourAtATimeEqualBlocksOneByOne)
{
    // Rows of wide and of narrow values (so neighbours often equal the
    // centre), weights at their limits and between, a map from the source.
    const int32_t w = 43, h = 13;
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(w, h));
    uint32_t s = 12345u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 8; };
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>(next() & 0xFFFF);
    CX3Enlarge x3;
    ASSERT_TRUE(x3.BuildDirectionMap(src));
    PlaneBuffer16 plane, means, one, four;
    for (PlaneBuffer16* p : {&plane, &means}) ASSERT_TRUE(p->Create(w, h));
    ASSERT_TRUE(one.Create(3 * w, 3 * h));
    std::vector<float> weight(plane.count);
    for (size_t i = 0; i < plane.count; ++i) {
        const bool narrow = (i / size_t(w)) % 2 == 1;
        plane.pixels[i] = static_cast<uint16_t>(narrow ? 1000 + next() % 3 : next() & 0xFFFF);
        means.pixels[i] = static_cast<uint16_t>(narrow ? 1000 + next() % 3 : next() & 0xFFFF);
        const uint32_t k = next() % 4;
        weight[i] = k == 0 ? 0.01f : k == 1 ? 1.0f : float(next() % 1000 + 1) / 1000.0f;
    }
    for (size_t i = 0; i < one.count; ++i) one.pixels[i] = static_cast<uint16_t>(next() & 0xFFFF);
    PlaneBuffer16 start;
    ASSERT_TRUE(start.CopyFrom(one));
    for (int32_t r = 2; r < h - 2; ++r)
        for (int32_t c = 2; c < w - 2; ++c) x3.ComputeBlock(plane, means, weight.data(), one, r, c);
    // Every vector width the processor has: a row of 39 blocks runs two
    // groups of sixteen, one of four and three alone on the widest, four
    // groups of eight (AVX2), one of four and three alone on the eight-wide.
    std::vector<KernelVectors> widths = {KernelVectors::Avx2};
    if (Avx512KernelsAvailable()) widths.push_back(KernelVectors::Avx512);
    for (KernelVectors width : widths) {
        SCOPED_TRACE(testing::Message() << "vectors of " << int(width));
        ASSERT_TRUE(four.CopyFrom(start));
        LimitKernelVectors(width);
        for (int32_t r = 2; r < h - 2; ++r) x3.ComputeBlocks(plane, means, weight.data(), four, r, 2, w - 2);
        LimitKernelVectors(KernelVectors::Avx512);
        EXPECT_EQ(std::memcmp(one.pixels, four.pixels, one.count * 2), 0);
    }
}

// The whole refinement (weights, means, blocks and the corner fix) gives
// the same bytes with every vector width, on a noise source whose map holds
// every orientation and, for the level ones, both diagonal choices.
TEST(X3Enlarge, RefiningGivesTheSameBytesWithEveryVectorWidth)
{
    const int32_t w = 77, h = 23;  // rows of 16-cell groups and a tail
    PixelBuffer16 src;
    ASSERT_TRUE(src.Create(w, h));
    uint32_t s = 777u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 8; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = src.At(x, y);
            for (int c = 0; c < 4; ++c) p[c] = static_cast<uint16_t>(next() & 0xFFFF);
        }
    CX3Enlarge x3;
    ASSERT_TRUE(x3.BuildDirectionMap(src));
    bool seen[4][4] = {};
    for (int32_t r = 1; r < h - 2; ++r)
        for (int32_t c = 1; c < w - 2; ++c) {
            const uint16_t m = MapAt(x3, r, c);
            seen[(m >> kOrientationShift) & 3][(m >> kChoiceShift) & 3] = true;
        }
    // (Rising cells choose the rising diagonal, falling ones the falling.)
    EXPECT_TRUE(seen[0][1] && seen[1][3] && seen[2][1] && seen[2][3] && seen[3][1] && seen[3][3]);
    PlaneBuffer16 source, blocks;
    ASSERT_TRUE(source.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) source.pixels[size_t(y) * size_t(w) + size_t(x)] = src.At(x, y)[1];
    ASSERT_TRUE(FillBlocksBilinear(&x3, source, blocks));
    x3.params.detail = 1;
    ASSERT_TRUE(x3.SharpenBlockCentres(source, blocks));
    std::vector<KernelVectors> widths = {KernelVectors::Avx2};
    if (Avx512KernelsAvailable()) widths.push_back(KernelVectors::Avx512);
    std::vector<std::vector<uint16_t>> results;
    for (KernelVectors width : widths) {
        PlaneBuffer16 plane, big;
        ASSERT_TRUE(plane.CopyFrom(source));
        ASSERT_TRUE(big.CopyFrom(blocks));
        LimitKernelVectors(width);
        const int ok = x3.RefineBlocks(plane, big);
        LimitKernelVectors(KernelVectors::Avx512);
        ASSERT_EQ(ok, 1);
        results.emplace_back(big.pixels, big.pixels + big.count);
        results.back().insert(results.back().end(), plane.pixels, plane.pixels + plane.count);
    }
    for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i] == results[0]) << "width " << int(widths[i]);
}

namespace {

// Soft gradients with a fixed texture, scattered bright and dark dots (peaks
// for the blending) and a varying alpha.
void DottedGradient(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_TRUE(img.Create(w, h));
    uint32_t s = 24681357u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 16; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            const int32_t base[3] = {600 * x, 700 * y, 400 * (x + y)};
            const uint32_t dot = next() % 23;
            for (int c = 0; c < 3; ++c) {
                int32_t v = base[c] + int32_t(next() % 2048) - 1024;
                if (dot == 0) v += 30000;
                if (dot == 1) v -= 30000;
                p[c] = static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535));
            }
            p[3] = static_cast<uint16_t>(65535 - ((x * 7 + y * 3) % 41) * 900);
        }
}

}  // namespace

// The enlarger's bytes are pinned for each set of finishing steps, whatever
// the number of help threads: faster runs must give these very bytes.
TEST(X3Enlarge, EachSetOfFinishingStepsKeepsItsBytes)
{
    struct Case {
        int32_t grain, deconvolution, detail, contrast, smoothing;
        uint64_t hash;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0x12d8a04b82c5fe9bull},   {0, 0, 1, 0, 0, 0x012a938cf4cd2532ull},
        {0, 0, 0, 1, 0, 0x522f61c58f9b7cb2ull},   {0, 0, 0, 0, 1, 0x8125ff656e5b6a5full},
        {0, 0, 1, 1, 1, 0x467e5f7ea999ee2dull},   {0, 0, 1, 1, 0, 0x46b5c4682a6b7bb7ull},
        {40, 100, 1, 1, 0, 0x040203c9492f13cdull}, {32, 60, 1, 1, 1, 0x100ef6712eadff40ull},
        {0, 100, 1, 1, 0, 0x89b56c22fc9654fbull}, {40, 100, 0, 0, 0, 0x9737d1fa716cd510ull},
        {0, 60, 0, 0, 1, 0x034522a61da1063eull},  {32, 90, 1, 0, 1, 0xe75e1075ee376625ull},
    };
    PixelBuffer16 img;
    DottedGradient(img, 53, 41);
    for (const Case& c : cases)
        for (int helpers : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.grain << " " << c.deconvolution << " " << c.detail << " " << c.contrast
                                            << " " << c.smoothing << ", " << helpers << " help threads");
            GetAlgorithmThread().Stop();
            if (helpers > 0) {
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            }
            CX3Enlarge x3;
            x3.params.grain = c.grain;
            x3.params.deconvolution = c.deconvolution;
            x3.params.detail = c.detail;
            x3.params.contrast = c.contrast;
            x3.params.smoothing = c.smoothing;
            x3.SetRandomSeed(77);
            PixelBuffer16 out;
            ASSERT_TRUE(x3.Enlarge(img, out));
            GetAlgorithmThread().Stop();
            EXPECT_EQ(PixelHash(out), c.hash) << std::hex << PixelHash(out);
        }
}

// The deconvolution and the grain run on their own over an enlargement made
// without them give the enlargement made with them.
TEST(X3Enlarge, DeconvolutionAndGrainOnTheirOwnGiveTheWholeEnlargement)
{
    PixelBuffer16 img;
    DottedGradient(img, 37, 29);
    for (int32_t contrast : {0, 1}) {
        SCOPED_TRACE(contrast);
        CX3Enlarge whole, steps;
        whole.params.grain = 40;
        whole.params.deconvolution = 100;
        whole.params.contrast = contrast;
        whole.SetRandomSeed(31);
        PixelBuffer16 expected, out;
        ASSERT_TRUE(whole.Enlarge(img, expected));
        steps.params = whole.params;
        steps.params.grain = 0;
        steps.params.deconvolution = 0;
        steps.SetRandomSeed(31);
        ASSERT_TRUE(steps.Enlarge(img, out));
        steps.params.deconvolution = 100;
        ASSERT_TRUE(steps.Deconvolve(out));
        steps.params.grain = 40;
        ASSERT_TRUE(steps.AddGrain(out));
        EXPECT_TRUE(Same(out, expected));
    }
}

// One enlarger run again and again (its kept planes passed on from run to
// run, through sizes and sets of steps) gives the bytes of a fresh one.
TEST(X3Enlarge, AnEnlargerRunAgainGivesTheBytesOfAFreshOne)
{
    struct Case {
        int32_t w, h, deconvolution, detail, contrast, smoothing;
    };
    const Case cases[] = {{31, 23, 100, 1, 1, 0}, {31, 23, 100, 1, 1, 0}, {31, 17, 100, 0, 1, 0}, {31, 17, 100, 1, 0, 1},
                          {29, 23, 0, 1, 1, 0},   {29, 23, 100, 0, 0, 0}, {31, 23, 100, 1, 1, 1}, {4, 4, 100, 1, 1, 0},
                          {31, 23, 100, 1, 1, 0}};
    CX3Enlarge again;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ": " << c.deconvolution << " " << c.detail << " "
                                        << c.contrast << " " << c.smoothing);
        PixelBuffer16 img, out, expected;
        DottedGradient(img, c.w, c.h);
        CX3Enlarge fresh;
        fresh.params.grain = 40;
        fresh.params.deconvolution = c.deconvolution;
        fresh.params.detail = c.detail;
        fresh.params.contrast = c.contrast;
        fresh.params.smoothing = c.smoothing;
        fresh.SetRandomSeed(3);
        ASSERT_TRUE(fresh.Enlarge(img, expected));
        again.params = fresh.params;
        again.SetRandomSeed(3);
        ASSERT_TRUE(again.Enlarge(img, out));
        EXPECT_TRUE(Same(out, expected));
    }
}

// An enlargement left as planes gives, row by row, the rows of the whole
// enlargement (grain and alpha included), with or without grain and at the
// sizes where passes start to work; without the deconvolution there are
// no planes to leave.
TEST(X3Enlarge, JoinedRowsOfAnEnlargementLeftAsPlanesAreItsRows)
{
    struct Case {
        int32_t w, h, grain, deconvolution;
    };
    const Case cases[] = {{31, 23, 40, 100}, {31, 23, 0, 100}, {4, 4, 40, 100}, {9, 5, 40, 30}, {29, 23, 40, 0}};
    CX3Enlarge planes;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", grain " << c.grain << ", deconvolution "
                                        << c.deconvolution);
        PixelBuffer16 img, expected;
        DottedGradient(img, c.w, c.h);
        for (int32_t y = 0; y < c.h; ++y) img.Row(y)[4 * (y % c.w) + 3] = static_cast<uint16_t>(1000 * y);
        CX3Enlarge whole;
        whole.params.grain = c.grain;
        whole.params.deconvolution = c.deconvolution;
        whole.grainFirstRow = 12;
        whole.SetRandomSeed(5);
        ASSERT_TRUE(whole.Enlarge(img, expected));
        planes.params = whole.params;
        planes.grainFirstRow = 12;
        planes.SetRandomSeed(5);
        if (c.deconvolution == 0) {
            EXPECT_EQ(planes.EnlargeToPlanes(img), 0);
            continue;
        }
        ASSERT_EQ(planes.EnlargeToPlanes(img), 1);
        ASSERT_EQ(planes.JoinedWidth(), expected.width);
        ASSERT_EQ(planes.JoinedHeight(), expected.height);
        std::vector<uint16_t> row(size_t(expected.width) * 4);
        for (int32_t y = expected.height; y-- > 0;) {
            ASSERT_TRUE(planes.JoinedRow(y, row.data()));
            ASSERT_EQ(std::memcmp(row.data(), expected.Row(y), row.size() * sizeof(uint16_t)), 0) << "row " << y;
        }
    }
}

// Small pictures (at and near the sizes where passes start to work) keep
// their bytes with every finishing step.
TEST(X3Enlarge, SmallPicturesKeepTheirBytes)
{
    struct Case {
        int32_t w, h;
        uint64_t hash;
    };
    const Case cases[] = {{4, 4, 0xa0c56d8779b53973ull}, {5, 6, 0x65e3a6dc4ad45b40ull}, {9, 5, 0x2a4dcac707794d23ull}, {6, 11, 0x81023b572d508904ull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        PixelBuffer16 img;
        DottedGradient(img, c.w, c.h);
        CX3Enlarge x3;
        x3.params.grain = 40;
        x3.params.deconvolution = 100;
        x3.params.smoothing = 1;
        x3.SetRandomSeed(5);
        PixelBuffer16 out;
        ASSERT_TRUE(x3.Enlarge(img, out));
        EXPECT_EQ(PixelHash(out), c.hash) << std::hex << "0x" << PixelHash(out);
    }
}

// The smoothing along directions gives the same bytes with the loops of
// every vector width: random planes (full-range values, and rows near the
// top of the range where sums overflow 16 bits), the map of a noisy source
// (every direction present), widths whose last step is short or whole.
// The eight-float loop's bytes are also pinned by one digest, so a processor
// without AVX-512 still checks them against what both widths gave.
TEST(X3Enlarge, SmoothingAlongDirectionsGivesTheSameBytesAtEveryVectorWidth)
{
    const bool wideLoops = Avx512KernelsAvailable();
    uint64_t narrowDigest = kHashStart;
    uint32_t s = 97531u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 8; };
    uint32_t seen = 0;
    for (int32_t w : {3, 4, 5, 12, 13, 14, 19, 23, 41, 64, 97}) {
        SCOPED_TRACE(w);
        const int32_t h = 7 + w % 5;
        PixelBuffer16 src;
        ASSERT_TRUE(src.Create(w, h));
        for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>(next() & 0xFFFF);
        CX3Enlarge x3;
        ASSERT_TRUE(x3.BuildDirectionMap(src));
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) seen |= 1u << (MapAt(x3, r, c) & kDirectionBits);
        PlaneBuffer16 in, narrow, wide;
        ASSERT_TRUE(in.Create(3 * w, 3 * h));
        for (size_t i = 0; i < in.count; ++i) {
            const bool high = (i / size_t(in.width)) % 4 == 1;
            in.pixels[i] = static_cast<uint16_t>(high ? 65535 - next() % 64 : next() & 0xFFFF);
        }
        LimitKernelVectors(KernelVectors::Avx2);
        const int narrowOk = x3.SmoothAlongDirections(in, narrow);
        LimitKernelVectors(KernelVectors::Avx512);
        ASSERT_EQ(narrowOk, 1);
        narrowDigest = BytesHash(narrow.pixels, narrow.count * 2, narrowDigest);
        if (!wideLoops) continue;
        // The wide loop takes a row of cells at a time: also with the rows
        // split among help threads anywhere in a row of cells.
        for (int helpers : {0, 3}) {
            SCOPED_TRACE(helpers);
            GetAlgorithmThread().Stop();
            if (helpers > 0) {
                ASSERT_EQ(GetAlgorithmThread().Start(helpers), 1);
            }
            const int wideOk = x3.SmoothAlongDirections(in, wide);
            GetAlgorithmThread().Stop();
            ASSERT_EQ(wideOk, 1);
            ASSERT_EQ(wide.count, in.count);
            EXPECT_EQ(std::memcmp(narrow.pixels, wide.pixels, in.count * 2), 0);
        }
    }
    // The noisy sources gave every direction, so every tap's samples were read.
    EXPECT_EQ(seen, 0xFFFFu);
    EXPECT_EQ(narrowDigest, 0xeb7c2412025a9f5aull) << std::hex << "0x" << narrowDigest;
}

// The smoothing's AVX-512 loop divides a sum of six samples (below
// 6 x 65536) by 6 as trunc(float(sum) x float(1 / 6)): the integer quotient
// for every such sum.
TEST(X3Enlarge, ASumOfSixSamplesTimesASixthTruncatesToItsQuotient)
{
    const float sixth = 1.0f / 6.0f;
    int32_t wrong = 0;
    for (int32_t sum = 0; sum < 6 * 65536; ++sum) {
        volatile float f = float(sum);
        wrong += int32_t(f * sixth) != sum / 6;
    }
    EXPECT_EQ(wrong, 0);
}
