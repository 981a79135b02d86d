/*
 * Writes pictures as 32-bit bottom-up bitmaps and reads 24- and 32-bit ones back into top-first B,
 * G, R, A rows. DecodeDib and DecodeBmp both end in DecodeDibAt and differ only in where the info
 * header starts and how the first pixel is found. That function checks the header, then the masks,
 * then the extent of the rows, and allocates only when all of it lies inside the block. Each
 * failure leaves the output empty.
 */
#include "platform/clipboard/DibImage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "platform/files/ByteStream.h"

namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// The whole block (header + rows) of a 32-bit picture, or 0 when it does
// not fit the 32-bit size fields.
uint64_t Dib32Bytes(const ClipboardImage& image)
{
    if (!image.Valid()) return 0;
    if (image.width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        image.height > uint32_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const uint64_t rows = uint64_t(image.width) * image.height * 4;
    // A 2 x 1 picture takes 40 + 8 = 48 bytes. Rows of 4-byte pixels already end on a 4-byte
    // boundary, so no padding is counted.
    const uint64_t total = kDibHeaderSize + rows;
    if (total > std::numeric_limits<uint32_t>::max() || total > SIZE_MAX) return 0;
    return total;
}

void WriteDib32(const ClipboardImage& image, ByteWriter& w)
{
    const uint64_t rowBytes = uint64_t(image.width) * 4;
    w.U32(kDibHeaderSize);
    w.I32(static_cast<int32_t>(image.width));
    w.I32(static_cast<int32_t>(image.height));  // positive: bottom-up
    w.U16(1);
    w.U16(32);
    w.U32(kBiRgb);
    w.U32(static_cast<uint32_t>(rowBytes * image.height));
    // The four remaining 32-bit fields (two resolutions, colours used, colours important) complete
    // the 40 bytes that the size field promises.
    w.Zeros(16);
    // `y` is tested before it is lowered, so the unsigned count runs from height - 1 down to 0 and
    // stops there.
    for (uint32_t y = image.height; y-- > 0;) w.Bytes(image.bgra.data() + y * rowBytes, rowBytes);
}

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (!m) return;
        shift = std::countr_zero(m);
        // Counts only the lowest unbroken run of ones; bits of a mask above a gap are cut off by
        // `max` in Get. The 64-bit shift there keeps a full 32-bit mask defined.
        const int bits = std::countr_one(m >> shift);
        max = (uint64_t(1) << bits) - 1;
    }
    // Gives `none` for a channel without a mask: 0 for colours, 255 for alpha, so a missing alpha
    // mask reads as opaque.
    uint8_t Get(uint32_t px, uint8_t none) const
    {
        if (!mask) return none;
        const uint64_t v = ((px & mask) >> shift) & max;
        // Scales with rounding to the nearest: 16 in a 5-bit channel (max 31) gives (4080 + 15) /
        // 31 = 132, and 31 gives 255.
        return static_cast<uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
    }
};

