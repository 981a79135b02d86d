#include "core/pixels/ColorTables.h"
#include "core/pixels/RowsReady.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/AlgorithmTestSupport.h"
#include "algorithms/GuardedBlock.h"

namespace {

void Fill8(PixelBuffer8& img, int w, int h, std::array<uint8_t, 4> bgra)
{
    ASSERT_EQ(img.Create(w, h), 1);
    for (size_t i = 0; i < img.count; ++i)
        for (int c = 0; c < 4; ++c) img.pixels[4 * i + c] = bgra[c];
}

void Fill16(PixelBuffer16& img, int w, int h, std::array<uint16_t, 4> bgra)
{
    ASSERT_EQ(img.Create(w, h), 1);
    for (size_t i = 0; i < img.count; ++i)
        for (int c = 0; c < 4; ++c) img.pixels[4 * i + c] = bgra[c];
}

std::array<uint16_t, 4> Px16(const PixelBuffer16& img, size_t i)
{
    return {img.pixels[4 * i], img.pixels[4 * i + 1], img.pixels[4 * i + 2], img.pixels[4 * i + 3]};
}

std::array<uint8_t, 4> Px8(const PixelBuffer8& img, size_t i)
{
    return {img.pixels[4 * i], img.pixels[4 * i + 1], img.pixels[4 * i + 2], img.pixels[4 * i + 3]};
}

}  // namespace

TEST(ColorTables, TableEntries)
{
    struct Entry { int index; int value; };
    for (auto [i, v] : {Entry{0, 0}, {1, 20}, {10, 198}, {11, 218}, {128, 14027}, {200, 37522}, {255, 64955}})
        EXPECT_EQ(SrgbDecodeTable[i], v) << "decode " << i;
    for (auto [i, v] : {Entry{0, 0}, {1, 0}, {128, 14271}, {255, 64974}})
        EXPECT_EQ(AdobeDecodeTable[i], v) << "adobe " << i;
    for (auto [i, v] : {Entry{0, 0}, {1, 0}, {100, 5}, {1000, 33}, {32768, 188}, {65535, 255}})
        EXPECT_EQ(SrgbEncodeTable[i], v) << "encode " << i;
}

TEST(ColorTables, EncodingADecodedValueGivesItBack)
{
    for (int i = 0; i < 256; ++i) EXPECT_EQ(SrgbEncodeTable[SrgbDecodeTable[i]], i) << i;
}

TEST(ColorTables, InitIsRepeatableAndTablesAreReadyWithoutIt)
{
    // The tables are filled before main(); a second build changes nothing.
    EXPECT_EQ(SrgbDecodeTable[255], 64955);
    const uint8_t before = SrgbEncodeTable[40000];
    InitColorTables();
    EXPECT_EQ(SrgbEncodeTable[40000], before);
}

TEST(ColorConversion, SrgbToWorkingAndBack)
{
    struct Case {
        std::array<uint8_t, 4> in;    // B, G, R, A
        std::array<uint16_t, 4> mid;  // working form
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, {64955, 64955, 64955, 65535}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{40, 128, 255, 254}, {1901, 14027, 50447, 254 * 256}},
    };
    for (const Case& c : cases) {
        PixelBuffer8 src;
        Fill8(src, 3, 2, c.in);
        PixelBuffer16 work;
        ASSERT_EQ(work.FromImage8(&src, 1), 1);
        EXPECT_EQ(work.width, 3);
        EXPECT_EQ(work.height, 2);
        EXPECT_EQ(Px16(work, 5), c.mid);
        PixelBuffer8 back;
        ASSERT_EQ(work.ConvertTo8(&back), 1);
        ASSERT_EQ(back.count, 6u);
        EXPECT_EQ(Px8(back, 5), c.in);
    }
}

TEST(ColorConversion, EveryGreyLevelSurvivesTheRoundTrip)
{
    PixelBuffer8 src;
    ASSERT_EQ(src.Create(256, 1), 1);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) src.pixels[4 * i + c] = static_cast<uint8_t>(i);
    PixelBuffer16 work;
    ASSERT_EQ(work.FromImage8(&src, 1), 1);
    PixelBuffer8 back;
    ASSERT_EQ(work.ConvertTo8(&back), 1);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Px8(back, i), Px8(src, i)) << i;
}

TEST(ColorConversion, WorkingToSrgbPixelValues)
{
    struct Case {
        std::array<uint16_t, 4> in;
        std::array<uint8_t, 4> out;
    };
    const Case cases[] = {
        {{0, 0, 60000, 65535}, {0, 0, 255, 255}},        // R' clamps to 65535
        {{20000, 30000, 10000, 255}, {149, 181, 49, 0}},  // alpha 255 is 0 in 8 bits
        {{0, 65535, 0, 32768}, {0, 255, 0, 128}},         // R', B' below zero clamp to 0
    };
    for (const Case& c : cases) {
        uint8_t one[4];
        ConvertPixel16To8(c.in.data(), one);
        EXPECT_EQ((std::array<uint8_t, 4>{one[0], one[1], one[2], one[3]}), c.out);
        PixelBuffer16 img;
        Fill16(img, 2, 2, c.in);
        PixelBuffer8 out;
        ASSERT_EQ(img.ConvertTo8(&out), 1);
        EXPECT_EQ(Px8(out, 3), c.out);
    }
}

