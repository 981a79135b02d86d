#include "core/kernels/ImageResample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>


#include "core/kernels/BoxShrink.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

std::vector<int32_t> SamplePositions(int32_t from, int32_t to, int64_t n, int32_t limit)
{
    std::vector<int32_t> pos(static_cast<size_t>(n));
    const int64_t span = static_cast<int64_t>(to) - from;
    for (int64_t k = 0; k < n; ++k)
        pos[static_cast<size_t>(k)] =
            static_cast<int32_t>(std::clamp<int64_t>(from + k * span / n, 0, limit - 1));
    return pos;
}

namespace {

template <typename Buffer>
int BoxResize(const Buffer& src, Buffer& dest, int32_t w, int32_t h, int32_t s, int32_t left,
              int32_t top, int32_t right, int32_t bottom)
{
    using T = typename Buffer::Sample;
    if (!src.pixels) return 0;
    if (left == right) {
        left = top = 0;
        right = src.width;
        bottom = src.height;
    }
    s = std::max(s, 1);
    const std::vector<int32_t> xs = SamplePositions(left, right, int64_t(s) * w, src.width);
    const std::vector<int32_t> ys = SamplePositions(top, bottom, int64_t(s) * h, src.height);
    if (!dest.Create(w, h)) return 0;
    const uint64_t area = static_cast<uint64_t>(s) * static_cast<uint64_t>(s);
    for (int32_t i = 0; i < h; ++i) {
        T* out = dest.Row(i);
        if (s == 1) {
            const T* row = src.Row(ys[i]);
            for (int32_t j = 0; j < w; ++j, out += 4) std::memcpy(out, row + 4 * size_t(xs[j]), 4 * sizeof(T));
            continue;
        }
        for (int32_t j = 0; j < w; ++j, out += 4) {
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int32_t a = 0; a < s; ++a) {
                const T* row = src.Row(ys[size_t(i) * s + a]);
                for (int32_t b = 0; b < s; ++b) {
                    const T* p = row + 4 * size_t(xs[size_t(j) * s + b]);
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                }
            }
            for (int c = 0; c < 4; ++c) out[c] = static_cast<T>(sum[c] / area);
        }
    }
    return 1;
}

// Bilinear positions: source index and 8-bit fraction for each of n
// destination positions over a source span of `span` pixels.
struct Lerp {
    std::vector<int32_t> index;  // left/top neighbour
    std::vector<int32_t> next;   // right/bottom neighbour (the edge repeats)
    std::vector<uint32_t> frac;  // 0..255
};

Lerp LerpPositions(int32_t n, int32_t span)
{
    Lerp l;
    l.index.resize(size_t(n));
    l.next.resize(size_t(n));
    l.frac.resize(size_t(n));
    for (int32_t j = 0; j < n; ++j) {
        // A single destination position takes the first source position.
        const int64_t num = n > 1 ? int64_t(j) * (span - 1) : 0;
        const int64_t den = n > 1 ? n - 1 : 1;
        l.index[j] = static_cast<int32_t>(num / den);
        l.frac[j] = static_cast<uint32_t>((num * 256 / den) % 256);
        l.next[j] = std::min(l.index[j] + 1, span - 1);
    }
    return l;
}

// The weights are 256 - f and f on both axes, so they sum to 65536 and a
// uniform area keeps its value.
inline uint32_t Blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy)
{
    const uint32_t top = p00 * (256 - fx) + p10 * fx;
    const uint32_t bottom = p01 * (256 - fx) + p11 * fx;
    return (top * (256 - fy) + bottom * fy) >> 16;
}

}  // namespace

int ResizeImage8(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h, int32_t samples,
                 int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!src.pixels) return 0;
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (src.width == w && src.height == h) return dest.CopyFrom(src);
    return BoxResize(src, dest, w, h, samples, left, top, right, bottom);
}

int ResizeImage16To8(const PixelBuffer16& src, PixelBuffer8& dest, int32_t w, int32_t h,
                     int32_t samples, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!src.pixels) return 0;
    if (src.width == w && src.height == h) return src.ConvertTo8(&dest);
    PixelBuffer16 small;
    if (!BoxResize(src, small, w, h, samples, left, top, right, bottom)) return 0;
    return small.ConvertTo8(&dest);
}

