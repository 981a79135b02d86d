/*
 * Checks the conversions between a BGRA picture and its DIB, BMP and PNG forms, and between file
 * paths and the URI texts that carry them. Good input is mostly encoded, decoded again and
 * compared byte for byte, so a fault on either side shows. Blocks built by hand then cover what a
 * round trip can't: layouts the encoder doesn't write, and sizes or offsets that don't fit the
 * data. SmallImage and Header supply the input, and no state passes from one test to another.
 */
#include <gtest/gtest.h>

#include "platform/files/ByteStream.h"
#include "platform/clipboard/ClipboardCodecs.h"
#include "platform/clipboard/DibImage.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// 3 x 2, every pixel different, some translucent.
ClipboardImage SmallImage()
{
    ClipboardImage img;
    img.width = 3;
    img.height = 2;
    // Bytes go in as blue, green, red, alpha. Pixel 4, the middle of the bottom row, becomes 40,
    // 104, 204, 128 and is the one whose alpha would be lost by a codec that drops it.
    for (int i = 0; i < 6; ++i)
        img.bgra.insert(img.bgra.end(), {uint8_t(10 * i), uint8_t(100 + i), uint8_t(200 + i), uint8_t(i == 4 ? 128 : 255)});
    return img;
}

// A DIB header with chosen fields and `extra` bytes after it.
std::vector<uint8_t> Header(int32_t w, int32_t h, uint16_t bits, uint32_t compression, size_t extra,
                            uint32_t coloursUsed = 0)
{
    // The fields add up to the 40 bytes announced first, so `extra` starts at offset 40, where
    // masks, a colour table or pixels are looked for.
    ByteWriter b;
    b.U32(40);
    b.I32(w);
    b.I32(h);
    b.U16(1);
    b.U16(bits);
    b.U32(compression);
    // Covers the image size and the two resolutions, left at zero.
    b.Zeros(12);
    b.U32(coloursUsed);
    b.U32(0);
    b.Zeros(extra);
    return b.Take();
}

}  // namespace

TEST(DibImage, ThirtyTwoBitFormIsBottomUpAndReadsBack)
{
    const ClipboardImage img = SmallImage();
    std::vector<uint8_t> dib;
    ASSERT_TRUE(EncodeDib32(img, dib));
    // 40 bytes of header and 3 x 2 x 4 = 24 of pixels; four-byte pixels need no row padding.
    ASSERT_EQ(dib.size(), 64u);
    ByteReader r(dib);
    EXPECT_EQ(r.U32(), 40u);
    EXPECT_EQ(r.I32(), 3);
    EXPECT_EQ(r.I32(), 2);  // positive: bottom-up
    EXPECT_EQ(r.U16(), 1);
    EXPECT_EQ(r.U16(), 32);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 24u);
    // The first stored row is the picture's bottom row.
    EXPECT_TRUE(std::equal(dib.begin() + 40, dib.begin() + 52, img.bgra.begin() + 12));
    ClipboardImage back;
    ASSERT_TRUE(DecodeDib(dib, back));
    EXPECT_EQ(back.bgra, img.bgra);
}

TEST(DibImage, HostileHeadersAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> shortHeader = Header(1, 1, 32, 0, 4);
    // Ends the block inside the 40-byte header.
    shortHeader.resize(30);
    std::vector<uint8_t> bigHeader = Header(1, 1, 32, 0, 4);
    // The size field is little-endian, so these two bytes turn 40 into 0xFFFF, far past the 44
    // bytes present.
    bigHeader[0] = 0xFF;
    bigHeader[1] = 0xFF;
    // Several cases sit on an arithmetic edge. Four pixels need 16 bytes and get 15; 0x10000 x
    // 0x10001 leaves only 0x10000 in 32 bits; INT32_MIN has no positive counterpart in 32 bits;
    // 0xFFFFFFF0 colours of 4 bytes overflow 32 bits. Bit fields need 12 bytes of masks before the
    // pixel, and only 4 follow.
    const Case cases[] = {
        {"truncated header", shortHeader},
        {"header size past the block", bigHeader},
        {"rows past the block", Header(2, 2, 32, 0, 15)},
        {"width x height wraps", Header(0x10000, 0x10001, 32, 0, 64)},
        {"zero width", Header(0, 1, 32, 0, 4)},
        {"negative width", Header(-1, 1, 32, 0, 4)},
        {"most negative height", Header(1, INT32_MIN, 32, 0, 4)},
        {"palette picture", Header(1, 1, 8, 0, 8)},
        {"compressed", Header(1, 1, 32, 1, 4)},
        {"colour table past the block", Header(1, 1, 32, 0, 4, 0xFFFFFFF0u)},
        {"bit fields without the masks", Header(1, 1, 32, 3, 4)},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the emptiness check shows that a refused block leaves no pixels
        // behind.
        ClipboardImage out;
        EXPECT_FALSE(DecodeDib(c.block, out)) << c.what;
        EXPECT_TRUE(out.bgra.empty()) << c.what;
    }
    ClipboardImage out;
    // The block holds all 4,000,000 bytes its header promises, so only the cap, one pixel short of
    // 1,000,000, can refuse it.
    EXPECT_FALSE(DecodeDib(Header(1000, 1000, 32, 0, 4000000), out, 999999)) << "over the pixel cap";
}

