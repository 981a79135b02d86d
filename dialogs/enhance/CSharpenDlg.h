#pragma once
// Sharpen: an unsharp mask whose strength follows an editable response
// curve over the local contrast.  The radius is in pixels or relative to
// the photo's shorter side; four presets set radius, amount and curve.
// Opened by the editing wizard, it starts with the local-contrast preset.
#include <cstdint>
#include <memory>
#include <vector>

#include "algorithms/filters/CSharpen.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/controls/CCurveBox.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"

class CSharpenDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 167;
    static constexpr int kRadiusSlider = 1130;
    static constexpr int kUnitButton = 1132;
    static constexpr int kAmountSlider = 1118;
    static constexpr int kCurveFrame = 1123;
    static constexpr int kPresetButton = 1052;
    static constexpr int kCurveId = 9990;
    static constexpr int kMenuId = 9991;
    static constexpr int kMenuLevel = 201;
    static constexpr int kPresetFirst = 201;
    static constexpr int kPresetLast = 204;

    CSharpenDlg();
    ~CSharpenDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;
    void Release(int flag) override;

    // Curve preset 0..3: the sharpen curve (0 to 2) or the texture curve (3).
    void SetCurvePreset(int preset);
    // The radius slider's range and start for a unit mode (1 pixels).
    void ResetRadius(int unit);
    // Preset menu command 201..204.
    void ChoosePreset(int command);
    // The radius in pixels for the present settings and layer size.
    double RadiusInPixels() const;
    // The radius the slider shows (after its divisor).
    double SliderRadius() const;

    CCurveBox curve;
    COwnedMenu presetMenu;
    int unitMode = 1;  // 1 pixels, 0 relative
    int openMode = 0;  // nonzero: the wizard's local-contrast start
    SharpenParams params;
    std::unique_ptr<ToneTable> runTable;
    std::vector<uint8_t> record;
    CSharpen algorithm;

private:
    void ShowPresetMenu();
    void ShowUnit();
};

// mode 0 from the menu, nonzero from the wizard.
int RunSharpenDialog(int mode);
