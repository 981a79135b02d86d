#include "algorithms/enlarge/CIterAntiBlur.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include "algorithms/base/KernelVectors.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"

#include "algorithms/enlarge/IterAntiBlurShared.h"

using namespace antiblur;

namespace {

constexpr int32_t kBandRows = 128;

// The correction's reach toward each bound, in per cent, by mode.
int32_t ModeReach(int32_t mode)
{
    switch (mode) {
    case 0: return 60;
    case 1: return 90;
    case 2: return 100;
    default: return -1;
    }
}

// The working rows of one thread's kernel rows, kept from row to row.
template <class Sum> struct KernelScratch {
    std::vector<Sum> sums, acc;
    std::vector<uint16_t> values;
    void Fit(const KernelPlan& plan)
    {
        const size_t padded = size_t(kTileColumns + plan.span - 1);
        const size_t planes = std::max<size_t>(plan.groups.size(), plan.mirrored5 ? 3 : 0);
        if (sums.size() < planes * padded) sums.resize(planes * padded);
        if (acc.size() < size_t(kTileColumns)) acc.resize(kTileColumns);
        if (values.size() < size_t(kTileColumns)) values.resize(kTileColumns);
    }
};

// The kernel's values of rows y0..y1 of `in`, handed over a tile at a time:
// emit(y, x0, values, n) for columns x0 .. x0 + n - 1 of row y.
template <class Sum, class Emit>
void KernelRowsWith(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y0, int32_t y1, Emit& emit,
                    KernelScratch<Sum>& scratch)
{
    const int32_t w = in.width, h = in.height;
    const size_t W = size_t(w);
    const int32_t padded = kTileColumns + plan.span - 1;
    scratch.Fit(plan);
    std::vector<Sum>& sums = scratch.sums;
    std::vector<Sum>& acc = scratch.acc;
    std::vector<uint16_t>& values = scratch.values;
#if BV_X86_AVX2_KERNELS
    // The mirrored kernel's hand-written rows (sixteen or eight columns a
    // step): whole rows, then handed over a tile at a time.
    if constexpr (std::is_floating_point_v<Sum>) {
        const MirroredRows rowsBy = plan.mirrored5 ? MirroredRowsInUse() : MirroredRows::Loops;
        if (rowsBy != MirroredRows::Loops) {
            if (values.size() < W) values.resize(W);
            for (int32_t y = y0; y < y1; ++y) {
                const uint16_t* rows[5];
                for (int32_t d = 0; d < 5; ++d) rows[d] = in.pixels + size_t(std::clamp(y + d - 2, 0, h - 1)) * W;
                MirroredRowVector<MirroredUse::Quotients>(rowsBy, plan, rows, nullptr, nullptr, values.data(), w);
                for (int32_t x0 = 0; x0 < w; x0 += kTileColumns)
                    emit(y, x0, values.data() + x0, std::min(kTileColumns, w - x0));
            }
            return;
        }
    }
#endif
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x0 = 0; x0 < w; x0 += kTileColumns) {
            const int32_t n = std::min(kTileColumns, w - x0);
            // The summed rows cover columns x0 + dxMin .. x0 + n - 1 + dxMax;
            // those beyond the plane repeat its edge columns.
            const int32_t c0 = x0 + plan.dxMin, len = n + plan.span - 1;
            const int32_t inside0 = std::clamp(-c0, 0, len), inside1 = std::clamp(w - c0, inside0, len);
            if constexpr (std::is_floating_point_v<Sum>) {
                if (plan.mirrored5) {
                    auto row = [&](int32_t dy) { return in.pixels + size_t(std::clamp(y + dy, 0, h - 1)) * W + (c0 + inside0); };
                    Sum *v0 = sums.data(), *v1 = v0 + padded, *v2 = v1 + padded;
                    MirroredColumns(row(-2), row(-1), row(0), row(1), row(2), &plan.columnWeights[0][0], v0 + inside0,
                                    v1 + inside0, v2 + inside0, inside1 - inside0);
                    // Each weighting of a column beyond the plane is that of
                    // the edge column.
                    for (Sum* v : {v0, v1, v2}) {
                        std::fill(v, v + inside0, v[inside0]);
                        std::fill(v + inside1, v + len, v[inside1 - 1]);
                    }
                    MirroredRowQuotients(v0, v1, v2, QuotientsOf(plan), values.data(), n);
                    emit(y, x0, values.data(), n);
                    continue;
                }
            }
            for (size_t gi = 0; gi < plan.groups.size(); ++gi) {
                const KernelRowGroup& g = plan.groups[gi];
                Sum* sum = sums.data() + gi * size_t(padded);
                auto row = [&](size_t i) { return in.pixels + size_t(std::clamp(y + g.dys[i], 0, h - 1)) * W; };
                // The inner columns: the first one or two rows set the sums,
                // any others add to them.
                size_t next = 1;
                if (g.dys.size() >= 2) {
                    SetSampleSums(sum + inside0, row(0) + (c0 + inside0), row(1) + (c0 + inside0), inside1 - inside0);
                    next = 2;
                } else {
                    SetSamples(sum + inside0, row(0) + (c0 + inside0), inside1 - inside0);
                }
                for (size_t i = next; i < g.dys.size(); ++i)
                    AddSamples(sum + inside0, row(i) + (c0 + inside0), inside1 - inside0);
                // The columns beyond the plane repeat its edge columns.
                Sum first = 0, last = 0;
                for (size_t i = 0; i < g.dys.size(); ++i) {
                    first += static_cast<Sum>(row(i)[0]);
                    last += static_cast<Sum>(row(i)[w - 1]);
                }
                std::fill(sum, sum + inside0, first);
                std::fill(sum + inside1, sum + len, last);
            }
            if constexpr (std::is_floating_point_v<Sum>) {
                if (plan.threeFiveFive) {
                    const int32_t* order = plan.threeFiveFiveOrder;
                    const KernelRowGroup &g0 = plan.groups[size_t(order[0])], &g1 = plan.groups[size_t(order[1])],
                                         &g2 = plan.groups[size_t(order[2])];
                    ThreeFiveFiveQuotients(sums.data() + size_t(order[0]) * size_t(padded), g0.offsets.data(),
                                           g0.floatWeights.data(), sums.data() + size_t(order[1]) * size_t(padded),
                                           g1.offsets.data(), g1.floatWeights.data(),
                                           sums.data() + size_t(order[2]) * size_t(padded), g2.offsets.data(),
                                           g2.floatWeights.data(), static_cast<float>(plan.divisor), values.data(), n);
                    emit(y, x0, values.data(), n);
                    continue;
                }
            }
            std::fill(acc.begin(), acc.begin() + n, Sum(0));
            for (size_t gi = 0; gi < plan.groups.size(); ++gi) {
                const KernelRowGroup& g = plan.groups[gi];
                const Sum* sum = sums.data() + gi * size_t(padded);
                size_t t = 0;
                if constexpr (std::is_floating_point_v<Sum>) {
                    for (; t + 5 <= g.offsets.size(); t += 5)
                        AddFiveTaps(acc.data(), sum, g.offsets.data() + t, g.floatWeights.data() + t, n);
                    for (; t + 3 <= g.offsets.size(); t += 3)
                        AddThreeTaps(acc.data(), sum, g.offsets.data() + t, g.floatWeights.data() + t, n);
                }
                for (; t < g.offsets.size(); ++t)
                    AddWeightedRow(acc.data(), sum + g.offsets[t], static_cast<Sum>(g.weights[t]), n);
            }
            if constexpr (std::is_floating_point_v<Sum>) {
                FloatQuotients(acc.data(), static_cast<float>(plan.divisor), values.data(), n);
            } else {
                for (int32_t i = 0; i < n; ++i)
                    values[size_t(i)] = static_cast<uint16_t>(std::clamp<int64_t>(acc[size_t(i)] / plan.divisor, 0, 65535));
            }
            emit(y, x0, values.data(), n);
        }
}

