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

namespace jpegturntest {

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

// Three instantiations, three ctest entries: each of them starts some
// hundred tool runs, which a busy machine with two cores stretches to
// minutes.
const Kind kSampledKinds[] = {
    {"s64x48_420", 64, 48, "magick -sampling-factor 2x2"},
    {"s64x48_444", 64, 48, "magick -sampling-factor 1x1"},
    {"s160x120_420", 160, 120, "magick -sampling-factor 2x2"},
    {"s160x120_444", 160, 120, "magick -sampling-factor 1x1"},
    {"s101x77_420", 101, 77, "magick -sampling-factor 2x2"},
    {"s101x77_444", 101, 77, "magick -sampling-factor 1x1"},
    {"s160x120_422", 160, 120, "magick -sampling-factor 2x1"},
};
const Kind kLargeKinds[] = {
    {"s1920x1080_420", 1920, 1080, "magick -sampling-factor 2x2", true},
    {"s1920x1080_444", 1920, 1080, "magick -sampling-factor 1x1", true},
};
const Kind kCodingKinds[] = {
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

// PSNR of each pair's first picture against its second, in one
// ImageMagick run; each side is a file (quoted here) or ImageMagick
// arguments in parentheses, taken as they are.  A pair whose sizes differ
// compares low; a run that does not answer for every pair gives 0 for all.
std::vector<double> PsnrAll(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    auto side = [](const std::string& x) { return x.rfind("\\(", 0) == 0 ? x : ShellQuote(x); };
    std::string command = "convert -metric PSNR";
    for (const auto& [a, b] : pairs) command += " \\( " + side(a) + " " + side(b) + " -compare \\)";
    std::string out;
    RunCommand(command + " -format '%[distortion]\\n' info: 2>/dev/null", &out);
    std::vector<double> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) result.push_back(line.rfind("inf", 0) == 0 ? 1000 : std::atof(line.c_str()));
    if (result.size() != pairs.size()) result.assign(pairs.size(), 0.0);
    return result;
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
// items that describe the file rather than its metadata.  `before` holds
// quiet exiftool commands, each ending in -execute, that run first in the
// same process.
std::map<std::string, std::map<std::string, std::string>> Listings(const std::vector<std::string>& files,
                                                                   const std::string& before = "")
{
    std::string args;
    for (const std::string& f : files) args += " " + ShellQuote(f);
    std::string out;
    RunCommand("exiftool " + before + " -a -G1 -s -n -x ThumbnailOffset -x ThumbnailLength -x ThumbnailImage" + args,
               &out);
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

// identify's "width height sampling" of each file, by path, in one run.
std::map<std::string, std::string> SizesAndSamplings(const std::vector<std::string>& files)
{
    std::string args;
    for (const std::string& f : files) args += " " + ShellQuote(f);
    const std::string out = Output("identify -format '%i|%w %h %[jpeg:sampling-factor]\\n'" + args);
    std::map<std::string, std::string> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t bar = line.rfind('|');
        if (bar != std::string::npos) result[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return result;
}

// Makes the fixtures: a picture written as the kind says, with an EXIF
// block (sizes, thumbnail), XMP, IPTC, an ICC profile and a comment, then a
// copy of it for each orientation (one exiftool run writes the metadata and
// every copy).  Returns the copies' paths, in the order of `orientations`.
std::vector<std::string> MakeFixtures(const ScopedTempDir& dir, const Kind& k, const std::vector<int>& orientations)
{
    const std::string base = dir.File("base.jpg");
    const std::string picture = dir.File("picture.ppm");
    const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
    if (!Magick("-size " + size + " -seed 7 plasma:red-navy -blur 0x1 " + ShellQuote(picture))) return {};
    const std::string encode = k.encode;
    if (encode.rfind("cjpeg ", 0) == 0) {
        if (RunCommand(encode + " -quality 90 -outfile " + ShellQuote(base) + " " + ShellQuote(picture)) != 0) return {};
    } else if (!Magick(ShellQuote(picture) + " " + encode.substr(7) + " -quality 90 " + ShellQuote(base))) {
        return {};
    }
    const std::string thumb = dir.File("thumb.jpg");
    const std::string icc = dir.File("profile.icc");
    WriteAll(icc, MakeIccProfile());
    if (!Magick(ShellQuote(base) + " -colorspace sRGB -resize 160x120 -sampling-factor 2x2 " + ShellQuote(thumb)))
        return {};
    std::string command = "exiftool -q -q -overwrite_original " + ShellQuote("-ICC_Profile<=" + icc) + " " +
                          ShellQuote("-ThumbnailImage<=" + thumb) + " -ExifImageWidth=" + std::to_string(k.width) +
                          " -ExifImageHeight=" + std::to_string(k.height) +
                          " -XMP-dc:Title=Harbour -Comment='taken at dawn' -IPTC:Keywords=boats " + ShellQuote(base);
    std::vector<std::string> paths;
    for (int orientation : orientations) {
        paths.push_back(dir.File("o" + std::to_string(orientation) + ".jpg"));
        command += " -execute -q -q -Orientation#=" + std::to_string(orientation) + " -XMP-tiff:Orientation#=" +
                   std::to_string(orientation) + " -o " + ShellQuote(paths.back()) + " " + ShellQuote(base);
    }
    if (RunCommand(command) != 0) return {};
    for (const std::string& p : paths)
        if (ReadAll(p).empty()) return {};
    return paths;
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
    const std::vector<int> orientations = k.large ? std::vector<int>{1} : std::vector<int>{1, 6, 8};
    const std::vector<std::string> sources = MakeFixtures(dir, k, orientations);
    ASSERT_EQ(sources.size(), orientations.size()) << k.name;

    // Every file turned every way, checked against jpegtran, ImageMagick and
    // djpeg one by one; the sizes, samplings and metadata of all of them are
    // read after, in one identify and one exiftool run.
    struct Turned {
        std::string path, source, label;
        int orientation;
        const Direction* d;
    };
    std::vector<Turned> outputs;
    for (size_t s = 0; s < sources.size(); ++s) {
        const std::string& source = sources[s];
        const int orientation = orientations[s];
        const std::map<int, std::vector<int>> sourceTables = QuantTables(source);
        ASSERT_FALSE(sourceTables.empty());
        for (const Direction& d : kDirections) {
            const std::string label = std::string(k.name) + " o" + std::to_string(orientation) + " d" +
                                      std::to_string(d.direction);
            const StoredTurn stored = StoredTurnOf(orientation, d.direction);
            const std::string out = dir.File("o" + std::to_string(orientation) + "d" + std::to_string(d.direction) + ".jpg");
            WriteAll(out, ReadAll(source));
            outputs.push_back({out, source, label, orientation, &d});
            JpegTurnWay way = JpegTurnWay::Perfect;
            ASSERT_EQ(RotateJpegLossless(U(out), d.direction, &way), 1) << label;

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
            // The file's own quantisation tables, turned with the picture.
            std::map<int, std::vector<int>> expectedTables = sourceTables;
            if (stored.transposes)
                for (auto& [n, t] : expectedTables) t = Transposed(t);
            EXPECT_EQ(QuantTables(out), expectedTables) << label;
        }
    }

    // The size is the shown size turned; the sampling is the file's own
    // (turned with the picture).
    std::vector<std::string> files = sources;
    for (const Turned& t : outputs) files.push_back(t.path);
    const std::map<std::string, std::string> sizes = SizesAndSamplings(files);
    for (const Turned& t : outputs) {
        ASSERT_TRUE(sizes.count(t.source)) << t.source;
        const std::string sourceSampling = sizes.at(t.source).substr(sizes.at(t.source).rfind(' ') + 1);
        const StoredTurn stored = StoredTurnOf(t.orientation, t.d->direction);
        const bool swapShown = (t.orientation != 1) != t.d->quarter;
        const int w = swapShown ? k.height : k.width, h = swapShown ? k.width : k.height;
        EXPECT_EQ(sizes.count(t.path) ? sizes.at(t.path) : "(not read)",
                  std::to_string(w) + " " + std::to_string(h) + " " +
                      (stored.transposes ? TransposedSampling(sourceSampling) : sourceSampling))
            << t.label;
    }

    // One exiftool run takes every output's thumbnail and profile out, then
    // lists the sources and every output.
    std::string outputArgs;
    for (const Turned& t : outputs) outputArgs += " " + ShellQuote(t.path);
    auto listings = Listings(files, "-q -q -b -ThumbnailImage -w! %d%f_thumb.jpg" + outputArgs +
                                        " -execute -q -q -b -ICC_Profile -w! %d%f.icc" + outputArgs + " -execute");
    ASSERT_EQ(listings.size(), files.size());
    for (const Turned& t : outputs) {
        const std::string stem = t.path.substr(0, t.path.size() - 4);
        EXPECT_EQ(ReadAll(stem + ".icc"), icc) << t.path;
        const auto& before = listings[t.source];
        EXPECT_EQ(before.at("IFD0:Orientation"), std::to_string(t.orientation));
        EXPECT_TRUE(before.count("ICC_Profile:ProfileCopyright"));
        auto expected = before;
        expected["IFD0:Orientation"] = "1";
        expected["XMP-tiff:Orientation"] = "1";
        if (StoredTurnOf(t.orientation, t.d->direction).transposes)
            std::swap(expected["ExifIFD:ExifImageWidth"], expected["ExifIFD:ExifImageHeight"]);
        EXPECT_EQ(listings[t.path], expected) << t.path;
    }

    // One ImageMagick run compares every output, turned either way, with
    // ImageMagick's turn of the shown picture, and every output's thumbnail
    // with the fixture's thumbnail turned as the stored pixels were (a size
    // that differs fails the comparison too).
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Turned& t : outputs)
        pairs.emplace_back(t.path, "\\( " + ShellQuote(t.source) + " -auto-orient " + t.d->magick + " \\)");
    for (const Turned& t : outputs)
        pairs.emplace_back(t.path.substr(0, t.path.size() - 4) + "_thumb.jpg",
                           "\\( " + ShellQuote(dir.File("thumb.jpg")) + " " +
                               StoredTurnOf(t.orientation, t.d->direction).magick + " \\)");
    const std::vector<double> psnr = PsnrAll(pairs);
    for (size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_GE(psnr[i], 40.0) << outputs[i].label;
        EXPECT_GE(psnr[outputs.size() + i], 38.0) << outputs[i].path << " thumbnail";
    }
}

INSTANTIATE_TEST_SUITE_P(Sampled, JpegTurnKinds, testing::ValuesIn(kSampledKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Large, JpegTurnKinds, testing::ValuesIn(kLargeKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Coding, JpegTurnKinds, testing::ValuesIn(kCodingKinds), KindName);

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

}  // namespace jpegturntest
