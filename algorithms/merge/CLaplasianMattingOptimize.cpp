/*
 * Smooths an 8-bit matte so that its free pixels follow the colour structure of the image while
 * fixed pixels keep their alpha. Run counts the free pixels to lay out the weight storage,
 * ComputeStatistics summarises the window around each pixel, and ComputeWeights turns those
 * summaries into one neighbour stencil per free pixel. SweepRows then repeatedly replaces each
 * free alpha by a weighted mean of its neighbours. The steps must run in this order, and both
 * weight passes must visit free pixels in the same row order, as weights are stored without
 * coordinates.
 */
#include "algorithms/merge/CLaplasianMattingOptimize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint8_t kFixed = 255;

// Saturates to the 16-bit range and drops the fraction. NaN becomes 0, since converting it to an
// integer is undefined.
int16_t ToWeight(double v)
{
    if (!(v == v)) return 0;
    const double lo = std::numeric_limits<int16_t>::min(), hi = std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(std::clamp(v, lo, hi));
}

}  // namespace

int CLaplasianMattingOptimize::Run()
{
    const MattingParams p = params;
    m_weights.clear();
    m_rowStart.clear();
    const PixelBuffer16* image = p.image;
    MaskBuffer8* alpha = p.alpha;
    const MaskBuffer8* fixed = p.fixed;
    if (!image || !image->HasPixels() || !alpha || !alpha->HasPixels() || !fixed || !fixed->HasPixels()) return 0;
    const int32_t w = image->width, h = image->height;
    if (alpha->width != w || alpha->height != h || fixed->width != w || fixed->height != h) return 0;
    const int32_t sweeps = std::max(p.sweeps, 0);

    // Free pixels and where each row's weights begin.
    size_t freeCount = 0;
    try {
        m_rowStart.resize(static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y) {
            // Holds the number of free pixels above row y, so bands can find their weights
            // independently. Rows with 3, 0 and 5 free pixels start at 0, 3 and 3.
            m_rowStart[static_cast<size_t>(y)] = freeCount;
            const uint8_t* f = fixed->Row(y);
            for (int32_t x = 0; x < w; ++x) freeCount += f[x] != kFixed;
        }
        m_weights.assign(freeCount * kStencil, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!ComputeStatistics(*image)) return 0;
    SetProgress(5);
    if (!ComputeWeights(*image, *fixed)) return 0;
    SetProgress(10);
    if (sweeps == 0 || freeCount == 0) {
        SetProgress(100);
        return 1;
    }

    MaskBuffer8 original;
    // One copy restores the matte after a failed or cancelled run; the other holds the state
    // before the current sweep.
    if (!original.CopyFrom(*alpha) || !m_previous.Create(w, h)) return 0;
    int ok = 1;
    for (int32_t i = 0; i < sweeps && ok; ++i) {
        std::memcpy(m_previous.pixels, alpha->pixels, alpha->size);
        ok = RunRows(this, h, [&](int32_t first, int32_t end) {
            SweepRows(*fixed, *alpha, first, end);
            return 1;
        }, 8);
        if (ok) SetProgress(10 + static_cast<int32_t>(90LL * (i + 1) / sweeps));
    }
    m_previous.Free();
    if (!ok || WasCancelled()) {
        std::memcpy(alpha->pixels, original.pixels, alpha->size);
        return 0;
    }
    return 1;
}

int CLaplasianMattingOptimize::ComputeStatistics(const PixelBuffer16& image)
{
    const int32_t w = image.width, h = image.height;
    if (!m_mean.Create(w, h) || !m_deviation.Create(w, h)) return 0;
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* rows[3];
            for (int j = 0; j < 3; ++j) rows[j] = image.Row(std::clamp(y + j - 1, 0, h - 1));
            uint16_t* mean = m_mean.Row(y);
            uint16_t* dev = m_deviation.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                int32_t cols[3];
                for (int i = 0; i < 3; ++i) cols[i] = std::clamp(x + i - 1, 0, w - 1);
                int32_t lo[3] = {65535, 65535, 65535}, hi[3] = {0, 0, 0}, sum[3] = {0, 0, 0};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const uint16_t* px = rows[j] + 4 * static_cast<size_t>(cols[i]);
                        for (int c = 0; c < 3; ++c) {
                            lo[c] = std::min<int32_t>(lo[c], px[c]);
                            hi[c] = std::max<int32_t>(hi[c], px[c]);
                            sum[c] += px[c];
                        }
                    }
                // Slots are blue 0, green 1, red 2.
                const int32_t rb = hi[0] - lo[0], rg = hi[1] - lo[1], rr = hi[2] - lo[2];
                // The window is described by its widest-ranging channel alone. Red wins its ties,
                // and blue wins a tie with green.
                const int c = (rr >= rg && rr >= rb) ? 2 : (rg > rb ? 1 : 0);
                const int32_t m = sum[c] / 9;
                int64_t sq = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const int64_t d = static_cast<int64_t>(rows[j][4 * static_cast<size_t>(cols[i]) + c]) - m;
                        sq += d * d;
                    }
                const double s = std::sqrt(static_cast<double>(sq) / 9.0);
                mean[x] = static_cast<uint16_t>(m);
                // The channel takes the top two bits and a quarter of the deviation the lower 14.
                // Nine 16-bit samples deviate by less than 32768, so the quarter fits. Green with
                // deviation 1003 is stored as 16384 + 250 and read back as 1000.
                dev[x] = static_cast<uint16_t>((c << 14) | (static_cast<int32_t>(s) >> 2));
            }
        }
        return 1;
    }, 8);
}