template <class Sum, class Emit>
void KernelRowsAs(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y0, int32_t y1, Emit& emit)
{
    KernelScratch<Sum> scratch;
    KernelRowsWith<Sum>(plan, in, y0, y1, emit, scratch);
}

// One row of a kernel pass, in float or 64-bit sums as the plan allows.
struct RowScratch {
    KernelScratch<float> f;
    KernelScratch<int64_t> i;
};
template <class Emit> void KernelRow(const KernelPlan& plan, const PlaneBuffer16& in, int32_t y, Emit& emit, RowScratch& s)
{
    if (plan.exactInFloat)
        KernelRowsWith<float>(plan, in, y, y + 1, emit, s.f);
    else
        KernelRowsWith<int64_t>(plan, in, y, y + 1, emit, s.i);
}

// A kernel pass over the rows of `in` as a row pass; emit as above.
template <class Emit> int KernelPass(CAlgorithm* a, const CIterAntiBlur::Kernel& k, const PlaneBuffer16& in, Emit emit)
{
    KernelPlan plan;
    if (!in.HasPixels() || !MakeKernelPlan(k, plan)) return 0;
    return RunRows(a, in.height, [&](int32_t y0, int32_t y1) {
        if (plan.exactInFloat)
            KernelRowsAs<float>(plan, in, y0, y1, emit);
        else
            KernelRowsAs<int64_t>(plan, in, y0, y1, emit);
        return 1;
    }, 4);
}

