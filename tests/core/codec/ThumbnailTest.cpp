#include "core/codec/Thumbnail.h"

#include <gtest/gtest.h>

#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

std::u16string U16(const std::string& s) { return FromUtf8(s); }

void Fill(PixelBuffer8& img, int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r)
{
    ASSERT_EQ(1, img.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = b; p[1] = g; p[2] = r; p[3] = 255;
        }
}

void PaintRows(PixelBuffer8& img, int32_t from, int32_t to)
{
    for (int32_t y = from; y <= to; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = p[1] = p[2] = 0;
        }
}

// A large green JPEG (over two million pixels), optionally carrying a red
// EXIF thumbnail with black bars above and below.
std::string MakeLargeJpeg(const ScopedTempDir& dir, const std::string& name, bool withThumbnail)
{
    std::string path = dir.File(name);
    EXPECT_EQ(0, RunCommand("convert -size 2000x1001 xc:'rgb(0,200,0)' -quality 50 " + ShellQuote(path)));
    if (withThumbnail) {
        std::string base = path.substr(0, path.size() - 4);
        EXPECT_EQ(0, RunCommand("convert -size 160x96 xc:'rgb(220,30,30)' -bordercolor black -border 0x16 "
                                "-quality 95 " + ShellQuote(base + "-thumb.jpg")));
        EXPECT_EQ(0, RunCommand("exiv2 -q -it " + ShellQuote(path)));
    }
    return path;
}

}  // namespace

TEST(Thumbnail, FitSize)
{
    struct Case {
        int32_t w, h, s, fw, fh;
    } cases[] = {
        {4000, 3000, 200, 200, 150}, {3000, 4000, 200, 150, 200}, {100, 100, 160, 160, 160},
        {1616, 1080, 160, 160, 106}, {10000, 1, 100, 100, 1},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        FitThumbnailSize(c.w, c.h, c.s, &w, &h);
        EXPECT_EQ(c.fw, w) << c.w << "x" << c.h;
        EXPECT_EQ(c.fh, h) << c.w << "x" << c.h;
    }
}

TEST(Thumbnail, CropBlackBorders)
{
    PixelBuffer8 img;
    Fill(img, 160, 120, 50, 60, 70);
    PaintRows(img, 0, 14);
    PaintRows(img, 105, 119);
    img.At(159, 15)[0] = 9;   // a mark on the first kept row
    CropBlackBorders(img);
    ASSERT_EQ(160, img.width);
    ASSERT_EQ(90, img.height);
    EXPECT_EQ(9, img.At(159, 0)[0]);
    EXPECT_EQ(60, img.At(80, 89)[1]);

    // No bars: unchanged.  All black: at most a quarter goes from each side.
    PixelBuffer8 plain;
    Fill(plain, 40, 30, 1, 2, 3);
    CropBlackBorders(plain);
    EXPECT_EQ(40, plain.width);
    EXPECT_EQ(30, plain.height);
    PixelBuffer8 black;
    Fill(black, 40, 32, 0, 0, 0);
    CropBlackBorders(black);
    EXPECT_EQ(40 - 10 - 9, black.width);
    EXPECT_EQ(32 - 8 - 7, black.height);
}