// `headerAt` and `pixelsAt` both count from the start of `block`. Without `pixelsAt` the rows are
// taken to follow the header, masks and colour table directly.
bool DecodeDibAt(std::span<const uint8_t> block, size_t headerAt, std::optional<uint64_t> pixelsAt,
                 ClipboardImage& out, uint64_t maxPixels, bool* unreadKind)
{
    out = ClipboardImage{};
    if (unreadKind) *unreadKind = false;
    if (headerAt > block.size()) return false;
    ByteReader r(block.data() + headerAt, block.size() - headerAt);
    const uint32_t headerSize = r.U32();
    const int32_t width = r.I32();
    const int32_t height = r.I32();
    r.U16();  // planes
    const uint16_t bits = r.U16();
    const uint32_t compression = r.U32();
    r.Skip(12);  // image size, resolution
    const uint32_t coloursUsed = r.U32();
    r.U32();
    if (!r.Ok() || headerSize < kDibHeaderSize || headerSize > r.Size()) return false;
    // The lowest 32-bit value has no positive counterpart, so negating it for a top-down height
    // would overflow.
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return false;
    if (bits != 24 && bits != 32) {
        if (unreadKind && (bits == 1 || bits == 4 || bits == 8 || bits == 16)) *unreadKind = true;
        return false;
    }

    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height < 0 ? -height : height);
    if (uint64_t(w) * h > maxPixels || uint64_t(w) * h * 4 > SIZE_MAX) return false;

    // Masks: inside a longer header, or right after a 40-byte one.
    uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};  // R, G, B, A
    // Grows from the header's end past whatever lies before the rows: a 40-byte header with three
    // masks and no colours puts them at 52.
    uint64_t tableAt = headerSize;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bits != 32) return false;
        const size_t count = compression == kBiAlphaBitfields ? 4 : 3;
        ByteReader m(block.data() + headerAt, block.size() - headerAt);
        // The masks start at offset 40 in both layouts, as fields of a longer header or as data
        // behind a short one.
        m.Seek(kDibHeaderSize);
        for (size_t i = 0; i < 4; ++i) masks[i] = 0;
        const size_t inHeader = headerSize >= 56 ? 4 : headerSize >= 52 ? 3 : 0;
        for (size_t i = 0; i < std::max(count, inHeader); ++i) masks[i] = m.U32();
        if (!m.Ok()) return false;
        // Masks inside the header are already counted in its size; only those behind it move the
        // rows.
        if (inHeader == 0) tableAt += count * 4;
    } else if (compression != kBiRgb) {
        return false;
    }
    if (coloursUsed > 65536) return false;
    // Even 24- and 32-bit pictures may carry a colour table, which is skipped and not used.
    tableAt += uint64_t(coloursUsed) * 4;

    const uint64_t start = pixelsAt ? *pixelsAt : headerAt + tableAt;
    const uint64_t bytesPerPixel = bits / 8;
    const uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
    // The last row may lack its padding: at 24 bits a 3 x 2 picture has a stride of 12 and needs
    // 12 + 9 = 21 bytes, not 24.
    const uint64_t needed = stride * (h - 1) + uint64_t(w) * bytesPerPixel;
    // Testing `start` first keeps the subtraction from wrapping below zero.
    if (start > block.size() || needed > block.size() - start) return false;

    try {
        out.bgra.resize(size_t(w) * h * 4);
    } catch (const std::bad_alloc&) {
        out = ClipboardImage{};
        return false;
    }
    out.width = w;
    out.height = h;

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    // Whether the fourth bytes of plain rows differ anywhere.
    bool alphaVaries = false;
    // -1 means no pixel seen yet, a value no alpha byte can have.
    int firstAlpha = -1;
    for (uint32_t y = 0; y < h; ++y) {
        // A positive height means the bottom row is stored first, so the output's row 0 comes from
        // source row h - 1.
        const uint32_t srcRow = height > 0 ? h - 1 - y : y;
        const uint8_t* s = block.data() + start + stride * srcRow;
        uint8_t* d = out.bgra.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x, d += 4) {
            if (bits == 24) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
                s += 3;
                continue;
            }
            const uint32_t px = LoadLE32(s);
            s += 4;
            d[0] = blue.Get(px, 0);
            d[1] = green.Get(px, 0);
            d[2] = red.Get(px, 0);
            d[3] = alpha.Get(px, 255);
            if (firstAlpha < 0) firstAlpha = d[3];
            alphaVaries |= d[3] != firstAlpha;
        }
    }
    // Plain 32-bit rows usually leave the fourth byte unused (0, or some
    // other constant): alike everywhere, it means opaque.
    if (bits == 32 && !alphaVaries && compression == kBiRgb)
        for (size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 255;
    return true;
}

}  // namespace

bool EncodeDib32(const ClipboardImage& image, std::vector<uint8_t>& out)
{
    out.clear();
    const uint64_t total = Dib32Bytes(image);
    if (!total) return false;
    try {
        ByteWriter w;
        // Reserving the whole size makes room for header and rows in one allocation.
        w.Data().reserve(total);
        WriteDib32(image, w);
        out = w.Take();
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

bool DecodeDib(std::span<const uint8_t> dib, ClipboardImage& out, uint64_t maxPixels, bool* unreadKind)
{
    return DecodeDibAt(dib, 0, std::nullopt, out, maxPixels, unreadKind);
}

bool DecodeBmp(std::span<const uint8_t> bmp, ClipboardImage& out, uint64_t maxPixels, bool* unreadKind)
{
    out = ClipboardImage{};
    // Cleared here too, because a wrong signature returns before DecodeDibAt would do it.
    if (unreadKind) *unreadKind = false;
    ByteReader r(bmp);
    const uint8_t b = r.U8(), m = r.U8();
    r.U32();
    r.U32();
    const uint32_t pixelsAt = r.U32();
    if (!r.Ok() || b != 'B' || m != 'M') return false;
    // The whole file is passed, not the part after its header, since the pixel offset counts from
    // the start of the file.
    return DecodeDibAt(bmp, kBmpFileHeaderSize, pixelsAt, out, maxPixels, unreadKind);
}
