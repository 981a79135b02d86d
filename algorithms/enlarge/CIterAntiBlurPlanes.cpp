// The deconvolution's element-wise plane loops: residuals, corrections, the
// Y, Cb, Cr planes, the gradient and the halo suppression's blend.
#include <algorithm>
#include <cstring>

#include "algorithms/enlarge/IterAntiBlurShared.h"

#include "core/pixels/HotKernel.h"

using namespace antiblur;

namespace {

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

// ---------------------------------------------------------------- plane helpers

namespace antiblur {

// out = observed - model + 32768, limited to 0..65535, over n values.
BV_HOT_KERNEL void ResidualValues(const uint16_t* __restrict observed, const uint16_t* __restrict model, uint16_t* __restrict out,
                    size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint16_t>(std::clamp(int32_t(observed[i]) - int32_t(model[i]) + 32768, 0, 65535));
}

void ResidualSpan(const PlaneBuffer16& observed, const PlaneBuffer16& model, PlaneBuffer16& out, size_t i0, size_t i1)
{
    ResidualValues(observed.pixels + i0, model.pixels + i0, out.pixels + i0, i1 - i0);
}

// f += r - 32768 over n values, without bounds limited to 0..65535.
BV_HOT_KERNEL void CorrectionValues(uint16_t* __restrict f, const uint16_t* __restrict r, size_t n)
{
    for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint16_t>(std::clamp(int32_t(f[i]) + int32_t(r[i]) - 32768, 0, 65535));
}

// The same into another row: out = f + r - 32768, limited to 0..65535.
BV_HOT_KERNEL void CorrectedValues(const uint16_t* __restrict f, const uint16_t* __restrict r, uint16_t* __restrict out,
                                   size_t n)
{
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(std::clamp(int32_t(f[i]) + int32_t(r[i]) - 32768, 0, 65535));
}

// n B, G, R, A pixels into planes of Y, Cb and Cr, and back with the alpha
// of `alpha` (four-channel pixels too): the integer steps of
// ConvertToYCbCr16 and ConvertFromYCbCr16, with no pixel written in between.
BV_HOT_KERNEL void SplitYCbCr(const uint16_t* __restrict px, uint16_t* __restrict y, uint16_t* __restrict cb,
                              uint16_t* __restrict cr, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t b = px[i * 4], g = px[i * 4 + 1], r = px[i * 4 + 2];
        const int32_t l = (601 * g + 306 * r + 117 * b) >> 10;
        y[i] = static_cast<uint16_t>(l);
        cb[i] = static_cast<uint16_t>(std::clamp((((b - l) * 579) >> 10) + 32768, 0, 65535));
        cr[i] = static_cast<uint16_t>(std::clamp((((r - l) * 730) >> 10) + 32768, 0, 65535));
    }
}

// The same split from B, G and R planes, each value replaced by its Y, Cb
// or Cr.
BV_HOT_KERNEL void SplitPlanesInPlace(uint16_t* __restrict by, uint16_t* __restrict gcb, uint16_t* __restrict rcr, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t b = by[i], g = gcb[i], r = rcr[i];
        const int32_t l = (601 * g + 306 * r + 117 * b) >> 10;
        by[i] = static_cast<uint16_t>(l);
        gcb[i] = static_cast<uint16_t>(std::clamp((((b - l) * 579) >> 10) + 32768, 0, 65535));
        rcr[i] = static_cast<uint16_t>(std::clamp((((r - l) * 730) >> 10) + 32768, 0, 65535));
    }
}

