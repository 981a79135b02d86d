#pragma once
// Graduated filter: along a direction through the photo's centre the effect
// passes from a first to a second setting over a transition band.  In
// black-and-white mode the two settings are two exposures from the exposure
// slider; in colour mode two tint colours chosen with the colour picker.
// The colour bar sets where the transition starts and how wide it is; a
// round preview over a checkerboard shows direction and transition.  OK
// records a replayable step with the 48-byte block.
#include <array>
#include <cstdint>
#include <vector>

#include "algorithms/filters/CGradientFilter.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/controls/CColorBlender.h"
#include "ui/controls/CPanelSprite.h"

// What the round preview shows.
struct GradientPreviewInput {
    int mode = 1;       // 1 black and white, 0 colour
    int exposure = 0;   // tenths of an EV, -10..10
    std::array<uint16_t, 4> first{};   // B, G, R, A of linear light
    std::array<uint16_t, 4> second{};
    int amount = 50;
    int angle = 0;      // degrees
    int start = 33;     // percent
    int width = 33;     // percent
};

class CGradientDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 176;
    static constexpr int kBlackWhiteRadio = 1150;
    static constexpr int kColourRadio = 1151;
    static constexpr int kExposureSlider = 1164;
    static constexpr int kColourPlace = 1165;
    static constexpr int kAmountSlider = 1118;
    static constexpr int kAngleSlider = 1149;
    static constexpr int kBarPlace = 1168;
    static constexpr int kPreviewPlace = 1099;
    static constexpr int kBarId = 9990;
    static constexpr int kPanelId = 9991;
    static constexpr int kFirstItem = 9001;
    static constexpr int kSecondItem = 9002;
    static constexpr int kSwatchWidth = 30;
    static constexpr int kSwatchHeight = 10;
    static constexpr std::array<uint16_t, 4> kBlack{0, 0, 0, 65535};
    static constexpr std::array<uint16_t, 4> kWhite{65535, 65535, 65535, 65535};
    static constexpr std::array<uint16_t, 4> kNearWhite{65525, 65525, 65525, 65535};
    static constexpr std::array<uint16_t, 4> kRed{0, 0, 65535, 65535};
    static constexpr std::array<uint16_t, 4> kBlue{65535, 0, 0, 65535};

    CGradientDlg();

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Apply() override;

    // The swatches, the radios, the exposure slider enabled in black and
    // white only, the colour items in colour mode only.
    void UpdateControls();
    // 1 black and white, 0 colour; runs again.
    void SetMode(int newMode);
    // The colour picker on the bar's colour 0 or 1 (colour mode only).
    void PickColor(int index);
    // The block of the controls as they stand.
    GradientParams CurrentParams();
    GradientPreviewInput PreviewInput();

    // The round preview, w x h device pixels at `scale` device pixels a unit.
    static int DrawPreview(PixelBuffer8& out, int w, int h, int scale, const GradientPreviewInput& in);

    CColorBlender bar;
    CPanelSprite colourPanel;
    int mode = 1;
    std::array<uint16_t, 4> savedFirst = kRed;   // the colour mode's colours
    std::array<uint16_t, 4> savedSecond = kBlue;
    std::vector<uint8_t> block;  // of the last run
    CGradientFilter algorithm;
    Rect previewRect;  // units, dialog coordinates
    int runsStarted = 0;

private:
    int SliderValue(int id, int fallback);
    void RedrawPreview();
    PixelBuffer8 preview;  // under the dialog's lock; read by Draw
    bool previewDirty = false;
};

int RunGradientDialog();
