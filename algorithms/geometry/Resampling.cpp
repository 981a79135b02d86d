#include "algorithms/geometry/Resampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/kernels/BoxShrink.h"
#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

BilinearTap BilinearTapAt(double p, int32_t n)
{
    BilinearTap t;
    if (p < 0) {
        t.a = t.b = 0;
        t.f = 256;
        return t;
    }
    // Positions far past the image are limited before the conversion.
    const double limited = std::min(p, static_cast<double>(n));
    const int32_t i = static_cast<int32_t>(limited);
    t.a = std::min(i, n - 1);
    t.b = std::min(i + 1, n - 1);
    t.f = static_cast<int32_t>((limited - t.a) * 256);
    // With both taps on the last pixel the weight has no effect; keep it
    // within range all the same.
    if (t.a == t.b) t.f = 0;
    return t;
}

std::vector<BilinearTap> BilinearAxisTaps(int32_t targets, int32_t sources)
{
    std::vector<BilinearTap> taps(static_cast<size_t>(std::max(targets, 0)));
    for (int32_t k = 0; k < targets; ++k)
        taps[static_cast<size_t>(k)] = BilinearTapAt(static_cast<double>(k) * sources / targets, sources);
    return taps;
}

void BilinearEnlargeRow(const PixelBuffer16& src, const BilinearTap& ty, std::span<const BilinearTap> columns,
                        uint16_t* out)
{
    const uint16_t* r0 = src.Row(ty.a);
    const uint16_t* r1 = src.Row(ty.b);
    for (const BilinearTap& tx : columns) {
        const size_t a = static_cast<size_t>(tx.a) * 4, b = static_cast<size_t>(tx.b) * 4;
        for (int c = 0; c < 4; ++c) {
            const int32_t top = r0[a + c] + (((r0[b + c] - r0[a + c]) * tx.f) >> 8);
            const int32_t bottom = r1[a + c] + (((r1[b + c] - r1[a + c]) * tx.f) >> 8);
            *out++ = static_cast<uint16_t>(top + (((bottom - top) * ty.f) >> 8));
        }
    }
}

namespace {

// The cells BuildBoxKernel gives: 1/9 on each of the middle 3 x 3, in order.
[[maybe_unused]] bool IsBoxKernel(std::span<const KernelCell> cells)
{
    if (cells.size() != 9) return false;
    for (size_t n = 0; n < 9; ++n)
        if (cells[n].i != 1 + int(n / 3) || cells[n].j != 1 + int(n % 3) || cells[n].k != 1.0 / 9) return false;
    return true;
}

void FilterRow16Portable(const PixelBuffer16& src, std::span<const KernelCell> cells, const BilinearTap* colTaps,
                         const BilinearTap rowTaps[5], int32_t W, uint16_t* out)
{
    for (int32_t x = 0; x < W; ++x) {
        const BilinearTap* tx = colTaps + static_cast<size_t>(x) * 5;
        double sum[4] = {0, 0, 0, 0};
        for (const KernelCell& cell : cells) {
            int32_t s[4];
            BilinearSample16(src, tx[cell.j], rowTaps[cell.i], s);
            for (int c = 0; c < 4; ++c) sum[c] += cell.k * s[c];
        }
        for (int c = 0; c < 4; ++c) {
            const double v = std::trunc(sum[c] + 0.5);
            out[static_cast<size_t>(x) * 4 + c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    }
}

#if BV_X86_AVX2_KERNELS

// A pixel's four channels widened to 32 bits.
__attribute__((target("avx2"))) inline __m128i Pixel32(const uint16_t* p)
{
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// a + floor((b - a) f / 256) on four channels.
__attribute__((target("avx2"))) inline __m128i Lerp256(__m128i a, __m128i b, __m128i f)
{
    return _mm_add_epi32(a, _mm_srai_epi32(_mm_mullo_epi32(_mm_sub_epi32(b, a), f), 8));
}

// The two source rows of each row tap, for one target row.
struct FilterRows {
    const uint16_t* a[5];
    const uint16_t* b[5];
    int32_t f[5];
};

// One cell's bilinear sample (as BilinearSample16) of the pixel whose column
// taps are `tx`, in double precision.  A tap of weight 0 is its first pixel
// (the floors add nothing), so whole-pixel positions read one pixel instead
// of four.
__attribute__((target("avx2"))) inline __m256d CellSample(const FilterRows& rows, const BilinearTap* tx,
                                                           const KernelCell& cell)
{
    const BilinearTap& t = tx[cell.j];
    const size_t a = static_cast<size_t>(t.a) * 4, b = static_cast<size_t>(t.b) * 4;
    const __m128i f = _mm_set1_epi32(t.f);
    __m128i sample = Pixel32(rows.a[cell.i] + a);
    if (t.f) sample = Lerp256(sample, Pixel32(rows.a[cell.i] + b), f);
    if (rows.f[cell.i]) {
        __m128i lower = Pixel32(rows.b[cell.i] + a);
        if (t.f) lower = Lerp256(lower, Pixel32(rows.b[cell.i] + b), f);
        sample = Lerp256(sample, lower, _mm_set1_epi32(rows.f[cell.i]));
    }
    return _mm256_cvtepi32_pd(sample);
}

// CellSample's integer form.
__attribute__((target("avx2"))) inline __m128i CellSampleInt(const FilterRows& rows, const BilinearTap* tx, int i, int j)
{
    const BilinearTap& t = tx[j];
    const size_t a = static_cast<size_t>(t.a) * 4, b = static_cast<size_t>(t.b) * 4;
    __m128i sample = Pixel32(rows.a[i] + a);
    if (t.f) sample = Lerp256(sample, Pixel32(rows.a[i] + b), _mm_set1_epi32(t.f));
    if (rows.f[i]) {
        __m128i lower = Pixel32(rows.b[i] + a);
        if (t.f) lower = Lerp256(lower, Pixel32(rows.b[i] + b), _mm_set1_epi32(t.f));
        sample = Lerp256(sample, lower, _mm_set1_epi32(rows.f[i]));
    }
    return sample;
}

// Two pixels of a row (four 16-bit channels each, at value offsets a0 and
// a1) widened into one register, the first in the low half.
__attribute__((target("avx2"))) inline __m256i PixelPair32(const uint16_t* row, size_t a0, size_t a1)
{
    __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a0));
    both = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(both), reinterpret_cast<const double*>(row + a1)));
    return _mm256_cvtepu16_epi32(both);
}

