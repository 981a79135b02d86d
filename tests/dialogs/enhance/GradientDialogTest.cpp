// The graduated filter dialog: the first run's block byte for byte, the
// modes swapping the bar's colours, the colour items idle in black and
// white, Apply's resets, the round preview's pixels, and OK's replayable
// step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/history/EditHistory.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/enhance/CGradientDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"

namespace gradientdialogtest {

namespace {

// Builds the notice of a clicked check box or radio button, with the control's id in wParam, so a
// test can hand it straight to the dialog.
SpriteMessage Toggle(int id)
{
    SpriteMessage m{};
    m.id = SPM_CHECK_TOGGLE;
    m.wParam = id;
    return m;
}

// The type of the value decides how many bytes are written, so callers must pass the exact field
// type. The buffer's length is not checked.
template <class T> void Put(std::vector<uint8_t>& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }

// The 48 bytes as they lie in a step: a table of offsets and values.
std::vector<uint8_t> Block(int32_t mode, double exposure, std::array<uint16_t, 4> a, std::array<uint16_t, 4> b,
                           int32_t amount, int32_t angle, int32_t start, int32_t end)
{
    // Starting from zeros matters for bytes 2 and 3, which no field below fills; the whole vector
    // is compared, so they have to be zero in the dialog's block too.
    std::vector<uint8_t> out(48, 0);
    // The type is given because a plain 48 is an int and would write four bytes instead of two.
    Put<uint16_t>(out, 0, 48);
    Put(out, 4, mode);
    Put(out, 8, exposure);
    // Four 16-bit channels take 8 bytes, so the first colour fills 16 to 23 and the second 24 to
    // 31, right up to the amount at 32.
    for (size_t i = 0; i < 4; ++i) Put(out, 16 + 2 * i, a[i]);
    for (size_t i = 0; i < 4; ++i) Put(out, 24 + 2 * i, b[i]);
    Put(out, 32, amount);
    Put(out, 36, angle);
    Put(out, 40, start);
    Put(out, 44, end);
    return out;
}

// A pixel is four bytes with blue at index 0, green at 1 and red at 2. The coordinates are not
// checked.
const uint8_t* PixelAt(const PixelBuffer8& image, int x, int y) { return image.Row(y) + size_t(x) * 4; }

}  // namespace

TEST(GradientDialog, FirstRunModesApplyAndOkGiveTheRightBlocks)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CGradientDlg d;
    ASSERT_EQ(d.Create(CGradientDlg::kTemplateId), 1);
    std::vector<uint8_t> first, colour, afterApply;
    std::array<uint16_t, 4> bwFirst{}, bwSecond{}, backFirst{}, backSecond{}, idleFirst{};
    // These flags start opposite to the expected values, and the exposure below at -9, so a step
    // that is skipped cannot pass unnoticed.
    bool exposureEnabledBw = false, exposureEnabledColour = true, itemsEnabledBw = true, itemsEnabledColour = false;
    bool bwChecked = false;
    double exposureShown = -9;
    // Three unequal channels, so colours that are mixed up or replaced on the way through the
    // modes show in the comparison.
    const std::array<uint16_t, 4> mine{1000, 2000, 3000, 65535};
    h.Script({Settled(h, d),
              [&] {
                  // The block is copied because the dialog fills the same member again for later
                  // settings; the colour mode and the state after Apply are read from it too.
                  first = d.block;
                  bwChecked = dynamic_cast<CSCheckBox*>(d.GetDlgItem(CGradientDlg::kBlackWhiteRadio))->checked != 0;
                  exposureEnabledBw = d.GetDlgItem(CGradientDlg::kExposureSlider)->enabled != 0;
                  itemsEnabledBw = d.colourPanel.FindItem(CGradientDlg::kFirstItem)->enabled != 0;
                  // Black and white: a colour item does nothing (no picker opens).
                  d.PickColor(0);
                  idleFirst = d.bar.first;
                  d.OnSpriteMessage(Toggle(CGradientDlg::kColourRadio));
              },
              Settled(h, d),
              [&] {
                  colour = d.block;
                  exposureEnabledColour = d.GetDlgItem(CGradientDlg::kExposureSlider)->enabled != 0;
                  itemsEnabledColour = d.colourPanel.FindItem(CGradientDlg::kFirstItem)->enabled != 0;
                  d.bar.first = mine;  // as a pick leaves it
                  d.OnSpriteMessage(Toggle(CGradientDlg::kBlackWhiteRadio));
                  d.OnSpriteMessage(Toggle(CGradientDlg::kBlackWhiteRadio));  // a second click changes nothing
                  // Read after two toggles to black and white in a row. If the second one swapped
                  // again, either these colours or the ones brought back below would come out
                  // wrong.
                  bwFirst = d.bar.first;
                  bwSecond = d.bar.second;
                  d.OnSpriteMessage(Toggle(CGradientDlg::kColourRadio));
                  backFirst = d.bar.first;
                  backSecond = d.bar.second;
              },
              Settled(h, d), [&] { d.OnCommand(CFilterDialog::kApplyId); }, WaitFor(h, [&] { return d.applied != 0; }),
              Settled(h, d),
              [&] {
                  // Apply was pressed in colour mode, so this block shows which settings it puts
                  // back, not merely which it leaves.
                  afterApply = d.block;
                  CSSlider* e = dynamic_cast<CSSlider*>(d.GetDlgItem(CGradientDlg::kExposureSlider));
                  // The slider holds a whole number; dividing by its divisor gives the exposure,
                  // and the cast comes first so that the fraction is kept.
                  exposureShown = double(e->value) / e->Divisor();
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_TRUE(bwChecked);
    EXPECT_EQ(first, Block(1, -1.0, CGradientDlg::kBlack, CGradientDlg::kNearWhite, 50, 0, 33, 66))
        << "the first run: -1.0 EV, amount 50, angle 0, 33 to 66";
    EXPECT_TRUE(exposureEnabledBw);
    EXPECT_FALSE(itemsEnabledBw);
    EXPECT_EQ(idleFirst, CGradientDlg::kBlack);
    // The exposure of -1.0 stays in the block in colour mode, although its slider is disabled
    // there.
    EXPECT_EQ(colour, Block(0, -1.0, CGradientDlg::kRed, CGradientDlg::kBlue, 50, 0, 33, 66));
    EXPECT_FALSE(exposureEnabledColour);
    EXPECT_TRUE(itemsEnabledColour);
    EXPECT_EQ(bwFirst, CGradientDlg::kBlack);
    // Toggling back to black and white brings pure white, whereas the first run and the state
    // after Apply have the near white.
    EXPECT_EQ(bwSecond, CGradientDlg::kWhite);
    EXPECT_EQ(backFirst, mine) << "colour mode brings its own colours back";
    EXPECT_EQ(backSecond, CGradientDlg::kBlue);
    EXPECT_EQ(exposureShown, 0.0) << "Apply sets the exposure to 0, not -1";
    // Apply returns the dialog to black and white with its opening colours; only the exposure
    // differs from the first run's block.
    EXPECT_EQ(afterApply, Block(1, 0.0, CGradientDlg::kBlack, CGradientDlg::kNearWhite, 50, 0, 33, 66));
    // OK after Apply: the base's rule makes it a plain step.
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.nameKey, u"hisGradient");
    EXPECT_EQ(step.hasParameters, 0);
}

TEST(GradientDialog, OkRecordsStepThirtyOneWithTheBlock)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CGradientDlg d;
    ASSERT_EQ(d.Create(CGradientDlg::kTemplateId), 1);
    // Only the angle is changed, so the expected block is the first run's with 90 at offset 36.
    // The dialog must therefore open with its first-run values, whatever other tests have set.
    h.Script({Settled(h, d),
              [&] { dynamic_cast<CSSlider*>(d.GetDlgItem(CGradientDlg::kAngleSlider))->SetValue(90, 1); },
              Settled(h, d), h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_GRADIENT);
    EXPECT_EQ(step.nameKey, u"hisGradient");
    // The length has to be certain before 48 bytes are read from the step's parameters, hence an
    // assertion that ends the test.
    ASSERT_EQ(step.paramLength, 48u);
    const std::vector<uint8_t> stored(step.Parameters(), step.Parameters() + 48);
    EXPECT_EQ(stored, Block(1, -1.0, CGradientDlg::kBlack, CGradientDlg::kNearWhite, 50, 90, 33, 66));
    // Replayed through the step table's reader.
    GradientParams replay;
    // The reader returns the number of bytes it took, which must be the whole block.
    EXPECT_EQ(ReadParamBlock(replay, std::span<const uint8_t>(stored)), 48u);
    EXPECT_EQ(replay.angle, 90);
    // This is the last field, at offset 44, so a reader that slipped anywhere before it would give
    // a wrong number here.
    EXPECT_EQ(replay.transitionEnd, 66);
}

TEST(GradientDialog, PreviewShowsRimTransitionAndOverlay)
{
    GradientPreviewInput in;
    in.mode = 1;
    in.exposure = 0;
    in.first = CGradientDlg::kBlack;
    in.second = CGradientDlg::kWhite;
    in.amount = 100;
    in.angle = 0;
    in.start = 33;
    // The preview takes the transition as a start and a width, 33 + 33 = 66, while the parameter
    // block stores its start and end.
    in.width = 33;
    PixelBuffer8 image;
    ASSERT_EQ(CGradientDlg::DrawPreview(image, 120, 100, 1, in), 1);
    // R = 50 - 5 = 45 around (60, 50).
    EXPECT_EQ(PixelAt(image, 60, 5)[0], 64) << "the rim";
    EXPECT_EQ(PixelAt(image, 2, 2)[0], 220) << "outside: the light cell";
    EXPECT_EQ(PixelAt(image, 12, 2)[0], 100) << "outside: the dark cell";
    // Angle 0: the top of the disc is the first colour (p < 33), the bottom
    // the second.  Amount 100 in black and white: opacity 150 of 255.
    EXPECT_EQ(PixelAt(image, 60, 20)[1], (220 * 105 + 0 * 150) / 255) << "before the transition, light cell";
    // The disc runs from y = 5 to 95, so y = 85 lies at about 88 of 100, past the end at 66. The
    // blend is (23100 + 38250) / 255 = 240 in whole numbers.
    EXPECT_EQ(PixelAt(image, 60, 85)[1], (220 * 105 + 255 * 150) / 255) << "after the transition, light cell";
    // The centre: p = 50, t = 17 x 255 / 33 = 131, a dark cell.
    EXPECT_EQ(PixelAt(image, 60, 50)[1], (100 * 105 + 131 * 150) / 255) << "inside the transition";
    // Colour mode: the amount is the opacity itself.
    in.mode = 0;
    // Only the first colour is changed; the second is still white, but the point tested lies
    // before the transition and takes nothing from it.
    in.first = CGradientDlg::kRed;
    ASSERT_EQ(CGradientDlg::DrawPreview(image, 120, 100, 1, in), 1);
    const uint8_t* top = PixelAt(image, 60, 20);
    EXPECT_EQ(top[2], (220 * 155 + 255 * 100) / 255) << "red at opacity 100 of 255";
    // Red has no blue part, so only the checkerboard's share is left: 34100 / 255 = 133.
    EXPECT_EQ(top[0], (220 * 155) / 255);
    // A raised exposure lightens the checkerboard inside the disc only.
    in.mode = 1;
    in.exposure = 10;
    // The smallest overlay, opacity 1 of 255, leaves the checkerboard almost bare, so the expected
    // value is 254. The first colour is still red here, but its blue channel is 0, just as black's
    // would be.
    in.amount = 1;
    ASSERT_EQ(CGradientDlg::DrawPreview(image, 120, 100, 1, in), 1);
    EXPECT_EQ(PixelAt(image, 60, 20)[0], (255 * 254 + 0 * 1) / 255) << "220 x 2 clamped to 255";
    EXPECT_EQ(PixelAt(image, 2, 2)[0], 220);
    // A preview without width is refused with 0 instead of being drawn.
    EXPECT_EQ(CGradientDlg::DrawPreview(image, 0, 100, 1, in), 0);
}

}  // namespace gradientdialogtest