// The rows of the fused rounds are cut into blocks of this many rows.
constexpr int32_t kFusedBlockRows = 24;

// Two kernel passes where the second reads what the first made from x and
// changes x: first(y, x0, v, n) gets the values of k1 over x (and writes
// them, in some form, into row y of `mid`); then second(y, x0, v, n) gets
// those of k2 over mid and may change row y of x only.  The values are
// those of the two passes one after the other, with one sweep over memory:
// within a block of rows the first kernel's rows run just ahead of the
// second's (a row of x is changed only once no row of mid still to be made
// reads it), and the rows of mid next to a block's edges, which the blocks
// beside it read or which read rows of x those blocks change, are made in a
// short pass before.
template <class First, class Second>
int FusedRound(CAlgorithm* a, const CIterAntiBlur::Kernel& k1, const PlaneBuffer16& x, const CIterAntiBlur::Kernel& k2,
               const PlaneBuffer16& mid, First first, Second second)
{
    KernelPlan p1, p2;
    if (!x.HasPixels() || !MakeKernelPlan(k1, p1) || !MakeKernelPlan(k2, p2)) return 0;
    auto rows = [](const KernelPlan& p, int32_t& lo, int32_t& hi) {
        lo = 0;
        hi = 0;
        for (const KernelRowGroup& g : p.groups)
            for (int32_t dy : g.dys) {
                lo = std::min(lo, dy);
                hi = std::max(hi, dy);
            }
    };
    int32_t d1min, d1max, d2min, d2max;
    rows(p1, d1min, d1max);
    rows(p2, d2min, d2max);
    const int32_t reach = std::max({-d1min, d1max, -d2min, d2max});
    // A row of mid made as the second pass reaches row y must read no row
    // of x above y; kernels that reach far fall back to two passes.
    if (d2max + d1min < 0 || 2 * reach > kFusedBlockRows) {
        return KernelPass(a, k1, x, first) && KernelPass(a, k2, mid, second);
    }
    const int32_t h = x.height;
    const int32_t blocks = (h + kFusedBlockRows - 1) / kFusedBlockRows;
    auto edgeRow = [&](int32_t m, int32_t y0, int32_t y1) { return (y0 > 0 && m < y0 + reach) || (y1 < h && m >= y1 - reach); };
    if (!RunRows(a, blocks, [&](int32_t b0, int32_t b1) {
            RowScratch s;
            for (int32_t b = b0; b < b1; ++b) {
                const int32_t y0 = b * kFusedBlockRows, y1 = std::min(h, y0 + kFusedBlockRows);
                for (int32_t m = y0; m < y1; ++m)
                    if (edgeRow(m, y0, y1)) KernelRow(p1, x, m, first, s);
            }
            return 1;
        }))
        return 0;
    return RunRows(a, blocks, [&](int32_t b0, int32_t b1) {
        RowScratch s1, s2;
        for (int32_t b = b0; b < b1; ++b) {
            const int32_t y0 = b * kFusedBlockRows, y1 = std::min(h, y0 + kFusedBlockRows);
            int32_t next = y0;
            for (int32_t y = y0; y < y1; ++y) {
                for (const int32_t upTo = std::min(y1 - 1, y + d2max); next <= upTo; ++next)
                    if (!edgeRow(next, y0, y1)) KernelRow(p1, x, next, first, s1);
                KernelRow(p2, mid, y, second, s2);
            }
        }
        return 1;
    });
}

// Several rounds of x += K'(obs - K(x) + 32768) - 32768 with a mirrored
// 5 x 5 kernel (K' = K), each correction held as `hold` says, in one sweep
// over memory instead of two passes per round.  The plane is cut into tiles
// of columns; a tile works on its own copy of its columns and of `halo`
// more on either side (4 per round: each kernel pass reads two columns
// beyond a value), so it needs nothing a neighbour changes, and writes its
// own columns only, whose values are those of the rounds one by one, into
// `spare`, which then trades its storage with x (the tiles beside it still
// read x as it was).
// Inside a tile the rounds run as a wavefront down the rows: round i's
// residual row m and its correction of row m - 2 follow round i - 1's by
// four rows, so every row a step reads holds the version the rounds one by
// one would give it; each round keeps its residual rows in a ring of eight.
// start(at, xRow, n) gives a tile its copy of n values of x from index `at`
// on (x's own, or values x would be given by a pass before the rounds);
// The kernel's quotients go straight into the residual and the correction
// (no row of them stored between).  All the rounds are one row
// pass (one wait for the slowest thread instead of two per round), and a
// tile's rows stay in the second-level cache from round to round; the
// price is the halo's columns, worked out twice.
constexpr int32_t kWaveTileColumns = 384;
constexpr int32_t kWaveRing = 8;