BV_HOT_KERNEL void JoinYCbCr(const uint16_t* __restrict y, const uint16_t* __restrict cb, const uint16_t* __restrict cr,
                             const uint16_t* alpha, uint16_t* px, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t l = y[i], u = cb[i], v = cr[i];
        const int32_t r = l + ((v * 1437 - 32768 * 1437) >> 10);
        const int32_t b = l + ((u * 1812 - 32768 * 1812) >> 10);
        const int32_t g = l - ((v * 731 + u * 352 - 32768 * 1083) >> 10);
        const uint16_t a = alpha[i * 4 + 3];
        px[i * 4] = static_cast<uint16_t>(std::clamp(b, 0, 65535));
        px[i * 4 + 1] = static_cast<uint16_t>(std::clamp(g, 0, 65535));
        px[i * 4 + 2] = static_cast<uint16_t>(std::clamp(r, 0, 65535));
        px[i * 4 + 3] = a;
    }
}

// The same with the alpha from a plane.
BV_HOT_KERNEL void JoinPlanesYCbCr(const uint16_t* __restrict y, const uint16_t* __restrict cb,
                                   const uint16_t* __restrict cr, const uint16_t* __restrict alpha,
                                   uint16_t* __restrict px, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t l = y[i], u = cb[i], v = cr[i];
        const int32_t r = l + ((v * 1437 - 32768 * 1437) >> 10);
        const int32_t b = l + ((u * 1812 - 32768 * 1812) >> 10);
        const int32_t g = l - ((v * 731 + u * 352 - 32768 * 1083) >> 10);
        px[i * 4] = static_cast<uint16_t>(std::clamp(b, 0, 65535));
        px[i * 4 + 1] = static_cast<uint16_t>(std::clamp(g, 0, 65535));
        px[i * 4 + 2] = static_cast<uint16_t>(std::clamp(r, 0, 65535));
        px[i * 4 + 3] = alpha[i];
    }
}

LimitTables MakeLimitTables(int32_t t)
{
    LimitTables l;
    for (int32_t v = 0; v < 256; ++v) {
        l.upper[v] = static_cast<uint16_t>((t * (v * 256 + 255 - 65535) + 6553500) / 100);
        l.lower[v] = static_cast<uint16_t>(t * v * 256 / 100);
    }
    return l;
}

// The limit of each bound byte looked up in the tables.
void CorrectionLimits(const uint16_t* __restrict bounds, const LimitTables& l, uint16_t* __restrict upper,
                      uint16_t* __restrict lower, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        upper[i] = l.upper[bounds[i] >> 8];
        lower[i] = l.lower[bounds[i] & 0xFF];
    }
}

// f += r - 32768 held between the limits (the lower one wins where they
// cross).
BV_HOT_KERNEL void BoundedCorrectionValues(const uint16_t* __restrict upper, const uint16_t* __restrict lower,
                                           uint16_t* __restrict f, const uint16_t* __restrict r, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = int32_t(f[i]) + int32_t(r[i]) - 32768;
        f[i] = static_cast<uint16_t>(std::max(std::min(v, int32_t(upper[i])), int32_t(lower[i])));
    }
}

// The same with the full reach (t = 100), the limits taken straight from
// the bounds: the upper level's whole step of 256 and the lower level's
// start.
BV_HOT_KERNEL void FullReachCorrectionValues(const uint16_t* __restrict bounds, uint16_t* __restrict f,
                                             const uint16_t* __restrict r, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = int32_t(f[i]) + int32_t(r[i]) - 32768;
        const int32_t upper = int32_t(bounds[i] | 0xFF), lower = int32_t(bounds[i] & 0xFF) << 8;
        f[i] = static_cast<uint16_t>(std::max(std::min(v, upper), lower));
    }
}

void CorrectionSpan(const PlaneBuffer16* bounds, PlaneBuffer16& f, const PlaneBuffer16& r, int32_t t, size_t i0, size_t i1)
{
    if (!bounds) {
        CorrectionValues(f.pixels + i0, r.pixels + i0, i1 - i0);
        return;
    }
    for (size_t i = i0; i < i1; ++i) {
        int64_t v = int64_t(f.pixels[i]) + r.pixels[i] - 32768;
        const int64_t hi = bounds->pixels[i] >> 8, lo = bounds->pixels[i] & 0xFF;
        const int64_t upper = (t * (hi * 256 + 255 - 65535) + 6553500) / 100, lower = t * lo * 256 / 100;
        v = std::max(std::min(v, upper), lower);
        f.pixels[i] = Clamp16(v);
    }
}

