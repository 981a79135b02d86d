/*
 * Checks the clipboard helpers for pictures, text and file lists, mostly against an in-memory
 * clipboard that the fixture installs as the global one. The tests write through one helper and
 * read back through another, or compare the raw blocks byte by byte with ones built here by hand.
 * Two groups, DropFiles and DecodeDib, call the parsers directly and need no clipboard. The paste
 * test works on real files in a temporary directory, and the foreign bitmap test needs ImageMagick
 * and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/DibImage.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/controls/ClipboardHelpers.h"

using testsupport::ScopedTempDir;
using namespace std::literals;

namespace {

class ClipboardHelpers : public ::testing::Test {
protected:
    void SetUp() override { SetClipboardForTesting(&clip_); }
    // The global pointer must be reset while clip_ still exists, or later tests would reach a
    // destroyed object.
    void TearDown() override { SetClipboardForTesting(nullptr); }
    MemoryClipboard clip_;
};

// Writes each unit low byte first, with no terminator added: "a" becomes 61 00 and U+2713 becomes
// 13 27.
std::vector<uint8_t> Utf16Block(std::u16string_view text)
{
    std::vector<uint8_t> b;
    for (char16_t c : text) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
}

// Builds the 20-byte header of a drop list: 4 bytes of offset to the names, 12 zero bytes and a
// 4-byte flag that is nonzero for UTF-16 names. An offset of 20 therefore puts the names right
// after the header.
std::vector<uint8_t> DropHeader(uint32_t offset, int32_t wide)
{
    ByteWriter w;
    w.U32(offset);
    w.Zeros(12);
    w.I32(wide);
    return w.Take();
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void Write(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(fsys::WriteFileBytes(path, text.data(), text.size()));
}

}  // namespace

TEST_F(ClipboardHelpers, ImageBecomesA64ByteDibWithTheBottomRowFirst)
{
    PixelBuffer8 img;
    ASSERT_TRUE(img.Create(3, 2));
    // Bytes 1 to 24 are all different, so swapped rows or channels cannot go unnoticed.
    for (size_t i = 0; i < img.size; ++i) img.pixels[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(SetClipboardImage(img), 1);
    // 40 bytes of header and two rows of 3 pixels at 4 bytes each: 40 + 2 * 12 = 64.
    EXPECT_EQ(GetClipboardDataSize(CF_DIB), 64);
    size_t size = 0;
    // The caller owns the returned array and frees it with delete[].
    uint8_t* dib = CopyClipboardData(CF_DIB, &size);
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(size, 64u);
    EXPECT_EQ(LoadLE32(dib), 40u);
    EXPECT_EQ(LoadLE32(dib + 8), 2u);   // positive height
    EXPECT_EQ(LoadLE32(dib + 20), 24u); // image size
    // A positive height means the rows are stored bottom up, so row 1 is at byte 40 and row 0 at
    // byte 52.
    EXPECT_EQ(0, std::memcmp(dib + 40, img.Row(1), 12));
    EXPECT_EQ(0, std::memcmp(dib + 52, img.Row(0), 12));
    delete[] dib;

    PixelBuffer8 back;
    ASSERT_EQ(GetClipboardImage(back), 1);
    ASSERT_EQ(back.width, 3);
    // Covers the fourth bytes too, which are 4, 8 and so on up to 24 and come back unchanged.
    EXPECT_EQ(0, std::memcmp(back.pixels, img.pixels, img.size));
}

TEST_F(ClipboardHelpers, PictureTooLargeForTheDibSizeFieldIsRefusedBeforeAnyPixelIsRead)
{
    ASSERT_TRUE(clip_.SetText(u"kept"));
    PixelBuffer8 fake;
    uint8_t pixel[4] = {};
    // 40000 x 30000 x 4 bytes wraps in 32 bits; only the size fields are set.
    fake.pixels = pixel;
    // The true size is 4,800,000,000 bytes; cut to 32 bits it would look like 505,032,704, a size
    // that could seem acceptable. Only one real pixel stands behind the pointer, so reading the
    // picture would run out of bounds.
    fake.width = 40000;
    fake.height = 30000;
    EXPECT_EQ(SetClipboardImage(fake), 0);
    // The pointer leads to a stack array, so it is taken back before fake is destroyed.
    fake.pixels = nullptr;
    fake.width = fake.height = 0;
    // A refused picture must leave the earlier clipboard content in place.
    EXPECT_TRUE(clip_.HasText());
    EXPECT_EQ(SetClipboardImage(PixelBuffer8{}), 0);
}

TEST_F(ClipboardHelpers, AbsentFormatsGiveNothing)
{
    for (unsigned f : {CF_TEXT, CF_UNICODETEXT, CF_DIB, CF_HDROP, CF_PREFERREDDROPEFFECT, 999u}) {
        EXPECT_EQ(GetClipboardDataSize(f), 0) << f;
        // Starts at a stale value, so the check below proves that a failed call writes zero.
        size_t size = 7;
        EXPECT_EQ(CopyClipboardData(f, &size), nullptr) << f;
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(RegisterClipboardFormat(u"Preferred DropEffect"), CF_PREFERREDDROPEFFECT);
    EXPECT_EQ(RegisterClipboardFormat(u"Other"), 0u);
}

TEST_F(ClipboardHelpers, TextBlocksAreReadOnlyUpToTheirEnd)
{
    // No terminator inside the count: nothing past it is read.
    const std::vector<uint8_t> wide = Utf16Block(u"ab✓cd");
    // 6 bytes are the three units of "ab✓"; "cd" lies right behind them in memory and would show
    // up if the count were ignored.
    ASSERT_EQ(SetClipboardBytes(CF_UNICODETEXT, wide.data(), 6), 1);
    std::u16string text;
    ASSERT_TRUE(clip_.GetText(text));
    EXPECT_EQ(text, u"ab✓");
    std::vector<uint8_t> block;
    ASSERT_TRUE(CopyClipboardData(CF_UNICODETEXT, block));
    // The block read back has gained a terminator: 8 bytes for the 6 put in.
    EXPECT_EQ(block, Concat(Utf16Block(u"ab✓"), {0, 0}));
    ASSERT_TRUE(CopyClipboardData(CF_TEXT, block));
    // CF_TEXT is served as UTF-8 converted from the same text, so the check mark takes 3 bytes and
    // the block 6 with its terminator.
    EXPECT_EQ(std::string(block.begin(), block.end()), std::string("ab✓") + '\0');
    const char utf8[] = {'x', char(0xC3), char(0xA9), 'y'};
    // The count of 3 ends after the two bytes of "é"; the "y" behind it must not appear.
    ASSERT_EQ(SetClipboardBytes(CF_TEXT, utf8, 3), 1);
    ASSERT_TRUE(clip_.GetText(text));
    EXPECT_EQ(text, u"xé");
}

TEST_F(ClipboardHelpers, FileListsWithOddNamesKeepTheirNamesAndMark)
{
    const std::u16string a = u"/photos/a \"quoted\" 'x' ✓.jpg", b = u"/photos/new\nline.jpg";
    // Each name ends in a zero unit and one more zero ends the list.
    const std::u16string list = a + u'\0' + b + u'\0' + u'\0';
    for (int copy : {0, 1}) {
        ASSERT_EQ(SetClipboardFiles(list.data(), list.size(), copy), 1);
        std::vector<uint8_t> hdrop, effect;
        ASSERT_TRUE(CopyClipboardData(CF_HDROP, hdrop));
        EXPECT_EQ(hdrop, Concat(Concat(DropHeader(20, 1), Utf16Block(list)), {}));
        ASSERT_TRUE(CopyClipboardData(CF_PREFERREDDROPEFFECT, effect));
        ASSERT_EQ(effect.size(), 4u);
        EXPECT_EQ(LoadLE32(effect.data()), copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE);
        std::vector<std::string> paths;
        ASSERT_TRUE(ParseDropFiles(hdrop, paths));
        EXPECT_EQ(paths, (std::vector<std::string>{"/photos/a \"quoted\" 'x' ✓.jpg", "/photos/new\nline.jpg"}));
    }
    // Relative names are refused; a block from another program arrives as a copy.
    const std::u16string relative(u"rel/x.jpg\0\0"sv);
    EXPECT_EQ(SetClipboardFiles(relative.data(), relative.size(), 1), 0);
    const std::vector<uint8_t> block = MakeDropFiles({"/p/one.jpg"});
    ASSERT_EQ(SetClipboardBytes(CF_HDROP, block.data(), block.size()), 1);
    std::vector<uint8_t> effect;
    ASSERT_TRUE(CopyClipboardData(CF_PREFERREDDROPEFFECT, effect));
    EXPECT_EQ(LoadLE32(effect.data()), DROPEFFECT_COPY);
}

TEST(DropFiles, ForeignBlocksAreCheckedAgainstTheirSize)
{
    const std::vector<uint8_t> names = Utf16Block(u"/a.jpg\0/b.jpg\0\0"sv);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::vector<std::string> paths;
    };
    std::vector<uint8_t> odd = Concat(DropHeader(20, 1), Utf16Block(u"/a.jpg\0/bcd"sv));
    odd.pop_back();  // a half unit at the end
    const std::string narrow = std::string("/n1.jpg") + '\0' + "/n2.jpg" + '\0' + '\0';
    // An empty paths entry means the block must be refused. The offset has to lie past the 20-byte
    // header and inside the block: 8 and 4000 both fail, while 24 steps over the four filler
    // bytes. Names count only when terminated and absolute, and bad ones are dropped without
    // losing the good ones.
    const Case cases[] = {
        {"plain", Concat(DropHeader(20, 1), names), {"/a.jpg", "/b.jpg"}},
        {"offset past the end", Concat(DropHeader(4000, 1), names), {}},
        {"offset inside the header", Concat(DropHeader(8, 1), names), {}},
        {"list further on", Concat(Concat(DropHeader(24, 1), {9, 9, 9, 9}), names), {"/a.jpg", "/b.jpg"}},
        {"unterminated last name dropped", Concat(DropHeader(20, 1), Utf16Block(u"/a.jpg\0/b.j"sv)), {"/a.jpg"}},
        {"half unit at the end", odd, {"/a.jpg"}},
        {"narrow names", Concat(DropHeader(20, 0), std::vector<uint8_t>(narrow.begin(), narrow.end())),
         {"/n1.jpg", "/n2.jpg"}},
        {"relative names skipped", Concat(DropHeader(20, 1), Utf16Block(u"x.jpg\0/b.jpg\0\0"sv)), {"/b.jpg"}},
        {"short header", {20, 0, 0, 0, 0}, {}},
        {"empty list", Concat(DropHeader(20, 1), {0, 0}), {}},
    };
    for (const Case& c : cases) {
        // The old entry must be gone afterwards, also when parsing fails.
        std::vector<std::string> paths{"stale"};
        // Success means that at least one usable name was found.
        EXPECT_EQ(ParseDropFiles(c.block, paths), !c.paths.empty()) << c.what;
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST_F(ClipboardHelpers, CutAndPasteMovesOnceAndAFailedPasteKeepsTheList)
{
    ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("from")) && fsys::MakeDirectories(dir.File("to")));
    Write(dir.File("from/1.jpg"), "one");
    Write(dir.File("from/2.jpg"), "two");
    ASSERT_EQ(SetClipboardFiles({dir.File("from/1.jpg"), dir.File("from/2.jpg")}, 0), 1);
    fileops::BatchResult r;
    EXPECT_EQ(PasteClipboardFiles(FromUtf8(dir.File("to")), nullptr, &r), 1);
    EXPECT_EQ(r.done, 2u);
    EXPECT_FALSE(fsys::Exists(dir.File("from/1.jpg")));
    EXPECT_TRUE(fsys::Exists(dir.File("to/1.jpg")) && fsys::Exists(dir.File("to/2.jpg")));
    // A finished move empties the list, so the second paste below finds nothing and cannot move
    // the files back.
    EXPECT_FALSE(clip_.HasFiles());
    EXPECT_EQ(PasteClipboardFiles(FromUtf8(dir.File("from")), nullptr), 0);
    EXPECT_FALSE(fsys::Exists(dir.File("from/1.jpg")));

    // A copy whose target exists asks; a missing source fails and the list stays.
    Write(dir.File("from/3.jpg"), "three");
    ASSERT_EQ(SetClipboardFiles({dir.File("to/1.jpg"), dir.File("from/gone.jpg")}, 1), 1);
    // Gives the copy of to/1.jpg an existing target, so the callback is asked once; gone.jpg has
    // no source and is the one failure. The skipped file is not counted as failed.
    Write(dir.File("from/1.jpg"), "other");
    int asked = 0;
    auto ask = [&](const std::string&, const std::string&) {
        ++asked;
        return fileops::Overwrite::Skip;
    };
    EXPECT_EQ(PasteClipboardFiles(FromUtf8(dir.File("from")), ask, &r), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.failed, 1u);
    // The list survives a paste with a failure, so the user can try again.
    EXPECT_TRUE(clip_.HasFiles());
    EXPECT_EQ(PasteClipboardFiles(FromUtf8(dir.File("nowhere")), ask), 0);
}

// Pictures another program offers as image/bmp, made by ImageMagick: the
// 32-bit plain rows' fourth bytes are alpha only where they differ; a
// palette bitmap is a picture of a kind not read, told apart from none.
TEST_F(ClipboardHelpers, ForeignBitmapsReadOpaqueUnlessTheirFourthBytesVaryAndPalettesAreToldApart)
{
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    ScopedTempDir dir;
    // One value in every fourth byte, be it 0 or 128, is read as opaque, 65535. Only the gradient,
    // which runs from opaque to clear, keeps its alpha, with 65535 at the first pixel and 0 at the
    // last.
    struct Case {
        const char* name;
        std::string make;  // ImageMagick's arguments before the output
        int bits;          // of the file made
        int expected;      // what ReadClipboardImage answers
        int firstAlpha;    // 16-bit alpha of the top-left pixel, when read
        int lastAlpha;     // and of the bottom-right one
    } cases[] = {
        {"24", "-size 4x3 xc:'rgb(200,100,50)' -type TrueColor BMP3:", 24, kClipboardImageRead, 65535, 65535},
        {"32-zero", "-size 4x3 xc:'rgba(200,100,50,0)' -alpha set -define bmp3:alpha=true BMP3:", 32,
         kClipboardImageRead, 65535, 65535},
        {"32-128", "-size 4x3 xc:'rgba(200,100,50,0.502)' -alpha set -define bmp3:alpha=true BMP3:", 32,
         kClipboardImageRead, 65535, 65535},
        {"32-varying",
         "-size 4x3 gradient:'rgba(200,100,50,1)'-'rgba(200,100,50,0)' -alpha set -define bmp3:alpha=true BMP3:", 32,
         kClipboardImageRead, 65535, 0},
        {"8-palette", "-size 256x1 gradient:red-blue -type Palette -compress none BMP3:", 8,
         kClipboardImageUnsupported, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".bmp");
        ASSERT_EQ(testsupport::RunCommand("convert " + c.make + testsupport::ShellQuote(path)), 0) << c.name;
        const auto read = fsys::ReadFileBytes(path);
        ASSERT_TRUE(read.has_value()) << c.name;
        const std::vector<uint8_t>& file = *read;
        ASSERT_GE(file.size(), 30u);
        // Bytes 28 and 29 of a BMP file hold the bit count, low byte first. Checking it makes sure
        // the tool wrote the depth this row is meant to test.
        ASSERT_EQ(file[28] | (file[29] << 8), c.bits) << c.name;
        ASSERT_TRUE(clip_.SetForeignBmp(file));
        PixelBuffer16 out;
        ASSERT_EQ(ReadClipboardImage(out), c.expected) << c.name;
        if (c.expected != kClipboardImageRead) {
            // An unsupported picture must leave no pixels behind.
            EXPECT_FALSE(out.HasPixels()) << c.name;
            continue;
        }
        ASSERT_TRUE(out.HasPixels()) << c.name;
        EXPECT_EQ(out.At(0, 0)[3], c.firstAlpha) << c.name;
        EXPECT_EQ(out.At(out.width - 1, out.height - 1)[3], c.lastAlpha) << c.name;
        EXPECT_GT(out.At(0, 0)[2], out.At(0, 0)[0]) << c.name;  // red above blue
    }
    // An empty clipboard holds no picture, which is no fault.
    clip_.Clear();
    PixelBuffer16 out;
    EXPECT_EQ(ReadClipboardImage(out), kClipboardNoImage);
}

TEST(DecodeDib, BitCountsNotReadAreToldApartFromMalformedBlocks)
{
    for (uint16_t bits : {1, 4, 8, 16, 24, 32, 2, 64}) {
        ByteWriter w;
        w.U32(40);
        w.I32(2);
        w.I32(2);
        w.U16(1);
        w.U16(bits);
        w.U32(0);
        // Fills the header up to its stated 40 bytes: 20 are written above and 20 here.
        w.Zeros(20);
        w.Zeros(64);  // room for any rows and a small palette
        std::vector<uint8_t> dib = w.Take();
        ClipboardImage out;
        // Set to true so that the decoder has to clear it itself for the depths it reads and for 2
        // and 64, which are no valid bit counts here.
        bool unread = true;
        const bool read = DecodeDib(dib, out, uint64_t(1) << 28, &unread);
        EXPECT_EQ(read, bits == 24 || bits == 32) << bits;
        EXPECT_EQ(unread, bits == 1 || bits == 4 || bits == 8 || bits == 16) << bits;
        // A header cut short is malformed, whatever its bit count.
        dib.resize(20);
        EXPECT_FALSE(DecodeDib(dib, out, uint64_t(1) << 28, &unread));
        EXPECT_FALSE(unread) << bits;
    }
}
