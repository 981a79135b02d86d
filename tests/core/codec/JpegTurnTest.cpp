// Turns of JPEG files of every size and kind, checked with outside tools:
// the block-moving turn against jpegtran -perfect, the re-encoded one
// against ImageMagick's own turn of the decoded picture, the metadata with
// exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "../CodecTestUtil.h"
#include "core/codec/JpegWriter.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace codectest;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

struct Kind {
    const char* name;
    int width, height;
    const char* encode;  // how the picture is written: "magick ARGS" or "cjpeg ARGS"
    bool large = false;  // turned upright only: the small ones cover the orientations
};

const Kind kKinds[] = {
    {"s64x48_420", 64, 48, "magick -sampling-factor 2x2"},
    {"s64x48_444", 64, 48, "magick -sampling-factor 1x1"},
    {"s160x120_420", 160, 120, "magick -sampling-factor 2x2"},
    {"s160x120_444", 160, 120, "magick -sampling-factor 1x1"},
    {"s1920x1080_420", 1920, 1080, "magick -sampling-factor 2x2", true},
    {"s1920x1080_444", 1920, 1080, "magick -sampling-factor 1x1", true},
    {"s101x77_420", 101, 77, "magick -sampling-factor 2x2"},
    {"s101x77_444", 101, 77, "magick -sampling-factor 1x1"},
    {"s160x120_422", 160, 120, "magick -sampling-factor 2x1"},
    {"grey", 101, 77, "magick -colorspace Gray"},
    {"progressive", 101, 77, "magick -sampling-factor 2x2 -interlace JPEG"},
    {"restarts", 101, 77, "cjpeg -sample 2x2 -restart 1"},
    {"arithmetic", 101, 77, "cjpeg -sample 2x2 -arithmetic"},
    {"cmyk", 101, 77, "magick -colorspace CMYK"},
};

// An ICC profile of header and one text item (made here, not taken from
// the system).
std::vector<uint8_t> MakeIccProfile()
{
    const std::string text = std::string("text") + std::string(4, '\0') + "Profile kept by turns" + '\0';
    const size_t size = 144 + text.size();
    std::vector<uint8_t> p(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) p[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    };
    auto put = [&](size_t at, const char* s) {
        for (size_t k = 0; s[k]; ++k) p[at + k] = uint8_t(s[k]);
    };
    put32(0, uint32_t(size));
    put(4, "none");
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put32(128, 1);
    put(132, "cprt");
    put32(136, 144);
    put32(140, uint32_t(text.size()));
    for (size_t k = 0; k < text.size(); ++k) p[144 + k] = uint8_t(text[k]);
    return p;
}

struct Direction {
    int direction;
    const char* magick;  // ImageMagick's turn of the upright picture
    bool quarter;
};
const Direction kDirections[] = {
    {kJpegTurn90, "-rotate 90", true},   {kJpegTurn180, "-rotate 180", false}, {kJpegTurn270, "-rotate 270", true},
    {kJpegFlipHorizontal, "-flop", false}, {kJpegFlipVertical, "-flip", false},
};

// The turn of the stored pixels for orientation o then direction d, as
// jpegtran arguments and as ImageMagick's; transposes when rows become
// columns.
struct StoredTurn {
    const char* jpegtran;
    const char* magick;
    bool transposes;
};
StoredTurn StoredTurnOf(int orientation, int direction)
{
    // Quarter turns clockwise the viewer adds: orientation 6 is one, 8 three.
    const int shown = orientation == 6 ? 1 : orientation == 8 ? 3 : 0;
    if (direction <= kJpegTurn270) {
        static const StoredTurn rotations[4] = {{"", "", false},
                                                {"-rotate 90", "-rotate 90", true},
                                                {"-rotate 180", "-rotate 180", false},
                                                {"-rotate 270", "-rotate 270", true}};
        return rotations[(shown + direction) % 4];
    }
    const bool horizontal = direction == kJpegFlipHorizontal;
    if (shown == 0)
        return horizontal ? StoredTurn{"-flip horizontal", "-flop", false} : StoredTurn{"-flip vertical", "-flip", false};
    // A flip after a quarter turn is a mirror about a diagonal.
    const bool transpose = (shown == 1) == horizontal;
    return transpose ? StoredTurn{"-transpose", "-transpose", true} : StoredTurn{"-transverse", "-transverse", true};
}