struct WaveScratch {
    std::vector<uint16_t> x, rings, values;
    std::vector<float> v;
};

// The column weightings of one row of the kernel over the copy's rows (n
// columns and two more either side, which repeat the edge columns), ready
// for the sums along the row: v0, v1, v2 at v, v + n + 4, v + 2 (n + 4).
inline void MirroredKernelColumns(const KernelPlan& plan, const uint16_t* const rows[5], int32_t n, float* v)
{
    const size_t stride = size_t(n) + 4;
    float *v0 = v, *v1 = v + stride, *v2 = v + 2 * stride;
    MirroredColumns(rows[0], rows[1], rows[2], rows[3], rows[4], &plan.columnWeights[0][0], v0 + 2, v1 + 2, v2 + 2, n);
    for (float* p : {v0, v1, v2}) {
        p[0] = p[1] = p[2];
        p[n + 2] = p[n + 3] = p[n + 1];
    }
}

// One row's residuals obs - K(x) + 32768 (rows: x's rows y - 2 .. y + 2),
// with v as scratch for the column weightings.
inline void MirroredResidualRow(const KernelPlan& plan, MirroredRows rowsBy, const uint16_t* const rows[5],
                                const uint16_t* obs, uint16_t* out, int32_t n, float* v)
{
    if (rowsBy != MirroredRows::Loops)
        return MirroredRowVector<MirroredUse::Residuals>(rowsBy, plan, rows, obs, nullptr, out, n);
    const size_t stride = size_t(n) + 4;
    MirroredKernelColumns(plan, rows, n, v);
    MirroredRowResiduals(v, v + stride, v + 2 * stride, QuotientsOf(plan), obs, out, n);
}

// x (n values of the copy, the plane's from index `at` on) takes the
// correction K'(r) (rows: the residual's rows y - 2 .. y + 2), held as
// `hold` says.
inline void MirroredCorrectionRow(const KernelPlan& plan, MirroredRows rowsBy, const uint16_t* const rows[5],
                                  const CorrectionHold& hold, size_t at, uint16_t* x, uint16_t* values, int32_t n,
                                  float* v)
{
    if (rowsBy != MirroredRows::Loops) {
        if (hold.upper) {
            MirroredRowVector<MirroredUse::Quotients>(rowsBy, plan, rows, nullptr, nullptr, values, n);
            CorrectRun(hold, at, x, values, size_t(n));
        } else if (hold.bounds) {
            MirroredRowVector<MirroredUse::FullReachCorrection>(rowsBy, plan, rows, nullptr, hold.bounds->pixels + at, x, n);
        } else {
            MirroredRowVector<MirroredUse::FreeCorrection>(rowsBy, plan, rows, nullptr, nullptr, x, n);
        }
        return;
    }
    const FloatDivisor divisor = QuotientsOf(plan);
    const size_t stride = size_t(n) + 4;
    const float *v0 = v, *v1 = v + stride, *v2 = v + 2 * stride;
    MirroredKernelColumns(plan, rows, n, v);
    if (hold.upper) {
        MirroredRowQuotients(v0, v1, v2, divisor, values, n);
        CorrectRun(hold, at, x, values, size_t(n));
    } else if (hold.bounds) {
        MirroredRowFullReachCorrection(v0, v1, v2, divisor, hold.bounds->pixels + at, x, n);
    } else {
        MirroredRowFreeCorrection(v0, v1, v2, divisor, x, n);
    }
}

