// Free rotation, barrel correction and the opaque auto crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../ImageDumps.h"
#include "../TestImages.h"
#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/geometry/CRotate.h"
#include "algorithms/base/ParamBlock.h"
#include "support/TestSupport.h"

namespace rotatebarreltest {

namespace {

void Fill(PixelBuffer16& img, int w, int h, uint16_t grey, uint16_t alpha)
{
    ASSERT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + i * 4;
        p[0] = p[1] = p[2] = grey;
        p[3] = alpha;
    }
}

template <class A, class P> int RunBlock(const P& p, const PixelBuffer16& src, PixelBuffer16& dst)
{
    const std::vector<uint8_t> block = WriteParamBlock(p);
    A a;
    a.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    return a.Run();
}

bool CornersOpaque(const PixelBuffer16& img)
{
    return img.At(0, 0)[3] && img.At(img.width - 1, 0)[3] && img.At(0, img.height - 1)[3] &&
           img.At(img.width - 1, img.height - 1)[3];
}

}  // namespace

TEST(FreeRotation, AQuarterTurnThroughTheDialogsConversionSwapsTheSides)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 400, 300, 5);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 90 * 3.1415926 / 180, 0}, src, dst)), 1);
    EXPECT_EQ(dst.width, 300);
    EXPECT_EQ(dst.height, 400);
}

TEST(FreeRotation, APositiveAngleTurnsClockwise)
{
    // A bright mark at the top middle ends at the right edge.
    PixelBuffer16 src, dst;
    Fill(src, 40, 30, 0, 65535);
    for (int y = 0; y < 2; ++y)
        for (int x = 19; x < 21; ++x) src.At(x, y)[2] = 65535;
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 1.5707963, 0}, src, dst)), 1);
    int bestX = -1, bestY = -1;
    uint16_t best = 0;
    for (int y = 0; y < dst.height; ++y)
        for (int x = 0; x < dst.width; ++x)
            if (dst.At(x, y)[2] > best) {
                best = dst.At(x, y)[2];
                bestX = x;
                bestY = y;
            }
    EXPECT_GT(best, 30000);
    EXPECT_GE(bestX, dst.width - 3);
    EXPECT_NEAR(bestY, 20, 2);
}

TEST(FreeRotation, ZeroAngleAndZeroStrengthCopyEvenWithAutoCrop)
{
    PixelBuffer16 src, rotated, barrel;
    FillRandom(src, 51, 37, 6);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 0.0, 1}, src, rotated)), 1);
    ASSERT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, 0.0, 1}, src, barrel)), 1);
    EXPECT_TRUE(Same(rotated, src));
    EXPECT_TRUE(Same(barrel, src));
}

TEST(FreeRotation, ASmallAngleWithAutoCropLeavesNoTransparentCorner)
{
    PixelBuffer16 src, plain, cropped;
    Fill(src, 400, 300, 30000, 65535);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 0.05, 0}, src, plain)), 1);
    EXPECT_GT(plain.width, 400);
    EXPECT_EQ(plain.At(0, 0)[3], 0);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 0.05, 1}, src, cropped)), 1);
    EXPECT_LT(cropped.width, 400);
    EXPECT_GT(cropped.width, 340);
    // The proportions of the turned canvas.
    EXPECT_NEAR(static_cast<double>(cropped.width) / cropped.height, static_cast<double>(plain.width) / plain.height, 0.02);
    EXPECT_TRUE(CornersOpaque(cropped));
}

TEST(FreeRotation, APartlyTransparentLayerKeepsItsAlphaInside)
{
    PixelBuffer16 src, dst;
    Fill(src, 120, 80, 20000, 24000);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 0.3, 0}, src, dst)), 1);
    EXPECT_EQ(dst.At(dst.width / 2, dst.height / 2)[3], 24000);
    EXPECT_EQ(dst.At(dst.width / 2, dst.height / 2)[2], 20000);
    EXPECT_EQ(dst.At(0, 0)[3], 0);
}

TEST(FreeRotation, RunningInPlaceGivesTheSameResult)
{
    PixelBuffer16 src, apart;
    FillRandom(src, 64, 48, 8);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, -0.7, 1}, src, apart)), 1);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, -0.7, 1}, src, src)), 1);
    EXPECT_TRUE(Same(src, apart));
}

