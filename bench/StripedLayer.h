#pragma once
// A w x h layer of diagonal colour stripes (every channel differs by seed),
// the editor benches' stand-in for a photo layer of a document.
#include <cstdint>

#include "core/pixels/PixelBuffer16.h"

inline void FillStripedLayer(PixelBuffer16& image, int w, int h, int seed, uint16_t alpha)
{
    image.Create(w, h);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = uint16_t((x * 11 + y * 3 + seed * 977) * 7);
            p[1] = uint16_t((x * 5 + y * 13 + seed * 331) * 5);
            p[2] = uint16_t((x * 3 + y * 7 + seed * 101) * 9);
            p[3] = alpha;
        }
    }
}