template <class Start>
int WavefrontRounds(CAlgorithm* a, const KernelPlan& plan, const PlaneBuffer16& obs, PlaneBuffer16& x, PlaneBuffer16& spare,
                    int32_t rounds, Start start, const CorrectionHold& hold)
{
    const int32_t w = x.width, h = x.height;
    if (rounds <= 0) return 1;
    if (!spare.CreateWorking(w, h)) return 0;
    const size_t W = size_t(w);
    const int32_t halo = 4 * rounds;
    const int32_t tiles = (w + kWaveTileColumns - 1) / kWaveTileColumns;
    const MirroredRows rowsBy = MirroredRowsInUse();
    if (!RunRows(a, tiles, [&](int32_t t0, int32_t t1) {
        WaveScratch s;
        for (int32_t t = t0; t < t1; ++t) {
            const int32_t X0 = t * kWaveTileColumns, X1 = std::min(w, X0 + kWaveTileColumns);
            const int32_t a0 = std::max(0, X0 - halo), b0 = std::min(w, X1 + halo), n = b0 - a0;
            const size_t N = size_t(n);
            try {
                s.x.resize(size_t(h) * N);
                s.rings.resize(size_t(rounds) * kWaveRing * N);
                s.values.resize(N);
                s.v.resize(3 * (N + 4));
            } catch (const std::bad_alloc&) {
                return 0;
            }
            for (int32_t y = 0; y < h; ++y)
                start(size_t(y) * W + size_t(a0), s.x.data() + size_t(y) * N, N);
            auto xRow = [&](int32_t y) { return s.x.data() + size_t(std::clamp(y, 0, h - 1)) * N; };
            auto ringRow = [&](int32_t i, int32_t y) {
                return s.rings.data() + (size_t(i) * kWaveRing + size_t(std::clamp(y, 0, h - 1) % kWaveRing)) * N;
            };
            const uint16_t* rows[5];
            for (int32_t step = 0; step < h + 4 * rounds; ++step)
                for (int32_t i = 0; i < rounds; ++i) {
                    const int32_t m = step - 4 * i;
                    if (m >= 0 && m < h) {
                        for (int32_t d = 0; d < 5; ++d) rows[d] = xRow(m + d - 2);
                        MirroredResidualRow(plan, rowsBy, rows, obs.pixels + size_t(m) * W + size_t(a0), ringRow(i, m), n,
                                            s.v.data());
                    }
                    const int32_t y = m - 2;
                    if (y >= 0 && y < h) {
                        for (int32_t d = 0; d < 5; ++d) rows[d] = ringRow(i, y + d - 2);
                        MirroredCorrectionRow(plan, rowsBy, rows, hold, size_t(y) * W + size_t(a0),
                                              s.x.data() + size_t(y) * N, s.values.data(), n, s.v.data());
                    }
                }
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(spare.pixels + size_t(y) * W + size_t(X0), s.x.data() + size_t(y) * N + size_t(X0 - a0),
                            size_t(X1 - X0) * sizeof(uint16_t));
        }
        return 1;
    }))
        return 0;
    x.Swap(spare);
    return 1;
}

// `rounds` rounds of x += K'(obs - K(x) + 32768) - 32768 through `spare`
// (the residual), each correction held as `hold` says: as a wavefront over tiles where `wave` is given (`start`
// making each tile's first values), else round by round, each round's two
// kernel passes fused.
template <class Start>
int ResidualRounds(CAlgorithm* a, const CIterAntiBlur::Kernel& k, const CIterAntiBlur::Kernel& mirrored,
                   const KernelPlan* wave, const PlaneBuffer16& obs, PlaneBuffer16& x, PlaneBuffer16& spare,
                   int32_t rounds, Start start, const CorrectionHold& hold)
{
    if (wave) return WavefrontRounds(a, *wave, obs, x, spare, rounds, start, hold);
    const size_t W = size_t(x.width);
    for (int32_t i = 0; i < rounds; ++i) {
        if (!FusedRound(
                a, k, x, mirrored, spare,
                [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                    const size_t at = size_t(y) * W + size_t(x0);
                    ResidualValues(obs.pixels + at, v, spare.pixels + at, size_t(n));
                },
                [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                    const size_t at = size_t(y) * W + size_t(x0);
                    CorrectRun(hold, at, x.pixels + at, v, size_t(n));
                }))
            return 0;
    }
    return 1;
}

// The plan of a kernel whose rounds can run as a wavefront: the forward
// kernel mirrored 5 x 5 (so the mirrored one is the same).
bool WavefrontPlan(const CIterAntiBlur::Kernel& k, KernelPlan& plan)
{
    return MakeKernelPlan(k, plan) && plan.mirrored5;
}

}  // namespace

// ---------------------------------------------------------------- the run

CIterAntiBlur::Iterations CIterAntiBlur::LastIterations() const
{
    CriticalLock lock(m_lock);
    return m_iterations;
}

IterAntiBlurParams BinomialDeblurParams(int32_t iterations)
{
    IterAntiBlurParams p;
    p.kernel = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};
    p.width = p.height = 5;
    p.anchorX = p.anchorY = 2;
    p.divisor = 65;
    p.iterations = iterations;
    p.banding = 0;
    p.mode = 2;
    return p;
}

