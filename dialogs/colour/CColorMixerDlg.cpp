/*
 * Edits four groups of mixing values through a single set of sliders. params holds the groups, and
 * output tells which one the sliders show. A slider change writes all four positions back into
 * that group and reruns the preview, while a menu choice changes output or mode and reloads the
 * sliders. RunAlgorithm turns params into the block, which OnOK then records as the history step.
 */
#include "dialogs/colour/CColorMixerDlg.h"

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// The order is that of a row's elements: slider i shows and sets element i of the group, the
// constant last.
constexpr int kSliders[] = {CColorMixerDlg::kRedSlider, CColorMixerDlg::kGreenSlider, CColorMixerDlg::kBlueSlider,
                            CColorMixerDlg::kConstantSlider};
constexpr const char16_t* kOutputKeys[] = {u"dlgRed", u"dlgGreen", u"dlgBlue", u"dlgY"};

}  // namespace

CColorMixerDlg::CColorMixerDlg() = default;

CColorMixerDlg::~CColorMixerDlg()
{
    // The class name is spelled out because a destructor runs its own class's version anyway; the
    // menu member still exists at this point.
    CColorMixerDlg::Release(1);
}

void CColorMixerDlg::Release(int flag)
{
    outputMenu.Release(flag);
    CFilterDialog::Release(flag);
}

ColorMixerParams CColorMixerDlg::Defaults()
{
    ColorMixerParams p;
    p.mode = 0;
    // The weights add up to 100 with no constant, so equal red, green and blue values give that
    // same value as luma.
    p.luma = {30, 60, 10, 0};
    return p;
}

// Returns a pointer into params, so writing through it changes the settings. An index outside 0 to
// 3 gives null, which callers check.
ColorMixerParams::Row* CColorMixerDlg::Group(int index)
{
    switch (index) {
    case 0: return &params.red;
    case 1: return &params.green;
    case 2: return &params.blue;
    case 3: return &params.luma;
    default: return nullptr;
    }
}

int CColorMixerDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    params = Defaults();
    if (!window || !outputMenu.EnsureCreated(window, kMenuLevel)) return 0;
    outputMenu.id = kMenuId;
    auto* button = dynamic_cast<CSButton*>(GetDlgItem(kOutputButton));
    if (!button) return 0;
    button->dropDownMark = 1;
    for (int id : kSliders) {
        CSSlider* slider = SliderItem(id);
        if (!slider) return 0;
        slider->SetRange(-200, 200, 0, 1, nullptr);
        slider->InvalidateAll();
    }
    // Written before ShowOutput, whose slider changes can already ask for a preview.
    block = WriteParamBlock(params);
    ShowOutput();
    TraceSliders({kRedSlider, kGreenSlider, kBlueSlider, kConstantSlider});
    return 1;
}

void CColorMixerDlg::ShowOutput()
{
    const ColorMixerParams::Row* group = Group(output);
    if (!group) return;
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kOutputButton)))
        button->SetCaption(std::u16string(UIText(kOutputKeys[output])).c_str());
    // The copy is needed: each SetValue reports a change, and the handler writes all four sliders
    // into this same group. Going from red {100, 0, 0, 0} to green {0, 100, 0, 0}, setting the
    // first slider to 0 would store {0, 0, 0, 0} in green, and the 100 would be lost if read from
    // there.
    const ColorMixerParams::Row values = *group;
    for (size_t i = 0; i < 4; ++i) {
        CSSlider* slider = SliderItem(kSliders[i]);
        if (!slider) continue;
        slider->SetValue(values[i], 1);
        slider->InvalidateAll();
    }
}

void CColorMixerDlg::ShowOutputMenu()
{
    CDialogControl* button = GetDlgItem(kOutputButton);
    if (!window || !button) return;
    // The menu is rebuilt at each opening, so its check marks follow the present mode and output.
    outputMenu.Release(0);  // empties it
    outputMenu.AddItem(nullptr, kModeRgb, std::u16string(UIText(u"dlgCMRGB")).c_str(), nullptr);
    outputMenu.AddItem(nullptr, kModeYuv, std::u16string(UIText(u"dlgCMYUV")).c_str(), nullptr);
    outputMenu.AddItem(nullptr, 0, nullptr, nullptr);
    for (int i = 0; i < 4; ++i)
        outputMenu.AddItem(nullptr, kOutputFirst + i, std::u16string(UIText(kOutputKeys[i])).c_str(), nullptr);
    outputMenu.CheckItem(kModeRgb, params.mode == 0);
    outputMenu.CheckItem(kModeYuv, params.mode != 0);
    outputMenu.CheckItem(kOutputFirst + output, true);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&outputMenu, true, true, this, r.right, r.top);
}

bool CColorMixerDlg::OnOutputMenu(int command)
{
    if (command == kModeRgb || command == kModeYuv) {
        const bool yuv = command == kModeYuv;
        if ((params.mode != 0) == yuv) return true;  // already so
        params.mode = yuv ? 1 : 0;
        // The shown group has to belong to the mode: luma for YUV, red as the first of the three
        // for RGB.
        output = yuv ? 3 : 0;
        ShowOutput();
        RerunPreview();
        return true;
    }
    if (command < kOutputFirst || command > kOutputFirst + 3) return false;
    const int chosen = command - kOutputFirst;
    if (chosen == output) return true;
    output = chosen;
    // Picking an output also sets the mode it belongs to. Command 205 gives output 3, so mode 0
    // becomes 1; going back to 202 returns it to 0. A move among red, green and blue needs no new
    // run, as only the sliders change.
    if (output == 3 && params.mode == 0) {
        params.mode = 1;
        RerunPreview();
    } else if (output < 3 && params.mode != 0) {
        params.mode = 0;
        RerunPreview();
    }
    ShowOutput();
    return true;
}

int CColorMixerDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kOutputButton) {
            ShowOutputMenu();
            return 1;
        }
        break;
    case SPM_MENU_COMMAND:
        if (OnOutputMenu(static_cast<int>(msg.wParam))) return 1;
        break;  // the mask menu's choices go on to the base
    case SPM_SLIDER_CHANGED:
        if (ColorMixerParams::Row* group = Group(output)) {
            // Reads all four sliders whichever one moved, dividing by the slider's divisor to get
            // back to the units of the group.
            for (size_t i = 0; i < 4; ++i)
                if (CSSlider* slider = SliderItem(kSliders[i])) (*group)[i] = slider->value / slider->Divisor();
        }
        RerunPreview();
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CColorMixerDlg::RunAlgorithm()
{
    UpdateData(1);
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

void CColorMixerDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;  // nothing was kept
    // The kept image already contains the mix, so the values return to their defaults; otherwise
    // the next run would mix it a second time.
    params = Defaults();
    block = WriteParamBlock(params);
    ShowOutput();
}

void CColorMixerDlg::OnOK()
{
    CFilterDialog::OnOK();
    // Only an accepted dialog leaves a step, built from the block last written.
    if (result == 1) AddStepOf(STEP_COLOR_MIX, block);
}

int RunColorMixerDialog() { return RunFilterDialogOf<CColorMixerDlg>(); }
