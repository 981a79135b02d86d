#pragma once
// The codec layer's format readers and writers (internal to core).  Every
// reader decodes into a fresh buffer and checks the header's size against
// kMaxImageSide before it allocates pixels; every size, count and offset
// read from the data is checked.  Writers encode into memory; the caller
// writes the bytes out through AtomicFile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"

class RowsReady;

namespace codec {

enum class DecodeStatus { Ok, Failed, TooLarge };

// True when 1 <= width, height <= kMaxImageSide.
inline bool SizeAllowed(uint64_t width, uint64_t height)
{
    return width >= 1 && height >= 1 && width <= uint64_t(kMaxImageSide) && height <= uint64_t(kMaxImageSide);
}
// The status for a header's size: Ok, TooLarge (over the limit) or Failed (zero).
inline DecodeStatus CheckHeaderSize(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0) return DecodeStatus::Failed;
    return SizeAllowed(width, height) ? DecodeStatus::Ok : DecodeStatus::TooLarge;
}

struct JpegDecodeOptions {
    int32_t minWidth = 0;   // > 0: DCT-scale down while the result stays this large
    int32_t minHeight = 0;
    // When given: set after a successful decode to whether the data ended
    // before the end marker (a file cut short, whose blocks all came).
    bool* endedEarly = nullptr;
    // Only the scales 1/2, 1/4 and 1/8 (besides the full size), never 3/8,
    // 5/8 and the like.
    bool halvingsOnly = false;
    // When set, called with the picture's own size once the header is read:
    // it may set minWidth and minHeight for this picture (the values above
    // are passed in).
    JpegMinimumSize minimumFor;
};

struct JpegEncodeOptions {
    int quality = 75;                  // 0..100 as the encoder takes it
    bool fullChroma = false;           // 1x1 sampling for all components
    const uint32_t* luminance = nullptr;  // 64 entries, natural order, or null
    bool optimizeCoding = true;
    // Pictures of at least this many pixels are transformed in bands of
    // rows over the help threads: the same bytes as one pass.
    uint64_t bandsFromPixels = uint64_t(1) << 20;
    // In bands, each band's coded symbols are kept from the counting pass
    // to the coding pass while they take at most this many 4-byte words a
    // block on average; a band with more is transformed again instead.
    // 0 transforms every band twice.  The bytes are the same either way.
    uint32_t symbolWordsPerBlock = 24;
    // Where another thread is still making the picture's rows: each band
    // waits for its rows before it reads them (the whole picture is waited
    // for outside bands).  Null: every row is there.
    const RowsReady* rowsReady = nullptr;
};

class JpegCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out,
                               const JpegDecodeOptions& opt = {});
    static bool ReadSize(const uint8_t* p, size_t n, int32_t* w, int32_t* h);
    static bool Encode(const PixelBuffer8& src, const JpegEncodeOptions& opt, std::vector<uint8_t>* out);
};

class PngCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    // Pictures of at least bandsFromPixels pixels are filtered and deflated
    // in bands of rows over the help threads (one zlib stream, the same
    // bytes on any number of threads); smaller ones go through libpng.
    static bool Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out,
                       uint64_t bandsFromPixels = uint64_t(1) << 20);
};

class BmpCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    // A DIB without the file header (as inside ICO files); iconImage for
    // icon images, whose height counts the AND mask too.
    static DecodeStatus DecodeDib(const uint8_t* p, size_t n, bool iconImage, PixelBuffer8* out);
    static bool Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out);
};

class GifCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    static bool Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out);
};

class TiffCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    static bool Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out);
    // Bits a sample of the first image holds; 0 when the bytes are no TIFF.
    static int BitsPerSample(const uint8_t* p, size_t n);
};

class TgaCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    static bool Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out);
};

class PcxCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
    static bool Encode(const PixelBuffer8& src, std::vector<uint8_t>* out);
};

class IcoCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
};

class WbmpCodec {
public:
    static DecodeStatus Decode(const uint8_t* p, size_t n, PixelBuffer8* out);
};

// The format told by the data's first bytes (JPEG, PNG, GIF, BMP, TIFF,
// ICO); None when no signature matches.
CodecFormat SniffFormat(const uint8_t* p, size_t n);

// Dispatch by format.
DecodeStatus DecodeFormat(CodecFormat format, const uint8_t* p, size_t n, PixelBuffer8* out);
bool EncodeFormat(CodecFormat format, const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out);

}  // namespace codec
