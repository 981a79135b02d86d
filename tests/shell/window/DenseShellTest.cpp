// The album's sprites at display scale 2: the preview draws the photo at the
// screen's own pixels (one photo pixel a device pixel at 100 %) while its
// rects and points stay in units, and the main tab strip's frame comes from
// the 2x skin, as do the tag dialog's arrow buttons.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/album/CAddTagDlg.h"
#include "shell/album/CSAlbumPreview.h"
#include "shell/window/CSMainTabFrame.h"
#include "shell/catalog/PhotoDatabase.h"
#include "ui/DenseTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/PatternPicture.h"

namespace {

// A window at the display scale, its frame hidden behind a dark ground.
struct ScaledWindow : dense::DenseWindow {
    explicit ScaledWindow(double scale) : dense::DenseWindow(scale, 1700, 1300, 0xFF202326u) {}
};

// Puts a picture straight into the preview without the decoder. FitZoom comes last because the
// zoom has to follow from the new size.
void ShowPhoto(CSAlbumPreview& preview, int w, int h)
{
    preview.photo = PatternPicture(w, h);
    preview.photoWidth = w;
    preview.photoHeight = h;
    preview.visiblePart = Rect(0, 0, w, h);
    preview.FitZoom();
}

}  // namespace

TEST(DenseAlbumPreview, AtRealSizeOnePhotoPixelIsOneDevicePixel)
{
    ScaledWindow w(2);
    ASSERT_EQ(w.window.Units().Density(), 2);
    CSAlbumPreview preview;
    ASSERT_EQ(preview.Create(nullptr, &w.window, 109, 4, Rect::FromSize(10, 10, 800, 600)), 1);
    w.window.AddLayer(&preview);
    ShowPhoto(preview, 300, 200);
    w.Frame();
    ASSERT_EQ(preview.density, 2);
    // A 300 by 200 photo would fit the view several times over, but the fit stops at real size and
    // does not enlarge.
    EXPECT_EQ(preview.zoom, 1.0);
    // The 800 by 600 view has 1600 by 1200 device pixels, so the photo starts at (1600 - 300) / 2
    // = 650 and (1200 - 200) / 2 = 500. Halved, that gives the unit rect below, from 325, 250 to
    // 475, 350.
    EXPECT_EQ(preview.photoPixels, Rect::FromSize((1600 - 300) / 2, (1200 - 200) / 2, 300, 200));
    EXPECT_EQ(preview.photoRect, Rect(325, 250, 475, 350));  // units
    // Mismatches are counted so that a wrong picture gives one failure and not up to 60,000.
    int wrong = 0;
    // The view's origin of 10 units is device pixel 20, and the photo begins 650 and 500 pixels
    // further on. The comparison is exact, so any scaling or smoothing on the way would show.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            wrong += w.backend.ScreenPixel(20 + 650 + x, 20 + 500 + y) != OpaqueArgb(preview.photo.At(x, y));
    EXPECT_EQ(wrong, 0);
    // The view's middle in units is device pixel 800, 600. Less the photo's start of 650, 500 this
    // is photo pixel 150, 100.
    const SPoint p = preview.ViewToImage(400, 300);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 100);
    // The preview is destroyed before the window, so it must be taken off first or the window
    // would keep a pointer to a dead layer.
    w.window.RemoveLayer(&preview);
}

TEST(DenseAlbumPreview, TheFitCountsDevicePixelsAndDecodesForThem)
{
    ScaledWindow w(2);
    CSAlbumPreview preview;
    ASSERT_EQ(preview.Create(nullptr, &w.window, 109, 4, Rect::FromSize(0, 0, 800, 600)), 1);
    int32_t askedWidth = 0, askedHeight = 0;
    // Stands in for the real decoder and notes the box it is asked to fill. The box must be in
    // device pixels, 1600 by 1200, or the photo would be decoded at half the sharpness the screen
    // can show.
    preview.decode = [&](const std::u16string&, int32_t bw, int32_t bh, CSAlbumPreview::DecodedPhoto* dest,
                         const std::atomic<bool>&) {
        askedWidth = bw;
        askedHeight = bh;
        dest->picture = PatternPicture(1600, 1200);
        return 1;
    };
    preview.AddPath(u"/photos/a.jpg");
    ASSERT_EQ(preview.ShowPath(u"/photos/a.jpg"), 1);
    EXPECT_EQ(askedWidth, 1600);
    EXPECT_EQ(askedHeight, 1200);
    ShowPhoto(preview, 3200, 2400);
    // 3200 photo pixels on 1600 device pixels give 0.5. Counted in units it would have been 800 /
    // 3200 = 0.25.
    EXPECT_DOUBLE_EQ(preview.zoom, 0.5);
    // The decode function writes to locals that are destroyed before the preview, so the decoder
    // has to stop while they still exist.
    preview.StopDecoder();
}

