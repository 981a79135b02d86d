#pragma once
// Image file types and whole-image loading.  The file type of a path comes
// from its extension; loading picks a decoder by type and fills an 8-bit
// BGRA image (rows top first).  Pictures wider or higher than
// kMaxImageSide are refused from their header, before any pixel is decoded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class PixelBuffer8;
class PixelBuffer16;

// File type codes (album filters, loaders, save paths).
enum ImageFileType : int {
    kImageTypeUnknown = -1,
    kImageTypeJpeg = 1,
    kImageTypeBmp = 2,
    kImageTypeGif = 3,
    kImageTypePng = 4,
    kImageTypeTiff = 5,
    kImageTypeTga = 6,
    kImageTypePcx = 7,
    kImageTypeRaw = 8,
};

// Decoder/encoder formats of the codec layer, chosen by extension for
// PixelBuffer8::LoadFile and SaveFile.  Ico and Wbmp are never chosen by
// extension; they are reached through DecodeImageMemory only.
enum class CodecFormat : int {
    None = -1,
    Bmp = 0,
    Gif = 1,
    Jpeg = 2,
    Png = 3,
    Ico = 4,
    Tiff = 5,
    Tga = 6,
    Pcx = 7,
    Wbmp = 8,
};

inline constexpr int32_t kMaxImageSide = 20000;
// Width and height a buffer is left with when LoadFile refuses an image
// over kMaxImageSide (it then holds no pixels).
inline constexpr int32_t kOversizeMarker = 65536;

// The extension after the last "." of the file name (not of a folder);
// compared case-insensitively.  An empty path gives kImageTypeUnknown.
int GetImageFileType(std::u16string_view path);
CodecFormat GetCodecFormat(std::u16string_view path);

// Bits a channel of the file's picture holds as stored: a TIFF's bits per
// sample, a PNG's bit depth; 8 for every other type and 0 when the file
// cannot be read.  Pictures load as 8 bits a channel, so a save back of a
// deeper file writes fewer bits than it held.
int ImageFileBitsPerChannel(std::u16string_view path);

// Loads a whole image: JPEG through the JPEG decoder, camera RAW files
// through their embedded preview, every other type through LoadFile.
// 1 when dest holds the picture; 0 leaves dest as it was.  endedEarly
// (when given) is set on success: true for a JPEG whose data ends before
// its end marker, a file cut short whose picture came whole.
int LoadImageFile(std::u16string_view path, PixelBuffer8* dest, bool* endedEarly = nullptr);
// As LoadImageFile, then converted into the 16-bit working image (the file
// is taken as sRGB).  1 or 0.
int LoadImageFile16(std::u16string_view path, PixelBuffer16* dest);

// The smallest size that still covers a width x height picture fitted into
// boxWidth x boxHeight (never enlarged): the fitted size rounded up.  A
// box of zero width or height asks for the whole picture.
void FittedDecodeSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t* outW,
                      int32_t* outH);
// Loads a picture for a view that shows it fitted into boxWidth x
// boxHeight: JPEG files through the DCT-reduced decode, at the smallest
// scale whose result still covers FittedDecodeSize; every other type (and
// a box of zero width or height) whole, as LoadImageFile.  fullWidth and
// fullHeight (either may be null) get the picture's own size.  1 or 0;
// dest is changed only on success.
int LoadImageFileForBox(std::u16string_view path, int32_t boxWidth, int32_t boxHeight, PixelBuffer8* dest,
                        int32_t* fullWidth, int32_t* fullHeight);

// Chooses how small a JPEG may be decoded: called with the picture's own
// width and height once its header is read, it sets the smallest result it
// accepts (left at 0 x 0: the full size).
using JpegMinimumSize = std::function<void(int32_t width, int32_t height, int32_t* minWidth, int32_t* minHeight)>;

// Decodes a JPEG file (path non-empty) or, with an empty path, the given
// bytes.  With `minimum`, a JPEG is DCT-reduced by the largest of 1/2, 1/4
// and 1/8 whose result still covers the size it sets (content of another
// format decodes whole).  1 or 0; dest is changed only on success.
int LoadJpegImage(std::u16string_view path, const uint8_t* bytes, size_t length, PixelBuffer8* dest,
                  bool* endedEarly = nullptr, const JpegMinimumSize& minimum = {});

// Decodes an image of the given format held in memory.  1 or 0; dest is
// changed only on success.
int DecodeImageMemory(const uint8_t* bytes, size_t length, CodecFormat format, PixelBuffer8* dest);
