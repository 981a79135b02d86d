/*
 * Checks how BrushShape turns size and softness into a square 8-bit coverage mask, and how it
 * draws a preview icon from them. The fields are plain data: changing them leaves brushMask as it
 * was until BuildMask runs. DrawPreview is called here without a BuildMask before it.
 */
#include <gtest/gtest.h>

#include "editor/tools/paint/BrushShape.h"
#include "ui/skin/CUIResource.h"

namespace {

TEST(BrushShape, MaskSideAndHardDisc)
{
    BrushShape b;
    b.size = 8;
    b.softness = 50;
    // Needs no mask built. Softness widens the side: 8 at softness 50 gives 14, while a hard 20
    // gives just 21.
    EXPECT_EQ(b.MaskSide(), 14);
    b.size = 20;
    b.softness = 0;
    b.BuildMask();
    ASSERT_TRUE(b.brushMask.HasPixels());
    ASSERT_EQ(b.brushMask.width, 21);
    EXPECT_EQ(b.brushMask.Row(10)[10], 255);
    EXPECT_EQ(b.brushMask.Row(0)[0], 0);
    // Column 1 is 9 px from the centre column 10, within the radius of 10.
    EXPECT_EQ(b.brushMask.Row(10)[1], 255) << "inside the rim";
    // Symmetric about the centre.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(b.brushMask.Row(y)[x], b.brushMask.Row(x)[y]);
}

TEST(BrushShape, SoftBrushFallsOffAndTheTailIsPressedDown)
{
    BrushShape b;
    b.size = 40;
    b.softness = 100;
    b.BuildMask();
    ASSERT_TRUE(b.brushMask.HasPixels());
    const int n = b.brushMask.width;
    const uint8_t* middle = b.brushMask.Row(n / 2);
    EXPECT_GT(middle[n / 2], 200);
    int previous = middle[n / 2];
    for (int x = n / 2 + 1; x < n; ++x) {
        // A rise of one level between neighbours is tolerated.
        EXPECT_LE(middle[x], previous + 1) << x;
        previous = middle[x];
    }
    EXPECT_EQ(middle[n - 1], 0) << "the faint tail ends at 0";
}

TEST(BrushShape, AnImpossibleSizeKeepsTheOldMask)
{
    BrushShape b;
    b.size = 10;
    b.softness = 0;
    b.BuildMask();
    ASSERT_EQ(b.brushMask.width, 11);
    // Both a huge size and zero must leave the 11 px mask in place rather than an empty one.
    b.size = 2000000000;
    b.BuildMask();
    EXPECT_EQ(b.brushMask.width, 11);
    b.size = 0;
    b.BuildMask();
    EXPECT_EQ(b.brushMask.width, 11);
}

TEST(BrushShape, PreviewCentresSmallBrushesAndShrinksLargeOnes)
{
    BrushShape b;
    b.size = 10;
    b.softness = 0;
    b.opacity = 0;
    b.DrawPreview(35);
    ASSERT_EQ(b.previewIcon.width, 35);
    // The 11 px mask starts at 12, so its centre is at 12 + 5 = 17, the middle of the icon.
    const int offset = (35 - 11) / 2;
    const uint8_t* centre = b.previewIcon.At(offset + 5, offset + 5);
    EXPECT_EQ(centre[0], 0xF0);
    EXPECT_EQ(centre[3], 255 * 10 / 110) << "a tenth of the strength at opacity 0";
    EXPECT_EQ(b.previewIcon.At(0, 0)[3], 0);

    if (!UIResource().Painter().buttonImage.pixels) UIResource().Painter().LoadSkinImages();
    BrushShape big;
    big.size = 100;
    big.softness = 20;
    big.DrawPreview(35);
    ASSERT_EQ(big.previewIcon.width, 35);
    EXPECT_GT(big.previewIcon.At(17, 17)[3], 200);
}

}  // namespace
