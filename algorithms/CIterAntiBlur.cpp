/*
 * Sharpens an image blurred by a known kernel: it blurs the current estimate, compares that with
 * the observed plane, passes the difference back through the kernel turned by 180 degrees and adds
 * the outcome to the estimate. Run checks the parameters, builds both kernels and hands the image
 * out in bands; ProcessBand takes a band to luma/chroma form and sends each channel through
 * Deconvolve. The band code reads params, m_kernel and m_mirrored without a lock, so they must be
 * set before the bands start and stay unchanged until they end. Signed differences travel in
 * unsigned 16-bit planes in which 32768 stands for zero.
 */
#include "algorithms/CIterAntiBlur.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "algorithms/MaskOperations.h"
#include "core/MaskBuffer8.h"
#include "core/PixelBuffer16.h"

namespace {

// Inner rows of a band when banding is on; with banding off, Run makes one band of the image's
// full height and no overlap.
constexpr int32_t kBandRows = 128;

// The correction's reach toward each bound, in per cent, by mode.
int32_t ModeReach(int32_t mode)
{
    // A mode outside 0 to 2 is no error: the -1 makes Deconvolve return after the pre-iterations,
    // without a constrained round.
    switch (mode) {
    case 0: return 60;
    case 1: return 90;
    case 2: return 100;
    default: return -1;
    }
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// One nonzero kernel weight, with the offset from the output pixel to the sample it multiplies.
struct Tap {
    int32_t dx, dy, weight;
};

}  // namespace

// Scratch planes that the three channels of a band reuse. ProcessBand owns one per call, so bands
// running at once share nothing through it. r and q are still in use in Deconvolve while
// PreIterate fills t and u, so these four must stay separate planes.
struct CIterAntiBlur::Work {
    PlaneBuffer16 r, q, t, u, bounds;
    PlaneBuffer16 rowHi, rowLo, rowHiPlain, rowLoPlain;  // constraint map
    PlaneBuffer16 gradient, rim, weights;                 // halo suppression
    std::vector<uint8_t> edge;
};

// ---------------------------------------------------------------- plane helpers

void MakeResidual(const PlaneBuffer16& observed, const PlaneBuffer16& model, PlaneBuffer16& out)
{
    // The offset lets a negative difference survive in unsigned samples: observed 1000 against
    // model 1200 gives 32568. Differences below -32768 or above 32767 are clipped. The output
    // plane is not created here, so the caller must have sized it.
    for (size_t i = 0; i < observed.count; ++i)
        out.pixels[i] = Clamp16(int64_t(observed.pixels[i]) - model.pixels[i] + 32768);
}

// Adds a correction plane, taken relative to 32768, to f in place. With bounds, t is the
// percentage of the way from the full range 0..65535 toward the local extremes at which the limits
// lie; without bounds t is unused and just the 16-bit range limits the result.
void ApplyCorrection(const PlaneBuffer16* bounds, PlaneBuffer16& f, const PlaneBuffer16& r, int32_t t)
{
    for (size_t i = 0; i < f.count; ++i) {
        int64_t v = int64_t(f.pixels[i]) + r.pixels[i] - 32768;
        if (bounds) {
            // The bounds hold the high bytes of the window's extremes: the
            // upper one covers its whole step of 256, so a value is never
            // pulled below itself (a flat c stays c, not (c >> 8) x 256).
            const int64_t hi = bounds->pixels[i] >> 8, lo = bounds->pixels[i] & 0xFF;
            // For t = 60 and hi = 128 the upper limit is (60 x (33023 - 65535) + 6553500) / 100 =
            // 46027, and for lo = 64 the lower one is 9830. At t = 100 the limits are hi x 256 +
            // 255 and lo x 256 themselves.
            const int64_t upper = (t * (hi * 256 + 255 - 65535) + 6553500) / 100, lower = t * lo * 256 / 100;
            v = std::max(std::min(v, upper), lower);
        }
        f.pixels[i] = Clamp16(v);
    }
}

// Each inner pixel gets the larger of its horizontal and vertical steps, each taken between the
// sums of three samples on opposite sides and divided by 3. Columns of 100 on the left and 400 on
// the right give |300 - 1200| / 3 = 300. The one-pixel frame has no full neighbourhood and keeps
// the fill value, as does the whole of a plane less than 3 wide or high.
void GradientPlane(const PlaneBuffer16& in, PlaneBuffer16& out)
{
    const int32_t w = in.width, h = in.height;
    const size_t W = size_t(w);
    std::fill(out.pixels, out.pixels + out.count, uint16_t(32896));
    for (int32_t r = 1; r + 1 < h; ++r)
        for (int32_t c = 1; c + 1 < w; ++c) {
            auto v = [&](int32_t y, int32_t x) -> int32_t { return in.pixels[size_t(y) * W + size_t(x)]; };
            const int32_t left = v(r - 1, c - 1) + v(r, c - 1) + v(r + 1, c - 1);
            const int32_t right = v(r - 1, c + 1) + v(r, c + 1) + v(r + 1, c + 1);
            const int32_t top = v(r - 1, c - 1) + v(r - 1, c) + v(r - 1, c + 1);
            const int32_t bottom = v(r + 1, c - 1) + v(r + 1, c) + v(r + 1, c + 1);
            out.pixels[size_t(r) * W + size_t(c)] =
                static_cast<uint16_t>(std::max(std::abs(left - right) / 3, std::abs(top - bottom) / 3));
        }
}

void AddPlanes(const PlaneBuffer16& a, const PlaneBuffer16& b, PlaneBuffer16& out)
{
    for (size_t i = 0; i < a.count; ++i) out.pixels[i] = Clamp16(int64_t(a.pixels[i]) + b.pixels[i]);
}

// Turns b into blend weights in place: one and a half times the gradient is taken off, with a
// floor of zero, and the rest is stretched over the full range. For b = 2500 and g = 1000 the
// first step leaves 1000.
void HaloWeights(PlaneBuffer16& b, const PlaneBuffer16& g)
{
    if (b.count == 0) return;
    int64_t lo = 65535, hi = 0;
    for (size_t i = 0; i < b.count; ++i) {
        const int64_t v = std::max<int64_t>(0, int64_t(b.pixels[i]) - (int64_t(g.pixels[i]) * 3 >> 1));
        b.pixels[i] = static_cast<uint16_t>(v);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without a spread there is no range to divide by; the plane then keeps its single value
    // unstretched.
    if (lo >= hi) return;
    for (size_t i = 0; i < b.count; ++i) {
        const int64_t stretched = (int64_t(b.pixels[i]) - lo) * 65535 / (hi - lo);
        // The factor 4 saturates, so values from about a quarter of the spread upward get full
        // weight. With lo = 0 and hi = 1000, a value of 100 becomes 6553 x 4 = 26212 and one of
        // 300 ends at 65535.
        b.pixels[i] = Clamp16(stretched * 4);
    }
}

int BlendBlurByWeights(PlaneBuffer16& f, const PlaneBuffer16& weights)
{
    const int32_t w = f.width, h = f.height;
    if (w < 3 || h < 3) return 1;
    PlaneBuffer16 copy;
    // The averages read this copy, so pixels already blended do not leak into those of their
    // neighbours further on.
    if (!copy.CopyFrom(f)) return 0;
    const size_t W = size_t(w);
    static constexpr int32_t kWeights[3][3] = {{1, 2, 1}, {2, 2, 2}, {1, 2, 1}};
    for (int32_t r = 1; r + 1 < h; ++r)
        for (int32_t c = 1; c + 1 < w; ++c) {
            const size_t at = size_t(r) * W + size_t(c);
            const int32_t s = weights.pixels[at] >> 8;
            if (s == 0) continue;
            int32_t sum = 0;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) sum += kWeights[i][j] * copy.pixels[size_t(r - 1 + i) * W + size_t(c - 1 + j)];
            // 14 is the sum of kWeights, so a flat area keeps its value.
            const int32_t b = sum / 14;
            // s runs from 0 to 255, from the old sample to the average: s = 51 with an average of
            // 1000 and a sample of 2000 gives (51000 + 408000) / 255 = 1800.
            f.pixels[at] = static_cast<uint16_t>((b * s + (255 - s) * int32_t(copy.pixels[at])) / 255);
        }
    return 1;
}

// ---------------------------------------------------------------- the run

CIterAntiBlur::Iterations CIterAntiBlur::LastIterations() const
{
    // ProcessBand stores the counts under the same lock. They depend on the parameters alone, so
    // it does not matter which band stored last.
    CriticalLock lock(m_lock);
    return m_iterations;
}

// Reads width x height weights from params.kernel without checking its length, so Run's checks
// must come first.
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
    // The anchor turns with the weights, which negates every tap offset: at width 5 an anchor of 1
    // becomes 3, and the weight at offset +2 moves to offset -2. Left where it was, the anchor
    // would make each correction shift the image.
    m_mirrored.anchorX = w - 1 - params.anchorX;
    m_mirrored.anchorY = h - 1 - params.anchorY;
}

