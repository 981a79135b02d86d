#pragma once
// The image a host program hands us when it uses the program as a filter,
// and the edited image we hand back in the same file.
//
// Little-endian, no header beyond these fields:
//   i32 width, i32 height (each 1 to 20,000 here)
//   u8  C, samples per pixel: 3 (red, green, blue) or 4 (with alpha); we write 4
//   rows, top first: each pixel C u16 samples, sRGB-encoded, sRGB primaries;
//   alpha 65535 is opaque
//
// The working image is linear with Adobe RGB (1998) primaries: reading
// decodes the sRGB curve and changes the primaries, writing does the inverse.
#include <array>
#include <cstdint>
#include <string>

#include "core/pixels/PixelBuffer16.h"

constexpr int32_t kPluginMaxSide = 20000;
constexpr size_t kPluginHeaderBytes = 9;

// The result of reading an exchange file.
enum class PluginReadResult {
    Read,         // the image is filled
    CannotOpen,   // no such file, or not a regular file we may read
    Refused,      // the header is not one of an exchange file (sizes, C)
    Short,        // fewer bytes than the header promises, or a read failed
    NoMemory,     // the image could not be allocated
};

class PluginExchangeFile {
public:
    // sRGB-encoded sample -> linear, 65,536 entries.
    static const std::array<uint16_t, 65536>& DecodeTable();
    // Linear sample -> sRGB-encoded, 65,536 entries.
    static const std::array<uint16_t, 65536>& EncodeTable();
    // The two curves for one value, straight from their formulas.
    static uint16_t DecodeFormula(uint16_t v);
    static uint16_t EncodeFormula(uint16_t v);

    // One pixel of the file (red, green, blue, alpha) as a working pixel
    // (blue, green, red, alpha), and back.
    static void ToWorkingPixel(const uint16_t rgba[4], uint16_t bgra[4]);
    static void ConvertPluginPixel(const uint16_t bgra[4], uint16_t rgba[4]);

    // Reads the file into image.  The header is checked before anything
    // else; nothing is deleted here (the caller removes the file once the
    // image is in a document).
    static PluginReadResult Read(const std::string& path, PixelBuffer16* image);
    // Writes the image with C = 4 to a new file beside path and renames it
    // over path; every write is checked.  false leaves path as it was.
    static bool Write(const std::string& path, const PixelBuffer16& image);
};
