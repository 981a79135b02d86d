/*
 * Drives a threshold dialog in which a popup menu picks one of four methods and three sliders
 * supply the numbers. The chosen method lives in params.method; UpdateMethod brings the button
 * text and the sliders' enabled state in line with it. Choosing a method or moving a slider asks
 * for a new preview, and RunAlgorithm reads the sliders, serialises params into block and starts
 * the run. OnOK records that block as a step.
 */
#include "dialogs/exposure/CThresholdDlg.h"

#include <string>

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Indexed by method number; the menu commands are numbered from the same index, so the order here
// fixes what each command selects.
constexpr const char16_t* kMethodKeys[] = {u"TM_fix", u"TM_adaptive", u"TM_Diffuse", u"TM_Halftone"};

struct ThresholdSlider {
    int id;
    int start;
};
constexpr ThresholdSlider kSliders[] = {
    {CThresholdDlg::kThresholdSlider, 30},
    {CThresholdDlg::kTransitionSlider, 0},
    {CThresholdDlg::kAreaSlider, 5},
};

}  // namespace

CThresholdDlg::CThresholdDlg() = default;

CThresholdDlg::~CThresholdDlg()
{
    // The class is named because a virtual call in a destructor would not reach a further derived
    // class anyway.
    CThresholdDlg::Release(1);
}

void CThresholdDlg::Release(int flag)
{
    methodMenu.Release(flag);
    CFilterDialog::Release(flag);
}

const char16_t* CThresholdDlg::MethodKey(int method)
{
    // A number outside 0..3 falls back to the first key, so the button has a caption for any
    // value.
    return method >= 0 && method < 4 ? kMethodKeys[method] : kMethodKeys[0];
}

int CThresholdDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    if (!window || !methodMenu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    methodMenu.id = kMenuId;
    if (!dynamic_cast<CSButton*>(GetDlgItem(kMethodButton))) return 0;
    for (const ThresholdSlider& s : kSliders) {
        CSSlider* slider = SliderItem(s.id);
        if (!slider) return 0;
        slider->SetRange(0, 100, s.start, 1, nullptr);
        slider->InvalidateAll();
    }
    params.method = ThresholdParams::kSoft;
    UpdateData(1);
    // Needs params.method set first, since the caption and the enabled sliders both follow from
    // it.
    UpdateMethod();
    block = WriteParamBlock(params);
    TraceSliders({kThresholdSlider, kTransitionSlider, kAreaSlider});
    RerunPreview();
    return 1;
}

void CThresholdDlg::UpdateMethod()
{
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kMethodButton))) {
        button->dropDownMark = 1;
        button->SetCaption(std::u16string(UIText(MethodKey(params.method))).c_str());
    }
    // Two methods use the level and transition sliders, and the adaptive one also uses the area.
    // With the remaining methods all three are disabled.
    const bool levels = params.method == ThresholdParams::kSoft || params.method == ThresholdParams::kAdaptive;
    const bool area = params.method == ThresholdParams::kAdaptive;
    for (const ThresholdSlider& s : kSliders) {
        CSSlider* slider = SliderItem(s.id);
        if (!slider) continue;
        slider->enabled = (s.id == kAreaSlider ? area : levels) ? 1 : 0;
        slider->wholeDirty = 1;
        slider->InvalidateAll();
    }
}

void CThresholdDlg::ShowMethodMenu()
{
    CDialogControl* button = GetDlgItem(kMethodButton);
    if (!window || !button) return;
    methodMenu.Release(0);  // empties it
    // The items are rebuilt at each opening, so the check mark follows the current params.method.
    for (int m = 0; m < 4; ++m) {
        methodMenu.AddItem(nullptr, kMethodFirst + m, std::u16string(UIText(kMethodKeys[m])).c_str(), nullptr);
        methodMenu.CheckItem(kMethodFirst + m, m == params.method);
    }
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&methodMenu, true, true, this, r.right, r.top);
}

int CThresholdDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kMethodButton) {
            ShowMethodMenu();
            return 1;
        }
        break;
    case SPM_MENU_COMMAND:
        // Command 202 gives 202 - 200 = method 2; commands outside 200..203 go on to the base
        // class.
        if (msg.wParam >= kMethodFirst && msg.wParam < kMethodFirst + 4) {
            params.method = static_cast<int32_t>(msg.wParam - kMethodFirst);
            UpdateMethod();
            RerunPreview();
            return 1;
        }
        break;
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CThresholdDlg::RunAlgorithm()
{
    CSSlider* level = SliderItem(kThresholdSlider);
    CSSlider* transition = SliderItem(kTransitionSlider);
    CSSlider* area = SliderItem(kAreaSlider);
    // Disabled sliders are read as well, so their values stay in params whatever the method.
    if (!level || !transition || !area) return;
    params.level = level->value / level->Divisor();
    params.softness = transition->value / transition->Divisor();
    params.window = area->value / area->Divisor();
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

void CThresholdDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result == 1) AddStepOf(STEP_THRESHOLD, block);
}

int RunThresholdDialog() { return RunFilterDialogOf<CThresholdDlg>(); }
