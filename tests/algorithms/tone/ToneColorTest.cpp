// White balance, spot metering, film adjust, tone maker, brightness and
// contrast, colour mixer and colour adjust.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "../BlockRun.h"
#include "../TestImages.h"
#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/tone/CBrightnessContrast.h"
#include "algorithms/colour/CColorAdjust.h"
#include "algorithms/colour/CColorMixer.h"
#include "algorithms/tone/CSpotMetering.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "core/AlgorithmTestSupport.h"
#include "core/pixels/ColorTables.h"
#include "core/kernels/IntKernel.h"

namespace {


// Every value of one channel 0..65535 in a 256 x 256 image (B = G = R).
void FillRamp(PixelBuffer16& img)
{
    // A failed ASSERT in a helper ends only the helper, and the calling test runs on. 256 x 256 is
    // exactly 65536 pixels, so the cast of i loses nothing and each value comes up once.
    ASSERT_TRUE(img.Create(256, 256));
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + 4 * i;
        p[0] = p[1] = p[2] = static_cast<uint16_t>(i);
        // Alpha runs against the colours. i and 65535 - i are never equal, so a result with a
        // colour in the place of alpha cannot pass unnoticed.
        p[3] = static_cast<uint16_t>(65535 - i);
    }
}

}  // namespace

// --- White balance and spot metering ---

TEST(WhiteBalance, ModeTwoLeavesTheDestinationAsItWas)
{
    PixelBuffer16 src, dst, before;
    FillRandom(src, 16, 9, 1);
    // The destination starts with noise from another seed, so a run that copied the source into it
    // would fail the comparison, even though the return value is 1 here as well.
    FillRandom(dst, 16, 9, 2);
    ASSERT_TRUE(before.CopyFrom(dst));
    WhiteBalanceParams p;
    p.mode = WhiteBalanceParams::kNothing;
    ASSERT_EQ(RunWith<CWhiteBalance>(p, src, dst), 1);
    EXPECT_TRUE(Same(dst, before));
}

TEST(WhiteBalance, AGreyGivenReferenceCopiesAndAZeroChannelIsRaisedTo256)
{
    PixelBuffer16 src, grey;
    FillRandom(src, 20, 11, 3);
    // The fields go blue, green, red, mode. With equal channels Y = (B + 3R + 6G) / 10 is 30000
    // too, so the gain Y / channel is 1.
    WhiteBalanceParams p{30000, 30000, 30000, WhiteBalanceParams::kGiven};
    ASSERT_EQ(RunWith<CWhiteBalance>(p, src, grey), 1);
    EXPECT_TRUE(Same(grey, src));
    // A channel of 0 is first raised to 256: blue's gain is Y / 256.
    PixelBuffer16 flat, zero;
    FillFlat(flat, 2, 2, 100, 30000, 28000);
    WhiteBalanceParams z{0, 30000, 28000, WhiteBalanceParams::kGiven};
    ASSERT_EQ(RunWith<CWhiteBalance>(z, flat, zero), 1);
    // The division by 10 is in integers and truncates: 264256 / 10 = 26425. The gain is 26425 /
    // 256 = 103.22, and blue 100 becomes 10322. With 10.0 the sum would land on the edge of 10323.
    const double y = (256 + 3 * 28000 + 6 * 30000) / 10;
    EXPECT_EQ(zero.pixels[0], static_cast<int>(100 * (y / 256) + 0.5));
}

TEST(WhiteBalance, WithoutNeutralCandidatesTheReferenceIsTheMeanOfAllPixels)
{
    PixelBuffer16 img;
    ASSERT_TRUE(img.Create(4, 1));
    // The rows are blue, green, red. Green is 20 times blue in each pixel, far from neutral, so
    // the plain means are expected, such as 1000 / 4 = 250 for blue.
    const uint16_t vals[4][3] = {{100, 2000, 3000}, {200, 4000, 1000}, {300, 6000, 5000}, {400, 8000, 7000}};
    for (int i = 0; i < 4; ++i) {
        uint16_t* p = img.At(i, 0);
        p[0] = vals[i][0];
        p[1] = vals[i][1];
        p[2] = vals[i][2];
        p[3] = 65535;
    }
    WhiteBalanceParams ref;
    ASSERT_TRUE(CWhiteBalance::EstimateReference(img, ref));
    EXPECT_EQ(ref.blue, 250);
    EXPECT_EQ(ref.green, 5000);
    EXPECT_EQ(ref.red, 4000);
}

