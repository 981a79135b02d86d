#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "../CodecTestUtil.h"
#include "core/codec/JpegWriter.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"

namespace jpegrotatetest {

using namespace codectest;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

// A JPEG of w x h (4:2:0, so 16-pixel blocks) with an EXIF segment holding
// the given orientation (no segment when 0), in either byte order.
std::string MakeJpeg(const ScopedTempDir& dir, const std::string& name, int w, int h, int orientation,
                     bool littleEndian = false, uint32_t nextDirectory = 0)
{
    const std::string path = dir.File(name);
    std::vector<uint8_t> bytes;
    if (JpegWriter().SaveToMemory(&bytes, MakePattern(w, h, false), 90) != 1) return "";
    if (orientation) {
        std::vector<uint8_t> tiff = littleEndian ? std::vector<uint8_t>{'I', 'I', 42, 0}
                                                 : std::vector<uint8_t>{'M', 'M', 0, 42};
        auto put = [&](uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k)
                tiff.push_back(uint8_t(v >> (8 * (littleEndian ? k : bytes - 1 - k))));
        };
        put(8, 4);  // IFD0
        put(2, 2);  // two items: the make (ASCII, held in place), then the orientation
        put(0x010F, 2);
        put(2, 2);
        put(4, 4);
        put(0x41424300, 4);
        put(0x0112, 2);
        put(3, 2);
        put(1, 4);
        put(uint32_t(orientation), 2);  // a SHORT fills the first half of the value field
        put(0, 2);
        put(nextDirectory, 4);  // 0: no next IFD
        std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        app1[2] = uint8_t((app1.size() - 2) >> 8);
        app1[3] = uint8_t(app1.size() - 2);
        bytes.insert(bytes.begin() + 2, app1.begin(), app1.end());
    }
    WriteAll(path, bytes);
    return path;
}

PixelBuffer8 Decode(const std::string& path)
{
    PixelBuffer8 img;
    const std::vector<uint8_t> bytes = ReadAll(path);
    DecodeJpegFromMemory(bytes.data(), bytes.size(), &img);
    return img;
}



}  // namespace

// Our turn of a file, decoded, equals jpegtran's perfect transform of the
// same file pixel for pixel; the orientation the file had is folded in.
TEST(JpegRotate, MatchesJpegtranPerfect)
{
    BV_REQUIRE_TOOLS("jpegtran");
    const struct {
        int orientation;  // 0: no EXIF at all
        int direction;
        const char* jpegtran;  // the whole turn as jpegtran does it
    } cases[] = {
        {0, kJpegTurn90, "-rotate 90"},
        {0, kJpegTurn180, "-rotate 180"},
        {0, kJpegTurn270, "-rotate 270"},
        {0, kJpegFlipHorizontal, "-flip horizontal"},
        {1, kJpegFlipVertical, "-flip vertical"},
        {6, kJpegTurn90, "-rotate 180"},        // shown turned right already: now upside down
        {8, kJpegTurn90, ""},                   // the turns cancel: the pixels stay
        {3, kJpegTurn270, "-rotate 90"},
        {2, kJpegTurn90, "-transverse"},        // mirrored, then turned
        {5, kJpegTurn90, "-flip horizontal"},
    };
    ScopedTempDir dir;
    std::string outputs;
    int index = 0;
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.orientation) + "/" + std::to_string(c.direction);
        const std::string path =
            MakeJpeg(dir, "t" + std::to_string(index) + ".jpg", 48, 32, c.orientation, index % 2 == 1);
        ++index;
        outputs += " " + ShellQuote(path);
        ASSERT_FALSE(path.empty()) << label;
        const std::string expected = dir.File("expected.jpg");
        ASSERT_EQ(RunCommand(std::string("jpegtran -perfect -copy none ") + c.jpegtran + " -outfile " +
                             ShellQuote(expected) + " " + ShellQuote(path)),
                  0)
            << label;
        JpegTurnWay way = JpegTurnWay::Reencoded;
        ASSERT_EQ(RotateJpegLossless(U(path), c.direction, &way), 1) << label;
        EXPECT_EQ(way, JpegTurnWay::Perfect) << label;
        const PixelBuffer8 ours = Decode(path), theirs = Decode(expected);
        ASSERT_TRUE(ours.HasPixels()) << label;
        EXPECT_EQ(MaxDifference(ours, theirs), 0) << label;
    }
    if (HaveTool("jpeginfo")) {
        EXPECT_EQ(RunCommand("jpeginfo -c" + outputs + " >/dev/null"), 0);
    }
    // Every file that had an orientation now says 1 (upright); the others
    // still have none.
    if (HaveTool("exiftool")) {
        std::string out;
        ASSERT_EQ(RunCommand("exiftool -q -T -n -Orientation" + outputs, &out), 0);
        std::string expected;
        for (const auto& c : cases) expected += c.orientation ? "1\n" : "-\n";
        EXPECT_EQ(out, expected);
    }
}

