// The 3x enlargement's local contrast: each 3x plane pulled toward the
// extremes of its neighbourhoods by the bimodality map.
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/enlarge/X3EnlargeShared.h"
#include "core/pixels/HotKernel.h"
#include "core/pixels/MaskBuffer8.h"

using namespace x3enlarge;

namespace {

// (v u + hi wMax + lo wMin) / (u + wMax + wMin), hi and lo the extremes
// of v and its four neighbours, over n pixels of a row with rows above and
// below and a pixel either side.  The numerator stays below 2^31 and the
// denominator at most 656, so the double quotient truncates to the integer
// one.
BV_HOT_KERNEL void PullTowardExtremes(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                                      const uint16_t* __restrict down, const int32_t* __restrict u,
                                      const int32_t* __restrict wMax, const int32_t* __restrict wMin,
                                      uint16_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = mid[i];
        const int32_t a = up[i], b = down[i], l = mid[i - 1], r = mid[i + 1];
        const int32_t hi = std::max(std::max(v, a), std::max(std::max(b, l), r));
        const int32_t lo = std::min(std::min(v, a), std::min(std::min(b, l), r));
        const int32_t num = v * u[i] + hi * wMax[i] + lo * wMin[i];
        const int32_t den = u[i] + wMax[i] + wMin[i];
        out[i] = static_cast<uint16_t>(static_cast<int32_t>(static_cast<double>(num) / static_cast<double>(den)));
    }
}

}  // namespace

int CX3Enlarge::PullIntoChannel(const PlaneBuffer16& plane, PixelBuffer16& dst, int channel)
{
    return PullInto(plane, &dst, nullptr, channel, false);
}

int CX3Enlarge::PullInto(const PlaneBuffer16& plane, PixelBuffer16* dst, PlaneBuffer16* outPlane, int channel,
                         bool split)
{
    const MaskBuffer8& map = m_bimodal;
    const int32_t w = map.width, h = map.height;
    if (plane.width != 3 * w || plane.height != 3 * h) return 0;
    if (dst && (dst->width != plane.width || dst->height != plane.height)) return 0;
    if (!dst && (&plane == outPlane || !outPlane->CreateWorking(plane.width, plane.height))) return 0;
    if (split)
        for (int ch = 0; ch < 2; ++ch)
            if (!m_colour[ch].HasPixels() || m_colour[ch].width != plane.width || m_colour[ch].height != plane.height)
                return 0;
    // With `split` out is the R plane beside the B and G ones: each row
    // written turns the row of the three into Y, Cb and Cr.
    const auto splitRows = [&](int32_t y0, int32_t y1) {
        const size_t at = size_t(y0) * size_t(plane.width), n = size_t(y1 - y0) * size_t(plane.width);
        if (split) SplitYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, outPlane->pixels + at, n);
    };
    if (h < 3 || w < 3) {
        if (dst) return PlaneToChannel(this, plane, *dst, channel);
        return RunRows(this, plane.height, [&](int32_t y0, int32_t y1) {
            const size_t at = size_t(y0) * size_t(plane.width);
            std::memcpy(outPlane->pixels + at, plane.pixels + at, size_t(y1 - y0) * size_t(plane.width) * 2);
            splitRows(y0, y1);
            return 1;
        }, 8);
    }
    // Indexed by 2 |t - 128|, which reaches 256 where the map is 0.
    int32_t pull[257];
    for (int x = 0; x <= 256; ++x) pull[x] = static_cast<int32_t>(std::trunc(200.0 * std::pow(x / 256.0, 1.5)));
    const size_t PW = size_t(plane.width);
    // Row by row of cells: the pixels of every inner cell (which all have
    // four neighbours) pulled toward the extremes of their neighbourhood by
    // the cell's weights (a cell without pull, u / u, keeps its values),
    // the outer ring as it is; each row written into the channel.
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        const int32_t n = 3 * (w - 2);
        std::vector<int32_t> U(static_cast<size_t>(n)), WMax(static_cast<size_t>(n)), WMin(static_cast<size_t>(n));
        std::vector<uint16_t> out(dst ? PW : 0);
        for (int32_t r = r0; r < r1; ++r) {
            const bool inner = r > 0 && r < h - 1;
            if (inner)
                for (int32_t c = 1; c <= w - 2; ++c) {
                    const int32_t t = map.Row(r)[c];
                    const int32_t d = std::abs(t - 128), u = 256 - 2 * d;
                    const int32_t wMin = t > 128 ? pull[2 * d] : 0, wMax = t > 128 ? 0 : pull[2 * d];
                    for (size_t j = 0; j < 3; ++j) {
                        const size_t at = size_t(3 * (c - 1)) + j;
                        U[at] = u;
                        WMax[at] = wMax;
                        WMin[at] = wMin;
                    }
                }
            for (int32_t i = 0; i < 3; ++i) {
                const int32_t y = 3 * r + i;
                const uint16_t* row = plane.pixels + size_t(y) * PW;
                // Into the plane straight, or through a row into the
                // image's channel.
                uint16_t* into = dst ? out.data() : outPlane->pixels + size_t(y) * PW;
                const uint16_t* from = row;
                if (inner) {
                    std::memcpy(into, row, 3 * sizeof(uint16_t));
                    std::memcpy(into + PW - 3, row + PW - 3, 3 * sizeof(uint16_t));
                    PullTowardExtremes(row + 3 - PW, row + 3, row + 3 + PW, U.data(), WMax.data(), WMin.data(),
                                       into + 3, n);
                    from = into;
                } else if (!dst) {
                    std::memcpy(into, row, PW * sizeof(uint16_t));
                }
                if (!dst) {
                    splitRows(y, y + 1);
                    continue;
                }
                uint16_t* to = dst->Row(y) + channel;
                for (size_t x = 0; x < PW; ++x) to[4 * x] = from[x];
            }
        }
        return 1;
    });
}

int CX3Enlarge::EnhanceLocalContrast(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (!PrepareLocalContrast(src)) return 0;
    PlaneBuffer16 plane;
    for (int ch = 0; ch < 3; ++ch)
        if (!ChannelToPlane(this, dst, plane, ch) || !PullIntoChannel(plane, dst, ch)) return 0;
    return 1;
}