TEST(ColorConversion, ConvertImage16To8StopsAtTheSmallerCount)
{
    PixelBuffer16 src;
    Fill16(src, 2, 1, {65535, 65535, 65535, 65535});
    PixelBuffer8 dest;
    Fill8(dest, 3, 1, {7, 7, 7, 7});
    ConvertImage16To8(src, dest);
    EXPECT_EQ(Px8(dest, 1), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(Px8(dest, 2), (std::array<uint8_t, 4>{7, 7, 7, 7}));
}

TEST(ColorConversion, FromImage8Failures)
{
    PixelBuffer16 work;
    EXPECT_EQ(work.FromImage8(nullptr, 1), 0);
    PixelBuffer8 empty;
    EXPECT_EQ(work.FromImage8(&empty, 1), 0);
    PixelBuffer8 none;
    EXPECT_EQ(work.ConvertTo8(&none), 0);  // empty working image
}

TEST(ColorConversion, UnknownColourSpaceIsTakenAsSrgb)
{
    // A photo whose EXIF says "uncalibrated" (3) must not come out as
    // whatever the fresh storage held.
    PixelBuffer8 src;
    Fill8(src, 4, 4, {40, 128, 255, 255});
    PixelBuffer16 asSrgb, other;
    ASSERT_EQ(asSrgb.FromImage8(&src, 1), 1);
    for (int space : {0, 3, 65535}) {
        Fill16(other, 4, 4, {1, 2, 3, 4});
        ASSERT_EQ(other.FromImage8(&src, space), 1);
        for (size_t i = 0; i < other.count; ++i) EXPECT_EQ(Px16(other, i), Px16(asSrgb, i)) << space;
    }
}

TEST(ColorConversion, AdobeRgbSourceUsesTheSrgbCurveAndNoPrimariesStep)
{
    PixelBuffer8 src;
    Fill8(src, 1, 1, {40, 128, 255, 100});
    PixelBuffer16 work;
    ASSERT_EQ(work.FromImage8(&src, 2), 1);
    EXPECT_EQ(Px16(work, 0),
              (std::array<uint16_t, 4>{SrgbDecodeTable[40], 14027, 64955, 100 * 256}));
}

TEST(ColorConversion, PrimariesStepInPlace)
{
    PixelBuffer16 img;
    Fill16(img, 1, 1, {20000, 30000, 10000, 1234});
    ConvertToSrgbPrimaries16(img);
    EXPECT_EQ(Px16(img, 0), (std::array<uint16_t, 4>{19570, 30000, 2033, 1234}));
}

TEST(ColorConversion, DitherMixesNeighbouringLevels)
{
    // 8-bit 128 and 129 decode to 14027 and 14249; a value between them
    // must come out as a mixture of the two, never anything else.
    const uint16_t mid = (SrgbDecodeTable[128] + SrgbDecodeTable[129]) / 2;
    PixelBuffer16 img;
    Fill16(img, 16, 16, {mid, mid, mid, 65535});
    PixelBuffer8 out;
    ASSERT_EQ(img.ConvertTo8Dithered(&out), 1);
    std::set<int> seen;
    for (size_t i = 0; i < out.count; ++i) {
        seen.insert(out.pixels[4 * i + 1]);
        EXPECT_EQ(out.pixels[4 * i + 3], 255);
    }
    EXPECT_EQ(seen, (std::set<int>{128, 129}));
    // The source is left as it was.
    EXPECT_EQ(Px16(img, 17), (std::array<uint16_t, 4>{mid, mid, mid, 65535}));
}

namespace {

// The dither done the plain way: a copy with sRGB primaries, then every
// pixel in order, its error spread by DiffuseError16.
void DitherOnePixelAfterAnother(const PixelBuffer16& src, PixelBuffer8& dest)
{
    PixelBuffer16 work;
    ASSERT_EQ(work.CopyFrom(src), 1);
    ASSERT_EQ(dest.Create(src.width, src.height), 1);
    ConvertToSrgbPrimaries16(work);
    for (int32_t y = 0; y < src.height; ++y)
        for (int32_t x = 0; x < src.width; ++x) {
            const uint16_t* in = work.At(x, y);
            uint8_t* out = dest.At(x, y);
            int err[3];
            for (int c = 0; c < 3; ++c) {
                out[c] = SrgbEncodeTable[in[c]];
                err[c] = static_cast<int>(in[c]) - static_cast<int>(SrgbDecodeTable[out[c]]);
            }
            out[3] = static_cast<uint8_t>(in[3] >> 8);
            DiffuseError16(work, x, y, err[2], err[1], err[0]);
        }
}

// Smooth ramps with noise, plus stripes of saturated colour near 0 and
// 65535 where the spread errors clamp (where the order of the additions
// shows).
void FillDitherPicture(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_EQ(img.Create(w, h), 1);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 24) - 128;
            if ((y / 7) % 5 == 0) {
                p[0] = uint16_t(seed & 1 ? 65535 - (seed >> 20 & 63) : seed >> 20 & 63);
                p[1] = uint16_t(65535 - (seed >> 12 & 255));
                p[2] = uint16_t(seed >> 9 & 127);
            } else {
                p[0] = uint16_t(std::clamp(x * 65535 / std::max(1, w - 1) + noise * 9, 0, 65535));
                p[1] = uint16_t(std::clamp(y * 65535 / std::max(1, h - 1) + noise * 5, 0, 65535));
                p[2] = uint16_t(std::clamp(((x + y) * 40) % 65536 + noise, 0, 65535));
            }
            p[3] = uint16_t(x * 257 + y);
        }
}

uint64_t Fnv1a(const uint8_t* bytes, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(ColorConversion, DitherGivesThePlainPassBytesOnAnyNumberOfThreads)
{
    // Small ones run on the calling thread; 1531 x 811 spreads as a
    // wavefront of rows (a width that is no multiple of the column step).
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {130, 70}, {1531, 811}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        PixelBuffer16 src;
        FillDitherPicture(src, w, h);
        PixelBuffer8 expected;
        DitherOnePixelAfterAnother(src, expected);
        for (int helpers : {0, 1, 3, 7}) {
            SCOPED_TRACE(helpers);
            std::optional<ScopedAlgorithmThread> thread;
            if (helpers > 0) thread.emplace(helpers);
            PixelBuffer8 out;
            ASSERT_EQ(src.ConvertTo8Dithered(&out), 1);
            ASSERT_EQ(out.size, expected.size);
            ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
        }
    }
    // The bytes themselves are pinned: a file saved today and one saved
    // later from the same picture stay equal.
    PixelBuffer16 src;
    FillDitherPicture(src, 1531, 811);
    PixelBuffer8 out;
    ASSERT_EQ(src.ConvertTo8Dithered(&out), 1);
    EXPECT_EQ(Fnv1a(out.pixels, out.size), 0x2a92fda86a7dfbdaull);
}

namespace {

// Channels at 0, 65535 or a few steps inside them, mixed at random: the
// spread errors clamp at both ends (and 65535, above the code 255's value,
// spreads the largest errors there are).
void FillDitherExtremes(PixelBuffer16& img, int32_t w, int32_t h)
{
    ASSERT_EQ(img.Create(w, h), 1);
    uint32_t seed = 777;
    for (size_t i = 0; i < img.count * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 16;
        img.pixels[i] = uint16_t(r & 1 ? 65535 - (r >> 1 & 3) * (r & 2 ? 1 : 200) : (r >> 1 & 3) * (r & 2 ? 1 : 90));
    }
}

// DitherRows16To8 as a document's flatten calls it: rows copied into the
// scratch row, and with bands, each band's rows reported in order.
void DitherThroughRows(const PixelBuffer16& src, PixelBuffer8& out, int32_t bandRows)
{
    ASSERT_EQ(out.Create(src.width, src.height), 1);
    int32_t reported = 0, calls = 0;
    const DitherRowSource rows = [&src](int32_t y, uint16_t* scratch) {
        std::memcpy(scratch, src.Row(y), size_t(src.width) * 8);
        return static_cast<const uint16_t*>(scratch);
    };
    const DitherBandDone bandDone = [&reported, &calls](int32_t done) {
        EXPECT_GT(done, reported);
        reported = done;
        ++calls;
    };
    DitherRows16To8(rows, out, bandRows > 0 ? bandDone : DitherBandDone(), bandRows);
    if (bandRows > 0) {
        EXPECT_EQ(reported, src.height);
        EXPECT_GE(calls, 1);
    }
}

}  // namespace

