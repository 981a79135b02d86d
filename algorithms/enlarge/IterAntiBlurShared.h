#pragma once
// What the deconvolution's files share: the band's work planes, the
// element-wise plane loops (CIterAntiBlurPlanes.cpp), the kernel's plan and
// the row loops of its passes (CIterAntiBlurRows.cpp, CIterAntiBlurAvx512.cpp,
// CIterAntiBlurAvx2.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/PlaneBuffer16.h"

struct CIterAntiBlur::Work {
    PlaneBuffer16 channels[3];  // Y, Cb, Cr observed, then deconvolved
    PlaneBuffer16 f;            // a channel deconvolved
    // The deconvolution's planes; the halo suppression, which follows it,
    // takes r, q and u for its gradient, weights and copy of f.
    PlaneBuffer16 r, q, u, bounds, upper, lower;
    std::vector<uint8_t> edge;
};

namespace antiblur {

// ------------------------------------------------ element-wise plane loops

// The limits of the bounded correction: the bounds hold the high bytes of
// the window's extremes, widened by t per cent (0..100).  The upper one
// covers its whole step of 256, so a value is never pulled below itself (a
// flat c stays c, not (c >> 8) x 256).  Both lie in 0..65535; each depends
// on one byte of the bounds only, so they are looked up in tables of 256.
struct LimitTables {
    uint16_t upper[256], lower[256];
};

// How a round's correction is held: limited to 0..65535 only, inside the
// bounds' whole steps (full reach), or between two limit planes.
struct CorrectionHold {
    const PlaneBuffer16* bounds = nullptr;
    const PlaneBuffer16* upper = nullptr;
    const PlaneBuffer16* lower = nullptr;
};

void ResidualValues(const uint16_t* __restrict observed, const uint16_t* __restrict model, uint16_t* __restrict out,
                    size_t n);
void ResidualSpan(const PlaneBuffer16& observed, const PlaneBuffer16& model, PlaneBuffer16& out, size_t i0, size_t i1);
void CorrectionValues(uint16_t* __restrict f, const uint16_t* __restrict r, size_t n);
void CorrectedValues(const uint16_t* __restrict f, const uint16_t* __restrict r, uint16_t* __restrict out,
                     size_t n);
void SplitYCbCr(const uint16_t* __restrict px, uint16_t* __restrict y, uint16_t* __restrict cb,
                uint16_t* __restrict cr, size_t n);
void SplitPlanesInPlace(uint16_t* __restrict by, uint16_t* __restrict gcb, uint16_t* __restrict rcr, size_t n);
void JoinYCbCr(const uint16_t* __restrict y, const uint16_t* __restrict cb, const uint16_t* __restrict cr,
               const uint16_t* alpha, uint16_t* px, size_t n);
void JoinPlanesYCbCr(const uint16_t* __restrict y, const uint16_t* __restrict cb,
                     const uint16_t* __restrict cr, const uint16_t* __restrict alpha,
                     uint16_t* __restrict px, size_t n);
LimitTables MakeLimitTables(int32_t t);
void CorrectionLimits(const uint16_t* __restrict bounds, const LimitTables& l, uint16_t* __restrict upper,
                      uint16_t* __restrict lower, size_t n);
void BoundedCorrectionValues(const uint16_t* __restrict upper, const uint16_t* __restrict lower,
                             uint16_t* __restrict f, const uint16_t* __restrict r, size_t n);
void FullReachCorrectionValues(const uint16_t* __restrict bounds, uint16_t* __restrict f,
                               const uint16_t* __restrict r, size_t n);
void CorrectionSpan(const PlaneBuffer16* bounds, PlaneBuffer16& f, const PlaneBuffer16& r, int32_t t, size_t i0, size_t i1);
void CorrectRun(const CorrectionHold& hold, size_t at, uint16_t* x, const uint16_t* v, size_t n);

// An element-wise plane step over the rows of a plane, as a row pass.
template <class Step> int OverRows(CAlgorithm* a, const PlaneBuffer16& plane, Step step)
{
    const size_t W = size_t(plane.width);
    return RunRows(a, plane.height, [&](int32_t y0, int32_t y1) {
        step(size_t(y0) * W, size_t(y1) * W);
        return 1;
    }, 16);
}

// The halo suppression's blend and the stretch of its weights.
void BlendRow(const uint16_t* __restrict up, const uint16_t* __restrict mid,
              const uint16_t* __restrict down, const uint16_t* __restrict weights,
              uint16_t* __restrict out, size_t n);
int BlendRows(PlaneBuffer16& f, const PlaneBuffer16& copy, const PlaneBuffer16& weights, CAlgorithm* rows);
void StretchWeights(uint16_t* __restrict b, int32_t lo, int32_t hi, size_t n);

// ------------------------------------------------ kernel rows

constexpr int32_t kTileColumns = 1024;

struct KernelRowGroup {
    std::vector<int32_t> dys;      // the kernel rows with these weights, as row offsets
    std::vector<int32_t> offsets;  // each tap's index into the summed row
    std::vector<int32_t> weights;
    std::vector<float> floatWeights;  // the same, for float sums
};

struct KernelPlan {
    std::vector<KernelRowGroup> groups;
    int32_t dxMin = 0, span = 1;  // the leftmost column offset, the kernel's width
    int32_t divisor = 1;
    bool exactInFloat = true;
    // Exact in float with three groups of 3, 5 and 5 taps: the groups in
    // that order.
    bool threeFiveFive = false;
    int32_t threeFiveFiveOrder[3] = {0, 1, 2};
    // Exact in float, 5 x 5 with the anchor in the middle and the same
    // weights mirrored across both middle lines: the kernel is summed as
    // three column weightings (columns 0, +-1, +-2 from the middle) of the
    // row sums S0 = row y, S1 = rows y +- 1, S2 = rows y +- 2, each taken
    // once per column and then added along the row at 0, +-1 and +-2.
    bool mirrored5 = false;
    float columnWeights[3][3] = {};  // [d][k]: the weight at column +-d, row +-k
    // Exact in float over a divisor d above 0: the smallest float not below
    // 1 / d, and whether every sum's product with it, truncated, is the
    // truncated quotient (no division needed; see MakeKernelPlan).
    float inverse = 0;
    bool productQuotients = false;
    // No weight below 0 and their total at most d: every quotient lies in
    // 0..65535 already.
    bool quotientsInRange = false;
};

// How the kernel's float sums become quotients: as products with the
// plan's inverse where that is exact for every sum (see MakeKernelPlan), else
// as float quotients; each loop below runs once for each, so the choice is
// made per row, not per value.
struct FloatDivisor {
    float divisor = 1, inverse = 0;
    bool byProduct = false;
};
struct ByProduct {
    float inverse;
    float operator()(float sum) const { return sum * inverse; }
};
struct ByDivision {
    float divisor;
    float operator()(float sum) const { return sum / divisor; }
};
inline FloatDivisor QuotientsOf(const KernelPlan& plan)
{
    return {static_cast<float>(plan.divisor), plan.inverse, plan.productQuotients};
}
template <class Run> inline void WithQuotients(const FloatDivisor& d, Run run)
{
    if (d.byProduct)
        run(ByProduct{d.inverse});
    else
        run(ByDivision{d.divisor});
}

bool MakeKernelPlan(const CIterAntiBlur::Kernel& k, KernelPlan& plan);
void AddWeightedRow(float* __restrict acc, const float* __restrict row, float weight, int32_t n);
void AddFiveTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n);
void AddThreeTaps(float* __restrict acc, const float* __restrict s, const int32_t* o, const float* wt, int32_t n);
void ThreeFiveFiveQuotients(const float* __restrict s0, const int32_t* o0, const float* w0,
                            const float* __restrict s1, const int32_t* o1, const float* w1,
                            const float* __restrict s2, const int32_t* o2, const float* w2, float divisor,
                            uint16_t* __restrict out, int32_t n);
