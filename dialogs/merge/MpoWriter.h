#pragma once
// Stereo pairs as MPO files: two complete JPEG images one after the other,
// each carrying an APP2 "MPF" segment taken from the program's template
// "basic/mpoApp2.dat"; the first lists both images with their sizes and the
// offset of the second.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PixelBuffer8;

// The part of the left view that both views show, for the right view's
// offset (dx, dy) (right = left + offset); right and bottom exclusive.  The
// right view's part is the same rectangle moved by (dx, dy).
struct StereoCrop {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};
StereoCrop StereoOverlap(int32_t width, int32_t height, int32_t dx, int32_t dy);

// The two segments of the template, checked: each an APP2 segment whose
// length fits the bytes read, with the "MPF" identifier and a little-endian
// MP header; the first at least 90 bytes long with an MP Index IFD of three
// entries whose MP entry table lies at segment byte 58.
struct MpoTemplate {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
};
// 1 when `bytes` (at most 512 are looked at) hold two such segments.
int ParseMpoTemplate(const uint8_t* bytes, size_t length, MpoTemplate* out);
// Reads and parses "basic/mpoApp2.dat" under `programFolder`.  1 or 0.
int LoadMpoTemplate(std::u16string_view programFolder, MpoTemplate* out);

// Where the numbers of a written file came from (for checks).
struct MpoLayout {
    uint32_t size1 = 0;   // the first image's bytes in the file
    uint32_t size2 = 0;   // the second image's
    uint32_t offset2 = 0; // the second image's offset from the first MP header
};

// Writes the pair (equal sizes) cropped to their overlap as an MPO file at
// `path`, each view encoded at quality 92 with 4:2:0 chroma.  The file is
// written beside the target and renamed over it only when complete, so a
// failure leaves no new file and an existing one intact.  1 or 0.
int WriteMpo(std::u16string_view path, const PixelBuffer8& left, const PixelBuffer8& right, int32_t dx,
             int32_t dy, const MpoTemplate& mpf, MpoLayout* layout = nullptr);
// The bytes of such a file, without writing it.  1 or 0.
int BuildMpo(const PixelBuffer8& left, const PixelBuffer8& right, int32_t dx, int32_t dy,
             const MpoTemplate& mpf, std::vector<uint8_t>* out, MpoLayout* layout = nullptr);
