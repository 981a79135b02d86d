// The mirrored 5 x 5 kernel's rows on AVX-512.
#include "algorithms/enlarge/IterAntiBlurShared.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>

namespace antiblur {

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

template void MirroredRowAvx512<MirroredUse::Quotients>(const KernelPlan&, const uint16_t* const[5], const uint16_t*,
                                                         const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx512<MirroredUse::Residuals>(const KernelPlan&, const uint16_t* const[5], const uint16_t*,
                                                         const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx512<MirroredUse::FreeCorrection>(const KernelPlan&, const uint16_t* const[5],
                                                              const uint16_t*, const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx512<MirroredUse::FullReachCorrection>(const KernelPlan&, const uint16_t* const[5],
                                                                   const uint16_t*, const uint16_t*, uint16_t*, int32_t);

}  // namespace antiblur

#endif
