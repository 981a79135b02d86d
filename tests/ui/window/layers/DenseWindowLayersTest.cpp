// The window's own layers at display scale 2: the frame, the modal backdrop
// and an overlay draw at device pixels, while their zones and rects stay in
// units; at scale 1 they draw as they always did.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/DenseTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/layers/CDialogBaseLayer.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/tips/CSOverlay.h"

namespace densewindowlayerstest {

using dense::LoadOrFail;
using dense::SameRgb;

namespace {

struct Harness : DialogHarness {
    explicit Harness(int dpi) : DialogHarness(dpi) {}
};

// Opaque pixels of `image` that the screen does not show at (x0, y0) + their
// place (device pixels); pixels off the screen, and those where the layer's
// buffer is see-through (it is composed over what lies below), are skipped.
int OpaquePixelsMissing(const FakeWindowBackend& backend, const PixelBuffer8& image, int x0, int y0, int* checked,
                        const PixelBuffer8& layer)
{
    int wrong = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* s = image.At(x, y);
            if (s[3] != 255 || y0 + y < 0 || x0 + x < 0 || layer.At(x0 + x, y0 + y)[3] != 255) continue;
            ++*checked;
            wrong += !SameRgb(backend.ScreenPixel(x0 + x, y0 + y), s);
        }
    return wrong;
}

// A drawer that marks single buffer pixels: a dot at (1, 1) and one at the
// unit (3, 3) in the overlay's own density.
class Dots : public ISOverlayDraw {
public:
    explicit Dots(const CSOverlay& o) : overlay(o) {}
    void DrawOverlay(PixelBuffer8& target, uint32_t) override
    {
        const int d = overlay.density;
        FillRect(target, 1, 1, 2, 2, 0xFF0000, 255);
        FillRect(target, 3 * d, 3 * d, 4 * d, 4 * d, 0x00FF00, 255);
    }
    const CSOverlay& overlay;
};

}  // namespace

TEST(DenseWindowLayers, TheFrameDrawsTheTwiceSizedSkinsAtScaleTwo)
{
    Harness h(192);
    ASSERT_EQ(h.window.Units().Density(), 2);
    h.window.RenderFrame(h.tick += 50);
    CFrame& frame = *h.window.FrameLayer();
    const CUIPainter& painter = UIResource().Painter();
    EXPECT_EQ(frame.density, 2);
    EXPECT_EQ(frame.GetRect(), Rect(0, 0, 400, 300));  // units
    EXPECT_EQ(frame.backBuffer.width, 800);

    // The title: the 2x file's own pixels, at (2, -2) units.
    const PixelBuffer8 title = LoadOrFail(painter.GetSkinPath(u"title.png", 2));
    const PixelBuffer8 unitTitle = LoadOrFail(painter.GetSkinPath(u"title.png", 1));
    ASSERT_EQ(title.width, 2 * unitTitle.width);
    EXPECT_EQ(frame.titleImage.width, unitTitle.width);
    int checked = 0;
    EXPECT_EQ(OpaquePixelsMissing(h.backend, title, 4, -4, &checked, frame.backBuffer), 0);
    EXPECT_GT(checked, 1000);

    // The lower left corner of the frame: the 2x frame picture's corner, a
    // device pixel each (24 x 24: 12 units).
    const PixelBuffer8 skin = LoadOrFail(painter.GetBasicPath(u"frame.png", 2));
    PixelBuffer8 corner;
    ASSERT_TRUE(corner.Create(24, 24));
    for (int y = 0; y < 24; ++y) std::memcpy(corner.Row(y), skin.At(0, skin.height - 24 + y), 24 * 4);
    checked = 0;
    EXPECT_EQ(OpaquePixelsMissing(h.backend, corner, 0, 600 - 24, &checked, frame.backBuffer), 0);
    EXPECT_GT(checked, 100);
}

TEST(DenseWindowLayers, TheFramesBordersAreComposedByUnitsAtScaleTwo)
{
    Harness h(192);
    h.window.RenderFrame(h.tick += 50);
    CFrame& frame = *h.window.FrameLayer();
    ASSERT_EQ(frame.density, 2);
    struct Case {
        Rect r;
        int composed;
    } cases[] = {
        {Rect(100, 100, 200, 200), 0},  // the inside
        {Rect(396, 100, 400, 120), 1},  // the right border
        {Rect(100, 296, 120, 300), 1},  // the lower border
        {Rect(100, 10, 120, 20), 1},    // the title band
        {Rect(0, 100, 8, 120), 1},      // the left border
    };
    for (const Case& c : cases) EXPECT_EQ(frame.NeedsCompose(c.r), c.composed) << c.r.left << "," << c.r.top;
}

