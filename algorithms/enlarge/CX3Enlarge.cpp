#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/base/KernelVectors.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/kernels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"
#include "core/pixels/PixelBuffer16.h"

#if BV_X86_AVX2_KERNELS
// The kernels for processors with AVX-512 (F, BW, VL, DQ), chosen through
// KernelVectorsInUse().
#define BV_AVX512_BLOCKS __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#endif

namespace {

// The sixteen directions as steps in quarter pixels (dx, dy), dy downwards.
constexpr int32_t kDirection[16][2] = {
    {4, 0},   {4, -1},  {4, -2},  {4, -3},  {4, -4},   {3, -4},   {2, -4},   {1, -4},
    {0, -4},  {-1, -4}, {-2, -4}, {-3, -4}, {-4, -4},  {-4, -3},  {-4, -2},  {-4, -1},
};

// Floor division by 4 and the remainder 0..3.
inline int32_t FloorQuarter(int32_t v) { return v >> 2; }  // arithmetic shift floors
inline int32_t QuarterRest(int32_t v) { return v & 3; }

inline int32_t Diff3(const uint16_t* a, const uint16_t* b)
{
    return std::abs(int32_t(a[0]) - b[0]) + std::abs(int32_t(a[1]) - b[1]) + std::abs(int32_t(a[2]) - b[2]);
}

// Where a sample P + t u lies: the pixel with the lower coordinate, the
// second pixel (right or below; the same when the sample hits a pixel) and
// the sample's position between them in quarters.
struct SampleTap {
    int32_t dx0, dy0, dx1, dy1, quarters;
};

SampleTap TapOf(int32_t k, int32_t t)
{
    const int32_t qx = t * kDirection[k][0], qy = t * kDirection[k][1];
    SampleTap s;
    s.dx0 = FloorQuarter(qx);
    s.dy0 = FloorQuarter(qy);
    const int32_t fx = QuarterRest(qx), fy = QuarterRest(qy);
    s.dx1 = s.dx0 + (fx ? 1 : 0);
    s.dy1 = s.dy0 + (fy ? 1 : 0);
    s.quarters = fx ? fx : fy;
    return s;
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
inline uint16_t Clamp16f(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return static_cast<uint16_t>(v);
}

// Copies a plane into one channel of an image of its size, as a row pass.
int PlaneToChannel(CAlgorithm* a, const PlaneBuffer16& plane, PixelBuffer16& img, int channel)
{
    return RunRows(a, img.height, [&](int32_t y0, int32_t y1) {
        const size_t w = static_cast<size_t>(img.width);
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* in = plane.pixels + size_t(y) * w;
            uint16_t* out = img.Row(y) + channel;
            for (size_t x = 0; x < w; ++x) out[x * 4] = in[x];
        }
        return 1;
    }, 8);
}

int ChannelToPlane(CAlgorithm* a, const PixelBuffer16& img, PlaneBuffer16& plane, int channel)
{
    if (!plane.Create(img.width, img.height)) return 0;
    return RunRows(a, img.height, [&](int32_t y0, int32_t y1) {
        const size_t w = static_cast<size_t>(img.width);
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* in = img.Row(y) + channel;
            uint16_t* out = plane.pixels + size_t(y) * w;
            for (size_t x = 0; x < w; ++x) out[x] = in[x * 4];
        }
        return 1;
    }, 8);
}

// dst becomes a copy of src, its rows copied as a row pass (so the fresh
// pages are first touched on every thread).  1 or 0.
template <class Buffer> int CopyRows(CAlgorithm* a, const Buffer& src, Buffer& dst)
{
    if (!src.HasPixels() || &src == &dst || !dst.Create(src.width, src.height)) return 0;
    const size_t rowBytes = size_t(src.width) * Buffer::kBytesPerPixel;
    return RunRows(a, src.height, [&](int32_t y0, int32_t y1) {
        std::memcpy(dst.Row(y0), src.Row(y0), rowBytes * size_t(y1 - y0));
        return 1;
    }, 16);
}

// One tap of the direction search over n pixels of one channel: the
// sample a + (b - a) q / 4 (truncated toward zero) against the pixel.
template <class Quarters>
inline void TapCosts(int32_t* __restrict cost, const uint16_t* __restrict p, const uint16_t* __restrict a,
                     const uint16_t* __restrict b, Quarters q, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t av = a[i];
        const int32_t sample = av + (int32_t(b[i]) - av) * q / 4;
        cost[i] += std::abs(int32_t(p[i]) - sample);
    }
}

// (Each whole number of quarters has its own loop: a product by a known
// small number is a shift and an add, not a slow vector multiply.)
BV_HOT_KERNEL void AddTapCost(int32_t* __restrict cost, const uint16_t* __restrict p, const uint16_t* __restrict a,
                              const uint16_t* __restrict b, int32_t q, int32_t n)
{
    switch (q) {
    case 0: return TapCosts(cost, p, a, b, std::integral_constant<int32_t, 0>(), n);
    case 1: return TapCosts(cost, p, a, b, std::integral_constant<int32_t, 1>(), n);
    case 2: return TapCosts(cost, p, a, b, std::integral_constant<int32_t, 2>(), n);
    case 3: return TapCosts(cost, p, a, b, std::integral_constant<int32_t, 3>(), n);
    default: return TapCosts(cost, p, a, b, q, n);
    }
}

// Direction k replaces the best so far where it costs strictly less.
BV_HOT_KERNEL void KeepCheaper(const int32_t* __restrict cost, int32_t* __restrict bestCost, uint16_t* __restrict best,
                               uint16_t k, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const bool cheaper = cost[i] < bestCost[i];
        bestCost[i] = cheaper ? cost[i] : bestCost[i];
        best[i] = cheaper ? k : best[i];
    }
}

// (v u + hi wMax + lo wMin) / (u + wMax + wMin), hi and lo the extremes
// of v and its four neighbours, over n pixels of a row with rows above and
// below and a pixel either side.  The numerator stays below 2^31 and the
// denominator at most 656, so the double quotient truncates to the integer
// one.
BV_HOT_KERNEL void PullTowardExtremes(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                                      const uint16_t* __restrict down, const int32_t* __restrict u,
                                      const int32_t* __restrict wMax, const int32_t* __restrict wMin,
                                      uint16_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = mid[i];
        const int32_t a = up[i], b = down[i], l = mid[i - 1], r = mid[i + 1];
        const int32_t hi = std::max(std::max(v, a), std::max(std::max(b, l), r));
        const int32_t lo = std::min(std::min(v, a), std::min(std::min(b, l), r));
        const int32_t num = v * u[i] + hi * wMax[i] + lo * wMin[i];
        const int32_t den = u[i] + wMax[i] + wMin[i];
        out[i] = static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(num) / static_cast<double>(den)));
    }
}

}  // namespace

void InterpolatePixel(int32_t percent, const uint16_t* a, const uint16_t* b, uint16_t* out)
{
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint16_t>(a[c] + (int32_t(b[c]) - a[c]) * percent / 100);
    out[3] = a[3];
}

// ---------------------------------------------------------------- the run

int CX3Enlarge::Run()
{
    if (m_blockSet) {
        m_block.Read(params, Parameters());
        params.size = 24;
    }
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels()) return 0;
    PixelBuffer16 result;
    if (!Enlarge(*src, result) || WasCancelled()) return 0;
    dst->Swap(result);
    return 1;
}

int CX3Enlarge::Enlarge(const PixelBuffer16& src, PixelBuffer16& dst) { return EnlargeInto(src, &dst); }

int CX3Enlarge::EnlargeToPlanes(const PixelBuffer16& src)
{
    return params.deconvolution != 0 && EnlargeInto(src, nullptr);
}

int CX3Enlarge::EnlargeInto(const PixelBuffer16& src, PixelBuffer16* out)
{
    if (!src.HasPixels() || &src == out) return 0;
    const int32_t w = src.width, h = src.height;
    if (w > INT32_MAX / 3 || h > INT32_MAX / 3) return 0;
    PlaneBuffer16 &plane = m_plane, &big = m_big;
    // Without a destination the image's rows are joined by the caller
    // (JoinedRow); the table of the grain is made once for them.
    PixelBuffer16 unused;
    PixelBuffer16& dst = out ? *out : unused;
    m_grainTable.reset();
    if ((out && !dst.Create(3 * w, 3 * h)) || !plane.Create(w, h) || !big.Create(3 * w, 3 * h)) return 0;
    if (!BuildDirectionMap(src)) return 0;
    if (params.contrast && !PrepareLocalContrast(src)) return 0;
    // Each colour channel goes through its steps up to the local contrast
    // as a plane and into the destination in the last of them.  With the
    // deconvolution, which works on planes, the colour channels stay planes
    // of their own and alpha stays in `big`: the pixels are written once,
    // from the deconvolution's result, with the grain.
    const bool planes = params.deconvolution != 0;
    // The last colour plane of the enlargement before is free: it becomes
    // the 3x plane of the steps when that has none (it went to the colour
    // planes, see FinishChannelInto).
    if (planes && !m_smoothed.HasPixels()) m_smoothed.Swap(m_colour[2]);
    for (int channel = 0; channel < 4; ++channel) {
        if (!ChannelToPlane(this, src, plane, channel)) return 0;
        if (channel < 3) {
            // The last colour plane's rows turn the three into Y, Cb and Cr
            // as they are written.
            if (!EnlargeChannel(plane, big, m_smoothed) ||
                !FinishChannelInto(m_smoothed, big, planes ? nullptr : &dst, &m_colour[channel], channel,
                                   planes && channel == 2))
                return 0;
            continue;
        }
        // Alpha goes to `big`, or, when that went to the colour planes, to
        // the storage of the 3x plane of the steps, free now.
        if (!big.HasPixels()) big.Swap(m_smoothed);
        if (!FillBlocksBilinear(this, plane, big) || (!planes && !PlaneToChannel(this, big, dst, channel))) return 0;
    }
    if (!planes) return params.grain == 0 || AddGrain(dst);
    if (!DeconvolvePlanes()) return 0;
    if (out) return JoinColourPlanes(big, dst, params.grain != 0);
    try {
        if (params.grain != 0) m_grainTable = std::make_shared<const X3GrainTable>(params.grain);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- direction map

namespace {

// The largest (into hi) and smallest (into lo) of a[i], b[i] and c[i] for
// n positions; either output may be null.
BV_HOT_KERNEL void ExtremesOfThree(const int32_t* a, const int32_t* b, const int32_t* c, int32_t* hi, int32_t* lo,
                                   int32_t n)
{
    if (hi)
        for (int32_t i = 0; i < n; ++i) hi[i] = std::max(std::max(a[i], b[i]), c[i]);
    if (lo)
        for (int32_t i = 0; i < n; ++i) lo[i] = std::min(std::min(a[i], b[i]), c[i]);
}

// The colour differences of the pairs of neighbours starting at pixels
// 0 .. n - 1 of a row (`next` the row below, both with a pixel more):
// rising diagonal (x + 1 above, x below), falling (x, x + 1 below), across
// and down.
BV_HOT_KERNEL void PairDifferences(const uint16_t* __restrict row, const uint16_t* __restrict next,
                                   int32_t* __restrict rise, int32_t* __restrict fall, int32_t* __restrict across,
                                   int32_t* __restrict down, int32_t n)
{
    for (int32_t x = 0; x < n; ++x) {
        const uint16_t *p = row + 4 * x, *q = p + 4, *pd = next + 4 * x, *qd = pd + 4;
        across[x] = Diff3(p, q);
        down[x] = Diff3(p, pd);
        rise[x] = Diff3(q, pd);
        fall[x] = Diff3(p, qd);
    }
}

// The orientation and diagonal choice of cells c0 .. c1 - 1 of row r added
// into its map entries, from the pair differences of rows r - 1 .. r + 1
// (rising, falling and down) and r, r + 1 (across).
BV_HOT_KERNEL void CellOrientations(const int32_t* const rise[3], const int32_t* const fall[3],
                                    const int32_t* __restrict A1, const int32_t* __restrict A2,
                                    const int32_t* const down[3], uint16_t* __restrict out, int32_t c0, int32_t c1)
{
    const int32_t *__restrict R0 = rise[0], *__restrict R1 = rise[1], *__restrict R2 = rise[2];
    const int32_t *__restrict F0 = fall[0], *__restrict F1 = fall[1], *__restrict F2 = fall[2];
    const int32_t *__restrict D0 = down[0], *__restrict D1 = down[1], *__restrict D2 = down[2];
    for (int32_t c = c0; c < c1; ++c) {
        const int32_t rising = (R0[c + 1] + R1[c] + R2[c - 1] + R0[c] + R1[c - 1] + R1[c + 1] + R2[c]) / 7;
        const int32_t falling = (F0[c - 1] + F1[c] + F2[c + 1] + F0[c] + F1[c + 1] + F1[c - 1] + F2[c]) / 7;
        const int32_t horizontal = (A1[c - 1] + A1[c] + A1[c + 1] + A2[c - 1] + A2[c] + A2[c + 1]) / 6;
        const int32_t vertical = (D0[c] + D1[c] + D2[c] + D0[c + 1] + D1[c + 1] + D2[c + 1]) / 6;
        // The first of the cheapest.
        int32_t orientation = 0, best = rising;
        orientation = falling < best ? 1 : orientation;
        best = falling < best ? falling : best;
        orientation = horizontal < best ? 2 : orientation;
        best = horizontal < best ? horizontal : best;
        orientation = vertical < best ? 3 : orientation;
        const int32_t choice = falling < rising ? 3 : 1;
        out[c] = static_cast<uint16_t>(out[c] + (orientation * 4 + choice) * 256);
    }
}

// The peak strength (0..15) of the grey at column c of the middle of three
// rows whose 3 x 3 extremes lie `range` apart: the geometric means of how
// far it stands from each pair of opposite neighbours, summed, against the
// range.
inline int64_t PeakStrength(const int32_t* const rows[3], int32_t c, int32_t range)
{
    const int32_t m = rows[1][c];
    auto pair = [&](int32_t a, int32_t b) {
        const double v = double(int64_t(m - a) * int64_t(m - b));
        return static_cast<int64_t>(std::trunc(std::sqrt(std::max(0.0, v))));
    };
    const int64_t S = pair(rows[1][c - 1], rows[1][c + 1]) + pair(rows[0][c], rows[2][c]) +
                      pair(rows[0][c - 1], rows[2][c + 1]) + pair(rows[2][c - 1], rows[0][c + 1]);
    return std::min<int64_t>(15, 8 * S / range);
}

#if defined(BV_X86_AVX2_KERNELS)
// PeakStrength four columns a step from c0 on while four fit before c1, each
// ORed into its map entry where the range passes 500.  The same values:
// the products of differences (below 2^34) are exact in doubles, the
// square root is the correctly rounded one either way, and the quotient
// 8 S / range (8 S below 2^22, range below 2^16) truncates to the integer
// quotient, its rounding error (below 2^-31) being smaller than the
// distance 1 / range of any non-whole quotient to a whole one.  Returns the
// first column not done.
__attribute__((target("avx2"))) inline __m256d LoadFourAsDoubles(const int32_t* p)
{
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// trunc(sqrt(max(0, (m - a) (m - b)))) of four columns.
__attribute__((target("avx2"))) inline __m128i PairMeans(__m256d m, const int32_t* a, const int32_t* b)
{
    const __m256d v = _mm256_mul_pd(_mm256_sub_pd(m, LoadFourAsDoubles(a)), _mm256_sub_pd(m, LoadFourAsDoubles(b)));
    return _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_max_pd(v, _mm256_setzero_pd())));
}

__attribute__((target("avx2"))) int32_t PeakStrengthsAvx2(const int32_t* const rows[3], const int32_t* hi,
                                                          const int32_t* lo, uint16_t* map, int32_t c0, int32_t c1)
{
    int32_t c = c0;
    for (; c + 4 <= c1; c += 4) {
        const __m128i range = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + c)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + c)));
        const __m128i strong = _mm_cmpgt_epi32(range, _mm_set1_epi32(500));
        if (_mm_movemask_epi8(strong) == 0) continue;
        const __m256d m = LoadFourAsDoubles(rows[1] + c);
        const __m128i S = _mm_add_epi32(
            _mm_add_epi32(PairMeans(m, rows[1] + c - 1, rows[1] + c + 1), PairMeans(m, rows[0] + c, rows[2] + c)),
            _mm_add_epi32(PairMeans(m, rows[0] + c - 1, rows[2] + c + 1), PairMeans(m, rows[2] + c - 1, rows[0] + c + 1)));
        const __m256d q = _mm256_div_pd(_mm256_cvtepi32_pd(_mm_slli_epi32(S, 3)), _mm256_cvtepi32_pd(range));
        const __m128i Z = _mm_and_si128(_mm_min_epi32(_mm256_cvttpd_epi32(q), _mm_set1_epi32(15)), strong);
        alignas(16) int32_t z[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(z), Z);
        for (int i = 0; i < 4; ++i) map[c + i] = static_cast<uint16_t>(map[c + i] | (z[i] << kPeakShift));
    }
    return c;
}
#endif

}  // namespace