TEST(ColorConversion, DitherOfEveryEdgeShapeGivesThePlainPassBytes)
{
    // Widths around the column steps and heights around the row groups,
    // photo-like and saturated pictures, whole images and rows handed out
    // in bands; one digest of every result pins the bytes.
    uint64_t digest = 1469598103934665603ull;
    for (int32_t w : {1, 2, 3, 63, 64, 65, 129})
        for (int32_t h : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 33})
            for (int kind = 0; kind < 2; ++kind) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " kind " + std::to_string(kind));
                PixelBuffer16 src;
                if (kind == 0) FillDitherPicture(src, w, h);
                else FillDitherExtremes(src, w, h);
                PixelBuffer8 expected;
                DitherOnePixelAfterAnother(src, expected);
                // The vector lanes where the processor has them, and the
                // portable chains.
                for (int kernel : {0, int(kPortableOnly)}) {
                    SCOPED_TRACE(kernel);
                    const int before = ChoosePixels16To8Kernel(kernel);
                    PixelBuffer8 out;
                    ASSERT_EQ(src.ConvertTo8Dithered(&out), 1);
                    for (int32_t band : {1, 16, 32}) {
                        SCOPED_TRACE(band);
                        PixelBuffer8 rows;
                        DitherThroughRows(src, rows, band);
                        ASSERT_EQ(0, std::memcmp(rows.pixels, expected.pixels, rows.size));
                    }
                    ChoosePixels16To8Kernel(before);
                    ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
                }
                digest = (digest ^ Fnv1a(expected.pixels, expected.size)) * 1099511628211ull;
            }
    EXPECT_EQ(digest, 0xcc4fff7be8c9af8full);
}

TEST(ColorConversion, ADitherThatPublishesItsRowsPublishesOnlyFinishedRows)
{
    // With a RowsReady the dither runs on the calling thread and publishes
    // each group of 16 rows once it is finished: when a row is asked of the
    // source, exactly the groups above it are published and their bytes are
    // final; at the end every row is.  Help threads change nothing.
    for (int32_t w : {1, 65, 129})
        for (int32_t h : {1, 15, 16, 17, 33})
            for (int helpers : {0, 3})
                for (int kernel : {0, int(kPortableOnly)}) {
                    SCOPED_TRACE(testing::Message() << w << " x " << h << ", " << helpers << " helpers, kernel " << kernel);
                    std::optional<ScopedAlgorithmThread> thread;
                    if (helpers > 0) thread.emplace(helpers);
                    PixelBuffer16 src;
                    FillDitherPicture(src, w, h);
                    PixelBuffer8 expected, out;
                    DitherOnePixelAfterAnother(src, expected);
                    ASSERT_EQ(out.Create(w, h), 1);
                    RowsReady ready;
                    const std::thread::id caller = std::this_thread::get_id();
                    int32_t asked = 0;
                    const DitherRowSource rows = [&](int32_t y, uint16_t* scratch) {
                        EXPECT_EQ(std::this_thread::get_id(), caller);
                        EXPECT_EQ(ready.Rows(), y - y % 16) << "row " << y;
                        const size_t finished = size_t(ready.Rows()) * size_t(w) * 4;
                        EXPECT_EQ(0, std::memcmp(out.pixels, expected.pixels, finished)) << "row " << y;
                        ++asked;
                        std::memcpy(scratch, src.Row(y), size_t(w) * 8);
                        return static_cast<const uint16_t*>(scratch);
                    };
                    const int before = ChoosePixels16To8Kernel(kernel);
                    DitherRows16To8(rows, out, nullptr, 0, nullptr, &ready);
                    ChoosePixels16To8Kernel(before);
                    EXPECT_EQ(asked, h);
                    EXPECT_EQ(ready.Rows(), h);
                    ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
                }
}

TEST(ColorConversion, NarrowTallDitherGivesThePlainPassBytesOnAnyNumberOfThreads)
{
    // Over a megapixel, so the rows spread over the help threads, and so
    // narrow that every thread waits on the rows above it all the time.
    const uint64_t pinned[2] = {0xc25499af92cebb31ull, 0xde3cf99d4cde9738ull};
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        PixelBuffer16 src;
        if (kind == 0) FillDitherPicture(src, 65, 16139);
        else FillDitherExtremes(src, 65, 16139);
        PixelBuffer8 expected;
        DitherOnePixelAfterAnother(src, expected);
        EXPECT_EQ(Fnv1a(expected.pixels, expected.size), pinned[kind]);
        for (int helpers : {0, 1, 3})
            for (int kernel : {0, int(kPortableOnly)}) {
                SCOPED_TRACE(std::to_string(helpers) + " helpers, kernel " + std::to_string(kernel));
                std::optional<ScopedAlgorithmThread> thread;
                if (helpers > 0) thread.emplace(helpers);
                const int before = ChoosePixels16To8Kernel(kernel);
                PixelBuffer8 out;
                ASSERT_EQ(src.ConvertTo8Dithered(&out), 1);
                PixelBuffer8 rows;
                DitherThroughRows(src, rows, 512);
                ChoosePixels16To8Kernel(before);
                ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
                ASSERT_EQ(0, std::memcmp(rows.pixels, expected.pixels, rows.size));
            }
    }
}

TEST(ColorConversion, DitherReadsOpaqueRowsUntilAPixelIsNotOpaque)
{
    // The picture is opaque but for the pixels of each case.  The opaque
    // rows given for it hold its pixels, except that where it is not opaque
    // their colours are turned over: read there, they would change the
    // bytes.  Cases sit at the ends of the image, of the rows' passes of 64
    // steps (row r reads columns t - r at step t) and of the row groups.
    const int32_t w = 150, h = 40;
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> cases = {
        {},
        {{0, 0}},
        {{149, 39}},
        {{63, 0}},
        {{64, 0}},
        {{48, 15}},
        {{49, 15}},
        {{47, 16}, {120, 16}},
        {{10, 5}, {100, 5}, {3, 6}, {149, 31}, {0, 32}},
    };
    PixelBuffer16 opaque;
    FillDitherPicture(opaque, w, h);
    for (size_t i = 0; i < opaque.count; ++i) opaque.pixels[i * 4 + 3] = 65535;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        PixelBuffer16 truth, own;
        ASSERT_EQ(truth.CopyFrom(opaque), 1);
        std::set<int32_t> mixedRows;
        for (const auto& [x, y] : cases[k]) {
            truth.At(x, y)[3] = uint16_t(40000 + x);
            mixedRows.insert(y);
        }
        ASSERT_EQ(own.CopyFrom(truth), 1);
        for (const auto& [x, y] : cases[k])
            for (int c = 0; c < 3; ++c) own.At(x, y)[c] = uint16_t(65535 - own.At(x, y)[c]);
        PixelBuffer8 expected;
        DitherOnePixelAfterAnother(truth, expected);
        for (int kernel : {0, int(kPortableOnly)}) {
            SCOPED_TRACE(kernel);
            std::vector<int32_t> asked;
            const DitherRowSource rows = [&truth, &asked](int32_t y, uint16_t* scratch) {
                asked.push_back(y);
                std::memcpy(scratch, truth.Row(y), size_t(truth.width) * 8);
                return static_cast<const uint16_t*>(scratch);
            };
            const DitherOpaqueRows opaqueRows = [&own](int32_t y) { return static_cast<const uint16_t*>(own.Row(y)); };
            const int before = ChoosePixels16To8Kernel(kernel);
            PixelBuffer8 out;
            ASSERT_EQ(out.Create(w, h), 1);
            DitherRows16To8(rows, out, nullptr, 0, opaqueRows);
            ChoosePixels16To8Kernel(before);
            ASSERT_EQ(0, std::memcmp(out.pixels, expected.pixels, out.size));
            // Each row with a pixel that is not opaque is asked for once,
            // and no other row.
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(asked, std::vector<int32_t>(mixedRows.begin(), mixedRows.end()));
        }
    }
}

