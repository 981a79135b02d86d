#include "dialogs/enhance/CSliderFilterDlg.h"

#include <algorithm>

#include "algorithms/CNoiseReduction.h"
#include "core/CAlgorithm.h"
#include "core/EditHistory.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSSlider.h"
#include "ui/skin/CUIResource.h"

CSliderFilterDlg::CSliderFilterDlg(SliderFilterKind kind) : row(SliderFilterRowOf(kind)), algorithm(row.make())
{
    settings.mode = row.startMode;
    for (size_t i = 0; i < row.checkCount; ++i) settings.checks[i] = row.checks[i].start;
}

CSliderFilterDlg::~CSliderFilterDlg() = default;

void CSliderFilterDlg::SetSlider(const SliderFilterSlider& spec, int raw)
{
    CSSlider* slider = SliderItem(spec.id);
    if (!slider) return;
    slider->SetRange(spec.min, spec.max, raw, spec.divisor, spec.unit);
    slider->InvalidateAll();
}

int CSliderFilterDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    for (size_t i = 0; i < row.sliderCount; ++i) {
        const SliderFilterSlider& spec = row.sliders[i];
        if (!SliderItem(spec.id)) return 0;
        int start = spec.start;
        // Noise reduction starts at the strength measured in the photo.
        if (row.kind == SliderFilterKind::kNoiseReduction)
            start = std::clamp<int>(EstimateNoiseStrength(beforeImage), spec.min, spec.max);
        SetSlider(spec, start);
    }
    for (size_t i = 0; i < row.checkCount; ++i)
        BindValue(row.checks[i].id, &settings.checks[i], DataBinding::kUnsigned, 0, 0);
    UpdateData(0);
    ShowMode();
    block = row.fill(ReadSettings());
    RerunPreview();
    return 1;
}

void CSliderFilterDlg::ShowMode()
{
    auto enable = [](CDialogControl* control, bool on) {
        if (!control) return;
        control->enabled = on ? 1 : 0;
        control->wholeDirty = 1;
        control->InvalidateAll();
    };
    for (size_t i = 0; i < row.sliderCount; ++i)
        enable(GetDlgItem(row.sliders[i].id), row.sliders[i].onlyInMode < 0 || row.sliders[i].onlyInMode == settings.mode);
    for (size_t i = 0; i < row.checkCount; ++i)
        enable(GetDlgItem(row.checks[i].id), row.checks[i].onlyInMode < 0 || row.checks[i].onlyInMode == settings.mode);
    for (size_t i = 0; i < row.radioCount; ++i) {
        if (auto* radio = dynamic_cast<CSCheckBox*>(GetDlgItem(row.radios[i].id))) {
            radio->checked = row.radios[i].mode == settings.mode ? 1 : 0;
            radio->wholeDirty = 1;
            radio->InvalidateAll();
        }
    }
    if (row.kind == SliderFilterKind::kBlur)
        if (auto* unit = dynamic_cast<CSButton*>(GetDlgItem(kBlurUnitButton))) {
            unit->SetCaption(std::u16string(UIText(settings.percentUnit ? u"dlginpercent" : u"dlginpixel")).c_str());
            unit->InvalidateAll();
        }
    wholeDirty = 1;
    InvalidateAll();
}

int CSliderFilterDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_CHECK_TOGGLE: {
        const auto id = static_cast<int>(msg.wParam);
        for (size_t i = 0; i < row.radioCount; ++i)
            if (row.radios[i].id == id) {
                settings.mode = row.radios[i].mode;
                ShowMode();
                RerunPreview();
                return 1;
            }
        for (size_t i = 0; i < row.checkCount; ++i)
            if (row.checks[i].id == id) {
                UpdateData(1);
                RerunPreview();
                return 1;
            }
        break;
    }
    case SPM_SLIDER_CHANGED:
        RerunPreview();
        break;
    default:
        break;
    }
    return CFilterDialog::OnSpriteMessage(msg);
}

void CSliderFilterDlg::OnCommand(int id)
{
    if (row.kind == SliderFilterKind::kBlur && id == kBlurUnitButton) {
        ToggleUnit();
        return;
    }
    CFilterDialog::OnCommand(id);
}

void CSliderFilterDlg::ToggleUnit()
{
    settings.percentUnit = settings.percentUnit ? 0 : 1;
    const SliderFilterSlider& spec = settings.percentUnit ? kBlurPercentSlider : kBlurPixelSlider;
    SetSlider(spec, spec.start);
    ShowMode();
    RerunPreview();
}

SliderFilterSettings CSliderFilterDlg::ReadSettings()
{
    for (size_t i = 0; i < row.sliderCount; ++i)
        if (CSSlider* slider = SliderItem(row.sliders[i].id))
            settings.sliders[i] = static_cast<double>(slider->value) / slider->Divisor();
    settings.layerWidth = static_cast<size_t>(std::max(0, beforeImage.width));
    settings.layerHeight = static_cast<size_t>(std::max(0, beforeImage.height));
    return settings;
}

void CSliderFilterDlg::RunAlgorithm()
{
    if (row.checkCount > 0 && !UpdateData(1)) return;
    block = row.fill(ReadSettings());
    row.bind(*algorithm, block);
    StartFilterRun(algorithm.get(), block.empty() ? nullptr : block.data());
}

void CSliderFilterDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0 || !row.resetOnApply) return;
    if (row.kind == SliderFilterKind::kBlur && settings.percentUnit) {
        settings.percentUnit = 0;
        ShowMode();
    }
    for (size_t i = 0; i < row.sliderCount; ++i) {
        const SliderFilterSlider& spec = row.kind == SliderFilterKind::kBlur ? kBlurPixelSlider : row.sliders[i];
        SetSlider(spec, spec.start);
    }
    RerunPreview();
}

void CSliderFilterDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result != 1) return;
    if (row.stepId != 0) {
        AddStepOf(row.stepId, block);
        return;
    }
    // No stored block: a plain step, so undo, redo and recovery know the
    // layer changed.
    if (historyEnabled && history) history->AddStep(kStepLayer, -1, row.historyKey, 0, 0, nullptr, 0);
}

int RunSliderFilterDialog(SliderFilterKind kind)
{
    CSliderFilterDlg dialog(kind);
    if (!dialog.Create(SliderFilterRowOf(kind).templateId)) return -1;
    return dialog.DoModal();
}