__attribute__((target("avx2"))) inline __m256i Lerp256Pair(__m256i a, __m256i b, __m256i f)
{
    return _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), f), 8));
}

// CellSampleInt of two neighbouring pixels (column taps tx and tx + 5).
__attribute__((target("avx2"))) inline __m256i CellSamplePair(const FilterRows& rows, const BilinearTap* tx, int i,
                                                               int j)
{
    const BilinearTap& t0 = tx[j];
    const BilinearTap& t1 = tx[5 + j];
    const size_t a0 = static_cast<size_t>(t0.a) * 4, a1 = static_cast<size_t>(t1.a) * 4;
    const size_t b0 = static_cast<size_t>(t0.b) * 4, b1 = static_cast<size_t>(t1.b) * 4;
    const bool across = (t0.f | t1.f) != 0;
    const __m256i f = _mm256_setr_epi32(t0.f, t0.f, t0.f, t0.f, t1.f, t1.f, t1.f, t1.f);
    __m256i sample = PixelPair32(rows.a[i], a0, a1);
    if (across) sample = Lerp256Pair(sample, PixelPair32(rows.a[i], b0, b1), f);
    if (rows.f[i]) {
        __m256i lower = PixelPair32(rows.b[i], a0, a1);
        if (across) lower = Lerp256Pair(lower, PixelPair32(rows.b[i], b0, b1), f);
        sample = Lerp256Pair(sample, lower, _mm256_set1_epi32(rows.f[i]));
    }
    return sample;
}

// The box kernel (nine cells of 1/9 in the middle 3 x 3) in integers.  The
// double sum of the nine s / 9 is within 1e-10 of the exact S / 9 (S the
// integer sum of the samples, at most 9 x 65535), and S / 9 + 0.5 lies at
// least 1/18 from a whole number, so the rounded double value is
// floor((2 S + 9) / 18) exactly.  That quotient is taken in single
// precision: 2 S + 9 < 2^21 is exact there and the product errs by less
// than 0.008, while the quotient is never within 1/18 of a whole number.
// Two pixels a step.
__attribute__((target("avx2"))) void BoxRow16Avx2(const PixelBuffer16& src, const BilinearTap* colTaps,
                                                  const BilinearTap rowTaps[5], int32_t W, uint16_t* out)
{
    FilterRows rows;
    for (int i = 0; i < 5; ++i) {
        rows.a[i] = src.Row(rowTaps[i].a);
        rows.b[i] = src.Row(rowTaps[i].b);
        rows.f[i] = rowTaps[i].f;
    }
    const __m256i nine = _mm256_set1_epi32(9);
    const __m256 eighteenth = _mm256_set1_ps(1.0f / 18.0f);
    int32_t x = 0;
    for (; x + 2 <= W; x += 2) {
        const BilinearTap* tx = colTaps + static_cast<size_t>(x) * 5;
        __m256i sum = _mm256_setzero_si256();
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) sum = _mm256_add_epi32(sum, CellSamplePair(rows, tx, i, j));
        const __m256i n = _mm256_add_epi32(_mm256_add_epi32(sum, sum), nine);
        const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), eighteenth));
        // Packed within each half, then the two pixels' words side by side.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm256_castsi256_si128(words));
    }
    const __m128i nine4 = _mm_set1_epi32(9);
    const __m128 eighteenth4 = _mm_set1_ps(1.0f / 18.0f);
    for (; x < W; ++x) {
        const BilinearTap* tx = colTaps + static_cast<size_t>(x) * 5;
        __m128i sum = _mm_setzero_si128();
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) sum = _mm_add_epi32(sum, CellSampleInt(rows, tx, i, j));
        const __m128i n = _mm_add_epi32(_mm_add_epi32(sum, sum), nine4);
        const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(n), eighteenth4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm_packus_epi32(q, q));
    }
}