TEST(DibImage, ReadsOtherProgramsBitmaps)
{
    // 24-bit top-down rows padded to 4 bytes: 2 x 2.
    std::vector<uint8_t> dib = Header(2, -2, 24, 0, 0);
    // Two pixels take 6 bytes, padded to 8. The negative height means the rows are stored top
    // first and must not be flipped; alpha is filled in as 255.
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    dib.insert(dib.end(), rows, rows + sizeof rows);
    ClipboardImage img;
    ASSERT_TRUE(DecodeDib(dib, img));
    EXPECT_EQ(img.bgra, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));

    // 32-bit bit fields R G B in the high bytes, masks after the header.
    std::vector<uint8_t> bf = Header(1, 1, 32, 3, 0);
    ByteWriter masks;
    masks.U32(0xFF000000u);
    masks.U32(0x00FF0000u);
    masks.U32(0x0000FF00u);
    // Stored little-endian as 00 33 22 11. Reading the bytes as plain BGRA would give wrong
    // colours, so the masks have to be applied.
    masks.U32(0x11223300u);  // the pixel: R 0x11, G 0x22, B 0x33
    bf.insert(bf.end(), masks.Data().begin(), masks.Data().end());
    ASSERT_TRUE(DecodeDib(bf, img));
    EXPECT_EQ(img.bgra, (std::vector<uint8_t>{0x33, 0x22, 0x11, 255}));
}

TEST(DibImage, BmpFromImageMagickReadsLikeThePicture)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    // Red, green / blue, white; written as a 24-bit bottom-up BMP.
    ASSERT_EQ(RunCommand("convert -size 1x1 xc:red xc:lime +append \\( -size 1x1 xc:blue xc:white +append \\) "
                         "-append -type TrueColor BMP3:" + ShellQuote(dir.File("a.bmp"))),
              0);
    const auto bytes = fsys::ReadFileBytes(dir.File("a.bmp"));
    ASSERT_TRUE(bytes);
    ClipboardImage img;
    ASSERT_TRUE(DecodeBmp(*bytes, img));
    ASSERT_EQ(img.width, 2u);
    ASSERT_EQ(img.height, 2u);
    // The file stores blue and white first, but the decoded picture starts with its top row: red,
    // then green.
    EXPECT_EQ(img.bgra, (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}));
    std::vector<uint8_t> bad = *bytes;
    // The offset is little-endian from byte 10, so this makes it at least 240, while the two
    // padded rows take only 16 bytes after the headers.
    bad[10] = 0xF0;  // pixel offset past the end
    EXPECT_FALSE(DecodeBmp(bad, img));
}

TEST(PngCodec, RoundTripKeepsAlphaAndPassesPngcheck)
{
    const ClipboardImage img = SmallImage();
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(img, png));
    ClipboardImage back;
    ASSERT_TRUE(DecodePng(png, back));
    EXPECT_EQ(back.bgra, img.bgra);
    // The picture has 6 pixels, one more than the cap given.
    EXPECT_FALSE(DecodePng(png, back, 5)) << "over the pixel cap";
    std::vector<uint8_t> cut(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(DecodePng(cut, back));
    // Comes after the checks above so that they run whether or not the tool is installed.
    BV_REQUIRE_TOOLS("pngcheck");
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("a.png"), png));
    std::string out;
    EXPECT_EQ(RunCommand("pngcheck " + ShellQuote(dir.File("a.png")), &out), 0) << out;
}

TEST(FileUris, PathsSurviveAndForeignOrBrokenUrisAreDropped)
{
    // The literal %25 must come back as %25, not as a bare percent sign, and the line breaks must
    // be escaped or they would split a URI list.
    const std::string odd = "/tmp/a b/%25 é #1?x\n\r'\"\\.jpg";
    EXPECT_EQ(PathFromFileUri(FileUri(odd)), odd);
    EXPECT_EQ(FileUri("/a b/é"), "file:///a%20b/%C3%A9");
    struct Case {
        const char* uri;
        const char* path;
    };
    // An empty path means refused. The scheme's case doesn't matter and localhost counts as this
    // machine; another host, a broken escape or an encoded NUL, which would cut the path short in
    // C calls, is dropped.
    const Case cases[] = {
        {"file:///x/y", "/x/y"},
        {"FILE:///x", "/x"},
        {"file://localhost/x", "/x"},
        {"file:/x", "/x"},
        {"file:///x%2Fy", "/x/y"},
        {"file://otherhost/x", ""},
        {"file:///x%00y", ""},
        {"file:///x%4", ""},
        {"file:///x%zz", ""},
        {"file:x", ""},
        {"http://host/x", ""},
        {"file:", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PathFromFileUri(c.uri), c.path) << c.uri;

    // Comments, blank lines and foreign URIs are skipped without failing the list, and the last
    // line needs no CRLF.
    EXPECT_EQ(ParseUriList("# comment\r\nfile:///a\r\nhttp://x/y\r\n\r\nfile:///b%20c"),
              (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_EQ(ParseUriList(EncodeUriList({"/a", odd})), (std::vector<std::string>{"/a", odd}));

    std::vector<std::string> paths;
    bool cut = false;
    ASSERT_TRUE(ParseCopiedFiles(EncodeCopiedFiles({"/p 1", "/p2"}, true), paths, cut));
    EXPECT_TRUE(cut);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p 1", "/p2"}));
    EXPECT_EQ(EncodeCopiedFiles({"/p"}, false), "copy\nfile:///p");
    EXPECT_FALSE(ParseCopiedFiles("move\nfile:///p", paths, cut));
    EXPECT_FALSE(ParseCopiedFiles("cut\nhttp://x/p", paths, cut));
    // The earlier success left this true, so false shows that a failed parse resets it, even where
    // the text began with "cut".
    EXPECT_FALSE(cut);
}