std::shared_ptr<CIterAntiBlur::Work> CIterAntiBlur::MakeWork()
{
    try {
        return std::make_shared<Work>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CIterAntiBlur::MirrorKernel()
{
    const int32_t w = params.width, h = params.height;
    m_kernel.weights.assign(params.kernel.begin(), params.kernel.begin() + size_t(w) * size_t(h));
    m_kernel.width = w;
    m_kernel.height = h;
    m_kernel.anchorX = params.anchorX;
    m_kernel.anchorY = params.anchorY;
    m_kernel.divisor = params.divisor;
    m_mirrored = m_kernel;
    for (int32_t i = 0; i < h; ++i)
        for (int32_t j = 0; j < w; ++j)
            m_mirrored.weights[size_t(i) * size_t(w) + size_t(j)] =
                m_kernel.weights[size_t(h - 1 - i) * size_t(w) + size_t(w - 1 - j)];
    m_mirrored.anchorX = w - 1 - params.anchorX;
    m_mirrored.anchorY = h - 1 - params.anchorY;
}

int CIterAntiBlur::Run()
{
    const IterAntiBlurParams& p = params;
    if (!CheckParams()) return 0;
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16* src = Source();
    if (!src->HasPixels()) return 0;
    PixelBuffer16 original;
    if (src == dst) {
        if (!original.CopyFrom(*src)) return 0;
        SetSource(&original);
        src = &original;
    }
    MirrorKernel();
    SetEdgeMode(EDGE_MIRROR);
    // A band sees the kernel's whole reach beyond its rows, whichever side
    // the anchor lies on, and the rim of the halo suppression two rows
    // beyond that plus its 3 x 3 steps: the band's own edge rows, which
    // carry no gradient, never reach its inner rows.
    const int32_t reach =
        std::max({p.anchorX, p.anchorY, p.width - 1 - p.anchorX, p.height - 1 - p.anchorY}) + 4;
    const bool banded = p.banding != 0;
    if (!PrepareBands(banded ? reach : 0, banded ? kBandRows : src->height)) return 0;
    const bool single = BandTasks().size() == 1;
    m_useKeptWork = single && keptWork != nullptr;
    const int ok = RunBands(this) && !WasCancelled();
    // One band writes the destination in place: give back the source
    // rather than a half corrected image.
    if (!ok && single) dst->CopyFrom(*src);
    SetSource(src == &original ? dst : const_cast<PixelBuffer16*>(src));
    return ok;
}

bool CIterAntiBlur::CheckParams() const
{
    const IterAntiBlurParams& p = params;
    if (p.width < 1 || p.height < 1 || p.width > kMaxAntiBlurKernel || p.height > kMaxAntiBlurKernel) return false;
    if (p.divisor == 0 || p.kernel.size() < size_t(p.width) * size_t(p.height)) return false;
    return p.anchorX >= 0 && p.anchorX < p.width && p.anchorY >= 0 && p.anchorY < p.height && p.iterations >= 0;
}

int CIterAntiBlur::RunOnPlanes(PlaneBuffer16 (&planes)[3])
{
    if (!CheckParams()) return 0;
    const int32_t w = planes[0].width, h = planes[0].height;
    for (const PlaneBuffer16& p : planes)
        if (!p.HasPixels() || p.width != w || p.height != h) return 0;
    MirrorKernel();
    Work local;
    Work& work = keptWork ? *keptWork : local;
    Iterations counts;
    for (int i = 0; i < 3; ++i) {
        const int32_t pre = i == 0 ? params.iterations : params.iterations / 3;
        if (!Deconvolve(planes[i], work.f, pre, &counts.constrained[i], &work)) return 0;
        counts.pre[i] = pre;
        if (i == 2 && !SuppressHalos(work.f, &work)) return 0;
        planes[i].Swap(work.f);
    }
    if (WasCancelled()) return 0;
    CriticalLock lock(m_lock);
    m_iterations = counts;
    return 1;
}

void SplitYCbCrPlanes(uint16_t* b, uint16_t* g, uint16_t* r, size_t n) { SplitPlanesInPlace(b, g, r, n); }

void JoinYCbCrPlanes(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, const uint16_t* alpha, uint16_t* px,
                     size_t n)
{
    JoinPlanesYCbCr(y, cb, cr, alpha, px, n);
}

int CIterAntiBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16& out = *task->destBand;
    const PixelBuffer16& in = *task->sourceBand;
    if (&in != &out && !out.Create(in.width, in.height)) return 0;
    const size_t W = size_t(out.width);
    Work local;
    Work& work = m_useKeptWork ? *keptWork : local;
    PlaneBuffer16* channels = work.channels;
    PlaneBuffer16& f = work.f;
    Iterations counts;
    for (int i = 0; i < 3; ++i)
        if (!channels[i].Create(out.width, out.height)) return 0;
    // The band into Y, Cb and Cr planes in one row pass; each channel's
    // result takes the place of what it was made from, and the three go
    // back to B, G, R in one more pass.
    if (!RunRows(this, out.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * W, n = size_t(y1 - y0) * W;
            SplitYCbCr(in.Row(y0), channels[0].pixels + at, channels[1].pixels + at, channels[2].pixels + at, n);
            return 1;
        }, 16))
        return 0;
    // Y gets N pre-iterations, Cb and Cr N / 3; Cr loses its halos.
    for (int i = 0; i < 3; ++i) {
        const int32_t pre = i == 0 ? params.iterations : params.iterations / 3;
        if (!Deconvolve(channels[i], f, pre, &counts.constrained[i], &work)) return 0;
        counts.pre[i] = pre;
        if (i == 2 && !SuppressHalos(f, &work)) return 0;
        channels[i].Swap(f);
    }
    if (!RunRows(this, out.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * W, n = size_t(y1 - y0) * W;
            JoinYCbCr(channels[0].pixels + at, channels[1].pixels + at, channels[2].pixels + at, in.Row(y0),
                      out.Row(y0), n);
            return 1;
        }, 16))
        return 0;
    CriticalLock lock(m_lock);
    m_iterations = counts;
    return 1;
}