// A pixel's sum rounded, clamped and stored as four 16-bit values.
__attribute__((target("avx2"))) inline void StoreFiltered(uint16_t* out, __m256d sum)
{
    __m256d v = _mm256_round_pd(_mm256_add_pd(sum, _mm256_set1_pd(0.5)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
    const __m128i words = _mm_packus_epi32(_mm256_cvttpd_epi32(v), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), words);
}

// The four channels of a pixel at once, each cell's sample multiplied and
// added in double precision in the cells' order (no fused multiply-add, so
// every sum rounds as the portable loop's); two pixels a step, so that
// their chains of additions overlap.
__attribute__((target("avx2"))) void FilterRow16Avx2(const PixelBuffer16& src, std::span<const KernelCell> cells,
                                                    const BilinearTap* colTaps, const BilinearTap rowTaps[5],
                                                    int32_t W, uint16_t* out)
{
    FilterRows rows;
    for (int i = 0; i < 5; ++i) {
        rows.a[i] = src.Row(rowTaps[i].a);
        rows.b[i] = src.Row(rowTaps[i].b);
        rows.f[i] = rowTaps[i].f;
    }
    int32_t x = 0;
    for (; x + 2 <= W; x += 2) {
        const BilinearTap* tx = colTaps + static_cast<size_t>(x) * 5;
        __m256d sum0 = _mm256_setzero_pd(), sum1 = _mm256_setzero_pd();
        for (const KernelCell& cell : cells) {
            const __m256d k = _mm256_set1_pd(cell.k);
            sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(k, CellSample(rows, tx, cell)));
            sum1 = _mm256_add_pd(sum1, _mm256_mul_pd(k, CellSample(rows, tx + 5, cell)));
        }
        StoreFiltered(out + static_cast<size_t>(x) * 4, sum0);
        StoreFiltered(out + static_cast<size_t>(x + 1) * 4, sum1);
    }
    for (; x < W; ++x) {
        const BilinearTap* tx = colTaps + static_cast<size_t>(x) * 5;
        __m256d sum = _mm256_setzero_pd();
        for (const KernelCell& cell : cells)
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(cell.k), CellSample(rows, tx, cell)));
        StoreFiltered(out + static_cast<size_t>(x) * 4, sum);
    }
}

#endif

}  // namespace

void FilterRow16(const PixelBuffer16& src, std::span<const KernelCell> cells, const BilinearTap* colTaps,
                 const BilinearTap rowTaps[5], int32_t W, uint16_t* out, bool vector)
{
#if BV_X86_AVX2_KERNELS
    if (vector && CpuHasAvx2()) {
        if (IsBoxKernel(cells)) BoxRow16Avx2(src, colTaps, rowTaps, W, out);
        else FilterRow16Avx2(src, cells, colTaps, rowTaps, W, out);
        return;
    }
#endif
    (void)vector;
    FilterRow16Portable(src, cells, colTaps, rowTaps, W, out);
}

void SampleFilteredPixel(const PixelBuffer16& src, int32_t W, int32_t H, const SampleKernel& kernel,
                         int32_t x, int32_t y, double spacing, uint16_t out[4])
{
    const double sw = src.width, sh = src.height;
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        const BilinearTap ty = BilinearTapAt(((i - 2) * spacing + y) * sh / H, src.height);
        for (int j = 0; j < 5; ++j) {
            if (kernel[i][j] == 0) continue;
            const BilinearTap tx = BilinearTapAt(((j - 2) * spacing + x) * sw / W, src.width);
            int32_t s[4];
            BilinearSample16(src, tx, ty, s);
            for (int c = 0; c < 4; ++c) sum[c] += kernel[i][j] * s[c];
        }
    }
    for (int c = 0; c < 4; ++c) {
        const double v = std::trunc(sum[c] + 0.5);
        out[c] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
}

void BuildShrinkKernel(SampleKernel& k, double s)
{
    const double b = s / 60 * 0.03125;
    const double c = (1 + s / 60) / 9;
    const double ring[5][5] = {{1, 2, 3, 2, 1}, {2, 0, 0, 0, 2}, {3, 0, 0, 0, 3}, {2, 0, 0, 0, 2}, {1, 2, 3, 2, 1}};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) k[i][j] = (i >= 1 && i <= 3 && j >= 1 && j <= 3) ? c : -ring[i][j] * b;
}

