/*
 * Resamples the picture through a radial mapping that works backwards: each output pixel computes
 * the source point it shows. Rows go into a separate buffer, because source and destination may be
 * the same object, and the buffer is swapped in last, after the optional crop.
 */
#include "algorithms/geometry/CBarrelDistort.h"

#include <cmath>

#include "algorithms/geometry/CRotate.h"

int CBarrelDistort::Run()
{
    ReadBlock();
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    const PixelBuffer16* src = Source() ? Source() : dst;
    if (!src->HasPixels() || !std::isfinite(params.strength)) return 0;
    if (params.strength == 0) {
        if (src != dst && !dst->CopyFrom(*src)) return 0;
        SetProgress(100);
        return 1;
    }
    const int32_t w = src->width, h = src->height;
    PixelBuffer16 result;
    if (!result.Create(w, h)) return 0;
    const double k = params.strength;
    const double D = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
    const double hw = w / 2.0, hh = h / 2.0;
    const int ok = RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t Y = first; Y < end; ++Y) {
            uint16_t* d = result.Row(Y);
            const double v = (Y - hh) / D;
            for (int32_t X = 0; X < w; ++X, d += 4) {
                const double u = (X - hw) / D;
                // u and v are in units of the diagonal, so u * u + v * v runs from 0 at the centre
                // to 0.25 in a corner. With k = 0.5 points near the centre read at 0.9 of their
                // distance, and the corner at 1.125 * 0.9 = 1.0125, just outside the source.
                const double f = (1 + k * (u * u + v * v)) * (1 - k / 5) * D;
                SampleBilinearOutsideZero(*src, u * f + hw, v * f + hh, d);
            }
        }
        return 1;
    }, 8);
    if (!ok || WasCancelled()) {
        // Never a half-made picture: the destination holds the source.
        if (src != dst) dst->CopyFrom(*src);
        return 0;
    }
    SetProgress(90);
    if (params.autoCrop && !AutoCropOpaque(result)) return 0;
    dst->Swap(result);
    SetProgress(100);
    return 1;
}
