// Noise reduction: derived settings, the sizes it filters, the patch filter
// at single positions, the chroma-only run, the strength estimate, hostile
// blocks and the replayed step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../TestImages.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace noisereductiontest {

namespace {

// A smooth colour gradient, optionally with Gaussian noise of the given
// standard deviation (in 16-bit levels) on every channel.
void Gradient(PixelBuffer16& img, int w, int h, double noise, uint32_t seed = 5)
{
    // ASSERT_TRUE returns only from this helper, which is why it returns void. The calling test
    // runs on after a failed allocation, with the failure recorded.
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(seed);
    // A normal distribution needs a standard deviation above zero, so a clean gradient gets a
    // placeholder of 1.0 that is never drawn from.
    std::normal_distribution<double> n(0.0, noise > 0 ? noise : 1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            // The three channels slope differently, so luma and chroma both vary over the image.
            // At the largest size used, 640 x 480, the bases peak at 40560, 34370 and 47360, so
            // only noise can reach the clamp.
            const double base[3] = {15000.0 + 40.0 * x, 20000.0 + 30.0 * y, 25000.0 + 20.0 * (x + y)};
            for (int c = 0; c < 3; ++c) {
                const double v = base[c] + (noise > 0 ? n(rng) : 0.0);
                p[c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
            }
            // Alpha changes from column to column, so a filter that altered or shifted it would be
            // noticed by the alpha check in the size test.
            p[3] = static_cast<uint16_t>(40000 + x);
        }
}

// Root mean square difference over the three colour channels in 16-bit levels; alpha is left out.
// Both images must have the same size, since only the count of the first bounds the loop, and an
// empty image would divide zero by zero.
double RmsError(const PixelBuffer16& a, const PixelBuffer16& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a.pixels[4 * i + c]) - b.pixels[4 * i + c];
            sum += d * d;
        }
    return std::sqrt(sum / (3.0 * static_cast<double>(a.count)));
}

// Runs the whole filter through a serialized parameter block and returns the result of Run, which
// is 1 on success. Pass `alg` to look at the settings, planes or working image afterwards;
// otherwise a local instance is used and its state is lost.
int RunNoise(const NoiseReductionParams& p, PixelBuffer16& src, PixelBuffer16& dst, CNoiseReduction* alg = nullptr)
{
    CNoiseReduction own;
    CNoiseReduction& a = alg ? *alg : own;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    // The block has to be set before SetImages, because that call is handed the parameters read
    // back from the object.
    a.SetParameterBlock(block.data(), block.size());
    a.SetImages(&src, &dst, a.Parameters());
    return a.Run();
}

NoiseReductionParams Params(int32_t strength, int32_t chroma, int32_t skipLuma, uint8_t style)
{
    return NoiseReductionParams{20, strength, chroma, skipLuma, style};
}

}  // namespace

TEST(NoiseReduction, SettingsFollowStrengthAndStyle)
{
    struct Case {
        int32_t strength;
        uint8_t style;
        NoiseSettings want;
    };
    // The strength-driven values lie on straight lines between strengths 0 and 100. At 50 the
    // candidates are 1 + 10 / 2 = 6, the chroma radius 3 + 6 / 2 = 6, the limit 3000 + 14000 / 2 =
    // 10000 and the edge strength 40 + 60 / 2 = 70. The last row shows an unknown style, 7,
    // getting the same style values as style 1.
    const Case cases[] = {
        {0, 1, {1, 3, 3000, 40, 1, 1, 4, false}},
        {100, 1, {11, 9, 17000, 100, 1, 1, 4, false}},
        {50, 0, {6, 6, 10000, 70, 2, 1, 3, false}},
        {50, 2, {6, 6, 10000, 70, 2, 0, 2, true}},
        {50, 7, {6, 6, 10000, 70, 1, 1, 4, false}},
    };
    for (const Case& c : cases) {
        // The style is cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << " style " << int(c.style));
        const NoiseSettings s = CNoiseReduction::Derive(Params(c.strength, 0, 0, c.style));
        EXPECT_EQ(s.candidates, c.want.candidates);
        EXPECT_EQ(s.chromaRadius, c.want.chromaRadius);
        EXPECT_EQ(s.chromaLimit, c.want.chromaLimit);
        EXPECT_EQ(s.edgeStrength, c.want.edgeStrength);
        EXPECT_EQ(s.tileMargin, c.want.tileMargin);
        EXPECT_EQ(s.exclusion, c.want.exclusion);
        EXPECT_EQ(s.searchRadius, c.want.searchRadius);
        EXPECT_EQ(s.halfPlanes, c.want.halfPlanes);
    }
}

