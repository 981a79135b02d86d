#include "core/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/PixelBuffer8.h"

int BuildGaussianKernel(int radius, int32_t weights[16])
{
    radius = std::clamp(radius, 1, 16);
    std::fill(weights, weights + 16, 0);
    int n = 0;
    for (; n < 16; ++n) {
        const double e = std::pow(2.7188282, -double(n) * n / (2.0 * radius * radius));
        weights[n] = static_cast<int32_t>(e * 1024.0);
        if (weights[n] == 0) break;
    }
    int32_t sum = weights[0];
    for (int i = 1; i < n; ++i) sum += 2 * weights[i];
    for (int i = 0; i < n; ++i) weights[i] = weights[i] * 2048 / sum;
    return n;
}

namespace {

// One output pixel of ConvolveLine8.
void ConvolvePixel(const uint8_t* src, uint8_t* out, ptrdiff_t step, const int32_t* kernel,
                   int halfWidth, int32_t count, int32_t i)
{
    const int32_t k0 = std::max(0, i - halfWidth + 1);
    const int32_t k1 = std::min(count, i + halfWidth);
    uint32_t sum[4] = {0, 0, 0, 0};
    uint32_t used = 0;
    for (int32_t k = k0; k < k1; ++k) {
        const uint32_t wgt = static_cast<uint32_t>(kernel[std::abs(k - i)]);
        const uint8_t* p = src + k * step;
        used += wgt;
        for (int c = 0; c < 4; ++c) sum[c] += wgt * p[c];
    }
    const bool whole = k1 - k0 == 2 * halfWidth - 1;
    for (int c = 0; c < 4; ++c) {
        const uint32_t v = whole ? sum[c] >> 11 : (used ? sum[c] / used : 0);
        out[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
    }
}

// acc[i] += w x src[i]: the inner loop of both passes (vectorised).
void Accumulate(uint32_t* __restrict acc, const uint8_t* __restrict src, uint32_t w, size_t n)
{
    for (size_t i = 0; i < n; ++i) acc[i] += w * src[i];
}

void Finish(uint8_t* __restrict out, const uint32_t* __restrict acc, size_t n, bool whole, uint32_t used)
{
    if (whole) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::min<uint32_t>(acc[i] >> 11, 255));
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::min<uint32_t>(acc[i] / used, 255));
    }
}

// ConvolveLine8 along one row (step 4): the pixels whose window lies
// inside the row are summed as whole byte runs, one tap at a time.
void ConvolveRow(const uint8_t* src, uint8_t* dest, const int32_t* kernel, int halfWidth,
                 int32_t count, std::vector<uint32_t>& acc)
{
    const int32_t m = halfWidth - 1;
    for (int32_t i = 0; i < count; ++i)
        if (i < m || i >= count - m) ConvolvePixel(src, dest + 4 * i, 4, kernel, halfWidth, count, i);
    if (count <= 2 * m) return;
    const size_t first = 4 * size_t(m), n = 4 * size_t(count - 2 * m);
    std::fill_n(acc.begin(), n, 0u);
    for (int32_t d = -m; d <= m; ++d)
        Accumulate(acc.data(), src + first + 4 * d, static_cast<uint32_t>(kernel[std::abs(d)]), n);
    Finish(dest + first, acc.data(), n, true, 0);
}

}  // namespace

void ConvolveLine8(const uint8_t* src, uint8_t* dest, ptrdiff_t step, const int32_t kernel[16],
                   int halfWidth, int32_t count)
{
    halfWidth = std::clamp(halfWidth, 1, 16);
    for (int32_t i = 0; i < count; ++i) ConvolvePixel(src, dest + 4 * i, step, kernel, halfWidth, count, i);
}

int GaussianBlurImage8(const PixelBuffer8& src, PixelBuffer8& dest, int radius)
{
    if (!src.pixels || &src == &dest) return 0;
    if (!dest.Create(src.width, src.height)) return 0;
    int32_t kernel[16];
    const int n = BuildGaussianKernel(radius, kernel);
    const int32_t w = src.width, h = src.height;
    const size_t rowBytes = size_t(w) * 4;
    const int32_t lag = n - 1;
    std::vector<uint8_t> ring;  // results of the last n rows not yet written back
    std::vector<uint32_t> acc;
    try {
        ring.resize(rowBytes * size_t(lag + 1));
        acc.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (int32_t y = 0; y < h; ++y) ConvolveRow(src.Row(y), dest.Row(y), kernel, n, w, acc);

    // Vertical pass, row by row (the same sums as ConvolveLine8 down each
    // column, but walking memory in order): each result goes to a ring of
    // n rows and is copied back once no later output row reads its source
    // row any more.
    for (int32_t y = 0; y < h + lag; ++y) {
        if (y < h) {
            const int32_t k0 = std::max(0, y - n + 1), k1 = std::min(h, y + n);
            std::fill(acc.begin(), acc.end(), 0u);
            uint32_t used = 0;
            for (int32_t k = k0; k < k1; ++k) {
                const uint32_t wgt = static_cast<uint32_t>(kernel[std::abs(k - y)]);
                used += wgt;
                Accumulate(acc.data(), dest.Row(k), wgt, rowBytes);
            }
            Finish(ring.data() + size_t(y % (lag + 1)) * rowBytes, acc.data(), rowBytes,
                   k1 - k0 == 2 * n - 1, used);
        }
        const int32_t done = y - lag;
        if (done >= 0)
            std::copy_n(ring.data() + size_t(done % (lag + 1)) * rowBytes, rowBytes, dest.Row(done));
    }
    return 1;
}
