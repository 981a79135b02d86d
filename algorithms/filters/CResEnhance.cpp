/*
 * Steepens edges by moving a pixel's luma away from the middle of the range found in a small
 * window around it, more strongly where an edge mask is high. Run turns the strength into a radius
 * and a window, which must be set before any band starts because the bands share them. A band
 * builds its mask from a gray copy, then changes luma in a YCbCr copy and converts back just the
 * pixels that moved. Results stay within the window's own minimum and maximum, so no halos appear.
 */
#include "algorithms/filters/CResEnhance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/pixels/MaskBuffer8.h"

// Gives 3..8, or 0 for a strength that is not finite, which Run treats as failure. A strength of
// 1.5 gives 4.5 and so 4. Large values are caught before the cast, where they would not fit an
// integer.
int32_t CResEnhance::RadiusFor(double s)
{
    if (!std::isfinite(s)) return 0;
    const double r = 2.0 * s * s;
    if (!(r < 8.0)) return 8;
    return std::max<int32_t>(3, static_cast<int32_t>(r));
}

CResEnhance::Window CResEnhance::WindowFor(int32_t radius)
{
    // Record a (from 2): its threshold starts at 0 and grows by
    // (a - 1) / 2 + 1 to the next record.
    int32_t threshold = 0;
    int32_t a = 2;
    // Radius 3 stops at a = 4 and gives {-1, 1, -1, 1}; radius 8 stops at a = 6 and gives {-1, 2,
    // -1, 2}. Upper limits are exclusive, so these are windows of 2 x 2 and 3 x 3 pixels.
    while (threshold < radius && threshold < 256) {
        threshold += (a - 1) / 2 + 1;
        ++a;
    }
    return {-(a / 4), (a + 2) / 4, -((a + 1) / 4), (a + 3) / 4};
}

int CResEnhance::Run()
{
    if (m_blockSet) {
        EdgeShrinkParams p;
        m_block.Read(p, Parameters());
        strength = p.strength;
    }
    radius = RadiusFor(strength);
    if (radius == 0) return 0;
    m_window = WindowFor(radius);
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16* src = Source();
    // An overlap of 16 rows is ample: the window and the mask reach one row up or down, and the
    // border rows that ShrinkEdges skips inside the image fall into the overlap.
    if (!src->HasPixels() || !PrepareBands(16, 0)) return 0;
    const std::vector<BandTask> tasks = BandTasks();
    if (tasks.size() == 1) {
        // One task over the whole image: run it here.
        BandTask task = tasks[0];
        task.sourceBand = const_cast<PixelBuffer16*>(src);
        task.destBand = dst;
        PixelBuffer16 original;
        const bool inPlace = src == dst;
        // In place, this copy is both the source of the band and what a failed or cancelled run
        // puts back.
        if (inPlace && !original.CopyFrom(src)) return 0;
        if (inPlace) task.sourceBand = &original;
        const int ok = ProcessBand(&task) && !WasCancelled();
        if (!ok) dst->CopyFrom(inPlace ? &original : src);  // nothing half done
        return ok;
    }
    return RunBands(this) && !WasCancelled() ? 1 : 0;
}

int CResEnhance::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    MaskBuffer8 mask;
    if (!BuildEdgeMask(*task->sourceBand, mask)) return 0;
    return ShrinkEdges(*task->sourceBand, *task->destBand, mask);
}

// The mask takes the larger of the horizontal and vertical differences between three-pixel sums.
// Differences below 17 count as flat, 136 gives 127, and 255 or more gives 253. The outermost
// pixels keep the 0 set here, as does the whole mask of an image under 3 pixels wide or high.
int CResEnhance::BuildEdgeMask(const PixelBuffer16& src, MaskBuffer8& mask)
{
    MaskBuffer8 g;
    if (!src.ToGrayMask(&g) || !mask.Create(src.width, src.height)) return 0;
    std::memset(mask.pixels, 0, mask.size);
    const int32_t w = src.width, h = src.height;
    if (w < 3 || h < 3) return 1;
    auto at = [&](int32_t x, int32_t y) -> int32_t { return g.pixels[static_cast<size_t>(y) * w + x]; };
    return RunRows(this, h - 2, [&](int32_t first, int32_t end) {
        // The pass counts h - 2 rows from 0, so the shift by one leaves out the first and last
        // image row.
        for (int32_t y = first + 1; y < end + 1; ++y) {
            uint8_t* out = mask.pixels + static_cast<size_t>(y) * w;
            for (int32_t x = 1; x < w - 1; ++x) {
                const int32_t gx = (at(x - 1, y - 1) + at(x - 1, y) + at(x - 1, y + 1)) -
                                   (at(x + 1, y - 1) + at(x + 1, y) + at(x + 1, y + 1));
                const int32_t gy = (at(x - 1, y - 1) + at(x, y - 1) + at(x + 1, y - 1)) -
                                   (at(x - 1, y + 1) + at(x, y + 1) + at(x + 1, y + 1));
                const int32_t m = std::max(std::abs(gx), std::abs(gy));
                out[x] = static_cast<uint8_t>(m < 17 ? 0 : (m < 256 ? (m - 16) * 255 / 240 : 253));
            }
        }
        return 1;
    }, 16);
}

