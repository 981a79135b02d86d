// The portable row loops of the deconvolution's kernel passes and the
// kernel's plan.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "algorithms/base/KernelVectors.h"
#include "algorithms/enlarge/IterAntiBlurShared.h"

#include "core/pixels/HotKernel.h"

namespace antiblur {

// ------------------------------------------------ kernel passes
//
// A kernel pass correlates a plane with an integer kernel, the edge samples
// repeated, and truncates each sum over the divisor toward zero (then limits
// it to 0..65535).  Kernel rows with the same weights are summed down the
// columns first (a symmetric kernel has about half as many different rows),
// then each such row's taps run along the summed row, in tiles of columns
// that stay in the first-level cache.  While every sum stays below 2^24 in
// magnitude the sums are exact in float, and so is the truncated quotient (a
// float quotient of such integers never crosses an integer it does not
// equal); otherwise in 64-bit integers.  Either way every output value is
// the exact integer result, whatever the order of the sums or the split of
// the rows over the threads.

MirroredRows MirroredRowsInUse()
{
    const KernelVectors widest = KernelVectorsInUse();
    if (widest == KernelVectors::Avx512) return MirroredRows::Avx512;
#if BV_X86_AVX2_KERNELS
    static const bool fma = CpuHasAvx2() && __builtin_cpu_supports("fma");
    if (widest == KernelVectors::Avx2 && fma) return MirroredRows::Avx2;
#endif
    return MirroredRows::Loops;
}

bool MakeKernelPlan(const CIterAntiBlur::Kernel& k, KernelPlan& plan)
{
    if (k.width < 1 || k.height < 1 || k.divisor == 0 || k.weights.size() < size_t(k.width) * size_t(k.height))
        return false;
    plan = KernelPlan();
    plan.dxMin = -k.anchorX;
    plan.span = k.width;
    plan.divisor = k.divisor;
    int64_t magnitude = 0;
    for (int32_t i = 0; i < k.height; ++i) {
        const int32_t* row = k.weights.data() + size_t(i) * size_t(k.width);
        if (std::all_of(row, row + k.width, [](int32_t v) { return v == 0; })) continue;
        for (int32_t j = 0; j < k.width; ++j) magnitude += std::abs(int64_t(row[j]));
        KernelRowGroup* group = nullptr;
        for (KernelRowGroup& g : plan.groups) {
            const int32_t* first = k.weights.data() + size_t(g.dys.front() + k.anchorY) * size_t(k.width);
            if (std::equal(row, row + k.width, first)) group = &g;
        }
        if (!group) {
            group = &plan.groups.emplace_back();
            for (int32_t j = 0; j < k.width; ++j)
                if (row[j] != 0) {
                    group->offsets.push_back(j);
                    group->weights.push_back(row[j]);
                    group->floatWeights.push_back(static_cast<float>(row[j]));
                }
        }
        group->dys.push_back(i - k.anchorY);
    }
    plan.exactInFloat = magnitude * 65535 < (int64_t(1) << 24);
    if (plan.exactInFloat && k.divisor > 0) {
        // A sum s = k d + j (0 <= j < d) of at most S times p = s inverse =
        // (s / d)(1 + delta) is at least k, so rounded it is at least k; it
        // stays below k + 1 once rounded while s delta + (k + 1) d 2^-24 < 1,
        // which S delta + (S + d) 2^-24 < 1 ensures.  A sum below 0 gives a
        // product of 0 or below, limited to 0 as the quotient is.
        const double d = k.divisor;
        float inverse = 1.0f / static_cast<float>(k.divisor);
        if (double(inverse) * d < 1.0) inverse = std::nextafter(inverse, 1.0f);
        const double delta = double(inverse) * d - 1.0;
        int64_t positive = 0;
        bool negative = false;
        for (size_t i = 0; i < size_t(k.width) * size_t(k.height); ++i) {
            positive += std::max<int64_t>(k.weights[i], 0);
            negative = negative || k.weights[i] < 0;
        }
        const double S = double(positive) * 65535.0;
        plan.inverse = inverse;
        plan.productQuotients = S * delta + (S + d) * std::ldexp(1.0, -24) < 1.0;
        plan.quotientsInRange = !negative && positive <= k.divisor;
    }
    if (plan.exactInFloat && k.width == 5 && k.height == 5 && k.anchorX == 2 && k.anchorY == 2) {
        auto at = [&](int32_t i, int32_t j) { return k.weights[size_t(i) * 5 + size_t(j)]; };
        bool mirrored = true;
        for (int32_t i = 0; i < 5; ++i)
            for (int32_t j = 0; j < 5; ++j) mirrored = mirrored && at(i, j) == at(4 - i, j) && at(i, j) == at(i, 4 - j);
        plan.mirrored5 = mirrored;
        for (int32_t d = 0; d < 3; ++d)
            for (int32_t r = 0; r < 3; ++r) plan.columnWeights[d][r] = static_cast<float>(at(2 + r, 2 + d));
    }
    if (plan.exactInFloat && plan.groups.size() == 3) {
        int32_t three = -1, five[2] = {-1, -1}, fives = 0;
        for (int32_t i = 0; i < 3; ++i) {
            const size_t taps = plan.groups[size_t(i)].offsets.size();
            if (taps == 3 && three < 0)
                three = i;
            else if (taps == 5 && fives < 2)
                five[fives++] = i;
        }
        if (three >= 0 && fives == 2) {
            plan.threeFiveFive = true;
            plan.threeFiveFiveOrder[0] = three;
            plan.threeFiveFiveOrder[1] = five[0];
            plan.threeFiveFiveOrder[2] = five[1];
        }
    }
    return true;
}

BV_HOT_KERNEL void AddWeightedRow(float* __restrict acc, const float* __restrict row, float weight, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) acc[i] += weight * row[i];
}

