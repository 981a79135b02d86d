#pragma once
// Pictures the editor's tests build their documents from.
#include <cstdint>

#include "core/pixels/PixelBuffer16.h"

// A w x h picture of one colour (B, G, R, A words).
inline PixelBuffer16 Solid16(int w, int h, uint16_t b, uint16_t g, uint16_t r, uint16_t a = 65535)
{
    PixelBuffer16 p;
    p.Create(w, h);
    for (size_t i = 0; i < p.count; ++i) {
        uint16_t* px = p.pixels + 4 * i;
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = a;
    }
    return p;
}
