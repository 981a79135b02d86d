// The 3x enlargement's direction map: each source pixel's edge direction,
// its cell's orientation and diagonal choice, and its peak strength.
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "algorithms/base/KernelVectors.h"
#include "algorithms/enlarge/X3EnlargeShared.h"
#include "core/pixels/HotKernel.h"

using namespace x3enlarge;

namespace {

inline int32_t Diff3(const uint16_t* a, const uint16_t* b)
{
    return std::abs(int32_t(a[0]) - b[0]) + std::abs(int32_t(a[1]) - b[1]) + std::abs(int32_t(a[2]) - b[2]);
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

}  // namespace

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
    if (!m_map.CreateWorking(w, h)) return 0;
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
