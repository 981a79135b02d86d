#include "algorithms/enlarge/CIterAntiBlur.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "algorithms/base/KernelVectors.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace {

constexpr int32_t kBandRows = 128;

// The correction's reach toward each bound, in per cent, by mode.
int32_t ModeReach(int32_t mode)
{
    switch (mode) {
    case 0: return 60;
    case 1: return 90;
    case 2: return 100;
    default: return -1;
    }
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

struct CIterAntiBlur::Work {
    PlaneBuffer16 channels[3];  // Y, Cb, Cr observed, then deconvolved
    PlaneBuffer16 f;            // a channel deconvolved
    // The deconvolution's planes; the halo suppression, which follows it,
    // takes r, q and u for its gradient, weights and copy of f.
    PlaneBuffer16 r, q, u, bounds, upper, lower;
    std::vector<uint8_t> edge;
};

// ---------------------------------------------------------------- plane helpers

namespace {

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

// The limits of the bounded correction: the bounds hold the high bytes of
// the window's extremes, widened by t per cent (0..100).  The upper one
// covers its whole step of 256, so a value is never pulled below itself (a
// flat c stays c, not (c >> 8) x 256).  Both lie in 0..65535; each depends
// on one byte of the bounds only, so they are looked up in tables of 256.
struct LimitTables {
    uint16_t upper[256], lower[256];
};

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

// How a round's correction is held: limited to 0..65535 only, inside the
// bounds' whole steps (full reach), or between two limit planes.
struct CorrectionHold {
    const PlaneBuffer16* bounds = nullptr;
    const PlaneBuffer16* upper = nullptr;
    const PlaneBuffer16* lower = nullptr;
};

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

// An element-wise plane step over the rows of a plane, as a row pass.
template <class Step> int OverRows(CAlgorithm* a, const PlaneBuffer16& plane, Step step)
{
    const size_t W = size_t(plane.width);
    return RunRows(a, plane.height, [&](int32_t y0, int32_t y1) {
        step(size_t(y0) * W, size_t(y1) * W);
        return 1;
    }, 16);
}

// The bounds keep only the high byte of each extreme, and the high byte of
// a window's maximum (minimum) is the maximum (minimum) of its values' high
// bytes: the window extremes are taken over those bytes alone.

// hi = max(hi, a), lo = min(lo, b), byte by byte.
BV_HOT_KERNEL void MaxMinInto(uint8_t* __restrict hi, uint8_t* __restrict lo, const uint8_t* __restrict a,
                              const uint8_t* __restrict b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        hi[i] = std::max(hi[i], a[i]);
        lo[i] = std::min(lo[i], b[i]);
    }
}

// The high bytes of the values, and those of the plain pixels (edge
// strength at most `limit`) for the maximum and the minimum; the others as 0
// and 255, which change neither.
BV_HOT_KERNEL void PlainValues(const uint16_t* __restrict v, const uint8_t* __restrict edge, uint8_t limit,
                               uint8_t* __restrict high, uint8_t* __restrict forMax, uint8_t* __restrict forMin,
                               size_t n)
{
    // Masks instead of branches, so the loop runs in vector steps.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t plain = static_cast<uint8_t>(-int32_t(edge[i] <= limit));
        const uint8_t b = static_cast<uint8_t>(v[i] >> 8);
        high[i] = b;
        forMax[i] = static_cast<uint8_t>(b & plain);
        forMin[i] = static_cast<uint8_t>(b | uint8_t(~plain));
    }
}

// Adds the n values to their counts, in four sets of counts so that
// repeated values do not wait on each other.  Only the counts of 8 and more
// are kept (the threshold never looks below): runs of 64 values all under 8
// are passed over whole.
BV_HOT_KERNEL void CountValues(const uint8_t* v, size_t n, std::array<int64_t, 256>& counts)
{
    uint32_t c[4][256] = {};
    size_t i = 0;
    while (i + 64 <= n) {
        uint8_t any = 0;
        for (size_t j = 0; j < 64; ++j) any |= v[i + j];
        if (any < 8) {
            i += 64;
            continue;
        }
        for (const size_t end = i + 64; i < end; i += 4) {
            ++c[0][v[i]];
            ++c[1][v[i + 1]];
            ++c[2][v[i + 2]];
            ++c[3][v[i + 3]];
        }
    }
    for (; i < n; ++i) ++c[0][v[i]];
    for (size_t k = 8; k < 256; ++k) counts[k] += int64_t(c[0][k]) + c[1][k] + c[2][k] + c[3][k];
}

// By value (the vectoriser takes these where it leaves std::max's
// references alone).
inline uint16_t Most(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t Least(uint16_t a, uint16_t b) { return a < b ? a : b; }

// For a window five columns wide with the anchor in the middle: row v's
// extremes over columns i .. i + 4, of all values and of the plain ones (edge
// strength at most `limit`; the others count as 0 for the maximum and 65535
// for the minimum, which change neither), for n columns, in one pass: their
// high bytes.
BV_HOT_KERNEL void FiveColumnExtremes(const uint16_t* __restrict v, const uint8_t* __restrict edge, uint8_t limit,
                                      uint8_t* __restrict hi, uint8_t* __restrict lo, uint8_t* __restrict hiPl,
                                      uint8_t* __restrict loPl, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint16_t most = v[i], least = v[i];
        uint16_t plain = static_cast<uint16_t>(-int32_t(edge[i] <= limit));
        uint16_t plainMost = most & plain, plainLeast = least | uint16_t(~plain);
        for (size_t j = 1; j < 5; ++j) {
            const uint16_t x = v[i + j];
            plain = static_cast<uint16_t>(-int32_t(edge[i + j] <= limit));
            most = Most(most, x);
            least = Least(least, x);
            plainMost = Most(plainMost, uint16_t(x & plain));
            plainLeast = Least(plainLeast, uint16_t(x | uint16_t(~plain)));
        }
        hi[i] = static_cast<uint8_t>(most >> 8);
        lo[i] = static_cast<uint8_t>(least >> 8);
        hiPl[i] = static_cast<uint8_t>(plainMost >> 8);
        loPl[i] = static_cast<uint8_t>(plainLeast >> 8);
    }
}

// By value, for bytes.
inline uint8_t Most8(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline uint8_t Least8(uint8_t a, uint8_t b) { return a < b ? a : b; }

// A window five rows high: the extremes of the five rows' row extremes
// (each kind's rows at [kind][row]), packed as PackBounds packs them, in one
// pass.  The pixel's own value is in its row's extremes already: in those of
// all values always, and in the plain ones whenever they are the ones taken
// (the pixel is plain itself).
BV_HOT_KERNEL void FiveRowBounds(const uint8_t* __restrict edge, uint8_t limit,
                                 const uint8_t* const (&rows)[4][5], uint16_t* __restrict out, size_t n)
{
    const uint8_t *__restrict h0 = rows[0][0], *__restrict h1 = rows[0][1], *__restrict h2 = rows[0][2],
                  *__restrict h3 = rows[0][3], *__restrict h4 = rows[0][4];
    const uint8_t *__restrict l0 = rows[1][0], *__restrict l1 = rows[1][1], *__restrict l2 = rows[1][2],
                  *__restrict l3 = rows[1][3], *__restrict l4 = rows[1][4];
    const uint8_t *__restrict p0 = rows[2][0], *__restrict p1 = rows[2][1], *__restrict p2 = rows[2][2],
                  *__restrict p3 = rows[2][3], *__restrict p4 = rows[2][4];
    const uint8_t *__restrict q0 = rows[3][0], *__restrict q1 = rows[3][1], *__restrict q2 = rows[3][2],
                  *__restrict q3 = rows[3][3], *__restrict q4 = rows[3][4];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hiE = Most8(Most8(h0[i], Most8(h1[i], h2[i])), Most8(h3[i], h4[i]));
        const uint8_t loE = Least8(Least8(l0[i], Least8(l1[i], l2[i])), Least8(l3[i], l4[i]));
        const uint8_t hiP = Most8(Most8(p0[i], Most8(p1[i], p2[i])), Most8(p3[i], p4[i]));
        const uint8_t loP = Least8(Least8(q0[i], Least8(q1[i], q2[i])), Least8(q3[i], q4[i]));
        const bool isEdge = edge[i] > limit;
        const uint8_t hi = isEdge ? hiE : hiP, lo = isEdge ? loE : loP;
        out[i] = static_cast<uint16_t>(uint32_t(hi) << 8 | lo);
    }
}

// Two windows five rows high, for output rows r and r + 1, as FiveRowBounds
// gives each: rows[kind][0 .. 5] are the row extremes of rows r - 2 .. r + 3,
// the four rows both windows share taken once.
BV_HOT_KERNEL void FiveRowBoundsTwo(const uint8_t* __restrict e0, const uint8_t* __restrict e1, uint8_t limit,
                                    const uint8_t* const (&rows)[4][6], uint16_t* __restrict out0,
                                    uint16_t* __restrict out1, size_t n)
{
    const uint8_t *__restrict h0 = rows[0][0], *__restrict h1 = rows[0][1], *__restrict h2 = rows[0][2],
                  *__restrict h3 = rows[0][3], *__restrict h4 = rows[0][4], *__restrict h5 = rows[0][5];
    const uint8_t *__restrict l0 = rows[1][0], *__restrict l1 = rows[1][1], *__restrict l2 = rows[1][2],
                  *__restrict l3 = rows[1][3], *__restrict l4 = rows[1][4], *__restrict l5 = rows[1][5];
    const uint8_t *__restrict p0 = rows[2][0], *__restrict p1 = rows[2][1], *__restrict p2 = rows[2][2],
                  *__restrict p3 = rows[2][3], *__restrict p4 = rows[2][4], *__restrict p5 = rows[2][5];
    const uint8_t *__restrict q0 = rows[3][0], *__restrict q1 = rows[3][1], *__restrict q2 = rows[3][2],
                  *__restrict q3 = rows[3][3], *__restrict q4 = rows[3][4], *__restrict q5 = rows[3][5];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hiC = Most8(Most8(h1[i], h2[i]), Most8(h3[i], h4[i]));
        const uint8_t loC = Least8(Least8(l1[i], l2[i]), Least8(l3[i], l4[i]));
        const uint8_t hiPC = Most8(Most8(p1[i], p2[i]), Most8(p3[i], p4[i]));
        const uint8_t loPC = Least8(Least8(q1[i], q2[i]), Least8(q3[i], q4[i]));
        const uint8_t hiE0 = Most8(hiC, h0[i]), loE0 = Least8(loC, l0[i]);
        const uint8_t hiE1 = Most8(hiC, h5[i]), loE1 = Least8(loC, l5[i]);
        const uint8_t hiP0 = Most8(hiPC, p0[i]), loP0 = Least8(loPC, q0[i]);
        const uint8_t hiP1 = Most8(hiPC, p5[i]), loP1 = Least8(loPC, q5[i]);
        const bool edge0 = e0[i] > limit, edge1 = e1[i] > limit;
        const uint8_t hi0 = edge0 ? hiE0 : hiP0, lo0 = edge0 ? loE0 : loP0;
        const uint8_t hi1 = edge1 ? hiE1 : hiP1, lo1 = edge1 ? loE1 : loP1;
        out0[i] = static_cast<uint16_t>(uint32_t(hi0) << 8 | lo0);
        out1[i] = static_cast<uint16_t>(uint32_t(hi1) << 8 | lo1);
    }
}