int CX3Enlarge::BuildDirectionMap(const PixelBuffer16& src)
{
    const int32_t w = src.width, h = src.height;
    if (!m_map.Create(w, h)) return 0;
    std::memset(m_map.pixels, 0, m_map.count * sizeof(uint16_t));
    const size_t W = static_cast<size_t>(w);
    auto px = [&](int32_t y, int32_t x) { return src.pixels + (size_t(y) * W + size_t(x)) * 4; };
    uint16_t* map = m_map.pixels;

    // Pass 1: the direction along which the pixel's neighbours match it best.
    if (h >= 5 && w >= 5) {
        std::array<std::array<SampleTap, 4>, 16> taps;
        static constexpr int32_t kSteps[4] = {-2, -1, 1, 2};
        for (int32_t k = 0; k < 16; ++k)
            for (int i = 0; i < 4; ++i) taps[size_t(k)][size_t(i)] = TapOf(k, kSteps[i]);
        // Each channel as a plane; then, row by row, every direction's
        // cost over the row's pixels at once (the same sums as pixel by
        // pixel), the first of the cheapest kept.
        PlaneBuffer16* planes = m_channels;
        for (int ch = 0; ch < 3; ++ch)
            if (!ChannelToPlane(this, src, planes[ch], ch)) return 0;
        if (!RunRows(this, h - 4, [&](int32_t r0, int32_t r1) {
                const int32_t n = w - 4;
                std::vector<int32_t> cost(static_cast<size_t>(n)), bestCost(static_cast<size_t>(n));
                std::vector<uint16_t> best(static_cast<size_t>(n));
                for (int32_t r = r0 + 2; r < r1 + 2; ++r) {
                    std::fill(bestCost.begin(), bestCost.end(), INT32_MAX);
                    std::fill(best.begin(), best.end(), uint16_t(0));
                    for (int32_t k = 0; k < 16; ++k) {
                        std::fill(cost.begin(), cost.end(), 0);
                        for (const SampleTap& t : taps[size_t(k)])
                            for (int ch = 0; ch < 3; ++ch) {
                                const uint16_t* p = planes[ch].pixels + size_t(r) * W + 2;
                                const uint16_t* a = planes[ch].pixels + size_t(r + t.dy0) * W + size_t(2 + t.dx0);
                                const uint16_t* b = planes[ch].pixels + size_t(r + t.dy1) * W + size_t(2 + t.dx1);
                                AddTapCost(cost.data(), p, a, b, t.quarters, n);
                            }
                        KeepCheaper(cost.data(), bestCost.data(), best.data(), static_cast<uint16_t>(k), n);
                    }
                    std::memcpy(map + size_t(r) * W + 2, best.data(), size_t(n) * sizeof(uint16_t));
                }
                return 1;
            }))
            return 0;
    }

    // Pass 2: orientation and diagonal choice of each cell, from the colour
    // differences of neighbouring pixels taken once per pair: rising
    // diagonal (y, x + 1)-(y + 1, x), falling (y, x)-(y + 1, x + 1),
    // across (y, x)-(y, x + 1) and down (y, x)-(y + 1, x).
    if (h >= 4 && w >= 4) {
        if (!RunRows(this, h - 3, [&](int32_t r0, int32_t r1) {
                // Rows r0 .. r1 + 1 of the pairs, columns 0 .. w - 2 (what cells
                // r0 + 1 .. r1 read; every such pair lies inside the image).
                const int32_t rows = r1 - r0 + 2;
                std::vector<int32_t> pairs(4 * size_t(rows) * W);
                auto pairRow = [&](int kind, int32_t y) { return pairs.data() + (size_t(kind) * size_t(rows) + size_t(y - r0)) * W; };
                for (int32_t y = r0; y < r1 + 2; ++y)
                    PairDifferences(px(y, 0), px(y + 1, 0), pairRow(0, y), pairRow(1, y), pairRow(2, y), pairRow(3, y), w - 1);
                for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                    const int32_t* rise[3] = {pairRow(0, r - 1), pairRow(0, r), pairRow(0, r + 1)};
                    const int32_t* fall[3] = {pairRow(1, r - 1), pairRow(1, r), pairRow(1, r + 1)};
                    const int32_t* down[3] = {pairRow(3, r - 1), pairRow(3, r), pairRow(3, r + 1)};
                    CellOrientations(rise, fall, pairRow(2, r), pairRow(2, r + 1), down, map + size_t(r) * W, 1, w - 2);
                }
                return 1;
            }))
            return 0;
    }

    // Pass 3: peak strength, high where a pixel stands above or below its
    // opposite neighbours.  Each chunk takes the grey of its rows once.
#if defined(BV_X86_AVX2_KERNELS)
    const bool avx2 = CpuHasAvx2();
#endif
    if (h >= 3 && w >= 3) {
        if (!RunRows(this, h - 2, [&](int32_t r0, int32_t r1) {
                const int32_t rows = r1 - r0 + 2;
                std::vector<int32_t> greys(size_t(rows) * W);
                for (int32_t y = r0; y < r1 + 2; ++y) {
                    int32_t* g = greys.data() + size_t(y - r0) * W;
                    for (int32_t x = 0; x < w; ++x) {
                        const uint16_t* p = px(y, x);
                        g[x] = (3 * int32_t(p[2]) + 6 * int32_t(p[1]) + p[0]) / 10;
                    }
                }
                std::vector<int32_t> his(W), los(W), hi(W), lo(W);
                for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                    const int32_t* rowsAround[3] = {greys.data() + size_t(r - 1 - r0) * W, greys.data() + size_t(r - r0) * W,
                                                    greys.data() + size_t(r + 1 - r0) * W};
                    // The 3 x 3 extremes: down the columns, then along.
                    ExtremesOfThree(rowsAround[0], rowsAround[1], rowsAround[2], his.data(), los.data(), w);
                    ExtremesOfThree(his.data(), his.data() + 1, his.data() + 2, hi.data() + 1, nullptr, w - 2);
                    ExtremesOfThree(los.data(), los.data() + 1, los.data() + 2, nullptr, lo.data() + 1, w - 2);
                    int32_t c = 1;
#if defined(BV_X86_AVX2_KERNELS)
                    if (avx2) c = PeakStrengthsAvx2(rowsAround, hi.data(), lo.data(), map + size_t(r) * W, c, w - 1);
#endif
                    for (; c <= w - 2; ++c) {
                        const int32_t range = hi[size_t(c)] - lo[size_t(c)];
                        if (range <= 500) continue;
                        const int64_t Z = PeakStrength(rowsAround, c, range);
                        map[size_t(r) * W + size_t(c)] |= static_cast<uint16_t>(Z << kPeakShift);
                    }
                }
                return 1;
            }))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- channels

namespace {

// The blocks of columns c0 .. c1 - 1 of an inner row of pixels (U above, M,
// D below) into the three rows of the 3x plane: each sub-pixel the pixel
// weighted with its nearer neighbours (every value non-negative).
BV_HOT_KERNEL void BilinearBlocks(const uint16_t* __restrict U, const uint16_t* __restrict M, const uint16_t* __restrict D,
                                  uint16_t* __restrict o0, uint16_t* __restrict o1, uint16_t* __restrict o2, int32_t c0,
                                  int32_t c1)
{
    for (int32_t c = c0; c < c1; ++c) {
        const uint32_t P = M[c], u = U[c], d = D[c], l = M[c - 1], r = M[c + 1];
        o0[3 * c] = static_cast<uint16_t>((U[c - 1] + 2 * u + 2 * l + 4 * P) / 9);
        o0[3 * c + 1] = static_cast<uint16_t>((u + 2 * P) / 3);
        o0[3 * c + 2] = static_cast<uint16_t>((U[c + 1] + 2 * u + 2 * r + 4 * P) / 9);
        o1[3 * c] = static_cast<uint16_t>((l + 2 * P) / 3);
        o1[3 * c + 1] = static_cast<uint16_t>(P);
        o1[3 * c + 2] = static_cast<uint16_t>((r + 2 * P) / 3);
        o2[3 * c] = static_cast<uint16_t>((D[c - 1] + 2 * d + 2 * l + 4 * P) / 9);
        o2[3 * c + 1] = static_cast<uint16_t>((d + 2 * P) / 3);
        o2[3 * c + 2] = static_cast<uint16_t>((D[c + 1] + 2 * d + 2 * r + 4 * P) / 9);
    }
}

}  // namespace

int FillBlocksBilinear(CAlgorithm* algorithm, const PlaneBuffer16& plane, PlaneBuffer16& big)
{
    const int32_t w = plane.width, h = plane.height;
    if (!plane.HasPixels() || !big.Create(3 * w, 3 * h)) return 0;
    const size_t W = size_t(w), BW = size_t(big.width);
    // The blocks of the outermost ring are flat.
    return RunRows(algorithm, h, [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0; r < r1; ++r) {
            const uint16_t* M = plane.pixels + size_t(r) * W;
            uint16_t* out[3];
            for (int32_t i = 0; i < 3; ++i) out[i] = big.pixels + size_t(3 * r + i) * BW;
            auto flat = [&](int32_t c) {
                for (int32_t i = 0; i < 3; ++i) out[i][3 * c] = out[i][3 * c + 1] = out[i][3 * c + 2] = M[c];
            };
            if (r == 0 || r == h - 1) {
                for (int32_t c = 0; c < w; ++c) flat(c);
                continue;
            }
            flat(0);
            flat(w - 1);
            if (w >= 3) BilinearBlocks(M - W, M, M + W, out[0], out[1], out[2], 1, w - 1);
        }
        return 1;
    });
}

int CX3Enlarge::EnlargeChannel(PlaneBuffer16& plane, PlaneBuffer16& blocks, PlaneBuffer16& out)
{
    if (!FillBlocksBilinear(this, plane, blocks)) return 0;
    if (params.detail && !SharpenBlockCentres(plane, blocks)) return 0;
    if (!RefineBlocks(plane, blocks)) return 0;
    return SmoothAlongDirections(blocks, out);
}

namespace {

// The sums of five values centred on each of n positions of a row.
BV_HOT_KERNEL void FiveAlong(const int32_t* __restrict in, int32_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = in[i - 2] + in[i - 1] + in[i] + in[i + 1] + in[i + 2];
}

}  // namespace

namespace {

// The sharpened centres of n pixels (each pixel P pushed away from the mean m
// of the other 24 of its 5 x 5 neighbourhood by its peak strength Z of
// 100), whatever Z is; the caller keeps those with Z >= 1.  Every value fits
// 32 bits (the sum before the division stays below 2^24 in magnitude), and
// the quotients truncate toward zero as they would in 64 bits.
BV_HOT_KERNEL void SharpenedCentres(const uint16_t* __restrict map, const uint16_t* __restrict row,
                                    const int32_t* __restrict sums, uint16_t* __restrict out, int32_t n)
{
    for (int32_t c = 0; c < n; ++c) {
        const int32_t Z = map[c] >> kPeakShift, P = row[c];
        const int32_t m = (sums[c] - P) / 24;
        const int32_t v = (Z * (3 * P - 2 * m) + (100 - Z) * P) / 100;
        out[c] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
    }
}

}  // namespace