int CIterAntiBlur::Run()
{
    const IterAntiBlurParams& p = params;
    // These limits protect the later steps: the kernel must hold all the weights MirrorKernel
    // copies, and the divisor must not be zero. Zero iterations are allowed and leave just the
    // constrained rounds.
    if (p.width < 1 || p.height < 1 || p.width > kMaxAntiBlurKernel || p.height > kMaxAntiBlurKernel) return 0;
    if (p.divisor == 0 || p.kernel.size() < size_t(p.width) * size_t(p.height)) return 0;
    if (p.anchorX < 0 || p.anchorX >= p.width || p.anchorY < 0 || p.anchorY >= p.height || p.iterations < 0) return 0;
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16* src = Source();
    if (!src->HasPixels()) return 0;
    PixelBuffer16 original;
    if (src == dst) {
        // An in-place run overwrites its own input, so the copy serves as the source and as what
        // is put back on failure.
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
    const int ok = RunBands(this) && !WasCancelled();
    // One band writes the destination in place: give back the source
    // rather than a half corrected image.
    if (!ok && single) dst->CopyFrom(*src);
    // The source must not be left pointing at the local copy, which is gone once this method
    // returns.
    SetSource(src == &original ? dst : const_cast<PixelBuffer16*>(src));
    return ok;
}

int CIterAntiBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16& out = *task->destBand;
    if (task->sourceBand != &out && !out.CopyFrom(*task->sourceBand)) return 0;
    out.ConvertToYCbCr();
    PlaneBuffer16 g, f;
    Work work;
    Iterations counts;
    // Y (in the R slot) gets N pre-iterations, Cb and Cr N / 3.
    static constexpr int kSlots[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const int slot = kSlots[i];
        const int32_t pre = i == 0 ? params.iterations : params.iterations / 3;
        // One channel is taken out, worked on and written back before the next. Writing touches
        // just its own slot, so the later channels are still as the conversion left them.
        if (!g.FromChannel(out, slot) || !Deconvolve(g, f, pre, &counts.constrained[i], &work)) return 0;
        counts.pre[i] = pre;
        if (slot == 0 && !SuppressHalos(f, &work)) return 0;
        const size_t W = size_t(out.width);
        for (int32_t y = 0; y < out.height; ++y) {
            uint16_t* row = out.Row(y) + slot;
            const uint16_t* in = f.pixels + size_t(y) * W;
            for (size_t x = 0; x < W; ++x) row[x * 4] = in[x];
        }
    }
    // A failure above returns before this conversion and leaves the band in luma/chroma form, so
    // its pixels are unusable as an image; for a single band Run copies the source back.
    out.ConvertFromYCbCr();
    CriticalLock lock(m_lock);
    m_iterations = counts;
    return 1;
}

