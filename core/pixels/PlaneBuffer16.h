#pragma once
// One 16-bit value a pixel: a single channel of a working image.
#include "core/pixels/RasterBuffer.h"

class PixelBuffer16;

class PlaneBuffer16 : public RasterBuffer<uint16_t, 1> {
public:
    PlaneBuffer16() = default;
    PlaneBuffer16(PlaneBuffer16&&) noexcept = default;
    PlaneBuffer16& operator=(PlaneBuffer16&&) noexcept = default;

    // Value i = channel c (0 B, 1 G, 2 R, 3 A) of source pixel i.  1 or 0.
    int FromChannel(const PixelBuffer16& src, int channel);
};
