#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>

#include "../CodecTestUtil.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace codectest;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }


// A PNG made of a signature and an IHDR only: enough to test what happens
// before any pixel data is read.
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    auto be32 = [&f](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(w);
    be32(h);
    f.insert(f.end(), {8, 6, 0, 0, 0});
    be32(static_cast<uint32_t>(crc32(0, f.data() + 12, 17)));
    return f;
}

}  // namespace

TEST(ImageFileType, ExtensionTable)
{
    const struct {
        const char16_t* path;
        int type;
    } cases[] = {
        {u"/photos/a.jpg", kImageTypeJpeg},  {u"/photos/A.JPG", kImageTypeJpeg},
        {u"b.jpeg", kImageTypeJpeg},         {u"c.bmp", kImageTypeBmp},
        {u"d.gif", kImageTypeGif},           {u"e.png", kImageTypePng},
        {u"f.Tiff", kImageTypeTiff},         {u"g.tif", kImageTypeTiff},
        {u"h.tga", kImageTypeTga},           {u"i.pcx", kImageTypePcx},
        {u"j.NRW", kImageTypeRaw},           {u"k.cr2", kImageTypeRaw},
        {u"l.bay", kImageTypeRaw},           {u"m.ico", kImageTypeUnknown},
        {u"/my.photos/noext", kImageTypeUnknown}, {u"C:\\my.jpg\\file", kImageTypeUnknown},
        {u"", kImageTypeUnknown},            {u"trailingdot.", kImageTypeUnknown},
        {u"x.jpgx", kImageTypeUnknown},
    };
    for (const auto& c : cases) EXPECT_EQ(GetImageFileType(c.path), c.type) << ToUtf8(c.path);
}

TEST(ImageFileType, CodecFormatTable)
{
    EXPECT_EQ(GetCodecFormat(u"a.jpeg"), CodecFormat::Jpeg);
    EXPECT_EQ(GetCodecFormat(u"a.BMP"), CodecFormat::Bmp);
    EXPECT_EQ(GetCodecFormat(u"a.tiff"), CodecFormat::Tiff);
    EXPECT_EQ(GetCodecFormat(u"a.pcx"), CodecFormat::Pcx);
    EXPECT_EQ(GetCodecFormat(u"a.ico"), CodecFormat::None);
    EXPECT_EQ(GetCodecFormat(u"a.nef"), CodecFormat::None);
}

TEST(ImageFileType, LongPathKeepsItsExtension)
{
    std::u16string path = u"/" + std::u16string(5000, u'd') + u"/photo.png";
    EXPECT_EQ(GetImageFileType(path), kImageTypePng);
    EXPECT_EQ(GetCodecFormat(path), CodecFormat::Png);
}

TEST(ImageLoad, PngRoundTripWithAndWithoutAlpha)
{
    ScopedTempDir dir;
    for (bool alpha : {false, true}) {
        PixelBuffer8 src = MakePattern(7, 5, alpha);
        const std::string path = dir.File(alpha ? "a.png" : "o.png");
        ASSERT_EQ(src.SaveFile(U(path), alpha), 1);
        PixelBuffer8 back;
        ASSERT_EQ(back.LoadFile(U(path)), 1);
        EXPECT_EQ(MaxDifference(src, back), 0);
        if (testsupport::HaveTool("pngcheck")) {
            EXPECT_EQ(testsupport::RunCommand("pngcheck -q " + ShellQuote(path)), 0);
        }
        if (testsupport::HaveTool("convert")) {
            PixelBuffer8 ref;
            ASSERT_TRUE(DecodeWithMagick(path, &ref));
            EXPECT_EQ(MaxDifference(src, ref), 0);
        }
    }
}

// Files made by ImageMagick from a known picture and read by us.  A file
// that holds the picture exactly is compared with it; one that changes it
// (grey, fewer colours, lossy) with ImageMagick's own reading of the file.
// ICO and WBMP have no extension of their own in the loader and are read
// from memory.
struct MagickCase {
    const char* name;  // the output's name; its extension picks ImageMagick's writer
    bool alpha;        // made from the picture with alpha
    const char* options;
    int tolerance;     // -1: compare with the picture itself, exactly
    CodecFormat memory = CodecFormat::None;
};