namespace {

// The per-column taps of a bilinear row: the left source pixel and the two
// weights (256 - f for it, f for its right neighbour), each repeated over
// the four channels, laid out as one 16-byte vector a column.
struct RowTaps {
    std::vector<int32_t> index;
    std::vector<uint16_t> weights;  // 8 a column
};

RowTaps MakeRowTaps(const Lerp& lx)
{
    RowTaps t;
    t.index = lx.index;
    t.weights.resize(8 * lx.index.size());
    for (size_t j = 0; j < lx.index.size(); ++j)
        for (int c = 0; c < 4; ++c) {
            t.weights[8 * j + c] = static_cast<uint16_t>(256 - lx.frac[j]);
            t.weights[8 * j + 4 + c] = static_cast<uint16_t>(lx.frac[j]);
        }
    return t;
}

// Two source rows blended down: 256 x the value between them at fraction
// fy (p0 x (256 - fy) + p1 x fy, at most 65,280), every sample of the span.
BV_HOT_KERNEL void BlendSourceRows(const uint8_t* __restrict r0, const uint8_t* __restrict r1, uint32_t fy,
                                   uint16_t* __restrict out, size_t n)
{
    const auto w0 = static_cast<uint16_t>(256 - fy), w1 = static_cast<uint16_t>(fy);
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint16_t>(r0[k] * w0 + r1[k] * w1);
}

#if BV_X86_AVX2_KERNELS
// Columns k and k + 1 of LerpBlendedRow, one to each half, as 32-bit sums.
__attribute__((target("avx2"))) inline __m256i LerpColumnPair(const uint16_t* v, const int32_t* index,
                                                              const uint16_t* weights, size_t k)
{
    const __m256i p = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(v + 4 * size_t(index[k + 1])),
                                          reinterpret_cast<const __m128i*>(v + 4 * size_t(index[k])));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 8 * k));
    const __m256i lo = _mm256_mullo_epi16(p, w), hi = _mm256_mulhi_epu16(p, w);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi)), 16);
}

// LerpBlendedRow's body two columns to a vector, eight a step; returns the
// columns done.
__attribute__((target("avx2"))) size_t LerpBlendedRowAvx2(const uint16_t* v, const RowTaps& taps, uint8_t* out)
{
    const size_t n = taps.index.size();
    const int32_t* index = taps.index.data();
    const uint16_t* wt = taps.weights.data();
    // Packing works within halves: columns come out 0 2 4 6 1 3 5 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i a = _mm256_packs_epi32(LerpColumnPair(v, index, wt, j), LerpColumnPair(v, index, wt, j + 2));
        const __m256i b = _mm256_packs_epi32(LerpColumnPair(v, index, wt, j + 4), LerpColumnPair(v, index, wt, j + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * j),
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
    }
    return j;
}
#endif

// The blended row across: (v0 x (256 - fx) + v1 x fx) >> 16 for each
// destination pixel, where v1 is the pixel after v0 (the row carries a copy
// of its last pixel after its end, for the right edge).  The products are
// formed whole from their low and high halves.
void LerpBlendedRow(const uint16_t* v, const RowTaps& taps, uint8_t* out)
{
    const size_t n = taps.index.size();
    size_t j = 0;
#if BV_X86_AVX2_KERNELS
    if (CpuHasAvx2()) j = LerpBlendedRowAvx2(v, taps, out);
#endif
#if defined(__SSE2__)
    const auto* wt = reinterpret_cast<const __m128i*>(taps.weights.data());
    auto column = [&](size_t k) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * size_t(taps.index[k])));
        const __m128i w = _mm_loadu_si128(wt + k);
        const __m128i lo = _mm_mullo_epi16(p, w), hi = _mm_mulhi_epu16(p, w);
        const __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
        return _mm_srli_epi32(sum, 16);
    };
    for (; j + 4 <= n; j += 4) {
        const __m128i a = _mm_packs_epi32(column(j), column(j + 1));
        const __m128i b = _mm_packs_epi32(column(j + 2), column(j + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packus_epi16(a, b));
    }
#endif
    for (; j < n; ++j) {
        const uint16_t* p = v + 4 * size_t(taps.index[j]);
        const uint32_t w0 = taps.weights[8 * j], w1 = taps.weights[8 * j + 4];
        for (int c = 0; c < 4; ++c) out[4 * j + c] = static_cast<uint8_t>((p[c] * w0 + p[4 + c] * w1) >> 16);
    }
}

}  // namespace