int CX3Enlarge::SharpenBlockCentres(const PlaneBuffer16& plane, PlaneBuffer16& big)
{
    const int32_t w = plane.width, h = plane.height;
    if (h < 5 || w < 5) return 1;
    const size_t W = size_t(w), BW = size_t(big.width);
    return RunRows(this, h - 4, [&](int32_t r0, int32_t r1) {
        // The 5 x 5 sums of a row: down the columns, then along.
        std::vector<int32_t> down(W), sums(W);
        std::vector<uint16_t> sharpened(W);
        for (int32_t r = r0 + 2; r < r1 + 2; ++r) {
            std::fill(down.begin(), down.end(), 0);
            for (int32_t y = r - 2; y <= r + 2; ++y) {
                const uint16_t* in = plane.pixels + size_t(y) * W;
                for (size_t x = 0; x < W; ++x) down[x] += in[x];
            }
            FiveAlong(down.data() + 2, sums.data() + 2, w - 4);
            const uint16_t* map = m_map.pixels + size_t(r) * W;
            const uint16_t* row = plane.pixels + size_t(r) * W;
            uint16_t* centres = big.pixels + size_t(3 * r + 1) * BW + 1;
            SharpenedCentres(map + 2, row + 2, sums.data() + 2, sharpened.data() + 2, w - 4);
            for (int32_t c = 2; c <= w - 3; ++c)
                if (map[c] >> kPeakShift) centres[3 * c] = sharpened[size_t(c)];
        }
        return 1;
    });
}

namespace {

// The centres of the blocks of source row r (sub-pixels 3c + 1 of row
// 3r + 1), w of them.
BV_HOT_KERNEL void CentreRow(const PlaneBuffer16& big, int32_t r, int32_t* __restrict out, int32_t w)
{
    const uint16_t* __restrict in = big.pixels + size_t(3 * r + 1) * size_t(big.width) + 1;
    for (int32_t c = 0; c < w; ++c) out[c] = in[3 * c];
}

// Down three rows: the sums of the pixels (rows of `top` stride W apart) and
// the extremes of the centres (three rows of w values).
BV_HOT_KERNEL void ThreeDown(const uint16_t* __restrict top, size_t W, const int32_t* __restrict centres,
                             int32_t* __restrict sum, int32_t* __restrict hi, int32_t* __restrict lo, int32_t w)
{
    const int32_t *c0 = centres, *c1 = centres + W, *c2 = centres + 2 * W;
    for (int32_t x = 0; x < w; ++x) {
        sum[x] = int32_t(top[x]) + top[size_t(x) + W] + top[size_t(x) + 2 * W];
        hi[x] = std::max(std::max(c0[x], c1[x]), c2[x]);
        lo[x] = std::min(std::min(c0[x], c1[x]), c2[x]);
    }
}

// Along the row: the sums and extremes of three neighbours at n positions.
BV_HOT_KERNEL void ThreeAlong(const int32_t* __restrict sums, const int32_t* __restrict his, const int32_t* __restrict los,
                              int32_t* __restrict sum, int32_t* __restrict hi, int32_t* __restrict lo, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        sum[i] = sums[i - 1] + sums[i] + sums[i + 1];
        hi[i] = std::max(std::max(his[i - 1], his[i]), his[i + 1]);
        lo[i] = std::min(std::min(los[i - 1], los[i]), los[i + 1]);
    }
}

// The weights of n pixels from their 3 x 3 sums and the extremes of the
// centres around them: small where the pixel is the extreme of its
// neighbourhood.  Both quotients are taken and one kept (a random choice
// would defeat a branch); where a divisor is 0 (1 stands in) the value is
// not used.
void PixelWeights(const uint16_t* __restrict row, const int32_t* __restrict sum, const int32_t* __restrict hi,
                  const int32_t* __restrict lo, float* __restrict to, int32_t n)
{
    for (int32_t c = 0; c < n; ++c) {
        const int32_t a = row[c], b = sum[c] / 9, H = hi[c], L = lo[c];
        const float above = float(H - a) / float(H != b ? H - b : 1);
        const float below = float(a - L) / float(b != L ? b - L : 1);
        const float x = b < a ? above : below;
        const float omega = x > 1.0f ? 1.0f : x >= 0.01f ? x : 0.01f;
        to[c] = b != H && b != L && H != L ? omega : 0.01f;
    }
}

#if BV_X86_AVX2_KERNELS
// The same weights eight at a time, with only the kept quotient divided
// (no product in sight, so nothing to fuse).  The sums (at most 9 x 65535)
// divide by 9 exactly as (s x 0x38E38E39) >> 33 in 64 bits.
__attribute__((target("avx2"))) void PixelWeightsAvx2(const uint16_t* __restrict row, const int32_t* __restrict sum,
                                                      const int32_t* __restrict hi, const int32_t* __restrict lo,
                                                      float* __restrict to, int32_t n)
{
    const __m256i magic = _mm256_set1_epi32(0x38E38E39), oneI = _mm256_set1_epi32(1);
    const __m256 one = _mm256_set1_ps(1.0f), k001 = _mm256_set1_ps(0.01f);
    int32_t c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + c));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, magic), 33);
        const __m256i odd = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(s, 32), magic), 33), 32);
        const __m256i b = _mm256_blend_epi32(even, odd, 0xAA);
        const __m256i H = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + c));
        const __m256i L = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + c));
        const __m256i above = _mm256_cmpgt_epi32(a, b);
        const __m256i bIsH = _mm256_cmpeq_epi32(b, H), bIsL = _mm256_cmpeq_epi32(b, L);
        const __m256i num = _mm256_blendv_epi8(_mm256_sub_epi32(a, L), _mm256_sub_epi32(H, a), above);
        const __m256i denAbove = _mm256_blendv_epi8(_mm256_sub_epi32(H, b), oneI, bIsH);
        const __m256i denBelow = _mm256_blendv_epi8(_mm256_sub_epi32(b, L), oneI, bIsL);
        const __m256 x = _mm256_div_ps(_mm256_cvtepi32_ps(num),
                                       _mm256_cvtepi32_ps(_mm256_blendv_epi8(denBelow, denAbove, above)));
        // (x is finite: its divisor is never 0.)
        const __m256 omega = _mm256_max_ps(_mm256_min_ps(x, one), k001);
        const __m256i flat = _mm256_or_si256(_mm256_or_si256(bIsH, bIsL), _mm256_cmpeq_epi32(H, L));
        _mm256_storeu_ps(to + c, _mm256_blendv_ps(omega, k001, _mm256_castsi256_ps(flat)));
    }
    PixelWeights(row + c, sum + c, hi + c, lo + c, to + c, n - c);
}
#endif

// The 3 x 3 means of a row's inner pixels (the row below `top`, rows W
// apart) into out: sums down the columns, then along the row (exact
// integers, so the order of the sums does not matter).
BV_HOT_KERNEL void MeansOfRow(const uint16_t* __restrict top, size_t W, uint32_t* __restrict down,
                              uint16_t* __restrict out, int32_t w)
{
    for (int32_t x = 0; x < w; ++x) down[x] = uint32_t(top[x]) + top[size_t(x) + W] + top[size_t(x) + 2 * W];
    for (int32_t c = 1; c <= w - 2; ++c) out[c] = static_cast<uint16_t>((down[c - 1] + down[c] + down[c + 1]) / 9u);
}

#if BV_X86_AVX2_KERNELS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The lanes of the corner fix of sixteen cells side by side, over the 64
// sub-pixels of a row from the first cell's block on (cell l's block at
// 3l): where each cell's value lands (sub-pixel 3l + 2 or 3l + 3, so lane p
// takes cell (p - 2) / 3 or (p - 3) / 3), and which diagonal choice writes
// there in the upper row (1 at 3l + 2, 3 at 3l + 3) and in the lower one (the
// other way round; 0xFFFF: no choice writes).
struct CornerLanes {
    alignas(64) uint16_t cell[64];
    alignas(64) uint16_t upperChoice[64];
    alignas(64) uint16_t lowerChoice[64];
    alignas(32) uint16_t thrice[16];
    // Per orientation (0 rising, 1 falling, 2 horizontal, 3 vertical): the
    // column steps to the two neighbours (the first one in the row above or
    // in the same row, the second in the row below or the same).
    alignas(32) uint16_t stepFirst[16];
    alignas(32) uint16_t stepSecond[16];
};

constexpr CornerLanes MakeCornerLanes()
{
    CornerLanes t{};
    for (int p = 0; p < 64; ++p) {
        const bool inside = p >= 2 && p <= 48;
        t.cell[p] = static_cast<uint16_t>(!inside ? 0 : p % 3 == 2 ? (p - 2) / 3 : p % 3 == 0 ? (p - 3) / 3 : 0);
        t.upperChoice[p] = static_cast<uint16_t>(!inside || p % 3 == 1 ? 0xFFFF : p % 3 == 2 ? 1 : 3);
        t.lowerChoice[p] = static_cast<uint16_t>(!inside || p % 3 == 1 ? 0xFFFF : p % 3 == 2 ? 3 : 1);
    }
    const int16_t first[4] = {1, -1, -1, 0}, second[4] = {-1, 1, 1, 0};
    for (int l = 0; l < 16; ++l) {
        t.thrice[l] = static_cast<uint16_t>(3 * l);
        t.stepFirst[l] = static_cast<uint16_t>(first[l & 3]);
        t.stepSecond[l] = static_cast<uint16_t>(second[l & 3]);
    }
    return t;
}

constexpr CornerLanes kCornerLanes = MakeCornerLanes();

// Sub-pixels 0..49 of a 3x row from p on (the rest 0).
struct Row50 {
    __m512i lo, hi;
};
BV_AVX512_BLOCKS inline Row50 LoadRow50(const uint16_t* p)
{
    return {_mm512_loadu_si512(p), _mm512_maskz_loadu_epi16(0x3FFFF, p + 32)};
}
BV_AVX512_BLOCKS inline __m512i Pick(const Row50& row, __m512i at) { return _mm512_permutex2var_epi16(row.lo, at, row.hi); }
// (a + b) >> 1 of 16-bit values without the carry.
BV_AVX512_BLOCKS inline __m512i HalfSum(__m512i a, __m512i b)
{
    return _mm512_add_epi16(_mm512_add_epi16(_mm512_srli_epi16(a, 1), _mm512_srli_epi16(b, 1)),
                            _mm512_and_si512(_mm512_and_si512(a, b), _mm512_set1_epi16(1)));
}

// The corner fix of cells c .. c + 15 of source row r (the scalar loop's
// values: every value read before any is written, and these cells touch no
// sub-pixel another group reads).
BV_AVX512_BLOCKS void CornerCells16(uint16_t* big, size_t BW, const uint16_t* map, int32_t r, int32_t c)
{
    uint16_t* upper = big + size_t(3 * r + 2) * BW + size_t(3 * c);
    uint16_t* lower = upper + BW;
    const Row50 r1 = LoadRow50(upper - BW), r2 = LoadRow50(upper), r3 = LoadRow50(lower), r4 = LoadRow50(lower + BW);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + c));
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i ch = _mm256_and_si256(_mm256_srli_epi16(m, kChoiceShift), three);
    const __m256i o = _mm256_and_si256(_mm256_srli_epi16(m, kOrientationShift), three);
    const __mmask16 falling = _mm256_cmpeq_epi16_mask(ch, three);
    const __mmask32 level = _mm256_cmpeq_epi16_mask(o, _mm256_set1_epi16(2));
    const __m256i thrice = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCornerLanes.thrice));
    const __m256i one = _mm256_set1_epi16(1);
    // Upper target 3l + 2 + falling, lower target 3l + 3 - falling.
    const __m256i colU = _mm256_mask_add_epi16(_mm256_add_epi16(thrice, _mm256_set1_epi16(2)), falling,
                                               _mm256_add_epi16(thrice, _mm256_set1_epi16(2)), one);
    const __m256i colL = _mm256_mask_sub_epi16(_mm256_add_epi16(thrice, three), falling, _mm256_add_epi16(thrice, three), one);
    const __m256i stepA =
        _mm256_permutexvar_epi16(o, _mm256_load_si256(reinterpret_cast<const __m256i*>(kCornerLanes.stepFirst)));
    const __m256i stepB =
        _mm256_permutexvar_epi16(o, _mm256_load_si256(reinterpret_cast<const __m256i*>(kCornerLanes.stepSecond)));
    const __m512i uA = _mm512_zextsi256_si512(_mm256_add_epi16(colU, stepA));
    const __m512i uB = _mm512_zextsi256_si512(_mm256_add_epi16(colU, stepB));
    const __m512i lA = _mm512_zextsi256_si512(_mm256_add_epi16(colL, stepA));
    const __m512i lB = _mm512_zextsi256_si512(_mm256_add_epi16(colL, stepB));
    // The first neighbour lies in the row above unless the cell runs
    // horizontally, the second in the row below.
    const __m512i vU = HalfSum(_mm512_mask_blend_epi16(level, Pick(r1, uA), Pick(r2, uA)),
                               _mm512_mask_blend_epi16(level, Pick(r3, uB), Pick(r2, uB)));
    const __m512i vL = HalfSum(_mm512_mask_blend_epi16(level, Pick(r2, lA), Pick(r3, lA)),
                               _mm512_mask_blend_epi16(level, Pick(r4, lB), Pick(r3, lB)));
    const __m512i cellLo = _mm512_load_si512(kCornerLanes.cell), cellHi = _mm512_load_si512(kCornerLanes.cell + 32);
    const __m512i chWide = _mm512_zextsi256_si512(ch);
    const __m512i chLo = _mm512_permutexvar_epi16(cellLo, chWide), chHi = _mm512_permutexvar_epi16(cellHi, chWide);
    const __mmask32 upLo = _mm512_cmpeq_epi16_mask(chLo, _mm512_load_si512(kCornerLanes.upperChoice));
    const __mmask32 upHi = _mm512_cmpeq_epi16_mask(chHi, _mm512_load_si512(kCornerLanes.upperChoice + 32));
    const __mmask32 downLo = _mm512_cmpeq_epi16_mask(chLo, _mm512_load_si512(kCornerLanes.lowerChoice));
    const __mmask32 downHi = _mm512_cmpeq_epi16_mask(chHi, _mm512_load_si512(kCornerLanes.lowerChoice + 32));
    _mm512_mask_storeu_epi16(upper, upLo, _mm512_permutexvar_epi16(cellLo, vU));
    _mm512_mask_storeu_epi16(upper + 32, upHi, _mm512_permutexvar_epi16(cellHi, vU));
    _mm512_mask_storeu_epi16(lower, downLo, _mm512_permutexvar_epi16(cellLo, vL));
    _mm512_mask_storeu_epi16(lower + 32, downHi, _mm512_permutexvar_epi16(cellHi, vL));
}