TEST(Thumbnail, CropBlackBordersToleratesNoiseAndKeepsTheAspect)
{
    // Letterbox bars with JPEG noise of 1 and 2 still go.
    PixelBuffer8 noisy;
    Fill(noisy, 160, 120, 50, 60, 70);
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x)
            if (y < 15 || y >= 105) {
                uint8_t* p = noisy.At(x, y);
                p[0] = uint8_t((x + y) % 3);
                p[1] = uint8_t((x * 7 + y) % 3);
                p[2] = uint8_t((x + 2 * y) % 2);
            }
    PixelBuffer8 noisyKnown;
    ASSERT_EQ(1, noisyKnown.Create(160, 120));
    std::copy(noisy.pixels, noisy.pixels + noisy.size, noisyKnown.pixels);
    CropBlackBorders(noisy);
    EXPECT_EQ(160, noisy.width);
    EXPECT_EQ(90, noisy.height);
    CropBlackBorders(noisyKnown, 1920, 1080);
    EXPECT_EQ(160, noisyKnown.width);
    EXPECT_EQ(90, noisyKnown.height);

    // A night photo: a black sky over a lit street.  Its sample pixels are
    // black for the top 20 rows, but it has no bars and keeps its lines.
    for (int known = 0; known < 2; ++known) {
        PixelBuffer8 night;
        Fill(night, 160, 120, 30, 40, 50);
        PaintRows(night, 0, 19);
        night.At(100, 5)[1] = 200;  // a star
        if (known) CropBlackBorders(night, 4000, 3000);
        else CropBlackBorders(night);
        EXPECT_EQ(160, night.width) << known;
        EXPECT_EQ(120, night.height) << known;
    }

    // Bars the photo's aspect does not call for stay; those it calls for go
    // exactly, the line of ringing beside them included.
    PixelBuffer8 wide;
    Fill(wide, 160, 120, 50, 60, 70);
    PaintRows(wide, 0, 19);
    PaintRows(wide, 101, 119);
    CropBlackBorders(wide, 2000, 1200);  // 5:3: 96 rows of picture
    EXPECT_EQ(160, wide.width);
    EXPECT_EQ(96, wide.height);
}

TEST(Thumbnail, LargeJpegUsesItsExifThumbnail)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    ScopedTempDir dir;
    std::string with = MakeLargeJpeg(dir, "with.jpg", true);
    std::string without = MakeLargeJpeg(dir, "without.jpg", false);

    PixelBuffer8 t;
    ASSERT_EQ(kThumbnailFromExif, LoadThumbnail(U16(with), 200, &t, false));
    // The 160 x 128 thumbnail, made 120 x 96, loses its bars: 120 x 72 fits as 200 x 120.
    EXPECT_EQ(200, t.width);
    EXPECT_EQ(120, t.height);
    const uint8_t* mid = t.At(100, 60);
    EXPECT_GT(mid[2], 150);   // red: the EXIF thumbnail, not the green photo
    EXPECT_LT(mid[1], 80);
    const uint8_t* edge = t.At(100, 1);
    EXPECT_GT(edge[2], 100);  // the bars are gone

    ASSERT_EQ(kThumbnailDecoded, LoadThumbnail(U16(without), 200, &t, false));
    EXPECT_EQ(200, t.width);
    EXPECT_EQ(100, t.height);
    EXPECT_GT(t.At(100, 50)[1], 150);

    // At 120 the photo itself is reduced; so does the fast path.
    ASSERT_EQ(kThumbnailDecoded, LoadThumbnail(U16(with), 120, &t, false));
    EXPECT_EQ(120, t.width);
    EXPECT_EQ(60, t.height);
    EXPECT_GT(t.At(60, 30)[1], 150);
    ASSERT_EQ(kThumbnailDecoded, LoadThumbnail(U16(with), 200, &t, true));
    EXPECT_EQ(200, t.width);
    EXPECT_GT(t.At(100, 50)[1], 150);
}

