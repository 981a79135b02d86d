/*
 * Saves generated pictures through PixelBuffer8 and the codec functions, reads them back and
 * compares pixels, sizes or exact bytes. The patterns and pseudo-random fills come out the same on
 * every run, so a reference picture can be rebuilt and a digest of the output can be pinned. The
 * load tests go the other way: they feed cut, random or hand-built bytes to the readers and look
 * at what is left in the destination. ImageMagick, where present, acts as a second reader, so an
 * error that our writer and reader share still shows. Tests that touch the disk work in a
 * temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../AlgorithmTestSupport.h"
#include "../CodecTestUtil.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/codec/Codecs.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace imagesavetest {

using namespace codectest;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

// A picture with alpha 255 where a is opaque and 0 elsewhere, for formats
// that keep only on/off transparency.
PixelBuffer8 BinaryAlpha(PixelBuffer8 img)
{
    // Alpha is the fourth byte of each pixel. The cut is at the middle: 127 becomes 0 and 128
    // becomes 255. The picture is taken by value, so the change is made on the caller's moved or
    // copied buffer and handed back.
    for (size_t i = 0; i < img.count; ++i) img.pixels[i * 4 + 3] = img.pixels[i * 4 + 3] >= 128 ? 255 : 0;
    return img;
}

}  // namespace

// Every format written by SaveFile, with and without alpha, read back by us
// and by ImageMagick.
TEST(ImageSave, EveryFormatRoundTrips)
{
    ScopedTempDir dir;
    const struct {
        const char* name;
        bool alpha;
        // Differs from alpha for a.pcx: it is saved with alpha asked for, yet must read back
        // opaque.
        bool alphaKept;  // else the file is opaque
        int tolerance;   // largest difference, or for JPEG the mean colour difference
    } cases[] = {
        {"a.png", true, true, 0},   {"o.png", false, false, 0}, {"a.bmp", true, true, 0},
        {"o.bmp", false, false, 0}, {"a.tif", true, true, 0},   {"o.tiff", false, false, 0},
        {"a.tga", true, true, 0},   {"o.tga", false, false, 0}, {"o.pcx", false, false, 0},
        {"a.pcx", true, false, 0},  {"o.gif", false, false, 0}, {"a.gif", true, true, 0},
        {"o.jpg", false, false, 35},  // quality 75, 4:2:0 on a noisy picture
    };
    // Without the tool the test still runs, checked by our own reader alone.
    const bool magick = testsupport::HaveTool("convert");
    for (const auto& c : cases) {
        PixelBuffer8 src = MakePattern(19, 13, c.alpha);
        const bool gif = std::string(c.name).ends_with(".gif");
        // Must come before expected is copied from src, so that both hold the on/off alpha a GIF
        // can give back.
        if (gif) src = BinaryAlpha(std::move(src));
        PixelBuffer8 expected;
        expected.CopyFrom(src);
        // What the format cannot carry is taken out of the expectation, not out of src: SaveFile
        // still gets the partly transparent pixels.
        if (!c.alphaKept)
            for (size_t i = 0; i < expected.count; ++i) expected.pixels[i * 4 + 3] = 255;
        const std::string path = dir.File(c.name);
        ASSERT_EQ(src.SaveFile(U(path), c.alpha), 1) << c.name;
        PixelBuffer8 back;
        ASSERT_EQ(LoadImageFile(U(path), &back), 1) << c.name;
        const bool lossy = std::string(c.name).ends_with(".jpg");
        // Run once on our decode and once on ImageMagick's, so both readers are held to the same
        // limits.
        auto check = [&](const PixelBuffer8& got) {
            if (lossy) {
                EXPECT_EQ(MaxDifference(got, expected), MaxDifference(got, expected, false)) << c.name;
                // JPEG is judged by its mean error, as single pixels of a noisy picture may be far
                // off; the other formats have tolerance 0 and must match exactly.
                EXPECT_LE(MeanColorDifference(got, expected), c.tolerance) << c.name;
            } else {
                EXPECT_LE(MaxDifference(got, expected), c.tolerance) << c.name;
            }
        };
        check(back);
        if (magick) {
            PixelBuffer8 ref;
            ASSERT_TRUE(DecodeWithMagick(path, &ref)) << c.name;
            check(ref);
        }
    }
    if (testsupport::HaveTool("tiffinfo")) {
        std::string info;
        ASSERT_EQ(RunCommand("tiffinfo " + ShellQuote(dir.File("a.tif")) + " 2>&1", &info), 0);
        // Unassociated alpha tells other programs that the colours are not multiplied by alpha;
        // with the wrong tag they would show translucent pixels in wrong shades.
        EXPECT_NE(info.find("unassoc-alpha"), std::string::npos);
        EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info;
    }
}

TEST(ImageSave, GifWithManyColoursIsReduced)
{
    ScopedTempDir dir;
    // 64 x 48 pixels is 3072, while a GIF colour table holds at most 256 entries, so the save has
    // to merge colours.
    PixelBuffer8 src = MakePattern(64, 48, false);  // 3072 colours
    const std::string path = dir.File("many.gif");
    ASSERT_EQ(src.SaveFile(U(path), false), 1);
    PixelBuffer8 back;
    ASSERT_EQ(back.LoadFile(U(path)), 1);
    ASSERT_EQ(back.width, 64);
    // A noisy picture: the mean error a channel stays small.
    EXPECT_LT(MeanColorDifference(src, back), 16.0);
}

TEST(ImageSave, RefusesWhatItCannotWrite)
{
    ScopedTempDir dir;
    // The second buffer is never given a size, so it has no pixels to write.
    PixelBuffer8 img = MakePattern(4, 4, false), empty;
    EXPECT_EQ(img.SaveFile(U(dir.File("x.ico")), false), 0);
    EXPECT_EQ(empty.SaveFile(U(dir.File("e.png")), false), 0);
    // A refusal must not leave an empty or half-written file behind either.
    EXPECT_FALSE(fsys::Exists(dir.File("x.ico")));
    EXPECT_FALSE(fsys::Exists(dir.File("e.png")));
    EXPECT_EQ(img.SaveFile(U(dir.File("missing-folder/x.png")), false), 0);
}

// A name without an extension is written as PNG, alpha kept.
TEST(ImageSave, ANameWithoutExtensionIsWrittenAsPng)
{
    ScopedTempDir dir;
    PixelBuffer8 img = MakePattern(6, 5, true);
    // The three ways to have no extension: no dot at all, a dot that belongs to the folder and not
    // to the file name, and a dot with nothing after it.
    for (const char* name : {"noext", "dotted.name/plain", "trailing."}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        // Needed for dotted.name: SaveFile fails when the folder is missing, as the test above
        // shows.
        ASSERT_TRUE(fsys::MakeDirectories(fsys::DirectoryOf(path)));
        ASSERT_EQ(img.SaveFile(U(path), true), 1);
        const auto bytes = fsys::ReadFileBytes(path);
        ASSERT_TRUE(bytes && bytes->size() > 8);
        EXPECT_EQ(std::memcmp(bytes->data(), "\x89PNG\r\n\x1a\n", 8), 0);
        PixelBuffer8 back;
        // The format is named outright, so the result does not depend on how a loader treats a
        // name without an extension.
        ASSERT_EQ(codec::DecodeFormat(CodecFormat::Png, bytes->data(), bytes->size(), &back), codec::DecodeStatus::Ok);
        EXPECT_EQ(MaxDifference(back, img), 0);
    }
}

TEST(ImageSave, OverwriteReplacesTheFileWhole)
{
    ScopedTempDir dir;
    const std::string path = dir.File("pic.bmp");
    ASSERT_EQ(MakePattern(40, 40, false).SaveFile(U(path), false), 1);
    // Smaller than the picture it replaces, so bytes of the old file left at the end or an old
    // header would show.
    PixelBuffer8 small = MakePattern(3, 2, false);
    ASSERT_EQ(small.SaveFile(U(path), false), 1);
    PixelBuffer8 back;
    ASSERT_EQ(back.LoadFile(U(path)), 1);
    EXPECT_EQ(MaxDifference(back, small), 0);
}

// Files of every format cut short, or with headers that claim more than
// they hold, fail cleanly; the destination keeps what it had.
TEST(ImageLoad, DamagedFilesOfEveryFormatFail)
{
    const PixelBuffer8 src = MakePattern(21, 9, true);
    const CodecFormat formats[] = {CodecFormat::Png, CodecFormat::Jpeg, CodecFormat::Bmp, CodecFormat::Gif,
                                   CodecFormat::Tiff, CodecFormat::Tga, CodecFormat::Pcx};
    for (CodecFormat f : formats) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(codec::EncodeFormat(f, src, true, &bytes)) << int(f);
        // Nothing at all, part of a signature, part of a header, and half of the file.
        std::vector<size_t> cuts = {0, 3, 10, bytes.size() / 2};
        // Only these three must fail for one missing byte. Other formats end in a closing mark,
        // and a JPEG that lacks just its end marker still counts as whole (see JpegDamageTest).
        if (f == CodecFormat::Bmp || f == CodecFormat::Tga || f == CodecFormat::Pcx) cuts.push_back(bytes.size() - 1);
        for (size_t cut : cuts) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            PixelBuffer8 dest = MakePattern(2, 2, false);
            // For the cut at 0 the vector is empty and its data pointer may be null, so a reader
            // has to go by the size.
            EXPECT_EQ(DecodeImageMemory(part.data(), part.size(), f, &dest), 0) << int(f) << " cut " << cut;
            EXPECT_EQ(dest.width, 2);
        }
    }
    // Garbage fed to every reader.
    std::vector<uint8_t> junk(300);
    // A fixed sequence, 13, 110, 207, 48 and so on, so a failure can be repeated.
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 97 + 13);
    // Nine raw values, more than the seven formats listed above, so values outside that list are
    // tried too.
    for (int f = 0; f <= 8; ++f) {
        PixelBuffer8 dest;
        EXPECT_EQ(DecodeImageMemory(junk.data(), junk.size(), static_cast<CodecFormat>(f), &dest), 0) << f;
    }
}

TEST(ImageLoad, HugeDeclaredSizes)
{
    ScopedTempDir dir;
    // A 24-bit BMP header claiming 20,000 x 20,000 over 100 bytes of pixels.
    auto bmp = [](int32_t w, int32_t h) {
        ByteWriter b;
        b.U8('B');
        b.U8('M');
        // File size: 14 bytes of file header, 40 of info header and 100 of pixels. The 54 two
        // fields on is where the pixels start.
        b.U32(54 + 100);
        b.U32(0);
        b.U32(54);
        b.U32(40);
        b.I32(w);
        b.I32(h);
        b.U16(1);
        b.U16(24);
        // Fills the info header up to its 40 bytes: the fields from its size to the bit depth take
        // 16.
        b.Zeros(24);
        b.Zeros(100);
        return b.Take();
    };
    // The edge cases of the limit: a GIF screen of 20,001 x 10.
    ByteWriter gif;
    // Only a header and the closing byte, with no colour table and no image, so the screen size is
    // all there is to judge by.
    gif.Bytes("GIF89a", 6);
    gif.U16(20001);
    gif.U16(10);
    gif.U8(0);
    gif.U8(0);
    gif.U8(0);
    gif.U8(0x3B);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // Every case fails to load; this tells how. 20,000 a side is within the limit and fails
        // only because about 1.2 GB of pixels are missing, while 30,000 is refused for its size.
        bool oversize;
    } cases[] = {
        {"limit.bmp", bmp(20000, 20000), false},
        {"topdown.bmp", bmp(20000, -20000), false},
        {"wide.bmp", bmp(30000, 10), true},
        {"negative.bmp", bmp(-5, 10), false},
        {"wide.gif", gif.Take(), true},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        WriteAll(path, c.bytes);
        PixelBuffer8 dest = MakePattern(2, 2, false);
        EXPECT_EQ(dest.LoadFile(U(path)), 0) << c.name;
        // An oversize picture empties the destination and leaves the marker in its width, so a
        // caller can tell it from a damaged file, which leaves the old 2 x 2 picture alone.
        EXPECT_EQ(dest.width, c.oversize ? kOversizeMarker : 2) << c.name;
        EXPECT_EQ(dest.HasPixels(), !c.oversize) << c.name;
    }
}

// A large picture's PNG is filtered and deflated in bands: one valid file
// (pngcheck reads every chunk and the whole stream), the same pixels as the
// one-pass writer's file, and the same bytes on any number of threads.
TEST(ImageSave, LargePngInBandsHoldsEveryPixelOnAnyNumberOfThreads)
{
    ScopedTempDir dir;
    PixelBuffer8 src;
    ASSERT_EQ(src.Create(1031, 1100), 1);
    uint32_t seed = 5;
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x) {
            uint8_t* p = src.At(x, y);
            // Unsigned arithmetic wraps by definition, so the noise is the same on every platform,
            // which the pinned digests need. The seed moves on for smooth pixels too.
            seed = seed * 1103515245u + 12345u;
            // A chequerboard of 50 x 70 tiles, noise next to gradients, so most rows mix data that
            // packs badly and well. At x 40, y 70 the sum is 0 + 1, a smooth tile: the pixel is
            // 40, 70, 36 with alpha 350 & 255 = 94.
            const bool busy = ((x / 50) + (y / 70)) % 2 == 0;
            p[0] = uint8_t(busy ? seed >> 24 : x);
            p[1] = uint8_t(busy ? seed >> 16 : y);
            p[2] = uint8_t((x + y) / 3);
            p[3] = uint8_t(busy ? 255 : (x * 7 + y) & 255);
        }
    // The bytes of the bands are pinned: a file written today and one
    // written later from the same pixels stay equal.
    const auto fnv1a = [](const std::vector<uint8_t>& bytes) {
        // The result depends on every byte and its place. A change to the start value or the
        // multiplier changes all the digests below.
        uint64_t h = 1469598103934665603ull;
        for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        std::vector<uint8_t> plain, bands;
        // The last argument selects the one-pass writer for the reference file; the calls below
        // leave it out and get the bands.
        ASSERT_TRUE(codec::PngCodec::Encode(src, alpha, &plain, UINT64_MAX));
        for (int helpers : {0, 3}) {
            std::unique_ptr<ScopedAlgorithmThread> thread;
            // Lives for one round of the loop, so the helpers are gone before the next encode.
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            std::vector<uint8_t> again;
            ASSERT_TRUE(codec::PngCodec::Encode(src, alpha, &again));
            // The round without helpers sets the reference; the round with three has to equal it.
            if (bands.empty()) bands = again;
            ASSERT_EQ(again, bands) << helpers << " help threads";
        }
        // Any change to filtering, band layout or compression changes this digest even when the
        // pixels stay right. The message prints the new value ready to paste.
        EXPECT_EQ(fnv1a(bands), alpha ? 0x5c7208e8e3692de5ull : 0xd8ac459fac54042full)
            << std::hex << "0x" << fnv1a(bands) << "ull";
        PixelBuffer8 fromPlain, fromBands;
        ASSERT_EQ(codec::PngCodec::Decode(plain.data(), plain.size(), &fromPlain), codec::DecodeStatus::Ok);
        ASSERT_EQ(codec::PngCodec::Decode(bands.data(), bands.size(), &fromBands), codec::DecodeStatus::Ok);
        // The sizes must agree before the loop below indexes fromBands by the pixel count of src.
        ASSERT_EQ(fromBands.width, src.width);
        ASSERT_EQ(fromBands.height, src.height);
        ASSERT_EQ(0, std::memcmp(fromPlain.pixels, fromBands.pixels, fromBands.size));
        for (size_t i = 0; i < src.count; ++i)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(fromBands.pixels[i * 4 + c], c == 3 && !alpha ? 255 : src.pixels[i * 4 + c]) << i;
        // Within a few per cent of the one-pass writer's size.
        EXPECT_LT(double(bands.size()), double(plain.size()) * 1.03);
        const std::string path = dir.File(alpha ? "alpha.png" : "plain.png");
        ASSERT_TRUE(fsys::WriteFileBytes(path, bands));
        std::string report;
        EXPECT_EQ(RunCommand("pngcheck -v " + ShellQuote(path) + " 2>&1", &report), 0) << report;
    }
}

// Narrow large pictures: each band's dictionary (the 32 KB before it)
// reaches back over many rows, in one case over more rows than a band
// holds.  Their bytes are pinned too, equal on any number of threads and
// the pixels read back whole.
TEST(ImageSave, NarrowLargePngInBandsKeepsItsBytesOnAnyNumberOfThreads)
{
    const auto fnv1a = [](const std::vector<uint8_t>& bytes) {
        uint64_t h = 1469598103934665603ull;
        for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    // A row takes width x channels bytes plus one for its filter. At 200 wide without alpha that
    // is 601, and 32768 / 601 is about 55 rows; at 53 wide with alpha it is 213, about 154 rows.
    const struct {
        int32_t width, height;
        bool alpha;
        uint64_t digest;
    } cases[] = {
        {200, 5300, false, 0x523e29b4c4bfe8abull},  // 41-55 rows of dictionary
        {200, 5300, true, 0xd6f2a0d0e9995be9ull},
        {53, 20000, false, 0x5504115c2ef12fa9ull},  // 154-205 rows: more than a band
        {53, 20000, true, 0x7069af0c7ee7f4c0ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " alpha" : ""));
        PixelBuffer8 src;
        ASSERT_EQ(src.Create(c.width, c.height), 1);
        uint32_t seed = 11;
        for (int32_t y = 0; y < src.height; ++y)
            for (int32_t x = 0; x < src.width; ++x) {
                uint8_t* p = src.At(x, y);
                seed = seed * 1103515245u + 12345u;
                // Noise comes in whole stripes here: rows 0 to 299 are noise, 300 to 899 smooth,
                // then noise again, so a dictionary can hold data unlike the rows it serves.
                const bool busy = (y / 300) % 3 == 0;
                // Wraps within a smooth row: x 51 gives 255 and x 52 gives 4.
                p[0] = uint8_t(busy ? seed >> 24 : x * 5);
                p[1] = uint8_t(busy ? seed >> 16 : y);
                p[2] = uint8_t((x + y / 7) & 255);
                p[3] = uint8_t(busy ? 255 : (x * 3 + y) & 255);
            }
        std::vector<uint8_t> bands;
        for (int helpers : {0, 3}) {
            std::unique_ptr<ScopedAlgorithmThread> thread;
            if (helpers) thread = std::make_unique<ScopedAlgorithmThread>(helpers);
            std::vector<uint8_t> again;
            ASSERT_TRUE(codec::PngCodec::Encode(src, c.alpha, &again));
            if (bands.empty()) bands = again;
            ASSERT_EQ(again, bands) << helpers << " help threads";
        }
        EXPECT_EQ(fnv1a(bands), c.digest) << std::hex << "0x" << fnv1a(bands) << "ull";
        PixelBuffer8 back;
        ASSERT_EQ(codec::PngCodec::Decode(bands.data(), bands.size(), &back), codec::DecodeStatus::Ok);
        // As above, the size comes first, since the loop reads back.pixels by the count of src.
        ASSERT_EQ(back.width, src.width);
        ASSERT_EQ(back.height, src.height);
        for (size_t i = 0; i < src.count; ++i)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(back.pixels[i * 4 + k], k == 3 && !c.alpha ? 255 : src.pixels[i * 4 + k]) << i;
    }
}

}  // namespace imagesavetest
