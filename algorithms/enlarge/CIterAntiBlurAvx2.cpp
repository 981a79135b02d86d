// The mirrored 5 x 5 kernel's rows on AVX2 with FMA.
#include "algorithms/enlarge/IterAntiBlurShared.h"

#if BV_X86_AVX2_KERNELS
#include <immintrin.h>

namespace antiblur {

namespace {

struct MirroredWeightings256 {
    __m256 v0, v1, v2;
};

BV_AVX2_KERNEL inline __m256i Load8To32(const uint16_t* p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The column weightings of the eight columns whose five rows start at rows[d];
// all eight are read.
BV_AVX2_KERNEL inline MirroredWeightings256 Weightings256(const uint16_t* const rows[5], const __m256 w[9], int32_t at)
{
    const __m256 s0 = _mm256_cvtepi32_ps(Load8To32(rows[2] + at));
    const __m256 s1 = _mm256_cvtepi32_ps(_mm256_add_epi32(Load8To32(rows[1] + at), Load8To32(rows[3] + at)));
    const __m256 s2 = _mm256_cvtepi32_ps(_mm256_add_epi32(Load8To32(rows[0] + at), Load8To32(rows[4] + at)));
    return {_mm256_fmadd_ps(w[2], s2, _mm256_fmadd_ps(w[1], s1, _mm256_mul_ps(w[0], s0))),
            _mm256_fmadd_ps(w[5], s2, _mm256_fmadd_ps(w[4], s1, _mm256_mul_ps(w[3], s0))),
            _mm256_fmadd_ps(w[8], s2, _mm256_fmadd_ps(w[7], s1, _mm256_mul_ps(w[6], s0)))};
}

BV_AVX2_KERNEL inline void Store8(uint16_t* p, __m256i v)
{
    // Signed 32-bit values to unsigned 16 with saturation: the limits to
    // 0..65535 on the way out.
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
}

// The rows of the kernel and the row's own planes.  The last, partial block
// reads and writes copies padded to eight columns (its lanes beyond the row
// repeat the last column).
struct RowSources {
    const uint16_t* rows[5];
    const uint16_t* obs;
    const uint16_t* bounds;
    uint16_t* out;
};

template <MirroredUse use> struct Body {
    __m256 w[9];
    __m256 inverse;
    __m256 divisor;
    bool byProduct, inRange;

    BV_AVX2_KERNEL explicit Body(const KernelPlan& plan)
        : inverse(_mm256_set1_ps(plan.inverse)), divisor(_mm256_set1_ps(static_cast<float>(plan.divisor))),
          byProduct(plan.productQuotients), inRange(plan.quotientsInRange)
    {
        for (int k = 0; k < 9; ++k) w[k] = _mm256_set1_ps((&plan.columnWeights[0][0])[k]);
    }

    // The values of one block from its weightings: v0 at column `at`, v1
    // and v2 with their neighbours (the buffers' index i is column at + i).
    BV_AVX2_KERNEL inline void Block(const RowSources& s, int32_t at, const float* v0, const float* v1,
                                     const float* v2) const
    {
        const __m256 acc = _mm256_add_ps(
            _mm256_add_ps(_mm256_load_ps(v0), _mm256_add_ps(_mm256_loadu_ps(v1 - 1), _mm256_loadu_ps(v1 + 1))),
            _mm256_add_ps(_mm256_loadu_ps(v2 - 2), _mm256_loadu_ps(v2 + 2)));
        __m256i q = _mm256_cvttps_epi32(byProduct ? _mm256_mul_ps(acc, inverse) : _mm256_div_ps(acc, divisor));
        if (!inRange) q = _mm256_min_epi32(_mm256_max_epi32(q, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
        __m256i v = q;
        const __m256i half = _mm256_set1_epi32(32768);
        if constexpr (use == MirroredUse::Residuals) {
            v = _mm256_add_epi32(_mm256_sub_epi32(Load8To32(s.obs + at), q), half);
        } else if constexpr (use == MirroredUse::FreeCorrection) {
            v = _mm256_sub_epi32(_mm256_add_epi32(Load8To32(s.out + at), q), half);
        } else if constexpr (use == MirroredUse::FullReachCorrection) {
            const __m256i low8 = _mm256_set1_epi32(0xFF);
            const __m256i b = Load8To32(s.bounds + at);
            const __m256i upper = _mm256_or_si256(b, low8), lower = _mm256_slli_epi32(_mm256_and_si256(b, low8), 8);
            v = _mm256_sub_epi32(_mm256_add_epi32(Load8To32(s.out + at), q), half);
            v = _mm256_max_epi32(_mm256_min_epi32(v, upper), lower);
        }
        Store8(s.out + at, v);
    }
};

}  // namespace

template <MirroredUse use>
BV_AVX2_KERNEL void MirroredRowAvx2(const KernelPlan& plan, const uint16_t* const rows[5],
                                    const uint16_t* __restrict obs, const uint16_t* __restrict bounds,
                                    uint16_t* __restrict out, int32_t n)
{
    if (n <= 0) return;
    const Body<use> body(plan);
    const int32_t whole = n & ~7;
    // The last, partial block in copies padded with the last column.
    alignas(32) uint16_t tailRows[5][8], tailObs[8], tailBounds[8], tailOut[8];
    RowSources tail{};
    const int32_t rest = n - whole;
    if (rest > 0) {
        auto pad = [&](uint16_t* to, const uint16_t* from) {
            for (int32_t i = 0; i < 8; ++i) to[i] = from[whole + std::min(i, rest - 1)];
        };
        for (int d = 0; d < 5; ++d) {
            pad(tailRows[d], rows[d]);
            tail.rows[d] = tailRows[d];
        }
        if (obs) pad(tailObs, obs);
        if (bounds) pad(tailBounds, bounds);
        if constexpr (use == MirroredUse::FreeCorrection || use == MirroredUse::FullReachCorrection) pad(tailOut, out);
        tail.obs = tailObs;
        tail.bounds = tailBounds;
        tail.out = tailOut;
    }
    const RowSources full{{rows[0], rows[1], rows[2], rows[3], rows[4]}, obs, bounds, out};
    // Chunk by chunk: the weightings of its columns and of a block either
    // side stored, then added along the row from there (unaligned loads
    // take the neighbours; no shuffles).  The blocks either side are worked
    // out twice, once for each chunk that touches them.
    constexpr int32_t kChunk = 512;
    alignas(32) float b0[kChunk], b1[kChunk + 16], b2[kChunk + 16];
    for (int32_t c = 0; c < n; c += kChunk) {
        const int32_t m = std::min(kChunk, n - c), blocks = (m + 7) / 8;
        for (int32_t j = c == 0 ? 0 : -1; j <= blocks; ++j) {
            const int32_t at = c + 8 * j;
            if (at >= n) break;
            const MirroredWeightings256 v =
                at < whole ? Weightings256(full.rows, body.w, at) : Weightings256(tail.rows, body.w, 0);
            if (j >= 0 && j < blocks) _mm256_store_ps(b0 + 8 * j, v.v0);
            _mm256_store_ps(b1 + 8 + 8 * j, v.v1);
            _mm256_store_ps(b2 + 8 + 8 * j, v.v2);
        }
        // Beyond the row: its edge columns' weightings.
        if (c == 0) {
            std::fill(b1, b1 + 8, b1[8]);
            std::fill(b2, b2 + 8, b2[8]);
        }
        if (c + m == n) {
            std::fill(b1 + 8 + m, b1 + kChunk + 16, b1[8 + m - 1]);
            std::fill(b2 + 8 + m, b2 + kChunk + 16, b2[8 + m - 1]);
        }
        for (int32_t j = 0; j < blocks; ++j) {
            const int32_t at = c + 8 * j;
            if (at < whole)
                body.Block(full, at, b0 + 8 * j, b1 + 8 + 8 * j, b2 + 8 + 8 * j);
            else
                body.Block(tail, 0, b0 + 8 * j, b1 + 8 + 8 * j, b2 + 8 + 8 * j);
        }
    }
    if (rest > 0) std::copy(tailOut, tailOut + rest, out + whole);
}

template void MirroredRowAvx2<MirroredUse::Quotients>(const KernelPlan&, const uint16_t* const[5], const uint16_t*,
                                                       const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx2<MirroredUse::Residuals>(const KernelPlan&, const uint16_t* const[5], const uint16_t*,
                                                       const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx2<MirroredUse::FreeCorrection>(const KernelPlan&, const uint16_t* const[5], const uint16_t*,
                                                            const uint16_t*, uint16_t*, int32_t);
template void MirroredRowAvx2<MirroredUse::FullReachCorrection>(const KernelPlan&, const uint16_t* const[5],
                                                                 const uint16_t*, const uint16_t*, uint16_t*, int32_t);

}  // namespace antiblur

#endif
