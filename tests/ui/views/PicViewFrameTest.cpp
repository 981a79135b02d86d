// The picture view's frames against the frames it drew before it cleared
// only the margins around the photo, reduced rows straight into the back
// buffer and kept its copies' storage across sizes: `ReferenceView` below is
// that earlier redraw (the whole back buffer cleared, the visible part
// resized afresh into a new buffer by the album's resize, blended in), and
// every frame of both views must agree byte for byte over the whole back
// buffer, through a walk over zoom levels, pans, changed pixels and new
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/AlgorithmTestSupport.h"
#include "core/kernels/ImageResample.h"
#include "ui/ControlHarness.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/views/CSPicView.h"
#include "ui/views/PatternPicture.h"

namespace {

// The earlier redraw, kept here as the reference.
struct ReferenceView : CSPicView {
    // Draws only when the whole view is dirty or the label has changed, and then starts from a
    // cleared buffer each time, so nothing of an earlier frame can remain. Caption and label come
    // first and the photo last, so the photo lies on top wherever they overlap.
    int Draw(uint32_t) override
    {
        bool full = wholeDirty != 0;
        if (labelDirty) {
            UpdateZoomLabel();
            labelDirty = 0;
            full = true;
        }
        if (!full || !backBuffer.pixels) return 0;
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        DrawCaption();
        zoomLabelRect = {};
        if (HasPicture() && zoomLabel.pixels) {
            // Positions are worked out in buffer pixels, d to a unit: 4 units from the right edge
            // and centred in a top row of 36. The stored rectangle is in units again. With d = 2,
            // a buffer 1016 wide and a label 80 wide, x is 928 and the rectangle starts at 464, 40
            // wide.
            const int d = Dens();
            const int x = backBuffer.width - zoomLabel.width - 4 * d, y = (36 * d - zoomLabel.height) / 2;
            AlphaBlendImage(backBuffer, zoomLabel, x, y);
            zoomLabelRect = Rect::FromSize(x / d, y / d, zoomLabel.width / d, zoomLabel.height / d);
        }
        InvalidateAll();
        UpdateScaledImage();
        return 1;
    }
    // Resizes the visible part into a temporary buffer on each call and blends it in, keeping no
    // copy between frames. This is the plain path that the view's own drawing has to match.
    void UpdateScaledImage() override
    {
        if (!HasPicture()) return;
        // An 8-bit picture wins if there is one. Otherwise the 16-bit pointer is followed without
        // a check, which relies on HasPicture above.
        const int w0 = picture8 ? picture8->width : picture16->width;
        const int h0 = picture8 ? picture8->height : picture16->height;
        // The picture was replaced in place by one of another size, so visiblePart still belongs
        // to the old one. The new size is noted, the origin set again and the change broadcast;
        // this call blends nothing and leaves the photo to a later redraw.
        if (w0 != pictureWidth || h0 != pictureHeight) {
            pictureWidth = w0;
            pictureHeight = h0;
            SetViewOrigin(visiblePart.left, visiblePart.top);
            PostSpriteMessage(SPM_BROADCAST, 0, 0, this);
            return;
        }
        int w = visiblePart.Width(), h = visiblePart.Height();
        if (w <= 0 || h <= 0) return;
        // At zoom 1 the size is taken over exactly. Otherwise it is rounded to the nearest pixel,
        // but never to nothing: one row at zoom 0.1 gives 0.1 + 0.5, cut to 0, and is raised to 1.
        if (std::fabs(zoom - 1.0) > 1e-10) {
            w = std::max(1, static_cast<int>(w * zoom + 0.5));
            h = std::max(1, static_cast<int>(h * zoom + 0.5));
        }
        const int samples = zoom < 1.0 ? 2 : 1;
        const Rect& v = visiblePart;
        PixelBuffer8 scaled;
        const int ok = picture8 ? ResizeImage8(*picture8, scaled, w, h, samples, v.left, v.top, v.right, v.bottom)
                                : ResizeImage16To8(*picture16, scaled, w, h, samples, v.left, v.top, v.right,
                                                   v.bottom);
        if (!ok) return;
        const int d = Dens();
        // Centres the result in the view area: 300 pixels in an area of 600 start 150 from its
        // left edge. drawnPixels is in buffer pixels, drawnRect in the units it touches.
        drawnPixels = Rect::FromSize(static_cast<int>(viewArea.left * d + (ViewPixelsWide() - w) / 2),
                                     static_cast<int>(viewArea.top * d + (ViewPixelsHigh() - h) / 2), w, h);
        drawnRect = UnitsTouched(drawnPixels, d);
        AlphaBlendImage(backBuffer, scaled, drawnPixels.left, drawnPixels.top, 1);
        // The navigator appears when less than half of the picture is visible. For 2401 x 1333, or
        // 3200533 pixels, a part of 1200 x 800 doubles to 1920000 and shows it; 1800 x 1200
        // doubles to 4320000 and does not. 64 bits keep the products of large pictures from
        // overflowing.
        const int64_t shown = static_cast<int64_t>(visiblePart.Width()) * visiblePart.Height();
        if (shown * 2 < static_cast<int64_t>(pictureWidth) * pictureHeight) DrawNavigator();
        else navigatorRect = {};
    }
};

struct PicViewFrameTest : ::testing::Test {
    void SetUp() override { h.MakeParent(0, 0, 1200, 900); }
    // The views are destroyed before the harness, being declared after it, so the parent must not
    // keep their addresses.
    void TearDown() override { h.parent.children.clear(); }
    // Both views get the same rectangle, so their buffers can be compared byte for byte. The
    // height is called hgt because h is the harness.
    void Make(int w, int hgt)
    {
        ASSERT_EQ(view.Create(&h.parent, &h.window, 7, 1, Rect::FromSize(0, 0, w, hgt)), 1);
        ASSERT_EQ(reference.Create(&h.parent, &h.window, 8, 1, Rect::FromSize(0, 0, w, hgt)), 1);
        h.parent.AddChild(&view);
        h.parent.AddChild(&reference);
    }
    template <typename Buffer>
    static void Noise(Buffer& p, int w, int hgt, uint32_t seed, bool opaque)
    {
        ASSERT_TRUE(NoisePicture(p, w, hgt, seed, opaque));
    }
    // Both views do the same, then draw a full frame, then the frames must
    // agree over the whole back buffer.
    template <typename Step>
    void Both(const Step& step, const std::string& what)
    {
        // Both steps run before either frame is drawn, so a step that rewrites a shared picture
        // has done so twice by the time anyone draws it.
        step(view);
        step(reference);
        // Forces a frame even after a step that changed nothing, which is how the reuse of kept
        // copies gets tested.
        view.wholeDirty = 1;
        reference.wholeDirty = 1;
        h.Frame(view);
        h.Frame(reference);
        // Has to stop here on a difference, since the loop below indexes both buffers by the size
        // of one.
        ASSERT_EQ(view.backBuffer.size, reference.backBuffer.size) << what;
        size_t differing = 0, first = 0;
        for (size_t k = 0; k < view.backBuffer.size; ++k)
            if (view.backBuffer.Bytes()[k] != reference.backBuffer.Bytes()[k] && differing++ == 0) first = k;
        // Four bytes make a pixel: in a buffer 608 wide, byte 2440 is pixel 610, reported as (2,
        // 1).
        EXPECT_EQ(differing, 0u) << what << ": first differing byte at pixel (" << first / 4 % view.backBuffer.width
                                 << ", " << first / 4 / view.backBuffer.width << ")";
        EXPECT_EQ(view.drawnRect, reference.drawnRect) << what;
        EXPECT_EQ(view.drawnPixels, reference.drawnPixels) << what;
        EXPECT_EQ(view.navigatorRect, reference.navigatorRect) << what;
    }
    ControlHarness h;
    CSPicView view;
    ReferenceView reference;
};

// Walks both views through the same long sequence without creating them anew, so what one frame
// leaves behind is there for the next, across zooms, pictures and sizes.
TEST_F(PicViewFrameTest, EveryFrameEqualsTheEarlierRedraw)
{
    ScopedAlgorithmThread helpers(3);
    Make(608, 439);  // view area 600 x 400
    struct Case {
        const char* what;
        int width, height;
    };
    const Case cases[] = {
        {"landscape, odd sizes", 2401, 1333}, {"portrait", 777, 2999}, {"small", 301, 203}, {"one row", 1500, 1}};
    for (const Case& c : cases) {
        for (int kind = 0; kind < 4; ++kind) {
            // Bit 0 chooses 16-bit samples and bit 1 an opaque picture, so the four kinds cover
            // each pairing.
            const bool deep = kind & 1, opaque = kind & 2;
            PixelBuffer8 p8;
            PixelBuffer16 p16;
            const std::string what =
                std::string(c.what) + (deep ? ", 16-bit" : ", 8-bit") + (opaque ? ", opaque" : ", translucent");
            // Refills the picture the views already show. The same seed gives the same pixels, so
            // running it once for each view does no harm, and another seed changes them.
            const auto show = [&](uint32_t seed, int w, int hgt) {
                if (deep) Noise(p16, w, hgt, seed, opaque);
                else Noise(p8, w, hgt, seed, opaque);
            };
            show(5, c.width, c.height);
            Both(
                [&](CSPicView& v) {
                    if (deep) v.SetImage(&p16, u"A caption");
                    else v.SetBitmap(&p8, u"A caption");
                },
                what + ", best fit");
            Both([](CSPicView&) {}, what + ", best fit again");
            // Mixes reductions, the original size and an enlargement. At 0.1 the area of 600 x 400
            // has room for 6000 x 4000 picture pixels, more than any case here has.
            const double zooms[] = {0.5, 0.333333333, 1.0, 3.0, 0.1, 0.25};
            for (double z : zooms) {
                const std::string at = what + ", zoom " + std::to_string(z);
                Both(
                    [&](CSPicView& v) {
                        // Writing zoom alone leaves visiblePart as it was, so SetViewOrigin has to
                        // follow, and labelDirty has the label made again.
                        v.zoom = z;
                        v.labelDirty = 1;
                        v.SetViewOrigin(c.width / 3, c.height / 5);
                    },
                    at);
                // An odd step, so the new part need not start on a whole reduced pixel: 37 picture
                // pixels are 18.5 at zoom 0.5.
                Both([](CSPicView& v) { v.SetViewOrigin(v.visiblePart.left + 37, v.visiblePart.top + 11); },
                     at + ", panned");
                Both([](CSPicView&) {}, at + ", same part again");
            }
            Both([](CSPicView& v) { v.BestFit(); }, what + ", back to the fit");
            // New pixels of the same size, then a new size, both in place.
            Both([&](CSPicView& v) { v.ChangePicture([&] { show(6, c.width, c.height); }); },
                 what + ", changed");
            Both([&](CSPicView& v) { v.ChangePicture([&] { show(7, c.width / 2 + 1, c.height / 2 + 1); }); },
                 what + ", a smaller picture");
            // The redraw that notices a new size may leave the photo out, so an empty step draws
            // once more to compare it in place.
            Both([](CSPicView&) {}, what + ", the smaller picture placed");
            Both([](CSPicView& v) { v.BestFit(); }, what + ", the smaller picture at the fit");
            // The view resized: a new back buffer and view area.
            Both([](CSPicView& v) { v.SetPosition(0, 0, 451, 377); }, what + ", a smaller view");
            Both([](CSPicView& v) { v.BestFit(); }, what + ", a smaller view at the fit");
            Both([](CSPicView& v) { v.SetPosition(0, 0, 608, 439); }, what + ", the view as before");
            // The pictures are locals of this loop and the views outlive them, so both pointers
            // are cleared before the next round.
            Both(
                [](CSPicView& v) {
                    v.SetBitmap(nullptr, nullptr);
                    v.SetImage(nullptr, nullptr);
                },
                what + ", no picture");
        }
    }
}

TEST_F(PicViewFrameTest, AtTwoBufferPixelsAUnitTheFramesAgreeToo)
{
    ScopedAlgorithmThread helpers(2);
    Make(508, 339);
    // density is set before AllocBuffers, which sizes the buffer by it: 508 units become 1016
    // pixels. The casts give the list one element type, as the two addresses have different ones.
    for (CSPicView* v : {static_cast<CSPicView*>(&view), static_cast<CSPicView*>(&reference)}) {
        v->density = 2;
        ASSERT_EQ(v->AllocBuffers(), 1);
        ASSERT_EQ(v->backBuffer.width, 2 * 508);
    }
    for (bool opaque : {true, false}) {
        PixelBuffer16 p16;
        Noise(p16, 2999, 1777, 13, opaque);
        const std::string what = opaque ? "opaque" : "translucent";
        Both([&](CSPicView& v) { v.SetImage(&p16, u"Dense"); }, what + ", best fit");
        const double zooms[] = {1.0, 0.5, 3.0, 0.25};
        for (double z : zooms)
            Both(
                [&](CSPicView& v) {
                    v.zoom = z;
                    v.labelDirty = 1;
                    v.SetViewOrigin(400, 300);
                },
                what + ", zoom " + std::to_string(z));
        Both([](CSPicView& v) { v.BestFit(); }, what + ", back to the fit");
        // As above, the picture ends with this round and must not stay in the views.
        Both([](CSPicView& v) { v.SetImage(nullptr, nullptr); }, what + ", no picture");
    }
}

TEST_F(PicViewFrameTest, ViewsSmallerThanThePictureAreaAgreeToo)
{
    // Squeezed below its top row: the picture's place falls outside the
    // back buffer and is clipped as the earlier redraw clipped it.
    Make(40, 30);
    PixelBuffer16 p16;
    Noise(p16, 500, 400, 3, true);
    Both([&](CSPicView& v) { v.SetImage(&p16, nullptr); }, "a squeezed view at the fit");
    Both(
        [](CSPicView& v) {
            v.zoom = 2.0;
            v.SetViewOrigin(100, 100);
        },
        "a squeezed view enlarged");
    // p16 is gone before the fixture's views are, so they let go of it here.
    Both([](CSPicView& v) { v.SetImage(nullptr, nullptr); }, "no picture");
}

}  // namespace
