#pragma once
// Brightness and contrast: two sliders over the layer's tone.  Apply keeps
// the result and sets both sliders back to 0, so the next adjustment starts
// from the applied result at neutral settings.  No run at opening.
#include <cstdint>
#include <vector>

#include "algorithms/tone/CBrightnessContrast.h"
#include "dialogs/base/CFilterDialog.h"

class CBrightnessContrastDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 157;
    static constexpr int kBrightnessSlider = 1100;
    static constexpr int kContrastSlider = 1101;

    // A finished run repaints the after view, the progress bar and the
    // Apply button; the sliders stay as they are.
    CBrightnessContrastDlg() { redrawWholeAfterRun = false; }
    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;
    // A point operation: previews run at the view's scale.
    bool PreviewsAtScale() const override { return true; }

    BrightnessContrastParams params;
    std::vector<uint8_t> block;  // the stored form of the last run's params
    CBrightnessContrast algorithm;
};

// Runs the dialog on the active editor page: DoModal's result, or -1 when
// it could not be made.
int RunBrightnessContrastDialog();