// Weighs the samples around each pixel, divides by the divisor, truncates toward zero and clamps
// to 16 bits. A constant plane keeps its value when the weights add up to the divisor, and on a
// residual plane that is what holds the zero level at 32768. Input and output must differ because
// neighbouring samples are read after rows have been written.
int CIterAntiBlur::ApplyKernel(const Kernel& k, const PlaneBuffer16& in, PlaneBuffer16& out)
{
    const int32_t w = in.width, h = in.height;
    if (!in.HasPixels() || &in == &out || !out.Create(w, h) || k.divisor == 0) return 0;
    std::vector<Tap> taps;
    int64_t magnitude = 0;
    for (int32_t i = 0; i < k.height; ++i)
        for (int32_t j = 0; j < k.width; ++j)
            if (const int32_t v = k.weights[size_t(i) * size_t(k.width) + size_t(j)]) {
                taps.push_back({j - k.anchorX, i - k.anchorY, v});
                // Times 65535 this bounds every partial sum, whatever the signs of the weights.
                magnitude += std::abs(int64_t(v));
            }
    const size_t W = size_t(w);
    // Row by row: every tap adds its shifted source row into the sums; the
    // columns beyond the edges repeat the edge samples.  While every sum
    // stays below 2^24 in magnitude the sums are exact in float, and so is
    // the truncated quotient (a float quotient of such integers never
    // crosses an integer it does not equal); otherwise in 64-bit integers.
    auto rows = [&](auto zero, int32_t y0, int32_t y1) {
        using Sum = decltype(zero);
        std::vector<Sum> sum(W);
        const Sum divisor = static_cast<Sum>(k.divisor);
        for (int32_t y = y0; y < y1; ++y) {
            std::fill(sum.begin(), sum.end(), Sum(0));
            Sum* acc = sum.data();
            for (const Tap& t : taps) {
                const uint16_t* s = in.pixels + size_t(std::clamp(y + t.dy, 0, h - 1)) * W;
                const Sum wt = static_cast<Sum>(t.weight);
                // Columns from x0 up to x1 read inside the row and need no clamp. For w = 10, dx =
                // -2 gives 2 and 10, so columns 0 and 1 repeat the first sample; dx = 3 gives 0
                // and 7, so columns 7 to 9 repeat the last.
                const int32_t x0 = std::clamp(-t.dx, 0, w), x1 = std::clamp(w - t.dx, 0, w);
                for (int32_t x = 0; x < x0; ++x) acc[x] += wt * static_cast<Sum>(s[std::clamp(x + t.dx, 0, w - 1)]);
                const uint16_t* shifted = s + t.dx;
                for (int32_t x = x0; x < x1; ++x) acc[x] += wt * static_cast<Sum>(shifted[x]);
                for (int32_t x = std::max(x1, x0); x < w; ++x) acc[x] += wt * static_cast<Sum>(s[std::clamp(x + t.dx, 0, w - 1)]);
            }
            uint16_t* o = out.pixels + size_t(y) * W;
            for (size_t x = 0; x < W; ++x) {
                Sum q;
                if constexpr (std::is_floating_point_v<Sum>)
                    q = std::trunc(acc[x] / divisor);
                else
                    q = acc[x] / divisor;
                o[x] = static_cast<uint16_t>(std::clamp(q, Sum(0), Sum(65535)));
            }
        }
        return 1;
    };
    // Absolute weights adding up to 256 still pass (256 x 65535 = 16776960, below 16777216); 257
    // goes to the integer path. Both paths give the same samples.
    const bool exactInFloat = magnitude * 65535 < (int64_t(1) << 24);
    return RunRows(this, h, [&](int32_t y0, int32_t y1) {
        return exactInFloat ? rows(0.0f, y0, y1) : rows(int64_t(0), y0, y1);
    }, 4);
}