TEST(WhiteBalance, TheAutomaticModeNeutralisesACast)
{
    // A grey card with a red cast, over a scene of neutral greys.
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(64, 64));
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint16_t* p = src.At(x, y);
            // v runs from 12000 to 27600 along the diagonals. Red at 125 % peaks at 34500, so the
            // limit of 65535 is not reached and the cast has the same ratio everywhere.
            const int v = 12000 + 400 * ((x + y) % 40);
            p[0] = static_cast<uint16_t>(v * 80 / 100);
            p[1] = static_cast<uint16_t>(v);
            p[2] = static_cast<uint16_t>(std::min(65535, v * 125 / 100));
            p[3] = 65535;
        }
    ASSERT_EQ(RunWith<CWhiteBalance>(WhiteBalanceParams{}, src, dst), 1);
    const uint16_t* before = src.At(20, 20);
    const uint16_t* after = dst.At(20, 20);
    const int castBefore = std::abs(before[2] - before[0]);
    const int castAfter = std::abs(after[2] - after[0]);
    // At (20, 20) v is 12000, with blue 9600 and red 15000. The difference of 5400 has to shrink
    // below 1350; it need not vanish, because the reference is an estimate.
    EXPECT_LT(castAfter * 4, castBefore);
}

TEST(SpotMetering, ADarkSpotCountsAs10000AndNoSpotMeansAutomaticLevels)
{
    // The metered value is held between limits. A spot of 5000 taken as 10000 gives the gain 32768
    // / 10000 = 3.2768, so the flat 1000 below becomes 3277 and not 6554.
    EXPECT_EQ(CSpotMetering::MeteredLuminance({5000, 5000, 5000, 1}), 10000);
    EXPECT_EQ(CSpotMetering::MeteredLuminance({60000, 60000, 60000, 1}), 50000);
    PixelBuffer16 src, dst, levels;
    FillFlat(src, 3, 3, 1000, 1000, 1000);
    ASSERT_EQ(RunWith<CSpotMetering>(SpotMeteringParams{5000, 5000, 5000, 1}, src, dst), 1);
    EXPECT_EQ(dst.At(1, 1)[0], static_cast<uint16_t>(1000 * 3.2768 + 0.5));
    FillRandom(src, 30, 30, 5);
    // The default parameters carry no spot. The result must then be the same image that
    // AutoLevelGamma gives, so a change to one of the two paths alone fails here.
    ASSERT_EQ(RunWith<CSpotMetering>(SpotMeteringParams{}, src, dst), 1);
    ASSERT_EQ(AutoLevelGamma(0, &src, &levels), 1);
    EXPECT_TRUE(Same(dst, levels));
}

// --- Film adjust ---

