// WBMP (type 0: one bit a pixel, 1 = white) reading.
#include "core/codec/Codecs.h"

namespace codec {
namespace {

// A multi-byte integer: seven bits a byte, high bit set on all but the last.
bool ReadMultiByte(const uint8_t* p, size_t n, size_t* pos, uint32_t* value)
{
    // Four bytes at most give 28 bits, so v cannot overflow: 0x81 0x00 gives (1 << 7) | 0 = 128.
    // *value is set only on success, but *pos moves on even when the number is cut short.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (*pos >= n) return false;
        const uint8_t b = p[(*pos)++];
        v = (v << 7) | (b & 0x7Fu);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    return false;
}

}  // namespace

DecodeStatus WbmpCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    // The mask lets only bits 5 and 6 of the second byte be set.
    if (!p || !out || n < 4 || p[0] != 0 || (p[1] & 0x9F) != 0) return DecodeStatus::Failed;
    size_t pos = 2;
    uint32_t width = 0, height = 0;
    if (!ReadMultiByte(p, n, &pos, &width) || !ReadMultiByte(p, n, &pos, &height)) return DecodeStatus::Failed;
    const DecodeStatus st = CheckHeaderSize(width, height);
    if (st != DecodeStatus::Ok) return st;
    // Rows are padded to whole bytes: 10 pixels take 2.
    const size_t stride = (size_t(width) + 7) / 8;
    // Dividing what is left avoids a product that could overflow. Extra bytes after the last row
    // are accepted.
    if ((n - pos) / stride < height) return DecodeStatus::Failed;
    PixelBuffer8 img;
    if (!img.Create(static_cast<int32_t>(width), static_cast<int32_t>(height))) return DecodeStatus::Failed;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* s = p + pos + stride * y;
        uint8_t* o = img.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < width; ++x, o += 4) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            const uint8_t v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            o[0] = o[1] = o[2] = v;
            o[3] = 255;
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

}  // namespace codec
