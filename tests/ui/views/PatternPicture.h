#pragma once
// Opaque test pictures whose every pixel differs from its neighbours, so
// that a picture drawn a pixel off or enlarged shows in a comparison.
#include <cstdint>

#include "core/PixelBuffer8.h"

inline PixelBuffer8 PatternPicture(int w, int h)
{
    PixelBuffer8 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p.At(x, y);
            px[0] = uint8_t(x * 7 + y);
            px[1] = uint8_t(y * 5 + x * 3);
            px[2] = uint8_t((x ^ y) * 11);
            px[3] = 255;
        }
    return p;
}

// A pixel as the fake screen reports it: 0xAARRGGBB, opaque.
inline uint32_t OpaqueArgb(const uint8_t* bgra)
{
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | 0xFF000000u;
}
