// Purple fringe removal: the hue table, fringes of the reference and the
// complementary hue, flat areas, the lens mode's radial map and sampling,
// its edge greying, and hostile scale amounts.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../TestImages.h"
#include "algorithms/colour/CPurpleFringe.h"
#include "algorithms/base/ParamBlock.h"
#include "core/pixels/ColorTables.h"

namespace {

constexpr uint16_t kPurple[3] = {40000, 6000, 38000};  // blue, green, red
constexpr uint16_t kGreen[3] = {6000, 40000, 7000};
constexpr uint16_t kOrange[3] = {3000, 20000, 45000};

PurpleFringeParams Fringe(const uint16_t* colour)
{
    PurpleFringeParams p;
    p.fringeColour = {colour[0], colour[1], colour[2], 0};
    return p;
}

PurpleFringeParams Lens(int32_t red, int32_t blue)
{
    PurpleFringeParams p;
    p.lensMode = 1;
    p.redScale = red;
    p.blueScale = blue;
    return p;
}

int RunFringe(const PurpleFringeParams& p, PixelBuffer16& src, PixelBuffer16& dst, CPurpleFringe* alg = nullptr)
{
    CPurpleFringe own;
    CPurpleFringe& a = alg ? *alg : own;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    a.SetParameterBlock(block.data(), block.size());
    a.SetImages(&src, &dst, a.Parameters());
    return a.Run();
}

uint16_t HueOf(const uint16_t* c)
{
    uint16_t px[4] = {c[0], c[1], c[2], 0};
    ConvertRgbToHsl16(px, 1);
    return px[2];
}

uint16_t SaturationOf(const uint16_t* c)
{
    uint16_t px[4] = {c[0], c[1], c[2], 0};
    ConvertRgbToHsl16(px, 1);
    return px[1];
}

void Put(uint16_t* p, const uint16_t* c)
{
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = 65535;
}

}  // namespace

TEST(PurpleFringe, HueTableCoversTheColourAndItsComplement)
{
    auto t = std::make_unique<CPurpleFringe::WeightTable>();
    CPurpleFringe::BuildHueTable(kPurple, *t);
    const int32_t H = HueOf(kPurple);
    const auto at = [&](int32_t d) { return (*t)[static_cast<size_t>(((H + d) % 65536 + 65536) % 65536)]; };
    EXPECT_EQ(at(0), 255);
    EXPECT_EQ(at(3999), 255);
    EXPECT_EQ(at(-3999), 255);
    EXPECT_EQ(at(6000), 127);
    EXPECT_EQ(at(-6000), 127);
    EXPECT_EQ(at(8000), 0);
    EXPECT_EQ(at(16384), 0);
    EXPECT_EQ(at(32768), 255);
    EXPECT_EQ(at(32768 + 5000), (8000 - 5000) * 255 / 4000);
    // Green lies opposite purple; orange on neither.
    EXPECT_GT((*t)[HueOf(kGreen)], 200);
    EXPECT_EQ((*t)[HueOf(kOrange)], 0);
}

TEST(PurpleFringe, FringesOfBothHuesLoseTheirColourAndFlatAreasKeepIt)
{
    // Dark on the left, bright on the right; one column pair of purple,
    // green and orange fringe on the dark side of the edge, each in its own
    // third of the rows.  A flat purple patch sits far from every edge...
    // but itself has edges, so a wholly flat image is checked too.
    const int W = 120, H = 90;
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(W, H));
    const uint16_t dark[3] = {3000, 3000, 3000}, bright[3] = {60000, 60000, 60000};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t* c = x < 60 ? dark : bright;
            if (x == 58 || x == 59) c = y < 30 ? kPurple : (y < 60 ? kGreen : kOrange);
            Put(src.At(x, y), c);
        }
    CPurpleFringe alg;
    ASSERT_EQ(RunFringe(Fringe(kPurple), src, dst, &alg), 1);
    EXPECT_LT(SaturationOf(dst.At(58, 15)), SaturationOf(kPurple) / 3);
    EXPECT_LT(SaturationOf(dst.At(59, 45)), SaturationOf(kGreen) / 3);
    // Orange is no fringe of this colour: exactly kept.
    EXPECT_EQ(std::memcmp(dst.At(58, 75), src.At(58, 75), 8), 0);
    // Lightness is kept, alpha too.
    for (const auto& [x, y] : {std::pair{58, 15}, std::pair{59, 45}}) {
        uint16_t a[4], b[4];
        std::memcpy(a, src.At(x, y), 8);
        std::memcpy(b, dst.At(x, y), 8);
        ConvertRgbToHsl16(a, 1);
        ConvertRgbToHsl16(b, 1);
        EXPECT_NEAR(a[0], b[0], 64);
        EXPECT_EQ(b[3], 65535);
    }
    // Far from the edge nothing changes.
    for (int y = 0; y < H; ++y) {
        ASSERT_EQ(std::memcmp(dst.Row(y), src.Row(y), 40 * 8), 0) << y;
        ASSERT_EQ(std::memcmp(dst.At(80, y), src.At(80, y), 40 * 8), 0) << y;
    }

    // A flat purple picture keeps every colour exactly.
    PixelBuffer16 flat, out;
    FillFlat(flat, 70, 50, kPurple[0], kPurple[1], kPurple[2], 40000);
    ASSERT_EQ(RunFringe(Fringe(kPurple), flat, out), 1);
    EXPECT_TRUE(Same(out, flat));
}