// An edge pixel's bounds from the extremes of its whole window, any other's
// from those of the window's plain pixels: upper level in the high byte,
// lower in the low byte.
BV_HOT_KERNEL void PackBounds(const uint8_t* __restrict edge, uint8_t limit, const uint8_t* __restrict hiE,
                              const uint8_t* __restrict loE, const uint8_t* __restrict hiP,
                              const uint8_t* __restrict loP, uint16_t* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const bool isEdge = edge[i] > limit;
        const uint8_t hi = isEdge ? hiE[i] : hiP[i], lo = isEdge ? loE[i] : loP[i];
        out[i] = static_cast<uint16_t>(uint32_t(hi) << 8 | lo);
    }
}

// The largest step from each of n pixels to its four direct neighbours,
// in 8-bit units (mid has a pixel either side).
BV_HOT_KERNEL void EdgeSteps(const uint16_t* __restrict up, const uint16_t* __restrict mid, const uint16_t* __restrict down,
                             uint8_t* __restrict edge, size_t n)
{
    // In 16 bits: a step is the larger value less the smaller.
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = mid[i], l = mid[i - 1], r = mid[i + 1], u = up[i], d = down[i];
        const uint16_t a = uint16_t(Most(v, l) - Least(v, l)), b = uint16_t(Most(v, r) - Least(v, r));
        const uint16_t c = uint16_t(Most(v, u) - Least(v, u)), e = uint16_t(Most(v, d) - Least(v, d));
        edge[i] = static_cast<uint8_t>(Most(Most(a, b), Most(c, e)) >> 8);
    }
}

// ------------------------------------------------ kernel passes
//
// A kernel pass correlates a plane with an integer kernel, the edge samples
// repeated, and truncates each sum over the divisor toward zero (then limits
// it to 0..65535).  Kernel rows with the same weights are summed down the
// columns first (a symmetric kernel has about half as many different rows),
// then each such row's taps run along the summed row, in tiles of columns
// that stay in the first-level cache.  While every sum stays below 2^24 in
// magnitude the sums are exact in float, and so is the truncated quotient (a
// float quotient of such integers never crosses an integer it does not
// equal); otherwise in 64-bit integers.  Either way every output value is
// the exact integer result, whatever the order of the sums or the split of
// the rows over the threads.

constexpr int32_t kTileColumns = 1024;

struct KernelRowGroup {
    std::vector<int32_t> dys;      // the kernel rows with these weights, as row offsets
    std::vector<int32_t> offsets;  // each tap's index into the summed row
    std::vector<int32_t> weights;
    std::vector<float> floatWeights;  // the same, for float sums
};

struct KernelPlan {
    std::vector<KernelRowGroup> groups;
    int32_t dxMin = 0, span = 1;  // the leftmost column offset, the kernel's width
    int32_t divisor = 1;
    bool exactInFloat = true;
    // Exact in float with three groups of 3, 5 and 5 taps: the groups in
    // that order.
    bool threeFiveFive = false;
    int32_t threeFiveFiveOrder[3] = {0, 1, 2};
    // Exact in float, 5 x 5 with the anchor in the middle and the same
    // weights mirrored across both middle lines: the kernel is summed as
    // three column weightings (columns 0, +-1, +-2 from the middle) of the
    // row sums S0 = row y, S1 = rows y +- 1, S2 = rows y +- 2, each taken
    // once per column and then added along the row at 0, +-1 and +-2.
    bool mirrored5 = false;
    float columnWeights[3][3] = {};  // [d][k]: the weight at column +-d, row +-k
    // Exact in float over a divisor d above 0: the smallest float not below
    // 1 / d, and whether every sum's product with it, truncated, is the
    // truncated quotient (no division needed; see MakeKernelPlan).
    float inverse = 0;
    bool productQuotients = false;
    // No weight below 0 and their total at most d: every quotient lies in
    // 0..65535 already.
    bool quotientsInRange = false;
};

bool MakeKernelPlan(const CIterAntiBlur::Kernel& k, KernelPlan& plan)
{
    if (k.width < 1 || k.height < 1 || k.divisor == 0 || k.weights.size() < size_t(k.width) * size_t(k.height))
        return false;
    plan = KernelPlan();
    plan.dxMin = -k.anchorX;
    plan.span = k.width;
    plan.divisor = k.divisor;
    int64_t magnitude = 0;
    for (int32_t i = 0; i < k.height; ++i) {
        const int32_t* row = k.weights.data() + size_t(i) * size_t(k.width);
        if (std::all_of(row, row + k.width, [](int32_t v) { return v == 0; })) continue;
        for (int32_t j = 0; j < k.width; ++j) magnitude += std::abs(int64_t(row[j]));
        KernelRowGroup* group = nullptr;
        for (KernelRowGroup& g : plan.groups) {
            const int32_t* first = k.weights.data() + size_t(g.dys.front() + k.anchorY) * size_t(k.width);
            if (std::equal(row, row + k.width, first)) group = &g;
        }
        if (!group) {
            group = &plan.groups.emplace_back();
            for (int32_t j = 0; j < k.width; ++j)
                if (row[j] != 0) {
                    group->offsets.push_back(j);
                    group->weights.push_back(row[j]);
                    group->floatWeights.push_back(static_cast<float>(row[j]));
                }
        }
        group->dys.push_back(i - k.anchorY);
    }
    plan.exactInFloat = magnitude * 65535 < (int64_t(1) << 24);
    if (plan.exactInFloat && k.divisor > 0) {
        // A sum s = k d + j (0 <= j < d) of at most S times p = s inverse =
        // (s / d)(1 + delta) is at least k, so rounded it is at least k; it
        // stays below k + 1 once rounded while s delta + (k + 1) d 2^-24 < 1,
        // which S delta + (S + d) 2^-24 < 1 ensures.  A sum below 0 gives a
        // product of 0 or below, limited to 0 as the quotient is.
        const double d = k.divisor;
        float inverse = 1.0f / static_cast<float>(k.divisor);
        if (double(inverse) * d < 1.0) inverse = std::nextafter(inverse, 1.0f);
        const double delta = double(inverse) * d - 1.0;
        int64_t positive = 0;
        bool negative = false;
        for (size_t i = 0; i < size_t(k.width) * size_t(k.height); ++i) {
            positive += std::max<int64_t>(k.weights[i], 0);
            negative = negative || k.weights[i] < 0;
        }
        const double S = double(positive) * 65535.0;
        plan.inverse = inverse;
        plan.productQuotients = S * delta + (S + d) * std::ldexp(1.0, -24) < 1.0;
        plan.quotientsInRange = !negative && positive <= k.divisor;
    }
    if (plan.exactInFloat && k.width == 5 && k.height == 5 && k.anchorX == 2 && k.anchorY == 2) {
        auto at = [&](int32_t i, int32_t j) { return k.weights[size_t(i) * 5 + size_t(j)]; };
        bool mirrored = true;
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t j = 0; j < 5; ++j) mirrored = mirrored && at(i, j) == at(4 - i, j) && at(i, j) == at(i, 4 - j);
        plan.mirrored5 = mirrored;
        for (int32_t d = 0; d < 3; ++d)
            for (int32_t r = 0; r < 3; ++r) plan.columnWeights[d][r] = static_cast<float>(at(2 + r, 2 + d));
    }
    if (plan.exactInFloat && plan.groups.size() == 3) {
        int32_t three = -1, five[2] = {-1, -1}, fives = 0;
        for (int32_t i = 0; i < 3; ++i) {
            const size_t taps = plan.groups[size_t(i)].offsets.size();
            if (taps == 3 && three < 0)
                three = i;
            else if (taps == 5 && fives < 2)
                five[fives++] = i;
        }
        if (three >= 0 && fives == 2) {
            plan.threeFiveFive = true;
            plan.threeFiveFiveOrder[0] = three;
            plan.threeFiveFiveOrder[1] = five[0];
            plan.threeFiveFiveOrder[2] = five[1];
        }
    }
    return true;
}

BV_HOT_KERNEL void AddWeightedRow(float* __restrict acc, const float* __restrict row, float weight, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) acc[i] += weight * row[i];
}

// Several taps of one summed row at a time (sums of exact integers below
// 2^24 are exact in any order).
BV_HOT_KERNEL void AddFiveTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n)
{
    const float *__restrict a = s + o[0], *__restrict b = s + o[1], *__restrict c = s + o[2], *__restrict d = s + o[3],
                *__restrict e = s + o[4];
    const float wa = wt[0], wb = wt[1], wc = wt[2], wd = wt[3], we = wt[4];
    for (int32_t i = 0; i < n; ++i) acc[i] += wa * a[i] + wb * b[i] + wc * c[i] + wd * d[i] + we * e[i];
}