// x (the plane's values from index `at` on, or a copy of them) takes the
// correction v, held as `hold` says.
void CorrectRun(const CorrectionHold& hold, size_t at, uint16_t* x, const uint16_t* v, size_t n)
{
    if (hold.upper)
        BoundedCorrectionValues(hold.upper->pixels + at, hold.lower->pixels + at, x, v, n);
    else if (hold.bounds)
        FullReachCorrectionValues(hold.bounds->pixels + at, x, v, n);
    else
        CorrectionValues(x, v, n);
}

}  // namespace antiblur

void MakeResidual(const PlaneBuffer16& observed, const PlaneBuffer16& model, PlaneBuffer16& out)
{
    ResidualSpan(observed, model, out, 0, observed.count);
}

void ApplyCorrection(const PlaneBuffer16* bounds, PlaneBuffer16& f, const PlaneBuffer16& r, int32_t t)
{
    CorrectionSpan(bounds, f, r, t, 0, f.count);
}

namespace {

// n values of the gradient of row m between rows a and b (each with a value
// either side): the stronger of the 3 x 3 column and row differences, over
// 3 (the larger difference's third is the larger third).
BV_HOT_KERNEL void GradientRow(const uint16_t* __restrict a, const uint16_t* __restrict m, const uint16_t* __restrict b,
                               uint16_t* __restrict o, size_t n)
{
    for (size_t c = 0; c < n; ++c) {
        const int32_t left = int32_t(a[c - 1]) + m[c - 1] + b[c - 1];
        const int32_t right = int32_t(a[c + 1]) + m[c + 1] + b[c + 1];
        const int32_t top = int32_t(a[c - 1]) + a[c] + a[c + 1];
        const int32_t bottom = int32_t(b[c - 1]) + b[c] + b[c + 1];
        o[c] = static_cast<uint16_t>(uint32_t(std::max(std::abs(left - right), std::abs(top - bottom))) / 3);
    }
}

}  // namespace

int GradientPlane(const PlaneBuffer16& in, PlaneBuffer16& out, CAlgorithm* rows)
{
    const int32_t w = in.width, h = in.height;
    const size_t W = size_t(w);
    return RunRows(rows, h, [&](int32_t y0, int32_t y1) {
        for (int32_t r = y0; r < y1; ++r) {
            uint16_t* o = out.pixels + size_t(r) * W;
            if (r == 0 || r + 1 >= h || w < 3) {
                std::fill(o, o + W, uint16_t(32896));
                continue;
            }
            const uint16_t* a = in.pixels + size_t(r - 1) * W;
            o[0] = o[W - 1] = 32896;
            GradientRow(a + 1, a + W + 1, a + 2 * W + 1, o + 1, W - 2);
        }
        return 1;
    }, 16);
}

int AddPlanes(const PlaneBuffer16& a, const PlaneBuffer16& b, PlaneBuffer16& out, CAlgorithm* rows)
{
    return OverRows(rows, a, [&](size_t i0, size_t i1) {
        for (size_t i = i0; i < i1; ++i) out.pixels[i] = static_cast<uint16_t>(std::min(int32_t(a.pixels[i]) + b.pixels[i], 65535));
    });
}

