#pragma once
// A small camera RAW file for the tests: a DNG as libtiff writes it.  Users
// of this header link libtiff (the core library brings it).
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

namespace dngfixture {

inline constexpr int kRawW = 40, kRawH = 30;        // sensor pixels (RGGB)
inline constexpr int kPrevW = 20, kPrevH = 15;      // embedded RGB preview

// The preview's pixel (x, y): red rises to the right, blue downwards.
inline void PreviewPixel(int x, int y, uint8_t rgb[3])
{
    rgb[0] = static_cast<uint8_t>(10 * x);
    rgb[1] = 90;
    rgb[2] = static_cast<uint8_t>(15 * y);
}

// A small DNG as libtiff writes it: IFD0 holds an RGB preview and the
// camera's description, its one sub-directory the RGGB sensor data.
inline std::string WriteDng(const std::string& path, uint16_t orientation, const char* dateTime)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return "";
    static const uint8_t version[4] = {1, 4, 0, 0};
    toff_t subOffsets[1] = {0};
    float colorMatrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    float neutral[3] = {0.5f, 1.0f, 0.8f};

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPrevW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPrevH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kPrevH);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_MAKE, "Testmaker");
    TIFFSetField(tif, TIFFTAG_MODEL, "Model One");
    if (dateTime) TIFFSetField(tif, TIFFTAG_DATETIME, dateTime);
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Testmaker Model One");
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subOffsets);
    std::vector<uint8_t> row(kPrevW * 3);
    for (int y = 0; y < kPrevH; ++y) {
        for (int x = 0; x < kPrevW; ++x) PreviewPixel(x, y, &row[3 * x]);
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);

    static const uint16_t cfaDim[2] = {2, 2};
    static const uint8_t cfa[4] = {0, 1, 1, 2};
    uint32_t white[1] = {16383};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kRawW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRawH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);   // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRawH);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfaDim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfa);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
    std::vector<uint16_t> raw(kRawW);
    for (int y = 0; y < kRawH; ++y) {
        for (int x = 0; x < kRawW; ++x) {
            bool red = (y % 2 == 0) && (x % 2 == 0), blue = (y % 2 == 1) && (x % 2 == 1);
            raw[x] = static_cast<uint16_t>(red ? 1000 + 300 * x : blue ? 800 + 350 * y : 4000 + 20 * (x + y));
        }
        TIFFWriteScanline(tif, raw.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return path;
}

}  // namespace dngfixture
