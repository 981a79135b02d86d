/*
 * Feeds two slider values through params into a stored block, which serves both the run and the
 * history step. A slider change calls RerunPreview; RunAlgorithm reads both sliders, rewrites
 * params and block and starts the run on the member algorithm. Apply and OnOK let the base class
 * act first, then look at its outcome in applied or result.
 */
#include "dialogs/exposure/CBrightnessContrastDlg.h"

#include <algorithm>

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSSlider.h"

int CBrightnessContrastDlg::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    for (int id : {kBrightnessSlider, kContrastSlider}) {
        CSSlider* slider = SliderItem(id);
        if (!slider) return 0;
        slider->SetRange(-100, 100, 0, 1, nullptr);
        slider->InvalidateAll();
    }
    // Gives block a stored form of the default params, so it is not empty before the first run.
    block = WriteParamBlock(params);
    TraceSliders({kBrightnessSlider, kContrastSlider});
    return 1;
}

int CBrightnessContrastDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SLIDER_CHANGED) RerunPreview();
    return CFilterDialog::OnSpriteMessage(msg);
}

void CBrightnessContrastDlg::RunAlgorithm()
{
    if (!UpdateData(1)) return;
    CSSlider* brightness = SliderItem(kBrightnessSlider);
    CSSlider* contrast = SliderItem(kContrastSlider);
    if (!brightness || !contrast) return;
    params.brightness = brightness->value / brightness->Divisor();
    params.contrast = contrast->value / contrast->Divisor();
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

void CBrightnessContrastDlg::Apply()
{
    CFilterDialog::Apply();
    if (applied == 0) return;  // nothing was kept
    for (int id : {kBrightnessSlider, kContrastSlider}) {
        CSSlider* slider = SliderItem(id);
        if (!slider) continue;
        // The upper bound is raised to at least the lower one because std::clamp is undefined for
        // crossed bounds; with -100..100 the result is 0.
        const int neutral = std::clamp(0, slider->minValue, std::max(slider->minValue, slider->maxValue));
        if (slider->value == neutral) continue;
        slider->value = neutral;
        slider->UpdateValueText();
        slider->InvalidateAll();
    }
    params.brightness = 0;
    params.contrast = 0;
    block = WriteParamBlock(params);
}

void CBrightnessContrastDlg::OnOK()
{
    CFilterDialog::OnOK();
    if (result == 1) AddStepOf(STEP_BRIGHTNESS_CONTRAST, block);
}

int RunBrightnessContrastDialog() { return RunFilterDialogOf<CBrightnessContrastDlg>(); }
