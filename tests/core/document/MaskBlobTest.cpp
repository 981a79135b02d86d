/*
 * Checks how a selection mask is packed into a blob and read back. A blob is a little-endian
 * header of 8 bytes, with width and height in 16 bits each and the packed length in 32, followed
 * by a zlib stream of one byte per pixel. The tests compare the writer with the reader, with
 * Python's zlib and with zlib's own compress(), then damage a good blob in single places to see
 * the reader refuse it.
 */
#include "core/document/MaskBlob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <zlib.h>

#include "core/pixels/MaskBuffer8.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"

using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// Returns through m because fatal gtest assertions need a void function. 37 is odd, so the pattern
// takes 256 different values before it repeats, and a shifted or swapped byte shows up.
void MakeMask(MaskBuffer8& m, int w, int h)
{
    ASSERT_EQ(m.Create(w, h), 1);
    for (size_t i = 0; i < m.size; ++i) m.pixels[i] = static_cast<uint8_t>(i * 37 % 256);
}

}  // namespace

TEST(MaskBlob, RoundTrip)
{
    MaskBuffer8 mask;
    MakeMask(mask, 13, 7);
    ByteWriter w;
    ASSERT_EQ(WriteMaskData(mask, w), 1);
    EXPECT_EQ(LoadLE16(w.Data().data()), 13);
    EXPECT_EQ(LoadLE16(w.Data().data() + 2), 7);
    // The length counts the packed bytes only, without the 8 of the header.
    EXPECT_EQ(LoadLE32(w.Data().data() + 4), w.Size() - 8);
    ByteReader r(w.Data().data(), w.Size());
    MaskBuffer8 back;
    ASSERT_EQ(ReadMaskData(r, back), 1);
    ASSERT_EQ(back.width, 13);
    ASSERT_EQ(back.height, 7);
    for (size_t i = 0; i < mask.size; ++i) ASSERT_EQ(back.pixels[i], mask.pixels[i]) << i;
}

TEST(MaskBlob, AgreesWithPythonZlib)
{
    BV_REQUIRE_TOOLS("python3");
    ScopedTempDir dir;
    MaskBuffer8 mask;
    MakeMask(mask, 9, 4);
    ByteWriter w;
    ASSERT_EQ(WriteMaskData(mask, w), 1);
    const std::string ours = dir.File("ours.blob"), theirs = dir.File("theirs.blob");
    ASSERT_TRUE(fsys::WriteFileBytes(ours, w.Data()));
    // Python reads our blob and writes its own of the same mask.
    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "w,h,n=struct.unpack('<HHI',d[:8])\n"
        "m=zlib.decompress(d[8:8+n])\n"
        "assert len(d)==8+n and len(m)==w*h and m==bytes(i*37%256 for i in range(w*h))\n"
        "c=zlib.compress(m,9)\n"
        "open(sys.argv[2],'wb').write(struct.pack('<HHI',w,h,len(c))+c)\n";
    // Python checks our blob with its own assert, so a mismatch ends in a nonzero exit code. Its
    // reply is packed at level 9, which means the reader has to accept streams that its own writer
    // need not produce.
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(ours) + " " + ShellQuote(theirs)), 0);
    auto bytes = fsys::ReadFileBytes(theirs);
    ASSERT_TRUE(bytes);
    ByteReader r(bytes->data(), bytes->size());
    MaskBuffer8 back;
    ASSERT_EQ(ReadMaskData(r, back), 1);
    ASSERT_EQ(back.size, mask.size);
    for (size_t i = 0; i < mask.size; ++i) ASSERT_EQ(back.pixels[i], mask.pixels[i]) << i;
}

