// The picture view at display scale 2 draws the photo at the screen's own
// pixels: at 100 % one picture pixel is one device pixel, its caption and
// zoom label are rasterised at twice the size, and everything given to or by
// the view (rects, hit points, pointer moves) stays in units.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ui/DenseTestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSPicView.h"
#include "ui/views/PatternPicture.h"

namespace {

// A window at the display scale, its frame hidden behind a dark ground.
struct ScaledWindow : dense::DenseWindow {
    explicit ScaledWindow(double scale) : dense::DenseWindow(scale, 1000, 800, 0xFF202326u) {}
};

// The view with its navigator thumbnail in reach.
struct OpenPicView : CSPicView {
    using CSPicView::navigatorThumb;
};

struct DensePicView : ::testing::Test {
    // The window at the scale with the view in it at the rect (units); the
    // window outlives the view.
    ScaledWindow& Show(double scale, const Rect& r)
    {
        win = std::make_unique<ScaledWindow>(scale);
        EXPECT_EQ(win->Add(&view, r, 7, 5), 1);
        return *win;
    }
    void TearDown() override
    {
        if (win) win->Remove(&view);
    }
    std::unique_ptr<ScaledWindow> win;
    OpenPicView view;
    PixelBuffer8 picture;
};

}  // namespace

TEST_F(DensePicView, AtRealSizeOnePicturePixelIsOneDevicePixel)
{
    ScaledWindow& w = Show(2, Rect(10, 10, 410, 330));  // view area 392 x 281 units
    ASSERT_EQ(w.window.Units().Density(), 2);
    picture = PatternPicture(100, 50);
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
            wrong += w.backend.ScreenPixel(20 + 350 + x, 20 + 326 + y) != OpaqueArgb(picture.At(x, y));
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
    ScaledWindow& w = Show(2, Rect(0, 0, 408, 339));  // view area 400 x 300 units, 800 x 600 pixels
    picture = PatternPicture(1600, 1200);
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
    ScaledWindow& w = Show(2, Rect(0, 0, 408, 339));
    picture = PatternPicture(1600, 1200);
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
    ScaledWindow& w = Show(2, Rect(0, 0, 600, 400));
    picture = PatternPicture(100, 50);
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
    for (double scale : {1.0, 1.5}) {
        ScaledWindow w(scale);
        CSPicView v;
        ASSERT_EQ(w.Add(&v, Rect(10, 10, 418, 349), 7, 5), 1);
        picture = PatternPicture(100, 50);
        v.SetBitmap(&picture, u"Small");
        w.Frame();
        EXPECT_EQ(v.density, 1) << scale;
        EXPECT_EQ(v.backBuffer.width, 408) << scale;
        EXPECT_EQ(v.drawnRect, Rect::FromSize(4 + 150, 35 + 125, 100, 50)) << scale;
        EXPECT_EQ(v.drawnPixels, v.drawnRect) << scale;
        EXPECT_EQ(v.denseCaption.pixels, nullptr) << scale;
        if (scale == 1.0) {
            int wrong = 0;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 100; ++x)
                    wrong += w.backend.ScreenPixel(10 + 154 + x, 10 + 160 + y) != OpaqueArgb(picture.At(x, y));
            EXPECT_EQ(wrong, 0);
        }
        w.Remove(&v);
    }
}