// Packs the local maximum and minimum of g around each pixel into one sample, the maximum's high
// byte above the minimum's. ApplyCorrection unpacks them as its limits.
int CIterAntiBlur::BuildConstraintMap(const PlaneBuffer16& g, PlaneBuffer16& bounds, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    const int32_t w = g.width, h = g.height;
    if (!bounds.Create(w, h)) return 0;
    if (params.mode == 0) {
        // This is hi = 255 and lo = 0, which ApplyCorrection turns into the limits 65535 and 0 at
        // any reach, so mode 0 runs its rounds unconstrained.
        std::fill(bounds.pixels, bounds.pixels + bounds.count, uint16_t(0xFF00));
        return 1;
    }
    const size_t W = size_t(w);
    // Edge strength of the inner pixels: the largest step to a direct
    // neighbour, in 8-bit units.
    std::vector<uint8_t>& edge = wk.edge;
    try {
        edge.assign(g.count, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::array<int64_t, 256> histogram{};
    for (int32_t r = 1; r + 1 < h; ++r)
        for (int32_t c = 1; c + 1 < w; ++c) {
            const size_t at = size_t(r) * W + size_t(c);
            const int32_t v = g.pixels[at];
            const int32_t d = std::max({std::abs(v - g.pixels[at - 1]), std::abs(v - g.pixels[at + 1]),
                                        std::abs(v - g.pixels[at - W]), std::abs(v - g.pixels[at + W])});
            edge[at] = static_cast<uint8_t>(d / 256);
            ++histogram[size_t(d / 256)];
        }
    // The threshold leaves about the strongest 8 per cent as edges.
    const int64_t wanted = 8 * int64_t(w) * int64_t(h) / 100;
    // Edges are strengths strictly above the threshold. In a 100 x 100 plane 800 pixels are
    // wanted; if the count from 255 downward first reaches 800 at strength 20, those of 21 and
    // more are edges. If it is not reached by 8, the 7 stays and every strength from 8 up is an
    // edge. The outer frame has strength 0 and so is never one.
    int32_t threshold = 7;
    int64_t atLeast = 0;
    for (int32_t n = 255; n >= 8; --n) {
        atLeast += histogram[size_t(n)];
        if (atLeast >= wanted) {
            threshold = n;
            break;
        }
    }
    // Window maxima and minima, separably: first along each row over the
    // window's columns, then down the columns over its rows.  Edge pixels
    // take part only in the windows of edge pixels; elsewhere they count as
    // 0 for the maximum and 65535 for the minimum, which change nothing.
    const Kernel& k = m_kernel;
    PlaneBuffer16 &rowHi = wk.rowHi, &rowLo = wk.rowLo, &rowHiPlain = wk.rowHiPlain, &rowLoPlain = wk.rowLoPlain;
    if (!rowHi.Create(w, h) || !rowLo.Create(w, h) || !rowHiPlain.Create(w, h) || !rowLoPlain.Create(w, h)) return 0;
    if (!RunRows(this, h, [&](int32_t r0, int32_t r1) {
            for (int32_t r = r0; r < r1; ++r) {
                const size_t row = size_t(r) * W;
                for (int32_t c = 0; c < w; ++c) {
                    // The same offsets as the taps of m_kernel, cut at the plane's sides: width 5
                    // with anchor 2 covers columns 0 to 2 at c = 0.
                    const int32_t xa = std::max(0, c - k.anchorX), xb = std::min(w - 1, c - k.anchorX + k.width - 1);
                    int32_t hi = 0, lo = 65535, hiPlain = 0, loPlain = 65535;
                    for (int32_t x = xa; x <= xb; ++x) {
                        const int32_t v = g.pixels[row + size_t(x)];
                        hi = std::max(hi, v);
                        lo = std::min(lo, v);
                        if (edge[row + size_t(x)] <= threshold) {
                            hiPlain = std::max(hiPlain, v);
                            loPlain = std::min(loPlain, v);
                        }
                    }
                    rowHi.pixels[row + size_t(c)] = static_cast<uint16_t>(hi);
                    rowLo.pixels[row + size_t(c)] = static_cast<uint16_t>(lo);
                    rowHiPlain.pixels[row + size_t(c)] = static_cast<uint16_t>(hiPlain);
                    rowLoPlain.pixels[row + size_t(c)] = static_cast<uint16_t>(loPlain);
                }
            }
            return 1;
        }, 4))
        return 0;
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0; r < r1; ++r) {
            const int32_t ya = std::max(0, r - k.anchorY), yb = std::min(h - 1, r - k.anchorY + k.height - 1);
            for (int32_t c = 0; c < w; ++c) {
                const size_t at = size_t(r) * W + size_t(c);
                const bool isEdge = edge[at] > threshold;
                const PlaneBuffer16& his = isEdge ? rowHi : rowHiPlain;
                const PlaneBuffer16& los = isEdge ? rowLo : rowLoPlain;
                int32_t hi = g.pixels[at], lo = hi;
                for (int32_t y = ya; y <= yb; ++y) {
                    hi = std::max<int32_t>(hi, his.pixels[size_t(y) * W + size_t(c)]);
                    lo = std::min<int32_t>(lo, los.pixels[size_t(y) * W + size_t(c)]);
                }
                // A maximum of 40000 and a minimum of 10000 give 156 x 256 + 39 = 39975.
                bounds.pixels[at] = static_cast<uint16_t>((hi >> 8) * 256 + (lo >> 8));
            }
        }
        return 1;
    }, 4);
}

