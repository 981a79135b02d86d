// RawImageFile: the plain dump of an 8-bit image used for prepared print
// copies: u32 width, u32 height, then rows top first, three bytes a pixel
// (B, G, R), no padding.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/PixelBuffer8.h"
#include "platform/AtomicFile.h"
#include "platform/ByteStream.h"
#include "platform/WideString.h"

int PixelBuffer8::SaveRawFile(std::u16string_view path) const
{
    if (!pixels) return 0;
    AtomicFile file;
    if (!file.Open(ToUtf8(path))) return 0;
    uint8_t header[8];
    StoreLE32(header, static_cast<uint32_t>(width));
    StoreLE32(header + 4, static_cast<uint32_t>(height));
    file.Write(header, sizeof header);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = Row(y);
        for (int32_t x = 0; x < width; ++x, s += 4) {
            row[3 * x] = s[0];
            row[3 * x + 1] = s[1];
            row[3 * x + 2] = s[2];
        }
        if (!file.Write(row.data(), row.size())) return 0;
    }
    return file.Commit() ? 1 : 0;
}

int PixelBuffer8::LoadRawFile(std::u16string_view path)
{
    std::FILE* f = std::fopen(ToUtf8(path).c_str(), "rb");
    if (!f) return 0;
    Free();
    uint8_t header[8];
    if (std::fread(header, 1, sizeof header, f) == sizeof header) {
        const uint32_t w = LoadLE32(header), h = LoadLE32(header + 4);
        if (w >= 1 && w <= 65535 && h >= 1 && h <= 65535 &&
            Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) {
            std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
            int32_t y = 0;
            for (; y < height && std::fread(row.data(), 1, row.size(), f) == row.size(); ++y) {
                uint8_t* d = Row(y);
                for (int32_t x = 0; x < width; ++x, d += 4) {
                    d[0] = row[3 * x];
                    d[1] = row[3 * x + 1];
                    d[2] = row[3 * x + 2];
                    d[3] = 255;
                }
            }
            // Rows the file does not hold are transparent black, never
            // whatever the fresh storage contained.
            if (y < height) std::memset(Row(y), 0, static_cast<size_t>(height - y) * width * 4);
        }
    }
    std::fclose(f);
    return 1;
}
