// The 3x enlargement's smoothing: along the edge directions, the blending
// of the blocks around peaks and the plain 3 x 3 smoothing.
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// The same smoothing sixteen pixels a step with AVX2 and no gathers, from
// the entries of WideTaps.  A byte shuffle reaches only within a 128-bit
// half, so each half (eight pixels from p) takes its samples from two
// windows of eight words of a row: p - 2 .. p + 5 for its first four pixels
// and p + 2 .. p + 9 for the other four; a pixel's sample is then word
// (its place mod 4) + dx + 2 of its window.  For each tap and sample the
// shuffle controls of every row the sample may come from are looked up by
// direction (one byte shuffle of a sixteen-entry table) once for the three
// rows of a cell; a row the pixel's sample does not come from gets 0x80
// (the shuffle's zero), so the rows' shuffles are joined by an or.  The
// steps after the samples are those of the AVX-512 loop on complemented
// words.
struct NarrowTaps {
    // Byte tables by direction: the doubled word index dx + 2 of each tap's
    // heavier (a) and lighter (b) sample in each of its rows (top and bottom
    // of its pair, row 0), 0x80 where the sample lies in another row; and
    // 0xFF where a tap weighs its samples 2 + 2.
    alignas(16) uint8_t index[4][2][3][16];
    alignas(16) uint8_t halves[4][16];
};

NarrowTaps MakeNarrowTaps(const WideTaps& W)
{
    NarrowTaps n{};
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t k = 0; k < 16; ++k) {
            for (int32_t s = 0; s < 2; ++s) {
                const uint16_t e = s == 0 ? W.a[t][k] : W.b[t][k];
                const int32_t row = (e & kWideRowZero) ? 2 : (e & 32) ? 1 : 0;
                const uint8_t at = static_cast<uint8_t>(2 * (e & 31));
                for (int32_t r = 0; r < 3; ++r) n.index[t][s][r][k] = r == row ? at : 0x80;
            }
            n.halves[t][k] = (W.a[t][k] & kWideHalves) ? 0xFF : 0;
        }
    return n;
}

#define BV_SMOOTH_AVX2 __attribute__((target("avx2")))

// A row's two windows for sixteen pixels from x (complemented).
struct NarrowWindows {
    __m256i first, second;
};

BV_SMOOTH_AVX2 inline NarrowWindows NarrowWindowsAt(const uint16_t* p)
{
    const __m256i ones = _mm256_set1_epi32(-1);
    return {_mm256_xor_si256(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 6),
                                                 reinterpret_cast<const __m128i*>(p - 2)), ones),
            _mm256_xor_si256(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 10),
                                                 reinterpret_cast<const __m128i*>(p + 2)), ones)};
}

// One sample of sixteen pixels from a row's windows under its controls (the
// lanes whose sample lies elsewhere come out 0).
BV_SMOOTH_AVX2 inline __m256i NarrowSample(const NarrowWindows& w, __m256i control)
{
    return _mm256_blend_epi32(_mm256_shuffle_epi8(w.first, control), _mm256_shuffle_epi8(w.second, control), 0xCC);
}

// The shuffle controls of one tap for sixteen pixels (shared by the rows of
// a cell).
struct NarrowTapControls {
    __m256i a[3], b[3];
    __m256i halves;
};

BV_SMOOTH_AVX2 inline NarrowTapControls NarrowControls(const NarrowTaps& N, int32_t t, __m256i k, __m256i place,
                                                        int32_t rowsUsed)
{
    NarrowTapControls c;
    for (int32_t r = 0; r < rowsUsed; ++r) {
        c.a[r] = _mm256_add_epi8(
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(N.index[t][0][r]))), k),
            place);
        c.b[r] = _mm256_add_epi8(
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(N.index[t][1][r]))), k),
            place);
    }
    c.halves = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(N.halves[t]))), k);
    return c;
}