// Refines r in place so that, once blurred, it comes closer to q; both are relative to 32768. Each
// step blurs r, takes what is still missing from q and adds that back through the mirrored kernel.
// A count of zero leaves r unchanged.
int CIterAntiBlur::PreIterate(const PlaneBuffer16& q, PlaneBuffer16& r, int32_t count, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16 &t = wk.t, &u = wk.u;
    // MakeResidual does not size its output, so u is created here; ApplyKernel creates t itself.
    if (!u.Create(r.width, r.height)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!ApplyKernel(m_kernel, r, t)) return 0;
        MakeResidual(q, t, u);
        if (!ApplyKernel(m_mirrored, u, t)) return 0;
        ApplyCorrection(nullptr, r, t, 100);
    }
    return 1;
}

int CIterAntiBlur::Deconvolve(const PlaneBuffer16& g, PlaneBuffer16& f, int32_t p, int32_t* constrained, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16 &r = wk.r, &q = wk.q, &bounds = wk.bounds;
    if (!f.CopyFrom(g) || !q.Create(g.width, g.height)) return 0;
    // The limits come from the observed plane, before f is altered, and stay fixed through all the
    // rounds.
    if (!BuildConstraintMap(g, bounds, &wk)) return 0;
    if (p > 0) {
        // Unconstrained: the correction x (about 32768) is refined p times
        // against the residual of the first model, then added.
        if (!ApplyKernel(m_kernel, f, r)) return 0;
        MakeResidual(g, r, q);
        if (!PreIterate(q, r, p, &wk)) return 0;
        ApplyCorrection(nullptr, f, r, 100);
    }
    // With 9 iterations luma gets 9 pre-iterations and 8 rounds, the chroma channels 3 and 4. With
    // 0 iterations the comparison holds for all three channels, and each gets 8 rounds.
    const int32_t rounds = p >= params.iterations ? 8 : 4;
    const int32_t reach = ModeReach(params.mode);
    if (constrained) *constrained = reach < 0 ? 0 : rounds;
    if (reach < 0) return 1;
    for (int32_t i = 0; i < rounds; ++i) {
        if (!ApplyKernel(m_kernel, f, r)) return 0;
        MakeResidual(g, r, q);
        if (!ApplyKernel(m_mirrored, q, r)) return 0;
        ApplyCorrection(&bounds, f, r, reach);
    }
    return 1;
}

