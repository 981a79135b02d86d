/*
 * Enlarges images through a spline doubling, a 12-tap bicubic resize and an optional
 * edge-tightening pass. Enlarge hands sizes below a doubling in width, or not larger on both
 * sides, to the owner's smooth resize; otherwise it doubles first and lets ResizeBicubic cover the
 * rest. The CImageSize owner carries the options, the cancel state and the progress range, which
 * Enlarge narrows for each step and then restores. Results are built in local buffers and swapped
 * in at the end, while Double goes to C2XDetailEnlarge instead.
 */
#include "tessivar/TessivarEnlarger.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "algorithms/filters/CResEnhance.h"
#include "tessivar/C2XDetailEnlarge.h"

// Offsets (dx, dy) from the source pixel at or before the sample point: a 4 x 4 square without its
// corners. ResizeBicubic adds 1 to each to index its clamped rows and columns, so the values must
// stay within -1 .. 2.
const int8_t kBicubicTapOffsets[kBicubicTaps][2] = {{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},
                                                     {-1, 1}, {0, 1},  {1, 1},  {2, 1}, {0, 2}, {1, 2}};

double BicubicProfile(double d)
{
    // Catmull-Rom (Keys, a = -0.5) as a function of the radial distance.
    constexpr double a = -0.5;
    d = std::fabs(d);
    // The two pieces meet at 0 for d = 1, and the outer one ends at 0 for d = 2. Between them it
    // is negative (-0.0625 at 1.5), which sharpens but can overshoot.
    if (d < 1) return ((a + 2) * d - (a + 3)) * d * d + 1;
    if (d < 2) return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a;
    return 0;
}

namespace {

std::unique_ptr<BicubicTable> MakeTable()
{
    auto table = std::make_unique<BicubicTable>();
    // The profile sampled every 1/64 pixel; distances of 2 and more weigh 0.
    double profile[129];
    for (int k = 0; k <= 128; ++k) profile[k] = k >= 128 ? 0.0 : BicubicProfile(k / 64.0);
    for (int pv = 0; pv < kBicubicPhases; ++pv)
        for (int ph = 0; ph < kBicubicPhases; ++ph) {
            double raw[kBicubicTaps], total = 0;
            for (int t = 0; t < kBicubicTaps; ++t) {
                const double dx = kBicubicTapOffsets[t][0] - ph / 64.0;
                const double dy = kBicubicTapOffsets[t][1] - pv / 64.0;
                // The weight depends on the tap's straight distance, rounded to 1/64 pixel, and is
                // not a product of a horizontal and a vertical weight.
                const int k = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy) * 64));
                raw[t] = profile[std::min(k, 128)];
                total += raw[t];
            }
            int32_t sum = 0;
            for (int t = 0; t < kBicubicTaps; ++t) {
                // Normalised to about 256. At phase (0, 0) the centre gets 325 and the three
                // diagonal taps -23 each, so even a sample exactly on a source pixel is not a
                // plain copy.
                const auto w = static_cast<int16_t>(std::lround(raw[t] * 256 / total));
                table->weight[pv][ph][t] = w;
                sum += w;
            }
            // Rounding can move the sum off 256, so the true sum is kept as the divisor; that way
            // a flat area keeps its exact value.
            table->sum[pv][ph] = sum;
        }
    return table;
}

}  // namespace

const BicubicTable& BuildBicubicTable()
{
    // Built on the first call and shared from then on; ResizeBicubic fetches it before its rows
    // are split up, so the row workers just read it.
    static const std::unique_ptr<BicubicTable> table = MakeTable();
    return *table;
}

