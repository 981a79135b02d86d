#pragma once
// The colour picker: a hue and saturation wheel, a lightness bar, sixteen
// fixed swatches, the current colour in a box, and a button that opens the
// exact-colour dialog (red, green and blue numbers or "#RRGGBB").  Each
// press on the wheel or the bar sets the colour once (no dragging); a press
// on the wheel brings the lightness back to the middle.
//
// PickColor runs it: OK gives the chosen colour with alpha 65535; Cancel, or
// a dialog that cannot be made, gives the caller's colour with alpha 0, so
// callers that see alpha 0 keep what they had.
//
// On a dense screen the wheel, bar, box and markers are drawn at device
// pixels; layout and input stay in units.
#include <array>
#include <cstdint>

#include "core/pixels/ImageList.h"
#include "dialogs/colour/ColourWheel.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CDialogSprite.h"

class CColorPickerDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 144;
    static constexpr int kSeparator = 1057;
    static constexpr int kExactButton = 1064;
    static constexpr int kSwatchPanelId = 9999;
    static constexpr int kSwatchCount = 16;
    static constexpr int kMarkerCell = 11;  // of the shared control strip
    static const std::array<Colour16, kSwatchCount> kSwatches;

    explicit CColorPickerDlg(const Colour16& start = {0, 0, 0, 65535});

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void Release(int flag) override;

    // Takes a new colour (alpha kept from `c`) and redraws.
    void SetColour(const Colour16& c);
    // The exact-colour dialog on the current colour; its bytes go through
    // the sRGB decode table into the colour (alpha unchanged).
    void PickExactColour();
    // A press at (x, y), units: 1 when it changed the colour.
    int PressAt(int x, int y);
    // With BRISVANE_TRACE=1: the swatches' and the exact button's centres
    // in the dialog, for the end-to-end tests.
    void TraceLayout();

    Colour16 colour{};
    Colour16 hsl{};
    ColourWheel wheel;
    Rect lightnessBar;
    Rect colourBox;
    int wheelMarkerX = 0, wheelMarkerY = 0;  // device pixels, from the last Draw
    int barMarkerY = 0;
    CPanelSprite swatchPanel;
    ImageList swatchIcons;
};

// Runs the picker on `colour` (B, G, R, A words of linear light).
Colour16 PickColor(const Colour16& colour);
