/*
 * Exercises the painter's text calls by rendering short strings into pixel buffers and checking
 * size, ink position and the cut flag. Expected widths come from MeasureText or from a second
 * rendering instead of fixed numbers, so the checks hold for whichever font is installed. InkOf
 * turns an image or a part of it into bounds and a pixel count for most of the layout checks,
 * while the soft hyphen test compares pixels directly. Heights are exact, because a line is as
 * many rows high as its size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIResource.h"

namespace paintertexttest {

namespace {

struct Ink {
    int left = -1, right = -1, top = -1, bottom = -1;  // inclusive bounds, -1 when none
    int pixels = 0;
};

// Scans the half-open area from (x0, y0) to (x1, y1); a negative x1 or y1 means the image's edge.
// The bounds are in image coordinates, not relative to the area, so the left edges of two
// different lines can be compared directly.
Ink InkOf(const PixelBuffer8& img, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (x1 < 0) x1 = img.width;
    if (y1 < 0) y1 = img.height;
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = img.At(x, y);
            // Faint antialiased edge pixels below 64 of 255 don't count as ink, so the bounds
            // follow the solid part of the strokes.
            if (p[2] < 64) continue;
            EXPECT_TRUE(p[0] == p[2] && p[1] == p[2] && p[3] == p[2]);  // coverage in all channels
            // The first ink pixel has to set all four bounds: left and top start at -1, and
            // std::min would keep that -1 for good.
            if (ink.pixels++ == 0) {
                ink.left = ink.right = x;
                ink.top = ink.bottom = y;
            }
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

CUIPainter& Painter() { return UIResource().Painter(); }

TEST(RenderText, InkLiesWithinTheCell)
{
    PixelBuffer8 img;
    // Starts at a value the call is not expected to give, so the 0 below shows that the flag was
    // really written.
    int cut = -1;
    ASSERT_EQ(Painter().RenderText(u"Brisvane Hg", img, {}, 0, 0, &cut), 1);
    EXPECT_EQ(cut, 0);
    EXPECT_EQ(img.height, 14);
    EXPECT_GT(img.width, 40);
    EXPECT_LT(img.width, 140);
    Ink ink = InkOf(img);
    EXPECT_GT(ink.pixels, 40);
    EXPECT_LE(ink.left, 3);
    EXPECT_GE(ink.right, img.width - 4);
    EXPECT_GT(ink.bottom - ink.top, 6);
    EXPECT_EQ(img.width, Painter().MeasureText(u"Brisvane Hg"));
}

TEST(RenderText, EmptyTextIsOneTransparentColumn)
{
    PixelBuffer8 img;
    ASSERT_EQ(Painter().RenderText(u"", img, {}, 20), 1);
    EXPECT_EQ(img.width, 1);
    EXPECT_EQ(img.height, 20);
    EXPECT_EQ(img.At(0, 5)[3], 0);
}

TEST(RenderText, CutTextEndsInDotsBelowLimit)
{
    const std::u16string text = u"A rather long caption that does not fit";
    PixelBuffer8 full, shortImg;
    ASSERT_EQ(Painter().RenderText(text, full), 1);
    int cut = 0;
    // Half the full width can't hold the caption even at the smaller size 12, so the text has to
    // be cut.
    int limit = full.width / 2;
    ASSERT_EQ(Painter().RenderText(text, shortImg, {}, 14, limit, &cut), 1);
    EXPECT_EQ(cut, 1);
    EXPECT_LT(shortImg.width, limit);
    EXPECT_GT(shortImg.width, limit / 2);
    EXPECT_GT(InkOf(shortImg).pixels, 20);
    // Two dots at the end: the last ink column is near the image's end.
    EXPECT_GE(InkOf(shortImg).right, shortImg.width - 4);
}

TEST(RenderText, LargeSizeRetriesAtTwelveBeforeCutting)
{
    const std::u16string text = u"Settings";
    int at12 = Painter().MeasureText(text, {}, 12);
    int at16 = Painter().MeasureText(text, {}, 16);
    ASSERT_LT(at12, at16);
    PixelBuffer8 img;
    int cut = -1;
    // The limit is one pixel more than the width at 12. As at16 is at least at12 + 1, the text at
    // 16 doesn't stay below the limit, while at 12 it does and nothing has to be cut.
    ASSERT_EQ(Painter().RenderText(text, img, {}, 16, at12 + 1, &cut), 1);
    EXPECT_EQ(img.height, 12);
    EXPECT_EQ(cut, 0);
}

TEST(RenderText, TinyLimitGivesDots)
{
    PixelBuffer8 img;
    int cut = 0;
    ASSERT_EQ(Painter().RenderText(u"Long text here", img, {}, 14, 20, &cut), 1);
    EXPECT_EQ(cut, 1);
    // Only two small dots of ink.
    Ink ink = InkOf(img);
    EXPECT_LT(ink.right - ink.left, 10);
    // The dots stand in the lower half of the 14 rows. This also fails for an image without ink,
    // where top is -1 and the width check above would pass.
    EXPECT_GT(ink.top, 6);
}

TEST(RenderText, HugeSizeAndLongTextStayInScratch)
{
    PixelBuffer8 img;
    ASSERT_EQ(Painter().RenderText(u"W", img, u"Tahoma", 5000), 1);
    EXPECT_LE(img.height, CUIPainter::kScratchHeight);
    ASSERT_EQ(Painter().RenderText(std::u16string(3000, u'm'), img, {}, 14), 1);
    EXPECT_LE(img.width, CUIPainter::kScratchWidth);
    UIFont big;
    big.size = 100000;
    ASSERT_EQ(Painter().RenderTextWithFont(big, u"W", img), 1);
    EXPECT_LE(img.height, CUIPainter::kScratchHeight);
}

TEST(RenderTextWithFont, BoldAndItalicGetMoreRoom)
{
    UIFont plain;
    plain.size = 20;
    UIFont styled = plain;
    styled.weight = 700;
    styled.italic = true;
    PixelBuffer8 a, b;
    ASSERT_EQ(Painter().RenderTextWithFont(plain, u"Text layer", a), 1);
    ASSERT_EQ(Painter().RenderTextWithFont(styled, u"Text layer", b), 1);
    EXPECT_EQ(a.height, 20);
    EXPECT_GT(b.width, a.width + a.width / 4);
    EXPECT_GT(InkOf(b).pixels, InkOf(a).pixels);  // bold strokes
    UIFont under = plain;
    under.underline = true;
    PixelBuffer8 u;
    ASSERT_EQ(Painter().RenderTextWithFont(under, u"ace", u), 1);
    // Looks only at the lowest 4 of the 20 rows. An unbroken line over the full width gives right
    // - left = width - 1, so the check below lets two columns be missing.
    Ink lowRow = InkOf(u, 0, 16, u.width, 20);
    EXPECT_GE(lowRow.right - lowRow.left, u.width - 3);  // the line runs under the whole text
}

TEST(Multiline, EscapesAndLineBreaks)
{
    EXPECT_EQ(UnescapeText(u"a\\nb\\\\c\\rd\\xe\\"), u"a\nb\\c\rd e");
    PixelBuffer8 one, two, blank;
    ASSERT_EQ(Painter().RenderMultilineText(one, u"First", 0, 14), 1);
    ASSERT_EQ(Painter().RenderMultilineText(two, u"First\\nSecond", 0, 14), 1);
    ASSERT_EQ(Painter().RenderMultilineText(blank, u"First\r\n\r\nSecond", 0, 14), 1);
    EXPECT_EQ(one.height, 14);
    EXPECT_EQ(two.height, 28);
    EXPECT_EQ(blank.height, 28);  // empty lines between lines disappear
    EXPECT_GT(InkOf(two, 0, 14, -1, 28).pixels, 10);
    PixelBuffer8 lead;
    ASSERT_EQ(Painter().RenderMultilineText(lead, u"\nText", 0, 14), 1);
    EXPECT_EQ(lead.height, 28);  // a leading break gives one empty line
    EXPECT_EQ(InkOf(lead, 0, 0, -1, 14).pixels, 0);
    PixelBuffer8 empty;
    ASSERT_EQ(Painter().RenderMultilineText(empty, u"", 0, 14), 1);
    // Unlike RenderText, which keeps the full cell height for an empty string, the multiline call
    // gives a single pixel.
    EXPECT_EQ(empty.width, 1);
    EXPECT_EQ(empty.height, 1);
}

TEST(Multiline, WrapsAfterBreakCharacters)
{
    // Width holding "abcd e" but not "abcd ef": pieces "abcd" and "efgh"
    // (a wrapped line never begins with the blank it broke at).
    int w6 = Painter().MeasureText(u"abcd e", {}, 14);
    int w7 = Painter().MeasureText(u"abcd ef", {}, 14);
    ASSERT_LT(w6, w7);
    PixelBuffer8 img;
    ASSERT_EQ(Painter().RenderMultilineText(img, u"abcd efgh", w6 + 1, 14), 1);
    EXPECT_EQ(img.height, 28);
    // The measured pieces use the default size, so this holds only while that default is 14, the
    // size passed above.
    EXPECT_EQ(img.width, std::max(Painter().MeasureText(u"abcd"), Painter().MeasureText(u"efgh")));
    // Both lines start at the same left edge, also after several blanks.
    ASSERT_EQ(Painter().RenderMultilineText(img, u"abcd   efgh", w6 + 1, 14), 1);
    ASSERT_EQ(img.height, 28);
    const Ink first = InkOf(img, 0, 0, -1, 14), second = InkOf(img, 0, 14, -1, 28);
    ASSERT_GT(second.pixels, 0);
    EXPECT_LE(std::abs(second.left - first.left), 2);
    // A word longer than the width is cut one character short of the width.
    ASSERT_EQ(Painter().RenderMultilineText(img, u"abcdefghijklmnop", w6, 14), 1);
    EXPECT_GE(img.height, 28);
    EXPECT_LT(img.width, w6);
    EXPECT_TRUE(IsBreakCharacter(u' '));
    EXPECT_TRUE(IsBreakCharacter(u':'));
    // An ideograph: such text has no blanks, so a line may break at the character itself.
    EXPECT_TRUE(IsBreakCharacter(u'\u65E5'));
    EXPECT_FALSE(IsBreakCharacter(u'a'));
    EXPECT_FALSE(IsBreakCharacter(u'-'));
}

}  // namespace

// A soft hyphen is where a word may break: on one line it is not drawn; a
// wrapped line that breaks there ends with "-" and the word goes on whole on
// the next line, never split at some other letter.
TEST(RenderMultilineText, ALongWordBreaksOnlyAtItsSoftHyphen)
{
    const std::u16string word = u"Mehrfach\u00ADaufnahme";
    const auto same = [](const PixelBuffer8& a, const PixelBuffer8& b) {
        // The sizes are compared first, so that the byte comparison runs only over buffers of
        // equal dimensions.
        return a.width == b.width && a.height == b.height &&
               std::equal(a.Bytes(), a.Bytes() + a.size, b.Bytes());
    };
    PixelBuffer8 one, plain;
    ASSERT_EQ(Painter().RenderText(word, one), 1);
    ASSERT_EQ(Painter().RenderText(u"Mehrfachaufnahme", plain), 1);
    EXPECT_TRUE(same(one, plain)) << "not drawn on one line";
    EXPECT_EQ(Painter().MeasureText(word), Painter().MeasureText(u"Mehrfachaufnahme"));
    const int head = Painter().MeasureText(u"Mehrfach-", {}, 12);
    const int whole = Painter().MeasureText(u"Mehrfachaufnahme", {}, 12);
    // Makes sure the wrap width holds "Mehrfach-" but not the whole word; otherwise nothing would
    // force a break.
    ASSERT_LT(head + 2, whole);
    for (const int density : {1, 2}) {
        SCOPED_TRACE(density);
        PixelBuffer8 wrapped, first, second;
        // The wrap width stays in units, so the same head + 2 serves both densities; only the
        // pixels of the image double.
        ASSERT_EQ(Painter().RenderMultilineText(wrapped, word, head + 2, 12, density), 1);
        ASSERT_EQ(Painter().RenderText(u"Mehrfach-", first, {}, 12, 0, nullptr, density), 1);
        ASSERT_EQ(Painter().RenderText(u"aufnahme", second, {}, 12, 0, nullptr, density), 1);
        ASSERT_EQ(wrapped.height, first.height + second.height) << "two lines";
        ASSERT_EQ(wrapped.width, std::max(first.width, second.width));
        // Line by line, the same pixels as the two pieces drawn alone.
        int differing = 0;
        for (int y = 0; y < wrapped.height; ++y) {
            const PixelBuffer8& piece = y < first.height ? first : second;
            const int py = y < first.height ? y : y - first.height;
            for (int x = 0; x < wrapped.width; ++x) {
                const uint8_t shown = wrapped.Row(y)[4 * x + 3];
                // Right of the shorter piece the wrapped image must be blank, so columns beyond
                // the piece's width are compared with 0.
                const uint8_t alone = x < piece.width ? piece.Row(py)[4 * x + 3] : 0;
                differing += shown != alone;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace paintertexttest
