// BMP reading (core, info and V2-V5 headers; 1, 4, 8, 16, 24 and 32 bits;
// RLE4, RLE8 and bit fields) and writing (24 bits, or 32 with alpha).
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"

namespace codec {
namespace {

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

// What run-length data can cover at most for each byte it holds; real
// encoders stay far below.
constexpr uint64_t kRleRowsPerByte = 64;
constexpr uint64_t kRlePixelsPerByte = 16384;
constexpr uint64_t kRleSlackPixels = uint64_t(1) << 16;
// A run-length picture may be at most this many times the pixels its runs
// draw, and this many pixels more.
constexpr uint64_t kRleBlankPerDrawn = 4;
constexpr uint64_t kRleBlankSlackPixels = uint64_t(1) << 20;

// One colour channel described by a bit mask.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    void Set(uint32_t m)
    {
        mask = m;
        if (!m) return;
        shift = std::countr_zero(m);
        const int bits = std::min(32 - shift, std::popcount(m >> shift));
        max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    }
    uint8_t Get(uint32_t px) const
    {
        if (!mask) return 0;
        const uint64_t v = (px & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

struct DibInfo {
    int64_t width = 0;
    int64_t height = 0;  // positive; topDown tells the row order
    bool topDown = false;
    uint32_t bpp = 0;
    uint32_t compression = kBiRgb;
    Channel r, g, b, a;
    std::vector<uint32_t> palette;  // 0xAARRGGBB with A = 255
};

// Reads the DIB header, masks and palette starting at p[0]; *used is how
// many bytes they took.
bool ReadDibHeader(const uint8_t* p, size_t n, bool iconImage, DibInfo* d, size_t* used)
{
    ByteReader r(p, n);
    const uint32_t headerSize = r.U32();
    if (r.Failed() || headerSize < 12 || headerSize > n) return false;
    uint32_t colorsUsed = 0;
    if (headerSize == 12) {
        d->width = r.U16();
        d->height = r.U16();
        r.U16();
        d->bpp = r.U16();
    } else {
        if (headerSize < 40) return false;
        d->width = r.I32();
        d->height = r.I32();
        r.U16();
        d->bpp = r.U16();
        d->compression = r.U32();
        r.Skip(12);
        colorsUsed = r.U32();
        r.U32();
    }
    if (r.Failed()) return false;
    if (iconImage) d->height /= 2;
    d->topDown = d->height < 0;
    if (d->topDown) d->height = -d->height;
    if (d->width <= 0) return false;

    // Bit masks: in the header from V2 (52 bytes) on, else after a 40-byte one.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t pos = headerSize;
    const bool fields = d->compression == kBiBitfields || d->compression == kBiAlphaBitfields;
    if (headerSize >= 52) {
        ByteReader m(p + 40, n - 40);
        for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i) masks[i] = m.U32();
        if (m.Failed()) return false;
    } else if (fields && headerSize == 40) {
        ByteReader m(p + 40, n - 40);
        const int count = d->compression == kBiAlphaBitfields ? 4 : 3;
        for (int i = 0; i < count; ++i) masks[i] = m.U32();
        if (m.Failed()) return false;
        pos += size_t(count) * 4;
    }
    if (!fields) {
        // Without bit fields the header's masks do not apply (a V4 or V5
        // header carries them anyway): 16 and 24 bits never have alpha.
        if (d->bpp != 32) masks[3] = 0;
        if (d->bpp == 16) {
            masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
        } else if (d->bpp == 24 || d->bpp == 32) {
            masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
            // Alpha in a plain 32-bit image only where the header names it,
            // or in an icon, whose 32-bit images always carry it.
            if (d->bpp == 32 && !(iconImage || (headerSize >= 56 && masks[3] == 0xFF000000u))) masks[3] = 0;
            else if (d->bpp == 32) masks[3] = 0xFF000000u;
        }
    }
    d->r.Set(masks[0]);
    d->g.Set(masks[1]);
    d->b.Set(masks[2]);
    d->a.Set(masks[3]);

    switch (d->bpp) {
    case 1: case 4: case 8:
        if (d->compression != kBiRgb && !(d->compression == kBiRle8 && d->bpp == 8) &&
            !(d->compression == kBiRle4 && d->bpp == 4))
            return false;
        break;
    case 16: case 32:
        if (d->compression != kBiRgb && !fields) return false;
        break;
    case 24:
        if (d->compression != kBiRgb) return false;
        break;
    default: return false;
    }

    if (d->bpp <= 8) {
        const uint32_t maxColors = 1u << d->bpp;
        const uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        const size_t entry = headerSize == 12 ? 3 : 4;
        if (pos > n || (n - pos) / entry < count) return false;
        d->palette.assign(maxColors, 0xFF000000u);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = p + pos + i * entry;
            d->palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
        pos += count * entry;
    }
    *used = pos;
    return true;
}

void PutColor(uint8_t* out, uint32_t argb)
{
    out[0] = static_cast<uint8_t>(argb);
    out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb >> 16);
    out[3] = static_cast<uint8_t>(argb >> 24);
}

uint8_t* RowOf(PixelBuffer8& img, const DibInfo& d, int64_t fileRow)
{
    return img.Row(static_cast<int32_t>(d.topDown ? fileRow : d.height - 1 - fileRow));
}

// The caller has checked that all rows are there.
bool DecodeUncompressed(const uint8_t* p, const DibInfo& d, PixelBuffer8& img)
{
    const uint64_t stride = ((uint64_t(d.width) * d.bpp + 31) / 32) * 4;
    for (int64_t y = 0; y < d.height; ++y) {
        const uint8_t* s = p + stride * uint64_t(y);
        uint8_t* o = RowOf(img, d, y);
        for (int64_t x = 0; x < d.width; ++x, o += 4) {
            switch (d.bpp) {
            case 1: PutColor(o, d.palette[(s[x >> 3] >> (7 - (x & 7))) & 1]); break;
            case 4: PutColor(o, d.palette[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]); break;
            case 8: PutColor(o, d.palette[s[x]]); break;
            default: {
                const size_t bytes = d.bpp / 8;
                uint32_t px = 0;
                for (size_t k = 0; k < bytes; ++k) px |= uint32_t(s[size_t(x) * bytes + k]) << (8 * k);
                o[0] = d.b.Get(px);
                o[1] = d.g.Get(px);
                o[2] = d.r.Get(px);
                o[3] = d.a.mask ? d.a.Get(px) : 255;
            }
            }
        }
    }
    return true;
}

bool DecodeRle(const uint8_t* p, size_t n, const DibInfo& d, PixelBuffer8& img)
{
    if (d.topDown) return false;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) PutColor(img.At(x, y), 0xFF000000u);
    const bool four = d.compression == kBiRle4;
    int64_t x = 0, y = 0;
    size_t i = 0;
    auto put = [&](uint32_t index) {
        if (x < d.width && y < d.height) PutColor(RowOf(img, d, y) + x * 4, d.palette[index]);
        ++x;
    };
    while (i + 1 < n) {
        const uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k) put(four ? ((k & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            if (++y >= d.height) return true;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (i + 2 > n) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (y >= d.height) return true;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (bytes > n - i) return false;
            for (int k = 0; k < value; ++k)
                put(four ? ((k & 1) ? p[i + k / 2] & 15 : p[i + k / 2] >> 4) : p[i + k]);
            i += (bytes + 1) & ~size_t(1);
        }
    }
    return true;  // a stream without its end marker keeps what it drew
}

// The pixels a run-length stream draws inside the picture, walked without
// drawing: what the data encodes, whatever the header claims.  Skips (line
// ends, moves, the end of the picture) draw nothing.
uint64_t RlePixelsDrawn(const uint8_t* p, size_t n, const DibInfo& d)
{
    const bool four = d.compression == kBiRle4;
    int64_t x = 0, y = 0;
    uint64_t drawn = 0;
    auto run = [&](int64_t count) {
        if (y < d.height && x < d.width) drawn += uint64_t(std::min<int64_t>(count, d.width - x));
        x += count;
    };
    size_t i = 0;
    while (i + 1 < n) {
        const uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            run(count);
        } else if (value == 0) {
            x = 0;
            if (++y >= d.height) break;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (i + 2 > n) break;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (y >= d.height) break;
        } else {
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (bytes > n - i) break;
            run(value);
            i += (bytes + 1) & ~size_t(1);
        }
    }
    return drawn;
}

// Decodes the pixels at p (n bytes) described by d into *out.
DecodeStatus DecodePixels(const uint8_t* p, size_t n, const DibInfo& d, bool iconImage, PixelBuffer8* out)
{
    const DecodeStatus st = CheckHeaderSize(uint64_t(d.width), uint64_t(d.height));
    if (st != DecodeStatus::Ok) return st;
    const bool rle = d.compression == kBiRle4 || d.compression == kBiRle8;
    const uint64_t stride = ((uint64_t(d.width) * d.bpp + 31) / 32) * 4;
    // Uncompressed rows must all be there before anything is allocated.
    if (!rle && stride * uint64_t(d.height) > n) return DecodeStatus::Failed;
    // Run-length data draws at most 255 pixels with two bytes and moves at
    // most 255 rows down with four: a size those bytes cannot cover is a
    // false claim.
    if (rle && (uint64_t(d.height) > uint64_t(n) * kRleRowsPerByte ||
                uint64_t(d.width) * uint64_t(d.height) > uint64_t(n) * kRlePixelsPerByte + kRleSlackPixels))
        return DecodeStatus::Failed;
    // What the runs draw bounds the picture: a stream of line ends and moves
    // would otherwise make a few kilobytes cost a canvas of blank pixels.
    // Some blank area is normal (moves leave pixels out); most of it is not.
    if (rle && uint64_t(d.width) * uint64_t(d.height) >
                   RlePixelsDrawn(p, n, d) * kRleBlankPerDrawn + kRleBlankSlackPixels)
        return DecodeStatus::Failed;
    PixelBuffer8 img;
    if (!img.Create(static_cast<int32_t>(d.width), static_cast<int32_t>(d.height))) return DecodeStatus::Failed;
    if (!(rle ? DecodeRle(p, n, d, img) : DecodeUncompressed(p, d, img))) return DecodeStatus::Failed;
    // An icon below 32 bits has a 1-bit transparency mask after its colours.
    if (iconImage && d.bpp < 32 && !rle) {
        const uint64_t maskStride = ((uint64_t(d.width) + 31) / 32) * 4;
        const uint64_t at = stride * uint64_t(d.height);
        if (maskStride * uint64_t(d.height) <= n - at) {
            for (int64_t y = 0; y < d.height; ++y) {
                const uint8_t* m = p + at + maskStride * uint64_t(y);
                uint8_t* o = RowOf(img, d, y);
                for (int64_t x = 0; x < d.width; ++x)
                    if ((m[x >> 3] >> (7 - (x & 7))) & 1) o[x * 4 + 3] = 0;
            }
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

}  // namespace

DecodeStatus BmpCodec::DecodeDib(const uint8_t* p, size_t n, bool iconImage, PixelBuffer8* out)
{
    DibInfo d;
    size_t used = 0;
    if (!p || !out || !ReadDibHeader(p, n, iconImage, &d, &used)) return DecodeStatus::Failed;
    return DecodePixels(p + used, n - used, d, iconImage, out);
}

DecodeStatus BmpCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || !out || n < 14 + 12 || p[0] != 'B' || p[1] != 'M') return DecodeStatus::Failed;
    const uint32_t dataOffset = LoadLE32(p + 10);
    DibInfo d;
    size_t used = 0;
    if (!ReadDibHeader(p + 14, n - 14, false, &d, &used)) return DecodeStatus::Failed;
    if (dataOffset < 14 + used || dataOffset >= n) return DecodeStatus::Failed;
    return DecodePixels(p + dataOffset, n - dataOffset, d, false, out);
}

bool BmpCodec::Encode(const PixelBuffer8& src, bool withAlpha, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out) return false;
    const uint64_t bpp = withAlpha ? 32 : 24;
    const uint64_t stride = ((uint64_t(src.width) * bpp + 31) / 32) * 4;
    const uint32_t headerSize = withAlpha ? 108 : 40;
    const uint64_t dataOffset = 14 + headerSize;
    const uint64_t total = dataOffset + stride * uint64_t(src.height);
    if (total > 0xFFFFFFFFu) return false;
    ByteWriter w;
    w.Data().reserve(static_cast<size_t>(total));
    w.U8('B');
    w.U8('M');
    w.U32(static_cast<uint32_t>(total));
    w.U32(0);
    w.U32(static_cast<uint32_t>(dataOffset));
    w.U32(headerSize);
    w.I32(src.width);
    w.I32(src.height);  // rows bottom first
    w.U16(1);
    w.U16(static_cast<uint16_t>(bpp));
    w.U32(withAlpha ? kBiBitfields : kBiRgb);
    w.U32(static_cast<uint32_t>(stride * uint64_t(src.height)));
    w.I32(2835);  // 72 dpi
    w.I32(2835);
    w.U32(0);
    w.U32(0);
    if (withAlpha) {
        w.U32(0x00FF0000u);
        w.U32(0x0000FF00u);
        w.U32(0x000000FFu);
        w.U32(0xFF000000u);
        w.U32(0x73524742u);  // 'sRGB'
        w.Zeros(36 + 12);    // endpoints and gamma, unused for sRGB
    }
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int32_t y = src.height - 1; y >= 0; --y) {
        const uint8_t* s = src.Row(y);
        uint8_t* o = row.data();
        for (int32_t x = 0; x < src.width; ++x, s += 4) {
            *o++ = s[0];
            *o++ = s[1];
            *o++ = s[2];
            if (withAlpha) *o++ = s[3];
        }
        w.Bytes(row.data(), row.size());
    }
    *out = w.Take();
    return true;
}

}  // namespace codec
