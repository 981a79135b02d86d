// The screen probe's answers on picture files against ImageMagick's, the
// commands the scripts asked before the probe answered them: a drift in
// rounding, fuzz or box measure fails here, not in a wait that then never
// ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "support/TestSupport.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// The probe's answers to `commands`, one a line, without a display.
std::vector<std::string> Ask(const std::vector<std::string>& commands)
{
    std::string input;
    for (const auto& c : commands) input += c + "\n";
    std::string out;
    RunCommand("printf %s " + ShellQuote(input) + " | env -u DISPLAY " +
                   ShellQuote(endtoend::Built("tests/screen_probe")),
               &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the probe's picture `mine` has ImageMagick's `theirs` size and
// pixels.
void ExpectSamePicture(const std::string& mine, const std::string& theirs, const std::string& what)
{
    EXPECT_EQ(endtoend::OutputOf("identify -format '%wx%h' " + ShellQuote(mine)),
              endtoend::OutputOf("identify -format '%wx%h' " + ShellQuote(theirs)))
        << what;
    EXPECT_EQ(endtoend::OutputOf("compare -metric AE " + ShellQuote(mine) + " " + ShellQuote(theirs) + " null: 2>&1"),
              "0")
        << what;
}

class ScreenProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BV_REQUIRE_TOOLS("convert", "compare", "identify");
        // menu: a band of the menu grey on a darker grey, with single
        // pixels just inside (240,240,240) and just outside (241,240,240)
        // 2% of it, one nearly magenta and one magenta pixel; corner: the
        // menu grey in the top left corner; noise: random colours, and
        // noise2 the same with three pixels changed.
        const char* make[] = {
            "convert -size 60x40 xc:'rgb(200,200,200)' -fill 'rgb(235,235,235)' -draw 'rectangle 10,5 40,30' "
            "-fill 'rgb(240,240,240)' -draw 'point 45,8' -fill 'rgb(241,240,240)' -draw 'point 50,12' "
            "-fill 'rgb(255,0,255)' -draw 'point 5,35' -fill 'rgb(254,0,255)' -draw 'point 55,36' PNG24:menu.png",
            "convert -size 30x20 xc:'rgb(90,40,10)' -fill 'rgb(235,235,235)' -draw 'rectangle 0,0 12,6' "
            "-draw 'point 20,15' PNG24:corner.png",
            "convert -size 50x40 xc: +noise Random -alpha off PNG24:noise.png",
            "convert noise.png -fill 'rgb(1,2,3)' -draw 'point 3,4' -draw 'point 10,30' -draw 'point 49,39' "
            "PNG24:noise2.png",
            "convert -size 50x41 xc:white PNG24:taller.png",
        };
        for (const char* m : make)
            ASSERT_EQ(RunCommand("cd " + ShellQuote(dir_.Path()) + " && " + m), 0) << m;
    }
    std::string F(const std::string& name) const { return dir_.File(name); }
    testsupport::ScopedTempDir dir_;
};

// The pixels of a file near a colour within a box.
struct ColourCase {
    const char* file;
    const char* colour;
    int fuzz;
    const char* geometry;  // WxH+X+Y
};

// The probe's command `verb` for the case: "<verb> r,g,b fuzz file x y w h".
std::string ColourCommand(const std::string& verb, const ColourCase& c, const std::string& file)
{
    int w = 0, h = 0, x = 0, y = 0;
    EXPECT_EQ(std::sscanf(c.geometry, "%dx%d+%d+%d", &w, &h, &x, &y), 4) << c.geometry;
    return verb + " " + c.colour + " " + std::to_string(c.fuzz) + " " + file + " " + std::to_string(x) + " " +
           std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h);
}

// ImageMagick's `format` of the case's mask: white where a pixel of the box
// is near the colour, black elsewhere.
std::string MagickColourMask(const ColourCase& c, const std::string& file, const std::string& format)
{
    return endtoend::OutputOf("convert " + ShellQuote(file) + " -alpha off -crop " + c.geometry + " +repage -fuzz " +
                              std::to_string(c.fuzz) + "% -fill 'srgb(255,0,255)' -opaque 'srgb(" + c.colour +
                              ")' -fuzz 0 -fill black +opaque 'srgb(255,0,255)' -fill white -opaque "
                              "'srgb(255,0,255)' -format '" + format + "' info: 2>/dev/null");
}

