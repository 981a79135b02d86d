// The hue curves dialog on the editor's document with the real algorithm:
// a lowered saturation curve greys the layer and OK stores the three packed
// curves; a change of the curve shown keeps each curve's points.
#include <gtest/gtest.h>

#include <vector>

#include "algorithms/steps/StepIds.h"
#include "dialogs/colour/CHSBCurveDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"

TEST(HSBCurveDialog, OKStoresTheThreeCurvesAndSwitchingKeepsThePoints)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CHSBCurveDlg d;
    ASSERT_EQ(d.Create(CHSBCurveDlg::kTemplateId), 1);
    h.Script({[&] {
                  EXPECT_EQ(d.shown, 1);
                  std::vector<CurvePoint> p = CHSBCurveBox::FlatPoints(0);  // no saturation at all
                  d.box.SetPoints(p);
                  d.box.NotifyParent(SPM_CURVE_CHANGED, CHSBCurveDlg::kBoxId, 0);
              },
              WaitFor(h, [&] { return !GetAlgorithmThread().IsBusy() && d.progress == 0 && d.layerChanged; }),
              [&] {
                  d.SelectCurve(0);
                  EXPECT_EQ(d.box.Points()[3].y, 32768);
                  d.SelectCurve(1);
                  EXPECT_EQ(d.box.Points()[3].y, 0);
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_HSB_CURVE);
    ASSERT_EQ(step.paramLength, 792u);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength),
              CHSBCurve::StoreStep(d.tables->data()));
    EXPECT_EQ((*d.tables)[1][1234], 0);
    EXPECT_EQ((*d.tables)[0][1234], 32768);
}