BV_HOT_KERNEL void AddThreeTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n)
{
    const float *__restrict a = s + o[0], *__restrict b = s + o[1], *__restrict c = s + o[2];
    const float wa = wt[0], wb = wt[1], wc = wt[2];
    for (int32_t i = 0; i < n; ++i) acc[i] += wa * a[i] + wb * b[i] + wc * c[i];
}

// A kernel of three row groups with 3, 5 and 5 taps (the symmetric 5 x 5
// ones) straight into the quotients: one loop, no sums stored between the
// groups (exact integers below 2^24 in any order, as above).
BV_HOT_KERNEL void ThreeFiveFiveQuotients(const float* __restrict s0, const int32_t* o0, const float* w0,
                                          const float* __restrict s1, const int32_t* o1, const float* w1,
                                          const float* __restrict s2, const int32_t* o2, const float* w2, float divisor,
                                          uint16_t* __restrict out, int32_t n)
{
    const float *__restrict a0 = s0 + o0[0], *__restrict b0 = s0 + o0[1], *__restrict c0 = s0 + o0[2];
    const float *__restrict a1 = s1 + o1[0], *__restrict b1 = s1 + o1[1], *__restrict c1 = s1 + o1[2],
                *__restrict d1 = s1 + o1[3], *__restrict e1 = s1 + o1[4];
    const float *__restrict a2 = s2 + o2[0], *__restrict b2 = s2 + o2[1], *__restrict c2 = s2 + o2[2],
                *__restrict d2 = s2 + o2[3], *__restrict e2 = s2 + o2[4];
    const float wa0 = w0[0], wb0 = w0[1], wc0 = w0[2];
    const float wa1 = w1[0], wb1 = w1[1], wc1 = w1[2], wd1 = w1[3], we1 = w1[4];
    const float wa2 = w2[0], wb2 = w2[1], wc2 = w2[2], wd2 = w2[3], we2 = w2[4];
    for (int32_t i = 0; i < n; ++i) {
        const float acc = (wa0 * a0[i] + wb0 * b0[i] + wc0 * c0[i]) +
                          (wa1 * a1[i] + wb1 * b1[i] + wc1 * c1[i] + wd1 * d1[i] + we1 * e1[i]) +
                          (wa2 * a2[i] + wb2 * b2[i] + wc2 * c2[i] + wd2 * d2[i] + we2 * e2[i]);
        out[i] = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(acc / divisor), 0, 65535));
    }
}

// The three column weightings of a mirrored 5 x 5 kernel over n columns of
// the rows y - 2 .. y + 2 (exact integers below 2^24 in float).
BV_HOT_KERNEL void MirroredColumns(const uint16_t* __restrict up2, const uint16_t* __restrict up1,
                                   const uint16_t* __restrict mid, const uint16_t* __restrict down1,
                                   const uint16_t* __restrict down2, const float* cw, float* __restrict v0,
                                   float* __restrict v1, float* __restrict v2, int32_t n)
{
    const float a0 = cw[0], a1 = cw[1], a2 = cw[2], b0 = cw[3], b1 = cw[4], b2 = cw[5], c0 = cw[6], c1 = cw[7], c2 = cw[8];
    for (int32_t i = 0; i < n; ++i) {
        const float s0 = static_cast<float>(mid[i]);
        const float s1 = static_cast<float>(int32_t(up1[i]) + int32_t(down1[i]));
        const float s2 = static_cast<float>(int32_t(up2[i]) + int32_t(down2[i]));
        v0[i] = a0 * s0 + a1 * s1 + a2 * s2;
        v1[i] = b0 * s0 + b1 * s1 + b2 * s2;
        v2[i] = c0 * s0 + c1 * s1 + c2 * s2;
    }
}

// How the kernel's float sums become quotients: as products with the
// plan's inverse where that is exact for every sum (see MakeKernelPlan), else
// as float quotients; each loop below runs once for each, so the choice is
// made per row, not per value.
struct FloatDivisor {
    float divisor = 1, inverse = 0;
    bool byProduct = false;
};
struct ByProduct {
    float inverse;
    float operator()(float sum) const { return sum * inverse; }
};
struct ByDivision {
    float divisor;
    float operator()(float sum) const { return sum / divisor; }
};
inline FloatDivisor QuotientsOf(const KernelPlan& plan)
{
    return {static_cast<float>(plan.divisor), plan.inverse, plan.productQuotients};
}
template <class Run> inline void WithQuotients(const FloatDivisor& d, Run run)
{
    if (d.byProduct)
        run(ByProduct{d.inverse});
    else
        run(ByDivision{d.divisor});
}

// The weightings added along the row (index i + 2 of each is column i)
// straight into the quotients.
template <class Over>
inline int32_t MirroredQuotient(const float* __restrict v0, const float* __restrict v1, const float* __restrict v2,
                                Over over, int32_t i)
{
    const float acc = v0[i + 2] + (v1[i + 1] + v1[i + 3]) + (v2[i] + v2[i + 4]);
    return std::clamp(static_cast<int32_t>(over(acc)), 0, 65535);
}

BV_HOT_KERNEL void MirroredRowQuotients(const float* __restrict v0, const float* __restrict v1,
                                        const float* __restrict v2, FloatDivisor d, uint16_t* __restrict out, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(MirroredQuotient(v0, v1, v2, over, i));
    });
}

// The same quotients handed straight to the wavefront's two uses: the
// residual obs - value + 32768, and the correction of x, free (limited to
// 0..65535) or with the full reach inside the bounds (as
// ResidualValues, CorrectionValues and FullReachCorrectionValues).
BV_HOT_KERNEL void MirroredRowResiduals(const float* __restrict v0, const float* __restrict v1,
                                        const float* __restrict v2, FloatDivisor d, const uint16_t* __restrict obs,
                                        uint16_t* __restrict out, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint16_t>(std::clamp(int32_t(obs[i]) - MirroredQuotient(v0, v1, v2, over, i) + 32768, 0, 65535));
    });
}

BV_HOT_KERNEL void MirroredRowFreeCorrection(const float* __restrict v0, const float* __restrict v1,
                                             const float* __restrict v2, FloatDivisor d, uint16_t* __restrict x, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i)
            x[i] = static_cast<uint16_t>(std::clamp(int32_t(x[i]) + MirroredQuotient(v0, v1, v2, over, i) - 32768, 0, 65535));
    });
}

BV_HOT_KERNEL void MirroredRowFullReachCorrection(const float* __restrict v0, const float* __restrict v1,
                                                  const float* __restrict v2, FloatDivisor d,
                                                  const uint16_t* __restrict bounds, uint16_t* __restrict x, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = int32_t(x[i]) + MirroredQuotient(v0, v1, v2, over, i) - 32768;
            const int32_t upper = int32_t(bounds[i] | 0xFF), lower = int32_t(bounds[i] & 0xFF) << 8;
            x[i] = static_cast<uint16_t>(std::max(std::min(v, upper), lower));
        }
    });
}

// The mirrored 5 x 5 kernel over a whole row of n columns (rows y - 2 ..
// y + 2; columns beyond the row repeat its edge columns) on AVX-512, sixteen
// columns a step: the three column weightings stay in registers and the sums
// along the row take their neighbours from the blocks beside them (lanes
// shifted across two vectors), so nothing is stored between the two sums.
// The same exact integers in float as the loops above, so the same values.
// `use` takes the quotients as those loops do (Quotients: stored as they are).
enum class MirroredUse { Quotients, Residuals, FreeCorrection, FullReachCorrection };

#if BV_X86_AVX2_KERNELS
#define BV_AVX512_KERNEL __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
// GCC 12's AVX-512 headers read an undefined register on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct MirroredWeightings512 {
    __m512 v0, v1, v2;
};

BV_AVX512_KERNEL inline __m512i Load16To32(const uint16_t* p, __mmask16 m)
{
    return _mm512_maskz_cvtepu16_epi32(m, _mm256_maskz_loadu_epi16(m, p));
}

// (Zero-masked forms where the plain intrinsic starts from an undefined
// register, which the compiler warns about.)
constexpr __mmask16 kAllLanes = 0xFFFF;

BV_AVX512_KERNEL inline __m512 ToFloat(__m512i v) { return _mm512_maskz_cvtepi32_ps(kAllLanes, v); }

BV_AVX512_KERNEL inline __m512 Lane(__m512 v, int32_t i)
{
    return _mm512_maskz_permutexvar_ps(kAllLanes, _mm512_set1_epi32(i), v);
}

// Lanes beyond the row (outside m) take lane `last`'s value.
BV_AVX512_KERNEL inline __m512 EdgeFill(__m512 v, __mmask16 m, int32_t last)
{
    return _mm512_mask_blend_ps(m, Lane(v, last), v);
}

// The lanes of the 32 values lo, hi from lane k on.
template <int k> BV_AVX512_KERNEL inline __m512 Across(__m512 lo, __m512 hi)
{
    return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(hi), _mm512_castps_si512(lo), k));
}

// The sixteen columns from `at` on that lie in the row of n columns.
inline __mmask16 RowMask(int32_t at, int32_t n)
{
    const int32_t valid = n - at;
    return valid >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << valid) - 1u);
}

