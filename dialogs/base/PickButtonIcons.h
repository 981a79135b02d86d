#pragma once
// The icon of a pick button: the eyedropper cell of the curve tools' strip
// ("curvetool.png", 24-px cells, cell 4), and once a colour is picked, the
// same cell with an 8 x 8 swatch of that colour in its top-left corner.
// The curves, hue curves, skin smoothing and purple fringe dialogs share it.
#include <array>
#include <cstdint>

#include "core/pixels/ImageList.h"

class CPanelSprite;
class PixelBuffer8;

class PickButtonIcons {
public:
    static constexpr int kCell = 24;
    static constexpr int kEyedropperFrame = 4;
    static constexpr int kSwatch = 8;

    // Loads the strip at the skin's scale (and its unit-size copy); 1, or 0
    // when the image is missing or too short.
    int Load();
    const PixelBuffer8* Plain() const { return icons_.Get(kEyedropperFrame); }
    const PixelBuffer8* DensePlain() const { return scale_ != 1 ? dense_.Get(kEyedropperFrame) : nullptr; }
    // Gives panel item `item` the plain eyedropper when the colour (B, G, R,
    // A, 16-bit) has luminance ((R + 2G) x 3 + B) / 10 of 0, else the
    // eyedropper with the colour's swatch.
    void Show(CPanelSprite& panel, int item, const std::array<uint16_t, 4>& colour) const;
    // The same with a strip's own eyedropper cell (plain, and its copy at
    // device pixels or null) for a strip loaded at skin scale `scale`.
    static void ShowOn(CPanelSprite& panel, int item, const PixelBuffer8* plain, const PixelBuffer8* densePlain,
                       int scale, const std::array<uint16_t, 4>& colour);

    static int Luminance(const std::array<uint16_t, 4>& c) { return ((c[2] + 2 * c[1]) * 3 + c[0]) / 10; }

private:
    ImageList icons_;  // at the panel's size
    ImageList dense_;  // at device pixels (display scale 2)
    int scale_ = 1;
};
