// Free rotation, barrel correction and the opaque auto crop.
#include <gtest/gtest.h>

#include <cmath>

#include "TestImages.h"
#include "algorithms/CBarrelDistort.h"
#include "algorithms/CRotate.h"
#include "algorithms/ParamBlock.h"

namespace {

void Fill(PixelBuffer16& img, int w, int h, uint16_t grey, uint16_t alpha)
{
    // A failed assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(img.Create(w, h));
    for (size_t i = 0; i < img.count; ++i) {
        uint16_t* p = img.pixels + i * 4;
        p[0] = p[1] = p[2] = grey;
        p[3] = alpha;
    }
}

template <class A, class P> int RunBlock(const P& p, const PixelBuffer16& src, PixelBuffer16& dst)
{
    // The block is declared before the algorithm and outlives the run, so the algorithm may read
    // it at any time until Run returns.
    const std::vector<uint8_t> block = WriteParamBlock(p);
    A a;
    a.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    return a.Run();
}

bool CornersOpaque(const PixelBuffer16& img)
{
    // Any nonzero alpha passes, so this tells covered corners from fully transparent ones rather
    // than demanding 65535.
    return img.At(0, 0)[3] && img.At(img.width - 1, 0)[3] && img.At(0, img.height - 1)[3] &&
           img.At(img.width - 1, img.height - 1)[3];
}

}  // namespace

TEST(FreeRotation, AQuarterTurnThroughTheDialogsConversionSwapsTheSides)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 400, 300, 5);
    // The angle falls just short of a quarter turn, by about 0.00000003 radians. On a side of 400
    // that adds roughly 0.00001 pixel to the turned extent, which must not round up to an extra
    // column or row.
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
    // A clockwise quarter turn takes (x, y) to (29 - y, x), so the mark at x 19 to 20, y 0 to 1
    // lands at x 28 to 29, y 19 to 20. The opposite direction would put it at the left edge.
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
    // Interpolation may dim the small mark, so less than half its brightness is enough.
    EXPECT_GT(best, 30000);
    EXPECT_GE(bestX, dst.width - 3);
    EXPECT_NEAR(bestY, 20, 2);
}

TEST(FreeRotation, ZeroAngleAndZeroStrengthCopyEvenWithAutoCrop)
{
    PixelBuffer16 src, rotated, barrel;
    FillRandom(src, 51, 37, 6);
    // The source's alpha is random too, so a crop search or a resampling pass that ran despite the
    // zero setting would show in the byte comparison.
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
    // The turned canvas is about 400 cos 0.05 + 300 sin 0.05 = 414.5 wide and 319.6 high.
    EXPECT_GT(plain.width, 400);
    EXPECT_EQ(plain.At(0, 0)[3], 0);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, 0.05, 1}, src, cropped)), 1);
    EXPECT_LT(cropped.width, 400);
    // By geometry, the largest centred rectangle of the canvas's proportions that fits inside the
    // turned picture is about 366 wide, well within these limits.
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
    // Around the centre all samples are equal, so interpolation has to return them exactly, with
    // the colour neither darkened nor scaled by the partial alpha.
    EXPECT_EQ(dst.At(dst.width / 2, dst.height / 2)[3], 24000);
    EXPECT_EQ(dst.At(dst.width / 2, dst.height / 2)[2], 20000);
    EXPECT_EQ(dst.At(0, 0)[3], 0);
}

TEST(FreeRotation, RunningInPlaceGivesTheSameResult)
{
    PixelBuffer16 src, apart;
    FillRandom(src, 64, 48, 8);
    // The separate run comes first because the next one overwrites src, its own input. Random
    // pixels reveal any read of a sample that was already replaced.
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, -0.7, 1}, src, apart)), 1);
    ASSERT_EQ((RunBlock<CRotate>(RotateParams{24, -0.7, 1}, src, src)), 1);
    EXPECT_TRUE(Same(src, apart));
}

TEST(FreeRotation, NotANumberFailsAndLeavesTheDestination)
{
    PixelBuffer16 src, dst;
    FillRandom(src, 20, 20, 9);
    // A small destination of a different size makes a replaced result visible in its width.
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
    // The source is grey 40000, so zero here shows that colour is cleared along with alpha.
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
    // Finding no opaque rectangle still counts as success, and the size stays as it was.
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
        // A crop whose four corners are opaque lies wholly inside the opaque middle, which bounds
        // its width: margin 12 leaves 97 - 24 = 73 columns.
        EXPECT_LE(img.width, 97 - 2 * margin);
    }
}
