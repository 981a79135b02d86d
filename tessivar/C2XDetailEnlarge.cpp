/*
 * Doubles an image and then sharpens it near edges with fine detail taken from the source itself.
 * Run takes the steps in a fixed order, because each reads buffers that earlier ones left in the
 * object: the detail layer, the doubled image, its edge map and the widened edge map.
 * TransferDetail then goes over the doubled image block by block, asks FindBestMatch for a similar
 * source block and lets ApplyDetail add that block's detail. Matching reads the untouched doubled
 * image, while the additions go into a separate copy, so block rows can run in parallel.
 */
#include "tessivar/C2XDetailEnlarge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "algorithms/geometry/CImageSize.h"
#include "core/kernels/IntKernel.h"
#include "tessivar/TessivarEnlarger.h"

namespace {

constexpr int32_t kBlock = 8;
constexpr int32_t kSearch = 6;
// Stays above kApplyBelow even after FindBestMatch divides it by 65536 (about 152588), so a block
// for which no candidate was taken gets no detail.
constexpr double kNoMatch = 10000000000.0;
constexpr double kEmptyBlock = 100000000.0;
// Costs are squared differences in 8-bit levels, summed over three channels: 10000 stands for a
// weighted root mean square difference of 100 levels.
constexpr double kApplyBelow = 10000.0;

}  // namespace

int32_t C2XDetailEnlarge::DetailCurveAt(int32_t i)
{
    const int32_t a = std::abs(i);
    int32_t v;
    if (a < 12) {
        // The boost fades out as the detail grows: b falls from 252 at 0 to 21 at 11 and would
        // reach 0 at 12, where the unchanged range takes over. For a = 4, b is 168 and v is 4 *
        // 424 / 256 = 6.
        const int32_t b = 252 - 21 * a;
        v = (2 * a * b + a * (256 - b)) / 256;
    } else if (a <= 16) {
        v = a;
    } else {
        // Strong detail is compressed to avoid halos: 116 gives 16 + 10 = 26, and 128, the largest
        // magnitude in the table, also ends at 26.
        v = static_cast<int32_t>(16 + std::sqrt(static_cast<double>(a - 16)));
    }
    return i < 0 ? -v : v;
}

C2XDetailEnlarge::C2XDetailEnlarge()
{
    for (int k = 0; k < 256; ++k) m_curve[k] = DetailCurveAt(k - 128);
}

// Stores source minus blur around a neutral 32768, so that signed detail fits unsigned samples;
// differences beyond that range saturate. ApplyDetail subtracts the same 32768 again.
int C2XDetailEnlarge::ExtractDetail(const PixelBuffer16& src)
{
    static const int32_t weights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    IntKernel blur;
    blur.weights = weights;
    blur.divisor = 16;
    blur.width = 3;
    blur.height = 3;
    blur.centreX = 1;
    blur.centreY = 1;
    PixelBuffer16 blurred;
    if (!blur.Apply16(src, blurred)) return 0;
    SetProgress(3);
    if (!m_detail.Create(src.width, src.height)) return 0;
    return ::RunRows(this, src.height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint16_t* s = src.Row(y);
            const uint16_t* b = blurred.Row(y);
            uint16_t* d = m_detail.Row(y);
            for (size_t i = 0; i < static_cast<size_t>(src.width) * 4; i += 4) {
                for (int c = 0; c < 3; ++c)
                    d[i + c] = static_cast<uint16_t>(std::clamp(s[i + c] - b[i + c] + 32768, 0, 65535));
                d[i + 3] = s[i + 3];
            }
        }
        return 1;
    });
}

int C2XDetailEnlarge::UpscaleSource(const PixelBuffer16& src)
{
    CImageSize size;
    size.SetParent(this, 0, 0);
    // An empty range keeps the enlarger from reporting progress of its own; this class sets 5 when
    // the step is over.
    size.rangeLow = 0;
    size.rangeHigh = 0;
    size.block.clearEdges = 1;
    size.block.reserved = 0;
    // Exactly twice the size takes the enlarger's spline path without a bicubic step. Enlarge must
    // not be routed back through TessivarEnlarger::Double, which runs this class and would
    // recurse.
    if (!TessivarImageEnlarger().Enlarge(size, src, m_enlarged, src.width * 2, src.height * 2)) return 0;
    if (size.WasCancelled() || CheckCancel()) return 0;
    SetProgress(5);
    return 1;
}