TEST(DenseWindowLayers, AtScaleOneTheFrameIsTheNinePatchAndTheTitleAsBefore)
{
    Harness h(96);
    h.window.RenderFrame(h.tick += 50);
    CFrame& frame = *h.window.FrameLayer();
    ASSERT_EQ(frame.density, 1);
    ASSERT_EQ(frame.backBuffer.width, 800);
    EXPECT_EQ(frame.denseTitle.pixels, nullptr);
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(800, 600));
    ASSERT_EQ(FillNinePatch(expected, painter.frameImage, 12, 12), 1);
    AlphaBlendImage(expected, frame.titleImage, 2, -2, 0, 256);
    EXPECT_EQ(std::memcmp(expected.pixels, frame.backBuffer.pixels, expected.size), 0);
}

TEST(DenseWindowLayers, TheBackdropKeepsTheWindowsDevicePixelsAtScaleTwo)
{
    Harness h(192);
    CDialogBaseLayer* backdrop = h.window.BackdropLayer();
    ASSERT_EQ(backdrop->density, 2);
    // A dense overlay of single-pixel dots on the screen.
    CSOverlay dots;
    dots.atDeviceDensity = true;
    Dots drawer(dots);
    ASSERT_EQ(dots.Create(nullptr, &h.window, 3, 5, Rect(50, 40, 60, 50)), 1);
    dots.SetContent(nullptr, &drawer);
    h.window.AddLayer(&dots);
    h.window.RenderFrame(h.tick += 50);
    h.window.FillBackdrop(backdrop);
    ASSERT_EQ(backdrop->backBuffer.width, 800);
    ASSERT_EQ(backdrop->backBuffer.height, 600);
    // The red dot at device (101, 81), grey now, beside darker pixels: a
    // still of a pixel a unit would have spread it over four.
    const uint8_t* dot = backdrop->backBuffer.At(101, 81);
    const uint8_t* beside = backdrop->backBuffer.At(100, 81);
    EXPECT_EQ(dot[0], dot[1]);
    EXPECT_GT(dot[1], beside[1]);
    h.window.RemoveLayer(&dots);
    dots.SetContent(nullptr, nullptr);
}

TEST(DenseWindowLayers, AnOverlayDrawsAtDevicePixelsOnlyWhenItsOwnerSaysSo)
{
    Harness h(192);
    h.window.FrameLayer()->Show(false);
    CSOverlay dense, plain;
    dense.atDeviceDensity = true;
    Dots denseDots(dense), plainDots(plain);
    ASSERT_EQ(dense.Create(nullptr, &h.window, 3, 5, Rect(10, 10, 30, 30)), 1);
    ASSERT_EQ(plain.Create(nullptr, &h.window, 4, 5, Rect(50, 10, 70, 30)), 1);
    dense.SetContent(nullptr, &denseDots);
    plain.SetContent(nullptr, &plainDots);
    h.window.AddLayer(&dense);
    h.window.AddLayer(&plain);
    h.window.RenderFrame(h.tick += 50);
    EXPECT_EQ(dense.density, 2);
    EXPECT_EQ(dense.backBuffer.width, 40);
    EXPECT_EQ(plain.density, 1);
    EXPECT_EQ(plain.backBuffer.width, 20);
    // The dense overlay's dot is one device pixel; the unit (3, 3) is 2 x 2.
    EXPECT_EQ(h.backend.ScreenPixel(21, 21) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(h.backend.ScreenPixel(22, 21) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(h.backend.ScreenPixel(21, 22) & 0xFFFFFF, 0xFF0000u);
    for (int y : {26, 27})
        for (int x : {26, 27}) EXPECT_EQ(h.backend.ScreenPixel(x, y) & 0xFFFFFF, 0x00FF00u) << x << "," << y;
    // The unit overlay's dot is enlarged: its unit's last device pixel is
    // the dot's own colour.
    EXPECT_EQ(h.backend.ScreenPixel(100 + 3, 20 + 3) & 0xFFFFFF, 0xFF0000u);
    h.window.RemoveLayer(&dense);
    h.window.RemoveLayer(&plain);
    dense.SetContent(nullptr, nullptr);
    plain.SetContent(nullptr, nullptr);
}

TEST(DenseWindowLayers, ACursorOverlayIsSizedInUnitsFromADensePicture)
{
    Harness h(192);
    CCursorSprite cursor;
    cursor.atDeviceDensity = true;
    ASSERT_EQ(cursor.Create(nullptr, &h.window, 3, 5, Rect(0, 0, 10, 10)), 1);
    PixelBuffer8 picture;
    ASSERT_TRUE(picture.Create(32, 32));  // 16 x 16 units
    cursor.SetCursorImage(&picture, 4, 5);
    cursor.MoveTo(100, 60);
    EXPECT_EQ(cursor.GetRect(), Rect::FromSize(96, 55, 16, 16));
    cursor.SetContent(nullptr, nullptr);
}

}  // namespace densewindowlayerstest
