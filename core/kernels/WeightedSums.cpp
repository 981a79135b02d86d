/*
 * Computes weighted sums of sample runs with vector instructions and divides them by multiplying
 * and shifting. A caller builds the divider and the terms, settles on a kernel through
 * SumKernelInUse, and passes all three to WeightedSumsVector. That call picks the template for the
 * kernel and sample type, which either does the whole run or returns 0 without writing, leaving
 * the run to the caller. The AVX2 and AVX-512 versions follow the same steps at different widths,
 * so a change to one belongs in the other.
 */
#include "core/kernels/WeightedSums.h"

#include "core/pixels/HotKernel.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>
#endif

ExactDivider::ExactDivider(uint32_t d)
{
    if (d < 2) return;  // N m >> 32 with m = 2^32
    // The smallest shift from 32 up whose power of two exceeds this limit is taken. For d = 1000
    // the limit is 65535000000, so shift becomes 36 and m 68719477; N = 2999 then gives 2, as 2999
    // / 1000 does.
    const uint64_t limit = uint64_t{65535} * d * d;
    while (shift < 63 && (uint64_t{1} << shift) <= limit) ++shift;
    m = (uint64_t{1} << shift) / d + 1;
}

namespace {

#if BV_X86_AVX2_KERNELS

// The vector kernels: sixteen (AVX2) or thirty-two (AVX-512) samples of a
// run a step.  The terms go in pairs through the 16 x 16 -> 32-bit
// multiply-add (vpmaddwd): interleaved samples of two terms times their two
// weights.  16-bit samples are biased by -32768 so they fit the signed
// multiply; the bias comes back as 32768 times the weight total, so the
// sums, and the divisions, are exactly those of the portable loop.  A run
// that is not a whole number of steps ends with one step that overlaps the
// one before (the output never aliases an input).  Return the samples done:
// all of them, or none for a run shorter than one step.

__attribute__((target("avx2"))) inline __m256i Load16Avx2(const uint16_t* p)
{
    // Flipping the top bit subtracts 32768: 0 becomes -32768 and 65535 becomes 32767.
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi16(-32768));
}
__attribute__((target("avx2"))) inline __m256i Load16Avx2(const uint8_t* p)
{
    // Bytes widen to 0..255, which already fits the signed multiply, so this type needs no bias.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"))) inline void Store16Avx2(uint16_t* p, __m256i lo, __m256i hi)
{
    // The pack works within 128-bit lanes, just as the unpacks that made lo and hi did, so the
    // samples return to their original order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi32(lo, hi));
}
__attribute__((target("avx2"))) inline void Store16Avx2(uint8_t* p, __m256i lo, __m256i hi)
{
    const __m256i w = _mm256_packus_epi32(lo, hi);
    // Packing w with itself leaves samples 0-7 in quarter 0 and samples 8-15 in quarter 2; 0x08
    // brings these two together in the low half.
    const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(b));
}
// floor(x m / 2^s) for eight non-negative 32-bit x (s >= 32).
__attribute__((target("avx2"))) inline __m256i DivideAvx2(__m256i x, __m256i m, __m128i s, __m128i sLess32)
{
    // The multiply reads only the low 32 bits of each 64-bit lane, so even and odd values are
    // divided separately.
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, m), s);
    // Shifting by 32 less leaves the quotient in the upper half of its lane, where the blend picks
    // it up; fraction bits below it are dropped. This is why s must be at least 32.
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m), sLess32);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

template <class T>
__attribute__((target("avx2"))) size_t WeightedSumsAvx2(const WeightedTerms<T>& t, size_t len, T* out, const ExactDivider& div)
{
    constexpr int kStep = 16;
    // An m of 2^32 or more would lose its top bits in the 32-bit multiply. Divisors 0 and 1 have
    // exactly 2^32, so they also go back to the caller.
    if (len < kStep || t.count == 0 || div.m >= (uint64_t{1} << 32)) return 0;
    const int pairs = (t.count + 1) / 2;
    const T* pa[16];
    const T* pb[16];
    __m256i w[16];
    for (int i = 0; i < pairs; ++i) {
        const bool two = 2 * i + 1 < t.count;
        pa[i] = t.p[2 * i];
        // An odd last term is paired with itself at weight 0. The limit of 31 terms gives at most
        // 16 pairs, the size of these arrays.
        pb[i] = two ? t.p[2 * i + 1] : t.p[2 * i];
        const uint32_t wb = two ? t.w[2 * i + 1] : 0;
        // The low half multiplies the samples of pa and the high half those of pb, matching the
        // interleaving below. Each weight must stay within 32767 to be read as positive.
        w[i] = _mm256_set1_epi32(static_cast<int>(t.w[2 * i] | wb << 16));
    }
    // With the weight total at most 32767, the largest full sum is 65535 * 32767 = 2147385345,
    // which still fits a signed 32-bit lane.
    const uint32_t bias = sizeof(T) == 2 ? 32768u * t.total : 0u;
    const __m256i base = _mm256_set1_epi32(static_cast<int>(bias));
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(div.m));
    const __m128i s = _mm_cvtsi32_si128(div.shift);
    const __m128i sLess32 = _mm_cvtsi32_si128(div.shift - 32);
    for (size_t j = 0;; j += kStep) {
        // For len 40 the steps start at 0, 16 and 24; samples 24 to 31 are computed twice from the
        // inputs, with the same result.
        if (j + kStep > len) j = len - kStep;
        __m256i lo = base, hi = base;
        for (int i = 0; i < pairs; ++i) {
            const __m256i a = Load16Avx2(pa[i] + j);
            const __m256i b = Load16Avx2(pb[i] + j);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w[i]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w[i]));
        }
        Store16Avx2(out + j, DivideAvx2(lo, m, s, sLess32), DivideAvx2(hi, m, s, sLess32));
        if (j + kStep >= len) break;
    }
    return len;
}