int ResizeImage8Bilinear(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h,
                         int32_t regionW, int32_t regionH)
{
    if (!src.pixels || w < 1 || h < 1 || &src == &dest) return 0;
    const int32_t a = regionW < 1 ? src.width : std::min(regionW, src.width);
    const int32_t b = regionH < 1 ? src.height : std::min(regionH, src.height);
    // Reductions of 2x or more read the region's whole-factor box reduction,
    // made row by row as the destination rows need it.
    const int32_t kx = BoxShrinkFactor(a, w), ky = BoxShrinkFactor(b, h);
    const bool reduced = kx > 1 || ky > 1;
    const int32_t pa = BoxShrunkLength(a, kx), pb = BoxShrunkLength(b, ky);
    const size_t stride = 4 * size_t(src.width);
    if (!dest.Create(w, h)) return 0;
    const int32_t minChunk = std::max<int32_t>(1, static_cast<int32_t>(65536 / (4 * size_t(w))));
    std::atomic<bool> failed{false};
    if (reduced && pa == w && pb == h) {
        RunAllRows(
            h,
            [&](int32_t first, int32_t end) {
                for (int32_t i = first; i < end; ++i)
                    if (!BoxShrinkRow8(src.pixels, stride, a, b, kx, ky, i, dest.Row(i))) failed = true;
                return 1;
            },
            minChunk);
        return failed ? 0 : 1;
    }
    const RowTaps taps = MakeRowTaps(LerpPositions(w, pa));
    const Lerp ly = LerpPositions(h, pb);
    // Destination rows in chunks over the help threads: the two source rows
    // of each are blended down first, then taken across.  The weights are
    // whole numbers, so the order of the two steps leaves the sums exact.
    const size_t span = 4 * size_t(pa);
    RunAllRows(
        h,
        [&](int32_t first, int32_t end) {
            std::vector<uint16_t> blended(span + 8);
            // Reduced rows by the parity of their index: a destination row
            // reads two neighbouring ones.
            std::vector<uint8_t> shrunk(reduced ? 2 * span : 0);
            int32_t held[2] = {-1, -1};
            auto row = [&](int32_t r) -> const uint8_t* {
                if (!reduced) return src.Row(r);
                uint8_t* slot = shrunk.data() + span * size_t(r & 1);
                if (held[r & 1] != r) {
                    if (!BoxShrinkRow8(src.pixels, stride, a, b, kx, ky, r, slot)) failed = true;
                    held[r & 1] = r;
                }
                return slot;
            };
            for (int32_t i = first; i < end; ++i) {
                BlendSourceRows(row(ly.index[i]), row(ly.next[i]), ly.frac[i], blended.data(), span);
                std::memcpy(blended.data() + span, blended.data() + span - 4, 4 * sizeof(uint16_t));
                LerpBlendedRow(blended.data(), taps, dest.Row(i));
            }
            return 1;
        },
        minChunk);
    return failed ? 0 : 1;
}

int ResizeMask8(const MaskBuffer8& src, MaskBuffer8& dest, int32_t w, int32_t h)
{
    if (!src.pixels || w < 1 || h < 1 || &src == &dest) return 0;
    if (!dest.Create(w, h)) return 0;
    const Lerp lx = LerpPositions(w, src.width);
    const Lerp ly = LerpPositions(h, src.height);
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t* r0 = src.Row(ly.index[i]);
        const uint8_t* r1 = src.Row(ly.next[i]);
        uint8_t* out = dest.Row(i);
        for (int32_t j = 0; j < w; ++j) {
            const int32_t x0 = lx.index[j], x1 = lx.next[j];
            out[j] = static_cast<uint8_t>(Blend(r0[x0], r0[x1], r1[x0], r1[x1], lx.frac[j], ly.frac[i]));
        }
    }
    return 1;
}

