#pragma once
// Between units and the buffer pixels of a sprite that draws at a density
// (CSprite::density pixels a unit).
#include <cstdint>

#include "core/pixels/Rect.h"

// The unit a buffer pixel lies in (rounded toward minus infinity).
constexpr int32_t UnitOfPixel(int64_t pixel, int density)
{
    return static_cast<int32_t>(pixel >= 0 ? pixel / density : -((-pixel + density - 1) / density));
}

// The units a rect of buffer pixels touches: the rect itself at density 1.
constexpr Rect UnitsTouched(const Rect& pixels, int density)
{
    if (density <= 1) return pixels;
    return {UnitOfPixel(pixels.left, density), UnitOfPixel(pixels.top, density),
            UnitOfPixel(int64_t(pixels.right) + density - 1, density),
            UnitOfPixel(int64_t(pixels.bottom) + density - 1, density)};
}
