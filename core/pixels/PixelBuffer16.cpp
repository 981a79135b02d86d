/*
 * Converts between the 16-bit working form and 8-bit images or grey masks. Each conversion checks
 * its pointers, creates the destination in the source's shape and then fills it. A result of 0
 * means nothing was converted, though a failed creation may already have cost the destination its
 * old pixels.
 */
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
    if (!dest->Create(width, height)) return 0;
    DitherImage16To8(*this, *dest);
    return 1;
}

int PixelBuffer16::ToGrayMask(MaskBuffer8* mask) const
{
    if (!mask || !pixels) return 0;
    if (!mask->Create(width, height)) return 0;
    const uint16_t* p = pixels;
    uint8_t* out = mask->pixels;
    for (size_t i = 0; i < count; ++i, p += 4) {
        // The weights add up to 10, so lum stays within 0..65535: full white gives 655350 / 10 =
        // 65535. The channel order is B, G, R, so p[2] is red.
        const uint32_t lum = (3u * p[2] + 6u * p[1] + p[0]) / 10u;
        out[i] = SrgbEncodeTable[lum];
    }
    return 1;
}