// Tap t (complemented) from its row pair (top, bottom) and, where it has
// one, row 0.
BV_SMOOTH_AVX2 inline __m256i NarrowTap(const NarrowTapControls& c, const NarrowWindows& top,
                                        const NarrowWindows& bottom, const NarrowWindows* row0)
{
    __m256i pa = _mm256_or_si256(NarrowSample(top, c.a[0]), NarrowSample(bottom, c.a[1]));
    __m256i pb = _mm256_or_si256(NarrowSample(top, c.b[0]), NarrowSample(bottom, c.b[1]));
    if (row0) {
        pa = _mm256_or_si256(pa, NarrowSample(*row0, c.a[2]));
        pb = _mm256_or_si256(pb, NarrowSample(*row0, c.b[2]));
    }
    const __m256i h = _mm256_avg_epu16(pa, pb);
    return _mm256_avg_epu16(_mm256_blendv_epi8(pa, h, c.halves), h);
}

BV_SMOOTH_AVX2 inline __m256i NarrowFiveTapSum(__m256i b, __m256i c, __m256i d, __m256i e, __m256i m)
{
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(d, e), _mm256_add_epi32(m, m)), _mm256_add_epi32(b, c));
}

// One row of sixteen pixels: w[0 .. 4] the windows of rows -2 .. +2 (w[0]
// and w[4] only read when !middleRow), v the row's own samples
// (complemented), centre the lanes with x % 3 == 1.
BV_SMOOTH_AVX2 inline __m256i NarrowRow(const NarrowWindows* w, __m256i v, const NarrowTapControls* C, bool middleRow,
                                        __m256i centre)
{
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1);
    const __m256i b = NarrowTap(C[0], w[1], w[2], nullptr);
    const __m256i c = NarrowTap(C[1], w[2], w[3], nullptr);
    const __m256i m = _mm256_max_epu16(_mm256_min_epu16(b, c), _mm256_min_epu16(_mm256_max_epu16(b, c), v));
    const __m256i result = _mm256_xor_si256(_mm256_avg_epu16(_mm256_avg_epu16(b, c), m), ones);
    if (middleRow) return result;
    const __m256i e = NarrowTap(C[2], w[0], w[1], &w[2]);
    const __m256i d = NarrowTap(C[3], w[3], w[4], &w[2]);
    const __m256i full = _mm256_set1_epi32(6 * 65535);
    const __m256i lo = _mm256_sub_epi32(full, NarrowFiveTapSum(_mm256_unpacklo_epi16(b, zero), _mm256_unpacklo_epi16(c, zero),
                                                               _mm256_unpacklo_epi16(d, zero), _mm256_unpacklo_epi16(e, zero),
                                                               _mm256_unpacklo_epi16(m, zero)));
    const __m256i hi = _mm256_sub_epi32(full, NarrowFiveTapSum(_mm256_unpackhi_epi16(b, zero), _mm256_unpackhi_epi16(c, zero),
                                                               _mm256_unpackhi_epi16(d, zero), _mm256_unpackhi_epi16(e, zero),
                                                               _mm256_unpackhi_epi16(m, zero)));
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256i qlo = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(lo), sixth));
    const __m256i qhi = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(hi), sixth));
    return _mm256_blendv_epi8(_mm256_packus_epi32(qlo, qhi), result, centre);
}

// Sixteen samples of a row from p, complemented.
BV_SMOOTH_AVX2 inline __m256i NarrowOwn(const uint16_t* p, __m256i ones)
{
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), ones);
}