TEST(NoiseReduction, FiltersFromAWidthOrHeightOf256AndCopiesSmallerImages)
{
    struct Case {
        int w, h;
        bool filtered;
    };
    // One side of 256 or more is enough when the other is 255, but 12 x 400 is still expected to
    // be copied, so a long side does not help a very narrow image. Run returns 1 for copied images
    // too.
    for (const Case c : {Case{255, 300, true}, Case{300, 255, true}, Case{255, 255, false}, Case{12, 400, false}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        PixelBuffer16 src, dst;
        Gradient(src, c.w, c.h, 1500.0);
        ASSERT_EQ(RunNoise(Params(50, 1, 0, 1), src, dst), 1);
        EXPECT_EQ(!Same(dst, src), c.filtered);
        // The sizes must agree before the loop below indexes both buffers with the same counter.
        ASSERT_EQ(dst.count, src.count);
        for (size_t i = 0; i < src.count; ++i) ASSERT_EQ(dst.pixels[4 * i + 3], src.pixels[4 * i + 3]) << i;
    }
}

TEST(NoiseReduction, EveryStyleBringsANoisyPhotoCloserToTheCleanOne)
{
    PixelBuffer16 clean, noisy;
    Gradient(clean, 300, 280, 0.0);
    // The source noise has an RMS of about 1500 levels, so each style must bring the error below
    // roughly 1050.
    Gradient(noisy, 300, 280, 1500.0);
    const double before = RmsError(noisy, clean);
    for (uint8_t style : {0, 1, 2}) {
        SCOPED_TRACE(int(style));
        PixelBuffer16 out;
        ASSERT_EQ(RunNoise(Params(60, 1, 0, style), noisy, out), 1);
        EXPECT_LT(RmsError(out, clean), 0.7 * before);
    }
}

TEST(NoiseReduction, AFlatImageStaysFlat)
{
    PixelBuffer16 flat, out;
    FillFlat(flat, 300, 260, 21000, 34000, 12000, 50000);
    for (uint8_t style : {0, 1, 2}) {
        SCOPED_TRACE(int(style));
        ASSERT_EQ(RunNoise(Params(70, 1, 0, style), flat, out), 1);
        // Each pixel is compared with the first one, 8 bytes being its four 16-bit channels. Only
        // uniformity is demanded; the common value may differ from the input.
        for (size_t i = 1; i < out.count; ++i) ASSERT_EQ(std::memcmp(out.pixels + 4 * i, out.pixels, 8), 0) << i;
    }
}

// Both runs skip the luma filter and differ only in the chroma switch, so any difference between
// their working images comes from the chroma pass.
TEST(NoiseReduction, ChromaOnlyKeepsThePreSmoothedLuma)
{
    PixelBuffer16 src, a, b;
    Gradient(src, 300, 260, 2000.0);
    CNoiseReduction chroma, plain;
    ASSERT_EQ(RunNoise(Params(50, 1, 1, 1), src, a, &chroma), 1);
    ASSERT_EQ(RunNoise(Params(50, 0, 1, 1), src, b, &plain), 1);
    // The luma of both is the pre-smoothed luma of the source.
    PixelBuffer16 ycc;
    ASSERT_TRUE(ycc.CopyFrom(src));
    ycc.ConvertToYCbCr();
    PlaneBuffer16 luma, edge;
    // Channel 2 holds the luma after the conversion. Prepare then smooths this plane in place,
    // while `ycc` keeps the unsmoothed values for comparison.
    ASSERT_TRUE(luma.FromChannel(ycc, 2));
    CNoiseReduction prep;
    ASSERT_EQ(prep.Prepare(luma, edge), 1);
    PixelBuffer16& wc = chroma.WorkingImage();
    PixelBuffer16& wp = plain.WorkingImage();
    size_t chromaChanged = 0, smoothed = 0;
    for (size_t i = 0; i < src.count; ++i) {
        ASSERT_EQ(wc.pixels[4 * i + 2], luma.pixels[i]) << i;
        ASSERT_EQ(wp.pixels[4 * i + 2], luma.pixels[i]) << i;
        // The comparison adds 0 or 1, so this counts changed pixels. More than half must change,
        // which rules out a pass that touches only a few places.
        chromaChanged += wc.pixels[4 * i + 1] != wp.pixels[4 * i + 1];
        smoothed += luma.pixels[i] != ycc.pixels[4 * i + 2];
    }
    EXPECT_GT(chromaChanged, src.count / 2);
    EXPECT_GT(smoothed, src.count / 2);
    // The frame is never pre-smoothed.
    for (int x = 0; x < 300; ++x) EXPECT_EQ(luma.Row(0)[x], ycc.At(x, 0)[2]);
}

// One position of the patch filter on a constructed state: the reference
// patch is flat 30000 with no edges; the searched luma is 0 except a 5 x 5
// block (28000 + 100 k, k its pixel's index, 29200 in the middle) whose
// corner sits `dx` right of the search centre.  With one candidate kept,
// the middle becomes (30000 + 29200) / 2 only when the block itself won.
struct PatchCase {
    const char* name;
    uint8_t style;
    // Counted in pixels of the searched plane, so in the smooth style one step spans two pixels of
    // the full image.
    int32_t dx;
    bool takesBlock;  // the block is the best candidate
};

TEST(NoiseReduction, TheSearchSkipsTheCentreAloneInTheSmoothStyleAndItsNeighboursOtherwise)
{
    const PatchCase cases[] = {
        {"smooth, block next to the centre", 2, 1, true},
        {"smooth, block at the centre", 2, 0, false},
        {"normal, block next to the centre", 1, 1, false},
        {"normal, block two away", 1, 2, true},
        {"fine, block next to the centre", 0, 1, false},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Strength 0 keeps a single candidate, so the result is the average of the reference and
        // exactly one patch, and the middle value tells which patch won.
        NoiseSettings s = CNoiseReduction::Derive(Params(0, 0, 0, c.style));  // K = 1, S = 40
        const int32_t size = 40, plane = s.halfPlanes ? size / 2 : size;
        // The position is given in full-image pixels, but the smooth style searches planes of half
        // the size, so (20, 20) becomes (10, 10) there.
        const int32_t x = 20, y = 20, u = s.halfPlanes ? x / 2 : x, v = s.halfPlanes ? y / 2 : y;
        PixelBuffer16 work;
        FillFlat(work, size, size, 0, 0, 30000, 0);
        PlaneBuffer16 luma, edge;
        ASSERT_TRUE(luma.Create(plane, plane));
        ASSERT_TRUE(edge.Create(plane, plane));
        std::fill(luma.pixels, luma.pixels + luma.count, uint16_t{0});
        std::fill(edge.pixels, edge.pixels + edge.count, uint16_t{0});
        // Every pixel of the block has its own value, which exposes a misaligned winner. The
        // middle has k = 12, hence 29200 and an average of 29600. A patch one pixel to the left
        // would have 29100 in its middle and give 29550.
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t i = 0; i < 5; ++i) luma.Row(v + j)[u + c.dx + i] = static_cast<uint16_t>(28000 + 100 * (5 * j + i));
        CNoiseReduction nr;
        // The buffers are moved into the filter, so the result can only be read back through
        // WorkingImage.
        nr.SetPatchState(s, std::move(work), std::move(luma), std::move(edge));
        ASSERT_EQ(nr.FilterAt(x, y), 1);
        // The patch starts at (x, y) and is 5 x 5, so its middle is two pixels right and down.
        EXPECT_EQ(nr.WorkingImage().At(x + 2, y + 2)[2] == 29600, c.takesBlock)
            << nr.WorkingImage().At(x + 2, y + 2)[2];
    }
}