int C2XDetailEnlarge::BuildEdgeMap()
{
    MaskBuffer8 grey;
    // Zeroed because the loops below skip the one-pixel border, which therefore counts as having
    // no edge; an image under three pixels high keeps an empty map.
    if (!m_enlarged.ToGrayMask(&grey) || !m_edges.CreateZeroed(m_enlarged.width, m_enlarged.height)) return 0;
    const int32_t w = grey.width, h = grey.height;
    if (h < 3) {
        SetProgress(8);
        return 1;
    }
    // Rows 1 .. h - 2, each on its own.
    const auto rows = [&](int32_t first, int32_t end) {
        for (int32_t y = first + 1; y < end + 1; ++y) {
            const uint8_t* r0 = grey.Row(y - 1);
            const uint8_t* r1 = grey.Row(y);
            const uint8_t* r2 = grey.Row(y + 1);
            uint8_t* out = m_edges.Row(y);
            for (int32_t x = 1; x + 1 < w; ++x) {
                const int a = r0[x - 1], b = r0[x], c = r0[x + 1];
                const int d = r1[x - 1], f = r1[x + 1];
                const int g = r2[x - 1], hh = r2[x], k = r2[x + 1];
                // Compares the sums of three neighbours on opposite sides in four directions and
                // keeps the largest. Dividing by 3 brings the maximum of 765 back to 255. A step
                // from 10 to 40 just left of the pixel gives |30 - 120| / 3 = 30.
                const int e = std::max({std::abs((a + d + g) - (c + f + k)), std::abs((a + b + c) - (g + hh + k)),
                                        std::abs((a + b + d) - (f + hh + k)), std::abs((b + c + f) - (d + g + hh))});
                out[x] = static_cast<uint8_t>(e / 3);
            }
        }
        return 1;
    };
    if (!::RunRows(this, h - 2, rows)) return 0;
    SetProgress(8);
    return 1;
}

// Takes the maximum of each pixel and its left, upper and upper-left neighbours, so edges grow one
// pixel to the right and down. The result caps the detail in ApplyDetail, while FindBestMatch
// weighs with the narrower map.
int C2XDetailEnlarge::DilateEdgeMap()
{
    if (!m_dilated.Create(m_edges.width, m_edges.height)) return 0;
    const auto rows = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint8_t* up = y > 0 ? m_edges.Row(y - 1) : nullptr;
            const uint8_t* row = m_edges.Row(y);
            uint8_t* out = m_dilated.Row(y);
            for (int32_t x = 0; x < m_edges.width; ++x) {
                uint8_t m = row[x];
                if (x > 0) m = std::max(m, row[x - 1]);
                if (up) {
                    m = std::max(m, up[x]);
                    if (x > 0) m = std::max(m, up[x - 1]);
                }
                out[x] = m;
            }
        }
        return 1;
    };
    if (!::RunRows(this, m_edges.height, rows)) return 0;
    SetProgress(10);
    return 1;
}

C2XDetailEnlarge::Match C2XDetailEnlarge::FindBestMatch(int32_t x, int32_t y, int32_t n) const
{
    if (n == 0) n = kBlock;
    Match best;
    const int32_t EW = m_enlarged.width, EH = m_enlarged.height;
    const int32_t W = m_src->width, H = m_src->height;
    // A block over the right or bottom border is compared by its inside part; one wholly outside
    // returns a cost too high to be applied.
    const int32_t bw = std::min(n, EW - x), bh = std::min(n, EH - y);
    if (bw <= 0 || bh <= 0) {
        best.cost = kEmptyBlock;
        return best;
    }
    // The edge weights are the block's own, whatever the candidate: with
    // none at all every candidate would be skipped.
    int64_t weightSum = 0;
    for (int32_t dy = 0; dy < bh; ++dy) {
        const uint8_t* e = m_edges.Row(y + dy) + x;
        for (int32_t dx = 0; dx < bw; ++dx) weightSum += e[dx];
    }
    double bestCost = kNoMatch;
    if (weightSum > 0) {
        // The candidates lie around the block's halved position, and the upper bounds are
        // exclusive: for x = 100 well inside the image, u runs from 44 to 55. Near the far borders
        // the bound becomes W - bw or H - bh, so that reads stay inside the source. A source no
        // larger than the block leaves the range empty.
        const int32_t v0 = std::max(0, y / 2 - kSearch);
        const int32_t v1 = y / 2 + bh + kSearch >= H ? H - bh : y / 2 + kSearch;
        const int32_t u0 = std::max(0, x / 2 - kSearch);
        const int32_t u1 = x / 2 + bw + kSearch >= W ? W - bw : x / 2 + kSearch;
        // The best candidate's sum so far: a candidate whose partial sum
        // already reaches it cannot win (sums only grow, and ties keep the
        // first), so its remaining rows are skipped.
        uint64_t bestTotal = UINT64_MAX;
        for (int32_t v = v0; v < v1; ++v)
            for (int32_t u = u0; u < u1; ++u) {
                // Integer sums: exact, so the order of summing cannot matter.
                uint64_t total = 0;
                for (int32_t dy = 0; dy < bh && total < bestTotal; ++dy) {
                    const uint16_t* s = m_src->At(u, v + dy);
                    const uint16_t* p = m_enlarged.At(x, y + dy);
                    const uint8_t* e = m_edges.Row(y + dy) + x;
                    // D < 2^18 and D x w < 2^26: one widening 32 x 32 -> 64
                    // product a pixel, which vectorises.
                    for (int32_t dx = 0; dx < bw; ++dx) {
                        const auto D = static_cast<uint32_t>(std::abs(s[dx * 4] - p[dx * 4]) +
                                                             std::abs(s[dx * 4 + 1] - p[dx * 4 + 1]) +
                                                             std::abs(s[dx * 4 + 2] - p[dx * 4 + 2]));
                        total += static_cast<uint64_t>(D * e[dx]) * D;
                    }
                }
                if (total >= bestTotal) continue;
                const double cost = static_cast<double>(total) / static_cast<double>(weightSum);
                if (cost < bestCost) {
                    bestTotal = total;
                    bestCost = cost;
                    best.u = u;
                    best.v = v;
                }
            }
    }
    // Turns squared 16-bit differences into squared 8-bit ones (256 * 256): a uniform difference
    // sum of 2560 per pixel costs 100.
    best.cost = bestCost * (1.0 / 65536);
    return best;
}