TEST_F(ScreenProbeTest, TrimBoxesAreImageMagicksTrimBoxesOfTheColourMask)
{
    const ColourCase cases[] = {
        {"menu.png", "235,235,235", 2, "60x40+0+0"},   // the band, the pixel within 2% and the magenta one
        {"menu.png", "235,235,235", 0, "60x40+0+0"},   // without fuzz: the band and the magenta pixel
        {"menu.png", "235,235,235", 2, "30x1+42+8"},   // a row: "Wx0+X+0"
        {"menu.png", "235,235,235", 2, "1x30+20+0"},   // a column: "0xH+0+Y"
        {"menu.png", "235,235,235", 2, "15x15+44+6"},  // only the pixel within 2%
        {"menu.png", "235,235,235", 3, "15x15+44+6"},  // 3% takes the one outside 2% as well
        {"menu.png", "200,200,200", 0, "60x40+0+0"},   // the background: its corners match
        {"menu.png", "235,235,235", 2, "100x100+30+20"},  // clipped to the picture
        {"menu.png", "1,2,3", 0, "60x40+0+0"},         // nowhere but the magenta pixel
        {"corner.png", "235,235,235", 2, "30x20+0+0"},  // the colour in the top left corner
        {"corner.png", "235,235,235", 2, "30x1+0+3"},
        {"corner.png", "90,40,10", 0, "10x5+1+1"},     // everywhere in that part
        {"noise.png", "128,128,128", 30, "50x40+0+0"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) commands.push_back(ColourCommand("trimbox", c, F(c.file)));
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string magick = MagickColourMask(c, F(c.file), "%@");
        EXPECT_EQ(answers[i], magick) << c.file << " " << c.colour << " fuzz " << c.fuzz << " in " << c.geometry;
    }
}

TEST_F(ScreenProbeTest, DifferencesAreCompareAbsoluteErrorCounts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"noise.png", "noise.png"}, {"noise.png", "noise2.png"}, {"menu.png", "corner.png"}};
    std::vector<std::string> commands;
    for (const auto& [a, b] : cases) commands.push_back("diff " + F(a) + " " + F(b));
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string magick = endtoend::OutputOf("compare -metric AE " + ShellQuote(F(cases[i].first)) + " " +
                                                      ShellQuote(F(cases[i].second)) + " null: 2>&1");
        if (answers[i] == "unknown") {
            // Pictures of different sizes, whose count compare works out
            // its own way: bv_ae asks compare.
            EXPECT_EQ(i, 2u);
        } else {
            EXPECT_EQ(answers[i], magick) << cases[i].first << " " << cases[i].second;
        }
    }
    EXPECT_EQ(answers[1], "3");
}

TEST_F(ScreenProbeTest, MeanGreysAreImageMagicksInThousandths)
{
    const char* files[] = {"menu.png", "corner.png", "noise.png", "noise2.png", "taller.png"};
    std::vector<std::string> commands;
    for (const char* f : files) commands.push_back("mean " + F(f));
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(files));
    for (size_t i = 0; i < std::size(files); ++i)
        EXPECT_EQ(answers[i], endtoend::OutputOf("convert " + ShellQuote(F(files[i])) +
                                                 " -colorspace gray -format '%[fx:int(mean*1000)]' info:"))
            << files[i];
}

// The count of pixels near a colour against the white of ImageMagick's
// mask of that colour (the parts hold no magenta, which the mask would take
// for the colour).
TEST_F(ScreenProbeTest, CountsOfNearPixelsAreImageMagicksMaskCounts)
{
    const ColourCase cases[] = {
        {"menu.png", "235,235,235", 2, "60x30+0+0"},    // the band and the pixel within 2%
        {"menu.png", "235,235,235", 0, "60x30+0+0"},    // without fuzz: the band alone
        {"menu.png", "235,235,235", 3, "15x15+44+6"},   // 3% takes the one outside 2% as well
        {"corner.png", "90,40,10", 0, "100x100+0+0"},   // clipped to the picture
        {"noise.png", "128,128,128", 30, "50x40+0+0"},
        {"noise.png", "200,60,30", 25, "20x10+5+7"},
    };
    std::vector<std::string> commands;
    for (const auto& c : cases) commands.push_back(ColourCommand("count", c, F(c.file)));
    commands.push_back("count 0,0,0 3 " + F("noise.png") + " 60 0 5 5");  // outside the picture
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string magick = MagickColourMask(c, F(c.file), "%[fx:round(mean*w*h)]");
        EXPECT_EQ(answers[i], magick) << c.file << " " << c.colour << " fuzz " << c.fuzz << " in " << c.geometry;
    }
    EXPECT_EQ(answers.back(), "unknown");
}