TEST(NoiseReduction, APositionWithoutCandidatesChangesNothing)
{
    // Smooth style near the bottom: the half planes leave no candidate row.
    const NoiseSettings s = CNoiseReduction::Derive(Params(50, 0, 0, 2));
    PixelBuffer16 work;
    FillRandom(work, 40, 40, 8);
    PixelBuffer16 before;
    // The copy is taken before `work` is moved away, as the reference for an untouched image.
    ASSERT_TRUE(before.CopyFrom(work));
    PlaneBuffer16 luma, edge;
    ASSERT_TRUE(luma.Create(20, 20));
    ASSERT_TRUE(edge.Create(20, 20));
    std::fill(luma.pixels, luma.pixels + luma.count, uint16_t{100});
    std::fill(edge.pixels, edge.pixels + edge.count, uint16_t{0});
    CNoiseReduction nr;
    nr.SetPatchState(s, std::move(work), std::move(luma), std::move(edge));
    // Row 34 still holds a full patch in the 40-row image (34 to 38), but it maps to row 17 of the
    // 20-row plane, where five rows would run past the end. The return value 0 reports that
    // nothing was filtered.
    EXPECT_EQ(nr.FilterAt(20, 34), 0);
    EXPECT_TRUE(Same(nr.WorkingImage(), before));
}

