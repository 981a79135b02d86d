/*
 * Adjusts colour either by red, green and blue shifts or by hue, saturation and lightness,
 * optionally with a hue range. Control messages update mode and hueRangeFlag and ask for a new
 * preview; RunAlgorithm then packs the controls into block and starts the run from it. OnOK writes
 * the same block into the history step, so block has to match the settings of the last run.
 * ShowMode brings the controls in line with the two state fields.
 */
#include "dialogs/colour/CColorAdjDlg.h"

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

// DrawColourBands pairs these with its colours by index, so the order here and in its left array
// must agree.
constexpr int kShiftSliders[] = {CColorAdjDlg::kRedShiftSlider, CColorAdjDlg::kGreenShiftSlider,
                                 CColorAdjDlg::kBlueShiftSlider};
constexpr int kHslSliders[] = {CColorAdjDlg::kHueSlider, CColorAdjDlg::kSaturationSlider,
                               CColorAdjDlg::kLightnessSlider};
// The slider order of the block.
constexpr int kBlockSliders[] = {CColorAdjDlg::kRedShiftSlider,  CColorAdjDlg::kGreenShiftSlider,
                                 CColorAdjDlg::kBlueShiftSlider, CColorAdjDlg::kHueSlider,
                                 CColorAdjDlg::kSaturationSlider, CColorAdjDlg::kLightnessSlider};

}  // namespace

CColorAdjDlg::CColorAdjDlg() = default;

// The base comes first because it sets up what the rest looks up. The range control is placed 10
// units below the hue range check box, so that control must exist. UpdateData(0) and ShowMode then
// show the starting state before block is first built from the controls.
int CColorAdjDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    for (int id : kBlockSliders) {
        CSSlider* slider = SliderItem(id);
        if (!slider) return 0;
        slider->SetRange(-100, 100, 0, 1, nullptr);
        slider->InvalidateAll();
    }
    BindValue(kHueRangeCheck, &hueRangeFlag, DataBinding::kUnsigned, 0, 0);
    CDialogControl* check = GetDlgItem(kHueRangeCheck);
    if (!check || !window) return 0;
    const Rect c = check->GetRect();
    const int top = c.top + c.Height() + 10;
    if (!range.Create(this, window, kRangeId, 2, Rect(c.left + 20, top, c.right - 10, top + kRangeHeight))) return 0;
    AddChild(&range);
    UpdateData(0);
    ShowMode();
    block = WriteParamBlock(ReadParams());
    TraceSliders({kHueSlider, kSaturationSlider, kLightnessSlider});
    return 1;
}

// Enables the three sliders of the current mode and disables the other three; the disabled ones
// keep their values, and ReadParams still stores them. The radio marks are both set from mode,
// which keeps exactly one of them checked.
void CColorAdjDlg::ShowMode()
{
    const bool rgb = mode == 1;
    auto enable = [](CDialogControl* control, bool on) {
        if (!control) return;
        control->enabled = on ? 1 : 0;
        control->wholeDirty = 1;
        control->InvalidateAll();
    };
    for (int id : kShiftSliders) enable(GetDlgItem(id), rgb);
    for (int id : kHslSliders) enable(GetDlgItem(id), !rgb);
    if (auto* r = dynamic_cast<CSCheckBox*>(GetDlgItem(kRgbRadio))) {
        r->checked = rgb ? 1 : 0;
        r->wholeDirty = 1;
        r->InvalidateAll();
    }
    if (auto* r = dynamic_cast<CSCheckBox*>(GetDlgItem(kHslRadio))) {
        r->checked = rgb ? 0 : 1;
        r->wholeDirty = 1;
        r->InvalidateAll();
    }
    // Follows the check box alone, whichever mode is on.
    range.Enable(hueRangeFlag != 0);
    // Draw repaints the colour bands only on a whole redraw, and their brightness depends on the
    // mode.
    wholeDirty = 1;
    InvalidateAll();
}

int CColorAdjDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_CHECK_TOGGLE:
        if (msg.wParam == kRgbRadio) mode = 1;
        else if (msg.wParam == kHslRadio) mode = 0;
        else if (msg.wParam == kHueRangeCheck) UpdateData(1);
        else break;
        ShowMode();
        RerunPreview();
        return 1;
    case SPM_SLIDER_CHANGED:
    case SPM_RANGE_CHANGED:
        // Unlike the toggles above, these go on to the base class after asking for the preview.
        RerunPreview();
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

ColorAdjustParams CColorAdjDlg::ReadParams()
{
    ColorAdjustParams p;
    p.shiftMode = mode;
    // Must stay in the order of kBlockSliders, since the loop pairs the two by index. A slider
    // that is not found leaves its field at the default.
    int32_t* fields[] = {&p.redShift, &p.greenShift, &p.blueShift, &p.hue, &p.saturation, &p.lightness};
    for (size_t i = 0; i < 6; ++i)
        if (CSSlider* slider = SliderItem(kBlockSliders[i])) *fields[i] = slider->value / slider->Divisor();
    p.hueRange = hueRangeFlag != 0 ? 1 : 0;
    const std::array<int32_t, 5> r = range.RangeBlock();
    p.limits = {r[0], r[1], r[2], r[3]};
    p.rangeOffset = r[4];
    return p;
}

// Reads the controls afresh at each run. The bytes live in a member, so they outlast this call
// while the algorithm works.
void CColorAdjDlg::RunAlgorithm()
{
    UpdateData(1);
    block = WriteParamBlock(ReadParams());
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

// Once the result is kept, the before image already contains these shifts, so the sliders go back
// to 0 to keep them from being added twice. The mode and the hue range stay as they are, and block
// is rebuilt to match the zeroed sliders.
void CColorAdjDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;  // nothing was kept
    for (int id : kBlockSliders) {
        CSSlider* slider = SliderItem(id);
        if (!slider || slider->value == 0) continue;
        slider->value = 0;
        slider->UpdateValueText();
        slider->InvalidateAll();
    }
    block = WriteParamBlock(ReadParams());
}

void CColorAdjDlg::OnOK()
{
    // The base may leave the dialog open when the run failed, so the step is written only once
    // result is 1.
    CFilterDialog::OnOK();
    if (result == 1) AddStepOf(STEP_ADJUST_COLOR, block);
}

void CColorAdjDlg::DrawColourBands()
{
    PixelBuffer8& b = backBuffer;
    if (!b.HasPixels()) return;
    const int d = density > 1 ? density : 1;
    // The bands are dimmed while the shift sliders are disabled.
    const int level = mode == 1 ? 200 : 64;
    // Left of each shift slider its colour, right of it the complement.
    const uint32_t left[] = {uint32_t(level) << 16, uint32_t(level) << 8, uint32_t(level)};
    for (size_t i = 0; i < 3; ++i) {
        CDialogControl* slider = GetDlgItem(kShiftSliders[i]);
        if (!slider) continue;
        const Rect r = slider->GetRect();
        // Clears the left colour's bits from the grey of the same level: 0xC80000 on the left
        // gives 0x00C8C8 on the right.
        const uint32_t right = (uint32_t(level) << 16 | uint32_t(level) << 8 | uint32_t(level)) & ~left[i];
        // Each band is 20 units wide and 5 away from the slider; at density 2 that is 40 and 10
        // pixels of the back buffer.
        FillRect(b, (r.left - 25) * d, r.top * d, (r.left - 5) * d, r.bottom * d, left[i], 255);
        FillRect(b, (r.right + 5) * d, r.top * d, (r.right + 25) * d, r.bottom * d, right, 255);
    }
}

int CColorAdjDlg::Draw(uint32_t tick)
{
    // Read before the base draws, which may reset the flag. The bands go on afterwards so that the
    // base's drawing does not cover them.
    const bool dirty = wholeDirty != 0;
    const int drew = CFilterDialog::Draw(tick);
    if (dirty && drew) DrawColourBands();
    return drew;
}

int RunColorAdjustDialog() { return RunFilterDialogOf<CColorAdjDlg>(); }
