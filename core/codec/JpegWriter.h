#pragma once
// JPEG writing to files and memory, JPEG decoding from memory, and lossless
// turns and flips of JPEG files.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class PixelBuffer8;
class RowsReady;

// Built by a caller for one call.  With luminance[0] == 0 the encoder's
// standard tables are used; otherwise luminance (natural row-by-row order)
// replaces luminance table 0, scaled by the quality like the standard ones.
//
// Quality: 1..100 is the encoder's scale with 4:2:0 chroma; above 100 means
// quality mod 100 with full-resolution chroma (1x1 sampling everywhere).
// Then 0 becomes 100; below 2 the file writer uses 2, the memory writer 0.
struct JpegWriter {
    uint32_t luminance[64] = {};
    // SaveToMemory: rows of the picture still being made on another thread
    // (JpegEncodeOptions::rowsReady); null when every row is there.
    const RowsReady* rowsReady = nullptr;

    // Writes src as a JPEG file at 72 dpi (new file renamed over the old).
    // Only for a path whose file type is JPEG.  1 or 0.
    int SaveFile(std::u16string_view path, const PixelBuffer8& src, int quality) const;
    // Encodes src into *out (replaced).  1 or 0.
    int SaveToMemory(std::vector<uint8_t>* out, const PixelBuffer8& src, int quality) const;
};

// Decodes JPEG bytes (left as they are) into dest; pictures over 20,000
// pixels a side are refused from the header.  1 or 0; dest changes only on
// success.
int DecodeJpegFromMemory(const uint8_t* bytes, size_t length, PixelBuffer8* dest);

// Decodes with the decoder's DCT scaling (1/8 .. 8/8): the smallest scale
// whose result is still at least minWidth x minHeight (the full size when
// none is).  For thumbnails and previews.  1 or 0.
int DecodeJpegScaled(const uint8_t* bytes, size_t length, int32_t minWidth, int32_t minHeight,
                     PixelBuffer8* dest);

// Width and height from a JPEG header without decoding.  1 or 0.
int ReadJpegSize(const uint8_t* bytes, size_t length, int32_t* width, int32_t* height);

// Turns and flips of a JPEG file in place that lose no pixel row or column.
enum JpegTurn : int {
    kJpegTurn90 = 1,        // clockwise
    kJpegTurn180 = 2,
    kJpegTurn270 = 3,       // clockwise (90 anticlockwise)
    kJpegFlipHorizontal = 4,
    kJpegFlipVertical = 5,
};
// How a turn was done.
enum class JpegTurnWay {
    Perfect,    // the file's blocks were moved: no pixel changed
    Reencoded,  // the block grid did not allow that: encoded again with the
                // file's own tables and sampling, one generation's rounding
};
// The picture as it is shown (its EXIF orientation applied) is turned by
// direction and the orientation set to 1.  Where the file's block grid
// allows it the blocks are moved losslessly; otherwise the picture is
// encoded again with its own quantisation tables, sampling and coding.
// Every APPn and COM segment (EXIF, XMP, ICC profile, IPTC, comments) is
// kept; the EXIF sizes follow a quarter turn and the EXIF thumbnail is
// turned too.  The file is replaced only when the new one is complete and
// keeps its permission bits.  0 (file untouched) for an unknown direction,
// a path that is not a JPEG, or a file that is unreadable or damaged;
// otherwise 1, and *way (when given) says how.
int RotateJpegLossless(std::u16string_view path, int direction, JpegTurnWay* way = nullptr);
// The stored picture turned so that it stands as its EXIF orientation shows
// it, the orientation set to 1: the same blocks-or-re-encoding turn as
// above.  A file already upright (orientation 1 or none) is left as it is
// and gives 1; 0 as above.
int ApplyJpegOrientation(std::u16string_view path, JpegTurnWay* way = nullptr);
