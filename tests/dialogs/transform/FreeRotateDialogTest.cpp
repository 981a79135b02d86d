// Free rotation and lens correction: the reduced preview copy, OK at 0
// writing nothing, a turn by 90 with and without auto crop replacing the
// layer and the canvas as one step with its 24-byte block, the masks gone,
// and the lens correction's whole-document step (real algorithms, real
// algorithm thread).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/history/EditHistory.h"
#include "dialogs/transform/CFreeRotateDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"

namespace {

// The harness's document with only its 64 x 48 background.
void OneLayer(AlgorithmDialogHarness& h)
{
    h.doc.DeleteLayer(1);
    h.doc.SetActiveLayer(0);
}

DialogHarness::Step SetSlider(CFreeRotateDlg& d, int v)
{
    return [&d, v] {
        auto* s = dynamic_cast<CSSlider*>(d.GetDlgItem(CFreeRotateDlg::kSlider));
        ASSERT_NE(s, nullptr);
        s->value = v * s->Divisor();
    };
}

std::vector<uint8_t> Golden(double value, int32_t crop)
{
    std::vector<uint8_t> b(24, 0);
    b[0] = 24;
    std::memcpy(b.data() + 8, &value, 8);
    std::memcpy(b.data() + 16, &crop, 4);
    return b;
}

TEST(FreeRotatePreview, ReducedCopyCoversTwiceTheArea)
{
    struct Case {
        int32_t w, h, areaW, areaH, outW, outH;
    };
    const Case cases[] = {
        {600, 400, 300, 200, 600, 400},    // already twice the area: a plain copy
        {601, 400, 300, 200, 601, 400},    // factor 1 still
        {1200, 800, 300, 200, 600, 400},   // factor 2
        {6000, 4000, 600, 400, 1200, 800}, // a 24-megapixel photo in a 600 x 400 area: factor 5
        {6000, 100, 600, 400, 1200, 20},   // a long strip: the width decides
        {100, 50, 600, 400, 100, 50},      // smaller than the area
    };
    for (const Case& c : cases) {
        PixelBuffer16 src, out;
        ASSERT_EQ(src.Create(c.w, c.h), 1);
        std::memset(src.At(0, 0), 0x40, static_cast<size_t>(c.w) * c.h * 8);
        ASSERT_TRUE(CFreeRotateDlg::ReducedCopy(src, c.areaW, c.areaH, out)) << c.w;
        EXPECT_EQ(out.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(out.height, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(out.At(out.width - 1, out.height - 1)[3], 0x4040) << "box means of a flat picture stay flat";
    }
}

TEST(FreeRotateDialog, OKAtZeroWritesNoStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    OneLayer(h);
    CFreeRotateDlg d;
    ASSERT_EQ(d.Create(CFreeRotateDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(h.history.steps.size(), stepsBefore);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.savedMasks.size(), 2u);
}

TEST(FreeRotateDialog, TurnBy90ReplacesLayerAndCanvasAsOneStep)
{
    for (int crop : {0, 1}) {
        RunningAlgorithmThread thread;
        AlgorithmDialogHarness h;
        OneLayer(h);
        CFreeRotateDlg d;
        ASSERT_EQ(d.Create(CFreeRotateDlg::kTemplateId), 1);
        const size_t stepsBefore = h.history.steps.size();
        h.Script({SetSlider(d, 90), [&] { d.autoCrop = crop; d.UpdateData(0); }, h.Key(VK_RETURN),
                  WaitFor(h, [&] { return d.result != 0; })});
        ASSERT_EQ(d.DoModal(), 1) << crop;
        const PixelBuffer16& img = h.doc.layers[0]->image;
        EXPECT_EQ(h.doc.width, img.width);
        EXPECT_EQ(h.doc.height, img.height);
        if (crop) {
            // Cut to the largest centred rectangle of the turned canvas's
            // proportions with opaque corners: a little inside 48 x 64.
            EXPECT_LT(img.width, 48) << "cropped";
            EXPECT_LT(img.height, 64) << "cropped";
            EXPECT_NEAR(double(img.width) / img.height, 48.0 / 64.0, 0.05);
        } else {
            EXPECT_NEAR(img.width, 48, 1);
            EXPECT_NEAR(img.height, 64, 1);
        }
        for (int32_t y = 0; y < img.height; y += 7)
            for (int32_t x = 0; x < img.width; x += 5) ASSERT_EQ(img.At(x, y)[3], 65535) << "opaque";
        EXPECT_FALSE(h.doc.selection.pixels != nullptr && h.doc.selection.width > 0) << "selection dropped";
        EXPECT_TRUE(h.doc.savedMasks.empty());
        ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
        const HistoryStep& step = h.history.steps.back();
        EXPECT_EQ(step.kind, kStepDocument) << "the canvas comes back with Undo";
        EXPECT_EQ(step.stepId, STEP_ROTATE);
        EXPECT_EQ(std::u16string(step.name), u"hisRotate");
        ASSERT_EQ(step.paramLength, 24u);
        EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + 24), Golden(90 * 3.1415926 / 180, crop));
        ASSERT_EQ(h.history.Undo(), 1);
        EXPECT_EQ(h.doc.width, 64);
        EXPECT_EQ(h.doc.height, 48);
    }
}

TEST(BarrelDistortDialog, CorrectionRecordsAWholeDocumentStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    OneLayer(h);
    CBarrelDistortDlg d;
    ASSERT_EQ(d.Create(CFreeRotateDlg::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    h.Script({SetSlider(d, 50), [&] { d.autoCrop = 0; d.UpdateData(0); }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.kind, kStepDocument);
    EXPECT_EQ(step.stepId, STEP_BARREL);
    EXPECT_EQ(std::u16string(step.name), u"hisBarrel");
    ASSERT_EQ(step.paramLength, 24u);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + 24), Golden(-0.5, 0));
    EXPECT_TRUE(h.doc.savedMasks.empty());
}

}  // namespace

TEST(FreeRotateGuides, AGuideIsGrabbedWithinFourUnitsAndTheHorizontalOneWins)
{
    struct Case {
        int x, y, grabbed;
    };
    // Guides at x 100 and y 50.
    const Case cases[] = {
        {100, 200, 1}, {96, 200, 1}, {104, 200, 1}, {95, 200, 0}, {105, 200, 0},
        {10, 50, 2},   {10, 46, 2},  {10, 54, 2},   {10, 45, 0},  {10, 55, 0},
        {100, 50, 2},  {103, 52, 2},  // near both: the horizontal guide
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFreeRotateDlg::GuideAt(100, 50, c.x, c.y), c.grabbed) << c.x << "," << c.y;
}

// A real press on the vertical guide, a move and a release in the running
// dialog: the guide follows the pointer and stays within the preview; a
// press away from both guides moves nothing.
TEST(FreeRotateGuides, DraggingTheVerticalGuideMovesItWithinThePreview)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    OneLayer(h);
    CFreeRotateDlg d;
    ASSERT_EQ(d.Create(CFreeRotateDlg::kTemplateId), 1);
    int startX = 0, startY = 0, movedX = 0, farX = 0;
    Rect image;
    auto post = [&](uint32_t message, uint32_t buttons, int x, int y) {
        const Rect r = d.GetRect();
        h.window.queue.Post(message, buttons, MakePointParam(r.left + x, r.top + y));
    };
    h.Script({[&] {
                  startX = d.guideX;
                  startY = d.guideY;
                  image = d.ImageRect();
                  // Away from both guides, inside the preview: nothing.
                  post(WM_MOUSEMOVE, 0, image.left + 2, image.bottom - 2);
                  post(WM_LBUTTONDOWN, MK_LBUTTON, image.left + 2, image.bottom - 2);
                  post(WM_LBUTTONUP, 0, image.left + 2, image.bottom - 2);
              },
              [&] {
                  post(WM_MOUSEMOVE, 0, d.guideX + 3, image.bottom - 2);
                  post(WM_LBUTTONDOWN, MK_LBUTTON, d.guideX + 3, image.bottom - 2);
                  post(WM_MOUSEMOVE, MK_LBUTTON, d.guideX + 20, image.bottom - 2);
              },
              [&] {
                  movedX = d.guideX;
                  post(WM_MOUSEMOVE, MK_LBUTTON, image.right + 500, image.bottom - 2);
              },
              [&] {
                  farX = d.guideX;
                  post(WM_LBUTTONUP, 0, image.right + 500, image.bottom - 2);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    ASSERT_GT(image.Width(), 40);
    EXPECT_EQ(movedX, startX + 20);  // the guide goes where the pointer is
    EXPECT_EQ(farX, image.right - 1);
    EXPECT_EQ(d.guideY, startY);
    EXPECT_EQ(d.guideDrag, 0);
}
