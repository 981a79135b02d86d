#pragma once
// Colour adjustment: either three colour shifts (red-cyan, green-magenta,
// blue-yellow) or hue, saturation and lightness, optionally only within a
// soft range of hues picked on a range selector.  No run at opening.
#include <cstdint>
#include <vector>

#include "algorithms/colour/CColorAdjust.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/controls/CRangeSelector.h"

class CColorAdjDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 159;
    static constexpr int kRgbRadio = 1104;
    static constexpr int kHslRadio = 1105;
    static constexpr int kHueRangeCheck = 1106;
    static constexpr int kRedShiftSlider = 1109;
    static constexpr int kGreenShiftSlider = 1108;
    static constexpr int kBlueShiftSlider = 1110;
    static constexpr int kHueSlider = 1111;
    static constexpr int kSaturationSlider = 1112;
    static constexpr int kLightnessSlider = 1113;
    static constexpr int kRangeId = 9999;
    static constexpr int kRangeHeight = 32;

    CColorAdjDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;
    int Draw(uint32_t tick) override;
    // A point operation: previews run at the view's scale.
    bool PreviewsAtScale() const override { return true; }

    // The sliders of the mode enabled, the mode's radio button set, the
    // range control enabled with the hue-range flag.
    void ShowMode();
    // The block of the dialog's present settings.
    ColorAdjustParams ReadParams();

    int mode = 0;          // 1 RGB shifts, 0 hue, saturation and lightness
    int hueRangeFlag = 0;  // bound to the check box
    CRangeSelector range;
    std::vector<uint8_t> block;
    CColorAdjust algorithm;

private:
    void DrawColourBands();
};

int RunColorAdjustDialog();