void CheckMagickCases(std::initializer_list<MagickCase> cases)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    const PixelBuffer8 opaque = MakePattern(19, 13, false), clear = MakePattern(19, 13, true);
    const std::string rgb = dir.File("rgb.pam"), rgba = dir.File("rgba.pam");
    ASSERT_TRUE(WritePam(rgb, opaque, false));
    ASSERT_TRUE(WritePam(rgba, clear, true));
    for (const MagickCase& c : cases) {
        const std::string out = dir.File(c.name);
        ASSERT_TRUE(Magick(ShellQuote(c.alpha ? rgba : rgb) + " " + c.options + " " + ShellQuote(out))) << c.name;
        PixelBuffer8 ours;
        if (c.memory == CodecFormat::None) {
            ASSERT_EQ(LoadImageFile(U(out), &ours), 1) << c.name;
        } else {
            const std::vector<uint8_t> bytes = ReadAll(out);
            ASSERT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), c.memory, &ours), 1) << c.name;
        }
        if (c.tolerance < 0) {
            EXPECT_EQ(MaxDifference(ours, c.alpha ? clear : opaque), 0) << c.name;
        } else {
            PixelBuffer8 ref;
            ASSERT_TRUE(DecodeWithMagick(out, &ref)) << c.name;
            EXPECT_LE(MaxDifference(ours, ref), c.tolerance) << c.name;
        }
    }
}

TEST(ImageLoad, PngMadeByMagick)
{
    CheckMagickCases({
        {"plain.png", false, "", -1},
        {"alpha.png", true, "", -1},
        {"grey.png", false, "-colorspace Gray", 0},
        {"deep.png", true, "-depth 16 -define png:bit-depth=16", -1},
        {"interlaced.png", false, "-interlace PNG", -1},
    });
}

TEST(ImageLoad, JpegMadeByMagick)
{
    CheckMagickCases({
        {"plain.jpg", false, "-quality 90", 2},
        {"progressive.jpg", false, "-interlace JPEG -quality 90", 2},
        {"grey.jpg", false, "-colorspace Gray", 1},
        {"cmyk.jpg", false, "-colorspace CMYK -quality 95", 3},
        {"nochroma.jpg", false, "-sampling-factor 1x1 -quality 80", 2},
    });
}

TEST(ImageLoad, BmpMadeByMagick)
{
    CheckMagickCases({
        {"plain.bmp", false, "-define bmp:format=bmp3", -1},
        {"alpha.bmp", true, "-define bmp:format=bmp4", -1},
        // 24 bits under a V4 or V5 header (ImageMagick's default): the
        // header's alpha mask does not apply, the picture is opaque.
        {"plain-v5.bmp", false, "-type TrueColor", -1},
        {"plain-v4.bmp", false, "-type TrueColor -define bmp:format=bmp4", -1},
    });
}

TEST(ImageLoad, TgaPcxIcoMadeByMagick)
{
    CheckMagickCases({
        // ImageMagick writes its TGA rows top first under a bottom-first
        // header; its own reading, turned upright, is the reference.
        {"plain.tga", false, "", 0},
        {"alpha.tga", true, "", 0},
        {"rle.tga", true, "-compress RLE", 0},
        {"grey.tga", false, "-colorspace Gray", 0},
        {"plain.pcx", false, "", -1},
        {"icon.ico", true, "", -1, CodecFormat::Ico},
    });
}

TEST(ImageLoad, TiffMadeByMagick)
{
    CheckMagickCases({
        {"plain.tif", false, "-compress LZW", -1},
        {"alpha.tif", true, "-compress Zip", -1},
        {"deep.tif", true, "-depth 16", -1},
        {"grey.tif", false, "-colorspace Gray -compress None", 0},
        {"greydeep.tif", false, "-colorspace Gray -depth 16", 1},
        {"cmyk.tif", false, "-colorspace CMYK", 1},
        {"tiled.tif", false, "-define tiff:tile-geometry=16x16", -1},
        {"bottom.tif", false, "-orient bottom-left", 0},
    });
}