#define BV_AVX512 __attribute__((target("avx512f,avx512bw")))
// GCC 12's AVX-512 headers read an undefined register on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

BV_AVX512 inline __m512i Load32Avx512(const uint16_t* p)
{
    return _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set1_epi16(-32768));
}
BV_AVX512 inline __m512i Load32Avx512(const uint8_t* p)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
BV_AVX512 inline void Store32Avx512(uint16_t* p, __m512i lo, __m512i hi)
{
    _mm512_storeu_si512(p, _mm512_packus_epi32(lo, hi));
}
BV_AVX512 inline void Store32Avx512(uint8_t* p, __m512i lo, __m512i hi)
{
    // This narrowing keeps the low byte without saturating. It relies on the weight total not
    // exceeding the divisor, which holds every quotient to 255 or less.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_cvtepi16_epi8(_mm512_packus_epi32(lo, hi)));
}
BV_AVX512 inline __m512i DivideAvx512(__m512i x, __m512i m, __m128i s, __m128i sLess32)
{
    const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(x, m), s);
    const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), m), sLess32);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

template <class T>
BV_AVX512 size_t WeightedSumsAvx512(const WeightedTerms<T>& t, size_t len, T* out, const ExactDivider& div)
{
    constexpr int kStep = 32;
    if (len < kStep || t.count == 0 || div.m >= (uint64_t{1} << 32)) return 0;
    const int pairs = (t.count + 1) / 2;
    const T* pa[16];
    const T* pb[16];
    __m512i w[16];
    for (int i = 0; i < pairs; ++i) {
        const bool two = 2 * i + 1 < t.count;
        pa[i] = t.p[2 * i];
        pb[i] = two ? t.p[2 * i + 1] : t.p[2 * i];
        const uint32_t wb = two ? t.w[2 * i + 1] : 0;
        w[i] = _mm512_set1_epi32(static_cast<int>(t.w[2 * i] | wb << 16));
    }
    const uint32_t bias = sizeof(T) == 2 ? 32768u * t.total : 0u;
    const __m512i base = _mm512_set1_epi32(static_cast<int>(bias));
    const __m512i m = _mm512_set1_epi64(static_cast<long long>(div.m));
    const __m128i s = _mm_cvtsi32_si128(div.shift);
    const __m128i sLess32 = _mm_cvtsi32_si128(div.shift - 32);
    for (size_t j = 0;; j += kStep) {
        // For len 100 the steps start at 0, 32, 64 and 68.
        if (j + kStep > len) j = len - kStep;
        __m512i lo = base, hi = base;
        for (int i = 0; i < pairs; ++i) {
            const __m512i a = Load32Avx512(pa[i] + j);
            const __m512i b = Load32Avx512(pb[i] + j);
            lo = _mm512_add_epi32(lo, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w[i]));
            hi = _mm512_add_epi32(hi, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w[i]));
        }
        Store32Avx512(out + j, DivideAvx512(lo, m, s, sLess32), DivideAvx512(hi, m, s, sLess32));
        if (j + kStep >= len) break;
    }
    return len;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool CpuHasAvx512Bw()
{
    // Both features are needed because BV_AVX512 compiles the kernels for both; the answer is kept
    // after the first call.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

#endif

}  // namespace

bool SumKernelAvailable(SumKernel kernel)
{
    switch (kernel) {
    case SumKernel::Best:
    case SumKernel::Portable:
        return true;
#if BV_X86_AVX2_KERNELS
    case SumKernel::Avx2:
        return CpuHasAvx2();
    case SumKernel::Avx512:
        return CpuHasAvx512Bw();
#else
    default:
        return false;
#endif
    }
    return false;
}

SumKernel SumKernelInUse(SumKernel kernel)
{
    if (kernel == SumKernel::Best) {
        static const SumKernel best = SumKernelAvailable(SumKernel::Avx512) ? SumKernel::Avx512
                                      : SumKernelAvailable(SumKernel::Avx2) ? SumKernel::Avx2
                                                                             : SumKernel::Portable;
        return best;
    }
    // A named kernel that is unavailable falls straight to Portable: asking for Avx512 on a
    // processor with only AVX2 does not select Avx2.
    return SumKernelAvailable(kernel) ? kernel : SumKernel::Portable;
}

namespace {

template <class T>
size_t VectorSums(SumKernel kernel, const WeightedTerms<T>& t, size_t len, T* out, const ExactDivider& div)
{
#if BV_X86_AVX2_KERNELS
    // The processor is checked again so that a kernel named directly cannot run unsupported
    // instructions. A run of 20 samples returns 0 here and is not retried with AVX2.
    if (kernel == SumKernel::Avx512 && CpuHasAvx512Bw()) return WeightedSumsAvx512(t, len, out, div);
    if (kernel == SumKernel::Avx2 && CpuHasAvx2()) return WeightedSumsAvx2(t, len, out, div);
#endif
    (void)kernel;
    (void)t;
    (void)len;
    (void)out;
    (void)div;
    // Best also ends here, since it matches neither test above; it has to be resolved through
    // SumKernelInUse first.
    return 0;
}

}  // namespace

size_t WeightedSumsVector(SumKernel kernel, const WeightedTerms<uint16_t>& t, size_t len, uint16_t* out,
                          const ExactDivider& d)
{
    return VectorSums(kernel, t, len, out, d);
}

size_t WeightedSumsVector(SumKernel kernel, const WeightedTerms<uint8_t>& t, size_t len, uint8_t* out,
                          const ExactDivider& d)
{
    return VectorSums(kernel, t, len, out, d);
}
