/*
 * Fills the layer's back buffer with one opaque colour, stored as B, G, R, A bytes, when
 * wholeDirty is set.
 */
#include "ui/CFrame.h"

int CFrame::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    const uint8_t b = kBackground & 0xFF, g = (kBackground >> 8) & 0xFF, r = (kBackground >> 16) & 0xFF;
    uint8_t* p = backBuffer.pixels;
    for (size_t i = 0; i < backBuffer.count; ++i, p += 4) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
    }
    InvalidateAll();
    return 1;
}
