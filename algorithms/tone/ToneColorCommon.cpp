/*
 * Runs pixels through per-channel tables, in place or from one image to another, and gets a
 * destination ready before a run. A run without a source reads its destination, so these helpers
 * accept source and destination being the same image and then skip copying or resizing. Failures
 * and size mismatches come back as 0, except in CopyRows, which simply does nothing.
 */
#include "algorithms/tone/ToneColorCommon.h"

#include <cstring>

namespace tonecolor {

void ApplyChannelTables(PixelBuffer16& img, const ToneTable* blue, const ToneTable* green, const ToneTable* red)
{
    if (!img.HasPixels()) return;
    uint16_t* p = img.pixels;
    for (size_t i = 0; i < img.count; ++i, p += 4) {
        if (blue) p[0] = (*blue)[p[0]];
        if (green) p[1] = (*green)[p[1]];
        if (red) p[2] = (*red)[p[2]];
    }
}

void CopyRows(const PixelBuffer16& from, PixelBuffer16& to, int32_t first, int32_t end)
{
    // Copying an image onto itself would hand memcpy overlapping memory, and an end before first
    // would become a huge unsigned size.
    if (&from == &to || from.width != to.width || from.height != to.height || first >= end) return;
    // One memcpy spans all the rows, which relies on rows lying back to back without padding.
    std::memcpy(to.Row(first), from.Row(first),
                static_cast<size_t>(end - first) * static_cast<size_t>(from.width) * PixelBuffer16::kBytesPerPixel);
}

int MapRows(CAlgorithm* algorithm, const PixelBuffer16& src, PixelBuffer16& dst, const ToneTable* blue,
            const ToneTable* green, const ToneTable* red, const PixelBuffer16* fallback)
{
    if (src.width != dst.width || src.height != dst.height) return 0;
    const size_t w = static_cast<size_t>(src.width);
    return RunRows(
        algorithm, src.height,
        [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* s = src.Row(y);
                uint16_t* d = dst.Row(y);
                for (size_t x = 0; x < w; ++x, s += 4, d += 4) {
                    // Each channel is read before its own word is written, so src and dst may be
                    // one image.
                    d[0] = blue ? (*blue)[s[0]] : s[0];
                    d[1] = green ? (*green)[s[1]] : s[1];
                    d[2] = red ? (*red)[s[2]] : s[2];
                    d[3] = s[3];
                }
            }
            return 1;
        },
        16,
        [&](int32_t first, int32_t end) {
            // Without a fallback, skipped rows keep what dst already held.
            if (fallback) CopyRows(*fallback, dst, first, end);
            return 1;
        });
}

int CopySourceToDestination(CAlgorithm& a)
{
    PixelBuffer16* dst = a.Destination();
    const PixelBuffer16* src = ReadImage(a);
    if (!dst || !src || !src->HasPixels()) return 0;
    if (src == dst) return 1;
    return dst->CopyFrom(src);
}

int PrepareDestination(CAlgorithm& a)
{
    PixelBuffer16* dst = a.Destination();
    const PixelBuffer16* src = ReadImage(a);
    if (!dst || !src || !src->HasPixels()) return 0;
    // src was picked above, so with no source it already equals dst and the next line returns
    // without resizing.
    if (!a.Source()) a.SetSource(dst);
    if (src == dst) return 1;
    // A destination of the right size is reused with its old pixels still in it.
    if (dst->HasPixels() && dst->width == src->width && dst->height == src->height) return 1;
    return dst->Create(src->width, src->height);
}

}  // namespace tonecolor
