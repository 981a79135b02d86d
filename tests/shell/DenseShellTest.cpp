// The album's sprites at display scale 2: the preview draws the photo at the
// screen's own pixels (one photo pixel a device pixel at 100 %) while its
// rects and points stay in units, and the main tab strip's frame comes from
// the 2x skin, as do the tag dialog's arrow buttons.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/FakeWindowBackend.h"
#include "shell/CAddTagDlg.h"
#include "shell/CSAlbumPreview.h"
#include "shell/CSMainTabFrame.h"
#include "shell/PhotoDatabase.h"
#include "ui/DenseTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/CFrame.h"
#include "ui/window/CRenderWindow.h"

namespace {

// A render window on a fake screen at the given dpi, brought up far enough to draw. The backend is
// declared before the window, so it exists when the window takes its address and outlives it.
struct ScaledWindow {
    explicit ScaledWindow(double dpi) : backend(1700, 1300, dpi), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        window.FrameLayer()->Show(false);
        // The painter is shared by the tests, so the skin is loaded only when no earlier one has
        // done it.
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
    }
    ~ScaledWindow() { window.OnDestroy(); }
    // Moves the fake clock on after drawing, so the next frame is rendered 50 ms later.
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    FakeWindowBackend backend;
    CRenderWindow window;
};

// An opaque picture whose colours change from pixel to pixel, so a shifted or rescaled copy shows
// up as wrong pixels.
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

// Packs the bytes with the first one lowest and the alpha forced to 255, the form ScreenPixel's
// result is compared in.
uint32_t Argb(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xFF000000u; }

// Puts a photo in place without the decoder. The sizes and the visible part are set first, before
// FitZoom works out the zoom.
void ShowPhoto(CSAlbumPreview& preview, int w, int h)
{
    preview.photo = Pattern(w, h);
    preview.photoWidth = w;
    preview.photoHeight = h;
    preview.visiblePart = Rect(0, 0, w, h);
    preview.FitZoom();
}

}  // namespace

TEST(DenseAlbumPreview, AtRealSizeOnePhotoPixelIsOneDevicePixel)
{
    ScaledWindow w(192);
    ASSERT_EQ(w.window.ComposeDensity(), 2);
    CSAlbumPreview preview;
    ASSERT_EQ(preview.Create(nullptr, &w.window, 109, 4, Rect::FromSize(10, 10, 800, 600)), 1);
    w.window.AddLayer(&preview);
    ShowPhoto(preview, 300, 200);
    w.Frame();
    ASSERT_EQ(preview.density, 2);
    EXPECT_EQ(preview.zoom, 1.0);
    // The 800 by 600 view has 1600 by 1200 device pixels, so the centred photo starts at 650, 500
    // within it.
    EXPECT_EQ(preview.photoPixels, Rect::FromSize((1600 - 300) / 2, (1200 - 200) / 2, 300, 200));
    // The same rect halved: 650 / 2 = 325, 500 / 2 = 250, 950 / 2 = 475 and 700 / 2 = 350.
    EXPECT_EQ(preview.photoRect, Rect(325, 250, 475, 350));  // units
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            wrong += w.backend.ScreenPixel(20 + 650 + x, 20 + 500 + y) != Argb(preview.photo.At(x, y));
    EXPECT_EQ(wrong, 0);
    // The point 400, 300 in units is device pixel 800, 600; less the offset of 650, 500 that is
    // photo pixel 150, 100.
    const SPoint p = preview.ViewToImage(400, 300);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 100);
    // The preview is destroyed before the window, so it is taken off the layers first.
    w.window.RemoveLayer(&preview);
}

TEST(DenseAlbumPreview, TheFitCountsDevicePixelsAndDecodesForThem)
{
    ScaledWindow w(192);
    CSAlbumPreview preview;
    ASSERT_EQ(preview.Create(nullptr, &w.window, 109, 4, Rect::FromSize(0, 0, 800, 600)), 1);
    int32_t askedWidth = 0, askedHeight = 0;
    // Stands in for the decoder and notes the box it is asked to fill, which should be the view in
    // device pixels and not in units.
    preview.decode = [&](const std::u16string&, int32_t bw, int32_t bh, CSAlbumPreview::DecodedPhoto* dest,
                         const std::atomic<bool>&) {
        askedWidth = bw;
        askedHeight = bh;
        dest->picture = Pattern(1600, 1200);
        return 1;
    };
    preview.AddPath(u"/photos/a.jpg");
    ASSERT_EQ(preview.ShowPath(u"/photos/a.jpg"), 1);
    EXPECT_EQ(askedWidth, 1600);
    EXPECT_EQ(askedHeight, 1200);
    ShowPhoto(preview, 3200, 2400);
    // 1600 device pixels over 3200 photo pixels give 0.5; counting in units would give 0.25.
    EXPECT_DOUBLE_EQ(preview.zoom, 0.5);
    // The decode callback refers to locals of this test, so the decoder is stopped before they go.
    preview.StopDecoder();
}

