#pragma once
// The free paint tool: paints with a colour under the brush.  The colour is
// kept in the settings section "FreePaintTool" (R, G, B as 16-bit values,
// white by default) and shown on a swatch button beside the brush button
// that opens the colour picker.
//
// The stroke mixes the colour over the layer by coverage and raises the
// layer's alpha to the coverage, so painting works on transparent layers:
// over a pixel that is not opaque the colour mixes by that pixel's own
// alpha, so soft edges on a transparent layer stay the paint colour.
#include <array>
#include <cstdint>

#include "editor/tools/paint/CPaintTool.h"

class CFreePaintTool : public CPaintTool {
public:
    static constexpr int kColourItem = 30010;
    static constexpr int kSwatchSide = 24;

    CFreePaintTool() : CPaintTool("FreePaintTool") {}

    int Activate() override;
    void Deactivate() override;
    int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle) override;
    void OnPanelMessage(const SpriteMessage& msg) override;
    void ApplyStroke() override;
    void PaintRow(const uint8_t* coverage, int ly, int x0, int x1, int lx0) override;
    void EndStroke() override;
    void RecordLayerStep() override;

    // Runs the registered colour picker on the paint colour; a cancelled
    // picker keeps it.
    void PickColour();
    void BuildSwatch();
    // One pixel of the stroke: the colour over `backup` at coverage t
    // (0-255), into `out` (B, G, R, A words).
    static void PaintPixel(const uint16_t* backup, const uint16_t* colour, int t, uint16_t* out);

    // B, G, R, A (A unused).
    std::array<uint16_t, 4> paintColour{0, 0, 0, 0};
    PixelBuffer8 swatch;
};
