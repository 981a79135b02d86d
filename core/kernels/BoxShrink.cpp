#include "core/kernels/BoxShrink.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

int32_t BoxShrinkFactor(int32_t source, int32_t target)
{
    if (source < 1 || target < 1) return 1;
    const int32_t k = source / target;
    return k >= 2 ? k : 1;
}

int32_t BoxShrunkLength(int32_t source, int32_t factor)
{
    if (factor <= 1) return source;
    return static_cast<int32_t>((static_cast<int64_t>(source) + factor - 1) / factor);
}

namespace {

// The vector path takes blocks of at most this many pixels, so that a sum
// and half the count stay below 2^31.
constexpr int64_t kVectorBlockLimit = 32768;

// The sums of rows [r0, r1) of the span, value by value.
template <typename T>
void SumRowsPortable(const T* src, size_t stride, size_t values, int32_t r0, int32_t r1, uint32_t* acc)
{
    const T* first = src + static_cast<size_t>(r0) * stride;
    for (size_t k = 0; k < values; ++k) acc[k] = first[k];
    for (int32_t r = r0 + 1; r < r1; ++r) {
        const T* row = src + static_cast<size_t>(r) * stride;
        for (size_t k = 0; k < values; ++k) acc[k] += row[k];
    }
}

// Pixels [from, end) of the reduced row from the row sums: each the
// rounded mean of its block (ny rows high).
template <typename T>
void DivideBlocksPortable(const uint32_t* acc, int32_t width, int32_t kx, int32_t ny, int32_t from, int32_t end,
                          T* out)
{
    for (int32_t i = from; i < end; ++i) {
        const int32_t c0 = i * kx, c1 = std::min(c0 + kx, width);
        const uint64_t n = static_cast<uint64_t>(c1 - c0) * static_cast<uint64_t>(ny);
        for (int c = 0; c < 4; ++c) {
            uint64_t s = 0;
            for (int32_t x = c0; x < c1; ++x) s += acc[static_cast<size_t>(x) * 4 + c];
            out[static_cast<size_t>(i) * 4 + c] = static_cast<T>((s + n / 2) / n);
        }
    }
}

// Pixels [from, end) of the reduced row straight from the source rows
// [r0, r1): the same means as DivideBlocksPortable.
template <typename T>
void ShrinkPixelsPortable(const T* src, size_t stride, int32_t width, int32_t r0, int32_t r1, int32_t kx,
                          int32_t from, int32_t end, T* out)
{
    for (int32_t i = from; i < end; ++i) {
        const int32_t c0 = i * kx, c1 = std::min(c0 + kx, width);
        const uint64_t n = static_cast<uint64_t>(c1 - c0) * static_cast<uint64_t>(r1 - r0);
        for (int c = 0; c < 4; ++c) {
            uint64_t s = 0;
            for (int32_t r = r0; r < r1; ++r)
                for (int32_t x = c0; x < c1; ++x) s += src[static_cast<size_t>(r) * stride + static_cast<size_t>(x) * 4 + c];
            out[static_cast<size_t>(i) * 4 + c] = static_cast<T>((s + n / 2) / n);
        }
    }
}

#if BV_X86_AVX2_KERNELS

// The 2 x 2 reduction of two whole rows, the commonest: sums formed and
// divided in registers, no row of sums.  Returns the pixels done.
__attribute__((target("avx2"))) int32_t HalveRowsAvx2(const uint16_t* r0, const uint16_t* r1, int32_t blocks,
                                                      uint16_t* out)
{
    const __m256i two = _mm256_set1_epi32(2);
    int32_t i = 0;
    for (; i + 2 <= blocks; i += 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + static_cast<size_t>(i) * 8));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + static_cast<size_t>(i) * 8));
        // Pixels 0 and 1 summed down, then 2 and 3.
        const __m256i lo = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(a)),
                                            _mm256_cvtepu16_epi32(_mm256_castsi256_si128(b)));
        const __m256i hi = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)),
                                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1)));
        const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31));
        const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(sum, two), 2);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i) * 4), _mm256_castsi256_si128(words));
    }
    return i;
}

__attribute__((target("avx2"))) int32_t HalveRowsAvx2(const uint8_t* r0, const uint8_t* r1, int32_t blocks,
                                                      uint8_t* out)
{
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + static_cast<size_t>(i) * 8));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + static_cast<size_t>(i) * 8));
        // Pixels 0-3 and 4-7 summed down in 16 bits, then neighbours
        // across: the pairs come out 0 2 | 1 3.
        const __m256i lo = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
        const __m256i hi = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
        const __m256i sum = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
        const __m256i q = _mm256_srli_epi16(_mm256_add_epi16(sum, two), 2);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(q, q), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i) * 4), _mm256_castsi256_si128(bytes));
    }
    return i;
}