TEST(PurpleFringe, LensMapScalesTheDistanceFromTheCentre)
{
    const int W = 1000, H = 800;
    double sx, sy;
    CPurpleFringe::LensSourcePoint(W, H, W / 2, H / 2, 100, &sx, &sy);
    EXPECT_DOUBLE_EQ(sx, W / 2);
    EXPECT_DOUBLE_EQ(sy, H / 2);
    // At the corners r = 0.5 and 0.5^0.6 = 0.66: 1.0066 times the distance.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{W, 0}, std::pair{0, H}, std::pair{W, H}}) {
        CPurpleFringe::LensSourcePoint(W, H, x, y, 100, &sx, &sy);
        const double ratio = std::hypot(sx - W / 2.0, sy - H / 2.0) / std::hypot(x - W / 2.0, y - H / 2.0);
        EXPECT_NEAR(ratio, 1.0066, 1e-4) << x << "," << y;
        // The direction stays.
        EXPECT_NEAR((sx - W / 2.0) * (y - H / 2.0), (sy - H / 2.0) * (x - W / 2.0), 1e-6);
    }
}

TEST(PurpleFringe, LensModeResamplesRedAndBlueOnly)
{
    // 3R + 6G is the same everywhere (and blue is flat), so the grey image
    // has no edge and nothing is greyed: what changes is the resampling.
    const int W = 300, H = 200;
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint16_t* p = src.At(x, y);
            p[2] = static_cast<uint16_t>(60 * x + 40 * y);
            p[1] = static_cast<uint16_t>(50000 - 30 * x - 20 * y);
            p[0] = static_cast<uint16_t>(20000 + (x * 7 + y * 3) % 5);
            p[3] = static_cast<uint16_t>(1000 + x);
        }
    ASSERT_EQ(RunFringe(Lens(100, 0), src, dst), 1);
    int inside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double sx, sy;
            CPurpleFringe::LensSourcePoint(W, H, x, y, 100, &sx, &sy);
            const uint16_t* d = dst.At(x, y);
            const uint16_t* s = src.At(x, y);
            ASSERT_EQ(d[2], CPurpleFringe::LensSample(src, 2, sx, sy)) << x << "," << y;
            ASSERT_EQ(d[1], s[1]);
            ASSERT_EQ(d[0], s[0]);
            ASSERT_EQ(d[3], s[3]);
            if (sx >= 0 && sx <= W - 1 && sy >= 0 && sy <= H - 1) {
                ++inside;
                ASSERT_NEAR(d[2], 60 * sx + 40 * sy, 3.0) << x << "," << y;
            }
        }
    EXPECT_GT(inside, W * H * 9 / 10);
    // The corner samples from further out: clamped to the corner pixel.
    EXPECT_EQ(dst.At(0, 0)[2], src.At(0, 0)[2]);
    EXPECT_GT(dst.At(W - 2, H - 2)[2], src.At(W - 2, H - 2)[2]);

    // Blue by its own amount; red untouched then.
    PixelBuffer16 blue;
    ASSERT_EQ(RunFringe(Lens(0, -150), src, blue), 1);
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 5) {
            double sx, sy;
            CPurpleFringe::LensSourcePoint(W, H, x, y, -150, &sx, &sy);
            ASSERT_EQ(blue.At(x, y)[0], CPurpleFringe::LensSample(src, 0, sx, sy));
            ASSERT_EQ(blue.At(x, y)[2], src.At(x, y)[2]);
        }
}

TEST(PurpleFringe, LensModeWithoutScalingStillGreysStrongEdges)
{
    // A colourful left half against a black right half: the step between
    // them reaches the full edge value, and those pixels become grey.
    const int W = 60, H = 40;
    PixelBuffer16 src, dst;
    ASSERT_TRUE(src.Create(W, H));
    const uint16_t red[3] = {30000, 45000, 62000}, black[3] = {0, 0, 0};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) Put(src.At(x, y), x < 30 ? red : black);
    ASSERT_EQ(RunFringe(Lens(0, 0), src, dst), 1);
    for (int y = 1; y < H - 1; ++y) {
        for (int x : {29, 30}) {
            const uint16_t* s = src.At(x, y);
            const uint16_t* d = dst.At(x, y);
            const int Y = (s[0] + 3 * s[2] + 6 * s[1]) / 10;
            EXPECT_EQ(d[0], Y);
            EXPECT_EQ(d[1], Y);
            EXPECT_EQ(d[2], Y);
        }
        // Away from the step (and on the outer frame) nothing changes.
        EXPECT_EQ(std::memcmp(dst.At(0, y), src.At(0, y), 27 * 8), 0);
        EXPECT_EQ(std::memcmp(dst.At(33, y), src.At(33, y), 27 * 8), 0);
    }
    EXPECT_EQ(std::memcmp(dst.Row(0), src.Row(0), W * 8), 0);
}

TEST(PurpleFringe, HostileScalesAndInPlaceRuns)
{
    PixelBuffer16 src;
    FillRandom(src, 50, 40, 6);
    for (const PurpleFringeParams& p : {Lens(INT_MAX, INT_MIN), Lens(INT_MIN, INT_MAX), Lens(-10000, 10000)}) {
        PixelBuffer16 out;
        ASSERT_EQ(RunFringe(p, src, out), 1);
        EXPECT_EQ(out.width, src.width);
    }
    for (const PurpleFringeParams& p : {Lens(120, -80), Fringe(kPurple)}) {
        PixelBuffer16 apart, inPlace;
        ASSERT_EQ(RunFringe(p, src, apart), 1);
        ASSERT_TRUE(inPlace.CopyFrom(src));
        ASSERT_EQ(RunFringe(p, inPlace, inPlace), 1);
        EXPECT_TRUE(Same(inPlace, apart));
    }
}
