// TGA reading (colour-mapped, true-colour and grey, plain or run-length
// encoded, 8/15/16/24/32 bits) and writing (plain true colour, 24 or 32 bits, top row first).
#include <cstring>

#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"

namespace codec {
namespace {

// A 15/16-bit pixel: X RRRRR GGGGG BBBBB, little-endian.
uint32_t From16(uint16_t v, bool alphaBit)
{
    // Copying the top bits into the low ones makes full scale exact: 31 gives 248 | 7 = 255, and
    // 16 gives 128 | 4 = 132.
    auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
    const uint32_t a = alphaBit ? ((v & 0x8000) ? 255u : 0u) : 255u;
    return a << 24 | expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 | expand(v & 31);
}

}  // namespace

// Checks the header, loads the palette if the type uses one, then bounds the pixel data before
// allocating. Pixels go into a local image that is swapped into out at the end, so a failure
// leaves out as it was.
DecodeStatus TgaCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || !out || n < 18) return DecodeStatus::Failed;
    const uint8_t idLength = p[0], mapType = p[1], type = p[2];
    const uint16_t mapFirst = LoadLE16(p + 3), mapLength = LoadLE16(p + 5);
    const uint8_t mapBits = p[7];
    const uint16_t width = LoadLE16(p + 12), height = LoadLE16(p + 14);
    const uint8_t bits = p[16], descriptor = p[17];
    const uint8_t alphaBits = descriptor & 15;
    const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
    const bool rle = type >= 9;
    // Types 9 to 11 are the run-length forms of 1 to 3, so type 10 becomes kind 2.
    const int kind = rle ? type - 8 : type;  // 1 mapped, 2 true colour, 3 grey
    if (kind < 1 || kind > 3 || mapType > 1) return DecodeStatus::Failed;
    if (kind == 1 && (mapType != 1 || (bits != 8 && bits != 16))) return DecodeStatus::Failed;
    if (kind == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return DecodeStatus::Failed;
    if (kind == 3 && bits != 8 && bits != 16) return DecodeStatus::Failed;
    const DecodeStatus st = CheckHeaderSize(width, height);
    if (st != DecodeStatus::Ok) return st;

    size_t pos = 18 + size_t(idLength);
    std::vector<uint32_t> palette;
    if (mapType == 1) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return DecodeStatus::Failed;
        const size_t entry = (mapBits + 7) / 8;
        // pos is tested first because n - pos would wrap if the id ran past the end; the division
        // counts the whole entries left.
        if (pos > n || (n - pos) / entry < mapLength) return DecodeStatus::Failed;
        if (kind == 1) {
            // Indices below mapFirst have no stored entry and stay opaque black; mapFirst 16 with
            // 240 entries makes a palette of 256.
            palette.assign(size_t(mapFirst) + mapLength, 0xFF000000u);
            for (size_t i = 0; i < mapLength; ++i) {
                const uint8_t* e = p + pos + i * entry;
                uint32_t c;
                if (entry == 2) c = From16(LoadLE16(e), mapBits == 16 && alphaBits > 0);
                else c = (entry == 4 ? uint32_t(e[3]) << 24 : 0xFF000000u) | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
                palette[mapFirst + i] = c;
            }
        }
        // A true-colour or grey file may carry a map too, and its bytes must be skipped to reach
        // the pixels.
        pos += entry * mapLength;
    }
    if (pos > n) return DecodeStatus::Failed;
    const size_t bytesPerPixel = (bits + 7) / 8;
    const uint64_t pixels = uint64_t(width) * height;
    // All plain pixels must be there; a run packet holds at most 128.
    const uint64_t available = n - pos;
    if (!rle && available / bytesPerPixel < pixels) return DecodeStatus::Failed;
    // At best, 1000 x 1000 pixels need 7813 bytes. Passing does not prove the data complete, so
    // the packet loop still checks its reads.
    if (rle && available * 128 < pixels) return DecodeStatus::Failed;

    PixelBuffer8 img;
    if (!img.Create(width, height)) return DecodeStatus::Failed;
    // The caller makes sure bytesPerPixel bytes lie at s; the only failure left is a palette index
    // out of range.
    auto colorOf = [&](const uint8_t* s, uint32_t* c) -> bool {
        if (kind == 1) {
            const uint32_t index = bytesPerPixel == 1 ? s[0] : LoadLE16(s);
            if (index >= palette.size()) return false;
            *c = palette[index];
        } else if (kind == 3) {
            const uint32_t g = s[0];
            const uint32_t a = bytesPerPixel == 2 ? s[1] : 255;
            *c = a << 24 | g << 16 | g << 8 | g;
        } else if (bytesPerPixel == 2) {
            *c = From16(LoadLE16(s), bits == 16 && alphaBits > 0);
        } else {
            const uint32_t a = bytesPerPixel == 4 && alphaBits > 0 ? s[3] : 255;
            *c = a << 24 | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        }
        return true;
    };
    const uint8_t* s = p + pos;
    const uint8_t* end = p + n;
    uint64_t i = 0;
    auto store = [&](uint32_t c) {
        // i counts pixels in file order. With height 3 and rows stored bottom first, the first row
        // lands on y = 2.
        const uint64_t row = i / width, col = i % width;
        const int32_t y = static_cast<int32_t>(topDown ? row : height - 1 - row);
        const int32_t x = static_cast<int32_t>(rightToLeft ? width - 1 - col : col);
        StoreLE32(img.At(x, y), c);  // B, G, R, A in memory
        ++i;
    };
    while (i < pixels) {
        uint32_t c = 0;
        if (!rle) {
            if (!colorOf(s, &c)) return DecodeStatus::Failed;
            s += bytesPerPixel;
            store(c);
            continue;
        }
        if (s >= end) return DecodeStatus::Failed;
        const uint8_t head = *s++;
        // The low seven bits hold the count less one: 0x83 repeats one pixel 4 times, while 0x03
        // is followed by 4 separate pixels.
        const uint32_t count = (head & 0x7F) + 1u;
        if (head & 0x80) {
            if (size_t(end - s) < bytesPerPixel || !colorOf(s, &c)) return DecodeStatus::Failed;
            s += bytesPerPixel;
            // A packet may run across row ends, as store works the position out from i; the test
            // on i drops whatever exceeds the picture.
            for (uint32_t k = 0; k < count && i < pixels; ++k) store(c);
        } else {
            for (uint32_t k = 0; k < count && i < pixels; ++k) {
                if (size_t(end - s) < bytesPerPixel || !colorOf(s, &c)) return DecodeStatus::Failed;
                s += bytesPerPixel;
                store(c);
            }
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

bool TgaCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out || src.width > 0xFFFF || src.height > 0xFFFF) return false;
    ByteWriter w;
    const size_t bpp = withAlpha ? 4 : 3;
    w.Data().reserve(18 + src.count * bpp);
    w.U8(0);  // no id
    w.U8(0);  // no colour map
    w.U8(2);  // true colour, plain
    // These five zeros fill the colour map fields at offsets 3 to 7 and the next two words the
    // origin, which puts the width at offset 12, where Decode reads it.
    w.Zeros(5);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(src.width));
    w.U16(static_cast<uint16_t>(src.height));
    w.U8(static_cast<uint8_t>(bpp * 8));
    // Rows top first, said so by bit 5: readers that ignore the bit still
    // get the picture upright.
    w.U8(static_cast<uint8_t>(0x20 | (withAlpha ? 8 : 0)));
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* s = src.Row(y);
        // Pixels lie in memory as B, G, R, A, the file's own order, so the first bpp bytes are
        // copied as they stand; with 3, alpha is left out.
        for (int32_t x = 0; x < src.width; ++x, s += 4) w.Bytes(s, bpp);
    }
    *out = w.Take();
    return true;
}

}  // namespace codec
