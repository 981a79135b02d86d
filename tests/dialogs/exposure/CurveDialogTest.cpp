// The curves dialog on the editor's document with the real algorithm: a
// lifted curve brightens the layer and OK stores the step of the table in
// force; Cancel brings the layer back; OK without a finished run writes no
// step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "algorithms/CCurve.h"
#include "algorithms/StepIds.h"
#include "dialogs/exposure/CCurveDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

namespace {

DialogHarness::Step Settled(AlgorithmDialogHarness& h, CFilterDialog& d)
{
    return WaitFor(h, [&d] { return !GetAlgorithmThread().IsBusy() && d.progress == 0 && d.layerChanged; });
}

// A point in the middle of the diagonal lifted to 48000, as a drag ends.
DialogHarness::Step Lift(CCurveDlg& d)
{
    return [&d] {
        std::vector<CurvePoint> p = CCurveDlg::IdentityPoints();
        CurvePoint m;
        m.x = 32768;
        m.y = 48000;
        m.kind = 4;
        p.insert(p.begin() + 1, m);
        d.box.SetPoints(p);
        d.box.NotifyParent(SPM_CURVE_CHANGED, CCurveDlg::kBoxId, 0);
    };
}

std::vector<uint16_t> LayerPixels(AlgorithmDialogHarness& h)
{
    const PixelBuffer16* image = h.doc.GetActiveLayerImage();
    return std::vector<uint16_t>(image->pixels, image->pixels + size_t(image->width) * image->height * 4);
}

}  // namespace

TEST(CurveDialog, OKStoresTheLiftedCurveAsOneStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CCurveDlg d;
    ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
    const size_t before = h.history.steps.size();
    h.Script({Lift(d), Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    ASSERT_EQ(h.history.steps.size(), before + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_CURVE);
    ASSERT_EQ(step.paramLength, 265u);
    ToneTable table;
    d.box.CopyTable(table);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength),
              CCurve::StoreStep(CCurve::MODE_ALL, &table));
    // The layer's grey 40000 lies past the lifted middle.
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[0], table[40000]);
    EXPECT_GT(table[40000], 50000);
}

TEST(CurveDialog, CancelBringsTheLayerBackAndOKAtOnceWritesNoStep)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    const std::vector<uint16_t> start = LayerPixels(h);
    const size_t before = h.history.steps.size();
    {
        CCurveDlg d;
        ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
        h.Script({Lift(d), Settled(h, d), h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        EXPECT_NE(d.result, 1);
    }
    EXPECT_EQ(LayerPixels(h), start);
    EXPECT_EQ(h.history.steps.size(), before);
    {
        CCurveDlg d;
        ASSERT_EQ(d.Create(CCurveDlg::kTemplateId), 1);
        h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
        ASSERT_EQ(d.DoModal(), 1);
    }
    EXPECT_EQ(LayerPixels(h), start);
    EXPECT_EQ(h.history.steps.size(), before);
}