void BuildBoxKernel(SampleKernel& k)
{
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) k[i][j] = (i >= 1 && i <= 3 && j >= 1 && j <= 3) ? 1.0 / 9 : 0.0;
}

float BCSplineWeight(float t, float scale, float B, float C)
{
    const float x = std::fabs(t / scale);
    if (x < 1.0f)
        return (12.0f - 9.0f * B - 6.0f * C) * x * x * x + (-18.0f + 12.0f * B + 6.0f * C) * x * x + (6.0f - 2.0f * B);
    if (x < 2.0f)
        return (-B - 6.0f * C) * x * x * x + (6.0f * B + 30.0f * C) * x * x + (-12.0f * B - 48.0f * C) * x +
               (8.0f * B + 24.0f * C);
    return 0.0f;
}

void BlendRows16(uint16_t* dest, const uint16_t* a, const uint16_t* b, int32_t t, size_t values)
{
    const uint32_t ta = static_cast<uint32_t>(t);
    const uint32_t tb = static_cast<uint32_t>(256 - t);
    for (size_t i = 0; i < values; ++i) dest[i] = static_cast<uint16_t>((ta * a[i] + tb * b[i]) >> 8);
}

void TransposeRows16(const PixelBuffer16& src, PixelBuffer16& dest, int32_t first, int32_t end)
{
    const size_t w = static_cast<size_t>(src.width), h = static_cast<size_t>(src.height);
    const auto* in = reinterpret_cast<const uint64_t*>(src.pixels);
    auto* out = reinterpret_cast<uint64_t*>(dest.pixels);
    // Destination row x is source column x; tiles keep both sides cached.
    constexpr size_t kTile = 32;
    for (size_t x0 = static_cast<size_t>(first); x0 < static_cast<size_t>(end); x0 += kTile)
        for (size_t y0 = 0; y0 < h; y0 += kTile) {
            const size_t x1 = std::min(static_cast<size_t>(end), x0 + kTile), y1 = std::min(h, y0 + kTile);
            for (size_t x = x0; x < x1; ++x)
                for (size_t y = y0; y < y1; ++y) out[x * h + y] = in[y * w + x];
        }
}

int TransposeImage16(const PixelBuffer16& src, PixelBuffer16& dest)
{
    if (!src.HasPixels() || &src == &dest || !dest.Create(src.height, src.width)) return 0;
    TransposeRows16(src, dest, 0, dest.height);
    return 1;
}

void BCSplineCentres(int32_t n, int32_t m, float* centres)
{
    const float e = static_cast<float>(n) / static_cast<float>(m);
    float w = 0.0f;
    for (int32_t i = 0; i < m; ++i) {
        centres[i] = w;
        w += e;
    }
}

namespace {

// One group of window rows of the same sign, merged in pairs.
struct RowGroup {
    std::vector<const uint16_t*> rows;
    std::vector<float> weights;
};

// Merges a group into one row and returns it with its integer weight;
// `scratch` holds enough rows for the first level's blends.
const uint16_t* MergeGroup(const RowGroup& g, uint16_t* scratch, size_t values, int64_t* weightOut)
{
    std::vector<const uint16_t*> rows;
    std::vector<int64_t> weights;
    const size_t n = g.rows.size();
    size_t used = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        const float p = g.weights[i], q = g.weights[i + 1];
        const int32_t t = p + q > 0 ? static_cast<int32_t>(256.0f * p / (p + q)) : 256;
        uint16_t* out = scratch + used * values;
        ++used;
        BlendRows16(out, g.rows[i], g.rows[i + 1], t, values);
        rows.push_back(out);
        weights.push_back(static_cast<int64_t>(256.0f * (p + q)));
    }
    if (n % 2 == 1) {
        rows.push_back(g.rows[n - 1]);
        weights.push_back(static_cast<int64_t>(256.0f * g.weights[n - 1]));
    }
    // Level by level: pairs blend by their integer weights; an odd last row
    // moves up unchanged.  Blends of the first level write into scratch
    // rows, so later levels may write over their first input.
    while (rows.size() > 1) {
        size_t k = 0;
        for (size_t i = 0; i + 1 < rows.size(); i += 2) {
            const int64_t a = weights[i], b = weights[i + 1];
            const int32_t t = a + b > 0 ? static_cast<int32_t>(256 * a / (a + b)) : 256;
            uint16_t* out;
            if (rows[i] >= scratch && rows[i] < scratch + used * values) {
                out = const_cast<uint16_t*>(rows[i]);
            } else {
                out = scratch + used * values;
                ++used;
            }
            BlendRows16(out, rows[i], rows[i + 1], t, values);
            rows[k] = out;
            weights[k] = a + b;
            ++k;
        }
        if (rows.size() % 2 == 1) {
            rows[k] = rows.back();
            weights[k] = weights.back();
            ++k;
        }
        rows.resize(k);
        weights.resize(k);
    }
    *weightOut = weights.empty() ? 0 : weights[0];
    return rows.empty() ? nullptr : rows[0];
}

}  // namespace