TEST(DenseMainTabFrame, TheFrameComesFromTheTwiceSizedSkin)
{
    // The strip draws at the density its tab frame gives it.
    struct DenseStrip : CSMainTabFrame {
        bool DrawsAtDeviceDensity() const override { return true; }
    };
    ScaledWindow w(2);
    const CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 one, two;
    // Both skins are loaded here directly, as a reference to compare the strip's own images with.
    ASSERT_TRUE(one.LoadFile(painter.GetSkinPath(u"maintabframe.png", 1)));
    ASSERT_TRUE(two.LoadFile(painter.GetSkinPath(u"maintabframe.png", 2)));
    ASSERT_EQ(two.width, 2 * one.width);
    DenseStrip strip;
    ASSERT_EQ(strip.Create(nullptr, &w.window, 5, 0, 0, 800, 600, 1), 1);
    ASSERT_EQ(strip.density, 2);
    EXPECT_EQ(strip.frameImage.width, one.width);  // kept for measures
    // Must hold before the memcmp below, which reads two.size bytes from both images.
    ASSERT_EQ(strip.denseFrameImage.width, two.width);
    EXPECT_EQ(std::memcmp(strip.denseFrameImage.pixels, two.pixels, two.size), 0);
    EXPECT_EQ(&strip.GetBackgroundImage(), &strip.frameImage);
    EXPECT_EQ(&strip.GetDenseBackgroundImage(), &strip.denseFrameImage);
    strip.Release(0);
}

TEST(DenseMainTabFrame, AtScaleOneTheFrameIsTheUnitSkinAlone)
{
    // Density is a whole number, and a scale of 1.5 still counts as 1. No dense image is loaded
    // then, and the dense getter hands out the unit image, so a caller need not test for null.
    for (double scale : {1.0, 1.5}) {
        ScaledWindow w(scale);
        CSMainTabFrame strip;
        ASSERT_EQ(strip.Create(nullptr, &w.window, 5, 0, 0, 800, 600, 1), 1);
        EXPECT_EQ(strip.density, 1) << scale;
        EXPECT_EQ(strip.denseFrameImage.pixels, nullptr) << scale;
        EXPECT_EQ(&strip.GetBackgroundImage(), &strip.frameImage) << scale;
        EXPECT_EQ(&strip.GetDenseBackgroundImage(), &strip.frameImage) << scale;
        strip.Release(0);
    }
}

TEST(DenseAddTagDlg, TheArrowButtonsShowTheTwiceSizedStripsCells)
{
    // The control classes must be known before Create builds the dialog from its template; the
    // cast to CSButton below relies on it.
    RegisterToolkitDialogControls();
    ClearPhotoDatabase();
    DialogHarness h(192);
    ASSERT_EQ(h.window.Units().Density(), 2);
    ImageList two;
    // The strip is cut into cells of twice the unit size, matching the 2x picture. At least three
    // cells are needed because the highest index compared below is 2.
    ASSERT_EQ(two.LoadStrip(UIResource().Painter().GetSkinPath(u"arrow.png", 2), 2 * CAddTagDlg::kIconCell), 1);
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
        // The unit icon keeps its size beside the dense one, so layout does not change with the
        // density.
        EXPECT_EQ(button->icon.width, CAddTagDlg::kIconCell) << c.id;  // its measure in units
        EXPECT_TRUE(dense::SameImage(button->denseIcon, *two.Get(c.cell))) << c.id;
    }
    d.Release(1);
    // The photo database is shared by the whole process, so it is emptied again for the tests that
    // follow.
    ClearPhotoDatabase();
}
