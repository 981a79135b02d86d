/*
 * Checks two byte forms of a 16-bit BGRA image: a packed block, which loses some colour precision
 * and keeps 8 bits of alpha, and a lossless block, which returns the samples unchanged. Round-trip
 * tests fill a PixelBuffer16, write it through a ByteWriter, then read the same bytes through a
 * ByteReader into a second buffer. The damage tests copy the bytes of a good block and cut or
 * overwrite them before reading. Writers and readers report success as 1 and refusal as 0.
 */
#include "core/document/PackedPixelBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "platform/files/ByteStream.h"

namespace packedpixelblocktest {

namespace {

using Px = std::array<uint16_t, 4>;

// Samples are stored in the order blue, green, red, alpha. The helper returns void because
// ASSERT_EQ needs that; a failed Create ends just this helper, and the calling test runs on.
void Fill(PixelBuffer16& img, int w, int h, Px bgra)
{
    ASSERT_EQ(img.Create(w, h), 1);
    for (size_t i = 0; i < img.count; ++i)
        for (int c = 0; c < 4; ++c) img.pixels[4 * i + c] = bgra[c];
}

Px At(const PixelBuffer16& img, size_t i)
{
    return {img.pixels[4 * i], img.pixels[4 * i + 1], img.pixels[4 * i + 2], img.pixels[4 * i + 3]};
}

}  // namespace

TEST(PackedPixelBlock, PackAndUnpackValues)
{
    // A packed word holds 12 bits of luma, then 10 bits each of blue and red difference, where 512
    // means no difference. 0x04F7FA02 splits into luma 79, blue 510 and red 514. Grey 23 gives
    // luma 1, which unpacks to 16.
    struct Case {
        Px bgr;          // alpha slot unused
        uint32_t value;  // packed
        Px back;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 0x00080200, {0, 0, 0, 0}},
        {{7, 7, 7, 0}, 0x00080200, {0, 0, 0, 0}},  // grey: low four bits cleared
        {{23, 23, 23, 0}, 0x00180200, {16, 16, 16, 0}},
        {{65535, 65535, 65535, 0}, 0xFFF80200, {65520, 65520, 65520, 0}},
        {{1000, 1200, 1500, 0}, 0x04F7FA02, {1037, 1217, 1443, 0}},
        {{0, 0, 65535, 0}, 0x4C754FFF, {0, 28, 65462, 0}},
        {{65535, 0, 0, 0}, 0x1D3FFDAD, {65342, 23, 17, 0}},
        {{12345, 40000, 5000, 0}, 0x67061112, {12325, 39970, 4992, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackPixel16(c.bgr.data()), c.value) << c.bgr[0];
        Px out{};
        UnpackPixel16(c.value, out.data());
        EXPECT_EQ(out, c.back) << c.bgr[0];
    }
}

TEST(PackedPixelBlock, OpaqueLayerStoresNoAlpha)
{
    PixelBuffer16 img;
    Fill(img, 3, 2, {1000, 1200, 1500, 65535});
    ByteWriter w;
    ASSERT_EQ(WriteLayerImage(img, w), 1);
    // Width and height take four bytes, the six pixels four bytes each and the has-alpha flag one:
    // 29 bytes. An opaque image ends there, with no alpha length or data.
    ASSERT_EQ(w.Size(), 4u + 6 * 4 + 1);
    EXPECT_EQ(LoadLE16(w.Data().data()), 3);
    EXPECT_EQ(LoadLE16(w.Data().data() + 2), 2);
    EXPECT_EQ(LoadLE32(w.Data().data() + 4 + 5 * 4), 0x04F7FA02u);
    EXPECT_EQ(w.Data().back(), 0);

    ByteReader r(w.Data().data(), w.Size());
    PixelBuffer16 back;
    ASSERT_EQ(ReadLayerImage(r, back), 1);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    for (size_t i = 0; i < back.count; ++i) EXPECT_EQ(At(back, i), (Px{1037, 1217, 1443, 65535}));
}

TEST(PackedPixelBlock, AlphaPlaneRoundTrip)
{
    PixelBuffer16 img;
    Fill(img, 4, 3, {500, 500, 500, 65535});
    img.pixels[4 * 1 + 3] = 65534;        // high byte 255: back to 65535
    img.pixels[4 * 5 + 3] = 32768 + 100;  // byte 128: back to 32768
    img.pixels[4 * 11 + 3] = 0;
    ByteWriter w;
    ASSERT_EQ(WriteLayerImage(img, w), 1);
    EXPECT_EQ(w.Data()[4 + 12 * 4], 1);  // has-alpha

    ByteReader r(w.Data().data(), w.Size());
    PixelBuffer16 back;
    ASSERT_EQ(ReadLayerImage(r, back), 1);
    EXPECT_EQ(r.Remaining(), 0u);
    for (size_t i = 0; i < back.count; ++i) {
        // Alpha byte 255 must widen to 65535, not to 255 * 256 = 65280, or opaque pixels would
        // come back slightly transparent. Byte 128 widens to 32768.
        const uint16_t expect = i == 5 ? 32768 : i == 11 ? 0 : 65535;
        EXPECT_EQ(At(back, i)[3], expect) << i;
    }
}

TEST(PackedPixelBlock, RefusesWhatItCannotWrite)
{
    PixelBuffer16 empty;
    ByteWriter w;
    EXPECT_EQ(WriteLayerImage(empty, w), 0);
    PixelBuffer16 wide;
    // Width has a 16-bit field, so 65536 is one more than it can hold. The size check below also
    // proves that neither refusal left part of a block in the writer.
    Fill(wide, 65536, 1, {0, 0, 0, 65535});
    EXPECT_EQ(WriteLayerImage(wide, w), 0);
    EXPECT_EQ(w.Size(), 0u);
}

TEST(PackedPixelBlock, DamagedBlocks)
{
    PixelBuffer16 img;
    Fill(img, 2, 2, {100, 200, 300, 1000});
    ByteWriter w;
    ASSERT_EQ(WriteLayerImage(img, w), 1);
    const std::vector<uint8_t> good = w.Data();
    const size_t alphaAt = 4 + 16;  // has-alpha byte

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        bool opaque;  // when read: alpha left at 65535
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // Keeps the good block through its has-alpha byte, which is set because alpha 1000 is not
    // opaque, then appends a matching length and the given bytes. The framing is therefore right
    // and just the alpha content is bad.
    auto withAlphaData = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> b = cut(alphaAt + 1);
        ByteWriter t;
        t.U32(static_cast<uint32_t>(tail.size()));
        t.Bytes(tail.data(), tail.size());
        b.insert(b.end(), t.Data().begin(), t.Data().end());
        return b;
    };
    // Incomplete pixels or a cut alpha length or data fail the read. Once the pixels are complete,
    // a missing flag or unusable alpha content still yields an image, left opaque. The flag sits
    // at byte 20, so cut(22) keeps it and one of the four length bytes.
    const Case cases[] = {
        {"no header", {1, 0}, 0, false},
        {"zero width", {0, 0, 2, 0}, 0, false},
        {"pixels short", cut(alphaAt - 1), 0, false},
        {"huge size, few bytes", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 0, false},
        {"no has-alpha byte", cut(alphaAt), 1, true},
        {"alpha length short", cut(alphaAt + 2), 0, false},
        {"alpha data short", cut(good.size() - 1), 0, false},
        {"alpha not zlib", withAlphaData({1, 2, 3, 4, 5}), 1, true},
        {"alpha plane too small", withAlphaData({0x78, 0x9C, 0x63, 0x04, 0x00, 0x00, 0x02, 0x00, 0x02}), 1, true},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes.data(), c.bytes.size());
        PixelBuffer16 back;
        EXPECT_EQ(ReadLayerImage(r, back), c.result) << c.what;
        if (c.result && c.opaque) {
            ASSERT_TRUE(back.pixels) << c.what;
            for (size_t i = 0; i < back.count; ++i) EXPECT_EQ(At(back, i)[3], 65535) << c.what;
        }
    }
}