int ResampleRowsBC(uint16_t* dest, const uint16_t* src, size_t values, size_t stride, int32_t n, int32_t m,
                   float B, float C, const float* centres, int32_t first, int32_t end)
{
    if (n < 1 || m < 1) return 0;
    const float e = static_cast<float>(n) / static_cast<float>(m);
    const float f = std::max(1.0f, static_cast<float>(1.05 * e));
    const float g = 2 * f;
    // A window holds at most 4g + 2 rows; the first level of each group
    // writes half of its rows, and one more row may be needed when a level
    // starts from a source row.
    const size_t windowMax = static_cast<size_t>(4 * g) + 3;
    std::vector<uint16_t> scratch;
    try {
        scratch.resize((windowMax / 2 + 2) * values * 2);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint16_t* posScratch = scratch.data();
    uint16_t* negScratch = scratch.data() + (windowMax / 2 + 2) * values;
    RowGroup pos, neg;
    for (int32_t i = first; i < end; ++i) {
        const float w = centres[i];
        const int32_t c0 = static_cast<int32_t>(std::max(0.0f, w - g));
        const int32_t c1 = static_cast<int32_t>(std::min(static_cast<float>(n - 1), w + g));
        uint16_t* out = dest + static_cast<size_t>(i) * stride;
        if (c1 <= c0) {
            std::memcpy(out, src + static_cast<size_t>(std::min(c0, n - 1)) * stride, values * sizeof(uint16_t));
            continue;
        }
        pos.rows.clear();
        pos.weights.clear();
        neg.rows.clear();
        neg.weights.clear();
        for (int32_t r = c0; r <= c1; ++r) {
            const float k = BCSplineWeight(static_cast<float>(r) - w, f, B, C);
            const uint16_t* row = src + static_cast<size_t>(r) * stride;
            if (k > 0) {
                pos.rows.push_back(row);
                pos.weights.push_back(k);
            } else {
                neg.rows.push_back(row);
                neg.weights.push_back(-k);
            }
        }
        int64_t P = 0, N = 0;
        const uint16_t* p = MergeGroup(pos, posScratch, values, &P);
        if (!p) {
            std::memset(out, 0, values * sizeof(uint16_t));
            continue;
        }
        const uint16_t* q = neg.rows.empty() ? nullptr : MergeGroup(neg, negScratch, values, &N);
        if (!q || P - N <= 0) {
            if (p != out) std::memcpy(out, p, values * sizeof(uint16_t));
            continue;
        }
        const float fp = static_cast<float>(P) / static_cast<float>(P - N);
        const float fn = static_cast<float>(N) / static_cast<float>(P - N);
        // 0 at or below 0, 65535 above 65535, else rounded: clamping first
        // gives the same and keeps the loop free of branches.
        for (size_t k = 0; k < values; ++k) {
            const float v = std::min(std::max(fp * p[k] - fn * q[k], 0.0f), 65535.0f);
            out[k] = static_cast<uint16_t>(static_cast<int32_t>(v + 0.5f));
        }
    }
    return 1;
}

// ------------------------------------------------------------ smooth resampler

namespace {

// One source row interpolated across into the grid's columns: for column t
// (pixel a = offset / 4, weights w0 = 256 - f and w1 = f), the value
// a + floor((b - a) f / 256) = floor((a w0 + b w1) / 256), b the pixel after
// a (a column with f = 0 reads a alone).
void LerpAcrossPortable(const uint16_t* row, const int32_t* offset, const uint16_t* weights, size_t from, size_t to,
                        uint16_t* out)
{
    for (size_t t = from; t < to; ++t) {
        const uint16_t* p = row + offset[t];
        const uint32_t w0 = weights[8 * t], w1 = weights[8 * t + 1];
        uint16_t* o = out + 4 * t;
        if (w1 == 0) {
            for (int c = 0; c < 4; ++c) o[c] = p[c];
        } else {
            for (int c = 0; c < 4; ++c) o[c] = static_cast<uint16_t>((p[c] * w0 + p[4 + c] * w1) >> 8);
        }
    }
}

// Two grid rows blended down: floor((a (256 - f) + b f) / 256), value by value.
void LerpDownPortable(const uint16_t* a, const uint16_t* b, int32_t f, uint16_t* out, size_t n)
{
    const uint32_t w0 = static_cast<uint32_t>(256 - f), w1 = static_cast<uint32_t>(f);
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint16_t>((a[k] * w0 + b[k] * w1) >> 8);
}

// Each target pixel x from three grid rows: S, the sum of the 3 x 3 window
// at grid columns 2x .. 2x + 2, gives floor((2 S + 9) / 18), the rounded
// mean of the nine samples.
void WindowMeansPortable(const uint16_t* s0, const uint16_t* s1, const uint16_t* s2, int32_t from, int32_t W,
                         uint16_t* out)
{
    for (int32_t x = from; x < W; ++x)
        for (int c = 0; c < 4; ++c) {
            uint32_t s = 0;
            for (size_t u = static_cast<size_t>(2 * x) * 4 + c, e = u + 12; u < e; u += 4) s += s0[u] + s1[u] + s2[u];
            out[static_cast<size_t>(x) * 4 + c] = static_cast<uint16_t>((2 * s + 9) / 18);
        }
}

#if BV_X86_AVX2_KERNELS

// The interpolation across, four columns a step.  Each column's two pixels
// are loaded together, their channels paired (a, b) and, moved into the
// signed range, multiplied and added with the weights in one step:
// (a - 2^15) w0 + (b - 2^15) w1 = a w0 + b w1 - 2^23, so the arithmetic
// shift by 8 gives the floor less 2^15, which the packing keeps and the
// sign flip takes back.  Returns the columns done.
__attribute__((target("avx2"))) size_t LerpAcrossAvx2(const uint16_t* row, const int32_t* offset,
                                                      const uint16_t* weights, size_t columns, uint16_t* out)
{
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
                                           10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    size_t t = 0;
    for (; t + 4 <= columns; t += 4) {
        __m256i p01 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + offset[t + 1]),
                                          reinterpret_cast<const __m128i*>(row + offset[t]));
        __m256i p23 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + offset[t + 3]),
                                          reinterpret_cast<const __m128i*>(row + offset[t + 2]));
        p01 = _mm256_xor_si256(_mm256_shuffle_epi8(p01, pairs), flip);
        p23 = _mm256_xor_si256(_mm256_shuffle_epi8(p23, pairs), flip);
        const __m256i w01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * t));
        const __m256i w23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * t + 16));
        const __m256i s01 = _mm256_srai_epi32(_mm256_madd_epi16(p01, w01), 8);
        const __m256i s23 = _mm256_srai_epi32(_mm256_madd_epi16(p23, w23), 8);
        // Packing works within halves: columns come out 0 2 1 3.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * t), _mm256_xor_si256(packed, flip));
    }
    return t;
}

