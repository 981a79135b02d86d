/*
 * Builds a film-look parameter set from six sliders and previews it. One table configures the
 * sliders and is walked again to read them into params, which are serialised into block for the
 * algorithm and its run. A slider change asks for a new preview, and a dialog closed with result 1
 * records block as a step.
 */
#include "dialogs/exposure/CFilmFilter.h"

#include "algorithms/steps/StepIds.h"
#include "ui/controls/CSSlider.h"

namespace {

struct FilmSlider {
    int id;
    int min, max, divisor;
    const char16_t* unit;
};
// ReadSliders pairs these rows with its parameter fields by position, so a row added or moved here
// needs the same change there.
constexpr FilmSlider kSliders[] = {
    {CFilmFilter::kExposureSlider, -10, 10, 10, u"Ev"},
    {CFilmFilter::kDynamicRangeSlider, -70, 30, 1, nullptr},
    {CFilmFilter::kTemperatureSlider, -1500, 1500, 1, u"K"},
    {CFilmFilter::kBoostSlider, -50, 50, 1, nullptr},
    {CFilmFilter::kGrainSlider, 0, 100, 1, nullptr},
    {CFilmFilter::kSharpnessSlider, -50, 50, 1, nullptr},
};

}  // namespace

int CFilmFilter::OnInitDialog()
{
    if (!CFilterDialog::OnInitDialog()) return 0;
    for (const FilmSlider& s : kSliders) {
        CSSlider* slider = SliderItem(s.id);
        if (!slider) return 0;
        slider->SetRange(s.min, s.max, 0, s.divisor, s.unit);
        slider->InvalidateAll();
    }
    block = WriteParamBlock(params);
    TraceSliders({kExposureSlider, kDynamicRangeSlider, kTemperatureSlider});
    RerunPreview();
    return 1;
}

int CFilmFilter::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_SLIDER_CHANGED) RerunPreview();
    return CFilterDialog::OnSpriteMessage(msg);
}

bool CFilmFilter::ReadSliders()
{
    int32_t* fields[] = {&params.exposure, &params.dynamicRange, &params.colorTemperature,
                         &params.colorBoost, &params.grain,    &params.sharpness};
    int i = 0;
    for (const FilmSlider& s : kSliders) {
        CSSlider* slider = SliderItem(s.id);
        if (!slider) return false;
        // The exposure's raw value is its tenths of a step: 7 is 0.7 Ev.
        *fields[i++] = s.id == kExposureSlider ? slider->value : slider->value / slider->Divisor();
    }
    return true;
}

void CFilmFilter::RunAlgorithm()
{
    UpdateData(1);
    // A missing slider ends the run before block is rewritten, so no half-read set is started.
    if (!ReadSliders()) return;
    block = WriteParamBlock(params);
    algorithm.SetParameterBlock(block.data(), block.size());
    StartFilterRun(&algorithm, block.data());
}

void CFilmFilter::OnOK()
{
    CFilterDialog::OnOK();
    // Stores the block as last written, so the step carries the same bytes as the run.
    if (result == 1) AddStepOf(STEP_FILM_ADJUST, block);
}

int RunFilmFilterDialog() { return RunFilterDialogOf<CFilmFilter>(); }