std::string Output(const std::string& cmd)
{
    std::string out;
    EXPECT_EQ(RunCommand(cmd, &out), 0) << cmd;
    return out;
}

// PSNR of the file a against b (a file, quoted here, or ImageMagick
// arguments in parentheses, taken as they are).
double Psnr(const std::string& a, const std::string& b)
{
    std::string out;
    RunCommand("convert " + ShellQuote(a) + " " + (b.rfind("\\(", 0) == 0 ? b : ShellQuote(b)) +
                   " -metric PSNR -compare -format '%[distortion]' info: 2>&1",
               &out);
    if (out.rfind("inf", 0) == 0) return 1000;
    return std::atof(out.c_str());
}

// Quantisation tables as djpeg reports them (natural order), by number.
std::map<int, std::vector<int>> QuantTables(const std::string& path)
{
    std::string out;
    RunCommand("djpeg -verbose -verbose -outfile /dev/null " + ShellQuote(path) + " 2>&1", &out);
    std::map<int, std::vector<int>> tables;
    std::istringstream in(out);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        const size_t at = line.find("Define Quantization Table ");
        if (at != std::string::npos) {
            current = std::atoi(line.c_str() + at + 26);
            tables[current].clear();
            continue;
        }
        if (current < 0) continue;
        std::istringstream nums(line);
        int v;
        std::vector<int> row;
        while (nums >> v) row.push_back(v);
        if (row.size() == 8 && tables[current].size() < 64)
            tables[current].insert(tables[current].end(), row.begin(), row.end());
        else
            current = -1;
    }
    return tables;
}

std::vector<int> Transposed(const std::vector<int>& t)
{
    std::vector<int> r(t.size());
    for (size_t y = 0; y < 8 && t.size() == 64; ++y)
        for (size_t x = 0; x < 8; ++x) r[x * 8 + y] = t[y * 8 + x];
    return r;
}

std::string TransposedSampling(const std::string& s)
{
    // "2x1,1x1,1x1" -> "1x2,1x1,1x1"
    std::string r;
    std::istringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        const size_t x = part.find('x');
        if (!r.empty()) r += ',';
        r += x == std::string::npos ? part : part.substr(x + 1) + "x" + part.substr(0, x);
    }
    return r;
}

// exiftool's listing per file: "[Group] Name : value" lines, without the
// items that describe the file rather than its metadata.
std::map<std::string, std::map<std::string, std::string>> Listings(const std::vector<std::string>& files)
{
    std::string args;
    for (const std::string& f : files) args += " " + ShellQuote(f);
    std::string out;
    RunCommand("exiftool -a -G1 -s -n -x ThumbnailOffset -x ThumbnailLength -x ThumbnailImage" + args, &out);
    std::map<std::string, std::map<std::string, std::string>> result;
    std::istringstream in(out);
    std::string line, current = files.size() == 1 ? files[0] : "";
    while (std::getline(in, line)) {
        if (line.rfind("======== ", 0) == 0) {
            current = line.substr(9);
            continue;
        }
        const size_t close = line.find(']');
        const size_t colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
        const std::string group = line.substr(1, close - 1);
        if (group == "System" || group == "File" || group == "Composite" || group == "ExifTool") continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        result[current][group + ":" + name] = line.substr(colon + 3);
    }
    return result;
}

