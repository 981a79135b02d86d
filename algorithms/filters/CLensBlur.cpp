/*
 * Replaces pixels by a weighted mean of their surroundings, with a turned and scaled aperture
 * picture as the weights. Run first builds the kernels, then a highlight-boosted copy of the
 * source, and only after that starts the bands. Kernels and boosted copy are shared and merely
 * read by the bands, so a band can look at rows far outside its own. ProcessBand picks a diameter
 * for the pixel and BlurPixel finds the kernel tile that belongs to it, relying on the tile order
 * set by BuildKernels.
 */
#include "algorithms/filters/CLensBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Works backwards from the target, so that no target pixel is left without a value. At a quarter
// turn the target pixel 10 to the right of the centre reads the shape 10 below it.
int RotateApertureShape(const MaskBuffer8& shape, MaskBuffer8& target, double angle)
{
    if (!shape.HasPixels() || !target.Create(shape.width, shape.height)) return 0;
    const int32_t w = shape.width, h = shape.height, cx = w / 2, cy = h / 2;
    const double c = std::cos(angle), s = std::sin(angle);
    auto at = [&](int32_t x, int32_t y) -> double {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0.0;
        return shape.Row(y)[x];
    };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = target.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            const double u = (x - cx) * c - (y - cy) * s + cx;
            const double v = (x - cx) * s + (y - cy) * c + cy;
            const double fu = std::floor(u), fv = std::floor(v);
            const double du = u - fu, dv = v - fv;
            const int32_t iu = static_cast<int32_t>(fu), iv = static_cast<int32_t>(fv);
            const double val = at(iu, iv) * (1 - du) * (1 - dv) + at(iu + 1, iv) * du * (1 - dv) +
                               at(iu, iv + 1) * (1 - du) * dv + at(iu + 1, iv + 1) * du * dv;
            out[x] = static_cast<uint8_t>(std::clamp(std::lround(val), 0L, 255L));
        }
    }
    return 1;
}

// Values up to 32767 stay as they are, and the range from 32768 to t is stretched to reach 65535.
// With highlight 50, t is 55535 and 40000 becomes 43176; with highlight 0 nothing changes. From
// highlight 164 on, t falls to the middle or below.
uint16_t CLensBlur::Boost(int64_t v, int32_t highlight)
{
    if (v <= 32767) return static_cast<uint16_t>(v);
    const int64_t t = 65535 - 200 * static_cast<int64_t>(highlight);
    if (t <= 32768 || v >= t) return 65535;  // a boost reaching the middle whitens the whole upper half
    return static_cast<uint16_t>(std::clamp<int64_t>((v - 32768) * 32767 / (t - 32768) + 32768, 0, 65535));
}

int CLensBlur::BuildKernels()
{
    if (!params.aperture || params.aperture->width != kTile || params.aperture->height != kTile) return 0;
    MaskBuffer8 turned;
    if (!RotateApertureShape(*params.aperture, turned, std::isfinite(params.rotation) ? params.rotation : 0.0))
        return 0;
    const double r = std::isfinite(params.radius) ? params.radius : 0.0;
    // c is the whole radius, at most 64, so the diameter 2c is even and fits a tile. A radius
    // below 1 gives diameter 0, and ProcessBand then leaves its copy of the source as it is.
    const int32_t c = r < 1 ? 0 : static_cast<int32_t>(std::min(64.0, std::trunc(r)));
    m_largest = 2 * c;
    const int32_t count = params.depthMap ? std::max(c, 1) : 1;
    if (!m_kernels.Create(kTile, kTile * count)) return 0;
    std::memset(m_kernels.pixels, 0, m_kernels.size);
    for (int32_t d = 0; d < count && c > 0; ++d) {
        // Tile d holds the diameter 2c - 2d, centred in the tile. A radius of 8 with a depth map
        // gives eight tiles, for 16, 14 and so on down to 2.
        const int32_t D = 2 * c - 2 * d;
        const int32_t off = (kTile - D) / 2;
        for (int32_t rr = 0; rr < D; ++rr) {
            // Shrinks the shape by averaging four samples per kernel pixel. For D = 16, kernel row
            // 3 reads shape rows 24 and 28; at D = 128 both rows are the same.
            const int32_t r0 = rr * kTile / D, r1 = std::min(kTile - 1, static_cast<int32_t>((rr + 0.5) * kTile / D));
            uint8_t* out = m_kernels.Row(d * kTile + off + rr) + off;
            for (int32_t i = 0; i < D; ++i) {
                const int32_t c0 = i * kTile / D, c1 = std::min(kTile - 1, static_cast<int32_t>((i + 0.5) * kTile / D));
                out[i] = static_cast<uint8_t>((turned.Row(r0)[c0] + turned.Row(r0)[c1] + turned.Row(r1)[c0] +
                                               turned.Row(r1)[c1]) >> 2);
            }
        }
    }
    return 1;
}