// Several taps of one summed row at a time (sums of exact integers below
// 2^24 are exact in any order).
BV_HOT_KERNEL void AddFiveTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n)
{
    const float *__restrict a = s + o[0], *__restrict b = s + o[1], *__restrict c = s + o[2], *__restrict d = s + o[3],
                *__restrict e = s + o[4];
    const float wa = wt[0], wb = wt[1], wc = wt[2], wd = wt[3], we = wt[4];
    for (int32_t i = 0; i < n; ++i) acc[i] += wa * a[i] + wb * b[i] + wc * c[i] + wd * d[i] + we * e[i];
}

BV_HOT_KERNEL void AddThreeTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n)
{
    const float *__restrict a = s + o[0], *__restrict b = s + o[1], *__restrict c = s + o[2];
    const float wa = wt[0], wb = wt[1], wc = wt[2];
    for (int32_t i = 0; i < n; ++i) acc[i] += wa * a[i] + wb * b[i] + wc * c[i];
}

// A kernel of three row groups with 3, 5 and 5 taps (the symmetric 5 x 5
// ones) straight into the quotients: one loop, no sums stored between the
// groups (exact integers below 2^24 in any order, as above).
BV_HOT_KERNEL void ThreeFiveFiveQuotients(const float* __restrict s0, const int32_t* o0, const float* w0,
                                          const float* __restrict s1, const int32_t* o1, const float* w1,
                                          const float* __restrict s2, const int32_t* o2, const float* w2, float divisor,
                                          uint16_t* __restrict out, int32_t n)
{
    const float *__restrict a0 = s0 + o0[0], *__restrict b0 = s0 + o0[1], *__restrict c0 = s0 + o0[2];
    const float *__restrict a1 = s1 + o1[0], *__restrict b1 = s1 + o1[1], *__restrict c1 = s1 + o1[2],
                *__restrict d1 = s1 + o1[3], *__restrict e1 = s1 + o1[4];
    const float *__restrict a2 = s2 + o2[0], *__restrict b2 = s2 + o2[1], *__restrict c2 = s2 + o2[2],
                *__restrict d2 = s2 + o2[3], *__restrict e2 = s2 + o2[4];
    const float wa0 = w0[0], wb0 = w0[1], wc0 = w0[2];
    const float wa1 = w1[0], wb1 = w1[1], wc1 = w1[2], wd1 = w1[3], we1 = w1[4];
    const float wa2 = w2[0], wb2 = w2[1], wc2 = w2[2], wd2 = w2[3], we2 = w2[4];
    for (int32_t i = 0; i < n; ++i) {
        const float acc = (wa0 * a0[i] + wb0 * b0[i] + wc0 * c0[i]) +
                          (wa1 * a1[i] + wb1 * b1[i] + wc1 * c1[i] + wd1 * d1[i] + we1 * e1[i]) +
                          (wa2 * a2[i] + wb2 * b2[i] + wc2 * c2[i] + wd2 * d2[i] + we2 * e2[i]);
        out[i] = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(acc / divisor), 0, 65535));
    }
}

