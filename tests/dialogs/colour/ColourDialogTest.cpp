// The channel mixer and the colour adjustment on the editor's document with
// their real algorithms: the stored blocks byte for byte, the mixer's
// switching between RGB and YUV through its output menu, the colour
// adjustment's modes and its range selector.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "algorithms/steps/StepIds.h"
#include "dialogs/FilterDialogSteps.h"
#include "dialogs/colour/CColorAdjDlg.h"
#include "dialogs/colour/CColorMixerDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"

namespace colourdialogtest {

namespace {

// The returned step holds the dialog by reference and the numbers by value, and builds its message
// only when the script reaches it. The dialog must therefore outlive the script.
DialogHarness::Step Message(CDialogSprite& d, int32_t id, intptr_t wParam, intptr_t lParam = 0)
{
    return [&d, id, wParam, lParam] {
        SpriteMessage m;
        m.id = id;
        m.wParam = wParam;
        m.lParam = lParam;
        d.OnSpriteMessage(m);
    };
}

// Little-endian bytes of 32-bit values after the 4-byte head.
std::vector<uint8_t> Block(uint16_t size, std::initializer_list<int32_t> values)
{
    // The size in the head counts the head itself: 17 values give 4 + 17 * 4 = 72, stored as 48 00
    // 00 00 in hex.
    std::vector<uint8_t> b = {uint8_t(size), uint8_t(size >> 8), 0, 0};
    // The cast to unsigned comes before the shift, so a negative value is written in two's
    // complement: -20 becomes EC FF FF FF.
    for (int32_t v : values)
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    return b;
}

// Reads what the controls show, not the dialog's params, in the order red, green, blue, constant.
// Each group of four in the mixer's stored block has the same order.
std::array<int, 4> Sliders(CDialogSprite& d)
{
    std::array<int, 4> v{};
    const int ids[] = {CColorMixerDlg::kRedSlider, CColorMixerDlg::kGreenSlider, CColorMixerDlg::kBlueSlider,
                       CColorMixerDlg::kConstantSlider};
    for (size_t i = 0; i < 4; ++i) v[i] = SliderOf(d, ids[i])->value;
    return v;
}

}  // namespace

// Walks the output menu by offset from kOutputFirst (1 is green, 3 is the luma) and checks that
// each choice brings its own mode and slider group. One slider is changed in the luma group and
// one in the red group, to show that both survive the switching.
TEST(ColourDialogs, TheMixerSwitchesBetweenRgbAndYuvThroughItsMenu)
{
    // Declared before the harness and the dialog, so it is destroyed after both of them.
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CColorMixerDlg d;
    ASSERT_EQ(d.Create(CColorMixerDlg::kTemplateId), 1);
    std::array<int, 4> atOpening{}, luma{}, green{};
    // -1 is no expected mode or output, so a capture step that never ran fails the checks below.
    int modeLuma = -1, modeGreen = -1, modeRgbChoice = -1, outputRgbChoice = -1;
    h.Script({Settled(h, d), [&] { atOpening = Sliders(d); },
              // "dlgY" in RGB mode: YUV mode and the luma group.
              Message(d, SPM_MENU_COMMAND, CColorMixerDlg::kOutputFirst + 3), Settled(h, d),
              [&] {
                  // Read before the green slider moves, so this holds the luma's default 60; the
                  // 70 set next shows up only in the stored block.
                  luma = Sliders(d);
                  modeLuma = d.params.mode;
              },
              Move(d, CColorMixerDlg::kGreenSlider, 70), Settled(h, d),
              // Green in YUV mode: back to RGB.
              Message(d, SPM_MENU_COMMAND, CColorMixerDlg::kOutputFirst + 1), Settled(h, d),
              [&] {
                  green = Sliders(d);
                  modeGreen = d.params.mode;
              },
              // YUV from the menu shows the luma, RGB then the red output.
              Message(d, SPM_MENU_COMMAND, CColorMixerDlg::kModeYuv), Settled(h, d),
              Message(d, SPM_MENU_COMMAND, CColorMixerDlg::kModeRgb), Settled(h, d),
              [&] {
                  modeRgbChoice = d.params.mode;
                  // The mode alone would not show which output is selected, and the next step
                  // relies on it: the constant 5 has to land in the red group.
                  outputRgbChoice = d.output;
              },
              Move(d, CColorMixerDlg::kConstantSlider, 5), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(atOpening, (std::array<int, 4>{100, 0, 0, 0})) << "the red output";
    EXPECT_EQ(luma, (std::array<int, 4>{30, 60, 10, 0}));
    EXPECT_EQ(modeLuma, 1);
    EXPECT_EQ(green, (std::array<int, 4>{0, 100, 0, 0}));
    EXPECT_EQ(modeGreen, 0);
    EXPECT_EQ(modeRgbChoice, 0);
    EXPECT_EQ(outputRgbChoice, 0);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_COLOR_MIX);
    EXPECT_EQ(step.paramLength, 72u);
    // The mode comes first, then four groups: red {100, 0, 0, 5}, green {0, 100, 0, 0}, blue {0,
    // 0, 100, 0} and luma {30, 70, 10, 0}. The luma group is stored even though the mode is RGB.
    EXPECT_EQ(StoredBlock(step), Block(72, {0, 100, 0, 0, 5, 0, 100, 0, 0, 0, 0, 100, 0, 30, 70, 10, 0}))
        << "the luma's changed green kept, the red output's constant";
    EXPECT_EQ(std::u16string(step.name), u"hisColorMix");
}

// Saturation is set before the switch to RGB and the green shift after it, so the block has to
// carry the values of both modes at once.
TEST(ColourDialogs, TheColourAdjustmentStoresItsFiftySixBytesWithTheRange)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CColorAdjDlg d;
    ASSERT_EQ(d.Create(CColorAdjDlg::kTemplateId), 1);
    int rangeEnabledAtOpening = -1, rangeEnabledChecked = -1, shiftEnabled = -1, hueEnabled = -1;
    Rect rangeRect, checkRect;
    h.Script({[&] {
                  rangeEnabledAtOpening = d.range.enabled;
                  rangeRect = d.range.GetRect();
                  checkRect = d.GetDlgItem(CColorAdjDlg::kHueRangeCheck)->GetRect();
              },
              Move(d, CColorAdjDlg::kSaturationSlider, 40), Settled(h, d),
              [&] { dynamic_cast<CSCheckBox*>(d.GetDlgItem(CColorAdjDlg::kHueRangeCheck))->checked = 1; },
              Message(d, SPM_CHECK_TOGGLE, CColorAdjDlg::kHueRangeCheck, 1), Settled(h, d),
              [&] {
                  rangeEnabledChecked = d.range.enabled;
                  // Setting the fields does not go through the dialog's message handling; the
                  // SPM_RANGE_CHANGED message that follows reports the change to it.
                  d.range.corners = {1000, 2000, 3000, 4000};
                  d.range.hueOffset = 500;
              },
              Message(d, SPM_RANGE_CHANGED, CColorAdjDlg::kRangeId), Settled(h, d),
              Message(d, SPM_CHECK_TOGGLE, CColorAdjDlg::kRgbRadio, 1), Settled(h, d),
              [&] {
                  shiftEnabled = SliderOf(d, CColorAdjDlg::kRedShiftSlider)->enabled;
                  hueEnabled = SliderOf(d, CColorAdjDlg::kHueSlider)->enabled;
              },
              Move(d, CColorAdjDlg::kGreenShiftSlider, -20), Settled(h, d), h.Key(VK_RETURN),
              WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(rangeEnabledAtOpening, 0) << "disabled until the hue range is ticked";
    EXPECT_EQ(rangeEnabledChecked, 1);
    // The range selector is placed relative to its tick box: 10 below it, inset by 20 on the left
    // and 10 on the right.
    EXPECT_EQ(rangeRect.top, checkRect.bottom + 10);
    EXPECT_EQ(rangeRect.left, checkRect.left + 20);
    EXPECT_EQ(rangeRect.right, checkRect.right - 10);
    EXPECT_EQ(rangeRect.Height(), 32);
    // Choosing RGB enables the shift sliders and disables the hue slider.
    EXPECT_EQ(shiftEnabled, 1);
    EXPECT_EQ(hueEnabled, 0);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.stepId, STEP_ADJUST_COLOR);
    // The green shift -20 is the third value and the saturation 40 the sixth, kept although its
    // slider was moved before RGB was chosen. The four corners and the hue offset close the block:
    // 13 values, 4 + 13 * 4 = 56 bytes.
    EXPECT_EQ(StoredBlock(step), Block(56, {1, 0, -20, 0, 0, 40, 0, 1, 1000, 2000, 3000, 4000, 500}));
    EXPECT_EQ(std::u16string(step.name), u"hisAdjColor");
}

TEST(ColourDialogs, TheColourAdjustmentChangesTheLayerAndCancelRestoresIt)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    PixelBuffer16* layer = h.doc.GetActiveLayerImage();
    // Four 16-bit channels per pixel with red at index 2; the other channels keep what the
    // document had.
    for (size_t i = 0; i < layer->count; ++i) layer->pixels[4 * i + 2] = 60000;  // reddish
    CColorAdjDlg d;
    ASSERT_EQ(d.Create(CColorAdjDlg::kTemplateId), 1);
    uint16_t during = 60000;  // the opening red, until the dialog's preview reads
    h.Script({Move(d, CColorAdjDlg::kSaturationSlider, -100), Settled(h, d),
              [&] { during = h.doc.GetActiveLayerImage()->pixels[2]; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
    EXPECT_LT(during, 60000) << "no saturation left";
    // Compared exactly, so even a rounding difference of one unit after cancelling would fail.
    EXPECT_EQ(h.doc.GetActiveLayerImage()->pixels[2], 60000);
}

TEST(ColourDialogs, TheShiftSlidersStandBetweenTheirColourBands)
{
    // No algorithm thread runs here and no step waits for a result: the test only draws frames and
    // reads their pixels.
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CColorAdjDlg d;
    ASSERT_EQ(d.Create(CColorAdjDlg::kTemplateId), 1);
    struct Band {
        int slider;
        // The right colour is the complement of the left one, as 0xFF0000 and 0x00FFFF.
        uint32_t left, right;  // 0xRRGGBB at full level
    };
    const Band bands[] = {{CColorAdjDlg::kRedShiftSlider, 0xFF0000, 0x00FFFF},
                          {CColorAdjDlg::kGreenShiftSlider, 0x00FF00, 0xFF00FF},
                          {CColorAdjDlg::kBlueShiftSlider, 0x0000FF, 0xFFFF00}};
    // The band's colour at a point of the dialog, each channel 0 or `level`.
    auto expectBand = [&](int x, int y, uint32_t full, int level, const char* what) {
        // Control positions are in dialog units while the back buffer is in pixels. At density 2
        // the point (10, 5) is read at (20, 10); a density of 0 counts as 1.
        const int dens = d.density > 1 ? d.density : 1;
        const uint8_t* p = d.backBuffer.At(x * dens, y * dens);
        // Bytes lie in the order blue, green, red. Only zero or not zero matters in the full
        // colour: 0x00FFFF at level 64 expects red 0, green 64 and blue 64.
        EXPECT_EQ(p[2], (full >> 16) & 0xFF ? level : 0) << what;
        EXPECT_EQ(p[1], (full >> 8) & 0xFF ? level : 0) << what;
        EXPECT_EQ(p[0], full & 0xFF ? level : 0) << what;
    };
    h.Script({[&] {
                  h.Frame(d);
                  for (const Band& b : bands) {
                      const Rect r = d.GetDlgItem(b.slider)->GetRect();
                      expectBand(r.left - 15, (r.top + r.bottom) / 2, b.left, 64, "left, HSL mode");
                      expectBand(r.right + 15, (r.top + r.bottom) / 2, b.right, 64, "right, HSL mode");
                  }
              },
              Message(d, SPM_CHECK_TOGGLE, CColorAdjDlg::kRgbRadio, 1),
              [&] {
                  // The mode change needs a new frame, since the back buffer still holds the bands
                  // drawn for HSL mode.
                  h.Frame(d);
                  for (const Band& b : bands) {
                      const Rect r = d.GetDlgItem(b.slider)->GetRect();
                      // The left sample is taken at the slider's top and the right one at its last
                      // row, so the bands must reach the full height of the slider.
                      expectBand(r.left - 6, r.top, b.left, 200, "left, RGB mode");
                      expectBand(r.right + 24, r.bottom - 1, b.right, 200, "right, RGB mode");
                  }
              },
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    d.DoModal();
}

TEST(ColourDialogs, TheMixersApplyKeepsTheResultAndStartsAgainFromTheDefaults)
{
    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    h.doc.selection.Free();
    CColorMixerDlg d;
    ASSERT_EQ(d.Create(CColorMixerDlg::kTemplateId), 1);
    std::array<int, 4> afterApply{};
    int outputAfterApply = -1, modeAfterApply = -1;
    uint16_t applied = 0;
    h.Script({Settled(h, d), Message(d, SPM_MENU_COMMAND, CColorMixerDlg::kOutputFirst + 2), Settled(h, d),
              Move(d, CColorMixerDlg::kConstantSlider, 50), Settled(h, d),
              [&] { d.OnCommand(CFilterDialog::kApplyId); }, WaitFor(h, [&] { return d.applied != 0; }), Settled(h, d),
              [&] {
                  afterApply = Sliders(d);
                  outputAfterApply = d.output;
                  modeAfterApply = d.params.mode;
                  // Blue of the first pixel in the image the dialog now starts from, which shows
                  // that Apply moved the result there.
                  applied = d.beforeImage.pixels[0];
              },
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(afterApply, (std::array<int, 4>{0, 0, 100, 0})) << "the blue output's defaults";
    // Apply resets the sliders but not the choice of output: blue stays selected.
    EXPECT_EQ(outputAfterApply, 2);
    EXPECT_EQ(modeAfterApply, 0);
    // A constant of 50 adds about 32767 of 65535, so passing 40000 also takes the layer's own
    // blue.
    EXPECT_GT(applied, 40000) << "blue plus half the full scale was kept";
    // OK after an Apply still leaves a history step, but one without parameters, unlike the
    // 72-byte block of a plain OK.
    EXPECT_EQ(h.history.steps.back().hasParameters, 0) << "something was applied";
}

}  // namespace colourdialogtest