void MirroredColumns(const uint16_t* __restrict up2, const uint16_t* __restrict up1,
                     const uint16_t* __restrict mid, const uint16_t* __restrict down1,
                     const uint16_t* __restrict down2, const float* cw, float* __restrict v0,
                     float* __restrict v1, float* __restrict v2, int32_t n);
void MirroredRowQuotients(const float* __restrict v0, const float* __restrict v1,
                          const float* __restrict v2, FloatDivisor d, uint16_t* __restrict out, int32_t n);
void MirroredRowResiduals(const float* __restrict v0, const float* __restrict v1,
                          const float* __restrict v2, FloatDivisor d, const uint16_t* __restrict obs,
                          uint16_t* __restrict out, int32_t n);
void MirroredRowFreeCorrection(const float* __restrict v0, const float* __restrict v1,
                               const float* __restrict v2, FloatDivisor d, uint16_t* __restrict x, int32_t n);
void MirroredRowFullReachCorrection(const float* __restrict v0, const float* __restrict v1,
                                    const float* __restrict v2, FloatDivisor d,
                                    const uint16_t* __restrict bounds, uint16_t* __restrict x, int32_t n);

// The weightings added along the row (index i + 2 of each is column i)
// straight into the quotients.
template <class Over>
inline int32_t MirroredQuotient(const float* __restrict v0, const float* __restrict v1, const float* __restrict v2,
                                Over over, int32_t i)
{
    const float acc = v0[i + 2] + (v1[i + 1] + v1[i + 3]) + (v2[i] + v2[i + 4]);
    return std::clamp(static_cast<int32_t>(over(acc)), 0, 65535);
}

void SetSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n);
void AddSamples(float* __restrict sum, const uint16_t* __restrict s, int32_t n);
void SetSampleSums(float* __restrict sum, const uint16_t* __restrict s, const uint16_t* __restrict t, int32_t n);
void FloatQuotients(const float* __restrict acc, float divisor, uint16_t* __restrict out, int32_t n);
void AddWeightedRow(int64_t* acc, const int64_t* row, int64_t weight, int32_t n);
void AddSamples(int64_t* sum, const uint16_t* s, int32_t n);
void SetSamples(int64_t* sum, const uint16_t* s, int32_t n);
void SetSampleSums(int64_t* sum, const uint16_t* s, const uint16_t* t, int32_t n);

// The mirrored 5 x 5 kernel over a whole row of n columns (rows y - 2 ..
// y + 2; columns beyond the row repeat its edge columns) on AVX-512, sixteen
// columns a step: the three column weightings stay in registers and the sums
// along the row take their neighbours from the blocks beside them (lanes
// shifted across two vectors), so nothing is stored between the two sums.
// The same exact integers in float as the loops above, so the same values.
// `use` takes the quotients as those loops do (Quotients: stored as they are).
enum class MirroredUse { Quotients, Residuals, FreeCorrection, FullReachCorrection };
// MirroredRowAvx2 is the same eight columns a step on AVX2 with FMA (the
// weightings' neighbours taken across two vectors in halves).
#if BV_X86_AVX2_KERNELS
#define BV_AVX512_KERNEL __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#define BV_AVX2_KERNEL __attribute__((target("avx2,fma")))
template <MirroredUse use>
BV_AVX512_KERNEL void MirroredRowAvx512(const KernelPlan& plan, const uint16_t* const rows[5], const uint16_t* __restrict obs,
                       const uint16_t* __restrict bounds, uint16_t* __restrict out, int32_t n);
template <MirroredUse use>
BV_AVX2_KERNEL void MirroredRowAvx2(const KernelPlan& plan, const uint16_t* const rows[5], const uint16_t* __restrict obs,
                                    const uint16_t* __restrict bounds, uint16_t* __restrict out, int32_t n);
#endif

// Which body runs the mirrored kernel's whole rows: the AVX-512 one, the
// AVX2 one, or none (the portable column and row loops), by the vectors in
// use and the processor.
enum class MirroredRows { Avx512, Avx2, Loops };
MirroredRows MirroredRowsInUse();

// The mirrored kernel's row through the hand-written body `rowsBy` names
// (not Loops).
template <MirroredUse use>
inline void MirroredRowVector(MirroredRows rowsBy, const KernelPlan& plan, const uint16_t* const rows[5],
                              const uint16_t* obs, const uint16_t* bounds, uint16_t* out, int32_t n)
{
#if BV_X86_AVX2_KERNELS
    if (rowsBy == MirroredRows::Avx512)
        MirroredRowAvx512<use>(plan, rows, obs, bounds, out, n);
    else
        MirroredRowAvx2<use>(plan, rows, obs, bounds, out, n);
#else
    (void)rowsBy, (void)plan, (void)rows, (void)obs, (void)bounds, (void)out, (void)n;
#endif
}

}  // namespace antiblur