// Palette and bilevel files (committed: making palettes is slow), each with
// ImageMagick's reading of it beside it (tests/data/codec/make-fixtures.sh).
TEST(ImageLoad, CommittedPaletteFixtures)
{
    const struct {
        const char* name;
        CodecFormat memory;
    } cases[] = {
        {"palette.png", CodecFormat::None},  {"palette8.bmp", CodecFormat::None},
        {"palette4.bmp", CodecFormat::None}, {"mono.bmp", CodecFormat::None},
        {"rle8.bmp", CodecFormat::None},     {"palette.tga", CodecFormat::None},
        {"palette.pcx", CodecFormat::None},  {"mono.pcx", CodecFormat::None},
        {"plain.gif", CodecFormat::None},    {"clear.gif", CodecFormat::None},
        {"interlaced.gif", CodecFormat::None}, {"palette.tif", CodecFormat::None},
        {"icon8.ico", CodecFormat::Ico},     {"mono.wbmp", CodecFormat::Wbmp},
    };
    for (const auto& c : cases) {
        const std::string path = testsupport::DataFile(std::string("codec/") + c.name);
        PixelBuffer8 ours, ref;
        ASSERT_TRUE(ReadPam(path + ".pam", &ref)) << c.name;
        if (c.memory == CodecFormat::None) {
            ASSERT_EQ(LoadImageFile(U(path), &ours), 1) << c.name;
        } else {
            const std::vector<uint8_t> bytes = ReadAll(path);
            ASSERT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), c.memory, &ours), 1) << c.name;
        }
        // libtiff and ImageMagick round 16-bit palette entries differently.
        EXPECT_LE(MaxDifference(ours, ref), c.name == std::string("palette.tif") ? 1 : 0) << c.name;
    }
}

TEST(ImageLoad, BrokenFilesFailAndLeaveTheDestination)
{
    ScopedTempDir dir;
    PixelBuffer8 good = MakePattern(40, 120, false);  // many rows of blocks: a cut loses whole ones
    const std::string png = dir.File("good.png"), jpg = dir.File("good.jpg");
    ASSERT_EQ(good.SaveFile(U(png), false), 1);
    ASSERT_EQ(good.SaveFile(U(jpg), false), 1);
    std::vector<uint8_t> pngBytes = ReadAll(png), jpgBytes = ReadAll(jpg);
    std::vector<uint8_t> pngCut(pngBytes.begin(), pngBytes.begin() + pngBytes.size() / 2);
    std::vector<uint8_t> jpgCut(jpgBytes.begin(), jpgBytes.begin() + jpgBytes.size() / 2);
    // Cut short and given an end marker, as a careless copy leaves it: the
    // lower rows would be invented grey.
    std::vector<uint8_t> jpgCutEnded = jpgCut;
    jpgCutEnded.insert(jpgCutEnded.end(), {0xFF, 0xD9});
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    const struct {
        const char* name;
        const std::vector<uint8_t>* bytes;
    } cases[] = {
        {"cut.png", &pngCut}, {"cut.jpg", &jpgCut}, {"cut-ended.jpg", &jpgCutEnded},
        {"text.png", &text}, {"text.jpg", &text},
        {"empty.png", nullptr},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        WriteAll(path, c.bytes ? *c.bytes : std::vector<uint8_t>{});
        PixelBuffer8 dest = MakePattern(3, 2, false);
        EXPECT_EQ(LoadImageFile(U(path), &dest), 0) << c.name;
        EXPECT_EQ(dest.width, 3) << c.name;
        EXPECT_EQ(MaxDifference(dest, MakePattern(3, 2, false)), 0) << c.name;
    }
    PixelBuffer8 dest;
    EXPECT_EQ(LoadImageFile(U(dir.File("missing.png")), &dest), 0);
    EXPECT_EQ(LoadImageFile(U(dir.File("file.ico")), &dest), 0);
}

TEST(ImageLoad, SizeLimitIsCheckedOnTheHeader)
{
    ScopedTempDir dir;
    // Over the limit: refused from the header, marked 65536 x 65536.
    const std::string wide = dir.File("wide.png");
    WriteAll(wide, PngHeaderOnly(20001, 10));
    PixelBuffer8 dest = MakePattern(2, 2, false);
    EXPECT_EQ(dest.LoadFile(U(wide)), 0);
    EXPECT_EQ(dest.width, kOversizeMarker);
    EXPECT_EQ(dest.height, kOversizeMarker);
    EXPECT_FALSE(dest.HasPixels());
    // At the limit but with no data behind the header: a plain failure
    // that leaves the destination alone.
    const std::string big = dir.File("big.png");
    WriteAll(big, PngHeaderOnly(20000, 20000));
    PixelBuffer8 other = MakePattern(2, 2, false);
    EXPECT_EQ(other.LoadFile(U(big)), 0);
    EXPECT_EQ(other.width, 2);
}

