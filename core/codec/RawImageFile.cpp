// RawImageFile: the plain dump of an 8-bit image used for prepared print
// copies: u32 width, u32 height, then rows top first, three bytes a pixel
// (B, G, R), no padding.
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/system/WideString.h"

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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    Free();  // an old picture never survives a load, whatever its outcome
    struct stat st;
    uint8_t header[8];
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || std::fread(header, 1, sizeof header, f) != sizeof header)
        return 0;
    const uint32_t w = LoadLE32(header), h = LoadLE32(header + 4);
    if (w < 1 || w > 65535 || h < 1 || h > 65535) return 0;
    // Every row must be in the file before anything is allocated.
    const uint64_t rowBytes = uint64_t(w) * 3;
    if (uint64_t(st.st_size) < sizeof header + rowBytes * h) return 0;
    PixelBuffer8 image;
    if (!image.Create(static_cast<int32_t>(w), static_cast<int32_t>(h))) return 0;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int32_t y = 0; y < image.height; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) return 0;
        uint8_t* d = image.Row(y);
        for (int32_t x = 0; x < image.width; ++x, d += 4) {
            d[0] = row[3 * x];
            d[1] = row[3 * x + 1];
            d[2] = row[3 * x + 2];
            d[3] = 255;
        }
    }
    Swap(image);
    return 1;
}