// The column weightings of the sixteen columns from `at` on; lanes beyond
// the row take the last column's.
BV_AVX512_KERNEL inline MirroredWeightings512 Weightings512(const uint16_t* const rows[5], const __m512 w[9], int32_t at,
                                                             int32_t n)
{
    const __mmask16 m = RowMask(at, n);
    const __m512 s0 = ToFloat(Load16To32(rows[2] + at, m));
    const __m512 s1 = ToFloat(_mm512_add_epi32(Load16To32(rows[1] + at, m), Load16To32(rows[3] + at, m)));
    const __m512 s2 = ToFloat(_mm512_add_epi32(Load16To32(rows[0] + at, m), Load16To32(rows[4] + at, m)));
    MirroredWeightings512 r{_mm512_fmadd_ps(w[2], s2, _mm512_fmadd_ps(w[1], s1, _mm512_mul_ps(w[0], s0))),
                            _mm512_fmadd_ps(w[5], s2, _mm512_fmadd_ps(w[4], s1, _mm512_mul_ps(w[3], s0))),
                            _mm512_fmadd_ps(w[8], s2, _mm512_fmadd_ps(w[7], s1, _mm512_mul_ps(w[6], s0)))};
    if (m != 0xFFFF) {
        r.v1 = EdgeFill(r.v1, m, n - at - 1);
        r.v2 = EdgeFill(r.v2, m, n - at - 1);
    }
    return r;
}

// The sums over the divisor, truncated toward zero: the product with the
// plan's inverse where that is exact (a division takes longer than all the
// kernel's other steps for sixteen values), else the quotient.
BV_AVX512_KERNEL inline __m512i Quotient(__m512 sum, __m512 d, __m512 inverse, bool byProduct)
{
    return _mm512_maskz_cvttps_epi32(kAllLanes, byProduct ? _mm512_mul_ps(sum, inverse) : _mm512_div_ps(sum, d));
}

template <MirroredUse use>
BV_AVX512_KERNEL void MirroredRowAvx512(const KernelPlan& plan, const uint16_t* const rows[5],
                                        const uint16_t* __restrict obs, const uint16_t* __restrict bounds,
                                        uint16_t* __restrict out, int32_t n)
{
    __m512 w[9];
    for (int k = 0; k < 9; ++k) w[k] = _mm512_set1_ps((&plan.columnWeights[0][0])[k]);
    const __m512 div = _mm512_set1_ps(static_cast<float>(plan.divisor)), inverse = _mm512_set1_ps(plan.inverse);
    const bool byProduct = plan.productQuotients, inRange = plan.quotientsInRange;
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(65535), half = _mm512_set1_epi32(32768);
    const __m512i low8 = _mm512_set1_epi32(0xFF);
    MirroredWeightings512 cur = Weightings512(rows, w, 0, n);
    __m512 prev1 = Lane(cur.v1, 0), prev2 = Lane(cur.v2, 0);
    for (int32_t at = 0; at < n; at += 16) {
        MirroredWeightings512 next;
        if (at + 16 < n) {
            next = Weightings512(rows, w, at + 16, n);
        } else {
            next.v1 = Lane(cur.v1, 15);
            next.v2 = Lane(cur.v2, 15);
        }
        const __m512 acc = _mm512_add_ps(_mm512_add_ps(cur.v0, _mm512_add_ps(Across<15>(prev1, cur.v1), Across<1>(cur.v1, next.v1))),
                                         _mm512_add_ps(Across<14>(prev2, cur.v2), Across<2>(cur.v2, next.v2)));
        __m512i q = Quotient(acc, div, inverse, byProduct);
        if (!inRange) q = _mm512_min_epi32(_mm512_max_epi32(q, zero), top);
        const __mmask16 m = RowMask(at, n);
        // (Values of 0 and more are stored with unsigned saturation: the
        // limit to 65535 on the way out.)
        __m512i v = q;
        if constexpr (use == MirroredUse::Residuals) {
            v = _mm512_max_epi32(_mm512_add_epi32(_mm512_sub_epi32(Load16To32(obs + at, m), q), half), zero);
        } else if constexpr (use == MirroredUse::FreeCorrection) {
            v = _mm512_max_epi32(_mm512_sub_epi32(_mm512_add_epi32(Load16To32(out + at, m), q), half), zero);
        } else if constexpr (use == MirroredUse::FullReachCorrection) {
            const __m512i b = Load16To32(bounds + at, m);
            const __m512i upper = _mm512_or_si512(b, low8), lower = _mm512_slli_epi32(_mm512_and_si512(b, low8), 8);
            v = _mm512_sub_epi32(_mm512_add_epi32(Load16To32(out + at, m), q), half);
            v = _mm512_max_epi32(_mm512_min_epi32(v, upper), lower);
        }
        _mm512_mask_cvtusepi32_storeu_epi16(out + at, m, v);
        prev1 = cur.v1;
        prev2 = cur.v2;
        cur = next;
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

BV_HOT_KERNEL void SetSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = static_cast<float>(s[i]);
}

BV_HOT_KERNEL void AddSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] += static_cast<float>(s[i]);
}

BV_HOT_KERNEL void SetSampleSums(float* __restrict sum, const uint16_t* __restrict s, const uint16_t* __restrict t, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = static_cast<float>(int32_t(s[i]) + int32_t(t[i]));
}

// Exact float sums (below 2^24) over an integer divisor, truncated toward
// zero and limited to 0..65535.
BV_HOT_KERNEL void FloatQuotients(const float* __restrict acc, float divisor, uint16_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(acc[i] / divisor), 0, 65535));
}

void AddWeightedRow(int64_t* acc, const int64_t* row, int64_t weight, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) acc[i] += weight * row[i];
}

void AddSamples(int64_t* sum, const uint16_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] += s[i];
}

void SetSamples(int64_t* sum, const uint16_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = s[i];
}

void SetSampleSums(int64_t* sum, const uint16_t* s, const uint16_t* t, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = int64_t(s[i]) + t[i];
}

// The working rows of one thread's kernel rows, kept from row to row.
template <class Sum> struct KernelScratch {
    std::vector<Sum> sums, acc;
    std::vector<uint16_t> values;
    void Fit(const KernelPlan& plan)
    {
        const size_t padded = size_t(kTileColumns + plan.span - 1);
        const size_t planes = std::max<size_t>(plan.groups.size(), plan.mirrored5 ? 3 : 0);
        if (sums.size() < planes * padded) sums.resize(planes * padded);
        if (acc.size() < size_t(kTileColumns)) acc.resize(kTileColumns);
        if (values.size() < size_t(kTileColumns)) values.resize(kTileColumns);
    }
};

// The kernel's values of rows y0..y1 of `in`, handed over a tile at a time:
// emit(y, x0, values, n) for columns x0 .. x0 + n - 1 of row y.
template <class Sum, class Emit>
void KernelRowsWith(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y0, int32_t y1, Emit& emit,
                    KernelScratch<Sum>& scratch)
{
    const int32_t w = in.width, h = in.height;
    const size_t W = size_t(w);
    const int32_t padded = kTileColumns + plan.span - 1;
    scratch.Fit(plan);
    std::vector<Sum>& sums = scratch.sums;
    std::vector<Sum>& acc = scratch.acc;
    std::vector<uint16_t>& values = scratch.values;
#if BV_X86_AVX2_KERNELS
    // The mirrored kernel on AVX-512: whole rows sixteen columns a step,
    // then handed over a tile at a time.
    if constexpr (std::is_floating_point_v<Sum>) {
        if (plan.mirrored5 && KernelVectorsInUse() == KernelVectors::Avx512) {
            if (values.size() < W) values.resize(W);
            for (int32_t y = y0; y < y1; ++y) {
                const uint16_t* rows[5];
                for (int32_t d = 0; d < 5; ++d) rows[d] = in.pixels + size_t(std::clamp(y + d - 2, 0, h - 1)) * W;
                MirroredRowAvx512<MirroredUse::Quotients>(plan, rows, nullptr, nullptr, values.data(), w);
                for (int32_t x0 = 0; x0 < w; x0 += kTileColumns)
                    emit(y, x0, values.data() + x0, std::min(kTileColumns, w - x0));
            }
            return;
        }
    }
#endif
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x0 = 0; x0 < w; x0 += kTileColumns) {
            const int32_t n = std::min(kTileColumns, w - x0);
            // The summed rows cover columns x0 + dxMin .. x0 + n - 1 + dxMax;
            // those beyond the plane repeat its edge columns.
            const int32_t c0 = x0 + plan.dxMin, len = n + plan.span - 1;
            const int32_t inside0 = std::clamp(-c0, 0, len), inside1 = std::clamp(w - c0, inside0, len);
            if constexpr (std::is_floating_point_v<Sum>) {
                if (plan.mirrored5) {
                    auto row = [&](int32_t dy) { return in.pixels + size_t(std::clamp(y + dy, 0, h - 1)) * W + (c0 + inside0); };
                    Sum *v0 = sums.data(), *v1 = v0 + padded, *v2 = v1 + padded;
                    MirroredColumns(row(-2), row(-1), row(0), row(1), row(2), &plan.columnWeights[0][0], v0 + inside0,
                                    v1 + inside0, v2 + inside0, inside1 - inside0);
                    // Each weighting of a column beyond the plane is that of
                    // the edge column.
                    for (Sum* v : {v0, v1, v2}) {
                        std::fill(v, v + inside0, v[inside0]);
                        std::fill(v + inside1, v + len, v[inside1 - 1]);
                    }
                    MirroredRowQuotients(v0, v1, v2, QuotientsOf(plan), values.data(), n);
                    emit(y, x0, values.data(), n);
                    continue;
                }
            }
            for (size_t gi = 0; gi < plan.groups.size(); ++gi) {
                const KernelRowGroup& g = plan.groups[gi];
                Sum* sum = sums.data() + gi * size_t(padded);
                auto row = [&](size_t i) { return in.pixels + size_t(std::clamp(y + g.dys[i], 0, h - 1)) * W; };
                // The inner columns: the first one or two rows set the sums,
                // any others add to them.
                size_t next = 1;
                if (g.dys.size() >= 2) {
                    SetSampleSums(sum + inside0, row(0) + (c0 + inside0), row(1) + (c0 + inside0), inside1 - inside0);
                    next = 2;
                } else {
                    SetSamples(sum + inside0, row(0) + (c0 + inside0), inside1 - inside0);
                }
                for (size_t i = next; i < g.dys.size(); ++i)
                    AddSamples(sum + inside0, row(i) + (c0 + inside0), inside1 - inside0);
                // The columns beyond the plane repeat its edge columns.
                Sum first = 0, last = 0;
                for (size_t i = 0; i < g.dys.size(); ++i) {
                    first += static_cast<Sum>(row(i)[0]);
                    last += static_cast<Sum>(row(i)[w - 1]);
                }
                std::fill(sum, sum + inside0, first);
                std::fill(sum + inside1, sum + len, last);
            }
            if constexpr (std::is_floating_point_v<Sum>) {
                if (plan.threeFiveFive) {
                    const int32_t* order = plan.threeFiveFiveOrder;
                    const KernelRowGroup &g0 = plan.groups[size_t(order[0])], &g1 = plan.groups[size_t(order[1])],
                                         &g2 = plan.groups[size_t(order[2])];
                    ThreeFiveFiveQuotients(sums.data() + size_t(order[0]) * size_t(padded), g0.offsets.data(),
                                           g0.floatWeights.data(), sums.data() + size_t(order[1]) * size_t(padded),
                                           g1.offsets.data(), g1.floatWeights.data(),
                                           sums.data() + size_t(order[2]) * size_t(padded), g2.offsets.data(),
                                           g2.floatWeights.data(), static_cast<float>(plan.divisor), values.data(), n);
                    emit(y, x0, values.data(), n);
                    continue;
                }
            }
            std::fill(acc.begin(), acc.begin() + n, Sum(0));
            for (size_t gi = 0; gi < plan.groups.size(); ++gi) {
                const KernelRowGroup& g = plan.groups[gi];
                const Sum* sum = sums.data() + gi * size_t(padded);
                size_t t = 0;
                if constexpr (std::is_floating_point_v<Sum>) {
                    for (; t + 5 <= g.offsets.size(); t += 5)
                        AddFiveTaps(acc.data(), sum, g.offsets.data() + t, g.floatWeights.data() + t, n);
                    for (; t + 3 <= g.offsets.size(); t += 3)
                        AddThreeTaps(acc.data(), sum, g.offsets.data() + t, g.floatWeights.data() + t, n);
                }
                for (; t < g.offsets.size(); ++t)
                    AddWeightedRow(acc.data(), sum + g.offsets[t], static_cast<Sum>(g.weights[t]), n);
            }
            if constexpr (std::is_floating_point_v<Sum>) {
                FloatQuotients(acc.data(), static_cast<float>(plan.divisor), values.data(), n);
            } else {
                for (int32_t i = 0; i < n; ++i)
                    values[size_t(i)] = static_cast<uint16_t>(std::clamp<int64_t>(acc[size_t(i)] / plan.divisor, 0, 65535));
            }
            emit(y, x0, values.data(), n);
        }
}