TEST(LosslessPixelBlock, RoundTripIsExact)
{
    PixelBuffer16 img;
    ASSERT_EQ(img.Create(7, 5), 1);
    std::mt19937 rng(7);
    for (size_t i = 0; i < img.count * 4; ++i) img.pixels[i] = static_cast<uint16_t>(rng());
    img.pixels[0] = 1000, img.pixels[1] = 1200, img.pixels[2] = 1500;  // drifts in the packed form
    ByteWriter w;
    ASSERT_EQ(WriteLayerImageLossless(img, w), 1);
    EXPECT_EQ(w.Size(), 12u + img.size);
    // Several trips in a row, as tab switches and undo replays make.
    PixelBuffer16 a, b;
    ByteReader r(w.Data().data(), w.Size());
    ASSERT_EQ(ReadLayerImageLossless(r, a), 1);
    // Each pass starts from the result of the one before, thanks to the swap, so a loss of even
    // one unit per trip would add up and show in the final comparison with img.
    for (int trip = 0; trip < 3; ++trip) {
        ByteWriter again;
        ASSERT_EQ(WriteLayerImageLossless(a, again), 1);
        ByteReader r2(again.Data().data(), again.Size());
        ASSERT_EQ(ReadLayerImageLossless(r2, b), 1);
        a.Swap(b);
    }
    ASSERT_EQ(a.width, 7);
    ASSERT_EQ(a.height, 5);
    for (size_t i = 0; i < img.count; ++i) EXPECT_EQ(At(a, i), At(img, i)) << i;
}

TEST(LosslessPixelBlock, RefusesDamagedBlocks)
{
    PixelBuffer16 img;
    Fill(img, 2, 2, {1, 2, 3, 4});
    ByteWriter w;
    ASSERT_EQ(WriteLayerImageLossless(img, w), 1);
    const std::vector<uint8_t> good = w.Data();
    std::vector<uint8_t> badTag = good;
    badTag[0] = 'X';
    std::vector<uint8_t> shortPixels(good.begin(), good.end() - 1);
    std::vector<uint8_t> huge = good;
    // The header is 12 bytes: the tag, then 32-bit dimensions at offsets 4 and 8. One copy claims
    // far more pixels than it has bytes for, another has a zero dimension.
    StoreLE32(huge.data() + 4, 0x7FFFFFFF);
    std::vector<uint8_t> zero = good;
    StoreLE32(zero.data() + 8, 0);
    for (const auto* bytes : {&badTag, &shortPixels, &huge, &zero}) {
        ByteReader r(bytes->data(), bytes->size());
        PixelBuffer16 back;
        EXPECT_EQ(ReadLayerImageLossless(r, back), 0);
        EXPECT_FALSE(back.pixels);
    }
    PixelBuffer16 empty;
    EXPECT_EQ(WriteLayerImageLossless(empty, w), 0);
}

}  // namespace packedpixelblocktest