int CLensBlur::Run()
{
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    if (!Source()) SetSource(dst);
    const PixelBuffer16& src = *Source();
    if (!src.HasPixels()) return 0;
    if (params.depthMap && (params.depthMap->width != src.width || params.depthMap->height != src.height)) return 0;
    if (!BuildKernels()) return 0;
    // Until the bands run, a stop leaves the destination the source's copy.
    auto stopped = [&] {
        // In place the pixels are still untouched at this point, and a destination that has pixels
        // of another size is left alone.
        if (dst != &src && (!dst->HasPixels() || (dst->width == src.width && dst->height == src.height)))
            dst->CopyFrom(src);
        m_boosted.Free();
        return 0;
    };
    // The bands read from this copy, so pixels already written do not leak into later means, even
    // when source and destination are one image.
    if (!m_boosted.CopyFrom(src)) return stopped();
    uint16_t table[65536];
    for (int64_t v = 0; v < 65536; ++v) table[v] = Boost(v, params.highlight);
    const size_t w = static_cast<size_t>(src.width);
    if (!RunRows(this, src.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint16_t* p = m_boosted.Row(y);
                for (size_t x = 0; x < w; ++x, p += 4)
                    for (int c = 0; c < 3; ++c) p[c] = table[p[c]];
            }
            return 1;
        }, 16))
        return stopped();
    // No overlap is needed, because neighbours come from the shared boosted image and not from the
    // band's own rows.
    int ok = PrepareBands(0, 0);
    if (ok) ok = RunBands(this) && !WasCancelled();
    m_boosted.Free();
    return ok;
}

int CLensBlur::BlurPixel(int32_t x, int32_t y, int32_t l, uint16_t* out) const
{
    // Inverse of the tile order in BuildKernels: with a largest diameter of 16, l = 10 gives tile
    // 3. Callers must pass an even l from 2 to m_largest.
    const int32_t tile = params.depthMap ? (m_largest - l) / 2 : 0;
    const int32_t off = (kTile - l) / 2;
    // Skipping every second row and column limits the cost of large diameters: l = 128 takes 64 x
    // 64 samples.
    const int32_t step = l >= 65 ? 2 : 1;
    const int32_t w = m_boosted.width, h = m_boosted.height;
    int64_t sum[4] = {0, 0, 0, 0}, weight = 0;
    for (int32_t k = 0; k < l; k += step) {
        const int32_t iy = y - l / 2 + k;
        if (iy < 0 || iy >= h) continue;
        const uint8_t* kr = m_kernels.Row(tile * kTile + off + k) + off;
        const uint16_t* row = m_boosted.Row(iy);
        for (int32_t j = 0; j < l; j += step) {
            const int64_t L = kr[j];
            if (!L) continue;
            const int32_t ix = x - l / 2 + j;
            if (ix < 0 || ix >= w) continue;
            const uint16_t* p = row + static_cast<size_t>(ix) * 4;
            for (int c = 0; c < 4; ++c) sum[c] += L * p[c];
            weight += L;
        }
    }
    // Dividing by the weight of the samples inside the image keeps borders from darkening. Without
    // any weight, out is not touched and keeps the source pixel that ProcessBand copied there.
    if (weight <= 0) return 0;
    for (int c = 0; c < 4; ++c) out[c] = static_cast<uint16_t>(sum[c] / weight);
    return 1;
}

int CLensBlur::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16& band = *task->destBand;
    if (task->destBand != task->sourceBand && !band.CopyFrom(task->sourceBand)) return 0;
    const int32_t first = task->innerFirst;
    const int32_t rows = task->innerEnd - task->innerFirst;
    for (int32_t by = 0; by < rows; ++by) {
        if ((by & 15) == 0 && CheckCancel()) return 0;
        const int32_t y = first + by;
        uint16_t* out = band.Row(by);
        for (int32_t x = 0; x < band.width; ++x) {
            int32_t l = params.depthMap ? params.depthMap->Row(y)[x] : m_largest;
            // Kernels exist for even diameters only, so a depth of 7 is read as 8. m_largest is
            // even too, so the cap cannot bring back an odd value.
            if (l & 1) ++l;
            l = std::min(l, m_largest);
            if (l < 2) continue;
            uint16_t* p = out + static_cast<size_t>(x) * 4;
            // From diameter 33 on, one pixel in a 2 x 2 block is computed and the others copy it.
            // Parity is taken from the band row, not the image row, so the row above is always in
            // this band and already finished.
            if (l >= 33 && !everyPixel) {
                if (x & 1) {
                    std::memcpy(p, p - 4, 8);
                    continue;
                }
                if (by & 1) {
                    std::memcpy(p, band.Row(by - 1) + static_cast<size_t>(x) * 4, 8);
                    continue;
                }
            }
            BlurPixel(x, y, l, p);
        }
    }
    return 1;
}