TEST(FilmAdjust, AllSettingsZeroCopies)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 17, 13, 7);
    ASSERT_EQ(RunWith<CAFilmAdjust>(FilmAdjustParams{}, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
}

TEST(FilmAdjust, ExposureTenMultipliesBy269AndBlackBecomesOne)
{
    FilmAdjustParams p;
    p.exposure = 10;
    auto t = std::make_unique<ToneTable[]>(CAFilmAdjust::kTableCount);
    ASSERT_TRUE(CAFilmAdjust::BuildTables(p, t.get()));
    for (int c : {CAFilmAdjust::kRed, CAFilmAdjust::kGreen, CAFilmAdjust::kBlue}) {
        EXPECT_EQ(t[c][0], 1);
        EXPECT_EQ(t[c][65535], 65535);
        // Inputs up to 15535 are compared with the straight gain, cut to an integer: 100 gives
        // 269.5 and so 269. Near white the gain cannot hold, as the table must end at 65535.
        for (int v : {1, 100, 7777, 15535}) EXPECT_EQ(t[c][v], static_cast<int>(2.69 * v + 0.5)) << v;
    }
}

TEST(FilmAdjust, TemperatureBelowFourChangesNothingAndBoostMinus50Greys)
{
    // A table has 65536 entries, so the sets are held on the heap. t is filled again for each
    // setting below, which works only if BuildTables replaces what the call before left there.
    auto base = std::make_unique<ToneTable[]>(CAFilmAdjust::kTableCount);
    auto t = std::make_unique<ToneTable[]>(CAFilmAdjust::kTableCount);
    ASSERT_TRUE(CAFilmAdjust::BuildTables(FilmAdjustParams{}, base.get()));
    for (int temp : {-3, 3}) {
        FilmAdjustParams p;
        p.colorTemperature = temp;
        ASSERT_TRUE(CAFilmAdjust::BuildTables(p, t.get()));
        EXPECT_EQ(t[CAFilmAdjust::kRed], base[CAFilmAdjust::kRed]);
        EXPECT_EQ(t[CAFilmAdjust::kBlue], base[CAFilmAdjust::kBlue]);
    }
    FilmAdjustParams p;
    p.colorBoost = -50;
    ASSERT_TRUE(CAFilmAdjust::BuildTables(p, t.get()));
    // The chroma tables are flat at the neutral 32768 for inputs up to 31768 away from it. The
    // outermost 1000 at each end are not covered, and entry 0 must even differ from neutral.
    for (int v = 1000; v <= 64536; v += 97) {
        ASSERT_EQ(t[CAFilmAdjust::kCb][v], 32768) << v;
        ASSERT_EQ(t[CAFilmAdjust::kCr][v], 32768) << v;
    }
    EXPECT_NE(t[CAFilmAdjust::kCb][0], 32768);
}

TEST(FilmAdjust, SharpnessMinus30GivesExactlyTheBlurredValue)
{
    PixelBuffer16 src, dst, blurred;
    FillRandom(src, 23, 19, 9);
    FilmAdjustParams p;
    p.sharpness = -30;
    ASSERT_EQ(RunWith<CAFilmAdjust>(p, src, dst), 1);
    // The weights form a diamond and add up to 1 + 4 + 10 + 4 + 1 = 20, the divisor given to the
    // kernel, so flat areas keep their level. Changed weights need a changed divisor.
    static constexpr int32_t k[25] = {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0};
    const IntKernel kernel{k, 20, 5, 5, 2, 2};
    ASSERT_TRUE(kernel.Apply16(src, blurred));
    // The kernel reaches two rows up and down, so the first and last two rows are left out, while
    // columns are compared right to the edges. Alpha must match the source, not the blurred image.
    for (int32_t y = 2; y < src.height - 2; ++y)
        for (int32_t x = 0; x < src.width; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.At(x, y)[c], c < 3 ? blurred.At(x, y)[c] : src.At(x, y)[c]);
    // Rows the sharpening does not reach keep their value.
    EXPECT_EQ(std::memcmp(dst.Row(0), src.Row(0), src.width * 8u), 0);
}

// A stored block beyond the ranges its producers write (a scheme step, a
// history record) runs as the block brought into those ranges: an exposure
// of 0x7FFFFFFF is the largest exposure, not an infinite gain.
TEST(FilmAdjust, StoredBlocksAreBroughtIntoTheirRangesBeforeUse)
{
    PixelBuffer16 src;
    FillRandom(src, 19, 11, 5);
    // Each pair holds a block and the block it must act as. Ranges differ by field and need not be
    // symmetric: the third value is held between -70 and 30, the fourth between -1500 and 1500.
    const struct {
        FilmAdjustParams stored, clamped;
    } cases[] = {
        {{28, INT_MAX, 0, 0, 0, 0, 0}, {28, FilmAdjustParams::kMaxExposure, 0, 0, 0, 0, 0}},
        {{28, INT_MIN, 0, 0, 0, 0, 0}, {28, -FilmAdjustParams::kMaxExposure, 0, 0, 0, 0, 0}},
        {{28, 5, INT_MAX, INT_MIN, INT_MAX, 0, 0}, {28, 5, 30, -1500, 50, 0, 0}},
        {{28, -3, INT_MIN, INT_MAX, INT_MIN, 0, INT_MIN}, {28, -3, -70, 1500, -50, 0, -50}},
        {{28, 0, 0, 0, 0, 1000000, INT_MAX}, {28, 0, 0, 0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        FilmAdjustParams read;
        const std::vector<uint8_t> block = WriteParamBlock(c.stored);
        ReadParamBlock(read, block);
        // Two ways in are checked. Here the block is written, read back and compared as bytes;
        // below, the raw struct goes straight to the algorithm, which must limit it too, as no
        // read came first.
        EXPECT_EQ(WriteParamBlock(read), WriteParamBlock(c.clamped)) << c.stored.exposure;
        PixelBuffer16 fromStored, fromClamped;
        ASSERT_EQ(RunWith<CAFilmAdjust>(c.stored, src, fromStored), 1);
        ASSERT_EQ(RunWith<CAFilmAdjust>(c.clamped, src, fromClamped), 1);
        EXPECT_TRUE(Same(fromStored, fromClamped)) << c.stored.exposure;
    }
    // The largest exposure brightens; it does not turn the picture black.
    PixelBuffer16 bright;
    ASSERT_EQ(RunWith<CAFilmAdjust>(cases[0].stored, src, bright), 1);
    uint64_t before = 0, after = 0;
    for (size_t i = 0; i < src.count; ++i) {
        before += src.pixels[4 * i + 1];
        after += bright.pixels[4 * i + 1];
    }
    EXPECT_GT(after, before);
}

TEST(FilmAdjust, HostileBlocksGiveDefinedImages)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 31, 17, 11);
    FilmAdjustParams p;
    p.colorTemperature = INT_MIN;
    p.grain = 1000000;
    p.sharpness = INT_MAX;
    p.exposure = -1000;
    ASSERT_EQ(RunWith<CAFilmAdjust>(p, src, dst), 1);
    FilmAdjustParams q;
    q.grain = -40;  // counts as no grain
    ASSERT_EQ(RunWith<CAFilmAdjust>(q, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
}

TEST(FilmAdjust, GrainRepeatsWithTheSameSeedAndDiffersWithAnother)
{
    PixelBuffer16 src, a, b, c;
    FillFlat(src, 40, 30, 20000, 20000, 20000);
    FilmAdjustParams p;
    p.grain = 400;
    // The seed belongs to the algorithm object, so the runs use objects made here. The last check,
    // against the flat source, shows that grain was added at all; without it the equal pair would
    // prove little.
    CAFilmAdjust x, y, z;
    x.SetRandomSeed(5);
    y.SetRandomSeed(5);
    z.SetRandomSeed(6);
    ASSERT_EQ(RunWith(p, src, a, &x), 1);
    ASSERT_EQ(RunWith(p, src, b, &y), 1);
    ASSERT_EQ(RunWith(p, src, c, &z), 1);
    EXPECT_TRUE(Same(a, b));
    EXPECT_FALSE(Same(a, c));
    EXPECT_FALSE(Same(a, src));
}

// --- Tone maker ---

TEST(ToneMaker, NoShareAndNoStrengthCopies)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 12, 12, 13);
    ASSERT_EQ(RunWith<CToneMaker>(ToneMakerParams{}, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
}

TEST(ToneMaker, FullShareGivesTheMonoMix)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 12, 12, 14);
    ToneMakerParams p;
    p.monoShare = 100;
    ASSERT_EQ(RunWith<CToneMaker>(p, src, dst), 1);
    for (size_t i = 0; i < src.count; ++i) {
        const uint16_t* s = src.pixels + 4 * i;
        const uint16_t* d = dst.pixels + 4 * i;
        // The default weights are 30, 59 and 11 for red, green and blue, and the division
        // truncates: red 200, green 100 and blue 50 give 12450 / 100 = 124, where rounding would
        // give 125.
        const int mono = (30 * s[2] + 59 * s[1] + 11 * s[0]) / 100;
        ASSERT_EQ(d[0], mono);
        ASSERT_EQ(d[1], mono);
        ASSERT_EQ(d[2], mono);
        ASSERT_EQ(d[3], s[3]);
    }
}

TEST(ToneMaker, GreyToneColoursGiveIdentityTables)
{
    ToneMakerParams p;
    // A grey tone colour has no tint at any level, so 5000, 30000 and 60000 alike leave each
    // channel as it is.
    p.shadow = {5000, 5000, 5000};
    p.midtone = {30000, 30000, 30000};
    p.highlight = {60000, 60000, 60000};
    auto t = std::make_unique<ToneTable[]>(3);
    ASSERT_TRUE(CToneMaker::BuildTables(p, t.get()));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 65536; ++i) ASSERT_EQ(t[c][i], i) << c;
    // Both ends stay fixed whatever the gain. A plain product with 1.7 would take 65535 beyond
    // 111000, past the 16-bit range.
    EXPECT_EQ(CToneMaker::TonedValue(0, 1.7), 0);
    EXPECT_EQ(CToneMaker::TonedValue(65535, 1.7), 65535);
    EXPECT_EQ(CToneMaker::TonedValue(65535, 1.0), 65535);
}

