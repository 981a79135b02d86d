#pragma once
// Camera RAW files through the RAW library: development into the 16-bit
// working image, the preview the camera embedded, and the shooting data.
//
// Every caller holds RawLibraryLock() for the whole call (and, for a
// preview, until it has used the bytes); the operations do not take it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/system/Event.h"

class PixelBuffer8;
class PixelBuffer16;
class PhotoMetadata;

// The one lock that serialises every use of the RAW library.
CriticalSection& RawLibraryLock();

// Kinds of an embedded preview.
enum : int { kRawPreviewOther = 0, kRawPreviewJpeg = 1, kRawPreviewBitmap = 2 };

// 1 when the extension (from the last '.') is one the library is asked to
// open: nef cr2 crw orf mrw raf pef dcr srf erf dng raw arw rw2 srw, in any case.
int IsRawExtension(std::string_view path);

// Develops the file into linear Adobe RGB (camera white balance, AHD
// interpolation), turned upright by the camera's orientation.  1 or 0.
int DevelopRawFile(std::u16string_view path, PixelBuffer16* dest);

// The embedded preview: JPEG bytes (kind 1), or a bitmap block (kind 2):
// u16 width, u16 height, then R, G, B bytes a pixel, rows top first.  Empty
// when the file has none or is refused.
std::vector<uint8_t> ExtractRawPreview(std::u16string_view path, int* kind);

// A bitmap preview block into an 8-bit image (alpha 255).  0 when the block's
// length is not width x height x 3 + 4 or the image cannot be made.
int RawPreviewBitmapToImage8(const uint8_t* block, size_t length, PixelBuffer8* dest);

// The shooting data into the record's fields (make, model, exposure, ISO,
// flash, size, GPS, dates in the camera's own clock).  Items are not
// touched.  1 or 0.
int ReadRawMetadata(std::u16string_view path, PhotoMetadata* meta);
