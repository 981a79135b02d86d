// The image a host program exchanges with us: its colour curves, hostile
// headers, and a round trip through ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "shell/window/PluginExchangeFile.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// The curves as the exchange format defines them, written apart from the
// program's own.
uint16_t Clamp(double v) { return v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<uint16_t>(v); }
// Turns a file sample into linear light as a truncated whole number. For 32768, x is 0.500008,
// above the bend, and the power gives about 0.21404, so 14027 comes out, the grey used in the
// pixel cases below.
uint16_t ExpectedDecode(int v)
{
    const double x = v / 65535.0;
    return Clamp((x < 0.0404499 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4)) * 65535.0);
}
// The inverse curve. Clamp cuts the fraction off here too, so a value sent through both functions
// can come back one lower than it went in.
uint16_t ExpectedEncode(int v)
{
    const double x = v / 65535.0;
    return Clamp((x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055) * 65535.0);
}

// An exchange file: the header, then the samples as given.
std::vector<uint8_t> Exchange(int32_t width, int32_t height, uint8_t samples, const std::vector<uint16_t>& data)
{
    // The data is not checked against width, height and samples, so a test can build a header that
    // promises more or less than follows it.
    ByteWriter out;
    out.I32(width);
    out.I32(height);
    out.U8(samples);
    for (uint16_t v : data) out.U16(v);
    return out.Take();
}

std::vector<uint16_t> Samples(const std::vector<uint8_t>& file)
{
    std::vector<uint16_t> s;
    // Starts after the header and stops before a lone last byte; a file no longer than its header
    // gives an empty list.
    for (size_t i = kPluginHeaderBytes; i + 1 < file.size(); i += 2) s.push_back(LoadLE16(file.data() + i));
    return s;
}

}  // namespace

TEST(PluginExchangeFile, TablesAreTheirFormulasForEveryValue)
{
    const auto& decode = PluginExchangeFile::DecodeTable();
    const auto& encode = PluginExchangeFile::EncodeTable();
    // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would never
    // end.
    for (int v = 0; v < 65536; ++v) {
        ASSERT_EQ(decode[size_t(v)], ExpectedDecode(v)) << v;
        ASSERT_EQ(encode[size_t(v)], ExpectedEncode(v)) << v;
    }
}

TEST(PluginExchangeFile, KnownPixelsReadAndWriteAsTheFormatSays)
{
    // The file order is red, green, blue, alpha while the working order starts with blue, so index
    // 0 of one array belongs with index 2 of the other.
    struct Case {
        uint16_t in[4];
        uint16_t working[4];  // blue, green, red, alpha
    };
    // Pure red shows the colour mix: 0.715146 * 65535 is 46867.09, cut to 46867. Grey keeps its
    // value because each channel's weights add up to almost exactly 1. Alpha 1234 passes through
    // neither curve nor mix.
    const Case cases[] = {
        {{32768, 32768, 32768, 65535}, {14027, 14027, 14027, 65535}},
        {{65535, 0, 0, 65535}, {0, 0, 46867, 65535}},
        {{0, 0, 0, 1234}, {0, 0, 0, 1234}},
    };
    for (const Case& c : cases) {
        uint16_t working[4], back[4];
        PluginExchangeFile::ToWorkingPixel(c.in, working);
        EXPECT_EQ(std::vector<uint16_t>(working, working + 4), std::vector<uint16_t>(c.working, c.working + 4));
        PluginExchangeFile::ConvertPluginPixel(working, back);
        // The bound is wider away from the grey because the encoding curve is steep near black:
        // one linear unit lost there becomes about 13 in the file.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.in[k], c.in[k] == 32768 ? 1 : 40) << k;
        EXPECT_EQ(back[3], c.in[3]);
    }
    // The grey comes back as 32767 or 32768 in every channel.
    uint16_t grey[4] = {14027, 14027, 14027, 65535}, out[4];
    // With equal channels the difference terms of the way back are zero, so only the truncation of
    // the curves can move the result.
    PluginExchangeFile::ConvertPluginPixel(grey, out);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(out[k] == 32767 || out[k] == 32768) << out[k];
}

