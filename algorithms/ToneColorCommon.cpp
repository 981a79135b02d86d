/*
 * Maps the channels of a 16-bit image through lookup tables in place, and readies an algorithm's
 * destination, either as a copy of the image it reads or as a buffer of the same size.
 */
#include "algorithms/ToneColorCommon.h"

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
    // A missing source becomes the destination, so that later calls to Source() find an image.
    if (!a.Source()) a.SetSource(dst);
    if (src == dst) return 1;
    if (dst->HasPixels() && dst->width == src->width && dst->height == src->height) return 1;
    return dst->Create(src->width, src->height);
}

}  // namespace tonecolor
