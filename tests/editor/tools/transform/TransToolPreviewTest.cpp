// The transform tool's preview on a page shown in a window: it is made at the
// view's zoom for the part the view shows and shown in place of the layer,
// whose own pixels stay as they were until the transform is applied.  The
// view's picture of the preview is close to its picture of the applied
// result (PSNR at least 40 dB) for scaled, turned, skewed, perspective and
// mirrored frames at zooms below, at and above 1; a zoom while it shows
// brings a preview made for the new zoom; No brings back the very picture
// shown before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/EditPageFixture.h"
#include "editor/EditRunWait.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/transform/CTransTool.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

namespace {

constexpr int kLayerW = 400, kLayerH = 300;
constexpr SPoint kLayerAt{100, 100};

// A photo-like layer: soft waves of a few sizes in each channel with sharp
// blocks, so a preview sampled from the wrong place, at the wrong scale or
// mirrored the wrong way shows.
PixelBuffer16 WavyPicture(int w, int h)
{
    PixelBuffer16 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* px = p.Row(y) + 4 * size_t(x);
            const double a = std::sin(x / 9.0) * std::cos(y / 13.0), b = std::sin((x + 2 * y) / 17.0);
            const double c = std::cos((3 * x - y) / 23.0), block = ((x / 50 + y / 50) % 2) ? 0.25 : -0.25;
            px[0] = uint16_t(32768 + 20000 * a + 8000 * block);
            px[1] = uint16_t(32768 + 22000 * b);
            px[2] = uint16_t(32768 + 15000 * c - 8000 * block + 6000 * a);
            px[3] = 65535;
        }
    return p;
}

double Psnr(const PixelBuffer8& a, const PixelBuffer8& b)
{
    if (a.width != b.width || a.height != b.height || !a.pixels || !b.pixels) return 0;
    double sum = 0;
    size_t n = 0;
    for (int y = 0; y < a.height; ++y) {
        const uint8_t* p = a.Row(y);
        const uint8_t* q = b.Row(y);
        for (size_t i = 0; i < size_t(a.width) * 4; ++i, ++n) {
            const double d = double(p[i]) - double(q[i]);
            sum += d * d;
        }
    }
    if (sum == 0) return 100;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

struct TransToolPreviewTest : EditPageFixture {
    void SetUp() override
    {
        AnswerQuestions();
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"hisCrop"}, Solid16(800, 600, 9000, 30000, 50000)));
        layer = page->document.AddLayerFromImage(picture, u"layer");
        ASSERT_NE(layer, nullptr);
        layer->x = kLayerAt.x;
        layer->y = kLayerAt.y;
        page->document.SetActiveLayer(1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, -1, u"hisaddimage", 0, 0, nullptr, 0), 1);
        Pump();
        trans.view = &page->view;
    }
    void TearDown() override
    {
        answer = kEditAnswerNo;
        trans.Deactivate();
        page->view.SetTool(nullptr);
        trans.view = nullptr;
        EditPageFixture::TearDown();
    }
    // The view at a zoom, its shown part from `origin`, composed anew.
    void ShowAt(double zoom, SPoint origin)
    {
        page->view.SetZoom(zoom);
        page->view.SetScrollOrigin(origin.x, origin.y);
        page->view.Recompose();
    }
    PixelBuffer8 Shown()
    {
        page->view.Recompose();
        PixelBuffer8 copy;
        CriticalLock g(page->view.lock);
        EXPECT_TRUE(copy.CopyFrom(page->view.composed));
        return copy;
    }
    // The tool on the layer in free mode (its activation fits the view),
    // then the view at a zoom.
    void ActivateAt(double zoom, SPoint origin)
    {
        ASSERT_EQ(trans.Activate(), 1);
        trans.SetMode(CTransTool::kModeFree);
        ShowAt(zoom, origin);
        ASSERT_EQ(page->view.zoom, zoom);
    }
    // The frame's corners at `corners` (top-left, top-right, bottom-left,
    // bottom-right), a preview asked for and taken as the view takes it
    // when the job's wake arrives.
    void Preview(const SPoint (&corners)[4])
    {
        for (int i = 0; i < 4; ++i) trans.pts[i] = corners[i];
        trans.UpdatePreview();
        LandPreview();
    }
    void LandPreview()
    {
        ASSERT_TRUE(testsupport::WaitUntil("the transform preview", [&] { return !trans.previewJob.Pending(); }));
        trans.OnWorkDone();
    }
    void ApplyAndWait()
    {
        EXPECT_EQ(trans.OnKey(13, 1), 1);
        PumpUntilTheEditRunIsDone(h.window, *page);
    }

    PixelBuffer16 picture = WavyPicture(kLayerW, kLayerH);
    CBVLayer* layer = nullptr;
    CTransTool trans;
};

}  // namespace

