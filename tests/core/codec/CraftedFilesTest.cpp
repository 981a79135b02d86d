// Small files that claim large pictures cost what their data can encode:
// a run-length BMP of line ends, a GIF whose screen or frame offset is far
// larger than its one small frame; and the program-wide budget for pixels
// that a file its data can fill still meets.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "../CodecTestUtil.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/ImageMemoryBudget.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Thumbnail.h"
#include "platform/files/ByteStream.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace codectest;
using testsupport::ScopedTempDir;

namespace {

void Le16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Le32(std::vector<uint8_t>& v, uint32_t x)
{
    Le16(v, x & 0xFFFF);
    Le16(v, x >> 16);
}
void Be32(std::vector<uint8_t>& v, uint32_t x)
{
    v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
}

// An 8-bit run-length BMP of the given size whose data is this stream.
std::vector<uint8_t> RleBmp(int32_t w, int32_t h, const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> info;
    Le32(info, 40);
    Le32(info, uint32_t(w));
    Le32(info, uint32_t(h));
    Le16(info, 1);
    Le16(info, 8);
    Le32(info, 1);  // RLE8
    Le32(info, uint32_t(stream.size()));
    Le32(info, 2835);
    Le32(info, 2835);
    Le32(info, 256);
    Le32(info, 0);
    for (int i = 0; i < 256; ++i) info.insert(info.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    std::vector<uint8_t> file = {'B', 'M'};
    const uint32_t offset = 14 + uint32_t(info.size());
    Le32(file, offset + uint32_t(stream.size()));
    Le32(file, 0);
    Le32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// A GIF with a two-colour screen of sw x sh and one 1 x 1 frame of colour 1
// at (left, top), a comment of `comment` bytes after it.
std::vector<uint8_t> OnePixelGif(uint16_t sw, uint16_t sh, uint16_t left, uint16_t top, size_t comment)
{
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(g, sw);
    Le16(g, sh);
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x2C});
    Le16(g, left);
    Le16(g, top);
    Le16(g, 1);
    Le16(g, 1);
    // No local table; code size 2; clear, 1, end in 3-bit codes.
    g.insert(g.end(), {0, 2, 2, 0x4C, 0x01, 0});
    g.insert(g.end(), {0x21, 0xFE});
    while (comment > 0) {
        const size_t k = std::min<size_t>(comment, 255);
        g.push_back(uint8_t(k));
        g.insert(g.end(), k, 'c');
        comment -= k;
    }
    g.insert(g.end(), {0, 0x3B});
    return g;
}

// A PNG of w x h black, transparent pixels: deflate packs them about a
// thousand to one.
std::vector<uint8_t> ZeroPng(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> raw(size_t(w * 4 + 1) * h, 0);
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(packedSize);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
        Be32(png, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        Be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    };
    std::vector<uint8_t> header;
    Be32(header, w);
    Be32(header, h);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

struct BudgetGuard {
    ~BudgetGuard() { SetImageMemoryBudget(0); }
};

}  // namespace

TEST(CraftedFiles, ARunLengthBmpIsBoundByThePixelsItsRunsDraw)
{
    // 25 KB of line ends claiming 20,000 x 20,000: nothing drawn, refused
    // before the canvas is made.
    std::vector<uint8_t> ends;
    for (int i = 0; i < 12500; ++i) ends.insert(ends.end(), {0, 0});
    ends.insert(ends.end(), {0, 1});
    const std::vector<uint8_t> blank = RleBmp(20000, 20000, ends);
    PixelBuffer8 out;
    const size_t before = ImageMemoryInUse();
    EXPECT_EQ(DecodeImageMemory(blank.data(), blank.size(), CodecFormat::Bmp, &out), 0);
    EXPECT_EQ(ImageMemoryInUse(), before);
    // A picture its runs mostly fill still loads, moves and all.
    std::vector<uint8_t> drawn;
    for (int y = 0; y < 100; ++y) {
        drawn.insert(drawn.end(), {200, uint8_t(y), 100, 7});
        drawn.insert(drawn.end(), {0, 2, 10, 0});  // ten pixels left blank
        drawn.insert(drawn.end(), {0, 0});
    }
    drawn.insert(drawn.end(), {0, 1});
    const std::vector<uint8_t> fine = RleBmp(310, 100, drawn);
    ASSERT_EQ(DecodeImageMemory(fine.data(), fine.size(), CodecFormat::Bmp, &out), 1);
    EXPECT_EQ(out.width, 310);
    EXPECT_EQ(out.At(0, 99)[0], 0) << "the bottom file row first";
    EXPECT_EQ(out.At(250, 0)[0], 7);
    EXPECT_EQ(out.At(305, 0)[0], 0) << "moved over: black";
    EXPECT_EQ(out.At(305, 0)[3], 255);
}

TEST(CraftedFiles, AGifCanvasIsOnlyAsLargeAsItsFrameNeeds)
{
    const struct {
        uint16_t sw, sh, left, top;
        int32_t w, h;
    } cases[] = {
        {20000, 20000, 0, 0, 1, 1},      // a huge screen around one pixel
        {1, 1, 19999, 19999, 1, 1},      // a huge offset
        {40, 30, 5, 6, 40, 30},          // a normal screen keeps its size and place
        {4, 4, 10, 2, 11, 4},            // a frame off the screen grows it
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> gif = OnePixelGif(c.sw, c.sh, c.left, c.top, 37000);
        PixelBuffer8 out;
        ASSERT_EQ(DecodeImageMemory(gif.data(), gif.size(), CodecFormat::Gif, &out), 1) << c.sw << " " << c.left;
        EXPECT_EQ(out.width, c.w) << c.sw << " " << c.left;
        EXPECT_EQ(out.height, c.h) << c.sw << " " << c.left;
        const int32_t x = c.w == 1 ? 0 : c.left, y = c.h == 1 ? 0 : c.top;
        EXPECT_EQ(out.At(x, y)[0], 255) << "the frame's pixel";
        EXPECT_EQ(out.At(x, y)[3], 255);
    }
}

TEST(CraftedFiles, OneBudgetForPixelsStopsEveryLoaderAndThumbnailAlike)
{
    ScopedTempDir dir;
    const std::string path = dir.File("zeros.png");
    WriteAll(path, ZeroPng(4000, 3000));  // 48 MB of pixels from some 50 KB
    PixelBuffer8 out;
    ASSERT_EQ(LoadImageFile(FromUtf8(path), &out), 1);
    out.Free();
    BudgetGuard guard;
    SetImageMemoryBudget(ImageMemoryInUse() + (16u << 20));
    EXPECT_EQ(LoadImageFile(FromUtf8(path), &out), 0);
    EXPECT_EQ(out.width, 0);
    PixelBuffer8 thumb;
    EXPECT_EQ(LoadThumbnail(FromUtf8(path), 100, &thumb, false), 0);
    // Room again: the same file loads.
    SetImageMemoryBudget(0);
    EXPECT_EQ(LoadThumbnail(FromUtf8(path), 100, &thumb, false), 1);
}