TEST(PluginExchangeFile, ThreeSamplesReadOpaqueAndAreWrittenBackWithFour)
{
    ScopedTempDir dir;
    const std::string path = dir.File("x.img");
    ASSERT_TRUE(fsys::WriteFileBytes(path, Exchange(2, 1, 3, {65535, 0, 0, 32768, 32768, 32768})));
    PixelBuffer16 image;
    ASSERT_EQ(PluginExchangeFile::Read(path, &image), PluginReadResult::Read);
    ASSERT_EQ(image.width, 2);
    // Index 2 is red in the working order, the same 46867 as for pure red above.
    EXPECT_EQ(image.At(0, 0)[2], 46867);
    EXPECT_EQ(image.At(0, 0)[3], 65535);
    EXPECT_EQ(image.At(1, 0)[3], 65535);
    EXPECT_TRUE(fsys::Exists(path)) << "reading deletes nothing";

    ASSERT_TRUE(PluginExchangeFile::Write(path, image));
    const auto bytes = fsys::ReadFileBytes(path);
    ASSERT_TRUE(bytes);
    // Two pixels of four 2-byte samples make 16 bytes, where the file that was read held 12: the
    // alpha was added in writing.
    ASSERT_EQ(bytes->size(), kPluginHeaderBytes + 2 * 4 * 2);
    EXPECT_EQ(LoadLE32(bytes->data()), 2u);
    EXPECT_EQ(LoadLE32(bytes->data() + 4), 1u);
    EXPECT_EQ((*bytes)[8], 4);
    const std::vector<uint16_t> s = Samples(*bytes);
    EXPECT_EQ(s[3], 65535);
    EXPECT_EQ(s[7], 65535);
}

TEST(PluginExchangeFile, HostileHeadersAreRefusedAndTheFileStays)
{
    ScopedTempDir dir;
    std::vector<uint8_t> cut = Exchange(4, 4, 4, std::vector<uint16_t>(4 * 4 * 4, 100));
    // The 128 sample bytes become 125, so the header is sound and only the last row is incomplete,
    // 29 bytes of its 32.
    cut.resize(cut.size() - 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PluginReadResult expected;
    };
    // The amount of data is not what decides a refusal: the one-sample case has far more than it
    // needs, while width 30000 has 16 samples of 120000 and must still be Refused, not Short. The
    // header is therefore judged before the rows.
    const Case cases[] = {
        {"C 1", Exchange(2, 2, 1, std::vector<uint16_t>(64, 1)), PluginReadResult::Refused},
        {"C 200", Exchange(2, 2, 200, std::vector<uint16_t>(2000, 1)), PluginReadResult::Refused},
        {"width 0", Exchange(0, 2, 4, {}), PluginReadResult::Refused},
        {"width -1", Exchange(-1, 2, 4, std::vector<uint16_t>(64, 1)), PluginReadResult::Refused},
        {"width 30000", Exchange(30000, 1, 4, std::vector<uint16_t>(16, 1)), PluginReadResult::Refused},
        {"height 30000", Exchange(1, 30000, 3, std::vector<uint16_t>(16, 1)), PluginReadResult::Refused},
        {"header cut", std::vector<uint8_t>{2, 0, 0, 0, 2}, PluginReadResult::Refused},
        {"short rows", cut, PluginReadResult::Short},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("hostile.img");
        ASSERT_TRUE(fsys::WriteFileBytes(path, c.bytes));
        PixelBuffer16 image;
        EXPECT_EQ(PluginExchangeFile::Read(path, &image), c.expected) << c.what;
        // No buffer may be left in the image, even for the short file, whose header was accepted.
        EXPECT_EQ(image.pixels, nullptr) << c.what;
        EXPECT_EQ(fsys::ReadFileBytes(path), c.bytes) << c.what << ": the host's file is left as it was";
    }
    PixelBuffer16 image;
    EXPECT_EQ(PluginExchangeFile::Read(dir.File("missing.img"), &image), PluginReadResult::CannotOpen);
    // The target exists, left by the last case of the loop. Were the link followed, the result
    // would be Short, so CannotOpen shows that the link itself is turned down.
    ASSERT_EQ(symlink(dir.File("hostile.img").c_str(), dir.File("link.img").c_str()), 0);
    EXPECT_EQ(PluginExchangeFile::Read(dir.File("link.img"), &image), PluginReadResult::CannotOpen);
}