TEST(DenseMainTabFrame, TheFrameComesFromTheTwiceSizedSkin)
{
    // The strip draws at the density its tab frame gives it.
    struct DenseStrip : CSMainTabFrame {
        bool DrawsAtDeviceDensity() const override { return true; }
    };
    ScaledWindow w(192);
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 one, two;
    ASSERT_TRUE(one.LoadFile(painter.GetSkinPath(u"maintabframe.png", 1)));
    ASSERT_TRUE(two.LoadFile(painter.GetSkinPath(u"maintabframe.png", 2)));
    // Makes sure the two skin files really differ in size, or the checks below could not tell
    // which one was used.
    ASSERT_EQ(two.width, 2 * one.width);
    DenseStrip strip;
    ASSERT_EQ(strip.Create(nullptr, &w.window, 5, 0, 0, 800, 600, 1), 1);
    ASSERT_EQ(strip.density, 2);
    EXPECT_EQ(strip.frameImage.width, one.width);  // kept for measures
    ASSERT_EQ(strip.denseFrameImage.width, two.width);
    EXPECT_EQ(std::memcmp(strip.denseFrameImage.pixels, two.pixels, two.size), 0);
    EXPECT_EQ(&strip.GetBackgroundImage(), &strip.frameImage);
    EXPECT_EQ(&strip.GetDenseBackgroundImage(), &strip.denseFrameImage);
    strip.Release(0);
}

// 144 dpi is a scale of 1.5 and still draws at density 1. No dense image is loaded then, and the
// dense getter falls back to the unit frame.
TEST(DenseMainTabFrame, AtScaleOneTheFrameIsTheUnitSkinAlone)
{
    for (double dpi : {96.0, 144.0}) {
        ScaledWindow w(dpi);
        CSMainTabFrame strip;
        ASSERT_EQ(strip.Create(nullptr, &w.window, 5, 0, 0, 800, 600, 1), 1);
        EXPECT_EQ(strip.density, 1) << dpi;
        EXPECT_EQ(strip.denseFrameImage.pixels, nullptr) << dpi;
        EXPECT_EQ(&strip.GetBackgroundImage(), &strip.frameImage) << dpi;
        EXPECT_EQ(&strip.GetDenseBackgroundImage(), &strip.frameImage) << dpi;
        strip.Release(0);
    }
}

TEST(DenseAddTagDlg, TheArrowButtonsShowTheTwiceSizedStripsCells)
{
    RegisterToolkitDialogControls();
    // The photo database is shared state; it is emptied before the dialog opens and again at the
    // end, so no records pass between tests.
    ClearPhotoDatabase();
    DialogHarness h(192);
    ASSERT_EQ(h.window.ComposeDensity(), 2);
    ImageList two;
    // The strip is cut into cells twice the unit size, to match the 2x picture.
    ASSERT_EQ(two.LoadStrip(UIResource().Painter().GetSkinPath(u"arrow.png", 2), 2 * CAddTagDlg::kIconCell), 1);
    // Cell 2 is the highest index used below, so at least three are needed.
    ASSERT_GE(two.Count(), 3);
    CAddTagDlg d;
    d.path = u"/nowhere/photo.jpg";
    ASSERT_EQ(1, d.Create(CAddTagDlg::kTemplateId));
    ASSERT_EQ(1, d.OnInitDialog());
    struct Case {
        int id, cell;
    };
    for (const Case c : {Case{CAddTagDlg::kAddKnownId, 2}, Case{CAddTagDlg::kAddTypedId, 1}}) {
        auto* button = dynamic_cast<CSButton*>(d.GetDlgItem(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        ASSERT_EQ(button->density, 2) << c.id;
        EXPECT_EQ(button->icon.width, CAddTagDlg::kIconCell) << c.id;  // its measure in units
        // Compares the dense icon with the cell cut straight from the 2x strip, which also catches
        // a button showing the other arrow.
        EXPECT_TRUE(dense::SameImage(button->denseIcon, *two.Get(c.cell))) << c.id;
    }
    d.Release(1);
    ClearPhotoDatabase();
}
