#pragma once
// Operations on 8-bit selection masks: feathering, growing and shrinking by
// a disc, the border band, and the bounds of the selected pixels.  They run
// on the caller's thread.  A missing source (none, or a mask without
// pixels) returns 0 and leaves the destination alone; source and
// destination must be different masks.
#include <cstdint>

#include "core/pixels/Rect.h"

class MaskBuffer8;

// Gaussian blur of the mask (sigma below 0.1 copies).  1 or 0.
int FeatherMask(double sigma, const MaskBuffer8* src, MaskBuffer8* dst);
// Grey-level dilation with the disc sqrt(dx^2 + dy^2) <= radius, cut to the
// mask; only pixels within the bounds widened by the radius change, and
// pixels of 255 never do.  A negative radius counts as 0.  1, or 0 when
// memory runs out.
int ExpandMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius);
// Grey-level erosion with the disc, over the selected pixels only (pixels
// beyond the mask's edges take no part).  When the bounds are narrower or
// lower than twice the radius the result is an all-zero mask; when nothing
// survives and freeWhenEmpty is set, the destination loses its pixels.
int ShrinkMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius, bool freeWhenEmpty);
// |grown by r/2 - shrunk by r - r/2|: a band about the selection's edge.
// A band with nothing in it leaves the destination without pixels.
int EdgeMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius);
// Bounds of the non-zero pixels; an all-zero mask gives
// (width, height, 0, 0).
void GetMaskBounds(Rect* out, const MaskBuffer8& mask);
