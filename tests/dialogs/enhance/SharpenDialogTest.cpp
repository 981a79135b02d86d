// The sharpen dialog on the editor's document with the real algorithm: the
// presets, the relative radius, the wizard's start on the local-contrast
// preset and the 296-byte record of OK.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "algorithms/tone/CurveTable.h"
#include "algorithms/steps/StepIds.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CSharpenDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSSlider.h"

namespace sharpendialogtest {

// Drives the sharpen dialog through scripted steps that run while DoModal holds the thread, so
// each script is set up before that call and captures locals that outlive it. One test applies
// every preset and reads back unit, radius, amount and curve, then checks the radius conversion.
// The other opens in wizard mode, presses OK and compares the stored history record with one
// rebuilt from the dialog's own parameters and curve.
TEST(SharpenDialog, PresetsSetUnitRadiusAmountAndCurve)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSharpenDlg d;
    ASSERT_EQ(d.Create(CSharpenDlg::kTemplateId), 1);
    struct Case {
        int command;
        int unit;
        double radius;
        int amount;
        size_t points;
    };
    const Case cases[] = {{203, 0, 25, 5, 4}, {202, 1, 1.0, 40, 4}, {204, 1, 0.5, 50, 4}, {201, 1, 0.5, 50, 4}};
    std::vector<std::string> failures;
    h.Script({SettledOnTheLayer(h, d),
              [&] {
                  for (const Case& c : cases) {
                      d.ChoosePreset(c.command);
                      EXPECT_EQ(d.unitMode, c.unit) << c.command;
                      EXPECT_DOUBLE_EQ(d.SliderRadius(), c.radius) << c.command;
                      EXPECT_EQ(SliderOf(d, CSharpenDlg::kAmountSlider)->value, c.amount) << c.command;
                      EXPECT_EQ(d.curve.Points().size(), c.points);
                  }
                  // The texture curve answers only to small differences.
                  d.ChoosePreset(204);
                  // At a difference of 1000 the curve matches the reference response, while at
                  // 30000 it has to be zero.
                  ToneTable texture, expected;
                  d.curve.CopyTable(texture);
                  BuildTextureSharpenResponse(expected);
                  EXPECT_EQ(texture[1000], expected[1000]);
                  EXPECT_EQ(texture[30000], 0);
                  // Relative 25 on a 6000 x 4000 photo: 25 x 4000 / 300.
                  d.ChoosePreset(203);
                  // Only the size fields are faked, the pixels stay as they are, so the real size
                  // goes back before the script moves on.
                  const int w = d.beforeImage.width, ht = d.beforeImage.height;
                  d.beforeImage.width = 6000;
                  d.beforeImage.height = 4000;
                  EXPECT_NEAR(d.RadiusInPixels(), 333.333, 0.001);
                  d.beforeImage.width = w;
                  d.beforeImage.height = ht;
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

TEST(SharpenDialog, TheWizardStartsOnLocalContrastAndOKStoresTheRecord)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CSharpenDlg d;
    ASSERT_EQ(d.Create(CSharpenDlg::kTemplateId), 1);
    // Has to be set before DoModal; the first wait below then sees unit mode 0, which only the
    // local-contrast preset among the four selects.
    d.openMode = 1;
    h.Script({WaitFor(h, [&] { return d.unitMode == 0; }), SettledOnTheLayer(h, d),
              WaitFor(h, [&] { return !GetAlgorithmThread().IsBusy() && d.params.amount == 5; }),
              [&] { EXPECT_DOUBLE_EQ(d.SliderRadius(), 25); }, h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_SHARPEN);
    ASSERT_EQ(step.paramLength, 296u);
    ToneTable table;
    d.curve.CopyTable(table);
    EXPECT_EQ(std::vector<uint8_t>(step.params, step.params + step.paramLength), CSharpen::StoreRecord(d.params, table));
    // The shorter side counts: 25 x 10 / 300 = 0.8333 pixels.
    EXPECT_NEAR(d.params.radius, 25.0 * 10 / 300, 1e-9);  // the layer is 20 x 10
}

}  // namespace sharpendialogtest
