/*
 * Lifts one channel out of an interleaved image by starting at its offset and stepping four values
 * a pixel.
 */
#include "core/pixels/PlaneBuffer16.h"

#include "core/pixels/PixelBuffer16.h"

int PlaneBuffer16::FromChannel(const PixelBuffer16& src, int channel)
{
    if (!src.pixels || channel < 0 || channel > 3) return 0;
    if (!Create(src.width, src.height)) return 0;
    const uint16_t* s = src.pixels + channel;
    for (size_t i = 0; i < count; ++i) pixels[i] = s[i * 4];
    return 1;
}
