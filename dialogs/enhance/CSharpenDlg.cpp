/*
 * Reads the sharpen controls into a filter run and, on OK, into a history record. Slider, curve,
 * unit and preset changes arrive in OnSpriteMessage, which adjusts the controls where needed and
 * asks for a new preview. RunAlgorithm takes radius, amount and response table from the controls,
 * so these hold the state, while params, runTable and record are copies made for each run. OnOK
 * stores the record the last run left.
 */
#include "dialogs/enhance/CSharpenDlg.h"

#include <algorithm>
#include <string>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

struct Preset {
    int command;
    const char16_t* key;
    int unit;
    double radius;  // as the slider shows it: pixels, or percent
    int amount;
    int curve;
};

// Row 204, for instance, means pixels, radius 0.5, amount 50 and curve 3. Commands must lie within
// kPresetFirst..kPresetLast, or OnSpriteMessage passes them to the base.
constexpr Preset kPresets[] = {
    {201, u"dlgspSharpenPixel", 1, 0.5, 50, 0},
    {202, u"dlgspSharpenCCD", 1, 1.0, 40, 1},
    {203, u"dlgspSharenContrast", 0, 25, 5, 2},
    {204, u"dlgspSharpenTexture", 1, 0.5, 50, 3},
};

CurvePoint Point(int x, int y, int kind)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.kind = kind;
    return p;
}

}  // namespace

CSharpenDlg::CSharpenDlg() : runTable(std::make_unique<ToneTable>()) {}

CSharpenDlg::~CSharpenDlg()
{
    CSharpenDlg::Release(1);
}

void CSharpenDlg::Release(int flag)
{
    presetMenu.Release(flag);
    CFilterDialog::Release(flag);
}

// Presets 0 to 2 share one curve with two points at height 16000, zero at both ends; preset 3
// peaks near the start, at 500, and is back at zero at 2000. Other numbers keep the points and
// just rebuild the table.
void CSharpenDlg::SetCurvePreset(int preset)
{
    if (preset >= 0 && preset <= 2)
        curve.SetPoints({Point(0, 0, 3), Point(8000, 16000, 4), Point(32767, 16000, 4), Point(65535, 0, 3)});
    else if (preset == 3)
        curve.SetPoints({Point(0, 0, 3), Point(500, 2000, 4), Point(2000, 0, 4), Point(65535, 0, 3)});
    else
        curve.BuildTable();
    curve.InvalidateAll();
}

void CSharpenDlg::ResetRadius(int unit)
{
    unitMode = unit;
    if (CSSlider* s = SliderItem(kRadiusSlider)) {
        if (unit == 1) s->SetRange(1, 320, 5, 10, nullptr);
        else s->SetRange(1, 60, 1, 1, u"%");
        s->InvalidateAll();
    }
    ShowUnit();
}

void CSharpenDlg::ShowUnit()
{
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kUnitButton))) {
        b->SetCaption(std::u16string(UIText(unitMode == 1 ? u"dlginpixel" : u"dlginpercent")).c_str());
        b->InvalidateAll();
    }
}

double CSharpenDlg::SliderRadius() const
{
    auto* self = const_cast<CSharpenDlg*>(this);
    CSSlider* s = self->SliderItem(kRadiusSlider);
    return s ? double(s->value) / s->Divisor() : 0.5;
}

// Relative values count three-hundredths of the shorter side: 25 on a 3000 x 2000 layer gives 25 *
// 2000 / 300, about 166.7 pixels. A zero result, as from an empty layer, becomes 0.1 to keep the
// radius positive.
double CSharpenDlg::RadiusInPixels() const
{
    double r = SliderRadius();
    if (unitMode == 0) r = r * double(std::min(beforeImage.width, beforeImage.height)) / 300.0;
    return r <= 0 ? 0.1 : r;
}

int CSharpenDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    CSSlider* amount = SliderItem(kAmountSlider);
    CDialogControl* frame = GetDlgItem(kCurveFrame);
    if (!amount || !SliderItem(kRadiusSlider) || !frame || !window) return 0;
    amount->SetRange(0, 100, 50, 1, nullptr);
    if (!curve.Create(this, window, kCurveId, 2, frame->GetRect())) return 0;
    AddChild(&curve);
    curve.smooth = 1;
    curve.SetBitMode(2, 2);
    SetCurvePreset(0);
    if (!presetMenu.EnsureCreated(window, kMenuLevel)) return 0;
    presetMenu.id = kMenuId;
    if (auto* b = dynamic_cast<CSButton*>(GetDlgItem(kPresetButton))) b->dropDownMark = 1;
    ResetRadius(1);
    RerunPreview();
    // Posted, so that OnSpriteMessage applies the preset on top of the start values set above.
    if (openMode != 0) PostSpriteMessage(SPM_MENU_COMMAND, 203, 0, this);
    TraceSliders({kAmountSlider, kRadiusSlider});
    return 1;
}

void CSharpenDlg::ShowPresetMenu()
{
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!window || !button) return;
    presetMenu.Release(0);
    for (const Preset& p : kPresets) presetMenu.AddItem(nullptr, p.command, std::u16string(UIText(p.key)).c_str(), nullptr);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&presetMenu, true, true, this, r.left, r.bottom);
}

void CSharpenDlg::ChoosePreset(int command)
{
    for (const Preset& p : kPresets) {
        if (p.command != command) continue;
        // The unit comes first: ResetRadius sets a new range and start value, and after SetValue
        // it would overwrite the preset's radius.
        ResetRadius(p.unit);
        if (CSSlider* s = SliderItem(kRadiusSlider)) {
            s->SetValue(p.radius, 0);
            s->InvalidateAll();
        }
        if (CSSlider* s = SliderItem(kAmountSlider)) {
            s->SetValue(p.amount, 0);
            s->InvalidateAll();
        }
        SetCurvePreset(p.curve);
    }
}

int CSharpenDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kPresetButton) {
            ShowPresetMenu();
            return 1;
        }
        if (msg.wParam == kUnitButton) {
            ResetRadius(unitMode == 1 ? 0 : 1);
            RerunPreview();
            return 1;
        }
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam >= kPresetFirst && msg.wParam <= kPresetLast) {
            ChoosePreset(static_cast<int>(msg.wParam));
            RerunPreview();
            return 1;
        }
        break;  // the mask menu's choices go on to the base
    case SPM_SLIDER_CHANGED:
    case SPM_CURVE_CHANGED:
        RerunPreview();
        return 1;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CSharpenDlg::RunAlgorithm()
{
    params.radius = RadiusInPixels();
    CSSlider* amount = SliderItem(kAmountSlider);
    params.amount = amount ? amount->value / amount->Divisor() : 50;
    // The run reads this copy, so curve points dragged meanwhile do not alter its table.
    curve.CopyTable(*runTable);  // no run is outstanding here
    record = CSharpen::StoreRecord(params, *runTable);
    algorithm.params = params;
    algorithm.SetResponse(runTable.get());
    StartFilterRun(&algorithm, &algorithm.params);
}

void CSharpenDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;
    // Back to the values the dialog opens with from the menu, so the next pass over the applied
    // result starts afresh.
    ResetRadius(1);
    if (CSSlider* s = SliderItem(kAmountSlider)) {
        s->SetValue(50, 0);
        s->InvalidateAll();
    }
    SetCurvePreset(0);
    RerunPreview();
}

void CSharpenDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result == 1 && layerChanged) AddHistoryStep(u"hisAdvSharpen", STEP_SHARPEN, record.data(), record.size());
}

int RunSharpenDialog(int mode)
{
    CSharpenDlg dialog;
    if (!dialog.Create(CSharpenDlg::kTemplateId)) return -1;
    dialog.openMode = mode;
    return dialog.DoModal();
}