int HaloWeights(PlaneBuffer16& b, const PlaneBuffer16& g, CAlgorithm* rows)
{
    if (b.count == 0) return 1;
    // The extremes are gathered chunk by chunk; their minimum and maximum do
    // not depend on how the rows were split.
    std::mutex lock;
    int64_t lo = 65535, hi = 0;
    if (!OverRows(rows, b, [&](size_t i0, size_t i1) {
            int64_t chunkLo = 65535, chunkHi = 0;
            for (size_t i = i0; i < i1; ++i) {
                const int64_t v = std::max<int64_t>(0, int64_t(b.pixels[i]) - (int64_t(g.pixels[i]) * 3 >> 1));
                b.pixels[i] = static_cast<uint16_t>(v);
                chunkLo = std::min(chunkLo, v);
                chunkHi = std::max(chunkHi, v);
            }
            std::lock_guard<std::mutex> hold(lock);
            lo = std::min(lo, chunkLo);
            hi = std::max(hi, chunkHi);
        }))
        return 0;
    if (lo >= hi) return 1;
    return OverRows(rows, b, [&](size_t i0, size_t i1) {
        for (size_t i = i0; i < i1; ++i) {
            const int64_t stretched = (int64_t(b.pixels[i]) - lo) * 65535 / (hi - lo);
            b.pixels[i] = Clamp16(stretched * 4);
        }
    });
}

namespace antiblur {

// n values of a row blended toward the 1 2 1 / 2 2 2 / 1 2 1 blur of the
// copy's rows up, mid, down (each with a value either side) by the weights'
// high bytes; a weight of 0 gives the copy's value back.
BV_HOT_KERNEL void BlendRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                            const uint16_t* __restrict down, const uint16_t* __restrict weights,
                            uint16_t* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t sum = uint32_t(up[i - 1]) + 2 * uint32_t(up[i]) + uint32_t(up[i + 1]) +
                             2 * (uint32_t(mid[i - 1]) + uint32_t(mid[i]) + uint32_t(mid[i + 1])) +
                             uint32_t(down[i - 1]) + 2 * uint32_t(down[i]) + uint32_t(down[i + 1]);
        const uint32_t b = sum / 14, s = uint32_t(weights[i]) >> 8;
        out[i] = static_cast<uint16_t>((b * s + (255 - s) * uint32_t(mid[i])) / 255);
    }
}

// f (w, h at least 3) blends toward the blur of its copy by the weights'
// high bytes, inner pixels only.
int BlendRows(PlaneBuffer16& f, const PlaneBuffer16& copy, const PlaneBuffer16& weights, CAlgorithm* rows)
{
    const int32_t w = f.width, h = f.height;
    const size_t W = size_t(w);
    return RunRows(rows, h - 2, [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
            const size_t at = size_t(r) * W + 1;
            BlendRow(copy.pixels + at - W, copy.pixels + at, copy.pixels + at + W, weights.pixels + at, f.pixels + at,
                     W - 2);
        }
        return 1;
    }, 16);
}

// The weights (lo..hi) stretched to 0..65535 and taken four times, limited
// to 65535 (the quotient of integers below 2^32 in double is exact once
// truncated).
BV_HOT_KERNEL void StretchWeights(uint16_t* __restrict b, int32_t lo, int32_t hi, size_t n)
{
    const double span = double(hi - lo);
    for (size_t i = 0; i < n; ++i) {
        const int32_t stretched = static_cast<int32_t>(double(int32_t(b[i]) - lo) * 65535.0 / span);
        b[i] = static_cast<uint16_t>(std::clamp(stretched * 4, 0, 65535));
    }
}

}  // namespace

int BlendBlurByWeights(PlaneBuffer16& f, const PlaneBuffer16& weights, CAlgorithm* rows)
{
    const int32_t w = f.width, h = f.height;
    if (w < 3 || h < 3) return 1;
    PlaneBuffer16 copy;
    if (!copy.CreateWorking(w, h)) return 0;
    if (!OverRows(rows, f, [&](size_t i0, size_t i1) {
            std::memcpy(copy.pixels + i0, f.pixels + i0, (i1 - i0) * sizeof(uint16_t));
        }))
        return 0;
    return BlendRows(f, copy, weights, rows);
}