TEST(ColorConversion, DiffuseErrorSpreadsTwoFifthsAndOneFifth)
{
    PixelBuffer16 img;
    Fill16(img, 3, 3, {1000, 1000, 1000, 0});
    DiffuseError16(img, 0, 0, 100, -50, 7);  // R, G, B
    EXPECT_EQ(Px16(img, 1), (std::array<uint16_t, 4>{1002, 980, 1040, 0}));  // right
    EXPECT_EQ(Px16(img, 3), (std::array<uint16_t, 4>{1002, 980, 1040, 0}));  // below
    EXPECT_EQ(Px16(img, 4), (std::array<uint16_t, 4>{1001, 990, 1020, 0}));  // below-right
    // The last column and the last row spread nothing; sums clamp.
    Fill16(img, 3, 3, {65530, 10, 10, 0});
    DiffuseError16(img, 2, 0, 500, 500, 500);
    DiffuseError16(img, 0, 2, 500, 500, 500);
    for (size_t i = 0; i < img.count; ++i) EXPECT_EQ(Px16(img, i)[1], 10) << i;
    DiffuseError16(img, 1, 1, -500, -500, 500);
    EXPECT_EQ(Px16(img, 5), (std::array<uint16_t, 4>{65535, 0, 0, 0}));
}

TEST(ColorConversion, GrayMaskUsesWorkingValuesAsTheyAre)
{
    PixelBuffer16 img;
    Fill16(img, 2, 3, {10000, 20000, 30000, 0});
    MaskBuffer8 mask;
    ASSERT_EQ(img.ToGrayMask(&mask), 1);
    EXPECT_EQ(mask.width, 2);
    EXPECT_EQ(mask.height, 3);
    const uint8_t expect = SrgbEncodeTable[(3 * 30000 + 6 * 20000 + 10000) / 10];
    for (size_t i = 0; i < mask.size; ++i) EXPECT_EQ(mask.pixels[i], expect);
    PixelBuffer16 empty;
    EXPECT_EQ(empty.ToGrayMask(&mask), 0);
}

TEST(ColorConversion, HslForwardValues)
{
    struct Case {
        std::array<uint16_t, 4> rgb;  // B, G, R, A
        std::array<uint16_t, 4> hsl;  // L, S, H, A
    };
    const Case cases[] = {
        {{30000, 30000, 30000, 9}, {30000, 0, 0, 9}},      // grey
        {{0, 0, 65535, 9}, {32767, 65535, 0, 9}},          // red
        {{0, 65535, 0, 9}, {32767, 65535, 21845, 9}},      // green
        {{65535, 0, 0, 9}, {32767, 65535, 43690, 9}},      // blue
        {{0, 65535, 65535, 9}, {32767, 65535, 10922, 9}},  // yellow: tie goes to red
        {{65535, 0, 65535, 9}, {32767, 65535, 54612, 9}},  // magenta: hue wraps below 0
    };
    for (const Case& c : cases) {
        std::array<uint16_t, 4> p = c.rgb;
        ConvertRgbToHsl16(p.data(), 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], c.hsl[k], 1) << k;
    }
}

TEST(ColorConversion, HslRoundTripAndGrey)
{
    std::array<uint16_t, 4 * 5> px = {1000, 20000, 60000, 1,  65535, 300, 12000, 2, 5, 5, 5, 3,
                                      40000, 40001, 39999, 4, 0, 65535, 32768, 5};
    const auto start = px;
    ConvertRgbToHsl16(px.data(), 5);
    ConvertHslToRgb16(px.data(), 5);
    // A hue step of 1/65535 moves a saturated channel by up to 6 levels.
    for (size_t i = 0; i < px.size(); ++i) EXPECT_NEAR(px[i], start[i], 8) << i;
    std::array<uint16_t, 4> grey = {12345, 0, 999, 7};  // saturation 0
    ConvertHslToRgb16(grey.data(), 1);
    EXPECT_EQ(grey, (std::array<uint16_t, 4>{12345, 12345, 12345, 7}));
}

TEST(ColorConversion, YCbCrValuesAndRoundTrips)
{
    PixelBuffer8 img;
    Fill8(img, 1, 1, {0, 128, 255, 77});
    img.ConvertToYCbCr();
    // Y = (601*128 + 306*255) >> 10 = 151; Cb = ((0-151)*579 >> 10) + 128 = 42;
    // Cr = ((255-151)*730 >> 10) + 128 = 202.
    EXPECT_EQ(Px8(img, 0), (std::array<uint8_t, 4>{202, 42, 151, 77}));
    img.ConvertFromYCbCr();
    const std::array<uint8_t, 4> back = Px8(img, 0);
    EXPECT_LE(std::abs(back[0] - 0), 2);
    EXPECT_LE(std::abs(back[1] - 128), 2);
    EXPECT_LE(std::abs(back[2] - 255), 2);
    EXPECT_EQ(back[3], 77);

    const std::array<uint16_t, 4> colours[] = {
        {0, 32768, 65535, 5}, {65535, 65535, 65535, 5}, {0, 0, 0, 5}, {12000, 50000, 3000, 5}};
    for (const auto& c : colours) {
        PixelBuffer16 w;
        Fill16(w, 1, 1, c);
        w.ConvertToYCbCr();
        w.ConvertFromYCbCr();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Px16(w, 0)[k], c[k], 200) << k;
        EXPECT_EQ(Px16(w, 0)[3], 5);
    }
}