// LerpDownPortable sixteen values a step, by the same signed pairing.
__attribute__((target("avx2"))) size_t LerpDownAvx2(const uint16_t* a, const uint16_t* b, int32_t f, uint16_t* out,
                                                    size_t n)
{
    const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i w = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(f) << 16) | static_cast<uint32_t>(256 - f)));
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)), flip);
        const __m256i y = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + k)), flip);
        const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w), 8);
        const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_xor_si256(_mm256_packs_epi32(lo, hi), flip));
    }
    return k;
}

// WindowMeansPortable two pixels a step: the three grid rows summed into
// 32-bit values first, then three columns of those.  The quotient by 18
// is taken in single precision as in BoxRow16Avx2 (exact there).  Returns
// the pixels done.
__attribute__((target("avx2"))) int32_t WindowMeansAvx2(const uint16_t* s0, const uint16_t* s1, const uint16_t* s2,
                                                        uint32_t* sums, size_t n, int32_t W, uint16_t* out)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + k)));
        const __m256i b = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + k)));
        const __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), _mm256_add_epi32(_mm256_add_epi32(a, b), c));
    }
    for (; k < n; ++k) sums[k] = static_cast<uint32_t>(s0[k]) + s1[k] + s2[k];
    const __m256i nine = _mm256_set1_epi32(9);
    const __m256 eighteenth = _mm256_set1_ps(1.0f / 18.0f);
    int32_t x = 0;
    for (; x + 2 <= W; x += 2) {
        const auto* p = reinterpret_cast<const __m128i*>(sums + static_cast<size_t>(2 * x) * 4);
        // Grid columns 2x, 2x + 1, 2x + 2 in the low half, two further on in the high.
        const __m256i c0 = _mm256_loadu2_m128i(p + 2, p), c1 = _mm256_loadu2_m128i(p + 3, p + 1);
        const __m256i c2 = _mm256_loadu2_m128i(p + 4, p + 2);
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(c0, c1), c2);
        const __m256i m = _mm256_add_epi32(_mm256_add_epi32(sum, sum), nine);
        const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(m), eighteenth));
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm256_castsi256_si128(words));
    }
    return x;
}

#endif

}  // namespace

