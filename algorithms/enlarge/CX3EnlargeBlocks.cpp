// The 3x enlargement's blocks: the bilinear fill, the sharpened block
// centres and the refinement of each block from its neighbours.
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

#if BV_X86_AVX2_KERNELS
// The kernels for processors with AVX-512 (F, BW, VL, DQ), chosen through
// KernelVectorsInUse().
#define BV_AVX512_BLOCKS __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#endif

namespace {

inline uint16_t Clamp16f(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return static_cast<uint16_t>(v);
}

}  // namespace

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
    if (!plane.HasPixels() || !big.CreateWorking(3 * w, 3 * h)) return 0;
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
        if (!means.CreateWorking(w, h)) return 0;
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

// Eight blocks side by side on AVX2 (without FMA, so no product is fused
// with a sum): Blocks16's steps in eight lanes.  The nine values of a block
// row are spread over its 24 sub-pixels with byte shuffles: output word p
// (chunk p / 8) is value p % 3 of block p / 3.
struct BlockSpread8 {
    alignas(16) uint8_t pick[3][3][16];  // [chunk][value j][byte]
};

constexpr BlockSpread8 MakeBlockSpread8()
{
    BlockSpread8 t{};
    for (int q = 0; q < 3; ++q)
        for (int j = 0; j < 3; ++j)
            for (int w = 0; w < 8; ++w) {
                const int p = 8 * q + w;
                const bool mine = p % 3 == j;
                t.pick[q][j][2 * w] = mine ? static_cast<uint8_t>(2 * (p / 3)) : 0x80;
                t.pick[q][j][2 * w + 1] = mine ? static_cast<uint8_t>(2 * (p / 3) + 1) : 0x80;
            }
    return t;
}

constexpr BlockSpread8 kBlockSpread8 = MakeBlockSpread8();

#define BV_AVX2_BLOCKS __attribute__((target("avx2")))

BV_AVX2_BLOCKS inline __m128i Load8(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Chunk q of the 24 words that take value j of block l at 3l + j from a, b, c.
BV_AVX2_BLOCKS inline __m128i Pick8(__m128i v, int q, int j)
{
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kBlockSpread8.pick[q][j])));
}

BV_AVX2_BLOCKS inline __m128i Spread8(__m128i a, __m128i b, __m128i c, int q)
{
    return _mm_or_si128(_mm_or_si128(Pick8(a, q, 0), Pick8(b, q, 1)), Pick8(c, q, 2));
}

BV_AVX2_BLOCKS inline __m128i Choices8(const uint16_t* m)
{
    return _mm_and_si128(_mm_srli_epi16(Load8(m), kChoiceShift), _mm_set1_epi16(3));
}

// Clamp16f, then the clamp to the neighbourhood's extremes.
BV_AVX2_BLOCKS inline __m128i FinishBlockValue8(__m256 v, __m128i lo, __m128i hi)
{
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
    const __m256i t = _mm256_cvttps_epi32(clamped);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    return _mm_min_epu16(_mm_max_epu16(words, lo), hi);
}

