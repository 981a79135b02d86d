/*
 * Checks the layered PSD writer from three sides. Byte offsets pin down the header, layer records,
 * channel areas and merged picture of small files; ImageMagick reads other files back and must
 * find the same sizes, places, names and pixels; and input that cannot be saved must be refused
 * with the old file left as it was. The pictures hold four bytes a pixel in the order B, G, R, A,
 * while the file holds big-endian numbers and one whole plane per channel, so the checks keep
 * translating between the two orders.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/document/CBVDoc.h"
#include "core/document/CPSDLayerSave.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace cpsdlayersavetest {

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

uint32_t BE32(const std::vector<uint8_t>& f, size_t at)
{
    // Each byte is widened before the shift, because a plain uint8_t becomes a signed int, which
    // 0xFF << 24 does not fit. at() throws past the end, so a file that is too short fails the
    // test instead of yielding stray bytes.
    return (uint32_t(f.at(at)) << 24) | (uint32_t(f.at(at + 1)) << 16) | (uint32_t(f.at(at + 2)) << 8) |
           f.at(at + 3);
}
uint16_t BE16(const std::vector<uint8_t>& f, size_t at) { return uint16_t((f.at(at) << 8) | f.at(at + 1)); }
std::string Text(const std::vector<uint8_t>& f, size_t at, size_t n)
{
    // Iterators are not range-checked the way at() is, so at + n must lie within f.
    return std::string(f.begin() + at, f.begin() + at + n);
}

// A picture whose every pixel differs: B = 10 + i, G = 100 + i, R = 200 - i, A = 50 + 20 i.
PixelBuffer8 Numbered(int32_t w, int32_t h)
{
    PixelBuffer8 p;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and so
    // works only in a void function.
    EXPECT_EQ(p.Create(w, h), 1);
    for (size_t i = 0; i < p.count; ++i) {
        uint8_t* px = p.Bytes() + i * 4;
        px[0] = uint8_t(10 + i);
        px[1] = uint8_t(100 + i);
        px[2] = uint8_t(200 - i);
        // The cast wraps from pixel 11 on: 50 + 220 = 270 is stored as 14. The sum is always two
        // more than a multiple of four, so no wrapped alpha can be 0, the value at which the
        // read-back test skips the colours.
        px[3] = uint8_t(50 + 20 * i);
    }
    return p;
}

PixelBuffer8 Solid(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    PixelBuffer8 p;
    EXPECT_EQ(p.Create(w, h), 1);
    for (size_t i = 0; i < p.count; ++i) {
        uint8_t* px = p.Bytes() + i * 4;
        px[0] = b, px[1] = g, px[2] = r, px[3] = a;
    }
    return p;
}

// An unreadable file comes back as an empty vector, so the caller's size or content check is what
// reports it.
std::vector<uint8_t> ReadAll(const std::string& path) { return fsys::ReadFileBytes(path).value_or(std::vector<uint8_t>{}); }

}  // namespace

TEST(CPSDLayerSave, OneLayerFileLayout)
{
    struct Case {
        int32_t w, h;
        uint32_t a;
        size_t fileSize;
    };
    // n = w x h; a = n + 2 rounded up to even.
    for (const Case c : {Case{3, 3, 12, 252}, Case{2, 2, 6, 208}, Case{5, 1, 8, 220}}) {
        // Names the case in a failure message by its two digits: 33 stands for 3 x 3, 51 for 5 x
        // 1.
        SCOPED_TRACE(c.w * 10 + c.h);
        ScopedTempDir dir;
        const PixelBuffer8 pic = Numbered(c.w, c.h);
        PsdLayer layer;
        layer.picture = &pic;
        layer.name = u"Layer";
        const std::string path = dir.File("one.psd");
        ASSERT_EQ(CPSDLayerSave().SaveLayers(FromUtf8(path), {&layer, 1}, pic), 1);
        const std::vector<uint8_t> f = ReadAll(path);
        // 168 fixed bytes, four channel areas and four merged planes: 168 + 4 x 12 + 4 x 9 = 252
        // for 3 x 3. It is fatal because the unchecked indexes below depend on it.
        ASSERT_EQ(f.size(), c.fileSize);
        const size_t n = pic.count;

        EXPECT_EQ(Text(f, 0, 4), "8BPS");
        EXPECT_EQ(BE16(f, 4), 1);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 6, f.begin() + 12), std::vector<uint8_t>(6, 0));
        EXPECT_EQ(BE16(f, 12), 4);
        EXPECT_EQ(BE32(f, 14), uint32_t(c.h));
        EXPECT_EQ(BE32(f, 18), uint32_t(c.w));
        EXPECT_EQ(BE16(f, 22), 8);
        EXPECT_EQ(BE16(f, 24), 3);
        EXPECT_EQ(BE32(f, 26), 0u);
        EXPECT_EQ(BE32(f, 30), 0u);
        // The outer length runs to the compression code of the merged picture. It exceeds the
        // inner one by 8: the inner length field itself and the empty four-byte length after the
        // channel data. For 3 x 3 the two are 176 and 168; the inner one covers the layer count
        // (2), the record (118) and the channels (48).
        EXPECT_EQ(BE32(f, 34), 4 * c.a + 128);
        EXPECT_EQ(BE32(f, 38), 4 * c.a + 120);
        // One layer, counted as a negative number, which in a PSD says that the merged picture's
        // extra channel is its transparency.
        EXPECT_EQ(BE16(f, 42), 0xFFFF);  // -1

        const size_t r = 44;  // the layer record
        EXPECT_EQ(BE32(f, r + 0), 0u);
        EXPECT_EQ(BE32(f, r + 4), 0u);
        EXPECT_EQ(BE32(f, r + 8), uint32_t(c.h));
        EXPECT_EQ(BE32(f, r + 12), uint32_t(c.w));
        EXPECT_EQ(BE16(f, r + 16), 4);
        // Alpha has the id -1 and comes first. Each entry is a two-byte id and a four-byte length,
        // hence the step of 6.
        const uint16_t ids[4] = {0xFFFF, 0, 1, 2};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(BE16(f, r + 18 + 6 * i), ids[i]);
            EXPECT_EQ(BE32(f, r + 20 + 6 * i), c.a);
        }
        EXPECT_EQ(Text(f, r + 42, 8), "8BIMnorm");
        EXPECT_EQ(f[r + 50], 255);
        EXPECT_EQ(f[r + 51], 0);
        EXPECT_EQ(f[r + 52], 0x20);
        EXPECT_EQ(f[r + 53], 0);
        // 60 = 4 for the empty mask length, 4 + 40 for the blending ranges and 12 for the name
        // field.
        EXPECT_EQ(BE32(f, r + 54), 60u);
        EXPECT_EQ(BE32(f, r + 58), 0u);
        EXPECT_EQ(BE32(f, r + 62), 40u);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(BE32(f, r + 66 + 4 * i), 0x0000FFFFu);
        // One length byte, five letters and six zeros. Short names are filled up to the same 12
        // bytes, which keeps a record at 118 bytes and lets other tests step over it by that
        // amount.
        EXPECT_EQ(f[r + 106], 5);
        EXPECT_EQ(Text(f, r + 107, 5), "Layer");
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + r + 112, f.begin() + r + 118), std::vector<uint8_t>(6, 0));

        // Channel areas: alpha, red, green, blue.
        const int slots[4] = {3, 2, 1, 0};
        for (int ch = 0; ch < 4; ++ch) {
            // 162 is where the only record ends, 44 + 118. An area is a two-byte compression code,
            // n raw samples and, for odd n, one zero: 2 + 9 + 1 = 12 for 3 x 3.
            const size_t at = 162 + ch * c.a;
            EXPECT_EQ(BE16(f, at), 0);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(f[at + 2 + i], pic.Bytes()[i * 4 + slots[ch]]) << ch;
            if (n & 1) {
                EXPECT_EQ(f[at + 2 + n], 0);
            }
        }
        EXPECT_EQ(BE32(f, 162 + 4 * c.a), 0u);
        EXPECT_EQ(BE16(f, 166 + 4 * c.a), 0);
        // The merged picture: red, green, blue, alpha planes.
        const int merged[4] = {2, 1, 0, 3};
        // These planes follow each other without codes or padding, so plane ch starts ch * n bytes
        // in, and alpha is last here, not first.
        for (int ch = 0; ch < 4; ++ch) {
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(f[168 + 4 * c.a + ch * n + i], pic.Bytes()[i * 4 + merged[ch]]) << ch;
            }
        }
    }
}

TEST(CPSDLayerSave, SaveDithersTheWorkingImageAndKeepsOpacity)
{
    ScopedTempDir dir;
    PixelBuffer8 src = Solid(7, 5, 30, 140, 220, 255);
    src.At(2, 3)[3] = 0;  // one transparent pixel
    PixelBuffer16 work;
    ASSERT_EQ(work.FromImage8(&src, 1), 1);
    PixelBuffer8 expected;
    // The same conversion that Save is expected to apply. Comparing bytes works only while
    // dithering is repeatable, giving equal output for equal input.
    ASSERT_EQ(work.ConvertTo8Dithered(&expected), 1);

    const std::string path = dir.File("work.psd");
    ASSERT_EQ(CPSDLayerSave().Save(FromUtf8(path), work), 1);
    const std::vector<uint8_t> f = ReadAll(path);
    // 7 x 5 = 35 samples; with the two-byte code that is 37, rounded up to 38. The first sample of
    // the layer's alpha is at 162 + 2 = 164.
    const size_t n = 35, a = 38;
    ASSERT_EQ(f.size(), 168 + 4 * a + 4 * n);
    EXPECT_EQ(Text(f, 151, 5), "Layer");
    for (size_t i = 0; i < n; ++i) {
        const uint8_t alpha = i == 3 * 7 + 2 ? 0 : 255;
        ASSERT_EQ(f[164 + i], alpha) << i;                    // layer alpha
        ASSERT_EQ(f[168 + 4 * a + 3 * n + i], alpha) << i;    // merged alpha
        ASSERT_EQ(f[164 + a + i], expected.Bytes()[i * 4 + 2]);  // layer red
        ASSERT_EQ(f[168 + 4 * a + i], expected.Bytes()[i * 4 + 2]);
    }
}

TEST(CPSDLayerSave, LayerRecordsCarryPlaceNameOpacityModeAndVisibility)
{
    ScopedTempDir dir;
    const PixelBuffer8 back = Solid(4, 4, 0, 0, 255, 255);
    const PixelBuffer8 top = Solid(2, 1, 255, 0, 0, 128);
    PsdLayer layers[2];
    layers[0].picture = &back;
    layers[0].name = u"Background";
    layers[1].picture = &top;
    layers[1].left = -1;
    layers[1].top = 2;
    layers[1].name = u"Été";
    layers[1].opacity = 200;
    layers[1].blendMode = 5;
    layers[1].visible = false;
    // Built without a file, so offsets count from the section's own length field: 4 bytes of
    // length and 2 of layer count put the first record at 6.
    const std::vector<uint8_t> block = BuildPsdLayerSection(layers);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(BE32(block, 0), block.size() - 4);
    EXPECT_EQ(BE16(block, 4), 0xFFFE);  // -2

    // First record: 118 bytes ("Background" fits the 12-byte name field).
    EXPECT_EQ(block[6 + 106], 10);
    EXPECT_EQ(Text(block, 6 + 107, 10), "Background");
    const size_t r = 6 + 118;
    // The rectangle is stored as top, left, bottom, right, with the far edges exclusive: 2 + 1 = 3
    // and -1 + 2 = 1. A layer may start outside the canvas, so left must survive as a signed
    // number.
    EXPECT_EQ(BE32(block, r + 0), 2u);
    EXPECT_EQ(BE32(block, r + 4), 0xFFFFFFFFu);  // -1
    EXPECT_EQ(BE32(block, r + 8), 3u);
    EXPECT_EQ(BE32(block, r + 12), 1u);
    EXPECT_EQ(BE32(block, r + 20), 4u);  // n = 2: no padding byte
    EXPECT_EQ(Text(block, r + 42, 8), "8BIMmul ");
    EXPECT_EQ(block[r + 50], 200);
    EXPECT_EQ(block[r + 52], 0x22);  // hidden
    // The name as ASCII plus its full text in a Unicode block.
    EXPECT_EQ(block[r + 106], 3);
    EXPECT_EQ(Text(block, r + 107, 3), "?t?");
    EXPECT_EQ(Text(block, r + 118, 8), "8BIMluni");
    // Four bytes of character count, three UTF-16 units and two bytes of filling make 12.
    EXPECT_EQ(BE32(block, r + 126), 12u);
    EXPECT_EQ(BE32(block, r + 130), 3u);
    EXPECT_EQ(BE16(block, r + 134), 0xC9);
    // The extra data grows by the Unicode block: 12 bytes for its signature, key and length, and
    // 12 of content.
    EXPECT_EQ(BE32(block, r + 54), 60u + 12 + 12);
    // Channel data of both layers follows: 4 x 18 + 4 x 4 bytes.
    EXPECT_EQ(block.size(), r + 58 + 60 + 24 + 4 * 18 + 4 * 4);
}

TEST(CPSDLayerSave, RefusesWhatAFileCannotHoldAndKeepsTheOldFile)
{
    ScopedTempDir dir;
    const std::string path = dir.File("keep.psd");
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{1, 2, 3}));
    // One column past the limit but a single row high, so the buffer stays small.
    const PixelBuffer8 wide = Solid(kPsdMaxSide + 1, 1, 1, 2, 3, 4);
    const PixelBuffer8 small = Solid(2, 2, 1, 2, 3, 4);
    const PixelBuffer8 empty;
    PsdLayer tooWide, none, ok;
    tooWide.picture = &wide;
    ok.picture = &small;
    CPSDLayerSave psd;
    // The refusals cover a layer that is too wide, one with no picture set, an empty list, a
    // merged picture that is too wide and an empty working image. All aim at the same path, so one
    // check of its three bytes afterwards covers them together.
    EXPECT_EQ(psd.SaveLayers(FromUtf8(path), {&tooWide, 1}, small), 0);
    EXPECT_EQ(psd.SaveLayers(FromUtf8(path), {&none, 1}, small), 0);
    EXPECT_EQ(psd.SaveLayers(FromUtf8(path), {}, small), 0);
    EXPECT_EQ(psd.SaveLayers(FromUtf8(path), {&ok, 1}, wide), 0);
    EXPECT_EQ(psd.Save(FromUtf8(path), PixelBuffer16()), 0);
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(psd.SaveLayers(FromUtf8(dir.File("no/such/dir.psd")), {&ok, 1}, small), 0);
    // A good save replaces the file whole.
    ASSERT_EQ(psd.SaveLayers(FromUtf8(path), {&ok, 1}, small), 1);
    EXPECT_EQ(ReadAll(path).size(), 208u);
}

TEST(CPSDLayerSave, ImageMagickReadsOneTwoAndThreeLayers)
{
    BV_REQUIRE_TOOLS("identify", "convert");
    ScopedTempDir dir;
    const PixelBuffer8 back = Numbered(6, 4);
    const PixelBuffer8 mid = Solid(3, 2, 0, 255, 0, 160);
    const PixelBuffer8 top = Numbered(1, 3);  // an odd pixel count: padded channels
    PsdLayer all[3];
    all[0].picture = &back;
    all[0].name = u"Background";
    all[1].picture = &mid;
    all[1].left = 1;
    all[1].top = 1;
    all[1].name = u"Middle";
    all[2].picture = &top;
    all[2].left = 4;
    all[2].top = 0;
    all[2].name = u"Top";
    // A merged picture with transparency of its own, to see it read back.
    PixelBuffer8 merged = Numbered(6, 4);
    merged.At(5, 3)[3] = 0;

    for (size_t count = 1; count <= 3; ++count) {
        SCOPED_TRACE(count);
        const std::string path = dir.File("l" + std::to_string(count) + ".psd");
        ASSERT_EQ(CPSDLayerSave().SaveLayers(FromUtf8(path), {all, count}, merged), 1);
        std::string out;
        // Error output is folded in, so a warning from the reader adds a row and breaks the count
        // below.
        ASSERT_EQ(RunCommand("identify -format '%w %h %X %Y %l\\n' " + ShellQuote(path) + " 2>&1", &out), 0)
            << out;
        std::istringstream lines(out);
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        ASSERT_EQ(rows.size(), count + 1) << out;  // the merged picture, then each layer
        EXPECT_EQ(rows[0].substr(0, 4), "6 4 ");
        const char* expect[3] = {"6 4 +0 +0 Background", "3 2 +1 +1 Middle", "1 3 +4 +0 Top"};
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(rows[i + 1], expect[i]) << out;

        // Pixels of the merged picture and of the top layer come back
        // exactly.  The merged picture holds plain (not white-matted) colour,
        // so the reader is told not to undo a matte.
        for (size_t frame : {size_t(0), count}) {
            // Frame 0 is the merged picture and frame i is layer i, counted from 1, hence
            // all[frame - 1] below. The output is R, G, B, A, so its first and third bytes are
            // compared crosswise.
            std::string raw;
            ASSERT_EQ(RunCommand("convert -define psd:alpha-unblend=off " +
                                     ShellQuote(path + "[" + std::to_string(frame) + "]") + " -depth 8 rgba:-",
                                 &raw),
                      0);
            const PixelBuffer8& want = frame == 0 ? merged : *all[frame - 1].picture;
            ASSERT_EQ(raw.size(), want.count * 4);
            for (size_t i = 0; i < want.count; ++i) {
                const uint8_t* p = want.Bytes() + i * 4;
                const auto* q = reinterpret_cast<const uint8_t*>(raw.data()) + i * 4;
                ASSERT_EQ(q[3], p[3]) << frame << " " << i;
                if (p[3] == 0) continue;  // colour under full transparency is not kept by readers
                ASSERT_EQ(q[0], p[2]) << frame << " " << i;
                ASSERT_EQ(q[1], p[1]) << frame << " " << i;
                ASSERT_EQ(q[2], p[0]) << frame << " " << i;
            }
        }
    }
}

TEST(CPSDLayerSave, DocumentLayersAndTheirComposite)
{
    BV_REQUIRE_TOOLS("identify", "convert");
    auto working = [](const PixelBuffer8& p) {
        PixelBuffer16 w;
        EXPECT_EQ(w.FromImage8(&p, 1), 1);
        return w;
    };
    // Background: left half transparent, right half opaque red.
    PixelBuffer8 back = Solid(8, 4, 0, 0, 255, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) back.At(x, y)[3] = 0;
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(working(back), u"Photo"), nullptr);
    // Centring gives (8 - 2) / 2 = 3 and (4 - 2) / 2 = 1, so blue covers columns 3 and 4 and
    // straddles the edge between the clear and the red half.
    CBVLayer* blue = doc.AddLayerFromImage(working(Solid(2, 2, 255, 0, 0, 255)), u"Blue");
    ASSERT_NE(blue, nullptr);  // centred: (3, 1)
    CBVLayer* green = doc.AddLayerFromImage(working(Solid(8, 4, 0, 255, 0, 255)), u"Hidden green");
    ASSERT_NE(green, nullptr);
    // Opaque and as large as the canvas, it would change every composite pixel if it were counted.
    // It must still be written as a layer, with its hidden flag and mode.
    green->visible = 0;
    green->blendMode = 6;
    CBVLayer* empty = doc.AddLayerFromImage(working(Solid(1, 1, 0, 0, 0, 0)), u"Empty");
    ASSERT_NE(empty, nullptr);
    empty->image.Free();  // a layer without pixels is left out

    ScopedTempDir dir;
    const std::string path = dir.File("doc.psd");
    ASSERT_EQ(CPSDLayerSave().SaveDocument(FromUtf8(path), doc), 1);

    std::string out;
    ASSERT_EQ(RunCommand("identify -format '%w %h %X %Y %l\\n' " + ShellQuote(path), &out), 0);
    EXPECT_EQ(out, "8 4 +0 +0 \n8 4 +0 +0 Photo\n2 2 +3 +1 Blue\n8 4 +0 +0 Hidden green\n");
    const std::vector<uint8_t> f = ReadAll(path);
    const size_t third = 44 + 118 + 118;  // the third record (names fit 12 bytes)
    EXPECT_EQ(Text(f, third + 42, 8), "8BIMscrn");
    EXPECT_EQ(f[third + 52], 0x22);

    std::string raw;
    ASSERT_EQ(RunCommand("convert -define psd:alpha-unblend=off " + ShellQuote(path + "[0]") + " -depth 8 rgba:-",
                         &raw), 0);
    ASSERT_EQ(raw.size(), 8u * 4 * 4);
    auto px = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(raw.data()) + (y * 8 + x) * 4; };
    EXPECT_EQ(px(0, 0)[3], 0);  // nothing covers it
    const uint8_t* red = px(6, 3);
    EXPECT_EQ(std::vector<uint8_t>(red, red + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    const uint8_t* overClear = px(3, 1);  // the blue layer over the transparent half
    EXPECT_EQ(std::vector<uint8_t>(overClear, overClear + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    const uint8_t* overRed = px(4, 2);
    EXPECT_EQ(std::vector<uint8_t>(overRed, overRed + 4), (std::vector<uint8_t>{0, 0, 255, 255}));

    CBVDoc none;
    // A document without layers is refused before a file appears.
    EXPECT_EQ(CPSDLayerSave().SaveDocument(FromUtf8(dir.File("none.psd")), none), 0);
    EXPECT_FALSE(fsys::Exists(dir.File("none.psd")));
}

}  // namespace cpsdlayersavetest
