// The text layers' font and layout: clusters shaped with the installed
// fonts, the layout's sizes, lines, spacing and alignment, oversampling,
// underline, the alpha table, and right-to-left and combining text.
// Glyph pixels are compared loosely (coverage where expected), so any font
// will do; scripts without an installed face are skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/tools/text/TextLayout.h"

namespace {

// Tests the text path from string to image. A font is created, ShapeTextGlyphs turns the text into
// clusters with coverage images, LayoutTextGlyphs places their boxes and reports size and lines,
// and RenderTextImage colours the result. Lay runs the steps up to the layout for most tests,
// while a few read clusters straight from ShapeLine. Since glyph shapes depend on the installed
// fonts, widths and ink are compared with each other within a run, and exact numbers are kept for
// what the layout itself decides.
std::u16string DefaultFamily() { return TextLayerFont::DefaultFamily(); }

struct Laid {
    std::vector<TextGlyph> glyphs;
    TextLayoutResult r;
};

// The size goes both to the font and to the layout, and the two must agree. The underline is given
// to the shaping, so it is part of the glyph images. Alignment 1 centres and 2 aligns right.
Laid Lay(std::u16string_view text, int size, int spacing = 0, int alignment = 0, bool antialias = true,
         bool underline = false)
{
    TextLayerFont font;
    // EXPECT is used because the fatal ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(font.Create({DefaultFamily(), size, false, false, antialias}));
    Laid l;
    l.glyphs = ShapeTextGlyphs(font, text, underline);
    l.r = LayoutTextGlyphs(l.glyphs, size, spacing, alignment);
    return l;
}

int Ink(const PixelBuffer8& image)
{
    int n = 0;
    // Counts pixels with any coverage at all, however faint, read from channel 1.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) n += image.At(x, y)[1] > 0;
    return n;
}

bool HaveFaceFor(char32_t c)
{
    // A face exists when the shaped letter has ink and the chosen face is
    // not showing its missing-glyph box for it: compare with an unassigned
    // code point's box.
    TextLayerFont font;
    if (!font.Create({DefaultFamily(), 40, false, false, true})) return false;
    std::u16string s;
    // One UTF-16 unit is kept, so the letter must lie below U+10000.
    s.push_back(char16_t(c));
    auto a = font.ShapeLine(s);
    auto box = font.ShapeLine(u"\uFDD0");
    if (a.empty() || !a[0].coverage.HasPixels()) return false;
    // Without a visible box to mistake it for, the letter's own ink is proof enough.
    if (box.empty() || !box[0].coverage.HasPixels()) return true;
    // Equal advance and equal ink count as the missing-glyph box, so the caller then skips its
    // test.
    return a[0].advance != box[0].advance || Ink(a[0].coverage) != Ink(box[0].coverage);
}

}  // namespace

TEST(TextLayout, AnEmptyTextIsEightByEightWithOneEmptyLine)
{
    const Laid l = Lay(u"", 20);
    EXPECT_EQ(l.r.width, 8);
    EXPECT_EQ(l.r.height, 8);
    ASSERT_EQ(l.r.lines.size(), 1u);
    // A line without glyphs is marked by a first index beyond its last.
    EXPECT_GT(l.r.lines[0].first, l.r.lines[0].last);
    PixelBuffer16 image;
    const uint16_t colour[3] = {0, 0, 0};
    ASSERT_EQ(RenderTextImage(l.glyphs, l.r.width, l.r.height, colour, image), 1);
    // The colour is black but every alpha must be 0: an empty text is transparent, not a black
    // square.
    for (size_t i = 0; i < image.count; ++i) EXPECT_EQ(image.pixels[4 * i + 3], 0);
}

TEST(TextLayout, CentredLinesShareTheWidestLinesMiddle)
{
    const Laid l = Lay(u"AB\rC", 30, 0, 1);
    ASSERT_EQ(l.r.lines.size(), 2u);
    ASSERT_EQ(l.glyphs.size(), 4u);  // A, B, the break, C
    const Rect& a = l.glyphs[0].box;
    const Rect& b = l.glyphs[1].box;
    const Rect& c = l.glyphs[3].box;
    EXPECT_EQ(a.left, 0);
    // With no extra spacing the second line starts one text size down.
    EXPECT_EQ(c.top, 30);
    // Both lines centred on the wider one: equal room on either side.
    const int roomLeft = c.left, roomRight = l.r.width - c.right;
    // An odd remainder cannot be halved, so the two sides may differ by one pixel.
    EXPECT_LE(std::abs(roomLeft - roomRight), 1);
    EXPECT_GT(c.left, a.left);
    EXPECT_EQ(b.right <= l.r.width, true);
    // Right alignment puts the short line's end at the text's right edge.
    const Laid r = Lay(u"AB\rC", 30, 0, 2);
    EXPECT_EQ(r.glyphs[3].box.right, r.r.width);
}