int CResEnhance::ShrinkEdges(const PixelBuffer16& src, PixelBuffer16& dst, const MaskBuffer8& mask)
{
    PixelBuffer16 y;
    if (!y.CopyFrom(src)) return 0;
    y.ConvertToYCbCr();
    // Pixels that are not rewritten below, such as the borders, keep this copy of the source.
    if (&dst != &src && !dst.CopyFrom(src)) return 0;
    const int32_t w = src.width, h = src.height;
    const Window win = m_window;
    const int32_t winW = win.x1 - win.x0;
    auto luma = [&](int32_t x, int32_t yy) -> int32_t { return y.At(x, yy)[2]; };  // Y in the red slot
    // Rows are limited so that the window never leaves the image. An image too small for it ends
    // as a plain copy, which counts as success.
    const int32_t firstRow = -win.y0, endRow = h - win.y1;  // rows firstRow .. endRow - 1
    if (endRow <= firstRow || w - win.x1 <= -win.x0) return 1;
    return RunRows(this, endRow - firstRow, [&](int32_t a, int32_t b) {
        // Buffers belong to one call of the row pass, so parallel calls do not share them.
        std::vector<int32_t> colMin(static_cast<size_t>(w)), colMax(static_cast<size_t>(w));
        std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
        for (int32_t yy = firstRow + a; yy < firstRow + b; ++yy) {
            // Minimum and maximum over the window's rows, per column ...
            for (int32_t x = 0; x < w; ++x) {
                int32_t lo = 65535, hi = 0;
                for (int32_t r = yy + win.y0; r < yy + win.y1; ++r) {
                    lo = std::min(lo, luma(x, r));
                    hi = std::max(hi, luma(x, r));
                }
                colMin[static_cast<size_t>(x)] = lo;
                colMax[static_cast<size_t>(x)] = hi;
            }
            // ... then over its columns.
            const uint8_t* m = mask.pixels + static_cast<size_t>(yy) * w;
            // New luma goes into this separate row, while y stays unchanged: the windows of the
            // following rows, perhaps on other threads, still need the original values.
            std::memcpy(row.data(), y.Row(yy), row.size() * 2);
            bool changed = false;
            for (int32_t x = -win.x0; x < w - win.x1; ++x) {
                int32_t lo = 65535, hi = 0;
                for (int32_t c = x + win.x0; c < x + win.x0 + winW; ++c) {
                    lo = std::min(lo, colMin[static_cast<size_t>(c)]);
                    hi = std::max(hi, colMax[static_cast<size_t>(c)]);
                }
                const int32_t mid = (lo + hi) >> 1;
                const int32_t e = luma(x, yy);
                // The share k of the pushed value runs from 64 in flat parts to 206 at a mask of
                // 253, out of 256.
                const int32_t k = ((m[x] * 144) >> 8) + 64;
                const int32_t c = e + (((e - mid) * 500) >> 8);
                // With lo = 10000, hi = 20000 and e = 16000, mid is 15000 and c is 17953; a mask
                // of 0 gives 16488, one of 253 gives 17571. The window includes the pixel itself,
                // so lo <= e <= hi holds.
                const int32_t v = std::clamp(((256 - k) * e + k * c) >> 8, lo, hi);
                if (v != e) {
                    row[static_cast<size_t>(x) * 4 + 2] = static_cast<uint16_t>(v);
                    changed = true;
                }
            }
            if (!changed) continue;
            // Back to RGB for this row; pixels whose luma stayed keep their
            // exact source value.
            PixelBuffer16 one;
            if (!one.Create(w, 1)) return 0;
            std::memcpy(one.pixels, row.data(), one.size);
            one.ConvertFromYCbCr();
            uint16_t* out = dst.Row(yy);
            const uint16_t* yrow = y.Row(yy);
            for (int32_t x = 0; x < w; ++x)
                if (row[static_cast<size_t>(x) * 4 + 2] != yrow[static_cast<size_t>(x) * 4 + 2])
                    std::memcpy(out + static_cast<size_t>(x) * 4, one.pixels + static_cast<size_t>(x) * 4, 6);
        }
        return 1;
    }, 8);
}
