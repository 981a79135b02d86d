/*
 * Checks the plain picture file that PixelBuffer8 saves and loads: width and height as
 * little-endian 32-bit numbers, then B, G, R bytes by rows with no padding. One test makes the
 * round trip, one lets ImageMagick read the file as an independent witness, and one feeds
 * hand-built headers and short data to the loader. Alpha is not stored, so loading sets it to 255.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// Gives the three channels different values, so that swapped channels or shifted pixels show. The
// alpha of 7 differs from the 255 expected after loading.
void MakeImage(PixelBuffer8& img, int w, int h)
{
    ASSERT_EQ(img.Create(w, h), 1);
    for (size_t i = 0; i < img.count; ++i) {
        img.pixels[4 * i] = static_cast<uint8_t>(10 * i);       // B
        img.pixels[4 * i + 1] = static_cast<uint8_t>(100 + i);  // G
        img.pixels[4 * i + 2] = static_cast<uint8_t>(250 - i);  // R
        img.pixels[4 * i + 3] = 7;                              // dropped
    }
}

}  // namespace

TEST(RawImageFile, SaveAndLoad)
{
    ScopedTempDir dir;
    const std::u16string path = FromUtf8(dir.File("print.raw"));
    PixelBuffer8 img;
    MakeImage(img, 5, 3);
    ASSERT_EQ(img.SaveRawFile(path), 1);
    auto bytes = fsys::ReadFileBytes(ToUtf8(path));
    ASSERT_TRUE(bytes);
    // The 8 header bytes and 45 for the pixels make 53; a fourth channel or row padding would make
    // the file longer.
    ASSERT_EQ(bytes->size(), 8u + 5 * 3 * 3);
    EXPECT_EQ(LoadLE32(bytes->data()), 5u);
    EXPECT_EQ(LoadLE32(bytes->data() + 4), 3u);

    PixelBuffer8 back;
    ASSERT_EQ(back.LoadRawFile(path), 1);
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 3);
    for (size_t i = 0; i < img.count; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back.pixels[4 * i + c], img.pixels[4 * i + c]) << i;
        EXPECT_EQ(back.pixels[4 * i + 3], 255);
    }
    PixelBuffer8 empty;
    EXPECT_EQ(empty.SaveRawFile(FromUtf8(dir.File("none.raw"))), 0);
    EXPECT_EQ(empty.LoadRawFile(FromUtf8(dir.File("missing.raw"))), 0);
}

TEST(RawImageFile, ReadByImageMagick)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const std::string path = dir.File("print.raw");
    PixelBuffer8 img;
    MakeImage(img, 4, 2);
    ASSERT_EQ(img.SaveRawFile(FromUtf8(path)), 1);
    std::string out;
    // The +8 makes ImageMagick skip the header, and bgr: names the channel order. Uncompressed PPM
    // output is text, which the stream below can read number by number.
    ASSERT_EQ(RunCommand("convert -size 4x2+8 -depth 8 bgr:" + ShellQuote(path) + " -compress none ppm:-", &out), 0);
    // Plain PPM: "P3 4 2 255" then R G B triplets.
    std::istringstream s(out);
    std::string magic;
    int w = 0, h = 0, max = 0;
    s >> magic >> w >> h >> max;
    ASSERT_EQ(magic, "P3");
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    for (size_t i = 0; i < img.count; ++i) {
        int r = -1, g = -1, b = -1;
        s >> r >> g >> b;
        EXPECT_EQ(r, img.pixels[4 * i + 2]) << i;
        EXPECT_EQ(g, img.pixels[4 * i + 1]) << i;
        EXPECT_EQ(b, img.pixels[4 * i]) << i;
    }
}

// A file must hold at least the rows its header claims. A 2 x 2 picture needs 12 bytes: 9 fail,
// while 20 load and the last 8 are ignored.
TEST(RawImageFile, OddHeadersAndShortFilesFail)
{
    ScopedTempDir dir;
    struct Case {
        const char* what;
        // How many of the eight header bytes are written; 4 leaves the width without a height.
        size_t headerBytes;
        uint32_t w, h;
        size_t pixelBytes;
        int result;
    };
    const Case cases[] = {
        {"empty file", 0, 0, 0, 0, 0},
        {"half a header", 4, 2, 2, 0, 0},
        {"zero width", 8, 0, 10, 0, 0},
        {"too wide", 8, 70000, 10, 30, 0},
        {"header only", 8, 2, 2, 0, 0},
        {"one and a half rows", 8, 2, 2, 9, 0},
        // A header alone that claims 17 GB allocates nothing.
        {"largest claim, no rows", 8, 65535, 65535, 0, 0},
        {"largest claim, one row", 8, 65535, 65535, 65535 * 3, 0},
        {"all rows", 8, 2, 2, 12, 1},
        {"all rows and more", 8, 2, 2, 20, 1},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.U32(c.w);
        w.U32(c.h);
        // The full header is built first and then cut, so short headers are true beginnings of
        // whole ones.
        std::vector<uint8_t> bytes(w.Data().begin(), w.Data().begin() + c.headerBytes);
        bytes.resize(bytes.size() + c.pixelBytes, 200);
        const std::string path = dir.File("odd.raw");
        ASSERT_TRUE(fsys::WriteFileBytes(path, bytes));
        PixelBuffer8 img;
        MakeImage(img, 1, 1);  // an old picture must not survive the load
        EXPECT_EQ(img.LoadRawFile(FromUtf8(path)), c.result) << c.what;
        // Pixels must be present exactly when the load succeeds, so a failed load has to drop the
        // old picture.
        EXPECT_EQ(img.pixels != nullptr, c.result == 1) << c.what;
        // The refused cases have no pixels to compare.
        if (!img.pixels) continue;
        ASSERT_EQ(img.count, size_t(c.w) * c.h);
        for (size_t i = 0; i < img.count; ++i) {
            EXPECT_EQ(img.pixels[4 * i], 200) << c.what << i;
            EXPECT_EQ(img.pixels[4 * i + 3], 255) << c.what << i;
        }
    }
}