TEST(MaskBlob, RefusesBadBlobs)
{
    MaskBuffer8 mask;
    MakeMask(mask, 4, 4);
    ByteWriter w;
    ASSERT_EQ(WriteMaskData(mask, w), 1);
    const std::vector<uint8_t> good = w.Data();
    // Overwrites one little-endian field of a copy, leaving the other bytes good, so that each
    // refusal has a single cause. The mask is 4 x 4: width 5 asks for 20 bytes and width 3 for 12,
    // while the stream unpacks to 16.
    auto with = [&](size_t at, uint32_t v, int bytes) {
        std::vector<uint8_t> b = good;
        if (bytes == 2) StoreLE16(b.data() + at, static_cast<uint16_t>(v));
        else StoreLE32(b.data() + at, v);
        return b;
    };
    std::vector<uint8_t> garbage = good;
    // Starts after the 8 header bytes and the two opening bytes of the zlib stream, so those still
    // look right and the damage is met only while unpacking.
    for (size_t i = 10; i < garbage.size(); ++i) garbage[i] ^= 0x5A;
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"width 0", with(0, 0, 2)},
        {"length 0", with(4, 0, 4)},
        {"data short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header short", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"data not zlib", garbage},
        {"fewer bytes than the size", with(0, 5, 2)},
        {"more bytes than the size", with(0, 3, 2)},
        // 4 GB claimed from a few bytes: refused before anything is allocated.
        {"impossible ratio", with(0, 65535, 2)},
    };
    for (const Case& c : cases) {
        ByteReader r(c.bytes.data(), c.bytes.size());
        MaskBuffer8 back;
        EXPECT_EQ(ReadMaskData(r, back), 0) << c.what;
        // A refused blob must also leave the target without pixels, not with a half-filled mask.
        EXPECT_FALSE(back.pixels) << c.what;
    }
    MaskBuffer8 empty;
    EXPECT_EQ(WriteMaskData(empty, w), 0);
}

// The packed bytes are those of one zlib compress() call at the default
// level, whatever their length: empty, one byte, one value over a large
// mask (a selection of everything), and noise that packs to several times
// the packer's 64 KiB of output at a time; the blob of such a mask reads
// back whole.
TEST(MaskBlob, PacksTheBytesOfOneCompressCall)
{
    struct Case {
        const char* what;
        size_t n;
        // Lambdas without captures convert to this plain function pointer, so each case can carry
        // its own generator.
        uint8_t (*byte)(size_t i);
    };
    const Case cases[] = {
        {"empty", 0, [](size_t) -> uint8_t { return 0; }},
        {"one byte", 1, [](size_t) -> uint8_t { return 200; }},
        {"all selected", size_t(3000) * 2000, [](size_t) -> uint8_t { return 255; }},
        {"noise", size_t(400) << 10,
         [](size_t i) -> uint8_t { return static_cast<uint8_t>((i * 2654435761u) >> 13); }},
        {"ramps and runs", size_t(1) << 20,
         [](size_t i) -> uint8_t { return (i >> 12) % 3 ? static_cast<uint8_t>(i * 7) : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(c.n);
        for (size_t i = 0; i < c.n; ++i) data[i] = c.byte(i);
        // compress() takes bound as the room available and sets it to the length actually written,
        // which the resize below then uses. Even empty input gives a stream of some bytes.
        uLongf bound = compressBound(static_cast<uLong>(c.n));
        std::vector<uint8_t> expected(bound);
        ASSERT_EQ(compress(expected.data(), &bound, data.data(), static_cast<uLong>(c.n)), Z_OK);
        expected.resize(bound);
        std::vector<uint8_t> packed{1, 2, 3};  // whatever it held goes
        ASSERT_TRUE(ZlibCompressBlock(data.data(), c.n, packed));
        EXPECT_EQ(packed, expected);
    }
    MaskBuffer8 all;
    // The reader's guard against sizes that the packed data cannot yield must still let this
    // through: 6,000,000 equal bytes shrink about as far as zlib can take them.
    ASSERT_EQ(all.Create(3000, 2000), 1);
    std::fill(all.pixels, all.pixels + all.size, uint8_t(255));
    ByteWriter w;
    ASSERT_EQ(WriteMaskData(all, w), 1);
    ByteReader r(w.Data().data(), w.Size());
    MaskBuffer8 back;
    ASSERT_EQ(ReadMaskData(r, back), 1);
    ASSERT_EQ(back.size, all.size);
    EXPECT_TRUE(std::all_of(back.pixels, back.pixels + back.size, [](uint8_t v) { return v == 255; }));
}
