#pragma once
// The brush of the painting tools and the brush dialog: size, softness and
// opacity, its footprint mask (a disc with an anti-aliased rim, blurred by
// the softness and with its faint tail pressed toward 0) and a preview icon.
#include <cstdint>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"

class BrushShape {
public:
    BrushShape() = default;
    BrushShape(const BrushShape&) = delete;
    BrushShape& operator=(const BrushShape&) = delete;

    // Rebuilds the mask from size and softness; the old mask stays when the
    // new one cannot be had (also for a size too large to paint with).
    void BuildMask();
    // The side x side preview icon (light grey, the mask as alpha scaled by
    // the opacity); builds the mask first when there is none.  A brush wider
    // than the icon is shrunk into it and labelled with its size.  With a
    // density above 1 the side is in units and the icon has `density` pixels
    // a unit: the brush is shown a device pixel an image pixel, as a dense
    // editor view shows it at 100 %.
    void DrawPreview(int side, int density = 1);
    // Runs the brush dialog with this brush's values, a size slider up to
    // min(bound, 512) and its top-left corner at (x, y) in window coordinates
    // (x -1: centred).  On OK takes the three values over, rebuilds the mask
    // and returns true; otherwise nothing changes.
    bool EditInDialog(int bound, int x, int y);
    // Side of the mask for the current size and softness.
    int MaskSide() const;

    // The largest brush diameter the mask is built for.
    static constexpr int kMaxSize = 4096;
    // The largest size the brush dialog offers.
    static constexpr int kDialogMaxSize = 512;

    int32_t size = 1;       // diameter in image pixels, at least 1
    int32_t softness = 50;  // 0 (hard) .. 100
    int32_t opacity = 100;  // percent
    PixelBuffer8 previewIcon;
    MaskBuffer8 brushMask;
};