TEST(Thumbnail, SmallPicturesAreNotEnlarged)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    struct Case {
        const char* name;
        int32_t w, h;
    } cases[] = {{"small.png", 100, 80}, {"small.jpg", 100, 80}, {"tall.png", 50, 300}, {"tall.jpg", 50, 300}};
    for (const Case& c : cases) {
        std::string path = dir.File(c.name);
        ASSERT_EQ(0, RunCommand("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                " gradient:white-black " + ShellQuote(path)));
        PixelBuffer8 t;
        ASSERT_EQ(kThumbnailDecoded, LoadThumbnail(U16(path), 160, &t, false)) << c.name;
        int32_t fw = c.w, fh = c.h;
        if (c.w > 160 || c.h > 160) FitThumbnailSize(c.w, c.h, 160, &fw, &fh);
        EXPECT_EQ(fw, t.width) << c.name;
        EXPECT_EQ(fh, t.height) << c.name;
        // Rows stay top first: white at the top, black at the bottom.
        EXPECT_GT(t.At(0, 0)[1], 200) << c.name;
        EXPECT_LT(t.At(0, t.height - 1)[1], 60) << c.name;
    }
}

TEST(Thumbnail, UnreadableFiles)
{
    ScopedTempDir dir;
    std::string junk = dir.File("junk.jpg");
    ASSERT_TRUE(fsys::WriteFileBytes(junk, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 1}));
    std::string xyz = dir.File("a.xyz");
    ASSERT_TRUE(fsys::WriteFileBytes(xyz, "hello", 5));
    PixelBuffer8 t;
    for (const std::string& p : {junk, xyz, dir.File("missing.png"), dir.File("missing.nef")}) {
        EXPECT_EQ(kThumbnailFailed, LoadThumbnail(U16(p), 100, &t, false)) << p;
        EXPECT_EQ(kThumbnailFailed, LoadThumbnail(U16(p), 100, &t, true)) << p;
    }
}

TEST(Thumbnail, JpegBytesInMemory)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    std::string path = dir.File("preview.jpg");
    ASSERT_EQ(0, RunCommand("convert -size 1616x1080 gradient:white-black " + ShellQuote(path)));
    auto bytes = fsys::ReadFileBytes(path).value();
    PixelBuffer8 t;
    ASSERT_EQ(1, MakeThumbnailFromJpegMemory(bytes.data(), bytes.size(), 160, &t));
    EXPECT_EQ(160, t.width);
    EXPECT_EQ(106, t.height);
    EXPECT_GT(t.At(80, 0)[1], 200);
    EXPECT_LT(t.At(80, 105)[1], 60);
    EXPECT_EQ(0, MakeThumbnailFromJpegMemory(bytes.data(), 100, 160, &t));
}

// A letterboxed EXIF thumbnail as cameras store it: 160 x 120 with black
// bars above and below a 16:9 picture, through JPEG at the qualities
// cameras use, so the bars carry compression noise and ringing.
TEST(Thumbnail, LetterboxBarsThroughJpegNoiseStillGo)
{
    for (int quality : {60, 75, 90}) {
        PixelBuffer8 boxed;
        ASSERT_EQ(1, boxed.Create(160, 120));
        for (int32_t y = 0; y < 120; ++y)
            for (int32_t x = 0; x < 160; ++x) {
                uint8_t* p = boxed.At(x, y);
                const bool bar = y < 15 || y >= 105;
                // A busy, bright picture: edges that ring into the bars.
                p[0] = bar ? 0 : uint8_t(120 + ((x * 13 + y * 7) % 120));
                p[1] = bar ? 0 : uint8_t(((x / 4 + y / 3) % 2) ? 230 : 40);
                p[2] = bar ? 0 : uint8_t(90 + (x * y) % 150);
                p[3] = 255;
            }
        std::vector<uint8_t> bytes;
        ASSERT_EQ(1, JpegWriter().SaveToMemory(&bytes, boxed, quality));
        PixelBuffer8 decoded;
        ASSERT_EQ(1, DecodeJpegFromMemory(bytes.data(), bytes.size(), &decoded));
        PixelBuffer8 unknownAspect;
        ASSERT_EQ(1, unknownAspect.CopyFrom(decoded));
        CropBlackBorders(decoded, 3264, 1836);  // a 6 MP 16:9 photo
        EXPECT_EQ(160, decoded.width) << quality;
        EXPECT_EQ(90, decoded.height) << quality;
        CropBlackBorders(unknownAspect);
        EXPECT_EQ(160, unknownAspect.width) << quality;
        EXPECT_NEAR(90, unknownAspect.height, 2) << quality;
    }
}
