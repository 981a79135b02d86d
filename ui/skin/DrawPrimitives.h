#pragma once
// Software drawing on 8-bit BGRA images (PixelBuffer8), and the two blend
// tables every per-pixel blend of the UI goes through.
//
// Colours are 0xRRGGBB (blue in the low byte) with a separate alpha 0-255.
// Blending a value s over a value d with weight k is always
// BlendTableA[k][s] + BlendTableB[k][d].
#include <cstdint>

#include "ui/skin/BlendTables.h"

class PixelBuffer8;

// The primitives prepare the tables themselves when nobody has yet.
inline uint8_t BlendValue(int k, uint8_t s, uint8_t d)
{
    return static_cast<uint8_t>(BlendTableA[k][s] + BlendTableB[k][d]);
}

// Blends a BGRA source with its alpha onto dest at (x, y).  opacity 0-256 (256:
// the source alpha alone decides).  The clip rectangle (right and bottom
// exclusive) limits the destination pixels touched; clipLeft == clipRight means
// the whole destination.  Mode 0 keeps the destination alpha; mode 1 blends it
// toward opaque.
void AlphaBlendImage(PixelBuffer8& dest, const PixelBuffer8& src, int x, int y, int mode = 0, int opacity = 256,
                     int clipLeft = 0, int clipTop = 0, int clipRight = 0, int clipBottom = 0);

// Paints a solid colour through a coverage mask (the mask's red channel is the
// weight) at (x, y).  The rows a mask keeps above its first row (a text
// line's accents, PixelBuffer8::rowsAbove) paint above y.  Clipping as for
// AlphaBlendImage.
void BlendColorThroughMask(PixelBuffer8& dest, const PixelBuffer8& mask, int x, int y, uint32_t color,
                           int clipLeft = 0, int clipTop = 0, int clipRight = 0, int clipBottom = 0);

// Fills the whole destination from a nine-patch source (copied, not blended).
// A corner size of 0 centres the middle patch.  Patch sizes are kept inside
// the source whatever it measures.  1, or 0 when either image is empty.
int FillNinePatch(PixelBuffer8& dest, const PixelBuffer8& src, int cornerWidth, int cornerHeight);

// Blends a colour into the rectangle [left, right) x [top, bottom), weighted
// by each pixel's own alpha (transparent pixels stay transparent unless alpha
// is 255); never touches the image's first or last column.
void BlendFillRect(PixelBuffer8& dest, int left, int top, int right, int bottom, uint32_t color, int alpha);

// Fills [left, right) x [top, bottom) (clipped) with one BGRA value.
void FillRect(PixelBuffer8& dest, int left, int top, int right, int bottom, uint32_t color, int alpha);

// One-pixel outline of the rectangle with empty corner pixels, blended on.
void DrawFrameRect(PixelBuffer8& dest, uint32_t color, int alpha, int left, int top, int right, int bottom);

// A one-pixel horizontal or vertical line whose colour runs from start to end
// (mode 0), or from start in the middle to end at both ends (mode 1), shaped
// by the exponent.
void DrawGradientLine(PixelBuffer8& dest, uint32_t startColor, uint32_t endColor, int mode, int x0, int y0, int x1,
                      int y1, double exponent);

// Each source pixel made density x density pixels: the image of one pixel a
// unit shown at `density` pixels a unit, for images no denser set holds.
// false when the source is empty, density is below 1 or out cannot be
// allocated.
bool EnlargeImage(const PixelBuffer8& src, int density, PixelBuffer8& out);
