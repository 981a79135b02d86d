#pragma once
// Device-independent bitmaps: the picture form of the clipboard (a 40-byte
// info header and the rows, bottom row first) and of BMP files (the same
// after a 14-byte file header).  Reading accepts what other programs put
// there (24- and 32-bit rows, top-down or bottom-up, longer info headers,
// bit-field masks) and checks every size and offset against the block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clipboard/Clipboard.h"

constexpr size_t kDibHeaderSize = 40;
constexpr size_t kBmpFileHeaderSize = 14;

// The 32-bit, bottom-up form: header (size 40, width, positive height,
// 1 plane, 32 bits, no compression, image size = width x height x 4) and the
// rows as B, G, R, A.  Sizes are computed in 64 bits; a picture whose byte
// count does not fit the header's 32-bit size field is refused (false).
bool EncodeDib32(const ClipboardImage& image, std::vector<uint8_t>& out);

// Decodes a DIB block; false when it is malformed, of a kind not read here,
// or would take more than maxPixels pixels.  `unreadKind`, when given, is
// set when the header is sound but its rows are of a bit count not read
// (1, 4 or 8 with a palette, 16): a picture, only not one read here.
// Plain 32-bit rows whose fourth bytes are all alike carry no alpha: they
// are read as opaque.
bool DecodeDib(std::span<const uint8_t> dib, ClipboardImage& out, uint64_t maxPixels = uint64_t(1) << 28,
               bool* unreadKind = nullptr);
// Decodes a BMP file ("BM", pixel offset taken from its header and checked).
bool DecodeBmp(std::span<const uint8_t> bmp, ClipboardImage& out, uint64_t maxPixels = uint64_t(1) << 28,
               bool* unreadKind = nullptr);