template <typename T>
__attribute__((target("avx2"))) inline __m256i Widen8(const T* p)
{
    if constexpr (sizeof(T) == 2)
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

template <typename T>
__attribute__((target("avx2"))) void SumRowsAvx2(const T* src, size_t stride, size_t values, int32_t r0, int32_t r1,
                                                 uint32_t* acc)
{
    const T* first = src + static_cast<size_t>(r0) * stride;
    size_t k = 0;
    if (r1 - r0 == 2) {
        const T* second = first + stride;
        for (; k + 8 <= values; k += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + k),
                                _mm256_add_epi32(Widen8(first + k), Widen8(second + k)));
    } else {
        for (; k + 8 <= values; k += 8) {
            __m256i sum = Widen8(first + k);
            for (int32_t r = r0 + 1; r < r1; ++r) sum = _mm256_add_epi32(sum, Widen8(src + static_cast<size_t>(r) * stride + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + k), sum);
        }
    }
    for (; k < values; ++k) {
        uint32_t s = first[k];
        for (int32_t r = r0 + 1; r < r1; ++r) s += src[static_cast<size_t>(r) * stride + k];
        acc[k] = s;
    }
}

// Two reduced pixels' eight values (the first pixel's four in the low half)
// stored as samples of type T.
template <typename T>
__attribute__((target("avx2"))) inline void StorePair(T* out, __m256i q)
{
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
    if constexpr (sizeof(T) == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(words));
    } else {
        const __m128i w = _mm256_castsi256_si128(words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
    }
}

// The whole blocks of the reduced row, two pixels a step; returns the
// pixels done.  A block of n pixels (a power of two) divides by a shift;
// any other n by a multiplication with 1 / n in double precision: with the
// sum s and n below 2^31 and 2^15, (s + n / 2) x (1 / n) lies within 2^-36
// of the exact quotient, which is a whole number or at least 2^-15 below
// the next one, so adding 2^-20 and truncating gives the floor exactly.
template <typename T>
__attribute__((target("avx2"))) int32_t DivideBlocksAvx2(const uint32_t* acc, int32_t kx, int32_t ny, int32_t blocks,
                                                         T* out)
{
    const int32_t n = kx * ny;
    const __m256i half = _mm256_set1_epi32(n / 2);
    const bool shift = (n & (n - 1)) == 0;
    const __m128i bits = _mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(n)));
    const __m256d inverse = _mm256_set1_pd(1.0 / n), bias = _mm256_set1_pd(0x1p-20);
    const size_t step = static_cast<size_t>(kx) * 4;
    int32_t i = 0;
    for (; i + 2 <= blocks; i += 2) {
        const uint32_t* p = acc + static_cast<size_t>(i) * step;
        __m256i sum = _mm256_setzero_si256();
        for (int32_t x = 0; x < kx; ++x)
            sum = _mm256_add_epi32(sum, _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + step + x * 4),
                                                             reinterpret_cast<const __m128i*>(p + x * 4)));
        sum = _mm256_add_epi32(sum, half);
        __m256i q;
        if (shift) {
            q = _mm256_srl_epi32(sum, bits);
        } else {
            const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(sum));
            const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(sum, 1));
            const __m128i qlo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(lo, inverse), bias));
            const __m128i qhi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(hi, inverse), bias));
            q = _mm256_set_m128i(qhi, qlo);
        }
        StorePair(out + static_cast<size_t>(i) * 4, q);
    }
    return i;
}

#endif

template <typename T>
bool ShrinkRow(const T* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky, int32_t row,
               T* out, bool vector)
{
    if (!src || width < 1 || height < 1) return false;
    kx = std::max(kx, 1);
    ky = std::max(ky, 1);
    const int32_t r0 = std::min(row * ky, height - 1), r1 = std::min(r0 + ky, height);
    const size_t values = static_cast<size_t>(width) * 4;
    thread_local std::vector<uint32_t> sums;
    try {
        if (sums.size() < values) sums.resize(values);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t* scratch = sums.data();
    const int32_t ny = r1 - r0, outWidth = BoxShrunkLength(width, kx), whole = width / kx;
    int32_t done = 0;
#if BV_X86_AVX2_KERNELS
    if (vector && CpuHasAvx2() && kx == 2 && ny == 2) {
        const T* first = src + static_cast<size_t>(r0) * stride;
        done = HalveRowsAvx2(first, first + stride, whole, out);
        ShrinkPixelsPortable(src, stride, width, r0, r1, kx, done, outWidth, out);
        return true;
    }
    if (vector && CpuHasAvx2() && static_cast<int64_t>(kx) * ny <= kVectorBlockLimit) {
        SumRowsAvx2(src, stride, values, r0, r1, scratch);
        done = DivideBlocksAvx2(scratch, kx, ny, whole, out);
    } else
#endif
    {
        SumRowsPortable(src, stride, values, r0, r1, scratch);
    }
    (void)vector;
    DivideBlocksPortable(scratch, width, kx, ny, done, outWidth, out);
    return true;
}

}  // namespace

bool BoxShrinkRow16(const uint16_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                    int32_t row, uint16_t* out, bool vector)
{
    return ShrinkRow(src, stride, width, height, kx, ky, row, out, vector);
}

bool BoxShrinkRow8(const uint8_t* src, size_t stride, int32_t width, int32_t height, int32_t kx, int32_t ky,
                   int32_t row, uint8_t* out, bool vector)
{
    return ShrinkRow(src, stride, width, height, kx, ky, row, out, vector);
}
