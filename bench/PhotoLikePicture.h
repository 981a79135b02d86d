#pragma once
// A photo-like 8-bit picture for the codec benchmarks: smooth gradients with
// a little grain, so its JPEG has the size of a real camera file rather
// than of noise.
#include <algorithm>
#include <cstdint>

#include "core/pixels/PixelBuffer8.h"

inline PixelBuffer8 MakePhotoLikePicture(int32_t w, int32_t h)
{
    PixelBuffer8 p;
    p.Create(w, h);
    uint32_t s = 99;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = p.Row(y);
        for (int32_t x = 0; x < w; ++x, row += 4) {
            s = s * 1103515245u + 12345u;
            const int grain = static_cast<int>(s >> 28) - 8;
            row[0] = static_cast<uint8_t>(std::clamp((x * 255) / w + grain, 0, 255));
            row[1] = static_cast<uint8_t>(std::clamp((y * 255) / h + grain, 0, 255));
            row[2] = static_cast<uint8_t>(std::clamp(((x + y) % 512) / 2 + grain, 0, 255));
            row[3] = 255;
        }
    }
    return p;
}
