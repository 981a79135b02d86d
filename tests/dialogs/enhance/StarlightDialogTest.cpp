// The starlight dialog: its opening state and first run, the sliders and
// the colour radios reaching the algorithm's parameters, a click on the
// selected shape running again, the mask from the green channel, and OK's
// plain step with the streaks kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/history/EditHistory.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CStarlightDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"

namespace starlightdialogtest {

namespace {

// Checks the starlight dialog, first its two static conversions alone and then whole modal runs on
// a dark layer with one white spot. Scripted steps change a control or send a message straight to
// the dialog, wait for the run to settle and copy the algorithm's parameters; the expectations on
// those copies follow after DoModal returns. The last test compares the layer and the history
// after Cancel and after OK. Message builds the zeroed sprite message for these steps, with a
// sender serial of 0 unless one is given.
SpriteMessage Message(int id, uintptr_t wParam, uint32_t serial = 0)
{
    SpriteMessage m{};
    m.id = id;
    m.wParam = wParam;
    m.senderSerial = serial;
    return m;
}

// Gives null if the control is missing or is not a slider; callers use the result directly, so the
// id must name a slider of a created dialog.
CSSlider* Slider(CStarlightDlg& d, int id) { return dynamic_cast<CSSlider*>(d.GetDlgItem(id)); }

// The id must name a check box of a created dialog; the radios are check boxes too.
bool Checked(CStarlightDlg& d, int id) { return dynamic_cast<CSCheckBox*>(d.GetDlgItem(id))->checked != 0; }

// A dark background layer with one small bright spot at its centre, active.
void BrightSpot(AlgorithmDialogHarness& h)
{
    h.doc.selection.Free();
    // Must come before the image is fetched, since the fetch follows the active layer.
    h.doc.activeLayer = 0;
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    ASSERT_NE(layer, nullptr);
    for (int32_t y = 0; y < layer->height; ++y)
        for (int32_t x = 0; x < layer->width; ++x) {
            uint16_t* p = layer->Row(y) + size_t(x) * 4;
            // The spot is 3 x 3 pixels, columns 31 to 33 and rows 23 to 25, so row 24 runs through
            // its middle; the OK test looks for a ray there.
            const bool spot = std::abs(x - 32) <= 1 && std::abs(y - 24) <= 1;
            p[0] = p[1] = p[2] = spot ? 65535 : 4000;
            p[3] = 65535;
        }
}

}  // namespace

TEST(StarlightDialog, StarWeightsAreTheGreenChannel)
{
    PixelBuffer8 frame;
    ASSERT_EQ(frame.Create(4, 2), 1);
    // Green rises by 30 per pixel up to 210, which still fits a byte, while blue and red stay
    // constant. A mask taken from another channel or from a mix of them would not match.
    for (size_t i = 0; i < frame.count; ++i) {
        frame.pixels[i * 4 + 0] = 7;
        frame.pixels[i * 4 + 1] = static_cast<uint8_t>(30 * i);
        frame.pixels[i * 4 + 2] = 200;
        frame.pixels[i * 4 + 3] = 255;
    }
    MaskBuffer8 mask;
    ASSERT_EQ(CStarlightDlg::StarMaskOf(frame, mask), 1);
    ASSERT_EQ(mask.width, 4);
    ASSERT_EQ(mask.height, 2);
    for (size_t i = 0; i < mask.size; ++i) EXPECT_EQ(mask.pixels[i], 30 * i);
    PixelBuffer8 empty;
    // A frame without pixels is refused with 0.
    EXPECT_EQ(CStarlightDlg::StarMaskOf(empty, mask), 0);
}

TEST(StarlightDialog, RotationDegreesReachTheAlgorithmAsRadians)
{
    struct Case {
        int degrees;
        double radians;
    };
    // The result is pi plus the angle in radians: 90 degrees give pi + pi / 2. It is not wrapped,
    // so 360 degrees give 3 pi and not pi.
    for (const Case& c : {Case{0, M_PI}, Case{90, 1.5 * M_PI}, Case{180, 2 * M_PI}, Case{360, 3 * M_PI}})
        EXPECT_NEAR(CStarlightDlg::RotationOf(c.degrees), c.radians, 1e-9) << c.degrees;
}

TEST(StarlightDialog, OpensWithShapeFourAndRunsWhatTheControlsSay)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    BrightSpot(h);
    CStarlightDlg d;
    ASSERT_EQ(d.Create(CStarlightDlg::kTemplateId), 1);
    StarlightParams first, turned, colourful;
    // The -1 values can't come from the dialog, so they reveal a script step that never ran.
    int ticked = -1, icons = 0, runsBeforeClick = -1, runsAfterClick = -1;
    bool originalChecked = false, colourfulChecked = true, originalAfter = true, colourfulAfter = false;
    const MaskBuffer8* firstShape = nullptr;
    h.Script({Settled(h, d),
              [&] {
                  first = d.algorithm.params;
                  firstShape = first.shape;
                  // Counts the shapes that have an icon and notes the ticked one; if several were
                  // ticked, the last would win.
                  for (int i = 0; i < CStarlightDlg::kShapeCount; ++i) {
                      if (d.shapePanel.FindItem(i)->checked) ticked = i;
                      if (d.shapePanel.FindItem(i)->icon.HasPixels()) ++icons;
                  }
                  originalChecked = Checked(d, CStarlightDlg::kOriginalRadio);
                  colourfulChecked = Checked(d, CStarlightDlg::kColourfulRadio);
                  Slider(d, CStarlightDlg::kRotationSlider)->SetValue(180, 1);
              },
              Settled(h, d),
              [&] {
                  turned = d.algorithm.params;
                  // The start shape is still selected here, so the click changes no setting and
                  // only the run counter can show that it had an effect.
                  runsBeforeClick = d.runsStarted;
                  d.OnSpriteMessage(Message(SPM_PANEL_CLICK, CStarlightDlg::kStartShape, d.shapePanel.serial));
              },
              Settled(h, d),
              [&] {
                  runsAfterClick = d.runsStarted;
                  d.OnSpriteMessage(Message(SPM_CHECK_TOGGLE, CStarlightDlg::kColourfulRadio));
              },
              Settled(h, d),
              [&] {
                  colourful = d.algorithm.params;
                  // Both radios are read, because ticking one has to clear the other.
                  originalAfter = Checked(d, CStarlightDlg::kOriginalRadio);
                  colourfulAfter = Checked(d, CStarlightDlg::kColourfulRadio);
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_EQ(ticked, CStarlightDlg::kStartShape);
    EXPECT_EQ(icons, CStarlightDlg::kShapeCount);
    EXPECT_TRUE(originalChecked);
    EXPECT_FALSE(colourfulChecked);
    EXPECT_EQ(first.radius, 32);
    EXPECT_EQ(first.amount, 50);
    EXPECT_EQ(first.highlight, 50);
    EXPECT_EQ(first.colourful, 0);
    EXPECT_NEAR(first.rotation, M_PI, 1e-9);
    ASSERT_NE(firstShape, nullptr);
    // Read after DoModal through the pointer copied from the first run's parameters; the dialog
    // object is still alive at this point.
    EXPECT_EQ(firstShape->width, CStarlightDlg::kShapeSize);
    EXPECT_NEAR(turned.rotation, 2 * M_PI, 1e-9) << "180 degrees reach the algorithm as 2 pi";
    EXPECT_GT(runsAfterClick, runsBeforeClick) << "the selected shape clicked again runs again";
    EXPECT_EQ(colourful.colourful, 1);
    EXPECT_FALSE(originalAfter);
    EXPECT_TRUE(colourfulAfter);
}

TEST(StarlightDialog, OkKeepsTheStreaksWithAPlainStepAndCancelRestores)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    BrightSpot(h);
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    // A copy, because the dialog's preview writes into the layer itself.
    const std::vector<uint16_t> opening(layer->pixels, layer->pixels + layer->count * 4);
    // Cancel goes first: it must leave the layer unchanged, so the OK pass starts from the same
    // picture. In the other order the comparison with the opening pixels would meet a layer that
    // already has streaks.
    for (const bool ok : {false, true}) {
        const size_t stepsBefore = h.history.steps.size();
        CStarlightDlg d;
        ASSERT_EQ(d.Create(CStarlightDlg::kTemplateId), 1);
        h.Script({Settled(h, d), h.Key(ok ? VK_RETURN : VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        d.DoModal();
        // Fetched again, so that the checks don't depend on the image pointer from before the
        // dialog ran.
        layer = h.doc.GetActiveLayerImage();
        const std::vector<uint16_t> now(layer->pixels, layer->pixels + layer->count * 4);
        if (!ok) {
            EXPECT_EQ(now, opening) << "Cancel brings the layer back";
            EXPECT_EQ(h.history.steps.size(), stepsBefore);
            continue;
        }
        // The eight-point star has a ray along the row of the spot.
        EXPECT_GT(layer->Row(24)[size_t(32 + 8) * 4 + 1], 4000 + 1000) << "a ray beside the spot";
        // Index 1 is the green of the top-left pixel, which must keep the background's exact
        // value.
        EXPECT_EQ(layer->Row(0)[0 + 1], 4000) << "far from the spot the photo is unchanged";
        ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
        const HistoryStep& step = h.history.steps.back();
        EXPECT_EQ(step.nameKey, u"hisStarlight");
        EXPECT_EQ(step.kind, kStepLayer);
        // The step holds no parameter block, so it records the result without the settings that
        // made it.
        EXPECT_EQ(step.hasParameters, 0);
    }
}

}  // namespace starlightdialogtest
