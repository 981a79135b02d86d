// The picture view at display scale 2 draws the photo at the screen's own
// pixels: at 100 % one picture pixel is one device pixel, its caption and
// zoom label are rasterised at twice the size, and everything given to or by
// the view (rects, hit points, pointer moves) stays in units.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/FakeWindowBackend.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSPicView.h"
#include "ui/window/CFrame.h"
#include "ui/window/CRenderWindow.h"

namespace {

struct ScaledWindow {
    explicit ScaledWindow(double dpi) : backend(1000, 800, dpi), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
    }
    ~ScaledWindow() { window.OnDestroy(); }
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    FakeWindowBackend backend;
    CRenderWindow window;
};

// A picture whose every pixel differs from its neighbours.
PixelBuffer8 Pattern(int w, int h)
{
    PixelBuffer8 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.At(x, y);
            px[0] = uint8_t(x * 7 + y);
            px[1] = uint8_t(y * 5 + x * 3);
            px[2] = uint8_t((x ^ y) * 11);
            px[3] = 255;
        }
    return p;
}

// The view with its navigator thumbnail in reach.
struct OpenPicView : CSPicView {
    using CSPicView::navigatorThumb;
};

uint32_t Argb(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u; }

struct DensePicView : ::testing::Test {
    void Show(ScaledWindow& w, const Rect& r)
    {
        ASSERT_EQ(view.Create(nullptr, &w.window, 7, 5, r), 1);
        w.window.AddLayer(&view);
        added = &w;
    }
    void TearDown() override
    {
        if (added) added->window.RemoveLayer(&view);
    }
    ScaledWindow* added = nullptr;
    OpenPicView view;
    PixelBuffer8 picture;
};

}  // namespace

TEST_F(DensePicView, AtRealSizeOnePicturePixelIsOneDevicePixel)
{
    ScaledWindow w(192);
    ASSERT_EQ(w.window.ComposeDensity(), 2);
    Show(w, Rect(10, 10, 410, 330));  // view area 392 x 281 units
    picture = Pattern(100, 50);
    view.SetBitmap(&picture, u"Small");
    w.Frame();
    ASSERT_EQ(view.density, 2);
    EXPECT_EQ(view.backBuffer.width, 800);
    EXPECT_EQ(view.zoom, 1.0);
    // Centred in the view area's 784 x 562 device pixels.
    EXPECT_EQ(view.drawnPixels, Rect::FromSize(8 + 342, 70 + 256, 100, 50));
    EXPECT_EQ(view.drawnRect, Rect(175, 163, 225, 188));  // units
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            wrong += w.backend.ScreenPixel(20 + 350 + x, 20 + 326 + y) != Argb(picture.At(x, y));
    EXPECT_EQ(wrong, 0);
    // A unit point maps to the picture pixel under its first device pixel.
    const SPoint inside = view.ImagePointFromView(200, 175), corner = view.ImagePointFromView(175, 163);
    EXPECT_EQ(inside.x, 50);
    EXPECT_EQ(inside.y, 24);
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
}

TEST_F(DensePicView, BestFitFillsTheDevicePixelsAndTheNavigatorIsDense)
{
    ScaledWindow w(192);
    Show(w, Rect(0, 0, 408, 339));  // view area 400 x 300 units, 800 x 600 pixels
    picture = Pattern(1600, 1200);
    view.SetBitmap(&picture, nullptr);
    w.Frame();
    EXPECT_DOUBLE_EQ(view.zoom, 0.5);  // the picture over the view's device pixels
    EXPECT_EQ(view.drawnRect, Rect(4, 35, 404, 335));
    // 100 %: a quarter of the picture shows, so the navigator appears; its
    // rect stays in units, its thumbnail is made at the device size.
    view.SetZoom(1.0);
    w.Frame();
    EXPECT_EQ(view.visiblePart.Width(), 800);
    EXPECT_EQ(view.visiblePart.Height(), 600);
    EXPECT_EQ(view.navigatorRect, Rect::FromSize(404 - 1 - 150, 36, 150, 112));
    EXPECT_EQ(view.navigatorThumb.width, 2 * 148);
    EXPECT_EQ(view.navigatorThumb.height, 2 * 110);
}