namespace {

// Coverage of destination cells by source pixels along one axis, in
// 1/1024 of a source pixel: for destination cell k, the source pixels
// first[k] .. first[k] + weights[k].size() - 1 with their shares.
struct Coverage {
    std::vector<int32_t> first;
    std::vector<std::vector<uint32_t>> weights;
};

Coverage AreaCoverage(int32_t n, int32_t from, int32_t to)
{
    Coverage c;
    c.first.resize(size_t(n));
    c.weights.resize(size_t(n));
    const double scale = double(to - from) / n;
    for (int32_t k = 0; k < n; ++k) {
        const double lo = from + k * scale, hi = from + (k + 1) * scale;
        const int32_t p0 = static_cast<int32_t>(lo);
        const int32_t p1 = std::max(p0 + 1, static_cast<int32_t>(std::ceil(hi)));
        c.first[k] = p0;
        for (int32_t p = p0; p < std::min(p1, to); ++p) {
            const double share = std::min<double>(hi, p + 1) - std::max<double>(lo, p);
            c.weights[k].push_back(static_cast<uint32_t>(std::max(0.0, share) * 1024.0 + 0.5));
        }
        if (c.weights[k].empty()) c.weights[k].push_back(1024);
        uint32_t total = 0;
        for (uint32_t wgt : c.weights[k]) total += wgt;
        if (total == 0) c.weights[k][0] = 1;  // a sliver of a pixel still counts
    }
    return c;
}

// The coverages of an area reduction of a source rectangle (left == right:
// the whole source), clipped to the source, to w x h.
void AreaCoverages(int32_t srcW, int32_t srcH, int32_t w, int32_t h, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, Coverage& cx, Coverage& cy)
{
    if (left == right) {
        left = top = 0;
        right = srcW;
        bottom = srcH;
    }
    left = std::clamp(left, 0, srcW - 1);
    top = std::clamp(top, 0, srcH - 1);
    right = std::clamp(right, left + 1, srcW);
    bottom = std::clamp(bottom, top + 1, srcH);
    cx = AreaCoverage(w, left, right);
    cy = AreaCoverage(h, top, bottom);
}

}  // namespace

int ReduceMask8(const MaskBuffer8& src, MaskBuffer8& dest, int32_t w, int32_t h, int32_t left,
                int32_t top, int32_t right, int32_t bottom)
{
    if (!src.pixels || w < 1 || h < 1 || &src == &dest) return 0;
    Coverage cx, cy;
    AreaCoverages(src.width, src.height, w, h, left, top, right, bottom, cx, cy);
    if (!dest.Create(w, h)) return 0;
    std::vector<uint64_t> acc(static_cast<size_t>(w));  // one row of weighted sums
    for (int32_t i = 0; i < h; ++i) {
        std::fill(acc.begin(), acc.end(), 0);
        uint64_t rowTotal = 0;
        for (size_t a = 0; a < cy.weights[i].size(); ++a) {
            const uint8_t* row = src.Row(cy.first[i] + int32_t(a));
            const uint64_t wy = cy.weights[i][a];
            rowTotal += wy;
            for (int32_t j = 0; j < w; ++j) {
                uint64_t s = 0;
                const uint8_t* p = row + cx.first[j];
                for (size_t b = 0; b < cx.weights[j].size(); ++b) s += uint64_t(p[b]) * cx.weights[j][b];
                acc[j] += s * wy;
            }
        }
        uint8_t* out = dest.Row(i);
        for (int32_t j = 0; j < w; ++j) {
            uint64_t colTotal = 0;
            for (uint32_t wx : cx.weights[j]) colTotal += wx;
            const uint64_t total = std::max<uint64_t>(1, colTotal * rowTotal);
            out[j] = static_cast<uint8_t>(std::min<uint64_t>(255, (acc[j] + total / 2) / total));
        }
    }
    return 1;
}

int ReduceImage8(const PixelBuffer8& src, PixelBuffer8& dest, int32_t w, int32_t h, int32_t left, int32_t top,
                 int32_t right, int32_t bottom)
{
    if (!src.pixels || w < 1 || h < 1 || &src == &dest) return 0;
    Coverage cx, cy;
    AreaCoverages(src.width, src.height, w, h, left, top, right, bottom, cx, cy);
    std::vector<uint64_t> colTotal(static_cast<size_t>(w));
    for (int32_t j = 0; j < w; ++j)
        for (uint32_t wx : cx.weights[size_t(j)]) colTotal[size_t(j)] += wx;
    if (!dest.Create(w, h)) return 0;
    // Each source row is reduced across (one weighted sum per destination
    // column and channel) and added, weighted, to the destination row.
    std::vector<uint64_t> acc(static_cast<size_t>(w) * 4);
    for (int32_t i = 0; i < h; ++i) {
        std::fill(acc.begin(), acc.end(), 0);
        uint64_t rowTotal = 0;
        for (size_t a = 0; a < cy.weights[size_t(i)].size(); ++a) {
            const uint8_t* row = src.Row(cy.first[size_t(i)] + int32_t(a));
            const uint64_t wy = cy.weights[size_t(i)][a];
            rowTotal += wy;
            for (int32_t j = 0; j < w; ++j) {
                uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                const uint8_t* p = row + size_t(cx.first[size_t(j)]) * 4;
                const std::vector<uint32_t>& wj = cx.weights[size_t(j)];
                for (size_t b = 0; b < wj.size(); ++b, p += 4) {
                    s0 += uint64_t(p[0]) * wj[b];
                    s1 += uint64_t(p[1]) * wj[b];
                    s2 += uint64_t(p[2]) * wj[b];
                    s3 += uint64_t(p[3]) * wj[b];
                }
                uint64_t* q = &acc[size_t(j) * 4];
                q[0] += s0 * wy;
                q[1] += s1 * wy;
                q[2] += s2 * wy;
                q[3] += s3 * wy;
            }
        }
        uint8_t* out = dest.Row(i);
        for (int32_t j = 0; j < w; ++j) {
            const uint64_t total = std::max<uint64_t>(1, colTotal[size_t(j)] * rowTotal);
            for (int c = 0; c < 4; ++c)
                out[j * 4 + c] =
                    static_cast<uint8_t>(std::min<uint64_t>(255, (acc[size_t(j) * 4 + c] + total / 2) / total));
        }
    }
    return 1;
}