int ResizeBicubic(CImageSize& owner, const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    const int32_t sw = src->width, sh = src->height;
    if (W == sw && H == sh) return src == dst ? 1 : dst->CopyFrom(src);
    const BicubicTable& table = BuildBicubicTable();
    // Per target column: the four source columns x0 - 1 .. x0 + 2, clamped,
    // and the horizontal phase; per row likewise.
    struct Axis {
        int32_t at[4];
        int32_t phase;
    };
    std::vector<Axis> cols, rows;
    try {
        cols.resize(static_cast<size_t>(W));
        rows.resize(static_cast<size_t>(H));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Maps a target index to the source without a half-pixel shift. Going from 100 to 250, index 7
    // falls at 2.8: phase 51 and source pixels 1 to 4. Clamping repeats the border pixels.
    auto axis = [](int32_t i, double c, int32_t n) {
        const double p = i * c;
        const auto g = static_cast<int32_t>(p);
        Axis a{};
        a.phase = std::clamp(static_cast<int32_t>((p - g) * 64), 0, 63);
        for (int k = 0; k < 4; ++k) a.at[k] = std::clamp(g - 1 + k, 0, n - 1);
        return a;
    };
    const double cx = static_cast<double>(sw) / W, cy = static_cast<double>(sh) / H;
    for (int32_t j = 0; j < W; ++j) cols[static_cast<size_t>(j)] = axis(j, cx, sw);
    for (int32_t i = 0; i < H; ++i) rows[static_cast<size_t>(i)] = axis(i, cy, sh);
    // A separate result lets src and dst be the same image and leaves dst untouched on failure or
    // cancel.
    PixelBuffer16 result;
    if (!result.Create(W, H)) return 0;
    const int32_t low = owner.rangeLow, high = owner.rangeHigh;
    // An empty or negative range means that the caller wants no progress from this step.
    const bool reports = low >= 0 && high > low;
    std::atomic<int32_t> done{0};
    const int ok = ::RunRows(&owner, H, [&](int32_t y0, int32_t y1) {
        for (int32_t i = y0; i < y1; ++i) {
            if (i % 40 == 0) {
                if (reports) owner.SetProgress(static_cast<int32_t>(low + static_cast<int64_t>(high - low) * done.load() / H));
                if (owner.CheckCancel()) return 0;
            }
            const Axis& r = rows[static_cast<size_t>(i)];
            // Source rows y0 - 1 .. y0 + 2, as the taps name them (dy + 1).
            const uint16_t* line[4];
            for (int k = 0; k < 4; ++k) line[k] = src->Row(r.at[k]);
            uint16_t* out = result.Row(i);
            for (int32_t j = 0; j < W; ++j) {
                const Axis& c = cols[static_cast<size_t>(j)];
                const int16_t* w = table.weight[r.phase][c.phase];
                const int32_t sum = table.sum[r.phase][c.phase];
                int32_t acc[4] = {0, 0, 0, 0};
                for (int t = 0; t < kBicubicTaps; ++t) {
                    const uint16_t* p = line[kBicubicTapOffsets[t][1] + 1] +
                                        static_cast<size_t>(c.at[kBicubicTapOffsets[t][0] + 1]) * 4;
                    for (int ch = 0; ch < 4; ++ch) acc[ch] += w[t] * static_cast<int32_t>(p[ch]);
                }
                // Negative weights can push the sum below 0 or above 65535, hence the clamp. Alpha
                // is filtered like the colours.
                for (int ch = 0; ch < 4; ++ch)
                    out[static_cast<size_t>(j) * 4 + ch] = static_cast<uint16_t>(std::clamp(acc[ch] / sum, 0, 65535));
            }
            done.fetch_add(1);
        }
        return 1;
    });
    if (!ok || owner.WasCancelled()) return 0;
    dst->Swap(result);
    return 1;
}

int TessivarEnlarger::Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                              int32_t H) const
{
    if (!src.HasPixels() || W < 1 || H < 1 || W > kMaxResizeSide || H > kMaxResizeSide) return 0;
    const int32_t sw = src.width, sh = src.height;
    if (W == sw && H == sh) return &src == &dst ? 1 : dst.CopyFrom(&src);
    // Taken from the width alone: 100 x 100 to 300 x 150 counts as 3, is doubled to 200 x 200 and
    // then resized to the target, which shrinks the height again.
    const double s = static_cast<double>(W) / sw;
    if (!(W > sw && H > sh) || s < 2) return owner.ResizeSmooth(&src, &dst, W, H);
    if (sw > std::numeric_limits<int32_t>::max() / 2 || sh > std::numeric_limits<int32_t>::max() / 2) return 0;

    const int32_t low = owner.rangeLow, high = owner.rangeHigh;
    const bool reports = low >= 0 && high > low;
    const int64_t span = static_cast<int64_t>(high) - low;
    // For a range of 0 to 100, the doubling reports up to 30, the bicubic step up to 70 and the
    // edge pass the remainder.
    const auto at = [&](int tenths) { return static_cast<int32_t>(low + span * tenths / 10); };
    // Each step reports into its own share of the owner's range.
    const auto range = [&](int32_t a, int32_t b) {
        if (!reports) return;
        owner.rangeLow = a;
        owner.rangeHigh = b;
    };
    const auto mark = [&](int tenths) {
        if (reports) owner.SetProgress(at(tenths));
    };
    PixelBuffer16 result;
    int ok = 0;
    // A non-zero value skips the spline doubling and goes to the target in one bicubic step.
    if (owner.block.reserved != 0) {
        range(low, at(7));
        ok = ResizeBicubic(owner, &src, &result, W, H);
    } else {
        PixelBuffer16 twice;
        range(low, at(3));
        ok = owner.ResizeBCSpline(&src, &twice, 2 * sw, 2 * sh, CImageSize::kSplineB, CImageSize::kSplineC);
        mark(3);
        // An exact doubling is finished here; 100 to 250 still needs the bicubic step from 200 to
        // 250.
        if (ok && W == 2 * sw && H == 2 * sh) {
            result.Swap(twice);
        } else if (ok) {
            range(at(3), at(7));
            ok = ResizeBicubic(owner, &twice, &result, W, H);
        }
    }
    // Restored before the failure check, so the caller gets its range back either way. A return
    // added between the first narrowing and this point would leave it narrowed.
    owner.rangeLow = low;
    owner.rangeHigh = high;
    if (!ok || owner.WasCancelled()) return 0;
    mark(7);
    if (owner.block.clearEdges) {
        // The pass writes into result, so it reads from a copy. Its strength is the width factor,
        // for example 2.5 for 100 to 250.
        PixelBuffer16 unshrunk;
        if (!unshrunk.CopyFrom(&result)) return 0;
        CResEnhance shrink;
        shrink.SetStrength(s);
        shrink.SetImages(&unshrunk, &result, nullptr);
        shrink.SetParent(&owner, reports ? at(7) : 0, reports ? high : 0);
        if (!shrink.Run() || shrink.WasCancelled()) return 0;
    }
    dst.Swap(result);
    return 1;
}

int TessivarEnlarger::Double(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst) const
{
    C2XDetailEnlarge twice;
    twice.SetParent(&owner, owner.rangeLow, owner.rangeHigh);
    // The cast is there for SetImages; C2XDetailEnlarge reads the source through a const pointer.
    // src and dst must be different images, or Run returns 0.
    twice.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
    return twice.Run() && !twice.WasCancelled() ? 1 : 0;
}

const ImageEnlarger& TessivarImageEnlarger()
{
    // One shared instance is enough, since the working state lives in the owner and in local
    // buffers.
    static const TessivarEnlarger enlarger;
    return enlarger;
}