// Expects (u, v) from FindBestMatch for the same x, y and n: its clipping matches the loop limits
// here, which keeps the detail reads inside the source. Alpha is left alone.
void C2XDetailEnlarge::ApplyDetail(int32_t x, int32_t y, int32_t n, int32_t weight, int32_t u, int32_t v,
                                   PixelBuffer16& out) const
{
    for (int32_t dy = 0; dy < n && y + dy < out.height; ++dy)
        for (int32_t dx = 0; dx < n && x + dx < out.width; ++dx) {
            // A zero in the widened map makes the limit 0 and picks the curve's zero entry, so
            // flat pixels inside a matched block stay as they are.
            const int32_t limit = m_dilated.Row(y + dy)[x + dx] * 256;
            const uint16_t* d = m_detail.At(u + dx, v + dy);
            uint16_t* o = out.At(x + dx, y + dy);
            for (int c = 0; c < 3; ++c) {
                const int32_t f = d[c] - 32768;
                const int32_t h = f < 0 ? -std::min(-f, limit) : std::min(f, limit);
                // With detail 33792 and enough edge strength, h is 1024, the index 132 and the
                // curve entry 6; a weight of 253 then adds 1518.
                o[c] = static_cast<uint16_t>(std::clamp(o[c] + weight * m_curve[(h + 32768) >> 8], 0, 65535));
            }
        }
}

int C2XDetailEnlarge::TransferDetail(PixelBuffer16& out)
{
    const int32_t EH = m_enlarged.height, EW = m_enlarged.width;
    const int32_t blockRows = (EH + kBlock - 1) / kBlock;
    std::atomic<int32_t> done{0};
    // Full strength, 256, at cost 0, falling linearly towards 0 at kApplyBelow: cost 100 gives
    // 253, cost 5000 gives 128.
    const auto weightOf = [](double c) { return static_cast<int32_t>(256 - c * 256 / kApplyBelow); };
    // Each block row writes only its own rows of `out` and reads the
    // source, the detail and the edge maps: the rows are independent.
    const int ok = ::RunRows(this, blockRows, [&](int32_t r0, int32_t r1) {
        for (int32_t r = r0; r < r1; ++r) {
            if (CheckCancel()) return 0;
            const int32_t y = r * kBlock;
            for (int32_t x = 0; x < EW; x += kBlock) {
                const Match m8 = FindBestMatch(x, y, kBlock);
                if (m8.cost < kApplyBelow) {
                    ApplyDetail(x, y, kBlock, weightOf(m8.cost), m8.u, m8.v, out);
                    continue;
                }
                // A block that matches nowhere as a whole may still match in a 4 x 4 part. A block
                // without edges fails here too, since its weight sum is zero at either size.
                static const int32_t quarter[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
                for (const auto& q : quarter) {
                    const Match m4 = FindBestMatch(x + q[0], y + q[1], 4);
                    if (m4.cost < kApplyBelow) {
                        ApplyDetail(x + q[0], y + q[1], 4, weightOf(m4.cost), m4.u, m4.v, out);
                        break;
                    }
                }
            }
            const int32_t finished = done.fetch_add(1);
            // Maps the finished block rows to 10 .. 100; 720 is 90 times the block size of 8, so
            // it must change with kBlock. With EH = 1600, the last of 200 rows reports 99.
            SetProgress(static_cast<int32_t>(720LL * finished / EH + 10));
        }
        return 1;
    });
    return ok && !WasCancelled() ? 1 : 0;
}

int C2XDetailEnlarge::Run()
{
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels() || src == dst) return 0;
    // The doubled image must stay within the largest side an image may have.
    if (src->width > kMaxResizeSide / 2 || src->height > kMaxResizeSide / 2) return 0;
    // FindBestMatch reads the source through this pointer, so it must be set before
    // TransferDetail; it is cleared afterwards because the object does not own the image.
    m_src = src;
    PixelBuffer16 result;
    const int ok = ExtractDetail(*src) && !CheckCancel() && UpscaleSource(*src) && BuildEdgeMap() && DilateEdgeMap() &&
                   !CheckCancel() && result.CopyFrom(m_enlarged) && TransferDetail(result);
    m_src = nullptr;
    if (!ok || WasCancelled()) return 0;
    dst->Swap(result);
    return 1;
}