TEST(ImageLoad, JpegNamedFileWithOtherContent)
{
    ScopedTempDir dir;
    PixelBuffer8 src = MakePattern(6, 4, true);
    const std::string png = dir.File("p.png");
    ASSERT_EQ(src.SaveFile(U(png), true), 1);
    const std::string misnamed = dir.File("really-png.jpg");
    WriteAll(misnamed, ReadAll(png));
    PixelBuffer8 back;
    ASSERT_EQ(LoadImageFile(U(misnamed), &back), 1);
    EXPECT_EQ(MaxDifference(src, back), 0);
}

TEST(ImageLoad, RawFileWithoutPreviewFails)
{
    ScopedTempDir dir;
    const std::string path = dir.File("shot.NEF");
    WriteAll(path, std::vector<uint8_t>(64, 0x42));
    PixelBuffer8 dest = MakePattern(3, 2, false);
    EXPECT_EQ(LoadImageFile(U(path), &dest), 0);
    EXPECT_EQ(MaxDifference(dest, MakePattern(3, 2, false)), 0);
}

// The 16-bit load is the 8-bit load taken as sRGB into the working form.
TEST(ImageLoad, IntoTheWorkingImage)
{
    ScopedTempDir dir;
    const PixelBuffer8 src = MakePattern(5, 4, true);
    const std::string path = dir.File("w.png");
    PixelBuffer8 copy;
    copy.CopyFrom(src);
    ASSERT_EQ(copy.SaveFile(U(path), true), 1);
    PixelBuffer16 work, expected;
    ASSERT_EQ(LoadImageFile16(U(path), &work), 1);
    ASSERT_EQ(expected.FromImage8(&src, 1), 1);
    ASSERT_EQ(work.size, expected.size);
    EXPECT_TRUE(std::equal(work.pixels, work.pixels + work.count * 4, expected.pixels));
    PixelBuffer16 untouched;
    EXPECT_EQ(LoadImageFile16(U(dir.File("missing.png")), &untouched), 0);
    EXPECT_FALSE(untouched.HasPixels());
}