BV_AVX2_BLOCKS void Blocks8(const uint16_t* plane, const uint16_t* means, const float* weight, const uint16_t* map,
                            uint16_t* big, size_t W, size_t BW, int32_t r, int32_t c)
{
    const size_t at = size_t(r) * W + size_t(c);
    const __m128i P16 = Load8(plane + at);
    const __m256i P = _mm256_cvtepu16_epi32(P16), M = _mm256_cvtepu16_epi32(Load8(means + at));
    const __m256 wP = _mm256_loadu_ps(weight + at), fP = _mm256_cvtepi32_ps(P);
    const __m256 k0667 = _mm256_set1_ps(0.667f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f),
                 k14 = _mm256_set1_ps(1.4f), k001 = _mm256_set1_ps(0.01f);
    const __m256 scaledP = _mm256_mul_ps(k0667, wP);
    __m128i lo = P16, hi = P16;
    __m256 alpha[8];
    __m128i X16[8];
    for (int32_t k = 0, i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            const size_t n = size_t(r - 1 + i) * W + size_t(c - 1 + j);
            X16[k] = Load8(plane + n);
            lo = _mm_min_epu16(lo, X16[k]);
            hi = _mm_max_epu16(hi, X16[k]);
            const __m256i X = _mm256_cvtepu16_epi32(X16[k]), MX = _mm256_cvtepu16_epi32(Load8(means + n));
            const __m256 wX = _mm256_loadu_ps(weight + n);
            const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(X, P));
            // d is never 0 where it counts; 1 stands in where X = P.
            const __m256 d = _mm256_blendv_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(X, P)), one, same);
            const __m256 first = _mm256_add_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(MX, P)), d), half);
            const __m256 second = _mm256_add_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(X, M)), d), half);
            const __m256 t = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(first, wX), wP), second);
            const __m256 sv = _mm256_blendv_ps(k14, one, _mm256_cmp_ps(wP, wX, _CMP_LE_OS));
            const __m256 use = _mm256_andnot_ps(same, _mm256_cmp_ps(t, k001, _CMP_GE_OS));
            // s / t where used, else 0.667 wP / (wP + wX).
            const __m256 quotient = _mm256_div_ps(_mm256_blendv_ps(scaledP, sv, use),
                                                  _mm256_blendv_ps(_mm256_add_ps(wP, wX), t, use));
            const __m256 q = _mm256_max_ps(_mm256_min_ps(_mm256_min_ps(quotient, wP), one), k001);
            alpha[k++] = _mm256_blendv_ps(quotient, q, use);
        }
    __m128i value[9];
    for (int32_t k = 0, n = 0; n < 9; ++n) {
        if (n == 4) {
            const __m256 sumA = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(alpha[1], alpha[3]), alpha[4]), alpha[6]);
            const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(P, M));
            value[n] = FinishBlockValue8(_mm256_add_ps(fP, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), sumA), diff)),
                                         lo, hi);
        } else {
            const __m256 diff = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu16_epi32(X16[k]), M));
            value[n] = FinishBlockValue8(_mm256_add_ps(fP, _mm256_mul_ps(diff, alpha[k])), lo, hi);
            ++k;
        }
    }
    // The corners the cells' diagonal choices keep: their old value, clamped.
    const __m128i three = _mm_set1_epi16(3), ones16 = _mm_set1_epi16(1), none = _mm_setzero_si128();
    const uint16_t* above = map + size_t(r - 1) * W + size_t(c);
    const uint16_t* here = map + size_t(r) * W + size_t(c);
    const __m128i skips[3][2] = {{_mm_cmpeq_epi16(Choices8(above - 1), ones16), _mm_cmpeq_epi16(Choices8(above), three)},
                                 {none, none},
                                 {_mm_cmpeq_epi16(Choices8(here - 1), three), _mm_cmpeq_epi16(Choices8(here), ones16)}};
    for (int32_t i = 0; i < 3; ++i) {
        uint16_t* out = big + size_t(3 * r + i) * BW + size_t(3 * c);
        for (int q = 0; q < 3; ++q) {
            __m128i row = Spread8(value[3 * i], value[3 * i + 1], value[3 * i + 2], q);
            if (i != 1) {
                const __m128i keep = Spread8(skips[i][0], none, skips[i][1], q);
                const __m128i kept = _mm_min_epu16(_mm_max_epu16(Load8(out + 8 * q), Spread8(lo, lo, lo, q)),
                                                   Spread8(hi, hi, hi, q));
                row = _mm_blendv_epi8(row, kept, keep);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * q), row);
        }
    }
}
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
    if (c + 8 <= c1 && CpuHasAvx2())
        for (; c + 8 <= c1; c += 8)
            Blocks8(plane.pixels, means.pixels, weight, m_map.pixels, big.pixels, size_t(plane.width), size_t(big.width), r, c);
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
