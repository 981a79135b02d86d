#pragma once
// 16-bit working image: four u16 channels a pixel in the order B, G, R, A,
// linear light with Adobe RGB (1998) primaries, 0..65535; A 65535 = opaque.
#include "core/pixels/RasterBuffer.h"

class PixelBuffer8;
class MaskBuffer8;

class PixelBuffer16 : public RasterBuffer<uint16_t, 4> {
public:
    PixelBuffer16() = default;
    PixelBuffer16(PixelBuffer16&&) noexcept = default;
    PixelBuffer16& operator=(PixelBuffer16&&) noexcept = default;

    // Builds this image from an 8-bit one; colorSpace 1 = sRGB, 2 = Adobe RGB.
    // A large image spreads over the help threads unless `onThisThread`
    // (the same pixels either way).
    int FromImage8(const PixelBuffer8* src, int colorSpace, bool onThisThread = false);
    // Working form to 8-bit sRGB (the destination is created).  1 or 0.
    int ConvertTo8(PixelBuffer8* dest) const;
    int ConvertTo8Dithered(PixelBuffer8* dest) const;
    // Grey mask: SrgbEncode[(3R + 6G + B) / 10] of the values as they are.
    int ToGrayMask(MaskBuffer8* mask) const;
    // YCbCr in place, offsets 32768 (Cr, Cb, Y in slots 0, 1, 2).
    void ConvertToYCbCr();
    void ConvertFromYCbCr();
};