int CIterAntiBlur::ApplyKernel(const Kernel& k, const PlaneBuffer16& in, PlaneBuffer16& out)
{
    if (!in.HasPixels() || &in == &out || k.divisor == 0 || !out.Create(in.width, in.height)) return 0;
    const size_t W = size_t(in.width);
    return KernelPass(this, k, in, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
        std::memcpy(out.pixels + size_t(y) * W + size_t(x0), v, size_t(n) * sizeof(uint16_t));
    });
}

int CIterAntiBlur::PreIterate(const PlaneBuffer16& q, PlaneBuffer16& r, int32_t count, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16& u = wk.u;
    if (!u.CreateWorking(r.width, r.height)) return 0;
    KernelPlan wave;
    const bool folded = WavefrontPlan(m_kernel, wave);
    // u = q - K(r) + 32768, then r += K'(u) - 32768.
    return ResidualRounds(
        this, m_kernel, m_mirrored, folded ? &wave : nullptr, q, r, u, count,
        [&](size_t at, uint16_t* x, size_t n) { std::memcpy(x, r.pixels + at, n * sizeof(uint16_t)); },
        CorrectionHold{});
}

int CIterAntiBlur::Deconvolve(const PlaneBuffer16& g, PlaneBuffer16& f, int32_t p, int32_t* constrained, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16 &r = wk.r, &q = wk.q, &bounds = wk.bounds;
    if (!f.CreateWorking(g.width, g.height) || !q.CreateWorking(g.width, g.height) || !r.CreateWorking(g.width, g.height)) return 0;
    const int32_t rounds = p >= params.iterations ? 8 : 4;
    const int32_t reach = ModeReach(params.mode);
    // With the bounded rounds as a wavefront, f is made as its tiles take
    // their copies (g plus the unconstrained correction); else f starts as
    // g, copied as a row pass, and takes that correction in one.
    KernelPlan wave;
    const bool folded = reach >= 0 && WavefrontPlan(m_kernel, wave);
    if (&f != &g && !folded &&
        !OverRows(this, g, [&](size_t a, size_t b) { std::memcpy(f.pixels + a, g.pixels + a, (b - a) * sizeof(uint16_t)); }))
        return 0;
    if (!BuildConstraintMap(g, bounds, &wk)) return 0;
    const size_t W = size_t(g.width);
    if (p > 0) {
        // Unconstrained: the correction x (about 32768, starting as the
        // first model K(f)) is refined p times against the residual of
        // that model, then added.
        if (!KernelPass(this, m_kernel, g, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
                const size_t at = size_t(y) * W + size_t(x0);
                std::memcpy(r.pixels + at, v, size_t(n) * sizeof(uint16_t));
                ResidualValues(g.pixels + at, v, q.pixels + at, size_t(n));
            }))
            return 0;
        if (!PreIterate(q, r, p, &wk)) return 0;
        if (!folded && !OverRows(this, f, [&](size_t a, size_t b) { CorrectionSpan(nullptr, f, r, 100, a, b); }))
            return 0;
    }
    if (constrained) *constrained = reach < 0 ? 0 : rounds;
    if (reach < 0) return 1;
    auto start = [&](size_t at, uint16_t* x, size_t n) {
        if (p > 0)
            CorrectedValues(g.pixels + at, r.pixels + at, x, n);
        else
            std::memcpy(x, g.pixels + at, n * sizeof(uint16_t));
    };
    // The bounded rounds, q = g - K(f) + 32768 then f += K'(q) - 32768
    // within the bounds.
    auto boundedRounds = [&](const CorrectionHold& hold) {
        return ResidualRounds(this, m_kernel, m_mirrored, folded ? &wave : nullptr, g, f, q, rounds, start, hold);
    };
    if (reach == 100) {
        // The limits follow from the bounds with two bit operations.
        CorrectionHold hold;
        hold.bounds = &bounds;
        return boundedRounds(hold);
    }
    // The limits stay the same through the rounds.
    PlaneBuffer16 &upper = wk.upper, &lower = wk.lower;
    if (!upper.CreateWorking(g.width, g.height) || !lower.CreateWorking(g.width, g.height)) return 0;
    const LimitTables limits = MakeLimitTables(reach);
    if (!OverRows(this, g, [&](size_t a, size_t b) {
            CorrectionLimits(bounds.pixels + a, limits, upper.pixels + a, lower.pixels + a, b - a);
        }))
        return 0;
    CorrectionHold hold;
    hold.upper = &upper;
    hold.lower = &lower;
    return boundedRounds(hold);
}

