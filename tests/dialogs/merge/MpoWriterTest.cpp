// The stereo file writer on two small views made here: the template's
// checks, the patched sizes and offset, the file read back by exiftool
// (two images, their sizes and offsets, the second extracted whole) and
// decoded by djpeg, and failures that leave no file and an old one intact.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "dialogs/merge/MpoWriter.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

// A view with a pattern of its own: `seed` tells the two views apart.
void MakeView(PixelBuffer8& v, int32_t w, int32_t h, int seed)
{
    ASSERT_EQ(1, v.Create(w, h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = v.At(x, y);
            p[0] = uint8_t((x * 3 + seed * 40) & 255);
            p[1] = uint8_t((y * 5 + seed * 17) & 255);
            p[2] = uint8_t(((x + y) * 2 + seed * 90) & 255);
            p[3] = 255;
        }
}

MpoTemplate ProgramTemplate()
{
    MpoTemplate t;
    EXPECT_EQ(1, LoadMpoTemplate(FromUtf8(std::string(BV_APP_DATA_DIR) + "/"), &t));
    return t;
}

std::vector<uint8_t> TemplateBytes()
{
    auto bytes = fsys::ReadFileBytes(std::string(BV_APP_DATA_DIR) + "/basic/mpoApp2.dat");
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : std::vector<uint8_t>{};
}

uint32_t Le32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

std::string Output(const std::string& command)
{
    std::string out;
    EXPECT_EQ(0, RunCommand(command, &out)) << command;
    return out;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    auto b = fsys::ReadFileBytes(path);
    return b ? *b : std::vector<uint8_t>{};
}

class MpoWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeView(left, 64, 48, 1);
        MakeView(right, 64, 48, 2);
    }
    ScopedTempDir dir;
    PixelBuffer8 left, right;
};

TEST(StereoOverlapTest, IsTheRectangleBothViewsShow)
{
    const struct {
        int32_t dx, dy, l, t, r, b;
    } cases[] = {{0, 0, 0, 0, 64, 48}, {5, 0, 0, 0, 59, 48}, {-5, 3, 5, 0, 64, 45}, {7, -4, 0, 4, 57, 48}};
    for (const auto& c : cases) {
        const StereoCrop crop = StereoOverlap(64, 48, c.dx, c.dy);
        EXPECT_EQ(c.l, crop.left) << c.dx << "," << c.dy;
        EXPECT_EQ(c.t, crop.top) << c.dx << "," << c.dy;
        EXPECT_EQ(c.r, crop.right) << c.dx << "," << c.dy;
        EXPECT_EQ(c.b, crop.bottom) << c.dx << "," << c.dy;
    }
}

TEST_F(MpoWriterTest, TheFileIsLaidOutAsTwoImagesWithTheirSizesAndOffsetPatched)
{
    const MpoTemplate t = ProgramTemplate();
    ASSERT_EQ(90u, t.first.size());
    const std::string path = dir.File("pair.mpo");
    MpoLayout layout;
    ASSERT_EQ(1, WriteMpo(FromUtf8(path), left, right, 6, -3, t, &layout));
    const std::vector<uint8_t> f = FileBytes(path);
    ASSERT_EQ(size_t(layout.size1) + layout.size2, f.size());
    EXPECT_EQ(layout.size1 - 28, layout.offset2);
    // The first image: SOI, the JFIF segment marked APP1, the template's
    // first segment with the three numbers patched, then the tables.
    EXPECT_EQ(0xFF, f[0]);
    EXPECT_EQ(0xD8, f[1]);
    EXPECT_EQ(0xE1, f[3]);
    EXPECT_EQ(0, std::memcmp(f.data() + 6, "JFIF", 4));
    EXPECT_EQ(0, std::memcmp(f.data() + 20 + 4, "MPF", 4));
    EXPECT_EQ(layout.size1, Le32(f, 20 + 62));
    EXPECT_EQ(layout.size2, Le32(f, 20 + 78));
    EXPECT_EQ(layout.size1 - 28, Le32(f, 20 + 82));
    EXPECT_EQ(0u, Le32(f, 20 + 66));
    EXPECT_EQ(0xFF, f[110]);
    EXPECT_EQ(0xDB, f[111]);
    // The second image starts at size1 the same way.
    const size_t s = layout.size1;
    EXPECT_EQ(0xD8, f[s + 1]);
    EXPECT_EQ(0xE1, f[s + 3]);
    EXPECT_EQ(0, std::memcmp(f.data() + s + 24, "MPF", 4));
    EXPECT_EQ(0, std::memcmp(f.data() + s + 20, t.second.data(), t.second.size()));
    EXPECT_EQ(0xD9, f.back());
}