namespace {

// The four-sample means of ReduceRow16To8 into 16-bit pixels.
void MeanOfFourRow16(const uint16_t* r0, const uint16_t* r1, const size_t* columns, size_t from, size_t to,
                     uint16_t* out)
{
    for (size_t j = from; j < to; ++j, out += 4) {
        const size_t a = columns[2 * j], b = columns[2 * j + 1];
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<uint16_t>((uint32_t(r0[a + c]) + r0[b + c] + r1[a + c] + r1[b + c]) >> 2);
    }
}

#if BV_X86_AVX2_KERNELS
// Two pixels at columns k and k + 1 (64 bits each), widened to 32 bits.
__attribute__((target("avx2"))) inline __m256i WidenPair(const uint16_t* row, size_t k0, size_t k1)
{
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + k0));
    const __m128i both =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(row + k1)));
    return _mm256_cvtepu16_epi32(both);
}

// The means of output pixels j and j + 1, as 32-bit sums.
__attribute__((target("avx2"))) inline __m256i MeanPair(const uint16_t* r0, const uint16_t* r1, const size_t* columns,
                                                        size_t j)
{
    const size_t a0 = columns[2 * j], b0 = columns[2 * j + 1], a1 = columns[2 * j + 2], b1 = columns[2 * j + 3];
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(WidenPair(r0, a0, a1), WidenPair(r0, b0, b1)),
                                         _mm256_add_epi32(WidenPair(r1, a0, a1), WidenPair(r1, b0, b1)));
    return _mm256_srli_epi32(sum, 2);
}

// MeanOfFourRow16 four output pixels a step; returns the pixels done.
__attribute__((target("avx2"))) size_t MeanOfFourRow16Avx2(const uint16_t* r0, const uint16_t* r1,
                                                           const size_t* columns, size_t n, uint16_t* out)
{
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        // Ask for both rows' pixels 2 KB ahead: the rows stream from memory.
        // (A prefetch past the row's end is harmless; the address is formed
        // as a number, not as a pointer past the buffer.)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(r0 + columns[2 * j]) + 2048),
                     _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(r1 + columns[2 * j]) + 2048),
                     _MM_HINT_T0);
        // packus works within halves: pixels 0 2 1 3, put back by the permute.
        const __m256i packed = _mm256_packus_epi32(MeanPair(r0, r1, columns, j), MeanPair(r0, r1, columns, j + 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * j), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return j;
}
#endif

}  // namespace

void ReduceRow16To8(const uint16_t* r0, const uint16_t* r1, const size_t* columns, int32_t w, int samples,
                    uint8_t* out)
{
    // Runs of pixels through a buffer that stays in the first-level cache,
    // converted as soon as they are reduced.
    constexpr size_t kRun = 512;
    alignas(32) uint16_t reduced[4 * kRun];
    const size_t n = w > 0 ? static_cast<size_t>(w) : 0;
    for (size_t start = 0; start < n; start += kRun) {
        const size_t m = std::min(kRun, n - start);
        if (samples == 1) {
            for (size_t j = 0; j < m; ++j) std::memcpy(reduced + 4 * j, r0 + columns[start + j], 4 * sizeof(uint16_t));
        } else {
            size_t done = 0;
#if BV_X86_AVX2_KERNELS
            if (CpuHasAvx2()) done = MeanOfFourRow16Avx2(r0, r1, columns + 2 * start, m, reduced);
#endif
            MeanOfFourRow16(r0, r1, columns + 2 * start, done, m, reduced + 4 * done);
        }
        ConvertPixels16To8(reduced, out + 4 * start, m);
    }
}