TEST_F(ScreenProbeTest, GreyThresholdTrimBoxesAreImageMagicks)
{
    const std::pair<const char*, int> cases[] = {
        {"menu.png", 60}, {"menu.png", 80}, {"menu.png", 95}, {"corner.png", 50}, {"noise.png", 60}, {"noise.png", 10},
    };
    const char* geometry = "40x30+3+2";
    std::vector<std::string> commands;
    for (const auto& [file, percent] : cases)
        commands.push_back("graytrim " + std::to_string(percent) + " " + F(file) + " 3 2 40 30");
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string magick = endtoend::OutputOf(
            "convert " + ShellQuote(F(cases[i].first)) + " -crop " + geometry + " +repage -colorspace gray -threshold " +
            std::to_string(cases[i].second) + "% -format '%@' info: 2>/dev/null");
        EXPECT_EQ(answers[i], magick) << cases[i].first << " at " << cases[i].second << "%";
    }
}

TEST_F(ScreenProbeTest, CropsHoldImageMagicksPixels)
{
    // WxH+X+Y, the last reaching past the picture's corner.
    const char* parts[] = {"20x10+5+7", "1x40+49+0", "50x40+0+0", "30x30+35+25"};
    std::vector<std::string> commands;
    for (size_t i = 0; i < std::size(parts); ++i) {
        int w = 0, h = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(parts[i], "%dx%d+%d+%d", &w, &h, &x, &y), 4);
        commands.push_back("crop " + F("noise.png") + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(w) + " " + std::to_string(h) + " " + F("p" + std::to_string(i) + ".png"));
    }
    // A part outside the picture is left to ImageMagick.
    commands.push_back("crop " + F("noise.png") + " 60 0 5 5 " + F("outside.png"));
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), std::size(parts) + 1);
    for (size_t i = 0; i < std::size(parts); ++i) {
        EXPECT_EQ(answers[i], "ok") << parts[i];
        const std::string mine = F("p" + std::to_string(i) + ".png"), theirs = F("m" + std::to_string(i) + ".png");
        ASSERT_EQ(RunCommand("convert " + ShellQuote(F("noise.png")) + " -crop " + parts[i] + " +repage " +
                             ShellQuote(theirs)),
                  0);
        ExpectSamePicture(mine, theirs, parts[i]);
    }
    EXPECT_EQ(answers.back(), "unknown");
}

// The probe's samples at `percent` of noise pictures of the sizes `sizes`
// against ImageMagick's -sample.
void ExpectImageMagicksSamples(const testsupport::ScopedTempDir& dir, const std::vector<std::string>& sizes,
                               int percent)
{
    std::vector<std::string> commands;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string in = dir.File("n" + std::to_string(i) + ".png");
        ASSERT_EQ(RunCommand("convert -size " + sizes[i] + " xc: +noise Random -alpha off PNG24:" + ShellQuote(in)), 0);
        commands.push_back("sample " + std::to_string(percent) + " " + in + " " + dir.File("h" + std::to_string(i) + ".png"));
    }
    const auto answers = Ask(commands);
    ASSERT_EQ(answers.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(answers[i], "ok") << sizes[i];
        const std::string mine = dir.File("h" + std::to_string(i) + ".png"), theirs = dir.File("s" + std::to_string(i) + ".png");
        ASSERT_EQ(RunCommand("convert " + ShellQuote(dir.File("n" + std::to_string(i) + ".png")) + " -sample " +
                             std::to_string(percent) + "% PNG24:" + ShellQuote(theirs)),
                  0);
        ExpectSamePicture(mine, theirs, sizes[i] + " at " + std::to_string(percent) + "%");
    }
}

TEST_F(ScreenProbeTest, HalfSizeSamplesPickImageMagicksPixels)
{
    // Even and odd sizes: at 50% ImageMagick takes the top left pixel of
    // each 2 x 2 block, and rounds an odd size up.
    ExpectImageMagicksSamples(dir_, {"64x40", "63x41", "5x7", "1x1", "2x3"}, 50);
}

TEST_F(ScreenProbeTest, QuarterSizeSamplesPickImageMagicksPixels)
{
    // Sizes that divide by four, and ones that leave one, two or three.
    ExpectImageMagicksSamples(dir_, {"64x40", "65x42", "66x43", "67x41", "3x5"}, 25);
}

}  // namespace