TEST(ToneMaker, HostileWeightsAndABlackToneColourStayInRange)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 16, 16, 15);
    // Weights of 300 add up to 900 and those of -50 to -150, where the default ones add up to 100.
    // The plain mix could reach nine times white or fall below 0.
    for (int w : {300, -50}) {
        ToneMakerParams p;
        p.redWeight = p.greenWeight = p.blueWeight = w;
        p.monoShare = 100;
        p.toneStrength = 100;
        p.shadow = {0, 0, 0};           // black: taken as grey
        p.midtone = {10, 1, 65535};     // a huge red gain
        p.highlight = {65535, 0, 0};
        ASSERT_EQ(RunWith<CToneMaker>(p, src, dst), 1) << w;
    }
}

// --- Brightness and contrast ---

TEST(BrightnessContrast, TheTableCases)
{
    PixelBuffer16 ramp, dst;
    FillRamp(ramp);
    // Neutral settings must give back each 16-bit value, 0 included, although the table for
    // brightness -100 below turns 0 into 1.
    ASSERT_EQ(RunWith<CBrightnessContrast>(BrightnessContrastParams{}, ramp, dst), 1);
    EXPECT_TRUE(Same(dst, ramp));

    ToneTable t;
    // Brightness comes second and contrast third. Brightness -100 halves, and odd inputs round up:
    // 999 gives 499.5 + 0.5 = 500. Brightness 100 doubles, so 45535 would reach 91070 and is held
    // at 65535.
    CBrightnessContrast::BuildTable({12, -100, 0}, t);
    EXPECT_EQ(t[0], 1);
    for (int v : {1, 2, 3, 999, 40001, 65535}) EXPECT_EQ(t[v], static_cast<int>(v / 2.0 + 0.5)) << v;
    CBrightnessContrast::BuildTable({12, 100, 0}, t);
    for (int v : {1, 1000, 30000, 45535}) EXPECT_EQ(t[v], std::min(65535, 2 * v)) << v;
    EXPECT_EQ(t[65535], 65535);
    CBrightnessContrast::BuildTable({12, 0, -100}, t);
    // Contrast -100 pulls the inputs from 20000 to 45536 onto the middle. The parts of the table
    // outside that span are not checked here.
    for (int v = 32768 - 12768; v <= 32768 + 12768; v += 61) ASSERT_EQ(t[v], 32768) << v;

    BrightnessContrastParams p{12, 40, 20};
    ASSERT_EQ(RunWith<CBrightnessContrast>(p, ramp, dst), 1);
    CBrightnessContrast::BuildTable(p, t);
    for (size_t i = 0; i < ramp.count; i += 37) {
        ASSERT_EQ(dst.pixels[4 * i], t[ramp.pixels[4 * i]]);
        ASSERT_EQ(dst.pixels[4 * i + 3], ramp.pixels[4 * i + 3]);
    }
    BrightnessContrastParams hostile{12, -1000, INT_MIN};
    ASSERT_EQ(RunWith<CBrightnessContrast>(hostile, ramp, dst), 1);
}

