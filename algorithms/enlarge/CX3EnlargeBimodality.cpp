// The 3x enlargement's bimodality map, which steers the local contrast.
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/enlarge/X3EnlargeShared.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"

using namespace x3enlarge;

namespace {

// Counts, for n cells, whether the value lies below or above the cell's
// threshold.
BV_HOT_KERNEL void CountAgainst(const uint8_t* __restrict g, const uint8_t* __restrict T, uint8_t* __restrict below,
                                uint8_t* __restrict above, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        below[i] = static_cast<uint8_t>(below[i] + (g[i] < T[i]));
        above[i] = static_cast<uint8_t>(above[i] + (g[i] > T[i]));
    }
}

}  // namespace

int BuildBimodalityMap(CAlgorithm* algorithm, const MaskBuffer8& grey, MaskBuffer8& map)
{
    const int32_t w = grey.width, h = grey.height;
    if (!grey.HasPixels() || !map.Create(w, h)) return 0;
    std::memset(map.pixels, 128, map.size);
    if (h < 9 || w < 9) return 1;
    // Row by row over the inner columns, the 9 x 9 windows' extremes and
    // sums taken down the columns and then along the row, and the counts
    // below and above each window's threshold cell by cell: vector loops
    // over the row, the same integers as window by window.
    return RunRows(algorithm, h - 8, [&](int32_t r0, int32_t r1) {
        const size_t n = size_t(w - 8), W = size_t(w);
        std::vector<int32_t> colHi(W), colLo(W), colSum(W), hi(n), lo(n), sum(n);
        // The thresholds (0..255) and the counts (0..81) in bytes: the
        // counting loop then takes 32 cells a step on AVX2.
        std::vector<uint8_t> T(n), below(n), above(n);
        for (int32_t r = r0 + 4; r < r1 + 4; ++r) {
            const uint8_t* first = grey.Row(r - 4);
            for (size_t x = 0; x < W; ++x) colHi[x] = colLo[x] = colSum[x] = first[x];
            for (int32_t y = r - 3; y <= r + 4; ++y) {
                const uint8_t* g = grey.Row(y);
                for (size_t x = 0; x < W; ++x) {
                    colHi[x] = std::max<int32_t>(colHi[x], g[x]);
                    colLo[x] = std::min<int32_t>(colLo[x], g[x]);
                    colSum[x] += g[x];
                }
            }
            // Inner column c = i + 4 covers columns i .. i + 8.
            for (size_t i = 0; i < n; ++i) {
                hi[i] = colHi[i];
                lo[i] = colLo[i];
                sum[i] = colSum[i];
            }
            for (size_t d = 1; d <= 8; ++d)
                for (size_t i = 0; i < n; ++i) {
                    hi[i] = std::max(hi[i], colHi[i + d]);
                    lo[i] = std::min(lo[i], colLo[i + d]);
                    sum[i] += colSum[i + d];
                }
            for (size_t i = 0; i < n; ++i) {
                T[i] = static_cast<uint8_t>(((hi[i] + lo[i]) / 2 + sum[i] / 81) / 2);
                below[i] = above[i] = 0;
            }
            for (int32_t y = r - 4; y <= r + 4; ++y) {
                const uint8_t* g = grey.Row(y);
                for (size_t d = 0; d <= 8; ++d) CountAgainst(g + d, T.data(), below.data(), above.data(), n);
            }
            uint8_t* out = map.Row(r) + 4;
            for (size_t i = 0; i < n; ++i)
                if (lo[i] != hi[i]) out[i] = static_cast<uint8_t>(((81 - above[i]) * 255 / 81 + below[i] * 255 / 81) / 2);
        }
        return 1;
    });
}

int CX3Enlarge::PrepareLocalContrast(const PixelBuffer16& src)
{
    MaskBuffer8 &grey = m_grey, &map = m_bimodal, &blurred = m_bimodalBlurred;
    if (!src.ToGrayMask(&grey) || !BuildBimodalityMap(this, grey, map)) return 0;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.BlurMask(1.0, &map, &blurred)) return 0;
    map.Swap(blurred);
    return 1;
}
