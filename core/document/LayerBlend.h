#pragma once
// Per-pixel layer blending.  A pixel is four u16 words in the order B, G, R,
// A (the PixelBuffer16 layout).  The editor's view, the document's flatten
// and merge, and the filter dialogs' blended results all use these.
#include <cstdint>

class MaskBuffer8;

// Blend codes held by a layer.  3, 4 and every value above 10 blend as normal.
enum BlendMode : uint8_t {
    kBlendNormal = 0,
    kBlendDarken = 1,
    kBlendLighten = 2,
    kBlendMultiply = 5,
    kBlendScreen = 6,
    kBlendOverlay = 7,
    kBlendHardLight = 8,
    kBlendSoftLight = 9,
    kBlendDifference = 10,
};

// True for the codes that copy the layer pixel whole (0, 3, 4, above 10).
bool IsCopyBlendMode(uint8_t mode);

// Writes into out the colour that the layer pixel gives over the pixel below
// in the blend mode.  Copy modes copy the whole layer pixel, alpha included;
// every other mode writes only B, G and R (out's alpha keeps what the caller
// put there).  Opacity and alpha are applied by the caller.
void BlendLayerPixel(const uint16_t* below, const uint16_t* layer, uint16_t* out, uint8_t mode);

// (3 R + 6 G + B) / 10, truncated; alpha ignored.
uint32_t GetPixelLuminance(const uint16_t* pixel);

// The view's mixing: P.c + (R.c - P.c) * w / 255 for B, G, R, where R is the
// blended colour and w = 0..255 the weight; P's alpha is never changed.
void MixBlendedPixel(uint16_t* dest, const uint16_t* blended, uint32_t weight);

// Composes a layer pixel with coverage `coverage` (0..65535: the layer's
// alpha already weighted by its opacity) over `dest` in the blend mode, in
// place.  Where dest is opaque, full coverage gives exactly the blended
// colour; where dest is transparent the layer colour shows as it is.  dest's
// alpha becomes the union of both coverages.
void ComposePixelOver(uint16_t* dest, const uint16_t* layer, uint32_t coverage, uint8_t mode);

// alpha x opacity / 255: a layer pixel's coverage, 0..65535.
inline uint32_t LayerCoverage(uint16_t alpha, uint8_t opacity)
{
    return (static_cast<uint32_t>(alpha) * opacity) / 255u;
}

// Limits a computed pixel to a mask value m (0..255), against the pixel it
// was computed from: 255 keeps the result; 0 takes the earlier pixel whole,
// alpha too; between, each colour channel becomes
// result + trunc((earlier - result) x (255 - m) / 255) (toward zero) and
// alpha stays the result's.
void MaskResultPixel(uint16_t* result, const uint16_t* earlier, uint8_t m);

// What MaskResultRow does with layer pixels outside the canvas.
enum class OutsideCanvas : uint8_t {
    kKeepResult,   // left as computed
    kKeepEarlier,  // outside the mask: the earlier pixel (the filter dialogs, the progress box)
};

// MaskResultPixel over one row of a layer whose first pixel lies at canvas
// point (x, y), against a canvas-sized mask; `outside` says what pixels off
// the canvas get.
void MaskResultRow(uint16_t* result, const uint16_t* earlier, int32_t width, const MaskBuffer8& mask, int32_t x,
                   int32_t y, OutsideCanvas outside);
