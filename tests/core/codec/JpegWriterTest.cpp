/*
 * Checks JPEG writing and reading from the outside: pictures are encoded, and the tests then read
 * the marker segments of the result, decode it again or hand it to command line tools. Inspect
 * pulls the stored table out of the bytes and ScaledTable computes what it ought to hold, both in
 * natural order so that they can be compared directly. The decoding tests make their input with
 * JpegWriter, and two of them patch or shorten it first. The last test compares band encoding with
 * one-pass encoding byte for byte, on pictures drawn from a fixed pseudo-random sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../AlgorithmTestSupport.h"
#include "../CodecTestUtil.h"
#include "core/codec/Codecs.h"
#include "core/codec/ImageFile.h"
#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace jpegwritertest {

using namespace codectest;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

// The standard luminance table (natural order) and the zig-zag order that
// DQT segments use.
constexpr int kStdLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// Entry z is the natural-order index of the z-th stored value. The third stored value, z = 2,
// belongs at index 8, the start of the second row.
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Works out the table expected for a quality up to 100, by the scaling rule libjpeg uses. At 50
// the scale is 100 and the base stays as it is; at 95 it is 10, so 16 becomes (160 + 50) / 100 =
// 2. At 100 the scale is 0 and the clamp raises each entry to 1.
std::vector<int> ScaledTable(const int* base, int quality)
{
    // Keeps the division below from meeting zero; quality 0 gives the same table as 1, with scale
    // 5000.
    if (quality <= 0) quality = 1;
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::vector<int> t(64);
    // Adding 50 rounds to the nearest whole number. The clamp keeps entries within an 8-bit table,
    // where 0 would be no usable divisor.
    for (int i = 0; i < 64; ++i) t[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return t;
}

// The start values differ from what the tests expect, so an empty table, zero factors or unit -1
// show that a segment was not met.
struct JpegFacts {
    std::vector<int> luminance;  // table 0, natural order
    int lumaH = 0, lumaV = 0, chromaH = 0, chromaV = 0;
    int densityUnit = -1, densityX = 0, densityY = 0;
};

// Reads DQT table 0, the frame's sampling factors and the JFIF density.
JpegFacts Inspect(const std::vector<uint8_t>& f)
{
    JpegFacts r;
    // Skips the two-byte start marker, which has no length field.
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const int marker = f[i + 1];
        // The length is big-endian and counts its own two bytes but not the marker. The payload at
        // s therefore has len - 2 bytes, and the next marker lies 2 + len further on.
        const size_t len = size_t(f[i + 2]) << 8 | f[i + 3];
        const uint8_t* s = f.data() + i + 4;
        // Coded picture data follows the scan header with no length of its own, so the walk from
        // segment to segment has to end here.
        if (marker == 0xDA) break;
        // Five bytes are compared, so the zero after the four letters counts too. A length of 14
        // means 12 payload bytes, just enough for s[11], the last one read.
        if (marker == 0xE0 && len >= 14 && std::equal(s, s + 5, "JFIF")) {
            r.densityUnit = s[7];
            r.densityX = s[8] << 8 | s[9];
            r.densityY = s[10] << 8 | s[11];
        } else if (marker == 0xDB) {
            // One segment may hold several tables of 65 bytes: precision and table number share
            // the first byte, then come 64 values. Two tables give len = 132, so k takes 0 and 65.
            for (size_t k = 0; k + 65 <= len - 2; k += 65)
                if ((s[k] & 0x0F) == 0 && (s[k] >> 4) == 0) {
                    r.luminance.assign(64, 0);
                    for (int z = 0; z < 64; ++z) r.luminance[kZigZag[z]] = s[k + 1 + z];
                }
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Precision, height, width and component count fill six bytes, then each component
            // takes three: number, sampling, table. That puts the first sampling byte at s[7] and
            // the second at s[10]; 0x22 means 2 both ways.
            r.lumaH = s[7] >> 4;
            r.lumaV = s[7] & 15;
            r.chromaH = s[10] >> 4;
            r.chromaV = s[10] & 15;
        }
        i += 2 + len;
    }
    return r;
}

}  // namespace

// The cases pin down how one number carries two settings: above 100 it stands for the quality 100
// lower, with luma sampling 1 in place of 2. Thus 195 gives table 95 with full chroma. The lowest
// numbers differ by route: 101 gives table 2 in a file but table 0 in memory, which ScaledTable
// treats as 1.
TEST(JpegWriter, QualityRules)
{
    ScopedTempDir dir;
    PixelBuffer8 img = MakePattern(24, 16, false);
    const struct {
        int quality;
        bool toFile;
        // The quality expected after the writer's own mapping; a 0 saved to a file counts as 100.
        int tableQuality;
        int lumaSampling;
    } cases[] = {
        {195, true, 95, 1}, {95, true, 95, 2},  {200, true, 100, 1}, {0, true, 100, 2},
        {1, true, 2, 2},    {1, false, 0, 2},   {101, true, 2, 1},   {101, false, 0, 1},
        {50, false, 50, 2}, {175, false, 75, 1},
    };
    // One writer serves all cases, so a setting left over from one save would show in the next.
    JpegWriter w;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        if (c.toFile) {
            const std::string path = dir.File("q.jpg");
            ASSERT_EQ(w.SaveFile(U(path), img, c.quality), 1);
            bytes = ReadAll(path);
        } else {
            ASSERT_EQ(w.SaveToMemory(&bytes, img, c.quality), 1);
        }
        const JpegFacts f = Inspect(bytes);
        EXPECT_EQ(f.luminance, ScaledTable(kStdLuminance, c.tableQuality)) << c.quality;
        EXPECT_EQ(f.lumaH, c.lumaSampling) << c.quality;
        EXPECT_EQ(f.lumaV, c.lumaSampling) << c.quality;
        EXPECT_EQ(f.chromaH, 1) << c.quality;
        // Unit 1 means dots per inch.
        EXPECT_EQ(f.densityUnit, 1);
        EXPECT_EQ(f.densityX, 72);
        EXPECT_EQ(f.densityY, 72);
    }
}

// A table set on the writer is scaled by the quality just like the standard one. Entry 5 holds 35:
// at quality 50 it stays 35, and at 80, where the scale is 40, it becomes (1400 + 50) / 100 = 14.
TEST(JpegWriter, CustomLuminanceTableIsScaledAndClamped)
{
    JpegWriter w;
    for (int i = 0; i < 64; ++i) w.luminance[i] = static_cast<uint32_t>(i * 7);
    w.luminance[0] = 16;
    w.luminance[1] = 0;      // raised to 1
    w.luminance[63] = 4000;  // cut to 255
    PixelBuffer8 img = MakePattern(16, 16, false);
    int base[64];
    for (int i = 0; i < 64; ++i) base[i] = static_cast<int>(w.luminance[i]);
    for (int q : {50, 80, 20}) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(w.SaveToMemory(&bytes, img, q), 1);
        const std::vector<int> expected = ScaledTable(base, q);
        EXPECT_EQ(Inspect(bytes).luminance, expected) << q;
        // At 50 the scale is 100, so both limits and one ordinary entry can be checked against
        // plain numbers.
        if (q == 50) {
            EXPECT_EQ(expected[1], 1);
            EXPECT_EQ(expected[63], 255);
            EXPECT_EQ(expected[5], 35);
        }
    }
}

// 33 x 17 is one pixel more than whole blocks each way, so the edge blocks are partly filled and
// the tools must still report the true size.
TEST(JpegWriter, OutputReadByOutsideTools)
{
    ScopedTempDir dir;
    PixelBuffer8 img = MakePattern(33, 17, true);
    const std::string path = dir.File("out.jpeg");
    ASSERT_EQ(JpegWriter().SaveFile(U(path), img, 195), 1);
    // Each tool is used if it is present; the decode check further down runs either way.
    if (testsupport::HaveTool("jpeginfo")) {
        EXPECT_EQ(RunCommand("jpeginfo -c " + ShellQuote(path) + " >/dev/null"), 0);
    }
    if (testsupport::HaveTool("identify")) {
        std::string out;
        ASSERT_EQ(RunCommand("identify -verbose " + ShellQuote(path), &out), 0);
        EXPECT_NE(out.find("sampling-factor: 1x1,1x1,1x1"), std::string::npos);
        EXPECT_NE(out.find("Quality: 95"), std::string::npos);
        EXPECT_NE(out.find("Geometry: 33x17"), std::string::npos);
    }
    PixelBuffer8 back;
    ASSERT_EQ(LoadImageFile(U(path), &back), 1);
    // JPEG is lossy, so the round trip is held to a tolerance instead of equality.
    EXPECT_LE(MaxDifference(img, back, false), 40);
    EXPECT_EQ(back.At(0, 0)[3], 255);
}

// A refused save returns 0. A path with another extension must leave no file behind, and a picture
// without pixels is refused for files and memory alike.
TEST(JpegWriter, SaveFileNeedsAJpegPathAndPixels)
{
    ScopedTempDir dir;
    PixelBuffer8 img = MakePattern(8, 8, false), empty;
    EXPECT_EQ(JpegWriter().SaveFile(U(dir.File("x.png")), img, 90), 0);
    EXPECT_FALSE(fsys::Exists(dir.File("x.png")));
    EXPECT_EQ(JpegWriter().SaveFile(U(dir.File("e.jpg")), empty, 90), 0);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(JpegWriter().SaveToMemory(&bytes, empty, 90), 0);
}

// Scaled decoding goes by eighths of the picture size and takes the smallest that covers the
// request. For a width of 64, asking for 17 needs 3/8, which is 24, and asking for 500 stops at
// the full 64.
TEST(JpegDecode, FromMemoryAndScaled)
{
    PixelBuffer8 img = MakePattern(64, 40, false);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(JpegWriter().SaveToMemory(&bytes, img, 195), 1);
    PixelBuffer8 full, small;
    ASSERT_EQ(DecodeJpegFromMemory(bytes.data(), bytes.size(), &full), 1);
    EXPECT_LE(MaxDifference(img, full), 40);
    int32_t w = 0, h = 0;
    ASSERT_EQ(ReadJpegSize(bytes.data(), bytes.size(), &w, &h), 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 40);
    // 16 x 10 is reached at 2/8; the result is never smaller than asked.
    ASSERT_EQ(DecodeJpegScaled(bytes.data(), bytes.size(), 16, 10, &small), 1);
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.height, 10);
    ASSERT_EQ(DecodeJpegScaled(bytes.data(), bytes.size(), 17, 1, &small), 1);
    EXPECT_EQ(small.width, 24);
    ASSERT_EQ(DecodeJpegScaled(bytes.data(), bytes.size(), 500, 500, &small), 1);
    EXPECT_EQ(small.width, 64);
}

// The patched header claims far more than the coded data holds. The decoder must return 0 and
// leave the caller's picture alone, which its width of 2 shows.
TEST(JpegDecode, OversizeHeaderIsRefusedBeforeDecoding)
{
    PixelBuffer8 img = MakePattern(16, 16, false);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(JpegWriter().SaveToMemory(&bytes, img, 90), 1);
    // Patch the frame header to 20,001 x 100.
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // Two length bytes and one of precision follow the marker, so the height starts at i +
            // 5 and the width at i + 7, high byte first: 20001 is stored as 78, 33.
            bytes[i + 5] = 100 >> 8;
            bytes[i + 6] = 100 & 255;
            bytes[i + 7] = 20001 >> 8;
            bytes[i + 8] = 20001 & 255;
            break;
        }
    PixelBuffer8 dest = MakePattern(2, 2, false);
    EXPECT_EQ(DecodeJpegFromMemory(bytes.data(), bytes.size(), &dest), 0);
    EXPECT_EQ(dest.width, 2);
    // A start marker and an APP0 segment whose length of 2 covers just itself; no frame follows.
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 2};
    EXPECT_EQ(DecodeJpegFromMemory(junk, sizeof junk, &dest), 0);
    EXPECT_EQ(DecodeJpegFromMemory(junk, 0, &dest), 0);
}

// The end marker carries no picture data, so cutting its two bytes must not change a single pixel.
// With half the data gone the decoder must report failure, not pass on a partly filled picture.
TEST(JpegDecode, MissingEndMarkerStillDecodes)
{
    PixelBuffer8 img = MakePattern(32, 160, false);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(JpegWriter().SaveToMemory(&bytes, img, 90), 1);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes.back(), 0xD9);
    PixelBuffer8 whole, back;
    ASSERT_EQ(DecodeJpegFromMemory(bytes.data(), bytes.size(), &whole), 1);
    bytes.resize(bytes.size() - 2);
    ASSERT_EQ(DecodeJpegFromMemory(bytes.data(), bytes.size(), &back), 1);
    EXPECT_EQ(MaxDifference(whole, back), 0);
    bytes.resize(bytes.size() / 2);  // now rows of blocks are missing
    EXPECT_EQ(DecodeJpegFromMemory(bytes.data(), bytes.size(), &back), 0);
}

namespace {

// Colour ramps with noise and sharp edges: every kind of block, from flat
// to busy, so the Huffman counts see all sizes of symbols.
void FillBusyPicture(PixelBuffer8& img, int32_t w, int32_t h)
{
    // ASSERT_EQ needs a function returning void, so the picture is handed back through img.
    ASSERT_EQ(img.Create(w, h), 1);
    // The fixed seed gives the same picture on each run; the unsigned arithmetic wraps, as the
    // language defines.
    uint32_t seed = 99;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            seed = seed * 1103515245u + 12345u;
            // The top seven bits, 0 to 127, give noise from -64 to 63.
            const int noise = int(seed >> 25) - 64;
            // Cells of 23 x 17 pixels do not line up with 8 x 8 blocks, so their borders cut
            // through blocks.
            const bool edge = ((x / 23) + (y / 17)) % 3 == 0;
            // Dividing by w - 1 lets the ramp reach 255 in the last column; max prevents a
            // division by zero in a picture one pixel wide.
            p[0] = uint8_t(std::clamp(x * 255 / std::max(1, w - 1) + (edge ? noise : noise / 8), 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / std::max(1, h - 1) + noise / 4, 0, 255));
            p[2] = uint8_t(edge ? 255 - p[0] : (x * y) & 255);
            p[3] = 255;
        }
}

// The busy picture below one flat grey top third: the flat blocks give two
// symbols each, the busy ones many more.
void FillFlatAboveBusyPicture(PixelBuffer8& img, int32_t w, int32_t h)
{
    // The whole picture is drawn first and its top then painted over: of 487 rows, the first 162
    // turn grey.
    FillBusyPicture(img, w, h);
    for (int32_t y = 0; y < h / 3; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            p[0] = p[1] = p[2] = 128;
        }
}

}  // namespace

// The one-pass result is the reference for each picture and setting. As an example of padding, 17
// x 9 has 3 x 2 luma blocks, but at 4:2:0 it takes 2 x 1 MCUs with room for 4 x 2, so two blocks
// are added.
TEST(JpegWriter, BandsOnAnyNumberOfThreadsGiveTheOnePassBytes)
{
    // Sizes whose luma blocks do not fill the last MCU column or row (so
    // padding blocks are coded), one MCU, one pixel, one row, one column,
    // and multi-chunk sizes; the flat-topped picture has chunks of few
    // symbols above chunks of many.
    struct Picture {
        int32_t w, h;
        bool flatTop;
    };
    const Picture pictures[] = {{1, 1, false},    {17, 9, false},    {1541, 803, false}, {640, 480, false},
                                {33, 2000, false}, {2001, 1, false}, {1, 1201, false},   {643, 487, true}};
    const uint32_t ownTable[64] = {3,  2,  2,  3,  5,  8,  10, 12, 2,  2,  3,  4,  5,  12, 12, 11,
                                   3,  3,  3,  5,  8,  11, 14, 11, 3,  3,  4,  6,  10, 17, 16, 12,
                                   4,  4,  7,  11, 14, 22, 21, 15, 5,  7,  11, 13, 16, 21, 23, 18,
                                   10, 13, 16, 17, 21, 24, 24, 20, 14, 18, 19, 20, 22, 20, 21, 20};
    // Words a block (symbolWordsPerBlock): the default room; 0 transforms
    // every chunk twice; 2 keeps the words of the flat chunks and gives up
    // those of the busy ones part way.
    constexpr uint32_t kDefaultWords = codec::JpegEncodeOptions{}.symbolWordsPerBlock;
    struct Case {
        const char* what;
        int quality;
        bool fullChroma;
        bool table;
        bool optimise;
        uint32_t wordsPerBlock;
    };
    const Case cases[] = {
        {"q90 4:2:0", 90, false, false, true, kDefaultWords},
        {"q90 full chroma", 90, true, false, true, kDefaultWords},
        {"q100", 100, false, false, true, kDefaultWords},
        {"q5", 5, false, false, true, kDefaultWords},
        {"own luminance table", 75, false, true, true, kDefaultWords},
        {"standard Huffman tables", 90, false, false, false, kDefaultWords},
        {"q90 transformed twice", 90, false, false, true, 0},
        {"q90 full chroma transformed twice", 90, true, false, true, 0},
        {"q90 words outgrow their room", 90, false, false, true, 2},
        {"q90 full chroma, words outgrow their room", 90, true, false, true, 2},
    };
    for (const Picture& picture : pictures) {
        PixelBuffer8 img;
        if (picture.flatTop) FillFlatAboveBusyPicture(img, picture.w, picture.h);
        else FillBusyPicture(img, picture.w, picture.h);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(picture.w) + " x " + std::to_string(picture.h) +
                         (picture.flatTop ? " flat above" : ""));
            codec::JpegEncodeOptions opt;
            opt.quality = c.quality;
            opt.fullChroma = c.fullChroma;
            opt.luminance = c.table ? ownTable : nullptr;
            opt.optimizeCoding = c.optimise;
            // No picture reaches this many pixels, so the reference is made in one pass; the 0 set
            // below sends all of them through the bands.
            opt.bandsFromPixels = UINT64_MAX;
            std::vector<uint8_t> whole;
            ASSERT_TRUE(codec::JpegCodec::Encode(img, opt, &whole));
            opt.bandsFromPixels = 0;
            // Set after the reference is made, so the room for words varies in the band runs
            // alone.
            opt.symbolWordsPerBlock = c.wordsPerBlock;
            for (int helpers : {0, 3}) {
                // Stays empty for the run without helpers, and ends with each round so that its
                // threads do not carry over.
                std::optional<ScopedAlgorithmThread> thread;
                if (helpers > 0) thread.emplace(helpers);
                std::vector<uint8_t> bands;
                ASSERT_TRUE(codec::JpegCodec::Encode(img, opt, &bands));
                ASSERT_EQ(bands, whole) << helpers << " help threads";
            }
        }
    }
}

}  // namespace jpegwritertest