// Every third sub-pixel of in (the block centres of a row), w of them, into
// out (16 or 32-bit): sixteen at a time picked from 46 loaded sub-pixels.
template <class T> BV_AVX512_BLOCKS void CentresWide(const uint16_t* __restrict in, T* __restrict out, int32_t w)
{
    alignas(64) static constexpr uint16_t kEveryThird[32] = {0,  3,  6,  9,  12, 15, 18, 21, 24, 27, 30,
                                                              33, 36, 39, 42, 45, 0,  0,  0,  0,  0,  0,
                                                              0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const __m512i at = _mm512_load_si512(kEveryThird);
    int32_t c = 0;
    for (; c + 16 <= w; c += 16) {
        const uint16_t* p = in + 3 * size_t(c);
        const __m256i v = _mm512_castsi512_si256(
            _mm512_permutex2var_epi16(_mm512_loadu_si512(p), at, _mm512_maskz_loadu_epi16(0x3FFF, p + 32)));
        if constexpr (sizeof(T) == 2)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), v);
        else
            _mm512_storeu_si512(out + c, _mm512_cvtepu16_epi32(v));
    }
    for (; c < w; ++c) out[c] = static_cast<T>(in[3 * size_t(c)]);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

int CX3Enlarge::RefineBlocks(PlaneBuffer16& plane, PlaneBuffer16& big)
{
    const int32_t w = plane.width, h = plane.height;
    const size_t W = size_t(w), BW = size_t(big.width);
    std::vector<float>& weight = m_weight;
    try {
        weight.assign(plane.count, 0.01f);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    auto centre = [&](int32_t r, int32_t c) -> int32_t { return big.pixels[size_t(3 * r + 1) * BW + size_t(3 * c + 1)]; };

    // 1. Weights: small where the pixel is the extreme of its neighbourhood
    // (the 3 x 3 sums of the pixels and extremes of the sharpened centres
    // taken down the columns, then along the row).
    if (h >= 3 && w >= 3 &&
        !RunRows(this, h - 2, [&](int32_t r0, int32_t r1) {
            // The centres of three rows in turn (ThreeDown takes them in any
            // order), each row gathered once.
            std::vector<int32_t> centres(3 * W), sums(W), his(W), los(W), sum(W), hi(W), lo(W);
#if BV_X86_AVX2_KERNELS
            const bool wide = KernelVectorsInUse() == KernelVectors::Avx512;
#endif
            auto gather = [&](int32_t y) {
                int32_t* out = centres.data() + size_t(y % 3) * W;
#if BV_X86_AVX2_KERNELS
                if (wide) return CentresWide(big.pixels + size_t(3 * y + 1) * BW + 1, out, w);
#endif
                CentreRow(big, y, out, w);
            };
            gather(r0);
            gather(r0 + 1);
            for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                gather(r + 1);
                ThreeDown(plane.pixels + size_t(r - 1) * W, W, centres.data(), sums.data(), his.data(), los.data(), w);
                ThreeAlong(sums.data() + 1, his.data() + 1, los.data() + 1, sum.data() + 1, hi.data() + 1, lo.data() + 1,
                           w - 2);
                const uint16_t* row = plane.pixels + size_t(r) * W + 1;
                float* to = weight.data() + size_t(r) * W + 1;
#if BV_X86_AVX2_KERNELS
                if (CpuHasAvx2()) {
                    PixelWeightsAvx2(row, sum.data() + 1, hi.data() + 1, lo.data() + 1, to, w - 2);
                    continue;
                }
#endif
                PixelWeights(row, sum.data() + 1, hi.data() + 1, lo.data() + 1, to, w - 2);
            }
            return 1;
        }))
        return 0;

    // 2. The sharpened centres become the source of everything after.
    if (!RunRows(this, h, [&](int32_t r0, int32_t r1) {
#if BV_X86_AVX2_KERNELS
            if (KernelVectorsInUse() == KernelVectors::Avx512) {
                for (int32_t r = r0; r < r1; ++r)
                    CentresWide(big.pixels + size_t(3 * r + 1) * BW + 1, plane.pixels + size_t(r) * W, w);
                return 1;
            }
#endif
            for (int32_t r = r0; r < r1; ++r)
                for (int32_t c = 0; c < w; ++c) plane.pixels[size_t(r) * W + size_t(c)] = static_cast<uint16_t>(centre(r, c));
            return 1;
        }))
        return 0;

    // 3. The blocks away from the border, each from its pixel's neighbours
    // and their 3 x 3 means (found once for every inner pixel).
    if (h >= 5 && w >= 5) {
        PlaneBuffer16& means = m_means;
        if (!means.Create(w, h)) return 0;
        if (!RunRows(this, h - 2, [&](int32_t r0, int32_t r1) {
                std::vector<uint32_t> down(W);
                for (int32_t r = r0 + 1; r < r1 + 1; ++r)
                    MeansOfRow(plane.pixels + size_t(r - 1) * W, W, down.data(), means.pixels + size_t(r) * W, w);
                return 1;
            }))
            return 0;
        if (!RunRows(this, h - 4, [&](int32_t r0, int32_t r1) {
                for (int32_t r = r0 + 2; r < r1 + 2; ++r) ComputeBlocks(plane, means, weight.data(), big, r, 2, w - 2);
                return 1;
            }))
            return 0;
    }

    // 4. Corner fix: the sub-pixels off the winning diagonal of each cell
    // take the mean of their neighbours along the cell's orientation.  The
    // cells neither read nor write each other's sub-pixels, and each takes
    // its two values before it writes them; the diagonal choice picks the
    // places and whether they change without a branch.
    if (h >= 4 && w >= 4 &&
        !RunRows(this, h - 3, [&](int32_t r0, int32_t r1) {
            static constexpr int32_t kAlong[4][2][2] = {
                {{-1, 1}, {1, -1}}, {{-1, -1}, {1, 1}}, {{0, -1}, {0, 1}}, {{-1, 0}, {1, 0}}};
            ptrdiff_t along[4][2];
            for (int o = 0; o < 4; ++o)
                for (int k = 0; k < 2; ++k) along[o][k] = ptrdiff_t(kAlong[o][k][0]) * ptrdiff_t(BW) + kAlong[o][k][1];
#if BV_X86_AVX2_KERNELS
            const bool wide = KernelVectorsInUse() == KernelVectors::Avx512;
#endif
            for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                uint16_t* upper = big.pixels + size_t(3 * r + 2) * BW;
                uint16_t* lower = upper + BW;
                const uint16_t* map = m_map.pixels + size_t(r) * W;
                int32_t c = 1;
#if BV_X86_AVX2_KERNELS
                if (wide)
                    for (; c + 16 <= w - 2; c += 16) CornerCells16(big.pixels, BW, map, r, c);
#endif
                for (; c <= w - 3; ++c) {
                    const int32_t ch = (map[c] >> kChoiceShift) & 3, o = (map[c] >> kOrientationShift) & 3;
                    // Choice 1 (rising): q and l; 3 (falling): p and s; else none.
                    const int32_t falling = ch == 3 ? 1 : 0;
                    const bool change = ch == 1 || ch == 3;
                    uint16_t* first = upper + (3 * c + 2 + falling);
                    uint16_t* second = lower + (3 * c + 3 - falling);
                    const ptrdiff_t a = along[o][0], b = along[o][1];
                    const uint16_t v0 = static_cast<uint16_t>((int32_t(first[a]) + first[b]) >> 1);
                    const uint16_t v1 = static_cast<uint16_t>((int32_t(second[a]) + second[b]) >> 1);
                    const uint16_t old0 = *first, old1 = *second;
                    *first = change ? v0 : old0;
                    *second = change ? v1 : old1;
                }
            }
            return 1;
        }))
        return 0;
    return 1;
}

void CX3Enlarge::ComputeBlock(const PlaneBuffer16& plane, const PlaneBuffer16& means, const float* weight,
                              PlaneBuffer16& big, int32_t r, int32_t c) const
{
    const size_t W = size_t(plane.width), BW = size_t(big.width);
    auto v = [&](int32_t y, int32_t x) -> int32_t { return plane.pixels[size_t(y) * W + size_t(x)]; };
    auto mean9 = [&](int32_t y, int32_t x) -> int32_t { return means.pixels[size_t(y) * W + size_t(x)]; };
    auto choice = [&](int32_t y, int32_t x) { return (m_map.pixels[size_t(y) * W + size_t(x)] >> kChoiceShift) & 3; };
    const int32_t P = v(r, c);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t y = r - 1; y <= r + 1; ++y)
        for (int32_t x = c - 1; x <= c + 1; ++x) {
            lo = std::min(lo, v(y, x));
            hi = std::max(hi, v(y, x));
        }
    const int32_t M = mean9(r, c);
    bool skip[3][3] = {};
    skip[0][0] = choice(r - 1, c - 1) == 1;
    skip[0][2] = choice(r - 1, c) == 3;
    skip[2][0] = choice(r, c - 1) == 3;
    skip[2][2] = choice(r, c) == 1;
    const float wP = weight[size_t(r) * W + size_t(c)];
    float alpha[3][3] = {};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            const int32_t y = r - 1 + i, x = c - 1 + j;
            const int32_t X = v(y, x);
            const float wX = weight[size_t(y) * W + size_t(x)];
            float a = 0.667f * wP / (wP + wX);
            if (X != P) {
                const int32_t MX = mean9(y, x);
                const float d = float(X - P);
                const float t = (float(MX - P) / d + 0.5f) * wX / wP + (float(X - M) / d + 0.5f);
                if (t >= 0.01f) {
                    const float s = wP <= wX ? 1.0f : 1.4f;
                    a = std::clamp(std::min(wP, s / t), 0.01f, 1.0f);
                }
            }
            alpha[i][j] = a;
        }
    for (int32_t i = 0; i < 3; ++i) {
        uint16_t* out = big.pixels + size_t(3 * r + i) * BW + size_t(3 * c);
        for (int32_t j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) {
                const float sumA = alpha[0][1] + alpha[1][0] + alpha[1][2] + alpha[2][1];
                out[j] = Clamp16f(float(P) + 0.25f * sumA * float(P - M));
            } else if (!skip[i][j]) {
                const int32_t X = v(r - 1 + i, c - 1 + j);
                out[j] = Clamp16f(float(P) + float(X - M) * alpha[i][j]);
            }
            out[j] = static_cast<uint16_t>(std::clamp<int32_t>(out[j], lo, hi));
        }
    }
}

namespace {

#if defined(__SSE2__)
// The neighbour weights (alpha) of ComputeBlock for four blocks side by side,
// in the same single-precision steps (plain SSE2: no fused multiply-add, so
// every value is the one the scalar code gives).  alpha[k][l]: neighbour k
// (the eight around the centre, row by row) of block c0 + l.
void BlockAlphas4(const PlaneBuffer16& plane, const PlaneBuffer16& means, const float* weight, int32_t r, int32_t c0,
                  float alpha[8][4])
{
    const size_t W = size_t(plane.width);
    const __m128i zero = _mm_setzero_si128();
    auto load4 = [&](const uint16_t* p) { return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero); };
    const size_t at = size_t(r) * W + size_t(c0);
    const __m128i P = load4(plane.pixels + at), M = load4(means.pixels + at);
    const __m128 wP = _mm_loadu_ps(weight + at);
    const __m128 k0667 = _mm_set1_ps(0.667f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f),
                 k14 = _mm_set1_ps(1.4f), k001 = _mm_set1_ps(0.01f);
    const __m128 scaledP = _mm_mul_ps(k0667, wP);
    int k = 0;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            const size_t n = size_t(r - 1 + i) * W + size_t(c0 - 1 + j);
            const __m128i X = load4(plane.pixels + n), MX = load4(means.pixels + n);
            const __m128 wX = _mm_loadu_ps(weight + n);
            const __m128 same = _mm_castsi128_ps(_mm_cmpeq_epi32(X, P));
            // d is never 0 where it counts; 1 stands in where X = P.
            const __m128 d = _mm_or_ps(_mm_andnot_ps(same, _mm_cvtepi32_ps(_mm_sub_epi32(X, P))), _mm_and_ps(same, one));
            const __m128 first = _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(MX, P)), d), half);
            const __m128 second = _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(X, M)), d), half);
            const __m128 t = _mm_add_ps(_mm_div_ps(_mm_mul_ps(first, wX), wP), second);
            const __m128 le = _mm_cmple_ps(wP, wX);
            const __m128 sv = _mm_or_ps(_mm_and_ps(le, one), _mm_andnot_ps(le, k14));
            const __m128 use = _mm_andnot_ps(same, _mm_cmpge_ps(t, k001));
            // One division gives the quotient kept: s / t where used, else
            // 0.667 wP / (wP + wX).  clamp(min(wP, s / t), 0.01, 1): the
            // quotient stays finite (t >= 0.01).
            const __m128 quotient = _mm_div_ps(_mm_or_ps(_mm_and_ps(use, sv), _mm_andnot_ps(use, scaledP)),
                                               _mm_or_ps(_mm_and_ps(use, t), _mm_andnot_ps(use, _mm_add_ps(wP, wX))));
            const __m128 q = _mm_max_ps(_mm_min_ps(_mm_min_ps(quotient, wP), one), k001);
            _mm_storeu_ps(alpha[k], _mm_or_ps(_mm_and_ps(use, q), _mm_andnot_ps(use, quotient)));
            ++k;
        }
}
#endif

#if BV_X86_AVX2_KERNELS
// GCC 12's AVX-512 headers read an undefined register on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The output rows of sixteen blocks side by side: 48 sub-pixels, value j of
// block l at 3l + j.  `spread` picks them from the blocks' values (j = 0
// and 1 in the first source, j = 2 in the second); `repeatLo` and
// `repeatHi` repeat each block's extremes (the low ones in lanes 0..15, the
// high ones in 16..31) over its three sub-pixels.
struct BlockRowLanes {
    alignas(64) uint16_t spread[64];
    alignas(64) uint16_t repeatLo[64];
    alignas(64) uint16_t repeatHi[64];
};

constexpr BlockRowLanes MakeBlockRowLanes()
{
    BlockRowLanes t{};
    for (int p = 0; p < 64; ++p) {
        const int l = p < 48 ? p / 3 : 0, j = p < 48 ? p % 3 : 0;
        t.spread[p] = static_cast<uint16_t>(16 * j + l);
        t.repeatLo[p] = static_cast<uint16_t>(l);
        t.repeatHi[p] = static_cast<uint16_t>(16 + l);
    }
    return t;
}

