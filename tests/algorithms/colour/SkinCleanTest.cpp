// Skin smoothing: the kernel, the shrink radius, the skin weights, the
// skin-adjusted working image, pictures without usable skin, both smoothing
// paths, the destination it sizes itself, hostile blocks and the grain.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../TestImages.h"
#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/colour/CSkinClean.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/pixels/ColorTables.h"

namespace {

// A light skin tone in the working form (blue, green, red).
constexpr uint16_t kSkin[3] = {17200, 27000, 48800};
// A blue backdrop, far from any skin hue.
constexpr uint16_t kBackdrop[3] = {40000, 20000, 5000};

SkinCleanParams Skin(int32_t radius, int32_t strength, int32_t brightness = 0, int32_t whiten = 0, int32_t nr = 0,
                     int32_t texture = 0)
{
    SkinCleanParams p;
    p.radius = radius;
    p.strength = strength;
    p.brightness = brightness;
    p.whiten = whiten;
    p.useNoiseReduction = nr;
    p.texture = texture;
    p.skinColour = {kSkin[0], kSkin[1], kSkin[2], 0};
    return p;
}

int RunSkin(const SkinCleanParams& p, PixelBuffer16& src, PixelBuffer16& dst, CSkinClean* alg = nullptr,
            uint64_t seed = 7)
{
    CSkinClean own;
    CSkinClean& a = alg ? *alg : own;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    a.SetParameterBlock(block.data(), block.size());
    a.SetRandomSeed(seed);
    a.SetImages(&src, &dst, a.Parameters());
    return a.Run();
}

// A portrait-like picture: the backdrop with a skin rectangle (left, top,
// width, height), both with Gaussian noise of `noise` levels.
void Portrait(PixelBuffer16& img, int w, int h, int left, int top, int sw, int sh, double noise, uint32_t seed = 3)
{
    ASSERT_TRUE(img.Create(w, h));
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, noise > 0 ? noise : 1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool skin = x >= left && x < left + sw && y >= top && y < top + sh;
            const uint16_t* c = skin ? kSkin : kBackdrop;
            uint16_t* p = img.At(x, y);
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = static_cast<uint16_t>(std::clamp(c[ch] + (noise > 0 ? n(rng) : 0.0), 0.0, 65535.0));
            p[3] = static_cast<uint16_t>(50000 + (x + y) % 7);
        }
}

// The standard deviation of the luminance inside a rectangle.
double LumaDeviation(const PixelBuffer16& img, int left, int top, int w, int h)
{
    double sum = 0, sq = 0;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            const uint16_t* p = img.At(x, y);
            const double v = (3.0 * p[2] + 6.0 * p[1] + p[0]) / 10.0;
            sum += v;
            sq += v * v;
        }
    const double n = double(w) * h;
    return std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
}

}  // namespace

TEST(SkinClean, KernelWeights)
{
    EXPECT_EQ(CSkinClean::BuildKernel(1), (std::vector<int32_t>{255, 154, 34, 2}));
    EXPECT_EQ(CSkinClean::BuildKernel(3), (std::vector<int32_t>{255, 241, 204, 154, 104, 63, 34, 16, 7, 2}));
    // Radius 0 (a division by zero in the exponent) and negative radii read as 1.
    EXPECT_EQ(CSkinClean::BuildKernel(0), CSkinClean::BuildKernel(1));
    EXPECT_EQ(CSkinClean::BuildKernel(-40), CSkinClean::BuildKernel(1));
    // A huge radius stops at the largest kernel.
    EXPECT_EQ(CSkinClean::BuildKernel(INT_MAX).size(), static_cast<size_t>(CSkinClean::kMaxTaps));
}

TEST(SkinClean, ShrinkRadiusFollowsTheShorterSide)
{
    EXPECT_EQ(CSkinClean::ShrinkRadius(1000, 800), 2);
    EXPECT_EQ(CSkinClean::ShrinkRadius(2400, 3000), 4);
    EXPECT_EQ(CSkinClean::ShrinkRadius(40, 30), 2);
    EXPECT_EQ(CSkinClean::ShrinkRadius(6000, 4000), 8);
}