TEST(ColorConversion, AdobeRgb8ToSrgb)
{
    PixelBuffer8 img;
    ASSERT_EQ(img.Create(3, 1), 1);
    const uint8_t in[] = {255, 255, 255, 10, 0, 0, 0, 20, 0, 200, 0, 30};
    std::copy(std::begin(in), std::end(in), img.pixels);
    img.ConvertAdobeRgbToSrgb();
    // White and black stay (within a step); a saturated Adobe green lies
    // outside sRGB, so red and blue clamp to 0 and green saturates higher.
    EXPECT_NEAR(img.pixels[0], 255, 1);
    EXPECT_NEAR(img.pixels[1], 255, 1);
    EXPECT_NEAR(img.pixels[2], 255, 1);
    EXPECT_EQ(img.pixels[3], 10);
    EXPECT_EQ(Px8(img, 1), (std::array<uint8_t, 4>{0, 0, 0, 20}));
    EXPECT_EQ(img.pixels[8], 0);
    EXPECT_GT(img.pixels[9], 200);
    EXPECT_EQ(img.pixels[10], 0);
    EXPECT_EQ(img.pixels[11], 30);
}

namespace {

// The conversion arithmetic as it was first written, in doubles, to check
// the table and integer kernels against.
void ReferenceSrgbToWorking(const uint8_t* s, uint16_t* o)
{
    const double g = SrgbDecodeTable[s[1]], r = SrgbDecodeTable[s[2]], b = SrgbDecodeTable[s[0]];
    o[0] = static_cast<uint16_t>(0.958839 * b + 0.041166 * g);
    o[1] = static_cast<uint16_t>(g);
    o[2] = static_cast<uint16_t>(0.715146 * r + 0.284856 * g);
    o[3] = s[3] == 255 ? 65535 : static_cast<uint16_t>(s[3] << 8);
}

int ReferencePrimary(int v, int g, double k)
{
    return static_cast<int>(std::clamp(v + k * (v - static_cast<double>(g)), 0.0, 65535.0));
}

}  // namespace

TEST(ColorConversion, EveryBlueGreenAndRedGreenPairMatchesTheArithmetic)
{
    // All 65,536 channel pairs of 8-bit input, odd lengths and offsets so
    // both the vector body and the tail of the kernel run.
    std::vector<uint8_t> src;
    for (int c = 0; c < 256; ++c)
        for (int g = 0; g < 256; ++g) src.insert(src.end(), {uint8_t(c), uint8_t(g), uint8_t(255 - c), uint8_t(c ^ g)});
    for (size_t offset : {size_t(0), size_t(1), size_t(7)}) {
        const size_t n = src.size() / 4 - offset;
        std::vector<uint16_t> out(n * 4);
        ConvertPixels8To16FromSrgb(src.data() + 4 * offset, out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            uint16_t want[4];
            ReferenceSrgbToWorking(src.data() + 4 * (offset + i), want);
            ASSERT_EQ(0, std::memcmp(want, out.data() + 4 * i, sizeof want)) << "pixel " << offset + i;
        }
    }
}

TEST(ColorConversion, IntegerPrimariesEqualTheExactProduct)
{
    // Every green against a spread of values: blue equals the double
    // arithmetic everywhere; red equals it except where 4979 (v - g) / 12500
    // is a whole number, where the double product fell just short and the
    // integer form gives the exact value.
    std::vector<uint16_t> px;
    for (int v = 0; v < 65536; v += 257)
        for (int g = 0; g < 65536; g += 3) px.insert(px.end(), {uint16_t(v), uint16_t(g), uint16_t(v), 65535});
    for (int g = 0; g < 65536; g += 12500)
        for (int v : {0, 1, 100, 1023, 1024, 4980, 6004, 30000, 65535})
            px.insert(px.end(), {uint16_t(v), uint16_t(g), uint16_t(v), 65535});
    const size_t n = px.size() / 4;
    std::vector<uint8_t> out(n * 4);
    ConvertPixels16To8(px.data(), out.data(), n);
    uint16_t inPlace[4];
    for (size_t i = 0; i < n; ++i) {
        const int v = px[4 * i], g = px[4 * i + 1];
        const int exactRed = v + static_cast<int>(std::floor((4979.0 * (v - g)) / 12500.0));
        const bool whole = (4979 * (v - g)) % 12500 == 0;
        const int red = whole ? std::clamp(exactRed, 0, 65535) : ReferencePrimary(v, g, 0.39832);
        const int blue = ReferencePrimary(v, g, 0.0429289);
        ASSERT_EQ(out[4 * i + 2], SrgbEncodeTable[red]) << v << " " << g;
        ASSERT_EQ(out[4 * i], SrgbEncodeTable[blue]) << v << " " << g;
        uint8_t one[4];
        ConvertPixel16To8(px.data() + 4 * i, one);
        ASSERT_EQ(0, std::memcmp(one, out.data() + 4 * i, 4));
        std::memcpy(inPlace, px.data() + 4 * i, sizeof inPlace);
        PixelBuffer16 single;
        ASSERT_EQ(single.Create(1, 1), 1);
        std::memcpy(single.pixels, inPlace, sizeof inPlace);
        ConvertToSrgbPrimaries16(single);
        ASSERT_EQ(single.pixels[0], blue);
        ASSERT_EQ(single.pixels[2], red);
    }
}

TEST(ColorConversion, EveryKernelGivesThePortableBytesForEveryDifference)
{
    // For every difference d of two 16-bit values, pixels whose red (and
    // others whose blue) after the primaries step lands on a code's first
    // value and on the value before it: a primaries step off by one for any
    // difference changes a code here (the word-pair kernel splits the
    // products over two 16-bit multipliers).
    std::vector<int> starts;  // each code's first value
    for (int x = 1; x < 65536; ++x)
        if (SrgbEncodeTable[x] != SrgbEncodeTable[x - 1]) starts.push_back(x);
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b) != 0 && (a < 0) != (b < 0)); };
    std::vector<uint16_t> px;
    for (int d = -65535; d <= 65535; ++d) {
        const int64_t q[2] = {(int64_t(d) * 11523639) >> 28, floorDiv(4979 * int64_t(d), 12500)};
        for (int channel : {0, 1}) {
            // Greens that keep both values in range, and the primary's range.
            const int64_t low = std::max(0, -d), high = std::min(65535, 65535 - d);
            const int64_t from = low + d + q[channel], to = high + d + q[channel];
            const auto at = std::lower_bound(starts.begin(), starts.end(), from + 1);
            if (at == starts.end() || *at > to) continue;
            for (int64_t target : {int64_t(*at), int64_t(*at) - 1}) {
                const auto g = static_cast<uint16_t>(target - d - q[channel]);
                const auto v = static_cast<uint16_t>(g + d);
                if (channel == 0) px.insert(px.end(), {v, g, g, uint16_t(d)});
                else px.insert(px.end(), {g, g, v, uint16_t(d)});
            }
        }
    }
    ASSERT_GT(px.size(), size_t(4 * 200000));
    const size_t n = px.size() / 4;
    std::vector<uint8_t> want(n * 4);
    ConvertPixels16To8Portable(px.data(), want.data(), n);
    for (int kernel : {int(kVectorAvx2), int(kVectorAvx512), int(kVectorAvx2Curve), int(kVectorAvx2Mantissa),
                       int(kVectorAvx2Split), int(kVectorAvx2Pairs), int(kVectorAvx2Lookup), int(kVectorAvx2Fastest)}) {
        std::vector<uint8_t> out(n * 4);
        const size_t done = ConvertPixels16To8Vector(kernel, px.data(), out.data(), n);
        for (size_t i = 0; i < done; ++i)
            ASSERT_EQ(0, std::memcmp(out.data() + 4 * i, want.data() + 4 * i, 4))
                << "kernel " << kernel << " blue " << px[4 * i] << " green " << px[4 * i + 1] << " red " << px[4 * i + 2];
    }
}