// The fuzz targets' regression inputs whose headers claim far more pixels
// than their few hundred bytes can hold: each is refused, before any
// allocation (the fuzz replay checks that no large allocation happens).
TEST(ImageLoad, SizeClaimsTheDataCannotHoldAreRefused)
{
    const struct {
        const char* file;
        CodecFormat format;
    } cases[] = {
        {"codec_bmp/rle-claims-13872x15488.bmp", CodecFormat::Bmp},
        {"codec_ico/rle-claims-13872x15488.ico", CodecFormat::Ico},
        {"codec_gif/frame-offset-grows-canvas.gif", CodecFormat::Gif},
        {"codec_jpeg/claims-20000-square.jpg", CodecFormat::Jpeg},
        {"codec_jpeg/cut-with-end-marker.jpg", CodecFormat::Jpeg},
        {"codec_png/text-chunk-claims-1gb.png", CodecFormat::Png},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = ReadAll(std::string(BV_SOURCE_DIR) + "/tests/fuzz/regressions/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        PixelBuffer8 dest = MakePattern(3, 2, false);
        EXPECT_EQ(DecodeImageMemory(bytes.data(), bytes.size(), c.format, &dest), 0) << c.file;
        EXPECT_EQ(dest.width, 3) << c.file;
    }
}

namespace {

TEST(ImageLoad, FittedDecodeSizeRoundsTheFitUpAndNeverEnlarges)
{
    struct Case {
        int32_t w, h, boxW, boxH, wantW, wantH;
    };
    for (const Case& c : {Case{6000, 4000, 1920, 1080, 1620, 1080}, Case{1000, 700, 300, 300, 300, 210},
                          Case{999, 333, 100, 100, 100, 34}, Case{100, 50, 1920, 1080, 100, 50},
                          Case{100, 50, 0, 1080, 100, 50}, Case{100, 50, 1, 1, 1, 1}}) {
        int32_t w = -1, h = -1;
        FittedDecodeSize(c.w, c.h, c.boxW, c.boxH, &w, &h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    }
}

TEST(ImageLoad, ForABoxJpegsAreDecodedReducedAndOtherFilesWhole)
{
    ScopedTempDir dir;
    const std::string jpeg = dir.File("photo.jpg"), progressive = dir.File("progressive.jpg");
    ASSERT_TRUE(Magick("-size 1000x700 gradient:red-blue -quality 90 " + jpeg));
    ASSERT_TRUE(Magick("-size 1000x700 gradient:red-blue -interlace JPEG -quality 90 " + progressive));
    struct Case {
        int32_t boxW, boxH, wantW, wantH;
    };
    // The smallest n/8 scale whose result covers the fit (ceil(side * n / 8)).
    for (const std::string& file : {jpeg, progressive})
        for (const Case& c : {Case{250, 250, 250, 175}, Case{300, 300, 375, 263}, Case{126, 1000, 250, 175},
                              Case{2000, 2000, 1000, 700}, Case{0, 0, 1000, 700}}) {
            PixelBuffer8 image;
            int32_t fullW = 0, fullH = 0;
            ASSERT_EQ(LoadImageFileForBox(U(file), c.boxW, c.boxH, &image, &fullW, &fullH), 1) << file;
            EXPECT_EQ(fullW, 1000);
            EXPECT_EQ(fullH, 700);
            EXPECT_EQ(image.width, c.wantW) << file << " in " << c.boxW << "x" << c.boxH;
            EXPECT_EQ(image.height, c.wantH) << file << " in " << c.boxW << "x" << c.boxH;
        }
    // A PNG, and a PNG named .jpg, come whole.
    PixelBuffer8 src = MakePattern(40, 30, false);
    const std::string png = dir.File("p.png"), misnamed = dir.File("png-inside.jpg");
    ASSERT_EQ(src.SaveFile(U(png), false), 1);
    WriteAll(misnamed, ReadAll(png));
    for (const std::string& file : {png, misnamed}) {
        PixelBuffer8 image;
        int32_t fullW = 0, fullH = 0;
        ASSERT_EQ(LoadImageFileForBox(U(file), 10, 10, &image, &fullW, &fullH), 1) << file;
        EXPECT_EQ(MaxDifference(src, image), 0) << file;
        EXPECT_EQ(fullW, 40);
        EXPECT_EQ(fullH, 30);
    }
    // A file that is not there, and a broken JPEG, leave the destination.
    const std::string broken = dir.File("broken.jpg");
    WriteAll(broken, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    PixelBuffer8 kept = MakePattern(3, 3, false);
    EXPECT_EQ(LoadImageFileForBox(U(dir.File("none.jpg")), 100, 100, &kept, nullptr, nullptr), 0);
    EXPECT_EQ(LoadImageFileForBox(U(broken), 100, 100, &kept, nullptr, nullptr), 0);
    EXPECT_EQ(kept.width, 3);
}

}  // namespace

// A name that lies about the content: the content decides, for every kind
// with a mark of its own; a file whose content no reader knows still fails.
TEST(ImageLoad, TheContentDecidesWhenTheNameLies)
{
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "needs convert";
    ScopedTempDir dir;
    const struct {
        const char* made;   // what ImageMagick writes
        const char* named;  // the name it then has
    } cases[] = {{"jpg", "photo.png"}, {"png", "photo.bmp"}, {"gif", "photo.tif"},
                 {"bmp", "photo.gif"}, {"tif", "photo.png"}, {"png", "photo.tga"}};
    for (const auto& c : cases) {
        const std::string made = dir.File(std::string("made.") + c.made), named = dir.File(c.named);
        ASSERT_EQ(testsupport::RunCommand("convert -size 24x16 xc:'#3366CC' " + ShellQuote(made)), 0) << c.made;
        ASSERT_EQ(std::rename(made.c_str(), named.c_str()), 0);
        PixelBuffer8 image;
        ASSERT_EQ(LoadImageFile(FromUtf8(named), &image), 1) << c.made << " named " << c.named;
        EXPECT_EQ(image.width, 24) << c.named;
        EXPECT_EQ(image.height, 16) << c.named;
        std::remove(named.c_str());
    }
    const std::string text = dir.File("notes.png");
    ASSERT_TRUE(fsys::WriteFileBytes(text, "just words", 10));
    PixelBuffer8 image;
    EXPECT_EQ(LoadImageFile(FromUtf8(text), &image), 0);
}