TEST(FreeRotation, NotANumberFailsAndLeavesTheDestination)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 20, 9);
    Fill(dst, 3, 3, 7, 7);
    EXPECT_EQ((RunBlock<CRotate>(RotateParams{24, std::nan(""), 0}, src, dst)), 0);
    EXPECT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, INFINITY, 0}, src, dst)), 0);
    EXPECT_EQ(dst.width, 3);
}

TEST(BarrelDistort, CorrectionKeepsTheSizeAndCropsToOpaqueCorners)
{
    PixelBuffer16 src, plain, cropped;
    Fill(src, 300, 200, 40000, 65535);
    ASSERT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, 0.3, 0}, src, plain)), 1);
    EXPECT_EQ(plain.width, 300);
    EXPECT_EQ(plain.height, 200);
    EXPECT_EQ(plain.At(0, 0)[3], 0);  // mapped outside: transparent black
    EXPECT_EQ(plain.At(0, 0)[2], 0);
    EXPECT_EQ(plain.At(150, 100)[3], 65535);
    ASSERT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, 0.3, 1}, src, cropped)), 1);
    EXPECT_LT(cropped.width, 300);
    EXPECT_TRUE(CornersOpaque(cropped));
}

TEST(AutoCropOpaque, TakesOnlyARectangleThatPassedAndKeepsAnImageWithoutOne)
{
    PixelBuffer16 clear;
    Fill(clear, 30, 20, 0, 0);
    ASSERT_EQ(AutoCropOpaque(clear), 1);
    EXPECT_EQ(clear.width, 30);
    EXPECT_EQ(clear.height, 20);

    // An opaque middle: every crop the search keeps has opaque corners.
    for (int margin : {1, 3, 7, 12}) {
        SCOPED_TRACE(margin);
        PixelBuffer16 img;
        Fill(img, 97, 61, 1000, 0);
        for (int y = margin; y < 61 - margin; ++y)
            for (int x = margin; x < 97 - margin; ++x) img.At(x, y)[3] = 65535;
        ASSERT_EQ(AutoCropOpaque(img), 1);
        EXPECT_TRUE(CornersOpaque(img));
        EXPECT_LE(img.width, 97 - 2 * margin);
    }
}

// Oracles: ImageMagick's own distortions of a seeded plasma photo.  Both run
// with direct bilinear lookups (-filter point turns the area filter off) and
// a transparent outside, centred where ours is: pixel (w/2, h/2), which in
// ImageMagick's coordinates (pixel centres at +0.5) is (w/2 + 0.5, h/2 + 0.5).
// The PSNR is taken over the pixels opaque in both, a ring of 2 pixels in
// from any transparent one left out.
namespace {

constexpr int32_t kOracleW = 600, kOracleH = 400;
// Measured: about 81 dB for both (our 8-bit bilinear weights against
// ImageMagick's exact ones); a wrong direction or centre falls far below.
constexpr double kPsnrFloor = 70.0, kWrongCeiling = 45.0;

bool MakePlasma(const testsupport::ScopedTempDir& dir, PixelBuffer16& src)
{
    const std::string path = dir.File("plasma.tif");
    if (testsupport::RunCommand("convert -seed 1 -size 600x400 plasma:fractal -alpha off -depth 16 " +
                                testsupport::ShellQuote(path)) != 0)
        return false;
    return ReadTiff16(path, src) && src.width == kOracleW && src.height == kOracleH;
}

bool Distort(const testsupport::ScopedTempDir& dir, const std::string& method, PixelBuffer16& out)
{
    const std::string path = dir.File("theirs.tif");
    if (testsupport::RunCommand("convert " + testsupport::ShellQuote(dir.File("plasma.tif")) +
                                " -alpha set -virtual-pixel transparent -filter point -interpolate bilinear"
                                " -distort " + method + " -depth 16 -define tiff:alpha=unassociated " +
                                testsupport::ShellQuote(path)) != 0)
        return false;
    return ReadTiff16(path, out);
}

// PSNR of ours (offset by ox, oy) against theirs over the common opaque area.
double OpaquePsnr(const PixelBuffer16& ours, int32_t ox, int32_t oy, const PixelBuffer16& theirs, size_t* used)
{
    const auto opaque = [](const PixelBuffer16& img, int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < img.width && y < img.height && img.At(x, y)[3] == 65535;
    };
    const auto inside = [&](int32_t x, int32_t y) {
        for (int32_t j = -2; j <= 2; ++j)
            for (int32_t i = -2; i <= 2; ++i)
                if (!opaque(theirs, x + i, y + j) || !opaque(ours, x + i + ox, y + j + oy)) return false;
        return true;
    };
    double se = 0;
    size_t n = 0;
    for (int32_t y = 0; y < theirs.height; ++y)
        for (int32_t x = 0; x < theirs.width; ++x) {
            if (!inside(x, y)) continue;
            const uint16_t* a = ours.At(x + ox, y + oy);
            const uint16_t* b = theirs.At(x, y);
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(a[c]) - b[c];
                se += d * d;
            }
            ++n;
        }
    *used = n;
    if (n == 0) return 0;
    if (se == 0) return 99.0;
    return 10 * std::log10(65535.0 * 65535.0 / (se / (3.0 * n)));
}

}  // namespace