bool CIterAntiBlur::BuildRingKernel(Kernel& ring) const
{
    const Kernel& k = m_kernel;
    MaskBuffer8 shape, d1, d2;
    if (!shape.Create(k.width + 4, k.height + 4)) return false;
    std::memset(shape.pixels, 0, shape.size);
    for (int32_t i = 0; i < k.height; ++i)
        for (int32_t j = 0; j < k.width; ++j)
            shape.Row(i + 2)[j + 2] = static_cast<uint8_t>(k.weights[size_t(i) * size_t(k.width) + size_t(j)] & 0xFF);
    if (!ExpandMask(&shape, &d1, 1) || !ExpandMask(&d1, &d2, 1)) return false;
    ring.width = shape.width;
    ring.height = shape.height;
    ring.anchorX = k.anchorX + 2;
    ring.anchorY = k.anchorY + 2;
    ring.weights.assign(shape.size, 0);
    int32_t sum = 0;
    for (size_t i = 0; i < shape.size; ++i) {
        const int32_t v = std::max(0, int32_t(d2.pixels[i]) - int32_t(d1.pixels[i]));
        ring.weights[i] = v;
        sum += v;
    }
    ring.divisor = sum;
    return sum != 0;
}

int CIterAntiBlur::SuppressHalos(PlaneBuffer16& f, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    // GradientPlane, the ring's sum, AddPlanes, HaloWeights and
    // BlendBlurByWeights in four row passes: the ring's kernel pass hands
    // its rows to the sum and the first half of the weights, the stretch
    // of the weights runs beside the copy of f the blend reads.
    PlaneBuffer16 &G = wk.r, &B = wk.q, &copy = wk.u;
    const int32_t w = f.width, h = f.height;
    if (!G.CreateWorking(w, h) || !B.CreateWorking(w, h)) return 0;
    if (!GradientPlane(f, G, this)) return 0;
    Kernel ring;
    if (!BuildRingKernel(ring)) return 0;
    const size_t W = size_t(w);
    std::mutex lock;
    int64_t lo = 65535, hi = 0;
    if (!KernelPass(this, ring, G, [&](int32_t y, int32_t x0, const uint16_t* v, int32_t n) {
            const size_t at = size_t(y) * W + size_t(x0);
            int32_t tileLo = 65535, tileHi = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t g = G.pixels[at + size_t(i)];
                const int32_t value = std::max(0, std::min(int32_t(v[i]) + g, 65535) - (g * 3 >> 1));
                B.pixels[at + size_t(i)] = static_cast<uint16_t>(value);
                tileLo = std::min(tileLo, value);
                tileHi = std::max(tileHi, value);
            }
            std::lock_guard<std::mutex> hold(lock);
            lo = std::min<int64_t>(lo, tileLo);
            hi = std::max<int64_t>(hi, tileHi);
        }))
        return 0;
    const bool blend = w >= 3 && h >= 3;
    if (blend && !copy.CreateWorking(w, h)) return 0;
    if (!OverRows(this, f, [&](size_t i0, size_t i1) {
            if (lo < hi) StretchWeights(B.pixels + i0, int32_t(lo), int32_t(hi), i1 - i0);
            if (blend) std::memcpy(copy.pixels + i0, f.pixels + i0, (i1 - i0) * sizeof(uint16_t));
        }))
        return 0;
    return blend ? BlendRows(f, copy, B, this) : 1;
}