// SmoothPixels for x0 .. x1 - 1 of the rows of one row of cells, sixteen
// pixels a step while sixteen fit (rows and map as for SmoothCellRowAvx512;
// dir: the direction of each pixel of the row in both bytes of a word).
// Returns the first pixel not done.
BV_SMOOTH_AVX2 int32_t SmoothCellRowAvx2(const uint16_t* row, int32_t BW, const uint16_t* dir, uint16_t* out, int32_t x0,
                                         int32_t x1, int32_t rows, const NarrowTaps& N)
{
    // Byte offsets of each word's place mod 4 within its window.
    const __m256i place = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1,
                                           2, 3, 4, 5, 6, 7);
    const __m256i ones = _mm256_set1_epi32(-1);
    // centres[s]: the words i with (x + i) % 3 == 1 where x % 3 == s.
    __m256i centres[3];
    for (int32_t s = 0; s < 3; ++s) {
        alignas(32) uint16_t m[16];
        for (int32_t i = 0; i < 16; ++i) m[i] = (s + i) % 3 == 1 ? 0xFFFF : 0;
        centres[s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
    }
    const std::ptrdiff_t step = BW;
    const bool top = rows & 1, middle = rows & 2, bottom = rows & 4, anyOuter = top || bottom;
    int32_t x = x0;
    for (; x + 16 <= x1; x += 16) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dir + x));
        NarrowTapControls C[4];
        C[0] = NarrowControls(N, 0, k, place, 2);
        C[1] = NarrowControls(N, 1, k, place, 2);
        if (anyOuter) {
            C[2] = NarrowControls(N, 2, k, place, 3);
            C[3] = NarrowControls(N, 3, k, place, 3);
        }
        // Rows -2 .. +4 around row 3 g (those that are read).
        NarrowWindows w[7];
        const uint16_t* p = row + x;
        for (int32_t dy = 0; dy < 7; ++dy)
            if (!((dy < 2 && !top) || (dy > 4 && !bottom))) w[dy] = NarrowWindowsAt(p + (dy - 2) * step);
        const __m256i centre = centres[x % 3];
        if (top) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), NarrowRow(w, NarrowOwn(p, ones), C, false, centre));
        if (middle)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + step + x), NarrowRow(w + 1, NarrowOwn(p + step, ones), C, true, centre));
        if (bottom)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * step + x), NarrowRow(w + 2, NarrowOwn(p + 2 * step, ones), C, false, centre));
    }
    return x;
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
    if (!out.CreateWorking(BWi, BH)) return 0;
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
    if (avx2) wideTaps = MakeWideTaps(taps, BWi);
    const bool wide = wideTaps.usable && KernelVectorsInUse() == KernelVectors::Avx512;
    const bool narrow = wideTaps.usable && !wide;
    NarrowTaps narrowTaps;
    if (narrow) narrowTaps = MakeNarrowTaps(wideTaps);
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
        if (narrow) {
            // A row of cells at a time, as above; the pixels a whole step
            // does not reach one by one.
            std::vector<uint16_t> dirWords(BW + 16);
            std::vector<int32_t> dir(BW + 8);
            for (int32_t y = y0 + 4; y < y1 + 4;) {
                const int32_t g = y / 3, end = std::min(3 * g + 3, y1 + 4);
                int32_t rows = 0;
                for (int32_t r = y; r < end; ++r) rows |= 1 << (r - 3 * g);
                const uint16_t* map = m_map.pixels + size_t(g) * W;
                for (int32_t x = x0; x < x1; ++x) dirWords[size_t(x)] = static_cast<uint16_t>((map[x / 3] & kDirectionBits) * 0x0101);
                const int32_t done = SmoothCellRowAvx2(in.pixels + size_t(3 * g) * BW, BWi, dirWords.data(),
                                                       out.pixels + size_t(3 * g) * BW, x0, x1, rows, narrowTaps);
                if (done < x1) {
                    for (int32_t x = done; x < x1; ++x) dir[size_t(x)] = map[x / 3] & kDirectionBits;
                    for (int32_t r = y; r < end; ++r)
                        SmoothPixels(in.pixels + size_t(r) * BW, dir.data(), out.pixels + size_t(r) * BW, done, x1,
                                     r % 3 == 1, taps);
                }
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
            SmoothPixels(row, dir.data(), to, x0, x1, middleRow, taps);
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
    if (!out.CreateWorking(in.width, in.height)) return 0;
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
    if (!in.HasPixels() || &in == &out || !out.CreateWorking(in.width, in.height)) return 0;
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