constexpr BlockRowLanes kBlockRowLanes = MakeBlockRowLanes();

BV_AVX512_BLOCKS inline __m512i Widen16(__m256i v) { return _mm512_cvtepu16_epi32(v); }
BV_AVX512_BLOCKS inline __m256i Load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Product and sum rounded to nearest (the rounding the scalar code runs
// in) in forms the compiler cannot fuse into one multiply-add: the scalar
// code rounds the product before the sum.
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
BV_AVX512_BLOCKS inline __m512 MulRounded(__m512 a, __m512 b) { return _mm512_mul_round_ps(a, b, kNearest); }
BV_AVX512_BLOCKS inline __m512 AddRounded(__m512 a, __m512 b) { return _mm512_add_round_ps(a, b, kNearest); }

// Clamp16f, then the clamp to the neighbourhood's extremes.
BV_AVX512_BLOCKS inline __m256i FinishBlockValue(__m512 v, __m256i lo, __m256i hi)
{
    const __m512 clamped = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(65535.0f));
    return _mm256_min_epu16(_mm256_max_epu16(_mm512_cvtepi32_epi16(_mm512_cvttps_epi32(clamped)), lo), hi);
}

// Sixteen blocks of row r from column c on, the values of ComputeBlock (the
// same single-precision steps, products never fused with sums).  Where a
// neighbour's weight comes from one quotient or the other, one division
// gives the one kept.
BV_AVX512_BLOCKS void Blocks16(const uint16_t* plane, const uint16_t* means, const float* weight, const uint16_t* map,
                               uint16_t* big, size_t W, size_t BW, int32_t r, int32_t c)
{
    const size_t at = size_t(r) * W + size_t(c);
    const __m256i P16 = Load16(plane + at);
    const __m512i P = Widen16(P16), M = Widen16(Load16(means + at));
    const __m512 wP = _mm512_loadu_ps(weight + at), fP = _mm512_cvtepi32_ps(P);
    const __m512 k0667 = _mm512_set1_ps(0.667f), half = _mm512_set1_ps(0.5f), one = _mm512_set1_ps(1.0f),
                 k14 = _mm512_set1_ps(1.4f), k001 = _mm512_set1_ps(0.01f);
    const __m512 scaledP = _mm512_mul_ps(k0667, wP);
    __m256i lo = P16, hi = P16;
    __m512 alpha[8];
    __m256i X16[8];
    for (int32_t k = 0, i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            const size_t n = size_t(r - 1 + i) * W + size_t(c - 1 + j);
            X16[k] = Load16(plane + n);
            lo = _mm256_min_epu16(lo, X16[k]);
            hi = _mm256_max_epu16(hi, X16[k]);
            const __m512i X = Widen16(X16[k]), MX = Widen16(Load16(means + n));
            const __m512 wX = _mm512_loadu_ps(weight + n);
            const __mmask16 same = _mm512_cmpeq_epi32_mask(X, P);
            // d is never 0 where it counts; 1 stands in where X = P.
            const __m512 d = _mm512_mask_blend_ps(same, _mm512_cvtepi32_ps(_mm512_sub_epi32(X, P)), one);
            const __m512 first = _mm512_add_ps(_mm512_div_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(MX, P)), d), half);
            const __m512 second = _mm512_add_ps(_mm512_div_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(X, M)), d), half);
            const __m512 t = _mm512_add_ps(_mm512_div_ps(_mm512_mul_ps(first, wX), wP), second);
            const __m512 sv = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(wP, wX, _CMP_LE_OS), k14, one);
            const __mmask16 use = _mm512_mask_cmp_ps_mask(static_cast<__mmask16>(~same), t, k001, _CMP_GE_OS);
            // s / t where used, else 0.667 wP / (wP + wX).
            const __m512 quotient = _mm512_div_ps(_mm512_mask_blend_ps(use, scaledP, sv),
                                                  _mm512_mask_blend_ps(use, _mm512_add_ps(wP, wX), t));
            const __m512 q = _mm512_max_ps(_mm512_min_ps(_mm512_min_ps(quotient, wP), one), k001);
            alpha[k++] = _mm512_mask_blend_ps(use, quotient, q);
        }
    __m256i value[9];
    for (int32_t k = 0, n = 0; n < 9; ++n) {
        if (n == 4) {
            const __m512 sumA = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(alpha[1], alpha[3]), alpha[4]), alpha[6]);
            const __m512 diff = _mm512_cvtepi32_ps(_mm512_sub_epi32(P, M));
            value[n] = FinishBlockValue(AddRounded(fP, MulRounded(MulRounded(_mm512_set1_ps(0.25f), sumA), diff)), lo, hi);
        } else {
            const __m512 diff = _mm512_cvtepi32_ps(_mm512_sub_epi32(Widen16(X16[k]), M));
            value[n] = FinishBlockValue(AddRounded(fP, MulRounded(diff, alpha[k])), lo, hi);
            ++k;
        }
    }
    // The corners the cells' diagonal choices keep: their old value, clamped.
    const __m512i spread = _mm512_load_si512(kBlockRowLanes.spread);
    const __m512i lohi = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    const __m512i lo48a = _mm512_permutexvar_epi16(_mm512_load_si512(kBlockRowLanes.repeatLo), lohi);
    const __m512i hi48a = _mm512_permutexvar_epi16(_mm512_load_si512(kBlockRowLanes.repeatHi), lohi);
    const __m512i lo48b = _mm512_permutexvar_epi16(_mm512_load_si512(kBlockRowLanes.repeatLo + 32), lohi);
    const __m512i hi48b = _mm512_permutexvar_epi16(_mm512_load_si512(kBlockRowLanes.repeatHi + 32), lohi);
    const __m256i three = _mm256_set1_epi16(3);
#define BV_CHOICES(m) _mm256_and_si256(_mm256_srli_epi16(Load16(m), kChoiceShift), three)
    const uint16_t* above = map + size_t(r - 1) * W + size_t(c);
    const uint16_t* here = map + size_t(r) * W + size_t(c);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __mmask16 skips[3][2] = {
        {_mm256_cmpeq_epi16_mask(BV_CHOICES(above - 1), ones16), _mm256_cmpeq_epi16_mask(BV_CHOICES(above), three)},
        {0, 0},
        {_mm256_cmpeq_epi16_mask(BV_CHOICES(here - 1), three), _mm256_cmpeq_epi16_mask(BV_CHOICES(here), ones16)}};
    for (int32_t i = 0; i < 3; ++i) {
        uint16_t* out = big + size_t(3 * r + i) * BW + size_t(3 * c);
        const __m512i a = _mm512_inserti64x4(_mm512_castsi256_si512(value[3 * i]), value[3 * i + 1], 1);
        const __m512i b = _mm512_zextsi256_si512(value[3 * i + 2]);
        __m512i rowA = _mm512_permutex2var_epi16(a, spread, b);
        __m512i rowB = _mm512_permutex2var_epi16(a, _mm512_load_si512(kBlockRowLanes.spread + 32), b);
        if (i != 1) {
            const __m512i sa = _mm512_zextsi256_si512(_mm256_movm_epi16(skips[i][0]));
            const __m512i sb = _mm512_zextsi256_si512(_mm256_movm_epi16(skips[i][1]));
            const __mmask32 keepA = _mm512_movepi16_mask(_mm512_permutex2var_epi16(sa, spread, sb));
            const __mmask32 keepB =
                _mm512_movepi16_mask(_mm512_permutex2var_epi16(sa, _mm512_load_si512(kBlockRowLanes.spread + 32), sb));
            const __m512i oldA = _mm512_loadu_si512(out);
            const __m512i oldB = _mm512_zextsi256_si512(Load16(out + 32));
            rowA = _mm512_mask_blend_epi16(keepA, rowA, _mm512_min_epu16(_mm512_max_epu16(oldA, lo48a), hi48a));
            rowB = _mm512_mask_blend_epi16(keepB, rowB, _mm512_min_epu16(_mm512_max_epu16(oldB, lo48b), hi48b));
        }
        _mm512_storeu_si512(out, rowA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm512_castsi512_si256(rowB));
    }
#undef BV_CHOICES
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void CX3Enlarge::ComputeBlocks(const PlaneBuffer16& plane, const PlaneBuffer16& means, const float* weight,
                               PlaneBuffer16& big, int32_t r, int32_t c0, int32_t c1) const
{
    int32_t c = c0;
#if BV_X86_AVX2_KERNELS
    if (c + 16 <= c1 && KernelVectorsInUse() == KernelVectors::Avx512)
        for (; c + 16 <= c1; c += 16)
            Blocks16(plane.pixels, means.pixels, weight, m_map.pixels, big.pixels, size_t(plane.width), size_t(big.width), r, c);
#endif
#if defined(__SSE2__)
    const size_t W = size_t(plane.width), BW = size_t(big.width);
    auto choice = [&](int32_t y, int32_t x) { return (m_map.pixels[size_t(y) * W + size_t(x)] >> kChoiceShift) & 3; };
    float alphas[8][4];
    const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128 fZero = _mm_setzero_ps(), fTop = _mm_set1_ps(65535.0f), quarter = _mm_set1_ps(0.25f);
    auto load4 = [&](int32_t y, int32_t x) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane.pixels + size_t(y) * W + size_t(x)));
    };
    for (; c + 4 <= c1; c += 4) {
        BlockAlphas4(plane, means, weight, r, c, alphas);
        // Four blocks side by side: the extremes of each one's 3 x 3
        // neighbourhood and its nine values, in the scalar steps (plain
        // SSE2: no fused multiply-add), kept in 16 bits with the sign bit
        // flipped so that signed 16-bit minimum and maximum order them.
        __m128i lo = _mm_set1_epi16(0x7fff), hi = flip;
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) {
                const __m128i v = _mm_xor_si128(load4(r - 1 + i, c - 1 + j), flip);
                lo = _mm_min_epi16(lo, v);
                hi = _mm_max_epi16(hi, v);
            }
        const __m128i P = _mm_unpacklo_epi16(load4(r, c), zero);
        const __m128i M = _mm_unpacklo_epi16(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(means.pixels + size_t(r) * W + size_t(c))), zero);
        const __m128 fP = _mm_cvtepi32_ps(P);
        // Clamp16f, then the clamp to the neighbourhood's extremes.
        auto finish = [&](__m128 v) {
            const __m128i t = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, fZero), fTop));
            const __m128i t16 = _mm_packs_epi32(_mm_sub_epi32(t, bias), zero);
            return _mm_xor_si128(_mm_min_epi16(_mm_max_epi16(t16, lo), hi), flip);
        };
        alignas(16) uint16_t value[3][3][8];
        for (int32_t k = 0, i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) {
                __m128 v;
                if (i == 1 && j == 1) {
                    const __m128 sumA = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(alphas[1]), _mm_loadu_ps(alphas[3])),
                                                              _mm_loadu_ps(alphas[4])),
                                                   _mm_loadu_ps(alphas[6]));
                    v = _mm_add_ps(fP, _mm_mul_ps(_mm_mul_ps(quarter, sumA), _mm_cvtepi32_ps(_mm_sub_epi32(P, M))));
                } else {
                    const __m128i X = _mm_unpacklo_epi16(load4(r - 1 + i, c - 1 + j), zero);
                    v = _mm_add_ps(fP, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(X, M)), _mm_loadu_ps(alphas[k++])));
                }
                _mm_store_si128(reinterpret_cast<__m128i*>(value[i][j]), finish(v));
            }
        alignas(16) uint16_t los[8], his[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(los), _mm_xor_si128(lo, flip));
        _mm_store_si128(reinterpret_cast<__m128i*>(his), _mm_xor_si128(hi, flip));
        for (int32_t l = 0; l < 4; ++l) {
            const int32_t x0 = c + l;
            bool skip[3][3] = {};
            skip[0][0] = choice(r - 1, x0 - 1) == 1;
            skip[0][2] = choice(r - 1, x0) == 3;
            skip[2][0] = choice(r, x0 - 1) == 3;
            skip[2][2] = choice(r, x0) == 1;
            for (int32_t i = 0; i < 3; ++i) {
                uint16_t* out = big.pixels + size_t(3 * r + i) * BW + size_t(3 * x0);
                for (int32_t j = 0; j < 3; ++j)
                    out[j] = skip[i][j] ? static_cast<uint16_t>(std::clamp<int32_t>(out[j], los[l], his[l])) : value[i][j][l];
            }
        }
    }
#endif
    for (; c < c1; ++c) ComputeBlock(plane, means, weight, big, r, c);
}

namespace {

// The taps of the smoothing along directions: for each direction k, tap t
// (+u, -u, +2u, -2u) is (wa[t][k] a + (4 - wa[t][k]) b) >> 2 of the samples
// at offsets a[t][k] and b[t][k] from the pixel (b = a for a whole step).
struct DirectionTaps {
    alignas(32) int32_t a[4][16];
    alignas(32) int32_t b[4][16];
    alignas(32) int32_t wa[4][16];
};

// Pixels x0 .. x1 - 1 of one row of the smoothing, one by one.
void SmoothPixels(const uint16_t* row, const int32_t* dir, uint16_t* out, int32_t x0, int32_t x1, bool middleRow,
                  const DirectionTaps& T)
{
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t k = dir[x];
        const uint16_t* p = row + x;
        auto tap = [&](int t) { return (T.wa[t][k] * p[T.a[t][k]] + (4 - T.wa[t][k]) * p[T.b[t][k]]) >> 2; };
        const int32_t b = tap(0), c = tap(1);
        const int32_t v = p[0];
        const int32_t m = std::max(std::min(b, c), std::min(std::max(b, c), v));
        if (middleRow || x % 3 == 1) {
            out[x] = static_cast<uint16_t>((b + 2 * m + c) >> 2);
        } else {
            const int32_t e = tap(2), d = tap(3);
            out[x] = static_cast<uint16_t>((d + 2 * m + e + b + c) / 6);
        }
    }
}

#if defined(BV_X86_AVX2_KERNELS)
// Entry k of a 16-entry table for each of eight pixels.
__attribute__((target("avx2"))) inline __m256i Lookup16(const int32_t* table, __m256i k)
{
    const __m256i lo = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(table)), k);
    const __m256i hi = _mm256_permutevar8x32_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(table + 8)), k);
    return _mm256_blendv_epi8(lo, hi, _mm256_cmpgt_epi32(k, _mm256_set1_epi32(7)));
}