// Makes the fixture: a picture written as the kind says, with an EXIF block
// (orientation, sizes, thumbnail), XMP, IPTC, an ICC profile and a comment.
std::string MakeFixture(const ScopedTempDir& dir, const Kind& k, int orientation)
{
    const std::string base = dir.File("base.jpg");
    if (orientation == 1) {
        const std::string picture = dir.File("picture.ppm");
        const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
        if (!Magick("-size " + size + " -seed 7 plasma:red-navy -blur 0x1 " + ShellQuote(picture))) return "";
        const std::string encode = k.encode;
        if (encode.rfind("cjpeg ", 0) == 0) {
            if (RunCommand(encode + " -quality 90 -outfile " + ShellQuote(base) + " " + ShellQuote(picture)) != 0)
                return "";
        } else if (!Magick(ShellQuote(picture) + " " + encode.substr(7) + " -quality 90 " + ShellQuote(base))) {
            return "";
        }
        const std::string thumb = dir.File("thumb.jpg");
        const std::string icc = dir.File("profile.icc");
        WriteAll(icc, MakeIccProfile());
        if (!Magick(ShellQuote(base) + " -colorspace sRGB -resize 160x120 -sampling-factor 2x2 " + ShellQuote(thumb)))
            return "";
        if (RunCommand("exiftool -q -q -overwrite_original " + ShellQuote("-ICC_Profile<=" + icc) + " " +
                       ShellQuote("-ThumbnailImage<=" + thumb) + " -ExifImageWidth=" + std::to_string(k.width) +
                       " -ExifImageHeight=" + std::to_string(k.height) +
                       " -XMP-dc:Title=Harbour -Comment='taken at dawn' -IPTC:Keywords=boats " + ShellQuote(base)) != 0)
            return "";
    }
    const std::string path = dir.File("o" + std::to_string(orientation) + ".jpg");
    if (RunCommand("exiftool -q -q -Orientation#=" + std::to_string(orientation) +
                   " -XMP-tiff:Orientation#=" + std::to_string(orientation) + " -o " + ShellQuote(path) + " " +
                   ShellQuote(base)) != 0)
        return "";
    return path;
}

class JpegTurnKinds : public testing::TestWithParam<Kind> {};

std::string KindName(const testing::TestParamInfo<Kind>& info) { return info.param.name; }

}  // namespace