// --- Colour mixer ---

TEST(ColorMixer, IdentityCopiesAndARedConstantFills)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 19, 7, 17);
    ASSERT_EQ(RunWith<CColorMixer>(ColorMixerParams{}, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));

    ColorMixerParams p;
    // The fourth value is a constant, with 100 as full scale. The three zeros before it take the
    // source out of red, so the fill does not depend on the picture.
    p.red = {0, 0, 0, 100};
    ASSERT_EQ(RunWith<CColorMixer>(p, src, dst), 1);
    for (size_t i = 0; i < dst.count; ++i) ASSERT_EQ(dst.pixels[4 * i + 2], 65535);

}

TEST(ColorMixer, LumaModeMatchesItsDefinitionOnInRangeColours)
{
    PixelBuffer16 src, dst, ref;
    FillFlat(src, 2, 2, 20000, 30000, 25000);
    ColorMixerParams l;
    l.mode = 1;
    ASSERT_EQ(RunWith<CColorMixer>(l, src, dst), 1);
    ASSERT_TRUE(ref.CopyFrom(src));
    ref.ConvertToYCbCr();
    // After ConvertToYCbCr the luma is at offset 2, where red was. The mix is 2740000 / 100 =
    // 27400. The reference passes through both conversions, so their rounding is part of the
    // expected value.
    ref.pixels[2] = static_cast<uint16_t>((30 * 25000 + 59 * 30000 + 11 * 20000) / 100);
    ref.ConvertFromYCbCr();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.pixels[c], ref.pixels[c]) << c;
}

