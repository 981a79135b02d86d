/*
 * Applies a small integer kernel to colour buffers and single-channel planes. The three entry
 * points check their arguments, returning 0 when one is unusable, and hand over to one template
 * that is told the sample type, stride, channel count and upper limit. It turns the kernel into a
 * list of taps once, then computes each output sample from the source alone, so source and
 * destination must be different objects.
 */
#include "core/kernels/IntKernel.h"

#include <algorithm>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {

struct Tap {
    int32_t dx, dy, weight;
};

// The kernel's non-zero cells as offsets from the output pixel.
std::vector<Tap> Taps(const IntKernel& k)
{
    std::vector<Tap> taps;
    for (int32_t y = 0; y < k.height; ++y)
        for (int32_t x = 0; x < k.width; ++x)
            if (const int32_t w = k.weights[size_t(y) * k.width + x]) taps.push_back({x - k.centreX, y - k.centreY, w});
    return taps;
}

// Convolves `channels` channels of every pixel (of `stride` samples) and
// stores each through Store.  Pixels whose window lies inside the source
// read directly; the others clamp each tap to the edge.
template <typename T, int Stride, int Channels, int Max, typename Image>
void Convolve(const IntKernel& k, const Image& src, T* dest)
{
    const std::vector<Tap> taps = Taps(k);
    const int32_t w = src.width, h = src.height;
    const int32_t x0 = k.centreX, y0 = k.centreY;
    // A window fits while x + (width - 1 - centreX) is at most w - 1: with w 10, width 5 and
    // centreX 2, x1 is 7. A source narrower than the kernel gives x1 below x0, so every pixel then
    // takes the clamped path.
    const int32_t x1 = w - (k.width - k.centreX), y1 = h - (k.height - k.centreY);  // last inside
    std::vector<ptrdiff_t> offsets(taps.size());
    for (size_t t = 0; t < taps.size(); ++t) offsets[t] = (ptrdiff_t(taps[t].dy) * w + taps[t].dx) * Stride;
    for (int32_t y = 0; y < h; ++y) {
        const bool rowInside = y >= y0 && y <= y1;
        for (int32_t x = 0; x < w; ++x) {
            int64_t sum[Channels] = {};
            const size_t at = (size_t(y) * w + x) * Stride;
            if (rowInside && x >= x0 && x <= x1) {
                const T* p = src.pixels + at;
                for (size_t t = 0; t < taps.size(); ++t)
                    for (int c = 0; c < Channels; ++c) sum[c] += int64_t(taps[t].weight) * p[offsets[t] + c];
            } else {
                for (const Tap& t : taps) {
                    const int32_t sx = std::clamp(x + t.dx, 0, w - 1), sy = std::clamp(y + t.dy, 0, h - 1);
                    const T* p = src.pixels + (size_t(sy) * w + sx) * Stride;
                    for (int c = 0; c < Channels; ++c) sum[c] += int64_t(t.weight) * p[c];
                }
            }
            // The division truncates towards zero and the clamp follows it: a sum of 1000 over 9
            // stores 111, a negative quotient stores 0.
            for (int c = 0; c < Channels; ++c)
                dest[at + c] = static_cast<T>(std::clamp<int64_t>(sum[c] / k.divisor, 0, Max));
        }
    }
}

}  // namespace

int IntKernel::Apply16(const PixelBuffer16& src, PixelBuffer16& dest) const
{
    // CopyFrom stands last, so a call refused by the earlier tests leaves dest untouched.
    if (!Valid() || !src.pixels || &src == &dest || !dest.CopyFrom(src)) return 0;
    Convolve<uint16_t, 4, 3, 65535>(*this, src, dest.pixels);
    return 1;
}

int IntKernel::Apply8(const PixelBuffer8& src, PixelBuffer8& dest) const
{
    if (!Valid() || !src.pixels || &src == &dest || !dest.pixels || dest.width != src.width ||
        dest.height != src.height)
        return 0;
    Convolve<uint8_t, 4, 3, 255>(*this, src, dest.pixels);
    return 1;
}

int IntKernel::ApplyPlane16(const PlaneBuffer16& src, PlaneBuffer16& dest) const
{
    if (!Valid() || !src.pixels || &src == &dest || !dest.pixels || dest.width != src.width ||
        dest.height != src.height)
        return 0;
    Convolve<uint16_t, 1, 1, 65535>(*this, src, dest.pixels);
    return 1;
}