TEST(ColorConversion, LargeImagesConvertOverThreadsToTheSameBytes)
{
    // Past the size that spreads over the help threads, with a width whose
    // rows do not fall on chunk sizes; compared with the plain run kernels.
    PixelBuffer8 src;
    ASSERT_EQ(src.Create(1531, 811), 1);
    uint32_t seed = 7;
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    PixelBuffer16 working;
    ASSERT_EQ(working.FromImage8(&src, 1), 1);
    std::vector<uint16_t> plain16(src.count * 4);
    ConvertPixels8To16FromSrgbPortable(src.pixels, plain16.data(), src.count);
    ASSERT_EQ(0, std::memcmp(plain16.data(), working.pixels, working.size));
    PixelBuffer8 back;
    ASSERT_EQ(working.ConvertTo8(&back), 1);
    std::vector<uint8_t> plain8(src.count * 4);
    ConvertPixels16To8(working.pixels, plain8.data(), src.count);
    ASSERT_EQ(0, std::memcmp(plain8.data(), back.pixels, back.size));
}

TEST(ColorConversion, VectorAndPortableRunsGiveTheSameBytes)
{
    // 8 -> 16: every blue-green and red-green pair and every alpha (red and
    // alpha step by odd numbers through each green's run).
    std::vector<uint8_t> src8;
    for (uint32_t i = 0; i < 65536 + 13; ++i) {
        const uint32_t k = i & 0xFFFF;
        src8.insert(src8.end(), {uint8_t(k), uint8_t(k >> 8), uint8_t(k * 37 + 11), uint8_t(k * 101 + 3)});
    }
    // 16 -> 8: every value in every slot, and every difference of red or
    // blue against green, both signs, including the clamped ends.
    std::vector<uint16_t> src16;
    for (uint32_t v = 0; v < 65536; ++v)
        src16.insert(src16.end(), {uint16_t(v), uint16_t(v * 40503u), uint16_t(v * 7919u + 13u), uint16_t(v)});
    for (int d = -65535; d <= 65535; ++d) {
        const auto hi = uint16_t(std::max(d, 0)), lo = uint16_t(std::max(-d, 0));
        src16.insert(src16.end(), {hi, lo, hi, uint16_t(d)});
    }
    const size_t n8 = src8.size() / 4, n16 = src16.size() / 4;
    for (size_t offset : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
        for (size_t len : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(15), size_t(17), size_t(1001), size_t(0)}) {
            const size_t c8 = len ? len : n8 - offset;
            std::vector<uint16_t> fast16(c8 * 4 + 4, 0xABCD), plain16(c8 * 4 + 4, 0xABCD);
            ConvertPixels8To16FromSrgb(src8.data() + 4 * offset, fast16.data(), c8);
            ConvertPixels8To16FromSrgbPortable(src8.data() + 4 * offset, plain16.data(), c8);
            ASSERT_EQ(fast16, plain16) << offset << " " << c8;
            ASSERT_EQ(fast16[c8 * 4], 0xABCD) << "wrote past the end";
            // Each 8 -> 16 kernel alone (gathers, plain loads, computed, the chosen one, both table sums).
            for (int kernel : {int(kVectorAvx2), int(kVectorAvx2Lookup), int(kVectorAvx2Curve), int(kVectorAvx2Fastest), int(kTableSums), int(kVectorAvx2Sums)}) {
                std::vector<uint16_t> one16(c8 * 4 + 4, 0xABCD);
                const size_t done = ConvertPixels8To16FromSrgbVector(kernel, src8.data() + 4 * offset, one16.data(), c8);
                ASSERT_LE(done, c8);
                ASSERT_TRUE(std::equal(one16.begin(), one16.begin() + std::ptrdiff_t(done * 4), plain16.begin()))
                    << "kernel " << kernel << " at " << offset << " " << c8;
                ASSERT_EQ(one16[done * 4], 0xABCD) << "kernel " << kernel << " wrote past its pixels";
            }
            for (size_t i = 0; i < c8; i += 97) {
                uint16_t want[4];
                ReferenceSrgbToWorking(src8.data() + 4 * (offset + i), want);
                ASSERT_EQ(0, std::memcmp(want, fast16.data() + 4 * i, sizeof want)) << "pixel " << offset + i;
            }

            const size_t c16 = len ? len : n16 - offset;
            std::vector<uint8_t> fast8(c16 * 4 + 4, 0xAB), plain8(c16 * 4 + 4, 0xAB);
            ConvertPixels16To8(src16.data() + 4 * offset, fast8.data(), c16);
            ConvertPixels16To8Portable(src16.data() + 4 * offset, plain8.data(), c16);
            ASSERT_EQ(fast8, plain8) << offset << " " << c16;
            ASSERT_EQ(fast8[c16 * 4], 0xAB) << "wrote past the end";
            // Each vector kernel the processor has, alone.
            for (int kernel : {int(kVectorAvx2), int(kVectorAvx512), int(kVectorAvx2Curve), int(kVectorAvx2Mantissa), int(kVectorAvx2Split), int(kVectorAvx2Pairs),
                               int(kVectorAvx2Lookup), int(kVectorAvx2Fastest)}) {
                std::vector<uint8_t> one8(c16 * 4 + 4, 0xAB);
                const size_t done = ConvertPixels16To8Vector(kernel, src16.data() + 4 * offset, one8.data(), c16);
                ASSERT_LE(done, c16);
                ASSERT_TRUE(std::equal(one8.begin(), one8.begin() + std::ptrdiff_t(done * 4), plain8.begin()))
                    << "kernel " << kernel << " at " << offset << " " << c16;
                ASSERT_EQ(one8[done * 4], 0xAB) << "kernel " << kernel << " wrote past its pixels";
            }
            for (size_t i = 0; i < c16; ++i) {
                uint8_t one[4];
                ConvertPixel16To8(src16.data() + 4 * (offset + i), one);
                ASSERT_EQ(0, std::memcmp(one, fast8.data() + 4 * i, 4)) << "pixel " << offset + i;
            }
        }
    }
}