TEST(SkinClean, WeightTablesAroundTheReference)
{
    auto t = std::make_unique<CSkinClean::SkinTables>();
    const uint16_t refs[][3] = {{17200, 27000, 48800}, {9000, 14000, 30000}, {30000, 38000, 52000}, {0, 0, 0}};
    for (const auto& ref : refs) {
        SCOPED_TRACE(::testing::Message() << ref[2] << "," << ref[1] << "," << ref[0]);
        CSkinClean::BuildSkinTables(ref, *t);
        // A pixel of the reference colour is skin through and through.
        EXPECT_EQ(CSkinClean::SkinWeight(*t, ref), 255);
    }
    CSkinClean::BuildSkinTables(kSkin, *t);
    uint16_t hsl[4] = {kSkin[0], kSkin[1], kSkin[2], 0};
    ConvertRgbToHsl16(hsl, 1);
    const int32_t H = hsl[2], S = hsl[1], L = hsl[0];
    const auto hueAt = [&](int32_t d) { return t->hue[static_cast<size_t>((H + d + 65536) % 65536)]; };
    EXPECT_EQ(hueAt(0), 255);
    EXPECT_EQ(hueAt(1999), 255);
    EXPECT_EQ(hueAt(-1999), 255);
    EXPECT_EQ(hueAt(3500), 255 - 127);
    EXPECT_EQ(hueAt(-3500), 255 - 127);
    EXPECT_EQ(hueAt(5000), 0);
    EXPECT_EQ(hueAt(30000), 0);
    // Saturation: rising to the reference, flat to the midpoint, falling to 65535.
    EXPECT_EQ(t->saturation[0], 0);
    EXPECT_EQ(t->saturation[static_cast<size_t>(S * 15 / 100)], 0);
    EXPECT_EQ(t->saturation[static_cast<size_t>(S / 2)], static_cast<uint8_t>(std::trunc(255.0 * (2.0 * (S / 2) / S - 0.3))));
    EXPECT_EQ(t->saturation[static_cast<size_t>(S)], 255);
    EXPECT_EQ(t->saturation[static_cast<size_t>((S + 65535) / 2 - 1)], 255);
    EXPECT_EQ(t->saturation[65535], 0);
    EXPECT_EQ(t->lightness[static_cast<size_t>(L)], 255);
    EXPECT_EQ(t->lightness[static_cast<size_t>(L * 8 / 100)], 0);
    EXPECT_EQ(t->lightness[65535], 0);
    // The backdrop is no skin; weak products drop out entirely.
    EXPECT_EQ(CSkinClean::SkinWeight(*t, kBackdrop), 0);
}

TEST(SkinClean, StrengthZeroGivesTheSkinAdjustedWorkingImage)
{
    const int W = 200, H = 160;
    PixelBuffer16 src, dst;
    Portrait(src, W, H, 50, 40, 100, 80, 0.0);
    CSkinClean alg;
    ASSERT_EQ(RunSkin(Skin(3, 0, 5, 300), src, dst, &alg), 1);
    EXPECT_TRUE(Same(dst, alg.WorkingImage()));

    // The skin's heart: the film adjust's exposure, then blue raised and
    // green and red lowered by the whitening tables.
    PixelBuffer16 film;
    {
        FilmAdjustParams fp;
        fp.exposure = 5;
        const std::vector<uint8_t> block = WriteParamBlock(fp);
        CAFilmAdjust f;
        f.SetParameterBlock(block.data(), block.size());
        f.SetImages(&src, &film, f.Parameters());
        ASSERT_EQ(f.Run(), 1);
    }
    auto tables = std::make_unique<ToneTable[]>(2);
    BuildToneTable(tables[0], TONE_IDENTITY | TONE_GAIN, 0, 300 / 400.0 + 1, 300 * 100.0);
    BuildToneTable(tables[1], TONE_IDENTITY | TONE_GAIN, 0, 1 - 300 / 800.0, 0);
    const uint16_t* f = film.At(100, 80);
    const uint16_t* d = dst.At(100, 80);
    EXPECT_EQ(d[0], tables[0][f[0]]);
    EXPECT_EQ(d[1], tables[1][f[1]]);
    EXPECT_EQ(d[2], tables[1][f[2]]);
    EXPECT_EQ(d[3], src.At(100, 80)[3]);
    EXPECT_GT(d[0], src.At(100, 80)[0]);
    EXPECT_LT(d[1], src.At(100, 80)[1]);
    // The backdrop, away from the skin's feathering, is the source.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{W - 3, H - 3}, std::pair{10, H / 2}})
        EXPECT_EQ(std::memcmp(dst.At(x, y), src.At(x, y), 8), 0) << x << "," << y;
}