TEST(FreeRotationOracle, ThreeDegreesMatchesImageMagicksSrtDistortion)
{
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src, ours, theirs;
    ASSERT_TRUE(MakePlasma(dir, src));
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 3 * 3.1415926 / 180, 0}, src, ours)), 1);
    // ImageMagick keeps the source's frame; ours is the grown canvas with the
    // source centre at its own centre.
    ASSERT_TRUE(Distort(dir, "SRT '300.5,200.5 3'", theirs));
    ASSERT_EQ(theirs.width, kOracleW);
    ASSERT_EQ(theirs.height, kOracleH);
    size_t used = 0;
    const double psnr = OpaquePsnr(ours, ours.width / 2 - kOracleW / 2, ours.height / 2 - kOracleH / 2, theirs, &used);
    std::printf("free rotation by 3 degrees against ImageMagick -distort SRT: PSNR %.2f dB over %zu pixels\n", psnr,
                used);
    EXPECT_GT(used, static_cast<size_t>(kOracleW * kOracleH * 3 / 4));
    EXPECT_GE(psnr, kPsnrFloor);
    // Turned the other way it must not match: the oracle tells directions apart.
    PixelBuffer16 wrong;
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, -3 * 3.1415926 / 180, 0}, src, wrong)), 1);
    const double other =
        OpaquePsnr(wrong, wrong.width / 2 - kOracleW / 2, wrong.height / 2 - kOracleH / 2, theirs, &used);
    std::printf("turned the other way: PSNR %.2f dB\n", other);
    EXPECT_LT(other, kWrongCeiling);
}

TEST(BarrelOracle, TheCorrectionMatchesImageMagicksBarrelWithTheMatchingCoefficients)
{
    // Ours takes a destination radius r (pixels) to the source radius
    // r (1 - k/5)(1 + k r^2 / D^2), D the diagonal.  ImageMagick's Barrel
    // takes r to r (A r^3 + B r^2 + C r + D') with r in units of half the
    // shorter side R, so A = C = 0, D' = 1 - k/5, B = D' k R^2 / D^2.
    BV_REQUIRE_TOOLS("convert");
    testsupport::ScopedTempDir dir;
    PixelBuffer16 src;
    ASSERT_TRUE(MakePlasma(dir, src));
    const double diag2 = static_cast<double>(kOracleW) * kOracleW + static_cast<double>(kOracleH) * kOracleH;
    const double R = std::min(kOracleW, kOracleH) / 2.0;
    for (const int slider : {-60, -25, 40}) {
        const double k = slider / -100.0;
        PixelBuffer16 ours, theirs;
        ASSERT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, k, 0}, src, ours)), 1);
        const double d = 1 - k / 5, b = d * k * R * R / diag2;
        char args[128];
        std::snprintf(args, sizeof args, "Barrel '0 %.12f 0 %.12f 300.5,200.5'", b, d);
        ASSERT_TRUE(Distort(dir, args, theirs));
        size_t used = 0;
        const double psnr = OpaquePsnr(ours, 0, 0, theirs, &used);
        std::printf("lens correction k = %.2f against ImageMagick -distort %s: PSNR %.2f dB over %zu pixels\n", k,
                    args, psnr, used);
        EXPECT_GT(used, static_cast<size_t>(kOracleW * kOracleH / 2)) << k;
        EXPECT_GE(psnr, kPsnrFloor) << k;
        // The opposite strength must not match: the oracle tells barrel from
        // pincushion.
        PixelBuffer16 wrong;
        ASSERT_EQ((RunBlock<CBarrelDistort>(BarrelParams{24, -k, 0}, src, wrong)), 1);
        const double other = OpaquePsnr(wrong, 0, 0, theirs, &used);
        std::printf("  the opposite strength: PSNR %.2f dB\n", other);
        EXPECT_LT(other, kWrongCeiling) << k;
    }
}

}  // namespace rotatebarreltest