int CLaplasianMattingOptimize::ComputeWeights(const PixelBuffer16& image, const MaskBuffer8& fixed)
{
    const int32_t w = image.width, h = image.height;
    const int32_t reach = params.smallWindows ? 1 : 2;
    const bool small = params.smallWindows != 0;
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            int16_t* out = m_weights.data() + m_rowStart[static_cast<size_t>(y)] * kStencil;
            const uint8_t* f = fixed.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                if (f[x] == kFixed) continue;
                int32_t others = 0;
                for (int32_t dy = -reach; dy <= reach; ++dy) {
                    const int32_t qy = y + dy;
                    if (qy < 0 || qy >= h) continue;
                    for (int32_t dx = -reach; dx <= reach; ++dx) {
                        const int32_t qx = x + dx;
                        if (qx < 0 || qx >= w) continue;
                        int32_t k0x = x, k1x = x, k0y = y, k1y = y;
                        if (!small) {
                            // Visits the centres of all 3 by 3 windows that contain both pixels,
                            // limited to centres inside the image. For x 10, qx 12 leaves only
                            // column 11, while qx 11 leaves columns 10 and 11. Small windows use
                            // just the one centred on the pixel itself.
                            k0x = std::max(std::max(x, qx) - 1, 0);
                            k1x = std::min(std::min(x, qx) + 1, w - 1);
                            k0y = std::max(std::max(y, qy) - 1, 0);
                            k1y = std::min(std::min(y, qy) + 1, h - 1);
                        }
                        double sum = 0.0;
                        for (int32_t ky = k0y; ky <= k1y; ++ky)
                            for (int32_t kx = k0x; kx <= k1x; ++kx) {
                                const uint16_t d = m_deviation.Row(ky)[kx];
                                const int c = d >> 14;
                                const double m = m_mean.Row(ky)[kx];
                                const double s = 4.0 * (d & 0x3FFF);
                                const double ip = image.At(x, y)[c], iq = image.At(qx, qy)[c];
                                // Neighbours on the same side of the window mean attract each
                                // other more strongly, giving a more negative term. The added 1000
                                // keeps the division defined in a flat window, where the term is
                                // -1/9 and, alone, is stored as -110.
                                double term = -(1.0 + (ip - m) * (iq - m) / (s * s + 1000.0)) / 9.0;
                                if (dx == 0 && dy == 0) term += 1.0;
                                sum += term;
                            }
                        const int16_t v = ToWeight(std::trunc(sum * 1000.0 + 0.5));
                        out[(dy + 2) * 5 + (dx + 2)] = v;
                        if (dx != 0 || dy != 0) others += v;
                    }
                }
                // Makes the stencil sum to zero unless the value saturates. Positions outside the
                // image or the reach keep their initial 0.
                out[12] = ToWeight(-static_cast<double>(others));
                out += kStencil;
            }
        }
        return 1;
    }, 8);
}

// Reads neighbours only from m_previous and writes only free pixels, so the result does not depend
// on how rows are split among bands. Fixed neighbours still contribute their alpha.
void CLaplasianMattingOptimize::SweepRows(const MaskBuffer8& fixed, MaskBuffer8& alpha, int32_t first,
                                          int32_t end) const
{
    const int32_t w = alpha.width, h = alpha.height;
    for (int32_t y = first; y < end; ++y) {
        const int16_t* wt = m_weights.data() + m_rowStart[static_cast<size_t>(y)] * kStencil;
        const uint8_t* f = fixed.Row(y);
        uint8_t* out = alpha.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if (f[x] == kFixed) continue;
            int64_t W = 0, A = 0, S = 0;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                const int32_t qy = y + dy;
                if (qy < 0 || qy >= h) continue;
                const uint8_t* prev = m_previous.Row(qy);
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const int32_t qx = x + dx;
                    if ((dx == 0 && dy == 0) || qx < 0 || qx >= w) continue;
                    const int64_t v = wt[(dy + 2) * 5 + (dx + 2)];
                    W += v;
                    A += v < 0 ? -v : v;
                    S += v * prev[qx];
                }
            }
            // Updates only when the net weight exceeds a tenth of the absolute weight; otherwise
            // opposite signs nearly cancel and the pixel keeps its alpha. This also rules out a
            // zero divisor. Adding half of W rounds to nearest for matching signs: eight weights
            // of -110 with four neighbours at 255 and four at 0 give (-112200 - 440) / -880 = 128.
            if (A / 10 < (W < 0 ? -W : W)) out[x] = static_cast<uint8_t>(std::clamp<int64_t>((S + W / 2) / W, 0, 255));
            // Advances even when the pixel was left unchanged, because every free pixel owns a
            // stencil; fixed pixels own none and skip this.
            wt += kStencil;
        }
    }
}