TEST(TextLayout, LineSpacingMovesTheNextLineByItsPercentOfTheLineHeight)
{
    struct Case {
        int spacing, nextTop;
    };
    // The next line starts at 20 + 20 * spacing / 100: -10 gives 18, 20 gives 24 and 70 gives 34.
    for (const Case c : {Case{-10, 18}, Case{0, 20}, Case{20, 24}, Case{70, 34}}) {
        const Laid l = Lay(u"A\rB", 20, c.spacing);
        ASSERT_EQ(l.glyphs.size(), 3u);
        EXPECT_EQ(l.glyphs[2].box.top, c.nextTop) << c.spacing;
        // The last line adds its plain 20 with no spacing after it.
        EXPECT_EQ(l.r.height, c.nextTop + 20) << c.spacing;
    }
}

TEST(TextLayout, SmallSizesAreDrawnLargerAndReducedAndEveryImageIsTheSizeHigh)
{
    struct Case {
        int size;
        bool antialias;
        int oversampling;
    };
    // The sizes sit on both sides of the two steps: factor 4 up to 24, 2 up to 49 and 1 from 50.
    // Without antialiasing the factor is 1 at either size.
    for (const Case c : {Case{24, true, 4}, Case{25, true, 2}, Case{49, true, 2}, Case{50, true, 1},
                         Case{24, false, 1}, Case{72, false, 1}}) {
        EXPECT_EQ(TextLayerFont::Oversampling(c.size, c.antialias), c.oversampling) << c.size;
        const Laid l = Lay(u"Hg", c.size, 0, 0, c.antialias);
        ASSERT_EQ(l.glyphs.size(), 2u);
        for (const TextGlyph& g : l.glyphs) {
            // Whatever the factor, the image has been reduced to the requested size again.
            EXPECT_EQ(g.image.height, c.size);
            EXPECT_GT(Ink(g.image), 0);
        }
        EXPECT_EQ(l.r.height, c.size);
        // Monochrome text has no grey; antialiased text has.
        bool grey = false;
        for (const TextGlyph& g : l.glyphs)
            for (int y = 0; y < g.image.height; ++y)
                for (int x = 0; x < g.image.width; ++x) {
                    const uint8_t v = g.image.At(x, y)[1];
                    grey = grey || (v > 0 && v < 255);
                }
        EXPECT_EQ(grey, c.antialias) << c.size;
    }
}

TEST(TextLayout, UnderlineFillsTheLastRowOfEveryCluster)
{
    const Laid l = Lay(u"a b", 24, 0, 0, true, true);
    ASSERT_EQ(l.glyphs.size(), 3u);
    // The space counts too: its cluster needs an underlined image, or the line would break between
    // the words.
    for (const TextGlyph& g : l.glyphs) {
        const int last = g.image.height - 1;
        for (int x = 0; x < g.image.width; ++x) EXPECT_EQ(g.image.At(x, last)[1], 255);
    }
}

TEST(TextLayout, TheAlphaTableStrengthensEdges)
{
    const auto& a = TextAlphaTable();
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[255], 65535);
    // The root lifts weak coverage: 64 of 255 becomes 32831, about twice the linear 64 * 257 =
    // 16448, while both ends of the table stay fixed.
    EXPECT_EQ(a[64], uint16_t(std::sqrt(64 / 255.0) * 65535.0));
    EXPECT_GT(a[64], 64 * 257);
}

TEST(TextLayout, RenderingColoursCoveredPixels)
{
    const Laid l = Lay(u"H", 30);
    PixelBuffer16 image;
    const uint16_t colour[3] = {100, 200, 300};
    ASSERT_EQ(RenderTextImage(l.glyphs, l.r.width, l.r.height, colour, image), 1);
    int ink = 0;
    for (size_t i = 0; i < image.count; ++i)
        if (image.pixels[4 * i + 3]) {
            ++ink;
            EXPECT_EQ(image.pixels[4 * i], 100);
            EXPECT_EQ(image.pixels[4 * i + 2], 300);
        }
    // The text is a single glyph, so rendering must neither lose a covered pixel nor add one.
    EXPECT_EQ(ink, Ink(l.glyphs[0].image));
}

TEST(TextLayout, ACombiningAccentStaysInItsLettersCluster)
{
    const std::u16string text = u"e\u0301x";
    const Laid l = Lay(text, 30);
    ASSERT_EQ(l.glyphs.size(), 2u);
    EXPECT_EQ(l.glyphs[0].count, 2u);
    const std::vector<size_t> stops = CaretStops(l.glyphs, text.size());
    // The letter and its accent fill units 0 and 1, so the caret cannot stop at 1; 3 is the end of
    // the text.
    EXPECT_EQ(stops, (std::vector<size_t>{0, 2, 3}));
}