TEST(ColorConversion, TheComputedCurvesRunWhereTheProcessorHasAvx2AndFma)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    // Each kernel converts only after its every-value check against the
    // table passed: a curve that failed it would leave the portable loop
    // doing the work and the kernel tests comparing nothing.
    std::vector<uint16_t> src(4 * 64, 30000);
    std::vector<uint8_t> out(4 * 64);
    for (int kernel : {int(kVectorAvx2Curve), int(kVectorAvx2Mantissa), int(kVectorAvx2Split), int(kVectorAvx2Pairs)})
        EXPECT_EQ(ConvertPixels16To8Vector(kernel, src.data(), out.data(), 64), 64u) << "kernel " << kernel;
#else
    GTEST_SKIP() << "not an x86-64 build";
#endif
}

TEST(ColorConversion, EveryKernel8To16GivesTheDoubleArithmeticForEveryPair)
{
    // Every blue-green and red-green pair (blue and red run through all
    // bytes against every green), every alpha, through each kernel alone
    // and through whole images with each kernel chosen.
    PixelBuffer8 src;
    ASSERT_EQ(src.Create(256, 256), 1);
    for (int g = 0; g < 256; ++g)
        for (int c = 0; c < 256; ++c) {
            uint8_t* p = src.pixels + 4 * (size_t(g) * 256 + c);
            p[0] = uint8_t(c), p[1] = uint8_t(g), p[2] = uint8_t(255 - c), p[3] = uint8_t(c * 7 + g);
        }
    std::vector<uint16_t> want(src.count * 4);
    for (size_t i = 0; i < src.count; ++i) ReferenceSrgbToWorking(src.pixels + 4 * i, want.data() + 4 * i);
    std::vector<uint16_t> plain(src.count * 4);
    ConvertPixels8To16FromSrgbPortable(src.pixels, plain.data(), src.count);
    ASSERT_EQ(plain, want);
    for (int kernel : {int(kVectorAvx2), int(kVectorAvx2Lookup), int(kVectorAvx2Curve), int(kVectorAvx2Fastest),
                       int(kTableSums), int(kVectorAvx2Sums)}) {
        std::vector<uint16_t> one(src.count * 4, 0);
        const size_t done = ConvertPixels8To16FromSrgbVector(kernel, src.pixels, one.data(), src.count);
        for (size_t i = 0; i < done; ++i)
            ASSERT_EQ(0, std::memcmp(one.data() + 4 * i, want.data() + 4 * i, 8)) << "kernel " << kernel << " pixel " << i;
    }
    // 1024 x 1024 repeats the pairs past the size that goes over the help
    // threads and stores past the caches.
    PixelBuffer8 big;
    ASSERT_EQ(big.Create(1024, 1024), 1);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            std::memcpy(big.pixels + 4 * (size_t(y) * 1024 + x), src.pixels + 4 * (size_t(y % 256) * 256 + x % 256), 4);
    for (int kernel : {0, int(kPortableOnly), int(kVectorAvx2), int(kVectorAvx2Lookup), int(kVectorAvx2Curve),
                       int(kVectorAvx2Fastest), int(kTableSums), int(kVectorAvx2Sums)}) {
        const int before = ChoosePixels8To16Kernel(kernel);
        PixelBuffer16 out;
        const int made = out.FromImage8(&big, 1);
        ChoosePixels8To16Kernel(before);
        ASSERT_EQ(made, 1);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
                ASSERT_EQ(0, std::memcmp(out.pixels + 4 * (size_t(y) * 1024 + x),
                                         want.data() + 4 * (size_t(y % 256) * 256 + x % 256), 8))
                    << "kernel " << kernel << " at " << x << ", " << y;
    }
}

TEST(ColorConversion, TheComputed8To16KernelRunsWhereTheProcessorHasAvx2AndFma)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    // It converts only after its every-byte check of the decode passed.
    std::vector<uint8_t> src(4 * 64, 200);
    std::vector<uint16_t> out(4 * 64);
    EXPECT_EQ(ConvertPixels8To16FromSrgbVector(kVectorAvx2Curve, src.data(), out.data(), 64), 64u);
#else
    GTEST_SKIP() << "not an x86-64 build";
#endif
}

TEST(ColorConversion, EveryChosenKernelConvertsWholeImagesToTheSameBytes)
{
    // Wide enough to go over the help threads, with a ragged last step.
    PixelBuffer16 src;
    ASSERT_EQ(src.Create(1031, 1021), 1);
    uint32_t seed = 99;
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    std::vector<uint8_t> want(src.count * 4);
    ConvertPixels16To8Portable(src.pixels, want.data(), src.count);
    for (int kernel : {0, int(kPortableOnly), int(kVectorAvx2), int(kVectorAvx512), int(kVectorAvx2Curve),
                       int(kVectorAvx2Mantissa), int(kVectorAvx2Split), int(kVectorAvx2Pairs), int(kVectorAvx2Lookup), int(kVectorAvx2Fastest)}) {
        const int before = ChoosePixels16To8Kernel(kernel);
        PixelBuffer8 out;
        ASSERT_EQ(out.Create(src.width, src.height), 1);
        ConvertImage16To8(src, out);
        ChoosePixels16To8Kernel(before);
        EXPECT_EQ(0, std::memcmp(want.data(), out.pixels, want.size())) << "kernel " << kernel;
    }
}

TEST(ColorConversion, EveryStoreChoiceConvertsWholeImagesToTheSameBytes)
{
    // Past the size that goes over the help threads, rows off the 64-byte
    // lines (the streamed stores start at the first aligned pixel of each
    // run), on the calling thread alone and with help threads.
    PixelBuffer16 src;
    ASSERT_EQ(src.Create(1031, 1021), 1);
    uint32_t seed = 7;
    for (size_t i = 0; i < src.count * 4; ++i) src.pixels[i] = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    std::vector<uint8_t> want(src.count * 4);
    ConvertPixels16To8Portable(src.pixels, want.data(), src.count);
    for (int helpers : {0, 3}) {
        std::optional<ScopedAlgorithmThread> thread;
        if (helpers > 0) thread.emplace(helpers);
        for (int stores : {int(kStoresAsChosen), int(kStoresStreamed), int(kStoresPlain)}) {
            const int before = ChooseStores16To8(stores);
            PixelBuffer8 out;
            ASSERT_EQ(out.Create(src.width, src.height), 1);
            std::memset(out.pixels, 0xA5, out.size);
            ConvertImage16To8(src, out);
            ChooseStores16To8(before);
            EXPECT_EQ(0, std::memcmp(want.data(), out.pixels, want.size())) << helpers << " help threads, stores " << stores;
        }
    }
}

