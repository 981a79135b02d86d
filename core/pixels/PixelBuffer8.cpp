/*
 * Turns an image a quarter clockwise into this buffer, and derives alpha from the colour channels.
 */
#include "core/pixels/PixelBuffer8.h"

int PixelBuffer8::RotateClockwiseFrom(const PixelBuffer8& src)
{
    if (!src.pixels || &src == this) return 0;
    if (!Create(src.height, src.width)) return 0;
    const int32_t sh = src.height;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(Row(y));
        // For a 3 x 2 source the result is 2 x 3, and its top left pixel comes from source (0, 1),
        // the bottom left.
        for (int32_t x = 0; x < width; ++x)
            out[x] = *reinterpret_cast<const uint32_t*>(src.At(y, sh - 1 - x));
    }
    return 1;
}

void PixelBuffer8::SetAlphaFromLuminance()
{
    if (!pixels) return;
    uint8_t* p = pixels;
    for (size_t i = 0; i < count; ++i, p += 4)
        p[3] = static_cast<uint8_t>((6 * p[1] + 3 * p[2] + p[0]) / 10);
}