TEST(PluginExchangeFile, AWriteThatFailsLeavesNoFileBehind)
{
    ScopedTempDir dir;
    PixelBuffer16 image;
    ASSERT_EQ(image.Create(300, 200), 1);
    // The count is in pixels, four samples each; the product wraps at 65536, which gives a varied
    // pattern.
    for (size_t i = 0; i < image.count * 4; ++i) image.pixels[i] = uint16_t(i * 31);
    EXPECT_FALSE(PluginExchangeFile::Write(dir.File("no-such-folder/x.img"), image));

    // A disk that fills up part of the way.
    const std::string path = dir.File("x.img");
    ASSERT_TRUE(fsys::WriteFileBytes(path, std::vector<uint8_t>{1, 2, 3}));
    // The image needs 300 * 200 * 8 = 480000 bytes of samples, so a limit of 100000 stops the
    // write after it has begun.
    const bool written = WithFileSizeLimit(100000, [&] { return PluginExchangeFile::Write(path, image); });
    EXPECT_FALSE(written);
    EXPECT_EQ(fsys::ReadFileBytes(path), (std::vector<uint8_t>{1, 2, 3})) << "the old file stays whole";
    std::string left;
    // The -a is needed to list names that begin with a dot, where a partly written file would
    // otherwise go unseen.
    RunCommand("ls -a " + ShellQuote(dir.Path()), &left);
    EXPECT_EQ(left.find(".new-"), std::string::npos) << left;
}

TEST(PluginExchangeFile, ImageMagickDataGoesInAndComesBackWithinATenthOfAPercent)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "no ImageMagick";
    ScopedTempDir dir;
    const std::string png = dir.File("in.png"), raw = dir.File("in.rgba"), exchange = dir.File("x.img");
    // These must agree with the 64x48 written out in both ImageMagick commands.
    const int w = 64, h = 48;
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:'rgb(250,10,40)-rgb(5,200,180)' -depth 16 " +
                         ShellQuote(png) + " && convert " + ShellQuote(png) +
                         " -alpha set -channel A -evaluate set 70% +channel -depth 16 -endian LSB rgba:" +
                         ShellQuote(raw)),
              0);
    const auto data = fsys::ReadFileBytes(raw);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), size_t(w * h * 8));
    std::vector<uint16_t> input;
    for (size_t i = 0; i < data->size(); i += 2) input.push_back(LoadLE16(data->data() + i));
    ASSERT_TRUE(fsys::WriteFileBytes(exchange, Exchange(w, h, 4, input)));

    PixelBuffer16 image;
    ASSERT_EQ(PluginExchangeFile::Read(exchange, &image), PluginReadResult::Read);
    // Each working pixel is what the format's formulas give.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t* s = &input[size_t(y * w + x) * 4];
            // The mix starts from decoded values already cut to whole numbers, as the table holds
            // them; unrounded curve values could end one off.
            const double r = ExpectedDecode(s[0]), g = ExpectedDecode(s[1]), b = ExpectedDecode(s[2]);
            const uint16_t* px = image.At(x, y);
            // The weights add up to 1.000002, so full white gives 65535.13 and needs the clamp.
            ASSERT_EQ(px[2], Clamp(0.715146 * r + 0.284856 * g)) << x << "," << y;
            ASSERT_EQ(px[1], uint16_t(g));
            ASSERT_EQ(px[0], Clamp(0.958839 * b + 0.041166 * g));
            ASSERT_EQ(px[3], s[3]);
        }

    ASSERT_TRUE(PluginExchangeFile::Write(exchange, image));
    const std::string back = dir.File("back.rgba");
    // The +9 makes ImageMagick skip the header: two 4-byte sizes and one byte for the sample
    // count.
    ASSERT_EQ(RunCommand("convert -size 64x48+9 -depth 16 -endian LSB rgba:" + ShellQuote(exchange) +
                         " -depth 16 -endian LSB rgba:" + ShellQuote(back)),
              0);
    const auto read = fsys::ReadFileBytes(back);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), data->size());
    for (size_t i = 0; i < input.size(); ++i) {
        const size_t pixel = i / 4;
        const uint16_t* px = image.pixels + pixel * 4;
        const double R = px[2], G = px[1], B = px[0];
        // Undoes the mix: 0.284856 / 0.715146 is 0.39832, the share of green to take out of red
        // again. With little red and much green the result is negative, and Clamp makes it 0.
        const uint16_t expected[4] = {ExpectedEncode(Clamp(R + (R - G) * 0.39832)), ExpectedEncode(px[1]),
                                      ExpectedEncode(Clamp(B + (B - G) * 0.0429289)), px[3]};
        const uint16_t got = LoadLE16(read->data() + 2 * i);
        ASSERT_EQ(got, expected[i % 4]) << "sample " << i;
        ASSERT_NEAR(got, input[i], 65535 * 0.001) << "sample " << i;
    }
}
