// The window composes at device pixels at display scale 2: a sprite that
// draws at device density reaches the screen pixel for pixel, one that draws
// a pixel a unit is enlarged, and scale 1 stays a pixel a unit.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/DenseTestSupport.h"

namespace densecomposetest {

namespace {

using dense::FlatSprite;

constexpr uint32_t kGround = 0xFF202326u;
constexpr uint32_t kRed = 0xFFC02010u;
constexpr uint32_t kLight = 0xFFF0E0D0u, kDark = 0xFF102030u;

// Draws at device density: a checker of single buffer pixels.
class Checker : public CMessageSprite {
public:
    bool DrawsAtDeviceDensity() const override { return true; }
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (int y = 0; y < backBuffer.height; ++y)
            for (int x = 0; x < backBuffer.width; ++x) std::memcpy(backBuffer.At(x, y), (x + y) % 2 ? &kLight : &kDark, 4);
        InvalidateAll();
        return 1;
    }
};

// A window of w x h device pixels at a scale, on a ground of kGround.
struct Window : dense::DenseWindow {
    Window(int w, int h, double scale) : DenseWindow(scale, w, h, kGround) {}
    void Add(CSprite* l, const Rect& r) { ASSERT_EQ(DenseWindow::Add(l, r), 1); }
};

}  // namespace

TEST(DenseCompose, ADeviceDensitySpriteReachesTheScreenPixelForPixelAtScaleTwo)
{
    Window w(1000, 600, 2);
    ASSERT_EQ(w.window.Units().Density(), 2);
    Checker checker;
    w.Add(&checker, Rect(10, 10, 30, 20));  // units
    w.Frame();
    ASSERT_EQ(checker.density, 2);
    EXPECT_EQ(checker.backBuffer.width, 40);
    EXPECT_EQ(checker.backBuffer.height, 20);
    int wrong = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 60; ++x) wrong += w.backend.ScreenPixel(x, y) != ((x + y) % 2 ? kLight : kDark);
    EXPECT_EQ(wrong, 0);
    for (int x : {19, 60}) EXPECT_EQ(w.backend.ScreenPixel(x, 30), kGround) << x;
    for (int y : {19, 40}) EXPECT_EQ(w.backend.ScreenPixel(30, y), kGround) << y;
}

TEST(DenseCompose, AUnitSpriteIsEnlargedWithItsEdgesKeptAtScaleTwo)
{
    Window w(1001, 601, 2);  // an odd client: the last device column and row repeat the edge
    FlatSprite red(kRed);
    w.Add(&red, Rect(10, 10, 20, 20));
    w.Frame();
    EXPECT_EQ(red.density, 1);
    EXPECT_EQ(red.backBuffer.width, 10);
    int wrong = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 40; ++x) wrong += w.backend.ScreenPixel(x, y) != kRed;
    EXPECT_EQ(wrong, 0);
    for (int x : {19, 40}) EXPECT_EQ(w.backend.ScreenPixel(x, 30), kGround) << x;
    EXPECT_EQ(w.backend.ScreenPixel(1000, 600), kGround);
}

TEST(DenseCompose, ScaleOneAndOneAndAHalfComposeAPixelAUnit)
{
    for (double scale : {1.0, 1.5}) {
        const double dpi = dense::DpiForScale(scale);
        Window w(1000, 600, scale);
        EXPECT_EQ(w.window.Units().Density(), 1) << dpi;
        Checker checker;
        w.Add(&checker, Rect(10, 10, 30, 20));
        w.Frame();
        EXPECT_EQ(checker.density, 1) << dpi;
        EXPECT_EQ(checker.backBuffer.width, 20) << dpi;
        if (dpi == 96.0) {
            for (int x = 10; x < 30; ++x) EXPECT_EQ(w.backend.ScreenPixel(x, 15), (x + 15) % 2 ? kLight : kDark) << x;
        }
    }
}

TEST(DenseCompose, ACopyOfTheWindowImageHasOnePixelAUnitAtScaleTwo)
{
    Window w(1000, 600, 2);
    Checker checker;
    w.Add(&checker, Rect(10, 10, 30, 20));
    w.Frame();
    Rect r(12, 12, 16, 14);
    PixelBuffer8 copy;
    ASSERT_EQ(w.window.CopyWindowImage(r, copy), 1);
    ASSERT_EQ(copy.width, 4);
    ASSERT_EQ(copy.height, 2);
    // Each unit holds two light and two dark device pixels.
    const uint8_t* p = copy.At(1, 1);
    EXPECT_EQ(p[0], (0xD0 + 0x30) / 2);
    EXPECT_EQ(p[1], (0xE0 + 0x20) / 2);
    EXPECT_EQ(p[2], (0xF0 + 0x10) / 2);
}

}  // namespace densecomposetest
