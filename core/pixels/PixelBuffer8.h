#pragma once
// 8-bit BGRA image (4 bytes a pixel: B, G, R, A; sRGB-encoded unless a
// caller says otherwise; A 255 = opaque).  Used for the user interface,
// thumbnails, skins and file input and output.
#include <string_view>

#include "core/pixels/RasterBuffer.h"

class PixelBuffer8 : public RasterBuffer<uint8_t, 4> {
public:
    PixelBuffer8() = default;
    PixelBuffer8(PixelBuffer8&&) noexcept = default;
    PixelBuffer8& operator=(PixelBuffer8&&) noexcept = default;

    // Destination pixel (x, y) takes source pixel (y, srcHeight - 1 - x):
    // the picture turned 90 degrees clockwise.  1 or 0.
    int RotateClockwiseFrom(const PixelBuffer8& src);
    // A = (6 G + 3 R + B) / 10 for every pixel.
    void SetAlphaFromLuminance();

    // Colour forms (in place).  YCbCr puts Cr, Cb, Y into slots 0, 1, 2.
    void ConvertToYCbCr();
    void ConvertFromYCbCr();
    // Values that are Adobe RGB become sRGB.
    void ConvertAdobeRgbToSrgb();

    // Reading and writing image files through the codec layer; the format
    // is chosen by the path's extension (saving: PNG for a name without
    // one; an extension no writer knows writes nothing).  1 or 0.
    int LoadFile(std::u16string_view path);
    int SaveFile(std::u16string_view path, bool withAlpha);

    // The raw dump file of this buffer (header and pixels).  1 or 0.
    int SaveRawFile(std::u16string_view path) const;
    int LoadRawFile(std::u16string_view path);
};