// Every orientation turned in every direction: never 0, the turned size,
// the blocks moved wherever jpegtran -perfect can, otherwise the file's own
// tables and sampling at 40 dB or better against ImageMagick's turn; the
// metadata unchanged but for the orientation, the sizes and the thumbnail.
TEST_P(JpegTurnKinds, TurnsEveryWayAndKeepsTheMetadata)
{
    BV_REQUIRE_TOOLS("convert", "compare", "identify", "exiftool", "jpegtran", "djpeg", "cjpeg");
    const Kind& k = GetParam();
    // ImageMagick's own threads only compete with the other tests here.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    ScopedTempDir dir;
    const std::vector<uint8_t> icc = MakeIccProfile();
    std::map<std::string, std::string> thumbReferences;  // by ImageMagick turn
    for (int orientation : {1, 6, 8}) {
        if (k.large && orientation != 1) break;
        const std::string source = MakeFixture(dir, k, orientation);
        ASSERT_FALSE(source.empty()) << k.name;
        const std::map<int, std::vector<int>> sourceTables = QuantTables(source);
        ASSERT_FALSE(sourceTables.empty());
        const std::string sourceSampling = Output("identify -format '%[jpeg:sampling-factor]' " + ShellQuote(source));
        const bool shownSideways = orientation != 1;
        std::vector<std::string> outputs;
        for (const Direction& d : kDirections) {
            const std::string label = std::string(k.name) + " o" + std::to_string(orientation) + " d" +
                                      std::to_string(d.direction);
            const StoredTurn stored = StoredTurnOf(orientation, d.direction);
            const std::string out = dir.File("o" + std::to_string(orientation) + "d" + std::to_string(d.direction) + ".jpg");
            WriteAll(out, ReadAll(source));
            outputs.push_back(out);
            JpegTurnWay way = JpegTurnWay::Perfect;
            ASSERT_EQ(RotateJpegLossless(U(out), d.direction, &way), 1) << label;

            // The size is the shown size turned; the sampling is the file's own
            // (turned with the picture).
            const bool swapShown = shownSideways != d.quarter;
            const int w = swapShown ? k.height : k.width, h = swapShown ? k.width : k.height;
            EXPECT_EQ(Output("identify -format '%w %h %[jpeg:sampling-factor]' " + ShellQuote(out)),
                      std::to_string(w) + " " + std::to_string(h) + " " +
                          (stored.transposes ? TransposedSampling(sourceSampling) : sourceSampling))
                << label;

            // The blocks were moved exactly when jpegtran can do it perfectly,
            // and then the pixels are its pixels.
            const std::string perfect = dir.File("perfect.jpg");
            const bool canBePerfect = RunCommand(std::string("jpegtran -perfect -copy none ") + stored.jpegtran +
                                                 " -outfile " + ShellQuote(perfect) + " " + ShellQuote(source) +
                                                 " 2>/dev/null") == 0;
            EXPECT_EQ(way, canBePerfect ? JpegTurnWay::Perfect : JpegTurnWay::Reencoded) << label;
            if (canBePerfect) {
                const std::string ours = dir.File("ours.pnm"), theirs = dir.File("theirs.pnm");
                EXPECT_EQ(RunCommand("djpeg -outfile " + ShellQuote(ours) + " " + ShellQuote(out) + " && djpeg -outfile " +
                                     ShellQuote(theirs) + " " + ShellQuote(perfect) + " && cmp -s " + ShellQuote(ours) +
                                     " " + ShellQuote(theirs)),
                          0)
                    << label;
            }
            // Either way the picture is ImageMagick's turn of the shown one.
            EXPECT_GE(Psnr(out, "\\( " + ShellQuote(source) + " -auto-orient " + d.magick + " \\)"), 40.0) << label;

            // The file's own quantisation tables, turned with the picture.
            std::map<int, std::vector<int>> expectedTables = sourceTables;
            if (stored.transposes)
                for (auto& [n, t] : expectedTables) t = Transposed(t);
            EXPECT_EQ(QuantTables(out), expectedTables) << label;
        }

        // One exiftool run takes every output's thumbnail and profile out.
        std::string args;
        for (const std::string& o : outputs) args += " " + ShellQuote(o);
        RunCommand("exiftool -q -q -b -ThumbnailImage -w! %d%f_thumb.jpg" + args);
        RunCommand("exiftool -q -q -b -ICC_Profile -w! %d%f.icc" + args);
        for (size_t i = 0; i < outputs.size(); ++i) {
            const std::string stem = outputs[i].substr(0, outputs[i].size() - 4);
            EXPECT_EQ(ReadAll(stem + ".icc"), icc) << outputs[i];
            // The thumbnail is turned as the picture's stored pixels were (a
            // size that differs fails the comparison too).
            const StoredTurn stored = StoredTurnOf(orientation, kDirections[i].direction);
            std::string& thumbRef = thumbReferences[stored.magick];
            if (thumbRef.empty()) {
                thumbRef = dir.File("thumb_ref" + std::to_string(thumbReferences.size()) + ".miff");
                ASSERT_TRUE(Magick(ShellQuote(dir.File("thumb.jpg")) + " " + stored.magick + " " + ShellQuote(thumbRef)));
            }
            EXPECT_GE(Psnr(stem + "_thumb.jpg", thumbRef), 38.0) << outputs[i];
        }

        // One exiftool run lists the source and every output.
        std::vector<std::string> files = {source};
        files.insert(files.end(), outputs.begin(), outputs.end());
        auto listings = Listings(files);
        ASSERT_EQ(listings.size(), files.size());
        const auto& before = listings[source];
        EXPECT_EQ(before.at("IFD0:Orientation"), std::to_string(orientation));
        EXPECT_TRUE(before.count("ICC_Profile:ProfileCopyright"));
        for (size_t i = 0; i < outputs.size(); ++i) {
            const StoredTurn stored = StoredTurnOf(orientation, kDirections[i].direction);
            auto expected = before;
            expected["IFD0:Orientation"] = "1";
            expected["XMP-tiff:Orientation"] = "1";
            if (stored.transposes)
                std::swap(expected["ExifIFD:ExifImageWidth"], expected["ExifIFD:ExifImageHeight"]);
            EXPECT_EQ(listings[outputs[i]], expected) << outputs[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegTurnKinds, testing::ValuesIn(kKinds), KindName);

// Four quarter turns come back to the photo's own size, and the generation
// loss of the three re-encodings stays small.
TEST(JpegTurn, FourQuarterTurnsStayClose)
{
    BV_REQUIRE_TOOLS("convert", "compare", "identify");
    ScopedTempDir dir;
    const std::string original = dir.File("original.jpg");
    ASSERT_TRUE(Magick("-size 1920x1080 -seed 11 plasma:green-tan -blur 0x1 -sampling-factor 2x2 -quality 90 " +
                       ShellQuote(original)));
    const std::string path = dir.File("turned.jpg");
    WriteAll(path, ReadAll(original));
    int reencoded = 0;
    for (int i = 0; i < 4; ++i) {
        JpegTurnWay way = JpegTurnWay::Perfect;
        ASSERT_EQ(RotateJpegLossless(U(path), kJpegTurn90, &way), 1);
        reencoded += way == JpegTurnWay::Reencoded;
    }
    EXPECT_EQ(reencoded, 2);  // 1080 rows are not whole 16-pixel blocks; 1920 are
    EXPECT_EQ(Output("identify -format '%w %h' " + ShellQuote(path)), "1920 1080");
    EXPECT_GE(Psnr(path, original), 35.0);
}

// A file cut short or not a JPEG at all gives 0 and stays byte for byte,
// whichever way its size would have been turned.
TEST(JpegTurn, DamagedFilesAreLeftAlone)
{
    BV_REQUIRE_TOOLS("convert");
    ScopedTempDir dir;
    for (const char* size : {"64x48", "160x120"}) {
        const std::string whole = dir.File(std::string("whole") + size + ".jpg");
        ASSERT_TRUE(Magick(std::string("-size ") + size + " -seed 5 plasma: -quality 90 " + ShellQuote(whole)));
        for (bool progressive : {false, true}) {
            const std::string source = dir.File("source.jpg");
            ASSERT_TRUE(Magick(ShellQuote(whole) + (progressive ? " -interlace JPEG " : " ") + ShellQuote(source)));
            std::vector<uint8_t> bytes = ReadAll(source);
            bytes.resize(bytes.size() * 3 / 5);
            const std::string cut = dir.File("cut.jpg");
            WriteAll(cut, bytes);
            for (int direction : {kJpegTurn90, kJpegTurn180, kJpegFlipHorizontal}) {
                EXPECT_EQ(RotateJpegLossless(U(cut), direction), 0) << size << " " << progressive << " " << direction;
                EXPECT_EQ(ReadAll(cut), bytes);
            }
        }
    }
    const std::string text = dir.File("notes.jpg");
    const std::vector<uint8_t> words = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o', '\n'};
    WriteAll(text, words);
    EXPECT_EQ(RotateJpegLossless(U(text), kJpegTurn90), 0);
    EXPECT_EQ(ReadAll(text), words);
}

// The most common photo size of all, turned clockwise: the 3000 rows are
// not whole 16-pixel blocks, so it is encoded again, and nothing is cut.
TEST(JpegTurn, TwelveMegapixelPhotoTurnsClockwise)
{
    BV_REQUIRE_TOOLS("convert", "identify");
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    ScopedTempDir dir;
    const std::string original = dir.File("original.jpg");
    ASSERT_TRUE(Magick("-size 4000x3000 gradient:navy-orange -sampling-factor 2x2 -quality 92 " + ShellQuote(original)));
    const std::string path = dir.File("turned.jpg");
    WriteAll(path, ReadAll(original));
    JpegTurnWay way = JpegTurnWay::Perfect;
    ASSERT_EQ(RotateJpegLossless(U(path), kJpegTurn90, &way), 1);
    EXPECT_EQ(way, JpegTurnWay::Reencoded);
    EXPECT_EQ(Output("identify -format '%w %h %[jpeg:sampling-factor]' " + ShellQuote(path)), "3000 4000 2x2,1x1,1x1");
    EXPECT_GE(Psnr(path, "\\( " + ShellQuote(original) + " -rotate 90 \\)"), 40.0);
}
