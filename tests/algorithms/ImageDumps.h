/*
 * Moves working images to and from 16-bit TIFF files through libtiff and scores how close two of
 * them are. Writer and reader mirror each other: each goes row by row through a buffer in file
 * order, swapping red and blue because working pixels hold blue first. Both close the file on
 * every path after a successful open.
 */
#pragma once
// 16-bit TIFF dumps of working images, for cross-checks with ImageMagick.
#include <tiffio.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/pixels/PixelBuffer16.h"

// Writes the image as an uncompressed 16-bit RGBA TIFF (alpha unassociated).
inline bool WriteTiff16(const std::string& path, const PixelBuffer16& img)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // RGB accounts for three of the four samples, so the fourth has to be declared as an extra
    // one.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint16_t> row(static_cast<size_t>(img.width) * 4);
    bool ok = true;
    for (int32_t y = 0; y < img.height && ok; ++y) {
        const uint16_t* p = img.Row(y);
        for (int32_t x = 0; x < img.width; ++x) {
            row[x * 4 + 0] = p[x * 4 + 2];
            row[x * 4 + 1] = p[x * 4 + 1];
            row[x * 4 + 2] = p[x * 4 + 0];
            row[x * 4 + 3] = p[x * 4 + 3];
        }
        // A failed row ends the loop, leaving an incomplete file behind and false as the result.
        ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// Reads a 16-bit RGB or RGBA TIFF (as ImageMagick writes it) into a working
// image; a missing alpha becomes 65535.
inline bool ReadTiff16(const std::string& path, PixelBuffer16& img)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    // The checks run left to right, so an unsupported depth or sample count leaves img untouched;
    // a row that fails later leaves it resized and partly filled.
    bool ok = bps == 16 && (spp == 3 || spp == 4) && img.Create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    // The scanline size is in bytes: ten RGB pixels give 60 bytes, hence 30 samples plus 4 spare.
    std::vector<uint16_t> row(TIFFScanlineSize(t) / 2 + 4);
    for (uint32_t y = 0; y < h && ok; ++y) {
        ok = TIFFReadScanline(t, row.data(), y, 0) >= 0;
        uint16_t* p = img.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < w && ok; ++x) {
            p[x * 4 + 2] = row[x * spp + 0];
            p[x * 4 + 1] = row[x * spp + 1];
            p[x * 4 + 0] = row[x * spp + 2];
            p[x * 4 + 3] = spp == 4 ? row[x * spp + 3] : 65535;
        }
    }
    TIFFClose(t);
    return ok;
}

// PSNR of the colour channels of two images of one size, in dB.
inline double Psnr16(const PixelBuffer16& a, const PixelBuffer16& b)
{
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.count * 4; ++i) {
        if (i % 4 == 3) continue;
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        se += d * d;
        ++n;
    }
    // Identical images would divide by zero below.
    if (se == 0) return 99.0;
    // A difference of 1 in every colour sample gives a mean square of 1, about 96.3 dB.
    return 10 * std::log10(65535.0 * 65535.0 / (se / n));
}
