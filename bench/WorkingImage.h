#pragma once
// The benchmarks' 24-megapixel 16-bit working image (smooth gradients with
// some texture, made once per run), and the help threads the algorithms use
// in the program.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"

// Starts the algorithm thread with its help threads (one per processor, at
// most 8) unless it runs, so bands and row passes spread as in the program.
// (Benches that time a given number of help threads stop and restart it.)
inline void EnsureHelpThreads()
{
    if (!GetAlgorithmThread().IsRunning()) GetAlgorithmThread().InitInstance();
}

// Runs the algorithm thread with exactly n help threads for a scope.
struct ScopedHelpThreads {
    explicit ScopedHelpThreads(int n)
    {
        GetAlgorithmThread().Stop();
        if (n > 0) GetAlgorithmThread().Start(n);
    }
    ~ScopedHelpThreads() { GetAlgorithmThread().Stop(); }
    ScopedHelpThreads(const ScopedHelpThreads&) = delete;
    ScopedHelpThreads& operator=(const ScopedHelpThreads&) = delete;
};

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

// PSNR of the first three channels of `count` pixels of a (aStep values a
// pixel) against b (bStep values a pixel), for values up to `peak`; 200
// for identical colours.
template <class A, class B>
double ColourPsnr(const A* a, int aStep, const B* b, int bStep, size_t count, double peak)
{
    double se = 0;
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a[aStep * i + c]) - static_cast<double>(b[bStep * i + c]);
            se += d * d;
        }
    const double mse = count ? se / (3.0 * static_cast<double>(count)) : 0.0;
    return mse > 0 ? 10 * std::log10(peak * peak / mse) : 200;
}
