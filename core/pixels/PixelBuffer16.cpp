#include "core/pixels/PixelBuffer16.h"

#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"

int PixelBuffer16::FromImage8(const PixelBuffer8* src, int colorSpace, bool onThisThread)
{
    if (!src || !src->pixels || src == reinterpret_cast<const void*>(this)) return 0;
    if (!Create(src->width, src->height)) return 0;
    // Only Adobe RGB is told apart; anything else a file may state
    // (uncalibrated, unknown) is taken as sRGB so that no pixel is left
    // unset.
    if (colorSpace == 2)
        ConvertImage8To16FromAdobeRgb(*src, *this, onThisThread);
    else
        ConvertImage8To16FromSrgb(*src, *this, onThisThread);
    return 1;
}

int PixelBuffer16::ConvertTo8(PixelBuffer8* dest) const
{
    if (!dest || !pixels) return 0;
    if (!dest->Create(width, height)) return 0;
    ConvertImage16To8(*this, *dest);
    return 1;
}

int PixelBuffer16::ConvertTo8Dithered(PixelBuffer8* dest) const
{
    if (!dest || !pixels) return 0;
    PixelBuffer16 work;
    if (!work.CopyFrom(*this)) return 0;
    if (!dest->Create(width, height)) return 0;
    ConvertToSrgbPrimaries16(work);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* in = work.Row(y);
        uint8_t* out = dest->Row(y);
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            int err[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = SrgbEncodeTable[in[c]];
                err[c] = static_cast<int>(in[c]) - static_cast<int>(SrgbDecodeTable[out[c]]);
            }
            out[3] = static_cast<uint8_t>(in[3] >> 8);
            DiffuseError16(work, x, y, err[2], err[1], err[0]);
        }
    }
    return 1;
}

int PixelBuffer16::ToGrayMask(MaskBuffer8* mask) const
{
    if (!mask || !pixels) return 0;
    if (!mask->Create(width, height)) return 0;
    const uint16_t* p = pixels;
    uint8_t* out = mask->pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint32_t lum = (3u * p[2] + 6u * p[1] + p[0]) / 10u;
        out[i] = SrgbEncodeTable[lum];
    }
    return 1;
}