// Tap t of eight pixels xs (their directions k) of a row.
__attribute__((target("avx2"))) inline __m256i SmoothTapAvx2(const int* base, __m256i xs, __m256i k,
                                                             const DirectionTaps& T, int t)
{
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i wa = Lookup16(T.wa[t], k);
    const __m256i ia = _mm256_add_epi32(xs, Lookup16(T.a[t], k));
    const __m256i ib = _mm256_add_epi32(xs, Lookup16(T.b[t], k));
    // Each gather reads the sample and the one after it (inside the plane:
    // taps stay two rows from its edges); the low 16 bits are the sample.
    const __m256i pa = _mm256_and_si256(_mm256_i32gather_epi32(base, ia, 2), low16);
    const __m256i pb = _mm256_and_si256(_mm256_i32gather_epi32(base, ib, 2), low16);
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(wa, pa), _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4), wa), pb)), 2);
}

// SmoothPixels eight at a time from x0 on, while eight fit before x1: the
// samples gathered, the same integer steps, the division by 6 of a sum
// below 2^19 as a float quotient (exact: truncates to the integer one).
// Returns the first pixel not done.
__attribute__((target("avx2"))) int32_t SmoothPixelsAvx2(const uint16_t* row, const int32_t* dir, uint16_t* out,
                                                          int32_t x0, int32_t x1, bool middleRow, const DirectionTaps& T)
{
    const int* base = reinterpret_cast<const int*>(row);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256 six = _mm256_set1_ps(6.0f);
    int32_t x = x0;
    for (; x + 8 <= x1; x += 8) {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), lane);
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dir + x));
        const __m256i b = SmoothTapAvx2(base, xs, k, T, 0), c = SmoothTapAvx2(base, xs, k, T, 1);
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        const __m256i m = _mm256_max_epi32(_mm256_min_epi32(b, c), _mm256_min_epi32(_mm256_max_epi32(b, c), v));
        const __m256i bc = _mm256_add_epi32(b, c), m2 = _mm256_add_epi32(m, m);
        __m256i result = _mm256_srai_epi32(_mm256_add_epi32(bc, m2), 2);
        if (!middleRow) {
            const __m256i e = SmoothTapAvx2(base, xs, k, T, 2), d = SmoothTapAvx2(base, xs, k, T, 3);
            const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(d, e), _mm256_add_epi32(m2, bc));
            const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), six));
            // x % 3 == 1: x - 3 floor(x / 3), floor(x / 3) from the float
            // quotient (x far below 2^22, so it is exact).
            const __m256i third = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(xs), _mm256_set1_ps(3.0f)));
            const __m256i rest = _mm256_sub_epi32(xs, _mm256_mullo_epi32(third, three));
            result = _mm256_blendv_epi8(q, result, _mm256_cmpeq_epi32(rest, one));
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(result, result), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
    }
    return x;
}

// The same smoothing 28 pixels at a time with AVX-512 (F, BW) and no
// gathers.  Every sample of a tap lies within two columns and two rows of
// its pixel; a tap's two samples come from one pair of neighbouring rows
// (+u: rows -1 and 0, -u: 0 and +1, +2u: -2 and -1, -2u: +1 and +2), except
// the horizontal direction's +-2u samples, in row 0.  So for 28 pixels from
// x the rows' windows x - 2 .. x + 29 (32 samples each) are loaded once and
// each sample is one two-register word permute: index (x offset + 2) + 32
// (second row of the pair), per pixel from its direction's entry; an entry
// with bit 7 takes row 0 instead, bit 6 marks a tap weighted 2 + 2.
struct WideTaps {
    alignas(64) uint16_t a[4][32];
    alignas(64) uint16_t b[4][32];
    bool usable = false;
};

constexpr uint16_t kWideRowZero = 0x80, kWideHalves = 0x40;
constexpr int32_t kWideStep = 28;

// The entries of DirectionTaps T (offsets in a plane of row width BW) for
// the wide loop; usable stays false when a sample lies outside the rows
// the loop loads for its tap.
WideTaps MakeWideTaps(const DirectionTaps& T, int32_t BW)
{
    WideTaps w;
    const int32_t pairTop[4] = {-1, 0, -2, 1};
    auto entry = [&](int32_t t, int32_t offset, uint16_t& out) {
        // offset = dy BW + dx with |dx| <= 2 (BW > 4).
        const int32_t dy = (offset + 2 * BW + 2) / BW - 2, dx = offset - dy * BW;
        if (dx < -2 || dx > 2) return false;
        if (dy == pairTop[t] || dy == pairTop[t] + 1)
            out = static_cast<uint16_t>(dx + 2 + 32 * (dy - pairTop[t]));
        else if (dy == 0)
            out = static_cast<uint16_t>(dx + 2 + kWideRowZero);
        else
            return false;
        return true;
    };
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t k = 0; k < 16; ++k) {
            // The heavier sample first: weights 4 + 0, 3 + 1 or 2 + 2.
            const bool swap = T.wa[t][k] < 2;
            const int32_t wa = swap ? 4 - T.wa[t][k] : T.wa[t][k];
            const int32_t heavy = swap ? T.b[t][k] : T.a[t][k], light = swap ? T.a[t][k] : T.b[t][k];
            if (!entry(t, heavy, w.a[t][k]) || !entry(t, light, w.b[t][k])) return w;
            if (wa == 2) w.a[t][k] |= kWideHalves;
        }
    w.usable = true;
    return w;
}

#define BV_SMOOTH_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

// The loop works on complemented samples (65535 - s): there the rounding-up
// average of two words (vpavgw) is the complement of their floor average,
// so each floor((x + y) / 2) is one instruction; the median of three is the
// same formula either way round.

// The samples of tap t (complemented): a and b from the row pair (top,
// bottom), those with the row-zero bit from row0.  (wa a + (4 - wa) b) >> 2
// without leaving 16 bits: with h = floor((a + b) / 2) it is
// floor((a + h) / 2) for 3 + 1 (and 4 + 0, where a = b) and h for 2 + 2.
struct WideTapIndex {
    __m512i ia, ib;
    __mmask32 halves, zeroA, zeroB;
};

BV_SMOOTH_AVX512 inline WideTapIndex WideIndex(const WideTaps& W, int32_t t, __m512i k, __m512i lane)
{
    const __m512i ea = _mm512_permutexvar_epi16(k, _mm512_load_si512(W.a[t]));
    const __m512i eb = _mm512_permutexvar_epi16(k, _mm512_load_si512(W.b[t]));
    const __m512i zeroBit = _mm512_set1_epi16(short(kWideRowZero));
    return {_mm512_add_epi16(lane, ea), _mm512_add_epi16(lane, eb),
            _mm512_test_epi16_mask(ea, _mm512_set1_epi16(short(kWideHalves))), _mm512_test_epi16_mask(ea, zeroBit),
            _mm512_test_epi16_mask(eb, zeroBit)};
}

BV_SMOOTH_AVX512 inline __m512i WideTap(const WideTapIndex& I, __m512i top, __m512i bottom, __m512i row0, bool rowZero)
{
    __m512i pa = _mm512_permutex2var_epi16(top, I.ia, bottom);
    __m512i pb = _mm512_permutex2var_epi16(top, I.ib, bottom);
    if (rowZero) {
        pa = _mm512_mask_permutexvar_epi16(pa, I.zeroA, I.ia, row0);
        pb = _mm512_mask_permutexvar_epi16(pb, I.zeroB, I.ib, row0);
    }
    const __m512i h = _mm512_avg_epu16(pa, pb);
    return _mm512_avg_epu16(_mm512_mask_mov_epi16(pa, I.halves, h), h);
}

// d + e + 2 m + b + c in 32-bit lanes.  The words are widened by unpacking
// the low or the high half of every 128-bit lane; the pack after the
// division puts the halves back in order.
BV_SMOOTH_AVX512 inline __m512i FiveTapSum(__m512i b, __m512i c, __m512i d, __m512i e, __m512i m)
{
    return _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(d, e), _mm512_add_epi32(m, m)), _mm512_add_epi32(b, c));
}

// The lanes i of 32 with (x + i) % 3 == 1 for x % 3 = phase.
constexpr uint32_t CentreLanes(int32_t phase)
{
    uint32_t mask = 0;
    for (int32_t i = 0; i < 32; ++i)
        if ((phase + i) % 3 == 1) mask |= uint32_t(1) << i;
    return mask;
}

// One row of the smoothing, kWideStep pixels from x: w[0 .. 4] are the
// complemented windows of rows -2 .. +2 around it (w[0] and w[4] only read
// when !middleRow), centre the lanes with x % 3 == 1.  The sum of five taps
// (below 2^19) is divided by 6 in 32-bit lanes as
// trunc(float(sum) x float(1 / 6)): exact for every sum below 6 x 65536.
BV_SMOOTH_AVX512 inline __m512i WideRow(const __m512i* w, const WideTapIndex* I, __m512i centreIndex, bool middleRow,
                                        __mmask32 centre)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i b = WideTap(I[0], w[1], w[2], w[2], false);
    const __m512i c = WideTap(I[1], w[2], w[3], w[2], false);
    const __m512i v = _mm512_permutexvar_epi16(centreIndex, w[2]);
    const __m512i m = _mm512_max_epu16(_mm512_min_epu16(b, c), _mm512_min_epu16(_mm512_max_epu16(b, c), v));
    // (b + 2 m + c) >> 2 = floor((floor((b + c) / 2) + m) / 2).
    const __m512i ones = _mm512_set1_epi32(-1);
    const __m512i result = _mm512_xor_si512(_mm512_avg_epu16(_mm512_avg_epu16(b, c), m), ones);
    if (middleRow) return result;
    const __m512i e = WideTap(I[2], w[0], w[1], w[2], true);
    const __m512i d = WideTap(I[3], w[3], w[4], w[2], true);
    // The sums of the complements; the sum of the samples is 6 x 65535 less.
    const __m512i full = _mm512_set1_epi32(6 * 65535);
    const __m512i lo = _mm512_sub_epi32(full, FiveTapSum(_mm512_unpacklo_epi16(b, zero), _mm512_unpacklo_epi16(c, zero),
                                                         _mm512_unpacklo_epi16(d, zero), _mm512_unpacklo_epi16(e, zero),
                                                         _mm512_unpacklo_epi16(m, zero)));
    const __m512i hi = _mm512_sub_epi32(full, FiveTapSum(_mm512_unpackhi_epi16(b, zero), _mm512_unpackhi_epi16(c, zero),
                                                         _mm512_unpackhi_epi16(d, zero), _mm512_unpackhi_epi16(e, zero),
                                                         _mm512_unpackhi_epi16(m, zero)));
    // (Zero-masked conversions: the plain ones start from an undefined
    // register, which GCC 12 warns about.)
    const __mmask16 all = 0xFFFF;
    const __m512 sixth = _mm512_set1_ps(1.0f / 6.0f);
    const __m512i qlo = _mm512_maskz_cvttps_epi32(all, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(all, lo), sixth));
    const __m512i qhi = _mm512_maskz_cvttps_epi32(all, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(all, hi), sixth));
    return _mm512_mask_mov_epi16(_mm512_packus_epi32(qlo, qhi), centre, result);
}

// SmoothPixels for x0 .. x1 - 1 of the rows of one row of cells: row 3 g
// is at `row` (out at `out`), and of its rows 3 g, 3 g + 1 (the middle row)
// and 3 g + 2 those with bits 1, 2 and 4 of `rows`; map is the cells' row of
// the direction map.  kWideStep pixels a step (the last one masked), the
// rows' windows loaded and the directions' indices made once for the three.
BV_SMOOTH_AVX512 void SmoothCellRowAvx512(const uint16_t* row, int32_t BW, const uint16_t* map, uint16_t* out,
                                          int32_t x0, int32_t x1, int32_t rows, const WideTaps& W)
{
    const __m512i lane = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                          12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i ones = _mm512_set1_epi32(-1), centreIndex = _mm512_add_epi16(lane, _mm512_set1_epi16(2));
    const __m512i directionBits = _mm512_set1_epi16(short(kDirectionBits));
    // The cell of each lane: (lane + x % 3) / 3 cells after x's.
    alignas(64) uint16_t cellOf[3][32];
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t i = 0; i < 32; ++i) cellOf[p][i] = static_cast<uint16_t>((i + p) / 3);
    constexpr uint32_t centre[3] = {CentreLanes(0), CentreLanes(1), CentreLanes(2)};
    const std::ptrdiff_t step = BW;
    const bool top = rows & 1, middle = rows & 2, bottom = rows & 4;
    const bool twoAbove = top, twoBelow = bottom, anyOuter = top || bottom;
    for (int32_t x = x0; x < x1; x += kWideStep) {
        const int32_t n = std::min(kWideStep, x1 - x), cell = x / 3, phase = x - 3 * cell;
        // The windows reach two samples past the last pixel.
        const __mmask32 window = n == kWideStep ? ~__mmask32(0) : (__mmask32(1) << (n + 4)) - 1;
        const __mmask32 pixels = (__mmask32(1) << n) - 1;
        const __mmask32 cells = (__mmask32(1) << ((x + n - 1) / 3 - cell + 1)) - 1;
        const __m512i k = _mm512_and_si512(
            _mm512_permutexvar_epi16(_mm512_load_si512(cellOf[phase]), _mm512_maskz_loadu_epi16(cells, map + cell)),
            directionBits);
        WideTapIndex I[4];
        I[0] = WideIndex(W, 0, k, lane);
        I[1] = WideIndex(W, 1, k, lane);
        if (anyOuter) {
            I[2] = WideIndex(W, 2, k, lane);
            I[3] = WideIndex(W, 3, k, lane);
        } else {
            I[2] = I[3] = I[0];  // unread: only middle rows, which take the first two taps
        }
        // Rows -2 .. +4 around row 3 g, complemented.
        __m512i w[7];
        const uint16_t* p = row + x - 2;
        for (int32_t dy = 0; dy < 7; ++dy)
            w[dy] = (dy < 2 && !twoAbove) || (dy > 4 && !twoBelow)
                        ? ones
                        : _mm512_xor_si512(_mm512_maskz_loadu_epi16(window, p + (dy - 2) * step), ones);
        const __mmask32 mid = __mmask32(centre[phase]);
        if (top) _mm512_mask_storeu_epi16(out + x, pixels, WideRow(w, I, centreIndex, false, mid));
        if (middle) _mm512_mask_storeu_epi16(out + step + x, pixels, WideRow(w + 1, I, centreIndex, true, mid));
        if (bottom) _mm512_mask_storeu_epi16(out + 2 * step + x, pixels, WideRow(w + 2, I, centreIndex, false, mid));
    }
}
#endif

}  // namespace