bool SmoothResampler::Prepare(const PixelBuffer16& src, int32_t W, int32_t H, int32_t kx, int32_t ky)
{
    if (!src.HasPixels() || W < 1 || H < 1) return false;
    m_src = &src;
    m_W = W;
    m_H = H;
    m_kx = std::max(kx, 1);
    m_ky = std::max(ky, 1);
    m_width = BoxShrunkLength(src.width, m_kx);
    m_height = BoxShrunkLength(src.height, m_ky);
    const double sw = m_width, sh = m_height;
    // Grid column t is the sample at (t - 1) / 2 target pixels, the same
    // position (and so the same taps) as ((j - 2) 0.5 + x) for every j and x
    // that meet there.
    const size_t columns = static_cast<size_t>(W) * 2 + 1, rows = static_cast<size_t>(H) * 2 + 1;
    try {
        m_colOffset.assign(columns, 0);
        m_colWeights.assign(columns * 8, 0);
        m_rowTaps.assign(rows, BilinearTap{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_vectorColumns = columns;
    for (size_t t = 0; t < columns; ++t) {
        BilinearTap tap = BilinearTapAt((static_cast<double>(static_cast<int64_t>(t) - 1) * 0.5) * sw / W, m_width);
        if (tap.a == tap.b) tap.f = 0;
        m_colOffset[t] = tap.a * 4;
        for (int c = 0; c < 4; ++c) {
            m_colWeights[8 * t + 2 * c] = static_cast<uint16_t>(256 - tap.f);
            m_colWeights[8 * t + 2 * c + 1] = static_cast<uint16_t>(tap.f);
        }
        // The vector loads read the pixel after a, which the last pixel of
        // a row lacks; columns from the first such one on (the taps only
        // grow) are done one at a time.
        if (tap.a + 1 >= m_width && m_vectorColumns == columns) m_vectorColumns = t;
    }
    for (size_t t = 0; t < rows; ++t) {
        BilinearTap tap = BilinearTapAt((static_cast<double>(static_cast<int64_t>(t) - 1) * 0.5) * sh / H, m_height);
        if (tap.a == tap.b) tap.f = 0;
        m_rowTaps[t] = tap;
    }
    return true;
}

bool SmoothResampler::Rows(int32_t first, int32_t end, PixelBuffer16& out, bool vector, const RowDone& rowDone) const
{
    if (!m_src || first < 0 || end > m_H || out.width != m_W || out.height != m_H) return false;
    bool avx2 = false;
#if BV_X86_AVX2_KERNELS
    avx2 = vector && CpuHasAvx2();
#endif
    (void)vector;
    const PixelBuffer16& src = *m_src;
    const bool reduced = m_kx > 1 || m_ky > 1;
    const size_t columns = m_colOffset.size(), n = columns * 4;
    // A few source rows interpolated across, reused while the grid rows
    // move down over them (the least recently used one is replaced).
    // The scratch rows stay with the thread between calls: fresh pages for
    // every chunk would cost more than the chunk's work.
    constexpr int kSlots = 4;
    thread_local std::vector<uint16_t> across, grid, shrunk;
    thread_local std::vector<uint32_t> sums;
    try {
        auto atLeast = [](auto& v, size_t size) {
            if (v.size() < size) v.resize(size);
        };
        atLeast(across, n * kSlots);
        atLeast(grid, n * 3);
        atLeast(sums, n);
        if (reduced) atLeast(shrunk, static_cast<size_t>(m_width) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int32_t slotRow[kSlots] = {-1, -1, -1, -1};
    uint64_t slotUse[kSlots] = {0, 0, 0, 0}, clock = 0;
    auto acrossRow = [&](int32_t r) -> const uint16_t* {
        int slot = 0;
        for (int s = 0; s < kSlots; ++s) {
            if (slotRow[s] == r) {
                slotUse[s] = ++clock;
                return across.data() + n * static_cast<size_t>(s);
            }
            if (slotUse[s] < slotUse[slot]) slot = s;
        }
        const uint16_t* row = src.Row(std::min(r, src.height - 1));
        if (reduced) {
            if (!BoxShrinkRow16(src.pixels, static_cast<size_t>(src.width) * 4, src.width, src.height, m_kx, m_ky,
                                r, shrunk.data(), vector))
                return nullptr;
            row = shrunk.data();
        }
        uint16_t* o = across.data() + n * static_cast<size_t>(slot);
        size_t t = 0;
#if BV_X86_AVX2_KERNELS
        if (avx2) t = LerpAcrossAvx2(row, m_colOffset.data(), m_colWeights.data(), m_vectorColumns, o);
#endif
        LerpAcrossPortable(row, m_colOffset.data(), m_colWeights.data(), t, columns, o);
        slotRow[slot] = r;
        slotUse[slot] = ++clock;
        return o;
    };
    auto gridRow = [&](int32_t g, uint16_t* o) {
        const BilinearTap& tap = m_rowTaps[static_cast<size_t>(g + 1)];
        const uint16_t* a = acrossRow(tap.a);
        if (!a) return false;
        if (tap.f == 0) {
            std::memcpy(o, a, n * sizeof(uint16_t));
            return true;
        }
        const uint16_t* b = acrossRow(tap.b);
        if (!b) return false;
        size_t k = 0;
#if BV_X86_AVX2_KERNELS
        if (avx2) k = LerpDownAvx2(a, b, tap.f, o, n);
#endif
        LerpDownPortable(a + k, b + k, tap.f, o + k, n - k);
        return true;
    };
    uint16_t* s0 = grid.data();
    uint16_t* s1 = s0 + n;
    uint16_t* s2 = s1 + n;
    if (first < end && !gridRow(2 * first - 1, s0)) return false;
    for (int32_t y = first; y < end; ++y) {
        if (!gridRow(2 * y, s1) || !gridRow(2 * y + 1, s2)) return false;
        int32_t x = 0;
#if BV_X86_AVX2_KERNELS
        if (avx2) x = WindowMeansAvx2(s0, s1, s2, sums.data(), n, m_W, out.Row(y));
#endif
        WindowMeansPortable(s0, s1, s2, x, m_W, out.Row(y));
        std::swap(s0, s2);
        if (rowDone && !rowDone(y)) return false;
    }
    return true;
}

// ------------------------------------------------------------ bilinear enlargement

bool BilinearEnlarger::Prepare(const PixelBuffer16& src, int32_t W, int32_t H)
{
    if (!src.HasPixels() || W < 1 || H < 1) return false;
    m_src = &src;
    m_W = W;
    m_H = H;
    const size_t columns = static_cast<size_t>(W);
    try {
        const std::vector<BilinearTap> cols = BilinearAxisTaps(W, src.width);
        m_rowTaps = BilinearAxisTaps(H, src.height);
        m_colOffset.assign(columns, 0);
        m_colWeights.assign(columns * 8, 0);
        m_vectorColumns = columns;
        for (size_t t = 0; t < columns; ++t) {
            const BilinearTap& tap = cols[t];
            // Taps past the last pixel only ever repeat it (the weight is 0).
            const int32_t f = tap.a == tap.b ? 0 : tap.f;
            m_colOffset[t] = tap.a * 4;
            for (int c = 0; c < 4; ++c) {
                m_colWeights[8 * t + 2 * c] = static_cast<uint16_t>(256 - f);
                m_colWeights[8 * t + 2 * c + 1] = static_cast<uint16_t>(f);
            }
            // The vector loads read the pixel after a; the columns from the
            // first whose a is the row's last pixel on go one at a time.
            if (tap.a + 1 >= src.width && m_vectorColumns == columns) m_vectorColumns = t;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BilinearEnlarger::Rows(int32_t first, int32_t end, PixelBuffer16& out, bool vector) const
{
    if (!m_src || first < 0 || end > m_H || out.width != m_W || out.height != m_H) return false;
    bool avx2 = false;
#if BV_X86_AVX2_KERNELS
    avx2 = vector && CpuHasAvx2();
#endif
    (void)vector;
    const PixelBuffer16& src = *m_src;
    const size_t columns = m_colOffset.size(), n = columns * 4;
    // The two source rows last taken across; they stay with the thread
    // between calls (fresh pages for every chunk would cost more than the
    // chunk's work).
    thread_local std::vector<uint16_t> across;
    try {
        if (across.size() < n * 2) across.resize(n * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int32_t slotRow[2] = {-1, -1};
    // Source row r taken across, in a slot other than `keep` (-1: any);
    // the slot is returned.
    auto acrossRow = [&](int32_t r, int keep) -> int {
        for (int s = 0; s < 2; ++s)
            if (slotRow[s] == r) return s;
        // Rows come in rising order, so the lower row is the one to go.
        int slot = slotRow[0] <= slotRow[1] ? 0 : 1;
        if (slot == keep) slot ^= 1;
        uint16_t* o = across.data() + n * static_cast<size_t>(slot);
        size_t t = 0;
#if BV_X86_AVX2_KERNELS
        if (avx2) t = LerpAcrossAvx2(src.Row(r), m_colOffset.data(), m_colWeights.data(), m_vectorColumns, o);
#endif
        LerpAcrossPortable(src.Row(r), m_colOffset.data(), m_colWeights.data(), t, columns, o);
        slotRow[slot] = r;
        return slot;
    };
    for (int32_t y = first; y < end; ++y) {
        const BilinearTap& tap = m_rowTaps[static_cast<size_t>(y)];
        const int32_t f = tap.a == tap.b ? 0 : tap.f;
        const int sa = acrossRow(tap.a, -1);
        const uint16_t* a = across.data() + n * static_cast<size_t>(sa);
        uint16_t* o = out.Row(y);
        if (f == 0) {
            std::memcpy(o, a, n * sizeof(uint16_t));
            continue;
        }
        const uint16_t* b = across.data() + n * static_cast<size_t>(acrossRow(tap.b, sa));
        size_t k = 0;
#if BV_X86_AVX2_KERNELS
        if (avx2) k = LerpDownAvx2(a, b, f, o, n);
#endif
        LerpDownPortable(a + k, b + k, f, o + k, n - k);
    }
    return true;
}
