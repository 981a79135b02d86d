#pragma once
// The benchmarks' 24-megapixel 16-bit working image (smooth gradients with
// some texture, made once per run), and the help threads the algorithms use
// in the program.
#include <algorithm>
#include <cstdint>

#include "core/CAlgorithmThread.h"
#include "core/PixelBuffer16.h"

// Starts the algorithm thread with its help threads (one per processor, at
// most 8) once, so bands and row passes spread as in the program.
inline void EnsureHelpThreads()
{
    static const bool started = [] {
        GetAlgorithmThread().InitInstance();
        return true;
    }();
    (void)started;
}

constexpr int kBenchImageWidth = 6000;
constexpr int kBenchImageHeight = 4000;

inline const PixelBuffer16& BenchWorkingImage()
{
    static PixelBuffer16* img = [] {
        auto* p = new PixelBuffer16;
        p->Create(kBenchImageWidth, kBenchImageHeight);
        uint32_t noise = 12345;
        for (int y = 0; y < kBenchImageHeight; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kBenchImageWidth; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int t = static_cast<int>((noise >> 24) & 0xFF) - 128;
                row[x * 4 + 0] = static_cast<uint16_t>(std::clamp(x * 10 + t * 40, 0, 65535));
                row[x * 4 + 1] = static_cast<uint16_t>(std::clamp(y * 15 + t * 40, 0, 65535));
                row[x * 4 + 2] = static_cast<uint16_t>(std::clamp((x + y) * 6 + t * 40, 0, 65535));
                row[x * 4 + 3] = 65535;
            }
        }
        return p;
    }();
    return *img;
}