// --- Colour adjust and the hue functions ---

TEST(ColorAdjust, HueFunctions)
{
    int l = -1;
    // The second argument packs green into the upper and blue into the lower 16 bits; red comes
    // third. Green and blue follow red in steps of 21760. Grey returns 0, the same hue as red.
    EXPECT_EQ(ComputeHue(&l, 0, 65535), 0);
    EXPECT_EQ(l, 32767);
    EXPECT_EQ(ComputeHue(&l, 65535u << 16, 0), 21760);
    EXPECT_EQ(ComputeHue(&l, 65535u, 0), 43520);
    EXPECT_EQ(ComputeHue(&l, (30000u << 16) | 30000u, 30000), 0);
    const int32_t limits[4] = {10000, 12000, 20000, 22000};
    std::vector<uint8_t> table(65536);
    // The table rises between the first two limits and falls between the last two. 11000 is
    // halfway up, 255 / 2 cut to 127, and 21000 is halfway down, 255 - 127 = 128.
    BuildHueRangeTable(limits, 0, table.data());
    EXPECT_EQ(table[11000], 127);
    EXPECT_EQ(table[21000], 128);
    EXPECT_EQ(table[9999], 0);
    EXPECT_EQ(table[15000], 255);
    EXPECT_EQ(table[22000], 0);
    BuildHueRangeTable(limits, INT_MAX, table.data());  // no overflow in the sum
}

TEST(ColorAdjust, NeutralSettingsCopyHue100TurnsHalfwayAndSaturationMinus100Greys)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 21, 9, 19);
    ColorAdjustParams neutral;
    ASSERT_EQ(RunWith<CColorAdjust>(neutral, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));
    neutral.shiftMode = 1;
    ASSERT_EQ(RunWith<CColorAdjust>(neutral, src, dst), 1);
    EXPECT_TRUE(Same(dst, src));

    ColorAdjustParams grey;
    grey.saturation = -100;
    ASSERT_EQ(RunWith<CColorAdjust>(grey, src, dst), 1);
    for (size_t i = 0; i < dst.count; ++i) {
        const uint16_t* d = dst.pixels + 4 * i;
        ASSERT_EQ(d[0], d[1]);
        ASSERT_EQ(d[1], d[2]);
        ASSERT_EQ(d[3], src.pixels[4 * i + 3]);
    }

    // Hue 100 on saturated colours: the hue moves by half the circle.
    PixelBuffer16 vivid, turned;
    FillFlat(vivid, 3, 1, 0, 0, 65535);
    vivid.At(1, 0)[1] = 65535;
    vivid.At(1, 0)[2] = 0;
    ColorAdjustParams hue;
    hue.hue = 100;
    ASSERT_EQ(RunWith<CColorAdjust>(hue, vivid, turned), 1);
    PixelBuffer16 a, b;
    ASSERT_TRUE(a.CopyFrom(vivid));
    ASSERT_TRUE(b.CopyFrom(turned));
    ConvertRgbToHsl16(a.pixels, a.count);
    ConvertRgbToHsl16(b.pixels, b.count);
    for (size_t i = 0; i < a.count; ++i) {
        // Offset 2 holds the hue after the conversion. The difference is taken round the circle:
        // from 40000 to 7232 is -32768, and adding 65536 gives 32768. Without the addition a
        // negative difference would stay negative.
        const int d = (b.pixels[4 * i + 2] - a.pixels[4 * i + 2] + 65536) % 65536;
        EXPECT_NEAR(d, 32768, 2) << i;
    }
}

TEST(ColorAdjust, TheHueRangeLeavesGreysAndOtherHuesAlone)
{
    PixelBuffer16 src, dst;
    FillFlat(src, 3, 1, 0, 0, 50000);  // red
    src.At(1, 0)[0] = 50000;           // blue
    src.At(1, 0)[2] = 0;
    src.At(2, 0)[0] = src.At(2, 0)[1] = src.At(2, 0)[2] = 30000;  // grey
    ColorAdjustParams p;
    p.hue = 30;
    p.hueRange = 1;
    // Blue has hue 43520, between the two inner limits, so it is changed. Red and grey both have
    // hue 0, below the first limit.
    p.limits = {30000, 35000, 50000, 55000};  // around blue only
    ASSERT_EQ(RunWith<CColorAdjust>(p, src, dst), 1);
    EXPECT_EQ(std::memcmp(dst.At(0, 0), src.At(0, 0), 8), 0);
    EXPECT_NE(std::memcmp(dst.At(1, 0), src.At(1, 0), 8), 0);
    EXPECT_EQ(std::memcmp(dst.At(2, 0), src.At(2, 0), 8), 0);
}