// The three column weightings of a mirrored 5 x 5 kernel over n columns of
// the rows y - 2 .. y + 2 (exact integers below 2^24 in float).
BV_HOT_KERNEL void MirroredColumns(const uint16_t* __restrict up2, const uint16_t* __restrict up1,
                                   const uint16_t* __restrict mid, const uint16_t* __restrict down1,
                                   const uint16_t* __restrict down2, const float* cw, float* __restrict v0,
                                   float* __restrict v1, float* __restrict v2, int32_t n)
{
    const float a0 = cw[0], a1 = cw[1], a2 = cw[2], b0 = cw[3], b1 = cw[4], b2 = cw[5], c0 = cw[6], c1 = cw[7], c2 = cw[8];
    for (int32_t i = 0; i < n; ++i) {
        const float s0 = static_cast<float>(mid[i]);
        const float s1 = static_cast<float>(int32_t(up1[i]) + int32_t(down1[i]));
        const float s2 = static_cast<float>(int32_t(up2[i]) + int32_t(down2[i]));
        v0[i] = a0 * s0 + a1 * s1 + a2 * s2;
        v1[i] = b0 * s0 + b1 * s1 + b2 * s2;
        v2[i] = c0 * s0 + c1 * s1 + c2 * s2;
    }
}

BV_HOT_KERNEL void MirroredRowQuotients(const float* __restrict v0, const float* __restrict v1,
                                        const float* __restrict v2, FloatDivisor d, uint16_t* __restrict out, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(MirroredQuotient(v0, v1, v2, over, i));
    });
}

// The same quotients handed straight to the wavefront's two uses: the
// residual obs - value + 32768, and the correction of x, free (limited to
// 0..65535) or with the full reach inside the bounds (as
// ResidualValues, CorrectionValues and FullReachCorrectionValues).
BV_HOT_KERNEL void MirroredRowResiduals(const float* __restrict v0, const float* __restrict v1,
                                        const float* __restrict v2, FloatDivisor d, const uint16_t* __restrict obs,
                                        uint16_t* __restrict out, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint16_t>(std::clamp(int32_t(obs[i]) - MirroredQuotient(v0, v1, v2, over, i) + 32768, 0, 65535));
    });
}

BV_HOT_KERNEL void MirroredRowFreeCorrection(const float* __restrict v0, const float* __restrict v1,
                                             const float* __restrict v2, FloatDivisor d, uint16_t* __restrict x, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i)
            x[i] = static_cast<uint16_t>(std::clamp(int32_t(x[i]) + MirroredQuotient(v0, v1, v2, over, i) - 32768, 0, 65535));
    });
}

BV_HOT_KERNEL void MirroredRowFullReachCorrection(const float* __restrict v0, const float* __restrict v1,
                                                  const float* __restrict v2, FloatDivisor d,
                                                  const uint16_t* __restrict bounds, uint16_t* __restrict x, int32_t n)
{
    WithQuotients(d, [&](auto over) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = int32_t(x[i]) + MirroredQuotient(v0, v1, v2, over, i) - 32768;
            const int32_t upper = int32_t(bounds[i] | 0xFF), lower = int32_t(bounds[i] & 0xFF) << 8;
            x[i] = static_cast<uint16_t>(std::max(std::min(v, upper), lower));
        }
    });
}

BV_HOT_KERNEL void SetSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = static_cast<float>(s[i]);
}

BV_HOT_KERNEL void AddSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] += static_cast<float>(s[i]);
}

BV_HOT_KERNEL void SetSampleSums(float* __restrict sum, const uint16_t* __restrict s, const uint16_t* __restrict t, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = static_cast<float>(int32_t(s[i]) + int32_t(t[i]));
}

// Exact float sums (below 2^24) over an integer divisor, truncated toward
// zero and limited to 0..65535.
BV_HOT_KERNEL void FloatQuotients(const float* __restrict acc, float divisor, uint16_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(std::clamp(static_cast<int32_t>(acc[i] / divisor), 0, 65535));
}

void AddWeightedRow(int64_t* acc, const int64_t* row, int64_t weight, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) acc[i] += weight * row[i];
}

void AddSamples(int64_t* sum, const uint16_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] += s[i];
}

void SetSamples(int64_t* sum, const uint16_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = s[i];
}

void SetSampleSums(int64_t* sum, const uint16_t* s, const uint16_t* t, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) sum[i] = int64_t(s[i]) + t[i];
}

}  // namespace antiblur

const char* CIterAntiBlur::MirroredRowsName()
{
    switch (antiblur::MirroredRowsInUse()) {
    case antiblur::MirroredRows::Avx512: return "AVX-512 rows";
    case antiblur::MirroredRows::Avx2: return "AVX2+FMA rows";
    case antiblur::MirroredRows::Loops: break;
    }
    return "compiler's loops";
}
