#pragma once
// Thumbnails: a picture of any supported file fitted into a square, made as
// cheaply as the file allows (the camera's EXIF thumbnail for large JPEGs,
// a DCT-reduced decode for other JPEGs, the embedded preview of RAW files).
// Nothing is kept between calls; any thread may call these.
#include <cstddef>
#include <cstdint>
#include <string_view>

class PixelBuffer8;
class PhotoMetadata;

// Results of LoadThumbnail.
enum : int { kThumbnailFailed = 0, kThumbnailDecoded = 1, kThumbnailFromExif = 2 };

// Size of a width x height picture fitted into a square of side `size`.
void FitThumbnailSize(int32_t width, int32_t height, int32_t size, int32_t* outW, int32_t* outH);

// The thumbnail of any supported file, fitted into size x size (pictures
// smaller than the square are not enlarged, except on the fast JPEG path).
// 0 on failure, 2 when it came from the EXIF thumbnail, 1 otherwise.
int LoadThumbnail(std::u16string_view path, int32_t size, PixelBuffer8* dest, bool fast);

// LoadThumbnail, and the file's metadata into `meta` (when given; *metaRead
// tells whether it was read) from the same reading of a JPEG file: each
// file is read once for both.  Other files are read as by ReadFile.
int LoadThumbnailAndMetadata(std::u16string_view path, int32_t size, PixelBuffer8* dest, bool fast,
                             PhotoMetadata* meta, bool* metaRead);

// A JPEG file through the reduced decode, fitted into the square.  1 or 0.
int LoadJpegThumbnailFast(std::u16string_view path, int32_t size, PixelBuffer8* dest);

// JPEG bytes in memory (a RAW preview), fitted into the square.  1 or 0.
int MakeThumbnailFromJpegMemory(const uint8_t* bytes, size_t length, int32_t size, PixelBuffer8* dest);

// The source fitted into the square (2 x 2 samples a pixel).  dest may be
// the source.  1 or 0.
int FitImage8(const PixelBuffer8& src, PixelBuffer8* dest, int32_t size);

// Cuts the black bars an EXIF thumbnail of another aspect carries (at most a
// quarter of the picture from each side), in place.  A bar is a whole row
// or column black up to codec noise.  Given the photo's own size, exactly
// the bars its aspect calls for are cut, and a thumbnail of the photo's
// aspect keeps every line; without it, only bars on both ends of about the
// same size are cut.
void CropBlackBorders(PixelBuffer8& image, int32_t photoWidth = 0, int32_t photoHeight = 0);