TEST(NoiseReduction, TheSmoothStyleSearchesHalfSizePlanes)
{
    PixelBuffer16 src, dst;
    // Odd sides show that halving rounds down: 301 gives 150 and 257 gives 128.
    Gradient(src, 301, 257, 1000.0);
    CNoiseReduction nr;
    ASSERT_EQ(RunNoise(Params(40, 0, 0, 2), src, dst, &nr), 1);
    EXPECT_EQ(nr.LumaPlane().width, 150);
    EXPECT_EQ(nr.LumaPlane().height, 128);
    EXPECT_EQ(nr.EdgePlane().width, 150);
    CNoiseReduction normal;
    ASSERT_EQ(RunNoise(Params(40, 0, 0, 1), src, dst, &normal), 1);
    EXPECT_EQ(normal.LumaPlane().width, 301);
}

TEST(NoiseReduction, HostileBlocksRunWithinRange)
{
    PixelBuffer16 src;
    Gradient(src, 280, 260, 1500.0);
    struct Case {
        NoiseReductionParams hostile, same;
    };
    // Each out-of-range block is paired with the legal one it must match: strength is clamped to 0
    // to 100 and an unknown style acts as style 1. The smallest int32_t would overflow if it were
    // negated or scaled before clamping.
    const Case cases[] = {
        {Params(-5, 1, 0, 1), Params(0, 1, 0, 1)},
        {Params(1000, 1, 0, 1), Params(100, 1, 0, 1)},
        {Params(std::numeric_limits<int32_t>::min(), 1, 0, 0), Params(0, 1, 0, 0)},
        {Params(40, 1, 0, 200), Params(40, 1, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostile.strength << " style " << int(c.hostile.style));
        PixelBuffer16 a, b;
        CNoiseReduction nr;
        ASSERT_EQ(RunNoise(c.hostile, src, a, &nr), 1);
        // The stored parameters themselves must be in range after the run, as well as the settings
        // derived from them.
        EXPECT_GE(nr.params.strength, 0);
        EXPECT_LE(nr.params.strength, 100);
        EXPECT_LE(nr.Settings().candidates, CNoiseReduction::kMaxCandidates);
        EXPECT_GE(nr.Settings().chromaRadius, 3);
        ASSERT_EQ(RunNoise(c.same, src, b), 1);
        EXPECT_TRUE(Same(a, b));
    }
}

TEST(NoiseReduction, TheReplayedStepEqualsTheDirectRun)
{
    PixelBuffer16 src, direct, viaStep;
    Gradient(src, 270, 300, 1800.0);
    const NoiseReductionParams p = Params(45, 1, 0, 1);
    ASSERT_EQ(RunNoise(p, src, direct), 1);
    const std::vector<uint8_t> block = WriteParamBlock(p);
    ASSERT_EQ(block.size(), 20u);
    StepInput in;
    in.block = block;
    in.source = &src;
    in.destination = &viaStep;
    ASSERT_EQ(StepTable::Run(STEP_NOISE_REDUCTION, in), 1);
    EXPECT_TRUE(Same(viaStep, direct));
    // Without this check, two paths that both merely copied the source would pass as equal.
    EXPECT_FALSE(Same(viaStep, src));
}

TEST(NoiseReduction, TheStrengthEstimate)
{
    PixelBuffer16 img;
    // A side of 95 is too small to measure, in either direction, and yields the fixed answer 50.
    // From 96 x 96 on the image is measured, and a flat one gives the minimum of 8.
    FillFlat(img, 95, 400, 30000, 30000, 30000);
    EXPECT_EQ(EstimateNoiseStrength(img), 50);
    FillFlat(img, 400, 95, 30000, 30000, 30000);
    EXPECT_EQ(EstimateNoiseStrength(img), 50);
    FillFlat(img, 96, 96, 30000, 30000, 30000);
    EXPECT_EQ(EstimateNoiseStrength(img), 8);
    FillFlat(img, 640, 480, 30000, 30000, 30000);
    EXPECT_EQ(EstimateNoiseStrength(img), 8);

    PixelBuffer16 quiet, loud;
    // About 11 and 22 levels of 8-bit sRGB in these mid-tones (noise of 5
    // levels or less asks for the least strength).
    Gradient(quiet, 640, 480, 3200.0, 7);
    // The same seed draws the same pattern at twice the amplitude, so the two images differ in
    // noise strength alone, apart from clamping.
    Gradient(loud, 640, 480, 6400.0, 7);
    const int32_t q = EstimateNoiseStrength(quiet), l = EstimateNoiseStrength(loud);
    EXPECT_GT(q, 8);
    EXPECT_GT(l, q);
    EXPECT_LE(l, 100);
    // The ratio is taken from the sigma estimate, not from the strength, which has a lower and an
    // upper bound and need not double.
    EXPECT_NEAR(EstimateNoiseSigma(loud) / EstimateNoiseSigma(quiet), 2.0, 0.3);  // twice the noise
}

// The estimate follows the true noise: three of skimage's photographs with
// Gaussian noise of sigma 5, 15 and 30 levels added to each 8-bit channel
// (fixed seed).  The estimate lies within 1.5 levels or 16 % of sigma,
// whichever is larger (the photos' own fine texture adds about 1 level at
// sigma 5; noise clipped at black and white makes sigma 30 read 9-15 % low),
// and the suggested strength rises with it: the old mean over the
// flattest windows proposed 97 for sigma 15 on the astronaut.
TEST(NoiseReduction, TheEstimateFollowsTheTrueNoiseOnPhotographs)
{
    const std::string data = "/usr/lib/python3/dist-packages/skimage/data/";
    if (!fsys::Exists(data + "astronaut.png")) GTEST_SKIP() << "skimage's photographs are not installed";
    for (const char* name : {"astronaut", "coffee", "chelsea"}) {
        PixelBuffer8 clean;
        ASSERT_TRUE(LoadImageFile(FromUtf8(data + name + ".png"), &clean)) << name;
        // Reset for each photograph, since strengths are only compared between noise levels of the
        // same picture.
        int32_t previous = 0;
        for (const double sigma : {5.0, 15.0, 30.0}) {
            PixelBuffer8 noisy;
            ASSERT_TRUE(noisy.Create(clean.width, clean.height));
            // Reseeding for every sigma repeats the same noise pattern at a different scale, so
            // the strengths can be compared directly.
            std::mt19937 rng(1234);
            std::normal_distribution<double> noise(0.0, sigma);
            for (size_t i = 0; i < clean.count; ++i) {
                for (int c = 0; c < 3; ++c)
                    noisy.pixels[i * 4 + c] =
                        static_cast<uint8_t>(std::clamp(std::lround(clean.pixels[i * 4 + c] + noise(rng)), 0L, 255L));
                noisy.pixels[i * 4 + 3] = 255;
            }
            PixelBuffer16 work;
            ASSERT_TRUE(work.FromImage8(&noisy, 1));
            const double estimate = EstimateNoiseSigma(work);
            // The allowed error is 1.5 at sigma 5, where 16 % would be only 0.8, then 2.4 at sigma
            // 15 and 4.8 at sigma 30.
            EXPECT_NEAR(estimate, sigma, std::max(1.5, 0.16 * sigma)) << name << " sigma " << sigma;
            const int32_t strength = EstimateNoiseStrength(work);
            EXPECT_GT(strength, previous) << name << " sigma " << sigma;
            previous = strength;
        }
        // After the loop `previous` holds the strength suggested for sigma 30.
        EXPECT_LE(previous, 80) << name;  // sigma 30 leaves room above
    }
}

}  // namespace noisereductiontest