TEST_F(TransToolPreviewTest, ThePreviewLooksLikeTheAppliedResultAtTheViewsZoom)
{
    struct Case {
        const char* name;
        SPoint corners[4];
        double zoom;
        SPoint origin;
    };
    const Case cases[] = {
        {"shrunk", {{150, 150}, {350, 150}, {150, 300}, {350, 300}}, 0.5, {0, 0}},
        {"enlarged", {{40, 60}, {760, 60}, {40, 560}, {760, 560}}, 0.5, {0, 0}},
        {"turned", {{163, 41}, {539, 177}, {61, 323}, {437, 459}}, 0.5, {0, 0}},
        {"skewed", {{150, 100}, {550, 100}, {50, 400}, {450, 400}}, 0.75, {0, 0}},
        {"perspective", {{120, 100}, {480, 140}, {100, 420}, {520, 380}}, 0.5, {0, 0}},
        {"mirrored", {{500, 100}, {100, 100}, {500, 400}, {100, 400}}, 0.5, {0, 0}},
        {"at zoom 1", {{120, 100}, {480, 140}, {100, 420}, {520, 380}}, 1.0, {60, 60}},
        {"at zoom 2", {{120, 100}, {480, 140}, {100, 420}, {520, 380}}, 2.0, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivateAt(c.zoom, c.origin);
        const PixelBuffer8 before = Shown();
        Preview(c.corners);
        ASSERT_EQ(page->view.StandIn().layer, layer);
        EXPECT_EQ(page->view.StandIn().zoom, c.zoom);
        // The layer itself is not touched by a preview.
        EXPECT_EQ(layer->x, kLayerAt.x);
        EXPECT_EQ(layer->image.width, kLayerW);
        const PixelBuffer8 previewed = Shown();

        ApplyAndWait();
        EXPECT_EQ(page->view.StandIn().layer, nullptr);
        EXPECT_EQ(ToUtf8(page->history.steps.back().name), "histrans");
        const PixelBuffer8 applied = Shown();
        // (A preview one layer pixel off gives 34 to 39 dB.)
        EXPECT_GE(Psnr(previewed, applied), 40.0);
        // The frame changes the picture a great deal: the match above is
        // not that of two pictures of the untransformed layer.
        EXPECT_LT(Psnr(before, applied), 25.0);

        trans.Deactivate();
        ASSERT_EQ(page->history.Undo(), 1);
        layer = page->document.GetLayer(1);
        ASSERT_NE(layer, nullptr);
        page->document.SetActiveLayer(1);
    }
}

// A zoom while the preview shows leaves the old one unused (the layer's own
// pixels show meanwhile) and asks for one at the new zoom.
TEST_F(TransToolPreviewTest, AZoomWhileThePreviewShowsBringsOneMadeForTheNewZoom)
{
    page->view.SetTool(&trans);
    ActivateAt(0.5, {0, 0});
    const SPoint corners[4] = {{120, 100}, {480, 140}, {100, 420}, {520, 380}};
    Preview(corners);
    ASSERT_EQ(page->view.StandIn().zoom, 0.5);
    ShowAt(1.0, {100, 100});
    LandPreview();
    EXPECT_EQ(page->view.StandIn().layer, layer);
    EXPECT_EQ(page->view.StandIn().zoom, 1.0);
    Rect shown;
    double zoom = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(page->view.ShownPart(shown, zoom, w, h));
    EXPECT_EQ(page->view.StandIn().source, shown);
    EXPECT_EQ(page->view.StandIn().picture.width, w);
    EXPECT_EQ(page->view.StandIn().picture.height, h);
    const PixelBuffer8 previewed = Shown();
    ApplyAndWait();
    EXPECT_GE(Psnr(previewed, Shown()), 40.0);
}

// No puts the layer back: the view shows exactly what it showed before the
// tool, and no preview asked for before lands afterwards.
TEST_F(TransToolPreviewTest, NoBringsBackThePictureShownBefore)
{
    ActivateAt(0.5, {0, 0});
    const PixelBuffer8 before = Shown();
    const SPoint corners[4] = {{150, 100}, {550, 100}, {50, 400}, {450, 400}};
    Preview(corners);
    EXPECT_LT(Psnr(before, Shown()), 25.0);
    for (int i = 0; i < 4; ++i) trans.pts[i].x += 7;
    trans.UpdatePreview();  // still computing, or never taken
    answer = kEditAnswerNo;
    trans.Deactivate();
    ASSERT_EQ(asked.size(), 1u);
    trans.OnWorkDone();
    EXPECT_EQ(page->view.StandIn().layer, nullptr);
    const PixelBuffer8 after = Shown();
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    for (int y = 0; y < after.height; ++y)
        ASSERT_EQ(std::memcmp(after.Row(y), before.Row(y), size_t(after.width) * 4), 0) << "row " << y;
}