int CX3Enlarge::SmoothAlongDirections(const PlaneBuffer16& in, PlaneBuffer16& out)
{
    const int32_t BH = in.height, BWi = in.width;
    if (&in == &out) return 0;
    if (BH < 9 || BWi < 9) return CopyRows(this, in, out);
    if (!out.Create(BWi, BH)) return 0;
    // The four outermost rows and columns stay as they are.
    const size_t edgeRows = 4 * size_t(BWi) * sizeof(uint16_t);
    std::memcpy(out.pixels, in.pixels, edgeRows);
    std::memcpy(out.pixels + size_t(BH - 4) * size_t(BWi), in.pixels + size_t(BH - 4) * size_t(BWi), edgeRows);
    const size_t W = size_t(m_map.width), BW = size_t(BWi);
    // Each tap as two offsets into the plane and weights in quarters
    // (4 + 0, 3 + 1, 2 + 2 or 1 + 3): (wa a + wb b) >> 2 is the sample at
    // a sub-pixel step, whole or between two samples weighted by the
    // nearer one, without branches ((a + b) >> 1 is (2a + 2b) >> 2).
    DirectionTaps taps;  // +u, -u, +2u, -2u
    for (int32_t k = 0; k < 16; ++k) {
        const bool diagonal = k == 4 || k == 12;
        const SampleTap t[4] = {TapOf(k, 1), TapOf(k, -1), TapOf(k, diagonal ? 1 : 2), TapOf(k, diagonal ? -1 : -2)};
        for (int i = 0; i < 4; ++i) {
            taps.a[i][k] = t[i].dy0 * BWi + t[i].dx0;
            taps.b[i][k] = t[i].quarters == 0 ? taps.a[i][k] : t[i].dy1 * BWi + t[i].dx1;
            taps.wa[i][k] = 4 - t[i].quarters;
        }
    }
#if defined(BV_X86_AVX2_KERNELS)
    const bool avx2 = CpuHasAvx2();
    WideTaps wideTaps;
    if (KernelVectorsInUse() == KernelVectors::Avx512) wideTaps = MakeWideTaps(taps, BWi);
    const bool wide = wideTaps.usable;
#endif
    // Pixels 4 .. BW - 5 of rows 4 .. BH - 5, each along its cell's direction
    // (the three pixels of a cell share it).
    return RunRows(this, BH - 8, [&](int32_t y0, int32_t y1) {
        const int32_t x0 = 4, x1 = BWi - 4;
        for (int32_t y = y0 + 4; y < y1 + 4; ++y) {
            const uint16_t* row = in.pixels + size_t(y) * BW;
            uint16_t* to = out.pixels + size_t(y) * BW;
            std::memcpy(to, row, 4 * sizeof(uint16_t));
            std::memcpy(to + x1, row + x1, 4 * sizeof(uint16_t));
        }
#if defined(BV_X86_AVX2_KERNELS)
        if (wide) {
            // A row of cells at a time: its rows within y0 + 4 .. y1 + 3.
            for (int32_t y = y0 + 4; y < y1 + 4;) {
                const int32_t g = y / 3, end = std::min(3 * g + 3, y1 + 4);
                int32_t rows = 0;
                for (int32_t r = y; r < end; ++r) rows |= 1 << (r - 3 * g);
                SmoothCellRowAvx512(in.pixels + size_t(3 * g) * BW, BWi, m_map.pixels + size_t(g) * W,
                                    out.pixels + size_t(3 * g) * BW, x0, x1, rows, wideTaps);
                y = end;
            }
            return 1;
        }
#endif
        std::vector<int32_t> dir(BW + 8);
        int32_t dirRow = -1;
        for (int32_t y = y0 + 4; y < y1 + 4; ++y) {
            if (y / 3 != dirRow) {
                dirRow = y / 3;
                const uint16_t* map = m_map.pixels + size_t(dirRow) * W;
                for (int32_t x = x0; x < x1; ++x) dir[size_t(x)] = map[x / 3] & kDirectionBits;
            }
            const uint16_t* row = in.pixels + size_t(y) * BW;
            uint16_t* to = out.pixels + size_t(y) * BW;
            const bool middleRow = y % 3 == 1;
            int32_t x = x0;
#if defined(BV_X86_AVX2_KERNELS)
            if (avx2) x = SmoothPixelsAvx2(row, dir.data(), to, x, x1, middleRow, taps);
#endif
            SmoothPixels(row, dir.data(), to, x, x1, middleRow, taps);
        }
        return 1;
    });
}

// ---------------------------------------------------------------- finishing

namespace {

// (Z s / 16 + (15 - Z) o) / 15 over n sub-pixels of a row: o moved toward
// s / 16 by Z / 15 (Z 0 keeps o).  s is the 1 2 1 / 2 4 2 / 1 2 1 sum of
// the rows above, at and below: h0 + 2 h1 + h2, each the 1 2 1 sum along
// its row (at most 16 x 65535, so every sum fits 32 bits).
BV_HOT_KERNEL void BlendTowardMeans(const int32_t* __restrict h0, const int32_t* __restrict h1,
                                    const int32_t* __restrict h2, const uint8_t* __restrict Z,
                                    const uint16_t* __restrict o, uint16_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t s = uint32_t(h0[i] + 2 * h1[i] + h2[i]), z = Z[i];
        out[i] = static_cast<uint16_t>((z * (s >> 4) + (15 - z) * o[i]) / 15);
    }
}

// The 1 2 1 sums along a row at n positions, each with a sample either side.
BV_HOT_KERNEL void OneTwoOne(const uint16_t* __restrict row, int32_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = int32_t(row[i - 1]) + 2 * int32_t(row[i]) + row[i + 1];
}

}  // namespace

int CX3Enlarge::BlendPeakPlane(const PlaneBuffer16& in, PlaneBuffer16& out)
{
    const int32_t w = m_map.width, h = m_map.height;
    if (in.width != 3 * w || in.height != 3 * h || &in == &out) return 0;
    if (h < 3 || w < 3) return CopyRows(this, in, out);
    if (!out.Create(in.width, in.height)) return 0;
    const size_t W = size_t(w), BW = size_t(in.width);
    // Row by row of cells: the sub-pixels of every inner cell but its centre
    // blended by the cell's peak strength; the outer ring copied.
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        const int32_t n = 3 * (w - 2);
        std::vector<int32_t> across(5 * static_cast<size_t>(n));
        std::vector<uint8_t> Z(static_cast<size_t>(n)), Zmiddle(static_cast<size_t>(n));
        for (int32_t r = r0; r < r1; ++r) {
            if (r == 0 || r == h - 1) {
                std::memcpy(out.pixels + size_t(3 * r) * BW, in.pixels + size_t(3 * r) * BW, 3 * BW * sizeof(uint16_t));
                continue;
            }
            for (int32_t c = 1; c <= w - 2; ++c) {
                const uint8_t z = static_cast<uint8_t>(m_map.pixels[size_t(r) * W + size_t(c)] >> kPeakShift);
                uint8_t* at = Z.data() + 3 * (c - 1);
                at[0] = at[1] = at[2] = z;
                uint8_t* mid = Zmiddle.data() + 3 * (c - 1);
                mid[0] = mid[2] = z;
                mid[1] = 0;  // the centre keeps its value
            }
            // Rows 3r - 1 .. 3r + 3 summed along, columns 3 .. 3w - 4.
            for (int32_t a = 0; a < 5; ++a)
                OneTwoOne(in.pixels + size_t(3 * r - 1 + a) * BW + 3, across.data() + size_t(a) * size_t(n), n);
            for (int32_t i = 0; i < 3; ++i) {
                const size_t y = size_t(3 * r + i);
                const uint16_t* from = in.pixels + y * BW;
                uint16_t* to = out.pixels + y * BW;
                std::memcpy(to, from, 3 * sizeof(uint16_t));
                std::memcpy(to + BW - 3, from + BW - 3, 3 * sizeof(uint16_t));
                const int32_t* s = across.data() + size_t(i) * size_t(n);
                BlendTowardMeans(s, s + n, s + 2 * n, (i == 1 ? Zmiddle : Z).data(), from + 3, to + 3, n);
            }
        }
        return 1;
    });
}

int CX3Enlarge::SmoothPlane(const PlaneBuffer16& in, PlaneBuffer16& out)
{
    // 1 1 1 / 1 4 1 / 1 1 1 over 12, edge samples repeated.
    if (!in.HasPixels() || &in == &out || !out.Create(in.width, in.height)) return 0;
    const int32_t w = in.width, h = in.height;
    const size_t W = size_t(w);
    return RunRows(this, h, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* rows[3] = {in.pixels + size_t(std::max(y - 1, 0)) * W, in.pixels + size_t(y) * W,
                                       in.pixels + size_t(std::min(y + 1, h - 1)) * W};
            uint16_t* to = out.pixels + size_t(y) * W;
            for (int32_t x = 0; x < w; ++x) {
                const size_t xs[3] = {size_t(std::max(x - 1, 0)), size_t(x), size_t(std::min(x + 1, w - 1))};
                int32_t s = 3 * rows[1][xs[1]];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) s += rows[i][xs[j]];
                to[x] = static_cast<uint16_t>(s / 12);
            }
        }
        return 1;
    }, 4);
}

int CX3Enlarge::FinishChannel(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16& dst, int channel)
{
    return FinishChannelInto(plane, other, &dst, nullptr, channel, false);
}

int CX3Enlarge::FinishChannelInto(PlaneBuffer16& plane, PlaneBuffer16& other, PixelBuffer16* dst, PlaneBuffer16* out,
                                  int channel, bool split)
{
    PlaneBuffer16 *at = &plane, *spare = &other;
    if (params.detail) {
        if (!BlendPeakPlane(*at, *spare)) return 0;
        std::swap(at, spare);
    }
    if (params.smoothing) {
        if (!SmoothPlane(*at, *spare)) return 0;
        std::swap(at, spare);
    }
    if (params.contrast && split) {
        // The last colour plane is made in the spare plane and takes its
        // place among the colour planes: the plane that held it before is
        // free by now (see Enlarge), so each lane keeps one 3x plane fewer.
        if (!PullInto(*at, nullptr, spare, channel, true)) return 0;
        out->Swap(*spare);
        return 1;
    }
    if (params.contrast) return PullInto(*at, dst, out, channel, false);
    if (dst) return PlaneToChannel(this, *at, *dst, channel);
    // The finished plane itself becomes the channel's (its storage goes on
    // to the next channel's steps).
    out->Swap(*at);
    return !split || SplitColourPlanes();
}

int CX3Enlarge::SplitColourPlanes()
{
    const size_t W = size_t(m_colour[0].width);
    for (const PlaneBuffer16& p : m_colour)
        if (!p.HasPixels() || p.width != m_colour[0].width || p.height != m_colour[0].height) return 0;
    return RunRows(this, m_colour[0].height, [&](int32_t y0, int32_t y1) {
        const size_t at = size_t(y0) * W;
        SplitYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, m_colour[2].pixels + at,
                         size_t(y1 - y0) * W);
        return 1;
    }, 16);
}

int CX3Enlarge::ForEachColourPlane(PixelBuffer16& dst, int (CX3Enlarge::*step)(const PlaneBuffer16&, PlaneBuffer16&))
{
    PlaneBuffer16 plane, done;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, plane, ch) || !(this->*step)(plane, done) || !PlaneToChannel(this, done, dst, ch))
            return 0;
    return 1;
}

int CX3Enlarge::BlendPeakBlocks(PixelBuffer16& dst) { return ForEachColourPlane(dst, &CX3Enlarge::BlendPeakPlane); }

int CX3Enlarge::SmoothResult(PixelBuffer16& dst) { return ForEachColourPlane(dst, &CX3Enlarge::SmoothPlane); }

namespace {

// Counts, for n cells, whether the value lies below or above the cell's
// threshold.
BV_HOT_KERNEL void CountAgainst(const uint8_t* __restrict g, const uint8_t* __restrict T, uint8_t* __restrict below,
                                uint8_t* __restrict above, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        below[i] = static_cast<uint8_t>(below[i] + (g[i] < T[i]));
        above[i] = static_cast<uint8_t>(above[i] + (g[i] > T[i]));
    }
}

}  // namespace

int BuildBimodalityMap(CAlgorithm* algorithm, const MaskBuffer8& grey, MaskBuffer8& map)
{
    const int32_t w = grey.width, h = grey.height;
    if (!grey.HasPixels() || !map.Create(w, h)) return 0;
    std::memset(map.pixels, 128, map.size);
    if (h < 9 || w < 9) return 1;
    // Row by row over the inner columns, the 9 x 9 windows' extremes and
    // sums taken down the columns and then along the row, and the counts
    // below and above each window's threshold cell by cell: vector loops
    // over the row, the same integers as window by window.
    return RunRows(algorithm, h - 8, [&](int32_t r0, int32_t r1) {
        const size_t n = size_t(w - 8), W = size_t(w);
        std::vector<int32_t> colHi(W), colLo(W), colSum(W), hi(n), lo(n), sum(n);
        // The thresholds (0..255) and the counts (0..81) in bytes: the
        // counting loop then takes 32 cells a step on AVX2.
        std::vector<uint8_t> T(n), below(n), above(n);
        for (int32_t r = r0 + 4; r < r1 + 4; ++r) {
            const uint8_t* first = grey.Row(r - 4);
            for (size_t x = 0; x < W; ++x) colHi[x] = colLo[x] = colSum[x] = first[x];
            for (int32_t y = r - 3; y <= r + 4; ++y) {
                const uint8_t* g = grey.Row(y);
                for (size_t x = 0; x < W; ++x) {
                    colHi[x] = std::max<int32_t>(colHi[x], g[x]);
                    colLo[x] = std::min<int32_t>(colLo[x], g[x]);
                    colSum[x] += g[x];
                }
            }
            // Inner column c = i + 4 covers columns i .. i + 8.
            for (size_t i = 0; i < n; ++i) {
                hi[i] = colHi[i];
                lo[i] = colLo[i];
                sum[i] = colSum[i];
            }
            for (size_t d = 1; d <= 8; ++d)
                for (size_t i = 0; i < n; ++i) {
                    hi[i] = std::max(hi[i], colHi[i + d]);
                    lo[i] = std::min(lo[i], colLo[i + d]);
                    sum[i] += colSum[i + d];
                }
            for (size_t i = 0; i < n; ++i) {
                T[i] = static_cast<uint8_t>(((hi[i] + lo[i]) / 2 + sum[i] / 81) / 2);
                below[i] = above[i] = 0;
            }
            for (int32_t y = r - 4; y <= r + 4; ++y) {
                const uint8_t* g = grey.Row(y);
                for (size_t d = 0; d <= 8; ++d) CountAgainst(g + d, T.data(), below.data(), above.data(), n);
            }
            uint8_t* out = map.Row(r) + 4;
            for (size_t i = 0; i < n; ++i)
                if (lo[i] != hi[i]) out[i] = static_cast<uint8_t>(((81 - above[i]) * 255 / 81 + below[i] * 255 / 81) / 2);
        }
        return 1;
    });
}

