#pragma once
// Threshold to black and white: a method chosen from a menu (fixed,
// adaptive, error diffusion, halftone) and the sliders the method uses.
// Runs at opening.
#include <cstdint>
#include <vector>

#include "algorithms/tone/CThreshold.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"

class CThresholdDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 166;
    static constexpr int kMethodButton = 1069;
    static constexpr int kThresholdSlider = 1128;
    static constexpr int kTransitionSlider = 1129;
    static constexpr int kAreaSlider = 1130;
    static constexpr int kMenuId = 200;
    static constexpr int kMethodFirst = 200;  // menu commands 200..203: methods 0..3

    CThresholdDlg();
    ~CThresholdDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Release(int flag) override;

    // The method's text on the button; the sliders the method uses enabled.
    void UpdateMethod();
    void ShowMethodMenu();
    static const char16_t* MethodKey(int method);

    ThresholdParams params;
    std::vector<uint8_t> block;
    CThreshold algorithm;
    COwnedMenu methodMenu;
};

int RunThresholdDialog();
