#pragma once
// Opaque test pictures whose every pixel differs from its neighbours, so
// that a picture drawn a pixel off or enlarged shows in a comparison.
#include <cstddef>
#include <cstdint>

#include "core/pixels/PixelBuffer8.h"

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

// Noise in every sample (8-bit pictures or 16-bit working images), so that
// every sample position of a reduction shows in its result; opaque, or with
// noise in the alpha too.  Returns false when there is no storage.
template <typename Buffer>
bool NoisePicture(Buffer& p, int w, int h, uint32_t seed, bool opaque)
{
    if (p.Create(w, h) != 1) return false;
    using T = typename Buffer::Sample;
    for (size_t k = 0; k < p.count * 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        p.pixels[k] = static_cast<T>(seed >> (sizeof(T) == 1 ? 24 : 16));
        if (opaque && k % 4 == 3) p.pixels[k] = static_cast<T>(~T(0));
    }
    return true;
}

// A pixel as the fake screen reports it: 0xAARRGGBB, opaque.
inline uint32_t OpaqueArgb(const uint8_t* bgra)
{
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | 0xFF000000u;
}