int CX3Enlarge::PrepareLocalContrast(const PixelBuffer16& src)
{
    MaskBuffer8 &grey = m_grey, &map = m_bimodal, &blurred = m_bimodalBlurred;
    if (!src.ToGrayMask(&grey) || !BuildBimodalityMap(this, grey, map)) return 0;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.BlurMask(1.0, &map, &blurred)) return 0;
    map.Swap(blurred);
    return 1;
}

int CX3Enlarge::PullIntoChannel(const PlaneBuffer16& plane, PixelBuffer16& dst, int channel)
{
    return PullInto(plane, &dst, nullptr, channel, false);
}

int CX3Enlarge::PullInto(const PlaneBuffer16& plane, PixelBuffer16* dst, PlaneBuffer16* outPlane, int channel,
                         bool split)
{
    const MaskBuffer8& map = m_bimodal;
    const int32_t w = map.width, h = map.height;
    if (plane.width != 3 * w || plane.height != 3 * h) return 0;
    if (dst && (dst->width != plane.width || dst->height != plane.height)) return 0;
    if (!dst && (&plane == outPlane || !outPlane->Create(plane.width, plane.height))) return 0;
    if (split)
        for (int ch = 0; ch < 2; ++ch)
            if (!m_colour[ch].HasPixels() || m_colour[ch].width != plane.width || m_colour[ch].height != plane.height)
                return 0;
    // With `split` out is the R plane beside the B and G ones: each row
    // written turns the row of the three into Y, Cb and Cr.
    const auto splitRows = [&](int32_t y0, int32_t y1) {
        const size_t at = size_t(y0) * size_t(plane.width), n = size_t(y1 - y0) * size_t(plane.width);
        if (split) SplitYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, outPlane->pixels + at, n);
    };
    if (h < 3 || w < 3) {
        if (dst) return PlaneToChannel(this, plane, *dst, channel);
        return RunRows(this, plane.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * size_t(plane.width);
            std::memcpy(outPlane->pixels + at, plane.pixels + at, size_t(y1 - y0) * size_t(plane.width) * 2);
            splitRows(y0, y1);
            return 1;
        }, 8);
    }
    // Indexed by 2 |t - 128|, which reaches 256 where the map is 0.
    int32_t pull[257];
    for (int x = 0; x <= 256; ++x) pull[x] = static_cast<int32_t>(std::trunc(200.0 * std::pow(x / 256.0, 1.5)));
    const size_t PW = size_t(plane.width);
    // Row by row of cells: the pixels of every inner cell (which all have
    // four neighbours) pulled toward the extremes of their neighbourhood by
    // the cell's weights (a cell without pull, u / u, keeps its values),
    // the outer ring as it is; each row written into the channel.
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        const int32_t n = 3 * (w - 2);
        std::vector<int32_t> U(static_cast<size_t>(n)), WMax(static_cast<size_t>(n)), WMin(static_cast<size_t>(n));
        std::vector<uint16_t> out(dst ? PW : 0);
        for (int32_t r = r0; r < r1; ++r) {
            const bool inner = r > 0 && r < h - 1;
            if (inner)
                for (int32_t c = 1; c <= w - 2; ++c) {
                    const int32_t t = map.Row(r)[c];
                    const int32_t d = std::abs(t - 128), u = 256 - 2 * d;
                    const int32_t wMin = t > 128 ? pull[2 * d] : 0, wMax = t > 128 ? 0 : pull[2 * d];
                    for (size_t j = 0; j < 3; ++j) {
                        const size_t at = size_t(3 * (c - 1)) + j;
                        U[at] = u;
                        WMax[at] = wMax;
                        WMin[at] = wMin;
                    }
                }
            for (int32_t i = 0; i < 3; ++i) {
                const int32_t y = 3 * r + i;
                const uint16_t* row = plane.pixels + size_t(y) * PW;
                // Into the plane straight, or through a row into the
                // image's channel.
                uint16_t* into = dst ? out.data() : outPlane->pixels + size_t(y) * PW;
                const uint16_t* from = row;
                if (inner) {
                    std::memcpy(into, row, 3 * sizeof(uint16_t));
                    std::memcpy(into + PW - 3, row + PW - 3, 3 * sizeof(uint16_t));
                    PullTowardExtremes(row + 3 - PW, row + 3, row + 3 + PW, U.data(), WMax.data(), WMin.data(),
                                       into + 3, n);
                    from = into;
                } else if (!dst) {
                    std::memcpy(into, row, PW * sizeof(uint16_t));
                }
                if (!dst) {
                    splitRows(y, y + 1);
                    continue;
                }
                uint16_t* to = dst->Row(y) + channel;
                for (size_t x = 0; x < PW; ++x) to[4 * x] = from[x];
            }
        }
        return 1;
    });
}

int CX3Enlarge::EnhanceLocalContrast(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (!PrepareLocalContrast(src)) return 0;
    PlaneBuffer16 plane;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, plane, ch) || !PullIntoChannel(plane, dst, ch)) return 0;
    return 1;
}

int CX3Enlarge::Deconvolve(PixelBuffer16& dst)
{
    // The colour channels through the planes' deconvolution and back, with
    // the image's own alpha.
    PlaneBuffer16 alpha;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, m_colour[ch], ch)) return 0;
    return ChannelToPlane(this, dst, alpha, 3) && SplitColourPlanes() && DeconvolvePlanes() &&
           JoinColourPlanes(alpha, dst, false);
}

int CX3Enlarge::DeconvolvePlanes()
{
    if (!m_deblurWork) m_deblurWork = CIterAntiBlur::MakeWork();
    // Waiting for its turn, a lane works on the passes of the enlargement
    // whose turn it is: a help thread on those queued to it (as to every
    // help thread), the calling thread on those the help thread's lane
    // offers.
    std::unique_lock<std::mutex> turn;
    if (m_deblurLock) {
        const auto myTurn = [&] { return m_deblurLock->try_lock(); };
        if (HelpWithQueuedPassesUntil(myTurn) || HelpWithOfferedPassesUntil(myTurn))
            turn = std::unique_lock<std::mutex>(*m_deblurLock, std::adopt_lock);
        else
            turn = std::unique_lock<std::mutex>(*m_deblurLock);
    }
    CIterAntiBlur deblur;
    deblur.params = BinomialDeblurParams(params.deconvolution / 30);
    deblur.keptWork = m_deblurWork;
    deblur.SetParent(this, 0, 0);
    // The results are in this enlarger's own planes: the turn ends here.
    return deblur.RunOnPlanes(m_colour);
}

namespace {

// The top 15 bits of draws 1 .. n of the generator seeded with `seed`:
// SeededRandom(seed).Below(32768) called n times.  Draw k only depends on
// seed + k steps, so the draws run side by side.
BV_HOT_KERNEL void DrawBelow32768(uint64_t seed, uint32_t* __restrict out, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        uint64_t z = seed + (uint64_t(k) + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        out[k] = static_cast<uint32_t>((z ^ (z >> 31)) >> 49);
    }
}

// The grain's signed steps added to n pixels (B, G, R, alpha): the same step
// on each colour, cut to the room the pixel has below black and above white
// in all three.
BV_HOT_KERNEL void AddGrainSteps(uint16_t* __restrict p, const int32_t* __restrict step, size_t n)
{
    for (size_t x = 0; x < n; ++x) {
        const int32_t b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2];
        const int32_t lo = std::min(std::min(b, g), r), hi = std::max(std::max(b, g), r);
        const int32_t room = std::min(lo, 65535 - hi);
        const int32_t d = std::clamp(step[x], -room, room);
        p[4 * x] = static_cast<uint16_t>(b + d);
        p[4 * x + 1] = static_cast<uint16_t>(g + d);
        p[4 * x + 2] = static_cast<uint16_t>(r + d);
    }
}

}  // namespace

// The grain's steps by draw: the magnitude (1..31) of each first draw, and
// the steps down and up of each magnitude for one amount of grain.
struct X3GrainTable {
    std::vector<uint8_t> magnitude;  // by first draw, 0 .. 32767
    // The step down (even second draw) and up (odd) of each magnitude, as
    // one table: a random sign would defeat a branch.
    int32_t step[2][32] = {};

    explicit X3GrainTable(int64_t grain) : magnitude(32768)
    {
        // Magnitudes in ascending order: 32 (32 - v) + 1 of each v = 1..30,
        // then two of 31; small magnitudes are far more likely than large
        // ones.  A draw picks the entry at its value modulo their count.
        std::vector<uint8_t> order;
        order.reserve(15872);
        for (int v = 1; v <= 30; ++v) order.insert(order.end(), size_t(32 * (32 - v) + 1), static_cast<uint8_t>(v));
        order.insert(order.end(), 2, static_cast<uint8_t>(31));
        for (size_t r = 0; r < magnitude.size(); ++r) magnitude[r] = order[r % order.size()];
        for (int64_t v = 1; v <= 31; ++v) {
            const int64_t amount = v * grain * 5 * 2 / 30;
            step[1][v] = int32_t(Clamp16(32768 + amount)) - 32768;
            step[0][v] = int32_t(Clamp16(32768 - amount)) - 32768;
        }
    }
};

namespace {

// Row y's grain steps (-32768 .. 32767) for a 3x image w wide, drawn from
// RowSeed(first + y) of the algorithm: two draws a pixel, a magnitude and a
// sign.  draws is scratch of 2 w values.
void GrainSteps(const CAlgorithm& a, const X3GrainTable& table, int32_t first, int32_t y, int32_t* out, uint32_t* draws,
                size_t w)
{
    DrawBelow32768(a.RowSeed(first + y), draws, 2 * w);
    for (size_t x = 0; x < w; ++x) {
        out[x] = table.step[draws[2 * x + 1] & 1][table.magnitude[draws[2 * x]]];
    }
}

}  // namespace

int CX3Enlarge::MakeGrainPlane(PlaneBuffer16& noise)
{
    const size_t W = size_t(noise.width);
    const X3GrainTable table(params.grain);
    return RunRows(this, noise.height, [&](int32_t y0, int32_t y1) {
        std::vector<int32_t> steps(W);
        std::vector<uint32_t> draws(2 * W);
        for (int32_t y = y0; y < y1; ++y) {
            GrainSteps(*this, table, grainFirstRow, y, steps.data(), draws.data(), W);
            uint16_t* out = noise.pixels + size_t(y) * W;
            for (size_t x = 0; x < W; ++x) out[x] = static_cast<uint16_t>(steps[x] + 32768);
        }
        return 1;
    }, 8);
}

bool CX3Enlarge::JoinedRow(int32_t y, uint16_t* out) const { return JoinRow(m_big, m_grainTable.get(), y, out); }

bool CX3Enlarge::JoinRow(const PlaneBuffer16& alpha, const X3GrainTable* grain, int32_t y, uint16_t* out) const
{
    const size_t W = size_t(alpha.width), at = size_t(y) * W;
    JoinYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, m_colour[2].pixels + at, alpha.pixels + at, out,
                    W);
    if (!grain) return true;
    // Each thread keeps its scratch for the grain's draws.
    thread_local std::vector<int32_t> steps;
    thread_local std::vector<uint32_t> draws;
    try {
        if (steps.size() < W) steps.resize(W);
        if (draws.size() < 2 * W) draws.resize(2 * W);
    } catch (const std::bad_alloc&) {
        return false;
    }
    GrainSteps(*this, *grain, grainFirstRow, y, steps.data(), draws.data(), W);
    AddGrainSteps(out, steps.data(), W);
    return true;
}

int CX3Enlarge::JoinColourPlanes(const PlaneBuffer16& alpha, PixelBuffer16& dst, bool grain)
{
    if (alpha.width != dst.width || alpha.height != dst.height) return 0;
    for (const PlaneBuffer16& p : m_colour)
        if (p.width != dst.width || p.height != dst.height) return 0;
    // The grain's values of each row are drawn as it is joined (the values
    // AddGrain would add to the joined image).
    std::unique_ptr<X3GrainTable> table;
    if (grain) table = std::make_unique<X3GrainTable>(params.grain);
    return RunRows(this, dst.height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            if (!JoinRow(alpha, table.get(), y, dst.Row(y))) return 0;
        return 1;
    }, 8);
}

int CX3Enlarge::AddGrain(PixelBuffer16& dst)
{
    // The grain goes on the brightness: the same amount on each colour
    // (what adding it to Y and converting back does), never reaching past
    // black or white in any of them: cut off there it would only lighten
    // deep shadows and tint dark colours.  Each row's values are drawn in
    // the pass that adds them (the values of MakeGrainPlane).
    const size_t W = size_t(dst.width);
    const X3GrainTable table(params.grain);
    return RunRows(this, dst.height, [&](int32_t y0, int32_t y1) {
        std::vector<int32_t> steps(W);
        std::vector<uint32_t> draws(2 * W);
        for (int32_t y = y0; y < y1; ++y) {
            GrainSteps(*this, table, grainFirstRow, y, steps.data(), draws.data(), W);
            AddGrainSteps(dst.Row(y), steps.data(), W);
        }
        return 1;
    }, 8);
}