// Builds a kernel from the difference between two successive expansions of the blur kernel's
// shape. The margin of two on each side gives both expansions room, and the anchor moves by two to
// stay on the same weight: a 3 x 3 kernel anchored at 1 becomes 7 x 7 anchored at 3.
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
    // Dividing by the sum makes the ring pass a weighted mean of the gradients. An empty ring
    // would mean a zero divisor; it is reported as false, and SuppressHalos then fails the band.
    ring.divisor = sum;
    return sum != 0;
}

int CIterAntiBlur::SuppressHalos(PlaneBuffer16& f, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    PlaneBuffer16 &G = wk.gradient, &A = wk.rim, &B = wk.weights;
    if (!G.Create(f.width, f.height) || !B.Create(f.width, f.height)) return 0;
    GradientPlane(f, G);
    Kernel ring;
    if (!BuildRingKernel(ring)) return 0;
    if (!ApplyKernel(ring, G, A)) return 0;
    // With HaloWeights taking off 1.5 G, the raw weight is A - G / 2 unless the sum saturates: a
    // ring mean of 3000 around a gradient of 400 gives 3400 - 600 = 2800. Smooth pixels close to
    // strong edges are thus blurred most, while the edges themselves are largely spared.
    AddPlanes(A, G, B);
    HaloWeights(B, G);
    return BlendBlurByWeights(f, B);
}