TEST(TextLayout, AnArabicWordIsNarrowerShapedThanItsLettersSideBySide)
{
    if (!HaveFaceFor(0x0633)) GTEST_SKIP() << "no Arabic face";
    TextLayerFont font;
    ASSERT_TRUE(font.Create({DefaultFamily(), 40, false, false, true}));
    const std::u16string word = u"\u0633\u0644\u0627\u0645";
    int joined = 0, apart = 0;
    for (const TextCluster& c : font.ShapeLine(word)) joined += c.advance;
    // Shaping each letter by itself keeps it in its isolated form, with nothing to join to. Within
    // the word the letters take joined forms, and lam and alef can merge into one.
    for (char16_t ch : word)
        for (const TextCluster& c : font.ShapeLine(std::u16string(1, ch))) apart += c.advance;
    EXPECT_GT(joined, 0);
    EXPECT_LT(joined, apart);
}

TEST(TextLayout, HebrewAndLatinOnOneLineAreDrawnInDisplayOrder)
{
    if (!HaveFaceFor(0x05D0)) GTEST_SKIP() << "no Hebrew face";
    // "ab אבג": the Latin word on the left, the Hebrew word right to left.
    const std::u16string text = u"ab \u05D0\u05D1\u05D2";
    const Laid l = Lay(text, 30);
    // Finds the box by text position, so the checks do not depend on the order in which the glyphs
    // are stored.
    auto boxOf = [&](size_t unit) {
        for (const TextGlyph& g : l.glyphs)
            if (unit >= g.start && unit < g.start + g.count) return g.box;
        return Rect(0, 0, 0, 0);
    };
    EXPECT_LT(boxOf(0).left, boxOf(1).left);
    // Unit 5 is the last Hebrew letter and so the leftmost of its word; being right of the b puts
    // the whole word there.
    EXPECT_LT(boxOf(1).left, boxOf(5).left);
    // Alef, the first Hebrew letter, is drawn rightmost.
    EXPECT_GT(boxOf(3).left, boxOf(4).left);
    EXPECT_GT(boxOf(4).left, boxOf(5).left);
}

TEST(TextLayout, AVeryLongLineStopsAtTheLargestImageSide)
{
    // 1024 letters at size 256 would fit into 20000 pixels only if each were under 20 wide, so the
    // limit is certain to be reached.
    const Laid l = Lay(std::u16string(1024, u'W'), 256, 0, 1, false);
    EXPECT_EQ(l.r.width, 20000);
    EXPECT_EQ(l.r.height, 256);
    PixelBuffer16 image;
    const uint16_t colour[3] = {0, 0, 0};
    ASSERT_EQ(RenderTextImage(l.glyphs, l.r.width, l.r.height, colour, image), 1);
    EXPECT_EQ(image.width, 20000);
}

TEST(TextLayout, AFamilyWithoutBoldOrItalicFacesGetsThemMade)
{
    // A family installed with its regular face only.
    const std::u16string family = u"WenQuanYi Micro Hei";
    TextLayerFont probe;
    // Creating the font can succeed with another family in place of the one asked for, so the
    // family really used is checked too.
    if (!probe.Create({family, 40, false, false, true}) || probe.FamilyUsed() != family)
        GTEST_SKIP() << "no single-face family";
    auto inkOf = [&](bool bold, bool italic, double* slant) {
        TextLayerFont font;
        EXPECT_TRUE(font.Create({family, 40, bold, italic, true}));
        EXPECT_EQ(font.FamilyUsed(), family);
        // A lower-case l is close to a plain upright stem, so a lean shows clearly in its mean
        // columns.
        const auto clusters = font.ShapeLine(u"l");
        if (clusters.empty()) return 0;
        const PixelBuffer8& c = clusters[0].coverage;
        // Mean column of the ink in the top and the bottom quarter.
        double top = 0, topN = 0, bottom = 0, bottomN = 0;
        int n = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int v = c.At(x, y)[1];
                if (!v) continue;
                ++n;
                // Columns are weighted by coverage. The top third and the lower half are summed
                // apart, and the rows between them are left out.
                if (y < c.height / 3) top += x * v, topN += v;
                if (y > c.height / 2) bottom += x * v, bottomN += v;
            }
        *slant = (topN ? top / topN : 0) - (bottomN ? bottom / bottomN : 0) + (clusters[0].left);
        return n;
    };
    double plainSlant = 0, boldSlant = 0, italicSlant = 0;
    const int plain = inkOf(false, false, &plainSlant);
    // Made bold thickens the stem, so more pixels carry ink than in the regular face.
    EXPECT_GT(inkOf(true, false, &boldSlant), plain);
    inkOf(false, true, &italicSlant);
    // A lean to the right moves the top's mean column away from the bottom's; the plain letter's
    // own value is the baseline, so serifs or a curved foot do not count as slant.
    EXPECT_GT(italicSlant, plainSlant + 2);
}