TEST(ColorConversion, TheTableSumsKernelsConvertEveryPixel)
{
    // Each converts only after its every-pair check passed; a failed check
    // would leave the every-pair tests above comparing nothing.  The vector
    // sums take whole steps of eight (72 of 77) where the processor has AVX2.
    std::vector<uint8_t> src(4 * 77);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 53 + 7);
    std::vector<uint16_t> want(4 * 77);
    ConvertPixels8To16FromSrgbPortable(src.data(), want.data(), 77);
    struct Case {
        int kernel;
        size_t done;
    };
    std::vector<Case> cases = {{kTableSums, 77}};
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) cases.push_back({kVectorAvx2Sums, 72});
#endif
    for (const Case& c : cases) {
        std::vector<uint16_t> out(4 * 77);
        EXPECT_EQ(ConvertPixels8To16FromSrgbVector(c.kernel, src.data(), out.data(), 77), c.done) << c.kernel;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(4 * c.done), want.begin())) << c.kernel;
    }
}

TEST(ColorConversion, EveryKernelGivesTheSameWholeImageOnAnyNumberOfThreads)
{
    // Past the size that goes over the help threads, with an odd width so
    // that rows start off the 64-byte lines the streamed stores begin at;
    // pseudo-random alpha, then opaque.  Each kernel chosen in turn, on the
    // calling thread alone and with help threads, against the portable loop.
    constexpr int32_t kWidth = 1031, kHeight = 1021;
    for (const bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "alpha");
        PixelBuffer8 src8;
        ASSERT_EQ(src8.Create(kWidth, kHeight), 1);
        uint32_t seed = 2024;
        for (size_t i = 0; i < src8.size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            src8.pixels[i] = opaque && i % 4 == 3 ? 255 : static_cast<uint8_t>(seed >> 24);
        }
        std::vector<uint16_t> want16(src8.count * 4);
        ConvertPixels8To16FromSrgbPortable(src8.pixels, want16.data(), src8.count);
        PixelBuffer16 src16;
        ASSERT_EQ(src16.Create(kWidth, kHeight), 1);
        for (size_t i = 0; i < src16.count * 4; ++i) {
            seed = seed * 1664525u + 1013904223u;
            src16.pixels[i] = opaque && i % 4 == 3 ? 65535 : static_cast<uint16_t>(seed >> 16);
        }
        std::vector<uint8_t> want8(src16.count * 4);
        ConvertPixels16To8Portable(src16.pixels, want8.data(), src16.count);
        for (int helpers : {0, 3, 7}) {
            SCOPED_TRACE(helpers);
            std::optional<ScopedAlgorithmThread> thread;
            if (helpers > 0) thread.emplace(helpers);
            for (int kernel : {0, int(kVectorAvx2), int(kVectorAvx2Lookup), int(kVectorAvx2Curve),
                               int(kVectorAvx2Fastest), int(kTableSums), int(kVectorAvx2Sums)}) {
                const int before = ChoosePixels8To16Kernel(kernel);
                PixelBuffer16 out;
                const int made = out.FromImage8(&src8, 1);
                ChoosePixels8To16Kernel(before);
                ASSERT_EQ(made, 1);
                EXPECT_EQ(0, std::memcmp(out.pixels, want16.data(), out.size)) << "8 -> 16 kernel " << kernel;
            }
            for (int kernel : {0, int(kVectorAvx2), int(kVectorAvx512), int(kVectorAvx2Curve), int(kVectorAvx2Mantissa), int(kVectorAvx2Split), int(kVectorAvx2Pairs),
                               int(kVectorAvx2Lookup), int(kVectorAvx2Fastest)}) {
                const int before = ChoosePixels16To8Kernel(kernel);
                PixelBuffer8 out;
                const int made = src16.ConvertTo8(&out);
                ChoosePixels16To8Kernel(before);
                ASSERT_EQ(made, 1);
                EXPECT_EQ(0, std::memcmp(out.pixels, want8.data(), out.size)) << "16 -> 8 kernel " << kernel;
            }
        }
    }
}

TEST(ColorConversion, EveryKernelReadsNothingPastTheEndOfItsSource)
{
    // Each source and each result ends exactly at an unreadable page: a
    // kernel, alone or chosen, that reads a byte past its last pixel or
    // writes one past its count crashes here.  Counts up to 17 take no whole
    // step, one or two, with and without a rest.
    const std::vector<int> kernels8To16 = {0, int(kVectorAvx2), int(kVectorAvx2Lookup), int(kVectorAvx2Curve),
                                           int(kTableSums), int(kVectorAvx2Sums), int(kVectorAvx2Fastest)};
    const std::vector<int> kernels16To8 = {0, int(kVectorAvx2), int(kVectorAvx512), int(kVectorAvx2Curve),
                                           int(kVectorAvx2Mantissa), int(kVectorAvx2Split), int(kVectorAvx2Pairs), int(kVectorAvx2Lookup), int(kVectorAvx2Fastest)};
    uint32_t seed = 7;
    for (size_t count = 0; count <= 17; ++count) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> src8(4 * count);
        std::vector<uint16_t> src16(4 * count);
        for (uint8_t& v : src8) v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        for (uint16_t& v : src16) v = static_cast<uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
        std::vector<uint16_t> want16(4 * count);
        std::vector<uint8_t> want8(4 * count);
        ConvertPixels8To16FromSrgbPortable(src8.data(), want16.data(), count);
        ConvertPixels16To8Portable(src16.data(), want8.data(), count);
        const std::vector<uint8_t> zeros(8 * count, 0);
        const auto bytes16 = std::as_bytes(std::span(src16));
        for (const bool chosen : {false, true}) {
            for (int kernel : kernels8To16) {
                GuardedBlock in(src8), out(std::span(zeros.data(), 8 * count));
                ASSERT_TRUE(in.Ok() && out.Ok());
                auto* o = reinterpret_cast<uint16_t*>(out.Data());
                size_t done = count;
                if (chosen) {
                    const int before = ChoosePixels8To16Kernel(kernel);
                    ConvertPixels8To16FromSrgb(in.Bytes().data(), o, count);
                    ChoosePixels8To16Kernel(before);
                } else {
                    done = ConvertPixels8To16FromSrgbVector(kernel, in.Bytes().data(), o, count);
                }
                ASSERT_LE(done, count);
                EXPECT_EQ(0, std::memcmp(o, want16.data(), 8 * done)) << "8 -> 16 kernel " << kernel;
            }
            for (int kernel : kernels16To8) {
                GuardedBlock in(std::span(reinterpret_cast<const uint8_t*>(bytes16.data()), bytes16.size())),
                    out(std::span(zeros.data(), 4 * count));
                ASSERT_TRUE(in.Ok() && out.Ok());
                const auto* s = reinterpret_cast<const uint16_t*>(in.Bytes().data());
                size_t done = count;
                if (chosen) {
                    const int before = ChoosePixels16To8Kernel(kernel);
                    ConvertPixels16To8(s, out.Data(), count);
                    ChoosePixels16To8Kernel(before);
                } else {
                    done = ConvertPixels16To8Vector(kernel, s, out.Data(), count);
                }
                ASSERT_LE(done, count);
                EXPECT_EQ(0, std::memcmp(out.Data(), want8.data(), 4 * done)) << "16 -> 8 kernel " << kernel;
            }
        }
    }
}
