// A button at display scale 2 draws at device pixels: its icon is the 2x
// skin's own image, drawn pixel for pixel, and its caption is rasterised at
// twice the size, while its measures in units stay those of scale 1.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/FakeWindowBackend.h"
#include "ui/controls/CSButton.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/CFrame.h"
#include "ui/window/CRenderWindow.h"

namespace {

struct DenseWindow {
    DenseWindow() : backend(800, 600, 192), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
    }
    ~DenseWindow() { window.OnDestroy(); }
    FakeWindowBackend backend;
    CRenderWindow window;
};

bool SameRgb(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

}  // namespace

TEST(DenseButton, TheIconIsTheTwiceSizedSkinDrawnPixelForPixel)
{
    DenseWindow w;
    ASSERT_EQ(w.window.ComposeDensity(), 2);
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 one, two;
    ASSERT_TRUE(one.LoadFile(painter.GetBasicPath(u"checkbox.png", 1)));
    ASSERT_TRUE(two.LoadFile(painter.GetBasicPath(u"checkbox.png", 2)));
    ASSERT_EQ(two.width, 2 * one.width);
    // The 2x image is drawn at two pixels a unit, not the 1x one enlarged.
    int drawnNotEnlarged = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x) drawnNotEnlarged += std::memcmp(two.At(x, y), one.At(x / 2, y / 2), 4) != 0;
    ASSERT_GT(drawnNotEnlarged, 0);

    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 100, 30);
    ASSERT_EQ(b.Create(nullptr, &w.window, 7, 5, r), 1);
    ASSERT_EQ(b.SetContent(nullptr, u"checkbox.png", 0, r), 1);
    w.window.AddLayer(&b);
    w.window.RenderFrame(w.backend.NowMs());
    EXPECT_EQ(b.density, 2);
    EXPECT_EQ(b.backBuffer.width, 200);
    EXPECT_EQ(b.icon.width, one.width);  // the measures in units stay
    ASSERT_EQ(b.denseIcon.width, two.width);
    ASSERT_EQ(std::memcmp(b.denseIcon.pixels, two.pixels, two.size), 0);
    // Centred in the device pixels of the button; where the skin is opaque
    // the screen shows its very pixels.
    const int ix = (200 - two.width) / 2, iy = (60 - two.height) / 2;
    int opaque = 0, wrong = 0;
    for (int y = 0; y < two.height; ++y)
        for (int x = 0; x < two.width; ++x) {
            const uint8_t* s = two.At(x, y);
            if (s[3] != 255) continue;
            ++opaque;
            const uint32_t p = w.backend.ScreenPixel(40 + ix + x, 60 + iy + y);
            const uint8_t shown[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
            wrong += !SameRgb(shown, s);
        }
    EXPECT_GT(opaque, 100);
    EXPECT_EQ(wrong, 0);
    w.window.RemoveLayer(&b);
    w.window.RenderFrame(w.backend.NowMs() + 50);
}

TEST(DenseButton, TheCaptionIsRasterisedAtTwiceTheSize)
{
    DenseWindow w;
    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 120, 30);
    ASSERT_EQ(b.Create(nullptr, &w.window, 7, 5, r), 1);
    ASSERT_EQ(b.SetContent(u"Open", nullptr, 0, r), 1);
    PixelBuffer8 unit, twice;
    ASSERT_EQ(UIResource().Painter().RenderText(u"Open", unit, {}, 14), 1);
    ASSERT_EQ(UIResource().Painter().RenderText(u"Open", twice, {}, 28), 1);
    EXPECT_EQ(b.captionImage.height, unit.height);  // units, as at scale 1
    EXPECT_EQ(b.captionImage.width, unit.width);
    ASSERT_EQ(b.denseCaption.height, 2 * unit.height);
    ASSERT_EQ(b.denseCaption.width, twice.width);
    EXPECT_EQ(std::memcmp(b.denseCaption.pixels, twice.pixels, twice.size), 0);
}

TEST(DenseButton, AtScaleOneTheButtonDrawsAPixelAUnitAsBefore)
{
    FakeWindowBackend backend(800, 600, 96);
    CRenderWindow window(&backend);
    ASSERT_EQ(window.OnCreate(), 1);
    ASSERT_EQ(window.OnInitDialog(false), 1);
    CSButton b;
    const Rect r = Rect::FromSize(20, 30, 100, 30);
    ASSERT_EQ(b.Create(nullptr, &window, 7, 5, r), 1);
    ASSERT_EQ(b.SetContent(u"OK", u"checkbox.png", 0, r), 1);
    EXPECT_EQ(b.density, 1);
    EXPECT_EQ(b.backBuffer.width, 100);
    EXPECT_EQ(b.denseIcon.pixels, nullptr);
    EXPECT_EQ(b.denseCaption.pixels, nullptr);
    EXPECT_EQ(b.denseBackground.pixels, nullptr);
    window.OnDestroy();
}