TEST_F(DensePicView, DraggingMovesThePictureWithThePointer)
{
    ScaledWindow w(192);
    Show(w, Rect(0, 0, 408, 339));
    picture = Pattern(1600, 1200);
    view.SetBitmap(&picture, nullptr);
    view.SetZoom(1.0);
    view.SetViewOrigin(400, 300);
    w.Frame();
    ASSERT_EQ(view.visiblePart.left, 400);
    ASSERT_EQ(view.OnLButtonDown(200, 200, 0), 1);
    view.OnMouseMove(190, 195, 0);  // 10 and 5 units: 20 and 10 device pixels
    EXPECT_EQ(view.visiblePart.left, 420);
    EXPECT_EQ(view.visiblePart.top, 310);
    view.OnLButtonUp(190, 195, 0);
}

TEST_F(DensePicView, CaptionAndZoomLabelAreRasterisedAtTwiceTheSize)
{
    ScaledWindow w(192);
    Show(w, Rect(0, 0, 600, 400));
    picture = Pattern(100, 50);
    view.SetBitmap(&picture, u"Small");
    w.Frame();
    PixelBuffer8 unit, twice;
    ASSERT_EQ(UIResource().Painter().RenderText(u"Small", unit, {}, 14), 1);
    ASSERT_EQ(UIResource().Painter().RenderText(u"Small", twice, {}, 28), 1);
    EXPECT_EQ(view.captionImage.width, unit.width);  // its measure in units
    ASSERT_EQ(view.denseCaption.width, twice.width);
    ASSERT_EQ(view.denseCaption.height, twice.height);
    EXPECT_EQ(std::memcmp(view.denseCaption.pixels, twice.pixels, twice.size), 0);
    // The label: 24 units tall, drawn 48 pixels tall, its rect in units.
    EXPECT_EQ(view.zoomLabel.height, 48);
    EXPECT_EQ(view.zoomLabelRect.Height(), 24);
    EXPECT_EQ(view.zoomLabelRect.right, 600 - 4);
    // Its frame is the 2x skin's: the corner's pixels are the file's own.
    PixelBuffer8 frame;
    ASSERT_TRUE(frame.LoadFile(UIResource().Painter().GetBasicPath(u"roundframe.png", 2)));
    for (int k : {0, 1, 3})
        EXPECT_EQ(std::memcmp(view.zoomLabel.At(k, k), frame.At(k, k), 4), 0) << k;
}

TEST_F(DensePicView, AtScalesOneAndOneAndAHalfTheViewDrawsAPixelAUnit)
{
    for (double dpi : {96.0, 144.0}) {
        ScaledWindow w(dpi);
        CSPicView v;
        ASSERT_EQ(v.Create(nullptr, &w.window, 7, 5, Rect(10, 10, 418, 349)), 1);
        w.window.AddLayer(&v);
        picture = Pattern(100, 50);
        v.SetBitmap(&picture, u"Small");
        w.Frame();
        EXPECT_EQ(v.density, 1) << dpi;
        EXPECT_EQ(v.backBuffer.width, 408) << dpi;
        EXPECT_EQ(v.drawnRect, Rect::FromSize(4 + 150, 35 + 125, 100, 50)) << dpi;
        EXPECT_EQ(v.drawnPixels, v.drawnRect) << dpi;
        EXPECT_EQ(v.denseCaption.pixels, nullptr) << dpi;
        if (dpi == 96.0) {
            int wrong = 0;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 100; ++x)
                    wrong += w.backend.ScreenPixel(10 + 154 + x, 10 + 160 + y) != Argb(picture.At(x, y));
            EXPECT_EQ(wrong, 0);
        }
        w.window.RemoveLayer(&v);
    }
}