template <class Sum, class Emit>
void KernelRowsAs(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y0, int32_t y1, Emit& emit)
{
    KernelScratch<Sum> scratch;
    KernelRowsWith<Sum>(plan, in, y0, y1, emit, scratch);
}

// One row of a kernel pass, in float or 64-bit sums as the plan allows.
struct RowScratch {
    KernelScratch<float> f;
    KernelScratch<int64_t> i;
};
template <class Emit> void KernelRow(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y, Emit& emit, RowScratch& s)
{
    if (plan.exactInFloat)
        KernelRowsWith<float>(plan, in, y, y + 1, emit, s.f);
    else
        KernelRowsWith<int64_t>(plan, in, y, y + 1, emit, s.i);
}

// A kernel pass over the rows of `in` as a row pass; emit as above.
template <class Emit> int KernelPass(CAlgorithm* a, const CIterAntiBlur::Kernel& k, const PlaneBuffer16& in, Emit emit)
{
    KernelPlan plan;
    if (!in.HasPixels() || !MakeKernelPlan(k, plan)) return 0;
    return RunRows(a, in.height, [&](int32_t y0, int32_t y1) {
        if (plan.exactInFloat)
            KernelRowsAs<float>(plan, in, y0, y1, emit);
        else
            KernelRowsAs<int64_t>(plan, in, y0, y1, emit);
        return 1;
    }, 4);
}


// The rows of the fused rounds are cut into blocks of this many rows.
constexpr int32_t kFusedBlockRows = 24;

// Two kernel passes where the second reads what the first made from x and
// changes x: first(y, x0, v, n) gets the values of k1 over x (and writes
// them, in some form, into row y of `mid`); then second(y, x0, v, n) gets
// those of k2 over mid and may change row y of x only.  The values are
// those of the two passes one after the other, with one sweep over memory:
// within a block of rows the first kernel's rows run just ahead of the
// second's (a row of x is changed only once no row of mid still to be made
// reads it), and the rows of mid next to a block's edges, which the blocks
// beside it read or which read rows of x those blocks change, are made in a
// short pass before.
template <class First, class Second>
int FusedRound(CAlgorithm* a, const CIterAntiBlur::Kernel& k1, const PlaneBuffer16& x, const CIterAntiBlur::Kernel& k2,
               const PlaneBuffer16& mid, First first, Second second)
{
    KernelPlan p1, p2;
    if (!x.HasPixels() || !MakeKernelPlan(k1, p1) || !MakeKernelPlan(k2, p2)) return 0;
    auto rows = [](const KernelPlan& p, int32_t& lo, int32_t& hi) {
        lo = 0;
        hi = 0;
        for (const KernelRowGroup& g : p.groups)
            for (int32_t dy : g.dys) {
                lo = std::min(lo, dy);
                hi = std::max(hi, dy);
            }
    };
    int32_t d1min, d1max, d2min, d2max;
    rows(p1, d1min, d1max);
    rows(p2, d2min, d2max);
    const int32_t reach = std::max({-d1min, d1max, -d2min, d2max});
    // A row of mid made as the second pass reaches row y must read no row
    // of x above y; kernels that reach far fall back to two passes.
    if (d2max + d1min < 0 || 2 * reach > kFusedBlockRows) {
        return KernelPass(a, k1, x, first) && KernelPass(a, k2, mid, second);
    }
    const int32_t h = x.height;
    const int32_t blocks = (h + kFusedBlockRows - 1) / kFusedBlockRows;
    auto edgeRow = [&](int32_t m, int32_t y0, int32_t y1) { return (y0 > 0 && m < y0 + reach) || (y1 < h && m >= y1 - reach); };
    if (!RunRows(a, blocks, [&](int32_t b0, int32_t b1) {
            RowScratch s;
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t y0 = b * kFusedBlockRows, y1 = std::min(h, y0 + kFusedBlockRows);
                for (int32_t m = y0; m < y1; ++m)
                    if (edgeRow(m, y0, y1)) KernelRow(p1, x, m, first, s);
            }
            return 1;
        }))
        return 0;
    return RunRows(a, blocks, [&](int32_t b0, int32_t b1) {
        RowScratch s1, s2;
        for (int32_t b = b0; b < b1; ++b) {
            const int32_t y0 = b * kFusedBlockRows, y1 = std::min(h, y0 + kFusedBlockRows);
            int32_t next = y0;
            for (int32_t y = y0; y < y1; ++y) {
                for (const int32_t upTo = std::min(y1 - 1, y + d2max); next <= upTo; ++next)
                    if (!edgeRow(next, y0, y1)) KernelRow(p1, x, next, first, s1);
                KernelRow(p2, mid, y, second, s2);
            }
        }
        return 1;
    });
}

// Several rounds of x += K'(obs - K(x) + 32768) - 32768 with a mirrored
// 5 x 5 kernel (K' = K), each correction held as `hold` says, in one sweep
// over memory instead of two passes per round.  The plane is cut into tiles
// of columns; a tile works on its own copy of its columns and of `halo`
// more on either side (4 per round: each kernel pass reads two columns
// beyond a value), so it needs nothing a neighbour changes, and writes its
// own columns only, whose values are those of the rounds one by one, into
// `spare`, which then trades its storage with x (the tiles beside it still
// read x as it was).
// Inside a tile the rounds run as a wavefront down the rows: round i's
// residual row m and its correction of row m - 2 follow round i - 1's by
// four rows, so every row a step reads holds the version the rounds one by
// one would give it; each round keeps its residual rows in a ring of eight.
// start(at, xRow, n) gives a tile its copy of n values of x from index `at`
// on (x's own, or values x would be given by a pass before the rounds);
// The kernel's quotients go straight into the residual and the correction
// (no row of them stored between).  All the rounds are one row
// pass (one wait for the slowest thread instead of two per round), and a
// tile's rows stay in the second-level cache from round to round; the
// price is the halo's columns, worked out twice.
constexpr int32_t kWaveTileColumns = 384;
constexpr int32_t kWaveRing = 8;

struct WaveScratch {
    std::vector<uint16_t> x, rings, values;
    std::vector<float> v;
};

// The column weightings of one row of the kernel over the copy's rows (n
// columns and two more either side, which repeat the edge columns), ready
// for the sums along the row: v0, v1, v2 at v, v + n + 4, v + 2 (n + 4).
inline void MirroredKernelColumns(const KernelPlan& plan, const uint16_t* const rows[5], int32_t n, float* v)
{
    const size_t stride = size_t(n) + 4;
    float *v0 = v, *v1 = v + stride, *v2 = v + 2 * stride;
    MirroredColumns(rows[0], rows[1], rows[2], rows[3], rows[4], &plan.columnWeights[0][0], v0 + 2, v1 + 2, v2 + 2, n);
    for (float* p : {v0, v1, v2}) {
        p[0] = p[1] = p[2];
        p[n + 2] = p[n + 3] = p[n + 1];
    }
}

// One row's residuals obs - K(x) + 32768 (rows: x's rows y - 2 .. y + 2),
// with v as scratch for the column weightings.
inline void MirroredResidualRow(const KernelPlan& plan, bool wide, const uint16_t* const rows[5],
                                const uint16_t* obs, uint16_t* out, int32_t n, float* v)
{
#if BV_X86_AVX2_KERNELS
    if (wide)
        return MirroredRowAvx512<MirroredUse::Residuals>(plan, rows, obs, nullptr, out, n);
#endif
    const size_t stride = size_t(n) + 4;
    MirroredKernelColumns(plan, rows, n, v);
    MirroredRowResiduals(v, v + stride, v + 2 * stride, QuotientsOf(plan), obs, out, n);
}

