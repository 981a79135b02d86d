// PCX reading (1-bit mono, 1/2/4-plane EGA colours, 8-bit palette or grey,
// 24-bit and 32-bit planes) and writing (24 bits in three planes).
#include <cstring>

#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"

namespace codec {

// Checks the header against the data length, builds the palette, then unpacks one line of all
// planes at a time and converts it to BGRA. out changes only at the final swap.
DecodeStatus PcxCodec::Decode(const uint8_t* p, size_t n, PixelBuffer8* out)
{
    if (!p || !out || n < 128 || p[0] != 0x0A || p[2] > 1 || p[1] > 5) return DecodeStatus::Failed;
    const bool rle = p[2] == 1;
    const uint8_t bits = p[3];
    const uint16_t xmin = LoadLE16(p + 4), ymin = LoadLE16(p + 6), xmax = LoadLE16(p + 8), ymax = LoadLE16(p + 10);
    const uint8_t planes = p[65];
    const uint16_t bytesPerLine = LoadLE16(p + 66);
    if (xmax < xmin || ymax < ymin) return DecodeStatus::Failed;
    // Both corners are inclusive: 0 to 639 is 640 pixels. The 32-bit sum keeps 0 to 65535 from
    // wrapping to 0.
    const uint32_t width = uint32_t(xmax) - xmin + 1, height = uint32_t(ymax) - ymin + 1;
    // These layouts give indexes of at most 15, so the 16 header colours cover them.
    const bool mapped = (bits == 1 && planes >= 1 && planes <= 4) || (bits == 4 && planes == 1);
    const bool bytes8 = bits == 8 && (planes == 1 || planes == 3 || planes == 4);
    if (!mapped && !bytes8) return DecodeStatus::Failed;
    const DecodeStatus st = CheckHeaderSize(width, height);
    if (st != DecodeStatus::Ok) return st;
    // Keeps the reads from line in bounds below: 10 pixels of 1 bit need 2 bytes a plane, so a
    // bytesPerLine of 1 is refused.
    if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bits) return DecodeStatus::Failed;
    const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
    const uint64_t total = lineBytes * height;
    // One run pair yields at most 63 bytes.
    const uint64_t body = n - 128;
    // A pair is two bytes, so a body byte yields less than 32. Data too short for the picture is
    // refused before the picture is allocated.
    if (rle ? body * 32 < total : body < total) return DecodeStatus::Failed;