TEST(SkinClean, PicturesWithoutUsableSkinComeBackUnchanged)
{
    struct Case {
        const char* name;
        int w, h, sw, sh;
    };
    // On 1000 x 800, l = 2: a skin area 3 pixels across is narrower than 2l.
    const Case cases[] = {
        {"no skin at all", 300, 200, 0, 0},
        {"skin 3 wide", 1000, 800, 3, 300},
        {"skin 3 high", 1000, 800, 300, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer16 src;
        Portrait(src, c.w, c.h, c.w / 3, c.h / 3, c.sw, c.sh, 900.0);
        for (const SkinCleanParams& p : {Skin(4, 80, 10, 300, 0, 1), Skin(2, 100, -5, -200, 1, 0)}) {
            PixelBuffer16 dst;
            CSkinClean alg;
            ASSERT_EQ(RunSkin(p, src, dst, &alg), 1);
            EXPECT_TRUE(Same(dst, src));
            for (size_t i = 0; i < alg.SkinMask().size; ++i) ASSERT_EQ(alg.SkinMask().pixels[i], 0) << i;
        }
    }
}

TEST(SkinClean, BothPathsSmoothTheSkinAndLeaveTheBackdrop)
{
    const int W = 320, H = 288, L = 80, T = 64, SW = 160, SH = 160;
    PixelBuffer16 src;
    Portrait(src, W, H, L, T, SW, SH, 1200.0);
    const double before = LumaDeviation(src, L + 30, T + 30, SW - 60, SH - 60);
    struct Case {
        const char* name;
        SkinCleanParams p;
        double most;  // the largest luminance deviation left, as a share of the source's
    };
    const Case cases[] = {
        {"gaussian radius 3", Skin(3, 100), 0.2},
        {"gaussian radius 1, half strength", Skin(1, 50), 0.75},
        {"noise reduction", Skin(3, 100, 0, 0, 1), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer16 dst;
        ASSERT_EQ(RunSkin(c.p, src, dst), 1);
        const double after = LumaDeviation(dst, L + 30, T + 30, SW - 60, SH - 60);
        EXPECT_LT(after, before * c.most) << before << " -> " << after;
        // The skin's mean stays where it was.
        double mean = 0;
        for (int y = T + 30; y < T + SH - 30; ++y)
            for (int x = L + 30; x < L + SW - 30; ++x) mean += dst.At(x, y)[2];
        mean /= double(SW - 60) * (SH - 60);
        EXPECT_NEAR(mean, kSkin[2], 300);
        // The backdrop far from the skin is untouched, alpha everywhere.
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(std::memcmp(dst.Row(y), src.Row(y), static_cast<size_t>(W) * 8), 0) << "row " << y;
        for (size_t i = 0; i < src.count; ++i) ASSERT_EQ(dst.pixels[4 * i + 3], src.pixels[4 * i + 3]) << i;
    }
}

TEST(SkinClean, TheGaussianPathSizesTheDestinationItself)
{
    PixelBuffer16 src, fresh, small, big;
    Portrait(src, 120, 90, 30, 20, 60, 50, 800.0);
    ASSERT_EQ(RunSkin(Skin(2, 70), src, fresh), 1);
    ASSERT_TRUE(small.Create(10, 10));
    ASSERT_TRUE(big.Create(400, 300));
    ASSERT_EQ(RunSkin(Skin(2, 70), src, small), 1);
    ASSERT_EQ(RunSkin(Skin(2, 70), src, big), 1);
    EXPECT_TRUE(Same(small, fresh));
    EXPECT_TRUE(Same(big, fresh));
    // In place gives the same.
    PixelBuffer16 inPlace;
    ASSERT_TRUE(inPlace.CopyFrom(src));
    ASSERT_EQ(RunSkin(Skin(2, 70), inPlace, inPlace), 1);
    EXPECT_TRUE(Same(inPlace, fresh));
}

TEST(SkinClean, HostileBlocksAreBroughtIntoRange)
{
    SkinCleanParams p = Skin(0, 1000);
    CSkinClean::Normalise(p);
    EXPECT_EQ(p.radius, 1);
    EXPECT_EQ(p.strength, 100);
    p = Skin(INT_MIN, -7);
    CSkinClean::Normalise(p);
    EXPECT_EQ(p.radius, 1);
    EXPECT_EQ(p.strength, 0);

    PixelBuffer16 src, capped, hostile;
    Portrait(src, 100, 80, 20, 20, 60, 40, 800.0);
    ASSERT_EQ(RunSkin(Skin(1, 100), src, capped), 1);
    ASSERT_EQ(RunSkin(Skin(0, 5000), src, hostile), 1);
    EXPECT_TRUE(Same(capped, hostile));
    // Extreme brightness and whitening (negative gains floor at 0) still run.
    for (const SkinCleanParams& q : {Skin(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 1), Skin(5, 50, INT_MIN, INT_MIN),
                                     Skin(2, 60, 0, 2000)}) {
        PixelBuffer16 out;
        ASSERT_EQ(RunSkin(q, src, out), 1);
        EXPECT_EQ(out.width, src.width);
    }
}

TEST(SkinClean, GrainRepeatsAndStaysOnTheSkin)
{
    const int W = 160, H = 120;
    PixelBuffer16 src, a, b, c, plain;
    Portrait(src, W, H, 40, 30, 80, 60, 0.0);
    ASSERT_EQ(RunSkin(Skin(2, 60, 0, 0, 0, 1), src, a, nullptr, 11), 1);
    ASSERT_EQ(RunSkin(Skin(2, 60, 0, 0, 0, 1), src, b, nullptr, 11), 1);
    ASSERT_EQ(RunSkin(Skin(2, 60, 0, 0, 0, 1), src, c, nullptr, 12), 1);
    ASSERT_EQ(RunSkin(Skin(2, 60), src, plain), 1);
    EXPECT_TRUE(Same(a, b));
    EXPECT_FALSE(Same(a, c));
    // The grain lies on the skin only and moves red and green twice as far as blue.
    EXPECT_EQ(std::memcmp(a.Row(0), plain.Row(0), static_cast<size_t>(W) * 8), 0);
    int changed = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 55; x < 105; ++x) {
            const uint16_t* g = a.At(x, y);
            const uint16_t* p = plain.At(x, y);
            const int dr = g[2] - p[2], dg = g[1] - p[1], db = g[0] - p[0];
            EXPECT_EQ(dr, dg);
            EXPECT_LE(std::abs(db), std::abs(dr) / 2 + 1);
            changed += dr != 0;
        }
    EXPECT_GT(changed, 500);
    // The grain's byte: 128 at the middle draw, darker draws two-thirds as strong.
    EXPECT_EQ(CSkinClean::GrainByte(128), 128);
    EXPECT_EQ(CSkinClean::GrainByte(255), 128 + 125);
    EXPECT_EQ(CSkinClean::GrainByte(0), 128 - 56);
}
