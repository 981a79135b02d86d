#pragma once
// Toning: the layer made black and white from a mix of its red, green and
// blue (the blender's shares), then tinted in the shadows, midtones and
// highlights by three reference colours.  The swatches under the tone strip
// open the colour picker; the strip shows the tones from black to white as
// the tint makes them.  Live preview; OK writes one history step, Cancel
// brings the layer back.
#include <array>
#include <cstdint>
#include <vector>

#include "algorithms/tone/CToneMaker.h"
#include "dialogs/base/CFilterDialog.h"
#include "dialogs/colour/ColourWheel.h"
#include "dialogs/controls/CRGBBlender.h"

class CToneMakerDlg : public CFilterDialog {
public:
    static constexpr int kTemplateId = 161;
    static constexpr int kMonoSlider = 1062;
    static constexpr int kBlenderFrame = 1115;
    static constexpr int kTipButton = 1116;
    static constexpr int kPanelFrame = 1117;
    static constexpr int kAmountSlider = 1118;
    static constexpr int kTonePanelId = 9990;
    static constexpr int kBlenderId = 9991;
    static constexpr int kShadowItem = 9001;  // midtone 9002, highlight 9003
    static constexpr int kSwatchWidth = 40;
    static constexpr int kSwatchHeight = 10;
    static constexpr int kItemRow = 49;  // the swatch row under the strip

    CToneMakerDlg();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int Draw(uint32_t tick) override;
    void RunAlgorithm() override;
    void OnOK() override;
    void Release(int flag) override;
    // A point operation: previews run at the view's scale.
    bool PreviewsAtScale() const override { return true; }

    // The block of the current settings (48 bytes).
    ToneMakerParams CurrentParams();
    // Opens the picker on reference colour `index` (0 shadow, 1 midtone, 2
    // highlight); a cancelled pick keeps the colour with alpha 0.
    void PickReference(int index);
    // The swatch icons and the tone strip of the current colours.
    void RedrawSwatches();
    // The tone strip of these colours, `width` x `height` pixels: column i
    // is the grey i x 255 / width toned.  false when the tables cannot be
    // built.
    static bool DrawToneStrip(const std::array<Colour16, 3>& colours, int width, int height, PixelBuffer8& out);

    CPanelSprite tonePanel;
    std::array<Colour16, 3> references{};
    CRGBBlender blender;
    CToneMaker algorithm;
    std::vector<uint8_t> block;
    Rect toneStrip;          // in the dialog, units
    PixelBuffer8 stripImage; // at the dialog's density, drawn on the UI thread
};

// Runs the dialog on the active editor page: DoModal's result, or -1 when
// it could not be made.
int RunToneMakerDialog();