TEST(JpegRotate, FailureLeavesTheFileAsItWas)
{
    ScopedTempDir dir;
    // The data ends inside the scan: nothing is turned.
    const std::string cut = MakeJpeg(dir, "cut.jpg", 40, 24, 0);
    std::vector<uint8_t> before = ReadAll(cut);
    before.resize(before.size() - 40);
    WriteAll(cut, before);
    EXPECT_EQ(RotateJpegLossless(U(cut), kJpegTurn90), 0);
    EXPECT_EQ(ReadAll(cut), before);

    const std::string text = dir.File("text.jpg");
    WriteAll(text, {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    EXPECT_EQ(RotateJpegLossless(U(text), kJpegTurn90), 0);
    EXPECT_EQ(ReadAll(text).size(), 10u);

    const std::string good = MakeJpeg(dir, "good.jpg", 32, 32, 0);
    EXPECT_EQ(RotateJpegLossless(U(good), 0), 0);
    EXPECT_EQ(RotateJpegLossless(U(good), 6), 0);
    EXPECT_EQ(RotateJpegLossless(U(dir.File("missing.jpg")), kJpegTurn90), 0);
    const std::string png = dir.File("good.png");
    WriteAll(png, ReadAll(good));
    EXPECT_EQ(RotateJpegLossless(U(png), kJpegTurn90), 0);  // only JPEG paths
    // The folder holds nothing but the files made here: no copies left over.
    std::string listing;
    RunCommand("ls -A " + ShellQuote(dir.Path()), &listing);
    EXPECT_EQ(listing, "cut.jpg\ngood.jpg\ngood.png\ntext.jpg\n");
}

TEST(JpegRotate, KeepsTheFilesPermissions)
{
    ScopedTempDir dir;
    const std::string path = MakeJpeg(dir, "p.jpg", 32, 16, 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(RotateJpegLossless(U(path), kJpegTurn90), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const PixelBuffer8 img = Decode(path);
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.height, 32);
}

// A broken EXIF block (its thumbnail directory pointing far outside the
// segment, or into the middle of it) changes nothing but the orientation.
TEST(JpegRotate, BrokenExifLinksAreIgnored)
{
    ScopedTempDir dir;
    for (uint32_t link : {0x7FFFFFF0u, 0xFFFFFFFFu, 9u, 31u}) {
        const std::string path = MakeJpeg(dir, "broken.jpg", 40, 24, 6, link % 2 == 1, link);
        JpegTurnWay way = JpegTurnWay::Perfect;
        ASSERT_EQ(RotateJpegLossless(U(path), kJpegTurn90, &way), 1) << link;
        EXPECT_EQ(way, JpegTurnWay::Reencoded);  // 24 rows are not whole 16-pixel blocks
        const PixelBuffer8 img = Decode(path);
        EXPECT_EQ(img.width, 40) << link;  // shown turned right, now upside down
        EXPECT_EQ(img.height, 24) << link;
        if (HaveTool("exiftool")) {
            std::string out;
            testsupport::ExifTool({"-q", "-q", "-T", "-n", "-Orientation", path}, &out);
            EXPECT_EQ(out, "1\n") << link;
        }
    }
}

namespace {

struct SizeCase {
    const char* name;
    const char* make;  // ImageMagick arguments before the output file
};

// The restart interval a JPEG's DRI segment sets (0 when none).
uint16_t RestartInterval(const std::string& path)
{
    const std::vector<uint8_t> b = ReadAll(path);
    for (size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF;) {
        const uint8_t marker = b[i + 1];
        if (marker == 0xDA) break;
        const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
        if (marker == 0xDD && i + 6 <= b.size()) return uint16_t(b[i + 4] << 8 | b[i + 5]);
        i += 2 + len;
    }
    return 0;
}

// Photos of many kinds, all on their block grid, so every turn is perfect.
const SizeCase kSizeCases[] = {
    {"gradient", "-size 1024x768 gradient:red-blue -quality 85"},
    {"plasma", "-size 1024x768 -seed 3 plasma:fractal -quality 85"},
    {"noise", "-size 512x384 xc:gray +noise Gaussian -quality 75"},
    {"grey", "-size 640x480 -seed 5 plasma:fractal -colorspace Gray -quality 90"},
    {"progressive", "-size 800x608 -seed 7 plasma:fractal -interlace JPEG -quality 80"},
    {"restarts", "-size 1024x768 -seed 9 plasma:fractal ppm:- | cjpeg -optimize -restart 4B -quality 85 >"},
    {"s444", "-size 640x480 -seed 11 plasma:fractal -sampling-factor 1x1 -quality 92"},
    {"s422", "-size 640x480 -seed 13 plasma:fractal -sampling-factor 2x1 -quality 88"},
    {"text", "-size 960x720 xc:white -pointsize 40 -draw \"text 20,80 'Harbour at dawn 2026'\" -quality 85"},
    {"unoptimised", "-size 1024x768 -seed 15 plasma:fractal -quality 85 -define jpeg:optimize-coding=false"},
};

}  // namespace

// A perfect turn moves blocks: the file keeps its size as jpegtran's perfect,
// optimised turn does (a re-encode, lost optimisation or a lost restart
// interval would show here).  The table goes to the log for the notes.
TEST(JpegRotate, APerfectTurnKeepsTheSizeJpegtranKeeps)
{
    if (!HaveTool("convert") || !HaveTool("jpegtran")) GTEST_SKIP() << "needs convert and jpegtran";
    ScopedTempDir dir;
    std::printf("%-12s %9s %9s %9s %7s\n", "photo", "original", "jpegtran", "ours", "ours/jt");
    for (const SizeCase& c : kSizeCases) {
        const std::string path = dir.File(std::string(c.name) + ".jpg");
        const std::string peer = dir.File(std::string(c.name) + ".jt.jpg");
        ASSERT_EQ(RunCommand(std::string("convert ") + c.make + " " + ShellQuote(path)), 0) << c.name;
        const uint16_t restarts = RestartInterval(path);
        if (std::string(c.name) == "restarts") { ASSERT_EQ(restarts, 4) << "the fixture has restart markers"; }
        ASSERT_EQ(RunCommand("jpegtran -perfect -optimize -copy all -rotate 90 -outfile " + ShellQuote(peer) + " " +
                             ShellQuote(path)),
                  0)
            << c.name;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const long original = long(st.st_size);
        JpegTurnWay way = JpegTurnWay::Reencoded;
        ASSERT_EQ(RotateJpegLossless(U(path), kJpegTurn90, &way), 1) << c.name;
        EXPECT_EQ(way, JpegTurnWay::Perfect) << c.name;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const long ours = long(st.st_size);
        ASSERT_EQ(::stat(peer.c_str(), &st), 0);
        const long theirs = long(st.st_size);
        std::printf("%-12s %9ld %9ld %9ld %7.3f\n", c.name, original, theirs, ours, double(ours) / double(theirs));
        EXPECT_LE(double(ours), double(theirs) * 1.03) << c.name;
        EXPECT_EQ(RestartInterval(path), restarts) << c.name << ": the restart interval stays";
        // The same pixels as jpegtran's.
        std::string diff;
        RunCommand("compare -metric AE " + ShellQuote(path) + " " + ShellQuote(peer) + " null: 2>&1", &diff);
        EXPECT_EQ(diff.substr(0, 1), "0") << c.name << ": " << diff;
    }
}

namespace {

std::string ShellOutput(const std::string& command)
{
    std::string out;
    RunCommand(command, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// One thumbnail tag of a file written out as its own file; its size as
// identify prints it ("" when the file has none).
std::string ThumbnailSize(const std::string& path, const std::string& tag, const std::string& to)
{
    RunCommand("exiftool -q -b -" + tag + " " + ShellQuote(path) + " > " + ShellQuote(to));
    return ShellOutput("identify -format %wx%h " + ShellQuote(to) + " 2>/dev/null");
}

}  // namespace

// A turned photo's other thumbnails turn with it: the JFIF header's RGB
// one, a JFXX JPEG one and Photoshop's; none is left the old way.
TEST(JpegRotate, JfifJfxxAndPhotoshopThumbnailsTurnWithThePhoto)
{
    for (const char* tool : {"convert", "exiftool", "jpegtran", "identify", "compare"})
        if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool;
    ScopedTempDir dir;
    const std::string photo = dir.File("photo.jpg"), thumb = dir.File("thumb.jpg");
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:yellow-green -quality 90 " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("convert -size 32x16 gradient:red-blue -fill white -draw 'rectangle 0,0 7,7' -quality 90 " +
                         ShellQuote(thumb)),
              0);
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original '-Photoshop:PhotoshopThumbnail<=" + thumb + "' " +
                         ShellQuote(photo)),
              0);
    // The JFIF header with a 3 x 2 RGB thumbnail of distinct pixels, then a
    // JFXX segment with the JPEG thumbnail.
    std::vector<uint8_t> bytes = ReadAll(photo);
    ASSERT_GT(bytes.size(), 20u);
    ASSERT_EQ(bytes[3], 0xE0) << "the file starts with its JFIF header";
    const size_t oldJfif = 2 + (size_t(bytes[4]) << 8 | bytes[5]);
    std::vector<uint8_t> jfif = {0xFF, 0xE0, 0, 0, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 72, 0, 96, 3, 2};
    for (int i = 0; i < 18; ++i) jfif.push_back(uint8_t(i * 14));
    jfif[3] = uint8_t(jfif.size() - 2);
    const std::vector<uint8_t> t = ReadAll(thumb);
    std::vector<uint8_t> jfxx = {0xFF, 0xE0, 0, 0, 'J', 'F', 'X', 'X', 0, 0x10};
    jfxx.insert(jfxx.end(), t.begin(), t.end());
    jfxx[2] = uint8_t((jfxx.size() - 2) >> 8);
    jfxx[3] = uint8_t(jfxx.size() - 2);
    bytes.erase(bytes.begin() + 2, bytes.begin() + std::ptrdiff_t(2 + oldJfif));
    bytes.insert(bytes.begin() + 2, jfxx.begin(), jfxx.end());
    bytes.insert(bytes.begin() + 2, jfif.begin(), jfif.end());
    WriteAll(photo, bytes);
    ASSERT_EQ(ThumbnailSize(photo, "JFIF:ThumbnailTIFF", dir.File("jfif0.tif")), "3x2");
    ASSERT_EQ(ThumbnailSize(photo, "JFXX:ThumbnailImage", dir.File("jfxx0.jpg")), "32x16");
    ASSERT_EQ(ThumbnailSize(photo, "PhotoshopThumbnail", dir.File("ps0.jpg")), "32x16");

    ASSERT_EQ(RotateJpegLossless(U(photo), kJpegTurn90), 1);
    EXPECT_EQ(ShellOutput("identify -format %wx%h " + ShellQuote(photo)), "48x64");
    EXPECT_EQ(ThumbnailSize(photo, "JFIF:ThumbnailTIFF", dir.File("jfif1.tif")), "2x3");
    EXPECT_EQ(ThumbnailSize(photo, "JFXX:ThumbnailImage", dir.File("jfxx1.jpg")), "16x32");
    EXPECT_EQ(ThumbnailSize(photo, "PhotoshopThumbnail", dir.File("ps1.jpg")), "16x32");
    EXPECT_EQ(ShellOutput("exiftool -q -s3 -JFIF:XResolution -JFIF:YResolution " + ShellQuote(photo)), "96\n72")
        << "the densities swap with the axes";
    // The very pixels a turn of each old thumbnail gives.
    ASSERT_EQ(RunCommand("convert " + ShellQuote(dir.File("jfif0.tif")) + " -rotate 90 " +
                         ShellQuote(dir.File("jfif0r.tif"))),
              0);
    ASSERT_EQ(RunCommand("jpegtran -rotate 90 -outfile " + ShellQuote(dir.File("thumb90.jpg")) + " " +
                         ShellQuote(thumb)),
              0);
    const struct {
        const char* turned;
        const char* expected;
    } same[] = {{"jfif1.tif", "jfif0r.tif"}, {"jfxx1.jpg", "thumb90.jpg"}, {"ps1.jpg", "thumb90.jpg"}};
    for (const auto& s : same)
        EXPECT_EQ(ShellOutput("compare -metric AE " + ShellQuote(dir.File(s.turned)) + " " + ShellQuote(dir.File(s.expected)) +
                      " null: 2>&1"),
                  "0")
            << s.turned;
}

}  // namespace jpegrotatetest
