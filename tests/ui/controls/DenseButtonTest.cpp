// A button at display scale 2 draws at device pixels: its icon is the 2x
// skin's own image, drawn pixel for pixel, and its caption is rasterised at
// twice the size, while its measures in units stay those of scale 1.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/DenseTestSupport.h"
#include "ui/controls/CSButton.h"

TEST(DenseButton, TheIconIsTheTwiceSizedSkinDrawnPixelForPixel)
{
    dense::DenseWindow w(2);
    ASSERT_EQ(w.window.Units().Density(), 2);
    const PixelBuffer8 one = dense::LoadSkin1x(u"checkbox.png");
    const PixelBuffer8 two = dense::LoadSkin2x(u"checkbox.png");
    ASSERT_EQ(two.width, 2 * one.width);
    // The 2x image is drawn at two pixels a unit, not the 1x one enlarged.
    int drawnNotEnlarged = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x) drawnNotEnlarged += std::memcmp(two.At(x, y), one.At(x / 2, y / 2), 4) != 0;
    ASSERT_GT(drawnNotEnlarged, 0);

    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 100, 30);
    ASSERT_EQ(w.Add(&b, r, 7), 1);
    ASSERT_EQ(b.SetContent(nullptr, u"checkbox.png", 0, r), 1);
    w.Frame();
    EXPECT_EQ(b.density, 2);
    EXPECT_EQ(b.backBuffer.width, 200);
    EXPECT_EQ(b.icon.width, one.width);  // the measures in units stay
    ASSERT_EQ(b.denseIcon.width, two.width);
    ASSERT_EQ(std::memcmp(b.denseIcon.pixels, two.pixels, two.size), 0);
    // Centred in the device pixels of the button; where the skin is opaque
    // the screen shows its very pixels.
    const int ix = (200 - two.width) / 2, iy = (60 - two.height) / 2;
    int opaque = 0;
    EXPECT_EQ(dense::RgbDifferences(w.SpriteOnScreen(b), two, ix, iy, 255, &opaque), 0);
    EXPECT_GT(opaque, 100);
    w.Remove(&b);
}

TEST(DenseButton, TheCaptionIsRasterisedAtTwiceTheSize)
{
    dense::DenseWindow w(2);
    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 120, 30);
    ASSERT_EQ(b.Create(nullptr, &w.window, 7, 5, r), 1);
    ASSERT_EQ(b.SetContent(u"Open", nullptr, 0, r), 1);
    PixelBuffer8 unit;
    ASSERT_EQ(UIResource().Painter().RenderText(u"Open", unit, {}, 14), 1);
    const PixelBuffer8 twice = dense::ReferenceText2x(u"Open");
    EXPECT_EQ(b.captionImage.height, unit.height);  // units, as at scale 1
    EXPECT_EQ(b.captionImage.width, unit.width);
    ASSERT_EQ(b.denseCaption.height, 2 * unit.height);
    ASSERT_EQ(b.denseCaption.width, twice.width);
    EXPECT_EQ(std::memcmp(b.denseCaption.pixels, twice.pixels, twice.size), 0);
}

TEST(DenseButton, AtScaleOneTheButtonDrawsAPixelAUnitAsBefore)
{
    dense::DenseWindow w(1);
    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 100, 30);
    ASSERT_EQ(b.Create(nullptr, &w.window, 7, 5, r), 1);
    ASSERT_EQ(b.SetContent(u"OK", u"checkbox.png", 0, r), 1);
    EXPECT_EQ(b.density, 1);
    EXPECT_EQ(b.backBuffer.width, 100);
    EXPECT_EQ(b.denseIcon.pixels, nullptr);
    EXPECT_EQ(b.denseCaption.pixels, nullptr);
    EXPECT_EQ(b.denseBackground.pixels, nullptr);
}