// x (n values of the copy, the plane's from index `at` on) takes the
// correction K'(r) (rows: the residual's rows y - 2 .. y + 2), held as
// `hold` says.
inline void MirroredCorrectionRow(const KernelPlan& plan, bool wide, const uint16_t* const rows[5],
                                  const CorrectionHold& hold, size_t at, uint16_t* x, uint16_t* values, int32_t n,
                                  float* v)
{
#if BV_X86_AVX2_KERNELS
    if (wide) {
        if (hold.upper) {
            MirroredRowAvx512<MirroredUse::Quotients>(plan, rows, nullptr, nullptr, values, n);
            CorrectRun(hold, at, x, values, size_t(n));
        } else if (hold.bounds) {
            MirroredRowAvx512<MirroredUse::FullReachCorrection>(plan, rows, nullptr, hold.bounds->pixels + at, x, n);
        } else {
            MirroredRowAvx512<MirroredUse::FreeCorrection>(plan, rows, nullptr, nullptr, x, n);
        }
        return;
    }
#endif
    const FloatDivisor divisor = QuotientsOf(plan);
    const size_t stride = size_t(n) + 4;
    const float *v0 = v, *v1 = v + stride, *v2 = v + 2 * stride;
    MirroredKernelColumns(plan, rows, n, v);
    if (hold.upper) {
        MirroredRowQuotients(v0, v1, v2, divisor, values, n);
        CorrectRun(hold, at, x, values, size_t(n));
    } else if (hold.bounds) {
        MirroredRowFullReachCorrection(v0, v1, v2, divisor, hold.bounds->pixels + at, x, n);
    } else {
        MirroredRowFreeCorrection(v0, v1, v2, divisor, x, n);
    }
}

template <class Start>
int WavefrontRounds(CAlgorithm* a, const KernelPlan& plan, const PlaneBuffer16& obs, PlaneBuffer16& x, PlaneBuffer16& spare,
                    int32_t rounds, Start start, const CorrectionHold& hold)
{
    const int32_t w = x.width, h = x.height;
    if (rounds <= 0) return 1;
    if (!spare.Create(w, h)) return 0;
    const size_t W = size_t(w);
    const int32_t halo = 4 * rounds;
    const int32_t tiles = (w + kWaveTileColumns - 1) / kWaveTileColumns;
    const bool wide = KernelVectorsInUse() == KernelVectors::Avx512;
    if (!RunRows(a, tiles, [&](int32_t t0, int32_t t1) {
        WaveScratch s;
        for (int32_t t = t0; t < t1; ++t) {
            const int32_t X0 = t * kWaveTileColumns, X1 = std::min(w, X0 + kWaveTileColumns);
            const int32_t a0 = std::max(0, X0 - halo), b0 = std::min(w, X1 + halo), n = b0 - a0;
            const size_t N = size_t(n);
            try {
                s.x.resize(size_t(h) * N);
                s.rings.resize(size_t(rounds) * kWaveRing * N);
                s.values.resize(N);
                s.v.resize(3 * (N + 4));
            } catch (const std::bad_alloc&) {
                return 0;
            }
            for (int32_t y = 0; y < h; ++y)
                start(size_t(y) * W + size_t(a0), s.x.data() + size_t(y) * N, N);
            auto xRow = [&](int32_t y) { return s.x.data() + size_t(std::clamp(y, 0, h - 1)) * N; };
            auto ringRow = [&](int32_t i, int32_t y) {
                return s.rings.data() + (size_t(i) * kWaveRing + size_t(std::clamp(y, 0, h - 1) % kWaveRing)) * N;
            };
            const uint16_t* rows[5];
            for (int32_t step = 0; step < h + 4 * rounds; ++step)
                for (int32_t i = 0; i < rounds; ++i) {
                    const int32_t m = step - 4 * i;
                    if (m >= 0 && m < h) {
                        for (int32_t d = 0; d < 5; ++d) rows[d] = xRow(m + d - 2);
                        MirroredResidualRow(plan, wide, rows, obs.pixels + size_t(m) * W + size_t(a0), ringRow(i, m), n,
                                            s.v.data());
                    }
                    const int32_t y = m - 2;
                    if (y >= 0 && y < h) {
                        for (int32_t d = 0; d < 5; ++d) rows[d] = ringRow(i, y + d - 2);
                        MirroredCorrectionRow(plan, wide, rows, hold, size_t(y) * W + size_t(a0),
                                              s.x.data() + size_t(y) * N, s.values.data(), n, s.v.data());
                    }
                }
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(spare.pixels + size_t(y) * W + size_t(X0), s.x.data() + size_t(y) * N + size_t(X0 - a0),
                            size_t(X1 - X0) * sizeof(uint16_t));
        }
        return 1;
    }))
        return 0;
    x.Swap(spare);
    return 1;
}

// `rounds` rounds of x += K'(obs - K(x) + 32768) - 32768 through `spare`
// (the residual), each correction held as `hold` says: as a wavefront over tiles where `wave` is given (`start`
// making each tile's first values), else round by round, each round's two
// kernel passes fused.
template <class Start>
int ResidualRounds(CAlgorithm* a, const CIterAntiBlur::Kernel& k, const CIterAntiBlur::Kernel& mirrored,
                   const KernelPlan* wave, const PlaneBuffer16& obs, PlaneBuffer16& x, PlaneBuffer16& spare,
                   int32_t rounds, Start start, const CorrectionHold& hold)
{
    if (wave) return WavefrontRounds(a, *wave, obs, x, spare, rounds, start, hold);
    const size_t W = size_t(x.width);
    for (int32_t i = 0; i < rounds; ++i) {
        if (!FusedRound(
                a, k, x, mirrored, spare,
                [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                    const size_t at = size_t(y) * W + size_t(x0);
                    ResidualValues(obs.pixels + at, v, spare.pixels + at, size_t(n));
                },
                [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                    const size_t at = size_t(y) * W + size_t(x0);
                    CorrectRun(hold, at, x.pixels + at, v, size_t(n));
                }))
            return 0;
    }
    return 1;
}

// The plan of a kernel whose rounds can run as a wavefront: the forward
// kernel mirrored 5 x 5 (so the mirrored one is the same).
bool WavefrontPlan(const CIterAntiBlur::Kernel& k, KernelPlan& plan)
{
    return MakeKernelPlan(k, plan) && plan.mirrored5;
}

}  // namespace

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

namespace {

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
    if (!copy.Create(w, h)) return 0;
    if (!OverRows(rows, f, [&](size_t i0, size_t i1) {
            std::memcpy(copy.pixels + i0, f.pixels + i0, (i1 - i0) * sizeof(uint16_t));
        }))
        return 0;
    return BlendRows(f, copy, weights, rows);
}

// ---------------------------------------------------------------- the run

CIterAntiBlur::Iterations CIterAntiBlur::LastIterations() const
{
    CriticalLock lock(m_lock);
    return m_iterations;
}

IterAntiBlurParams BinomialDeblurParams(int32_t iterations)
{
    IterAntiBlurParams p;
    p.kernel = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};
    p.width = p.height = 5;
    p.anchorX = p.anchorY = 2;
    p.divisor = 65;
    p.iterations = iterations;
    p.banding = 0;
    p.mode = 2;
    return p;
}

