#pragma once
// A photo of a white window in a textured orange wall, for the fills that
// must keep the wall out of the window: the window's inside (columns 50 to
// 149, rows 40 to 119) is a slightly noisy white that darkens a little
// downwards, its frame a dark line 3 pixels wide around it, the wall a
// coarse orange weave whose colours no white pixel has.
#include <algorithm>
#include <cstdint>

#include "core/pixels/PixelBuffer16.h"

namespace windowinwall {

constexpr int kWidth = 200, kHeight = 160;
constexpr int kLeft = 50, kTop = 40, kRight = 150, kBottom = 120;  // the inside; right and bottom exclusive
constexpr int kFrame = 3;

inline bool Inside(int x, int y) { return x >= kLeft && x < kRight && y >= kTop && y < kBottom; }

inline bool Make(PixelBuffer16& img)
{
    if (!img.Create(kWidth, kHeight)) return false;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint16_t* p = img.At(x, y);  // B, G, R, A
            const bool frame = x >= kLeft - kFrame && x < kRight + kFrame && y >= kTop - kFrame &&
                               y < kBottom + kFrame;
            if (Inside(x, y)) {
                const int v = 64000 + ((x * 7919 + y * 104729) % 97) * 12 - 600 - (y - kTop) * 10;
                p[0] = uint16_t(v);
                p[1] = uint16_t(std::min(65535, v + 200));
                p[2] = uint16_t(std::min(65535, v + 300));
            } else if (frame) {
                p[0] = p[1] = p[2] = 7000;
            } else {
                const int n = ((x * 37 + y * 91) % 23) * 700 + ((x / 7 + y / 4) % 2) * 6000;
                p[0] = uint16_t(12000 + n / 2);
                p[1] = uint16_t(20000 + n);
                p[2] = uint16_t(38000 + n);
            }
            p[3] = 65535;
        }
    return true;
}

}  // namespace windowinwall