TEST_F(MpoWriterTest, ExiftoolReadsBothImagesAndDecodersTakeThem)
{
    BV_REQUIRE_TOOLS("exiftool", "djpeg", "identify");
    const std::string path = dir.File("pair.mpo");
    MpoLayout layout;
    ASSERT_EQ(1, WriteMpo(FromUtf8(path), left, right, 4, 2, ProgramTemplate(), &layout));
    const std::string q = ShellQuote(path);
    EXPECT_EQ("2\n", Output("exiftool -s3 -MPF:NumberOfImages " + q));
    EXPECT_EQ(std::to_string(layout.size1) + "\n" + std::to_string(layout.size2) + "\n",
              Output("exiftool -a -s3 -n -MPF:MPImageLength " + q));
    // exiftool gives the start in the file: the stored offset counts from
    // the first MP header (file byte 28), so the second starts at size1.
    EXPECT_EQ("0\n" + std::to_string(layout.offset2 + 28) + "\n", Output("exiftool -a -s3 -n -MPF:MPImageStart " + q));
    EXPECT_EQ(layout.size1, layout.offset2 + 28);
    // The second image, extracted through its MP entry, is the file's tail.
    const std::string second = dir.File("second.jpg");
    ASSERT_EQ(0, RunCommand("exiftool -b -MPImage2 " + q + " > " + ShellQuote(second)));
    const std::vector<uint8_t> f = FileBytes(path), tail = FileBytes(second);
    ASSERT_EQ(size_t(layout.size2), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), f.begin() + layout.size1));
    // Both decode whole at the overlap's size, encoded at quality 92.
    EXPECT_EQ("P6\n60 46\n", Output("djpeg -pnm " + q + " | head -c 9"));
    EXPECT_EQ("P6\n60 46\n", Output("djpeg -pnm " + ShellQuote(second) + " | head -c 9"));
    EXPECT_EQ("92", Output("identify -format %Q " + ShellQuote(second)));
    if (testsupport::HaveTool("jpeginfo")) {
        EXPECT_EQ(0, RunCommand("jpeginfo -c " + q + " >/dev/null"));
        EXPECT_EQ(0, RunCommand("jpeginfo -c " + ShellQuote(second) + " >/dev/null"));
    }
}

TEST_F(MpoWriterTest, WithNoOffsetBothViewsAreWrittenWhole)
{
    BV_REQUIRE_TOOLS("djpeg");
    const std::string path = dir.File("whole.mpo");
    ASSERT_EQ(1, WriteMpo(FromUtf8(path), left, right, 0, 0, ProgramTemplate()));
    EXPECT_EQ("P6\n64 48\n", Output("djpeg -pnm " + ShellQuote(path) + " | head -c 9"));
}

TEST_F(MpoWriterTest, AByteFFInsideTheFirstSegmentIsReadByItsLength)
{
    std::vector<uint8_t> bytes = TemplateBytes();
    ASSERT_GE(bytes.size(), 90u);
    bytes[73] = 0xFF;  // the second entry's dependent image number: any value
    MpoTemplate t;
    ASSERT_EQ(1, ParseMpoTemplate(bytes.data(), bytes.size(), &t));
    EXPECT_EQ(90u, t.first.size());
    EXPECT_EQ(bytes.size() - 90, t.second.size());
    std::vector<uint8_t> f;
    MpoLayout layout;
    ASSERT_EQ(1, BuildMpo(left, right, 0, 0, t, &f, &layout));
    EXPECT_EQ(layout.size1, Le32(f, 20 + 62));
    EXPECT_EQ(layout.size1 - 28, Le32(f, 20 + 82));
    EXPECT_EQ(0xFF, f[20 + 73]);
}

TEST_F(MpoWriterTest, MalformedTemplatesAreRefused)
{
    const std::vector<uint8_t> good = TemplateBytes();
    ASSERT_GE(good.size(), 100u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"first segment only", std::vector<uint8_t>(good.begin(), good.begin() + 90)});
    cases.push_back({"cut inside the second", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    {
        // A short first segment (60 bytes) followed by the second.
        std::vector<uint8_t> b(good.begin(), good.begin() + 60);
        b[3] = 58;
        b.insert(b.end(), good.begin() + 90, good.end());
        cases.push_back({"short first segment", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[5] = 'X';
        cases.push_back({"wrong identifier", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[90 + 4] = 'Q';
        cases.push_back({"wrong identifier of the second", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[16] = 4;
        cases.push_back({"four entries", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[8] = 'M';
        b[9] = 'M';
        cases.push_back({"big-endian header", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[50] = 60;
        cases.push_back({"MP entries elsewhere", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[1] = 0xE1;
        cases.push_back({"not APP2", b});
    }
    for (const Case& c : cases) {
        MpoTemplate t;
        EXPECT_EQ(0, ParseMpoTemplate(c.bytes.data(), c.bytes.size(), &t)) << c.what;
    }
    MpoTemplate t;
    EXPECT_EQ(0, LoadMpoTemplate(FromUtf8(dir.Path() + "/"), &t)) << "no template file";
}

TEST_F(MpoWriterTest, FailuresLeaveNoNewFileAndAnOldOneIntact)
{
    const MpoTemplate good = ProgramTemplate();
    const std::string path = dir.File("kept.mpo");
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{'o', 'l', 'd'}));
    // An unusable template (as a failed load leaves it) writes nothing.
    EXPECT_EQ(0, WriteMpo(FromUtf8(path), left, right, 0, 0, MpoTemplate{}));
    // Views of different sizes, or with no overlap.
    PixelBuffer8 small;
    MakeView(small, 32, 48, 3);
    EXPECT_EQ(0, WriteMpo(FromUtf8(path), left, small, 0, 0, good));
    EXPECT_EQ(0, WriteMpo(FromUtf8(path), left, right, 64, 0, good));
    // A disk that fills up part of the way.
    EXPECT_TRUE(testsupport::WithFileSizeLimit(
        500, [&]() -> bool { return WriteMpo(FromUtf8(path), left, right, 0, 0, good) == 0; }));
    EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), FileBytes(path));
    // A folder that does not exist.
    const std::string missing = dir.File("no/such/folder/pair.mpo");
    EXPECT_EQ(0, WriteMpo(FromUtf8(missing), left, right, 0, 0, good));
    EXPECT_FALSE(fsys::Exists(missing));
    // Nothing else was left in the folder.
    std::string listing;
    RunCommand("ls -A " + ShellQuote(dir.Path()), &listing);
    EXPECT_EQ("kept.mpo\n", listing);
}

}  // namespace