std::shared_ptr<CIterAntiBlur::Work> CIterAntiBlur::MakeWork()
{
    try {
        return std::make_shared<Work>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CIterAntiBlur::MirrorKernel()
{
    const int32_t w = params.width, h = params.height;
    m_kernel.weights.assign(params.kernel.begin(), params.kernel.begin() + size_t(w) * size_t(h));
    m_kernel.width = w;
    m_kernel.height = h;
    m_kernel.anchorX = params.anchorX;
    m_kernel.anchorY = params.anchorY;
    m_kernel.divisor = params.divisor;
    m_mirrored = m_kernel;
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j)
            m_mirrored.weights[size_t(i) * size_t(w) + size_t(j)] =
                m_kernel.weights[size_t(h - 1 - i) * size_t(w) + size_t(w - 1 - j)];
    m_mirrored.anchorX = w - 1 - params.anchorX;
    m_mirrored.anchorY = h - 1 - params.anchorY;
}

int CIterAntiBlur::Run()
{
    const IterAntiBlurParams& p = params;
    if (!CheckParams()) return 0;
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16* src = Source();
    if (!src->HasPixels()) return 0;
    PixelBuffer16 original;
    if (src == dst) {
        if (!original.CopyFrom(*src)) return 0;
        SetSource(&original);
        src = &original;
    }
    MirrorKernel();
    SetEdgeMode(EDGE_MIRROR);
    // A band sees the kernel's whole reach beyond its rows, whichever side
    // the anchor lies on, and the rim of the halo suppression two rows
    // beyond that plus its 3 x 3 steps: the band's own edge rows, which
    // carry no gradient, never reach its inner rows.
    const int32_t reach =
        std::max({p.anchorX, p.anchorY, p.width - 1 - p.anchorX, p.height - 1 - p.anchorY}) + 4;
    const bool banded = p.banding != 0;
    if (!PrepareBands(banded ? reach : 0, banded ? kBandRows : src->height)) return 0;
    const bool single = BandTasks().size() == 1;
    m_useKeptWork = single && keptWork != nullptr;
    const int ok = RunBands(this) && !WasCancelled();
    // One band writes the destination in place: give back the source
    // rather than a half corrected image.
    if (!ok && single) dst->CopyFrom(*src);
    SetSource(src == &original ? dst : const_cast<PixelBuffer16*>(src));
    return ok;
}

bool CIterAntiBlur::CheckParams() const
{
    const IterAntiBlurParams& p = params;
    if (p.width < 1 || p.height < 1 || p.width > kMaxAntiBlurKernel || p.height > kMaxAntiBlurKernel) return false;
    if (p.divisor == 0 || p.kernel.size() < size_t(p.width) * size_t(p.height)) return false;
    return p.anchorX >= 0 && p.anchorX < p.width && p.anchorY >= 0 && p.anchorY < p.height && p.iterations >= 0;
}

int CIterAntiBlur::RunOnPlanes(PlaneBuffer16 (&planes)[3])
{
    if (!CheckParams()) return 0;
    const int32_t w = planes[0].width, h = planes[0].height;
    for (const PlaneBuffer16& p : planes)
        if (!p.HasPixels() || p.width != w || p.height != h) return 0;
    MirrorKernel();
    Work local;
    Work& work = keptWork ? *keptWork : local;
    Iterations counts;
    for (int i = 0; i < 3; ++i) {
        const int32_t pre = i == 0 ? params.iterations : params.iterations / 3;
        if (!Deconvolve(planes[i], work.f, pre, &counts.constrained[i], &work)) return 0;
        counts.pre[i] = pre;
        if (i == 2 && !SuppressHalos(work.f, &work)) return 0;
        planes[i].Swap(work.f);
    }
    if (WasCancelled()) return 0;
    CriticalLock lock(m_lock);
    m_iterations = counts;
    return 1;
}

void SplitYCbCrPlanes(uint16_t* b, uint16_t* g, uint16_t* r, size_t n) { SplitPlanesInPlace(b, g, r, n); }

void JoinYCbCrPlanes(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, const uint16_t* alpha, uint16_t* px,
                     size_t n)
{
    JoinPlanesYCbCr(y, cb, cr, alpha, px, n);
}

int CIterAntiBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16& out = *task->destBand;
    const PixelBuffer16& in = *task->sourceBand;
    if (&in != &out && !out.Create(in.width, in.height)) return 0;
    const size_t W = size_t(out.width);
    Work local;
    Work& work = m_useKeptWork ? *keptWork : local;
    PlaneBuffer16* channels = work.channels;
    PlaneBuffer16& f = work.f;
    Iterations counts;
    for (int i = 0; i < 3; ++i)
        if (!channels[i].Create(out.width, out.height)) return 0;
    // The band into Y, Cb and Cr planes in one row pass; each channel's
    // result takes the place of what it was made from, and the three go
    // back to B, G, R in one more pass.
    if (!RunRows(this, out.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * W, n = size_t(y1 - y0) * W;
            SplitYCbCr(in.Row(y0), channels[0].pixels + at, channels[1].pixels + at, channels[2].pixels + at, n);
            return 1;
        }, 16))
        return 0;
    // Y gets N pre-iterations, Cb and Cr N / 3; Cr loses its halos.
    for (int i = 0; i < 3; ++i) {
        const int32_t pre = i == 0 ? params.iterations : params.iterations / 3;
        if (!Deconvolve(channels[i], f, pre, &counts.constrained[i], &work)) return 0;
        counts.pre[i] = pre;
        if (i == 2 && !SuppressHalos(f, &work)) return 0;
        channels[i].Swap(f);
    }
    if (!RunRows(this, out.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * W, n = size_t(y1 - y0) * W;
            JoinYCbCr(channels[0].pixels + at, channels[1].pixels + at, channels[2].pixels + at, in.Row(y0),
                      out.Row(y0), n);
            return 1;
        }, 16))
        return 0;
    CriticalLock lock(m_lock);
    m_iterations = counts;
    return 1;
}

int CIterAntiBlur::ApplyKernel(const Kernel& k, const PlaneBuffer16& in, PlaneBuffer16& out)
{
    if (!in.HasPixels() || &in == &out || k.divisor == 0 || !out.Create(in.width, in.height)) return 0;
    const size_t W = size_t(in.width);
    return KernelPass(this, k, in, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
        std::memcpy(out.pixels + size_t(y) * W + size_t(x0), v, size_t(n) * sizeof(uint16_t));
    });
}

int CIterAntiBlur::BuildConstraintMap(const PlaneBuffer16& g, PlaneBuffer16& bounds, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    const int32_t w = g.width, h = g.height;
    if (!bounds.Create(w, h)) return 0;
    if (params.mode == 0) {
        std::fill(bounds.pixels, bounds.pixels + bounds.count, uint16_t(0xFF00));
        return 1;
    }
    const size_t W = size_t(w);
    // Edge strength of the inner pixels: the largest step to a direct
    // neighbour, in 8-bit units.
    std::vector<uint8_t>& edge = wk.edge;
    try {
        edge.resize(g.count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The border pixels have none (the inner rows' end columns are set with
    // their rows).
    if (h <= 2 || w < 3) {
        std::fill(edge.begin(), edge.end(), uint8_t(0));
    } else {
        std::fill(edge.begin(), edge.begin() + ptrdiff_t(W), uint8_t(0));
        std::fill(edge.end() - ptrdiff_t(W), edge.end(), uint8_t(0));
    }
    // Their histogram is counted chunk by chunk; the sums do not depend on
    // the split.
    std::array<int64_t, 256> histogram{};
    std::mutex lock;
    if (h > 2 && !RunRows(this, h - 2, [&](int32_t r0, int32_t r1) {
            std::array<int64_t, 256> counts{};
            for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                if (w < 3) break;
                const size_t at = size_t(r) * W + 1, n = W - 2;
                EdgeSteps(g.pixels + at - W, g.pixels + at, g.pixels + at + W, edge.data() + at, n);
                edge[at - 1] = edge[at + n] = 0;
                CountValues(edge.data() + at, n, counts);
            }
            std::lock_guard<std::mutex> hold(lock);
            for (size_t i = 0; i < counts.size(); ++i) histogram[i] += counts[i];
            return 1;
        }, 16))
        return 0;
    // The threshold leaves about the strongest 8 per cent as edges.
    const int64_t wanted = 8 * int64_t(w) * int64_t(h) / 100;
    int32_t threshold = 7;
    int64_t atLeast = 0;
    for (int32_t n = 255; n >= 8; --n) {
        atLeast += histogram[size_t(n)];
        if (atLeast >= wanted) {
            threshold = n;
            break;
        }
    }
    // Window maxima and minima, separably: first along each row over the
    // window's columns, then down the columns over its rows.  Edge pixels
    // take part only in the windows of edge pixels; elsewhere they count as
    // 0 for the maximum and 65535 for the minimum, which change nothing.
    const Kernel& k = m_kernel;
    const uint8_t limit = static_cast<uint8_t>(std::min(threshold, 255));
    // A 5 x 5 window with the anchor in the middle runs each direction's
    // extremes in one pass, and its output rows two at a time.
    const bool five = k.width == 5 && k.height == 5 && k.anchorX == 2 && k.anchorY == 2;
    // Each chunk keeps the row extremes of the last rows it read (row y in
    // slot y % slots: a window's rows are consecutive, and two output rows
    // of the 5 x 5 window take six), found once per chunk instead of stored
    // for the whole plane.
    const size_t slots = five ? 6 : size_t(k.height);
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        // Every slot and line is written before it is read.
        std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[(4 * slots + 7) * W]);
        if (!ring) return 0;
        uint8_t *high = ring.get() + 4 * slots * W, *plainHi = high + W, *plainLo = plainHi + W;
        uint8_t *hiE = plainLo + W, *loE = hiE + W, *hiP = loE + W, *loP = hiP + W;
        auto slot = [&](int32_t y, int part) { return ring.get() + (size_t(y) % slots * 4 + size_t(part)) * W; };
        int32_t next = std::max(0, r0 - k.anchorY);
        for (int32_t r = r0; r < r1;) {
            const size_t row = size_t(r) * W;
            const int32_t ya = std::max(0, r - k.anchorY), yb = std::min(h - 1, r - k.anchorY + k.height - 1);
            // Rows r and r + 1 together while both windows lie inside the
            // plane.
            const bool two = five && r + 1 < r1 && r >= 2 && r + 3 <= h - 1;
            for (const int32_t last = two ? r + 3 : yb; next <= last; ++next) {
                // Row `next`'s extremes over the window's columns, those
                // inside the plane, as high bytes; edge pixels count as 0 for
                // the plain maximum and 255 for the plain minimum.
                const uint16_t* v = g.pixels + size_t(next) * W;
                const uint8_t* e = edge.data() + size_t(next) * W;
                uint8_t *hi = slot(next, 0), *lo = slot(next, 1), *hiPl = slot(next, 2), *loPl = slot(next, 3);
                if (five && w >= 5) {
                    // The inner columns in one pass, the two at each end
                    // as below.
                    FiveColumnExtremes(v, e, limit, hi + 2, lo + 2, hiPl + 2, loPl + 2, W - 4);
                    for (int32_t x : {0, 1, w - 2, w - 1}) {
                        uint16_t most = 0, least = 65535, plainMost = 0, plainLeast = 65535;
                        for (int32_t c = std::max(0, x - 2); c <= std::min(w - 1, x + 2); ++c) {
                            most = std::max(most, v[c]);
                            least = std::min(least, v[c]);
                            if (e[c] <= limit) {
                                plainMost = std::max(plainMost, v[c]);
                                plainLeast = std::min(plainLeast, v[c]);
                            }
                        }
                        hi[x] = static_cast<uint8_t>(most >> 8);
                        lo[x] = static_cast<uint8_t>(least >> 8);
                        hiPl[x] = static_cast<uint8_t>(plainMost >> 8);
                        loPl[x] = static_cast<uint8_t>(plainLeast >> 8);
                    }
                    continue;
                }
                PlainValues(v, e, limit, high, plainHi, plainLo, W);
                std::fill(hi, hi + W, uint8_t(0));
                std::fill(hiPl, hiPl + W, uint8_t(0));
                std::fill(lo, lo + W, uint8_t(255));
                std::fill(loPl, loPl + W, uint8_t(255));
                for (int32_t dx = -k.anchorX; dx < k.width - k.anchorX; ++dx) {
                    const int32_t c0 = std::max(0, -dx), c1 = std::min(w, w - dx);
                    if (c1 <= c0) continue;
                    const size_t n = size_t(c1 - c0);
                    MaxMinInto(hi + c0, lo + c0, high + (c0 + dx), high + (c0 + dx), n);
                    MaxMinInto(hiPl + c0, loPl + c0, plainHi + (c0 + dx), plainLo + (c0 + dx), n);
                }
            }
            if (two) {
                const uint8_t* const rows[4][6] = {
                    {slot(r - 2, 0), slot(r - 1, 0), slot(r, 0), slot(r + 1, 0), slot(r + 2, 0), slot(r + 3, 0)},
                    {slot(r - 2, 1), slot(r - 1, 1), slot(r, 1), slot(r + 1, 1), slot(r + 2, 1), slot(r + 3, 1)},
                    {slot(r - 2, 2), slot(r - 1, 2), slot(r, 2), slot(r + 1, 2), slot(r + 2, 2), slot(r + 3, 2)},
                    {slot(r - 2, 3), slot(r - 1, 3), slot(r, 3), slot(r + 1, 3), slot(r + 2, 3), slot(r + 3, 3)}};
                FiveRowBoundsTwo(edge.data() + row, edge.data() + row + W, limit, rows, bounds.pixels + row,
                                 bounds.pixels + row + W, W);
                r += 2;
                continue;
            }
            if (five && yb - ya == 4) {
                const uint8_t* const rows[4][5] = {
                    {slot(ya, 0), slot(ya + 1, 0), slot(ya + 2, 0), slot(ya + 3, 0), slot(ya + 4, 0)},
                    {slot(ya, 1), slot(ya + 1, 1), slot(ya + 2, 1), slot(ya + 3, 1), slot(ya + 4, 1)},
                    {slot(ya, 2), slot(ya + 1, 2), slot(ya + 2, 2), slot(ya + 3, 2), slot(ya + 4, 2)},
                    {slot(ya, 3), slot(ya + 1, 3), slot(ya + 2, 3), slot(ya + 3, 3), slot(ya + 4, 3)}};
                FiveRowBounds(edge.data() + row, limit, rows, bounds.pixels + row, W);
                ++r;
                continue;
            }
            for (size_t x = 0; x < W; ++x) hiE[x] = static_cast<uint8_t>(g.pixels[row + x] >> 8);
            std::memcpy(loE, hiE, W);
            std::memcpy(hiP, hiE, W);
            std::memcpy(loP, hiE, W);
            for (int32_t y = ya; y <= yb; ++y) {
                MaxMinInto(hiE, loE, slot(y, 0), slot(y, 1), W);
                MaxMinInto(hiP, loP, slot(y, 2), slot(y, 3), W);
            }
            PackBounds(edge.data() + row, limit, hiE, loE, hiP, loP, bounds.pixels + row, W);
            ++r;
        }
        return 1;
    }, 16);
}