    // The 256-colour palette trails the data behind a 0x0C byte.
    uint32_t palette[256];
    // 769 is the marker plus 256 entries of 3 bytes; the length test keeps them clear of the
    // 128-byte header.
    const bool trailing = bits == 8 && planes == 1 && n >= 128 + 769 && p[n - 769] == 0x0C;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = nullptr;
        if (trailing) e = p + n - 768 + i * 3;
        else if (mapped && i < 16) e = p + 16 + i * 3;
        if (e) palette[i] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
        else palette[i] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(i) << 8 | uint32_t(i);  // grey
    }
    // Plain 1-bit pictures ignore the header colours: 0 is black, 1 is white.
    if (bits == 1 && planes == 1) {
        palette[0] = 0xFF000000u;
        palette[1] = 0xFFFFFFFFu;
    }

    PixelBuffer8 img;
    if (!img.Create(static_cast<int32_t>(width), static_cast<int32_t>(height))) return DecodeStatus::Failed;
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    const uint8_t* s = p + 128;
    const uint8_t* end = p + n;
    uint32_t pending = 0;  // bytes left of a run that crosses a line end
    uint8_t pendingValue = 0;
    for (uint32_t y = 0; y < height; ++y) {
        size_t k = 0;
        while (k < line.size()) {
            if (pending) {
                line[k++] = pendingValue;
                --pending;
                continue;
            }
            if (s >= end) return DecodeStatus::Failed;
            const uint8_t b = *s++;
            if (rle && b >= 0xC0) {
                if (s >= end) return DecodeStatus::Failed;
                // The loop above writes the run out, on the next line too if this one fills up:
                // 0xC5 0x20 gives five bytes of 0x20. A count of 0 writes nothing.
                pending = b & 0x3Fu;
                pendingValue = *s++;
            } else {
                line[k++] = b;
            }
        }
        uint8_t* o = img.Row(static_cast<int32_t>(y));
        for (uint32_t x = 0; x < width; ++x, o += 4) {
            if (bytes8) {
                if (planes == 1) {
                    StoreLE32(o, palette[line[x]]);
                } else {
                    // The planes lie one after another in line, red first. With bytesPerLine 4,
                    // pixel 1 takes bytes 1, 5 and 9.
                    o[2] = line[x];
                    o[1] = line[bytesPerLine + x];
                    o[0] = line[2 * size_t(bytesPerLine) + x];
                    o[3] = planes == 4 ? line[3 * size_t(bytesPerLine) + x] : 255;
                }
                continue;
            }
            uint32_t index = 0;
            if (bits == 4) {
                // The left pixel of each pair is in the high four bits.
                index = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            } else {
                // Plane 0 gives the lowest index bit, and the leftmost pixel is the top bit of its
                // byte. Pixel 10 is bit 5 of byte 1; set in planes 0 and 2 only, it has index 5.
                for (uint32_t pl = 0; pl < planes; ++pl)
                    index |= uint32_t((line[pl * size_t(bytesPerLine) + (x >> 3)] >> (7 - (x & 7))) & 1) << pl;
            }
            StoreLE32(o, palette[index]);
        }
    }
    out->Swap(img);
    return DecodeStatus::Ok;
}

// Writes a 128-byte header, then each row as run-coded red, green and blue planes; alpha is
// dropped. out is replaced only at the end.
bool PcxCodec::Encode(const PixelBuffer8& src, std::vector<uint8_t>* out)
{
    if (!src.pixels || !out || src.width > 0xFFFF || src.height > 0xFFFF) return false;
    // Rounded up to an even count: 5 becomes 6. A width of 65535 becomes 65536, which the 16-bit
    // field cannot hold, hence the next test.
    const uint32_t bytesPerLine = (uint32_t(src.width) + 1) & ~1u;
    if (bytesPerLine > 0xFFFF) return false;
    ByteWriter w;
    w.U8(0x0A);
    w.U8(5);
    w.U8(1);
    w.U8(8);
    w.U16(0);
    w.U16(0);
    w.U16(static_cast<uint16_t>(src.width - 1));
    w.U16(static_cast<uint16_t>(src.height - 1));
    w.U16(72);
    w.U16(72);
    w.Zeros(48);
    w.U8(0);
    w.U8(3);
    w.U16(static_cast<uint16_t>(bytesPerLine));
    w.U16(1);
    // Fills the 70 bytes written so far up to the 128 where the data starts.
    w.Zeros(58);
    std::vector<uint8_t> plane(bytesPerLine);
    for (int32_t y = 0; y < src.height; ++y) {
        const uint8_t* row = src.Row(y);
        for (int channel = 2; channel >= 0; --channel) {  // R, G, B planes
            for (int32_t x = 0; x < src.width; ++x) plane[size_t(x)] = row[size_t(x) * 4 + size_t(channel)];
            if (bytesPerLine > uint32_t(src.width)) plane.back() = 0;
            // Runs end with the plane's line and at 63, the most that six count bits hold.
            for (size_t i = 0; i < plane.size();) {
                size_t run = 1;
                while (run < 63 && i + run < plane.size() && plane[i + run] == plane[i]) ++run;
                // A single byte from 0xC0 up would read back as a count, so it becomes a run of
                // one: 0xC8 is written as 0xC1 0xC8, while a lone 0x20 stays one byte.
                if (run > 1 || plane[i] >= 0xC0) w.U8(static_cast<uint8_t>(0xC0 | run));
                w.U8(plane[i]);
                i += run;
            }
        }
    }
    *out = w.Take();
    return true;
}

}  // namespace codec
