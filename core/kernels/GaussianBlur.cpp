/*
 * Blurs an 8-bit four-channel picture with integer weights in two passes, across and then down.
 * The kernel is built once as one half of a symmetric set of taps; each source row is filtered
 * across into a small ring of rows, and each output row is summed from the ring. Windows that fit
 * are divided by 2048 with a shift, while windows cut by a picture edge are divided by the weights
 * they used. The vector kernel is tried first, and the plain accumulate and finish loops run when
 * it returns 0.
 */
#include "core/kernels/GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

// For radius 1 the truncated weights are 1024, 621, 138, 11, then 0, so n is 4 and the whole
// kernel sums to 2564. Rescaling gives 817, 496, 110, 8, which sum to 2045: truncation can only
// lower the total, so it never passes 2048.
int BuildGaussianKernel(int radius, int32_t weights[16])
{
    // Keeps the divisor in the exponent above zero.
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
    // The taps run over k0 .. k1 - 1, clipped to the run; the centre pixel is among them for any i
    // in range.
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

// `used` is read only for a cut window and must not be 0 there.
void Finish(uint8_t* __restrict out, const uint32_t* __restrict acc, size_t n, bool whole, uint32_t used)
{
    if (whole) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::min<uint32_t>(acc[i] >> 11, 255));
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::min<uint32_t>(acc[i] / used, 255));
    }
}

// ConvolveLine8 along one row (step 4): the pixels whose window lies
// inside the row are summed as whole byte runs, one tap at a time (in the
// vector kernel where the processor has one).
void ConvolveRow(const uint8_t* src, uint8_t* dest, const int32_t* kernel, int halfWidth, int32_t count,
                 std::vector<uint32_t>& acc, SumKernel sums)
{
    const int32_t m = halfWidth - 1;
    for (int32_t i = 0; i < count; ++i)
        if (i < m || i >= count - m) ConvolvePixel(src, dest + 4 * i, 4, kernel, halfWidth, count, i);
    // In a row this short the loop above has already written every pixel.
    if (count <= 2 * m) return;
    // With halfWidth 4 and 10 pixels, m is 3, so pixels 3 to 6 are done here: first is 12 and n is
    // 16 bytes. Shifting the source by 4 * d bytes keeps each byte on its own channel.
    const size_t first = 4 * size_t(m), n = 4 * size_t(count - 2 * m);
    WeightedTerms<uint8_t> terms;
    for (int32_t d = -m; d <= m; ++d) terms.Add(src + first + 4 * d, kernel[std::abs(d)]);
    // A whole window divides by 2048, exactly the shift by 11.
    if (WeightedSumsVector(sums, terms, n, dest + first, ExactDivider(2048)) != 0) return;
    std::fill_n(acc.begin(), n, 0u);
    for (int32_t d = -m; d <= m; ++d)
        Accumulate(acc.data(), src + first + 4 * d, static_cast<uint32_t>(kernel[std::abs(d)]), n);
    Finish(dest + first, acc.data(), n, true, 0);
}

// Output rows y0 .. y1 - 1 of the blur: the source rows they reach are
// filtered across into a ring of 2 n - 1 rows, then each output row is
// summed down the ring.
int BlurRows(const PixelBuffer8& src, PixelBuffer8& dest, const int32_t* kernel, int n, int32_t y0, int32_t y1,
             SumKernel sums)
{
    const int32_t h = src.height;
    const size_t rowBytes = size_t(src.width) * 4;
    const int32_t lag = n - 1, ring = 2 * n - 1;
    std::vector<uint8_t> store;
    std::vector<uint32_t> acc;
    try {
        store.resize(rowBytes * size_t(ring));
        acc.resize(rowBytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // A window spans at most `ring` consecutive rows, so no two share a slot. With n = 4, row 13
    // replaces row 6 just as output row 10 needs rows 7 to 13.
    const auto slot = [&](int32_t r) { return store.data() + size_t(r % ring) * rowBytes; };
    int32_t done = std::max(0, y0 - lag);  // next row to filter across
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t k0 = std::max(0, y - lag), k1 = std::min(h, y + n);
        // `done` carries over between output rows, so each source row is filtered across once.
        for (; done < k1; ++done) ConvolveRow(src.Row(done), slot(done), kernel, n, src.width, acc, sums);
        WeightedTerms<uint8_t> terms;
        uint32_t used = 0;
        for (int32_t k = k0; k < k1; ++k) {
            terms.Add(slot(k), kernel[std::abs(k - y)]);
            used += static_cast<uint32_t>(kernel[std::abs(k - y)]);
        }
        const bool whole = k1 - k0 == 2 * n - 1;
        if (WeightedSumsVector(sums, terms, rowBytes, dest.Row(y), ExactDivider(whole ? 2048 : used)) != 0) continue;
        std::fill(acc.begin(), acc.end(), 0u);
        for (int32_t k = k0; k < k1; ++k)
            Accumulate(acc.data(), slot(k), static_cast<uint32_t>(kernel[std::abs(k - y)]), rowBytes);
        Finish(dest.Row(y), acc.data(), rowBytes, whole, used);
    }
    return 1;
}

}  // namespace

void ConvolveLine8(const uint8_t* src, uint8_t* dest, ptrdiff_t step, const int32_t kernel[16],
                   int halfWidth, int32_t count)
{
    // The kernel has 16 entries, so a larger half width would read past it.
    halfWidth = std::clamp(halfWidth, 1, 16);
    for (int32_t i = 0; i < count; ++i) ConvolvePixel(src, dest + 4 * i, step, kernel, halfWidth, count, i);
}

int GaussianBlurImage8(const PixelBuffer8& src, PixelBuffer8& dest, int radius, SumKernel sums)
{
    // dest is resized before src is read, so they must be different objects.
    if (!src.pixels || &src == &dest) return 0;
    if (!dest.Create(src.width, src.height)) return 0;
    int32_t kernel[16];
    const int n = BuildGaussianKernel(radius, kernel);
    return BlurRows(src, dest, kernel, n, 0, src.height, SumKernelInUse(sums));
}