int CIterAntiBlur::PreIterate(const PlaneBuffer16& q, PlaneBuffer16& r, int32_t count, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16& u = wk.u;
    if (!u.Create(r.width, r.height)) return 0;
    KernelPlan wave;
    const bool folded = WavefrontPlan(m_kernel, wave);
    // u = q - K(r) + 32768, then r += K'(u) - 32768.
    return ResidualRounds(
        this, m_kernel, m_mirrored, folded ? &wave : nullptr, q, r, u, count,
        [&](size_t at, uint16_t* x, size_t n) { std::memcpy(x, r.pixels + at, n * sizeof(uint16_t)); },
        CorrectionHold{});
}

int CIterAntiBlur::Deconvolve(const PlaneBuffer16& g, PlaneBuffer16& f, int32_t p, int32_t* constrained, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16 &r = wk.r, &q = wk.q, &bounds = wk.bounds;
    if (!f.Create(g.width, g.height) || !q.Create(g.width, g.height) || !r.Create(g.width, g.height)) return 0;
    const int32_t rounds = p >= params.iterations ? 8 : 4;
    const int32_t reach = ModeReach(params.mode);
    // With the bounded rounds as a wavefront, f is made as its tiles take
    // their copies (g plus the unconstrained correction); else f starts as
    // g, copied as a row pass, and takes that correction in one.
    KernelPlan wave;
    const bool folded = reach >= 0 && WavefrontPlan(m_kernel, wave);
    if (&f != &g && !folded &&
        !OverRows(this, g, [&](size_t a, size_t b) { std::memcpy(f.pixels + a, g.pixels + a, (b - a) * sizeof(uint16_t)); }))
        return 0;
    if (!BuildConstraintMap(g, bounds, &wk)) return 0;
    const size_t W = size_t(g.width);
    if (p > 0) {
        // Unconstrained: the correction x (about 32768, starting as the
        // first model K(f)) is refined p times against the residual of
        // that model, then added.
        if (!KernelPass(this, m_kernel, g, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                const size_t at = size_t(y) * W + size_t(x0);
                std::memcpy(r.pixels + at, v, size_t(n) * sizeof(uint16_t));
                ResidualValues(g.pixels + at, v, q.pixels + at, size_t(n));
            }))
            return 0;
        if (!PreIterate(q, r, p, &wk)) return 0;
        if (!folded && !OverRows(this, f, [&](size_t a, size_t b) { CorrectionSpan(nullptr, f, r, 100, a, b); }))
            return 0;
    }
    if (constrained) *constrained = reach < 0 ? 0 : rounds;
    if (reach < 0) return 1;
    auto start = [&](size_t at, uint16_t* x, size_t n) {
        if (p > 0)
            CorrectedValues(g.pixels + at, r.pixels + at, x, n);
        else
            std::memcpy(x, g.pixels + at, n * sizeof(uint16_t));
    };
    // The bounded rounds, q = g - K(f) + 32768 then f += K'(q) - 32768
    // within the bounds.
    auto boundedRounds = [&](const CorrectionHold& hold) {
        return ResidualRounds(this, m_kernel, m_mirrored, folded ? &wave : nullptr, g, f, q, rounds, start, hold);
    };
    if (reach == 100) {
        // The limits follow from the bounds with two bit operations.
        CorrectionHold hold;
        hold.bounds = &bounds;
        return boundedRounds(hold);
    }
    // The limits stay the same through the rounds.
    PlaneBuffer16 &upper = wk.upper, &lower = wk.lower;
    if (!upper.Create(g.width, g.height) || !lower.Create(g.width, g.height)) return 0;
    const LimitTables limits = MakeLimitTables(reach);
    if (!OverRows(this, g, [&](size_t a, size_t b) {
            CorrectionLimits(bounds.pixels + a, limits, upper.pixels + a, lower.pixels + a, b - a);
        }))
        return 0;
    CorrectionHold hold;
    hold.upper = &upper;
    hold.lower = &lower;
    return boundedRounds(hold);
}

bool CIterAntiBlur::BuildRingKernel(Kernel& ring) const
{
    const Kernel& k = m_kernel;
    MaskBuffer8 shape, d1, d2;
    if (!shape.Create(k.width + 4, k.height + 4)) return false;
    std::memset(shape.pixels, 0, shape.size);
    for (int32_t i = 0; i < k.height; ++i)
        for (int32_t j = 0; j < k.width; ++j)
            shape.Row(i + 2)[j + 2] = static_cast<uint8_t>(k.weights[size_t(i) * size_t(k.width) + size_t(j)] & 0xFF);
    if (!ExpandMask(&shape, &d1, 1) || !ExpandMask(&d1, &d2, 1)) return false;
    ring.width = shape.width;
    ring.height = shape.height;
    ring.anchorX = k.anchorX + 2;
    ring.anchorY = k.anchorY + 2;
    ring.weights.assign(shape.size, 0);
    int32_t sum = 0;
    for (size_t i = 0; i < shape.size; ++i) {
        const int32_t v = std::max(0, int32_t(d2.pixels[i]) - int32_t(d1.pixels[i]));
        ring.weights[i] = v;
        sum += v;
    }
    ring.divisor = sum;
    return sum != 0;
}

int CIterAntiBlur::SuppressHalos(PlaneBuffer16& f, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    // GradientPlane, the ring's sum, AddPlanes, HaloWeights and
    // BlendBlurByWeights in four row passes: the ring's kernel pass hands
    // its rows to the sum and the first half of the weights, the stretch
    // of the weights runs beside the copy of f the blend reads.
    PlaneBuffer16 &G = wk.r, &B = wk.q, &copy = wk.u;
    const int32_t w = f.width, h = f.height;
    if (!G.Create(w, h) || !B.Create(w, h)) return 0;
    if (!GradientPlane(f, G, this)) return 0;
    Kernel ring;
    if (!BuildRingKernel(ring)) return 0;
    const size_t W = size_t(w);
    std::mutex lock;
    int64_t lo = 65535, hi = 0;
    if (!KernelPass(this, ring, G, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
            const size_t at = size_t(y) * W + size_t(x0);
            int32_t tileLo = 65535, tileHi = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t g = G.pixels[at + size_t(i)];
                const int32_t value = std::max(0, std::min(int32_t(v[i]) + g, 65535) - (g * 3 >> 1));
                B.pixels[at + size_t(i)] = static_cast<uint16_t>(value);
                tileLo = std::min(tileLo, value);
                tileHi = std::max(tileHi, value);
            }
            std::lock_guard<std::mutex> hold(lock);
            lo = std::min<int64_t>(lo, tileLo);
            hi = std::max<int64_t>(hi, tileHi);
        }))
        return 0;
    const bool blend = w >= 3 && h >= 3;
    if (blend && !copy.Create(w, h)) return 0;
    if (!OverRows(this, f, [&](size_t i0, size_t i1) {
            if (lo < hi) StretchWeights(B.pixels + i0, int32_t(lo), int32_t(hi), i1 - i0);
            if (blend) std::memcpy(copy.pixels + i0, f.pixels + i0, (i1 - i0) * sizeof(uint16_t));
        }))
        return 0;
    return blend ? BlendRows(f, copy, B, this) : 1;
}
