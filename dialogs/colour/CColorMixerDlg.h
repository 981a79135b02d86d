#pragma once
// The channel mixer: each output (red, green, blue, or the luma alone) as
// percentages of the source red, green and blue plus a constant.  The
// output button's menu picks the output and switches between mixing the
// three channels (RGB) and the luma only (YUV); the four sliders show the
// chosen output's group.  No run at opening.
#include <cstdint>
#include <vector>

#include "algorithms/colour/CColorMixer.h"
#include "dialogs/base/CFilterDialog.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"

class CColorMixerDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 158;
    static constexpr int kOutputButton = 1102;
    static constexpr int kRedSlider = 1103;
    static constexpr int kGreenSlider = 1104;
    static constexpr int kBlueSlider = 1105;
    static constexpr int kConstantSlider = 1106;
    static constexpr int kMenuId = 100;
    static constexpr int kMenuLevel = 201;
    // Menu commands.
    static constexpr int kModeRgb = 200;
    static constexpr int kModeYuv = 201;
    static constexpr int kOutputFirst = 202;  // 202..205: red, green, blue, luma

    CColorMixerDlg();
    ~CColorMixerDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;
    void Release(int flag) override;
    // A point operation: previews run at the view's scale.
    bool PreviewsAtScale() const override { return true; }

    // The block's starting values: every output itself, the luma from
    // 30 % red, 60 % green and 10 % blue.
    static ColorMixerParams Defaults();
    // The output's caption on the button and its group on the sliders (each
    // reporting the change, so the preview runs again).
    void ShowOutput();
    void ShowOutputMenu();
    // Handles a choice of the output menu; false for other commands.
    bool OnOutputMenu(int command);
    ColorMixerParams::Row* Group(int index);

    ColorMixerParams params = Defaults();
    int output = 0;  // 0 red, 1 green, 2 blue, 3 luma
    std::vector<uint8_t> block;
    CColorMixer algorithm;
    COwnedMenu outputMenu;
};

int RunColorMixerDialog();