TEST(ColorAdjust, ColourShiftLowersTheShiftedChannelAndLargeShiftsAreLimited)
{
    PixelBuffer16 src, dst, limited;
    FillFlat(src, 4, 4, 30000, 30000, 30000);
    ColorAdjustParams p;
    p.shiftMode = 1;
    p.redShift = 40;
    ASSERT_EQ(RunWith<CColorAdjust>(p, src, dst), 1);
    EXPECT_LT(dst.pixels[2], 30000);
    EXPECT_GT(dst.pixels[0], 30000);
    p.redShift = 100;
    ASSERT_EQ(RunWith<CColorAdjust>(p, src, dst), 1);
    // The image for 100 serves as the expected one: a shift of 100000 must act no more strongly
    // than that.
    p.redShift = 100000;
    ASSERT_EQ(RunWith<CColorAdjust>(p, src, limited), 1);
    EXPECT_TRUE(Same(dst, limited));
}

// --- Bands on the help threads ---

namespace {

// One algorithm with fixed settings behind a common call that returns 1 on success. Cases without
// a random part ignore the seed.
struct BandedCase {
    const char* name;
    std::function<int(const PixelBuffer16&, PixelBuffer16&, uint64_t seed)> run;
};

std::vector<BandedCase> BandedCases()
{
    return {
        {"film", [](const PixelBuffer16& s, PixelBuffer16& d, uint64_t seed) {
             FilmAdjustParams p;
             p.exposure = 3;
             p.colorBoost = 20;
             p.sharpness = 12;
             p.grain = 300;
             // The object is made anew in each call, so both runs start from the same seed. One
             // kept between calls could go on from a used generator and give other grain.
             CAFilmAdjust a;
             a.SetRandomSeed(seed);
             return RunWith(p, s, d, &a);
         }},
        {"tone maker", [](const PixelBuffer16& s, PixelBuffer16& d, uint64_t) {
             ToneMakerParams p;
             p.monoShare = 60;
             p.toneStrength = 80;
             p.shadow = {9000, 7000, 5000};
             p.highlight = {50000, 52000, 60000};
             return RunWith<CToneMaker>(p, s, d);
         }},
        {"colour adjust", [](const PixelBuffer16& s, PixelBuffer16& d, uint64_t) {
             ColorAdjustParams p;
             p.hue = 20;
             p.saturation = 30;
             p.hueRange = 1;
             p.limits = {0, 8000, 30000, 40000};
             return RunWith<CColorAdjust>(p, s, d);
         }},
        {"colour shift", [](const PixelBuffer16& s, PixelBuffer16& d, uint64_t) {
             ColorAdjustParams p;
             p.shiftMode = 1;
             p.greenShift = -30;
             return RunWith<CColorAdjust>(p, s, d);
         }},
    };
}

}  // namespace

TEST(ToneColorBands, ResultsDoNotDependOnTheHelpThreadsAndAlphaStays)
{
    PixelBuffer16 src;
    FillRandom(src, 1000, 960, 23);  // large enough for automatic bands
    for (const BandedCase& c : BandedCases()) {
        PixelBuffer16 one, eight;
        {
            // Each setting has a block of its own, so the first object is gone before the second
            // is made. The seed is the same in both runs, which leaves the thread setting as the
            // difference.
            ScopedAlgorithmThread t(1);
            ASSERT_EQ(c.run(src, one, 77), 1) << c.name;
        }
        {
            ScopedAlgorithmThread t(8);
            ASSERT_EQ(c.run(src, eight, 77), 1) << c.name;
        }
        EXPECT_TRUE(Same(one, eight)) << c.name;
        bool alphaKept = true;
        // One flag replaces 960000 assertions. Looking at the first image is enough, as the check
        // above compares the second with it.
        for (size_t i = 0; i < src.count; ++i) alphaKept &= one.pixels[4 * i + 3] == src.pixels[4 * i + 3];
        EXPECT_TRUE(alphaKept) << c.name;
    }
}
