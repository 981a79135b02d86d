#pragma once
// The film look: exposure (tenths of a step, shown as steps), dynamic range,
// colour temperature, colour boost, grain and sharpness.  Runs at opening;
// also what the editor opens by itself after a camera RAW photo.
#include <cstdint>
#include <vector>

#include "algorithms/tone/CAFilmAdjust.h"
#include "dialogs/base/CFilterDialog.h"

class CFilmFilter : public CFilterDialog {
public:
    static constexpr int kTemplateId = 136;
    static constexpr int kExposureSlider = 1024;
    static constexpr int kDynamicRangeSlider = 1025;
    static constexpr int kTemperatureSlider = 1026;
    static constexpr int kBoostSlider = 1033;
    static constexpr int kGrainSlider = 1027;
    static constexpr int kSharpnessSlider = 1028;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;

    // The sliders' raw values into the block (the exposure slider's raw
    // value is already in tenths).  false when a slider is missing.
    bool ReadSliders();

    FilmAdjustParams params;
    std::vector<uint8_t> block;
    CAFilmAdjust algorithm;
};

int RunFilmFilterDialog();
