// Accents above capitals: a line image keeps the rows above its cell that
// the dots of "Ö" or the ring of "Å" reach, and drawing puts them above the
// line's top while the line itself stays where it always was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

CUIPainter& Painter() { return UIResource().Painter(); }

// One glyph as FreeType renders it straight into its own bitmap: the face
// fontconfig gives for the interface's face, sized as the interface sizes a
// cell (the face's Windows ascent plus descent fill the cell).
struct DirectGlyph {
    int64_t coverage = 0;  // sum of the bitmap
    int top = 0;           // rows of ink above the baseline
    int ascent = 0;        // rows of the cell above the baseline
};

bool RenderDirect(char32_t c, int cell, DirectGlyph& out)
{
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Tahoma"));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const std::string path = file ? reinterpret_cast<const char*>(file) : "";
    FcPatternDestroy(match);

    FT_Library library = nullptr;
    if (path.empty() || FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(library, path.c_str(), index, &face) == 0;
    if (ok) {
        int asc = face->ascender, desc = -face->descender;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            asc = os2->usWinAscent;
            desc = os2->usWinDescent;
        }
        const double size = double(cell) * face->units_per_EM / (asc + desc);
        FT_Set_Char_Size(face, 0, std::lround(size * 64.0), 72, 72);
        ok = FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
             FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
        if (ok) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned x = 0; x < bm.width; ++x) out.coverage += bm.buffer[ptrdiff_t(r) * bm.pitch + x];
            out.top = face->glyph->bitmap_top;
            out.ascent = static_cast<int>(std::lround(double(asc) * cell / (asc + desc)));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

// The text's coverage painted white on black at row `y` of a tall canvas.
PixelBuffer8 Painted(const PixelBuffer8& line, int y)
{
    PixelBuffer8 canvas;
    canvas.CreateZeroed(line.width + 8, line.height + 2 * y);
    BlendColorThroughMask(canvas, line, 4, y, 0xFFFFFF);
    return canvas;
}

int64_t Coverage(const PixelBuffer8& canvas)
{
    int64_t sum = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) sum += canvas.At(x, y)[2];
    return sum;
}

int TopInkRow(const PixelBuffer8& canvas)
{
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.At(x, y)[2] > 0) return y;
    return -1;
}

int BottomInkRow(const PixelBuffer8& canvas)
{
    for (int y = canvas.height - 1; y >= 0; --y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.At(x, y)[2] > 0) return y;
    return -1;
}

struct AccentCase {
    char16_t letter;
    int size;     // units
    int density;  // pixels a unit
};

class AccentedCapital : public ::testing::TestWithParam<AccentCase> {};

TEST_P(AccentedCapital, KeepsEveryPixelFreeTypeDraws)
{
    const AccentCase c = GetParam();
    DirectGlyph direct;
    ASSERT_TRUE(RenderDirect(c.letter, c.size * c.density, direct));
    PixelBuffer8 line;
    ASSERT_EQ(Painter().RenderText(std::u16string(1, c.letter), line, {}, c.size, 0, nullptr, c.density), 1);
    // The line keeps its cell: callers place it as before.
    EXPECT_EQ(line.height, c.size * c.density);
    const int y = 20;
    const PixelBuffer8 canvas = Painted(line, y);
    // Nothing is cut: the painted letter holds all of FreeType's ink (the
    // blend rounds a level at most a pixel), and its top row is where the
    // glyph's top lies above the baseline.
    EXPECT_NEAR(Coverage(canvas), direct.coverage, direct.coverage / 50 + 1);
    EXPECT_EQ(TopInkRow(canvas), y + direct.ascent - direct.top);
}

INSTANTIATE_TEST_SUITE_P(Letters, AccentedCapital,
                         ::testing::Values(AccentCase{u'Ö', 14, 1}, AccentCase{u'Ä', 14, 1}, AccentCase{u'Ü', 14, 1},
                                           AccentCase{u'É', 14, 1}, AccentCase{u'Å', 16, 1}, AccentCase{u'Ö', 14, 2},
                                           AccentCase{u'Ö', 12, 1}, AccentCase{u'Ö', 24, 1}));

TEST(AccentRoom, BaselineStaysWhereItWas)
{
    // "H" alone has nothing above the cell; next to "Ö" its foot stays on
    // the same row, so a line with accents sits where a line without does.
    PixelBuffer8 plain, accented;
    ASSERT_EQ(Painter().RenderText(u"H", plain), 1);
    ASSERT_EQ(Painter().RenderText(u"HÖ", accented), 1);
    EXPECT_EQ(plain.height, accented.height);
    const PixelBuffer8 a = Painted(plain, 20), b = Painted(accented, 20);
    EXPECT_EQ(BottomInkRow(a), BottomInkRow(b));
    // The dots of "Ö" rise above the top of the cell.
    EXPECT_LT(TopInkRow(b), 20);
}

TEST(AccentRoom, EveryLineOfWrappedTextKeepsItsDots)
{
    // "Beim Öffnen" on two lines: both lines' dots are painted, the second
    // line's in the foot of the first.
    PixelBuffer8 one, two;
    ASSERT_EQ(Painter().RenderMultilineText(one, u"Beim Öffnen"), 1);
    ASSERT_EQ(Painter().RenderMultilineText(two, u"Beim Öffnen\\nBeim Öffnen"), 1);
    ASSERT_EQ(two.height, 2 * one.height);
    const int64_t single = Coverage(Painted(one, 20));
    EXPECT_GT(single, 0);
    EXPECT_EQ(Coverage(Painted(two, 20)), 2 * single);
}

}  // namespace
