// Text for sprites that draw at device pixels: sizes, width limits and wrap
// widths stay in units, the image comes at `density` pixels a unit,
// rasterised at that multiple of the size (not enlarged), and density 1 is
// the text of one pixel a unit.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/DenseTestSupport.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/DrawTextInRect.h"

namespace densetexttest {

namespace {

CUIPainter& Painter() { return UIResource().Painter(); }

using dense::SameImage;

// A canvas of one grey, the same for both sides of a comparison.
PixelBuffer8 Canvas(int w, int h)
{
    PixelBuffer8 img;
    EXPECT_TRUE(img.Create(w, h));
    std::memset(img.pixels, 40, img.size);
    return img;
}

TEST(DenseText, DensityOneAndBelowAreTheTextOfOnePixelAUnit)
{
    const char16_t* texts[] = {u"", u"Open", u"A caption long enough to be cut somewhere", u"ab\\ncd efg:hij klm"};
    for (const char16_t* t : texts)
        for (int density : {1, 0, -3}) {
            for (int size : {0, 12, 20})
                for (int limit : {0, 40}) {
                    PixelBuffer8 a, b;
                    ASSERT_EQ(Painter().RenderMultilineText(a, t, limit, size), 1);
                    ASSERT_EQ(Painter().RenderMultilineText(b, t, limit, size, density), 1);
                    EXPECT_TRUE(SameImage(a, b)) << density;
                    UIFont font;
                    font.size = size;
                    font.weight = limit ? 700 : 400;
                    ASSERT_EQ(Painter().RenderTextWithFont(font, t, a, limit), 1);
                    ASSERT_EQ(Painter().RenderTextWithFont(font, t, b, limit, density), 1);
                    EXPECT_TRUE(SameImage(a, b)) << density;
                    PixelBuffer8 c = Canvas(90, 30), e = Canvas(90, 30);
                    EXPECT_TRUE(DrawTextInRect(c, t, size, 0xC08040, 1, 1, 5, 2, 5 + 30 + limit, 28));
                    EXPECT_TRUE(DrawTextInRect(e, t, size, 0xC08040, 1, 1, 5, 2, 5 + 30 + limit, 28, density));
                    EXPECT_TRUE(SameImage(c, e)) << density;
                }
        }
}

TEST(DenseText, AFontIsRasterisedAtTwiceItsSize)
{
    UIFont font;
    font.size = 18;
    UIFont twice = font;
    twice.size = 36;
    PixelBuffer8 dense, reference;
    ASSERT_EQ(Painter().RenderTextWithFont(font, u"Text layer", dense, 0, 2), 1);
    ASSERT_EQ(Painter().RenderTextWithFont(twice, u"Text layer", reference), 1);
    EXPECT_TRUE(SameImage(dense, reference));
    EXPECT_EQ(dense.height, 36);
    // The width limit is in units: 60 units are 120 pixels.
    PixelBuffer8 cut, cutReference;
    ASSERT_EQ(Painter().RenderTextWithFont(font, u"Text layer of some length", cut, 60, 2), 1);
    ASSERT_EQ(Painter().RenderTextWithFont(twice, u"Text layer of some length", cutReference, 120), 1);
    EXPECT_TRUE(SameImage(cut, cutReference));
    EXPECT_LT(cut.width, 120);
    // Bold text gets one unit a character: two pixels at density 2.
    font.weight = twice.weight = 700;
    PixelBuffer8 bold, boldOne;
    ASSERT_EQ(Painter().RenderTextWithFont(font, u"Bold", bold, 0, 2), 1);
    ASSERT_EQ(Painter().RenderTextWithFont(twice, u"Bold", boldOne), 1);
    EXPECT_EQ(bold.width, boldOne.width + 4);
    // An empty text: a transparent column of one unit.
    PixelBuffer8 empty;
    ASSERT_EQ(Painter().RenderTextWithFont(font, u"", empty, 0, 2), 1);
    EXPECT_EQ(empty.width, 2);
    EXPECT_EQ(empty.height, 36);
}

TEST(DenseText, MultilineTextBreaksInUnitsAndStacksLinesOfTwiceTheSize)
{
    PixelBuffer8 dense;
    ASSERT_EQ(Painter().RenderMultilineText(dense, u"First\\nSecond line", 0, 14, 2), 1);
    const PixelBuffer8 first = dense::ReferenceText2x(u"First");
    const PixelBuffer8 second = dense::ReferenceText2x(u"Second line");
    ASSERT_EQ(dense.height, first.height + second.height);
    ASSERT_EQ(dense.width, std::max(first.width, second.width));
    EXPECT_EQ(dense::RgbDifferences(dense, first, 0, 0, 0), 0);
    EXPECT_EQ(dense::RgbDifferences(dense, second, 0, first.height, 0), 0);

    // The wrap width is in units: the lines break where they break at
    // density 1, so the image has twice the height.
    const int w6 = Painter().MeasureText(u"abcd e", {}, 14);
    PixelBuffer8 unit, wrapped;
    ASSERT_EQ(Painter().RenderMultilineText(unit, u"abcd efgh ijkl mnop", w6 + 1, 14), 1);
    ASSERT_EQ(Painter().RenderMultilineText(wrapped, u"abcd efgh ijkl mnop", w6 + 1, 14, 2), 1);
    EXPECT_GE(unit.height, 3 * 14);
    EXPECT_EQ(wrapped.height, 2 * unit.height);
    const PixelBuffer8 piece = dense::ReferenceText2x(u"abcd");
    EXPECT_EQ(dense::RgbDifferences(wrapped, piece, 0, 0, 0), 0);
    EXPECT_LE(wrapped.width, 2 * (w6 + 1));
}

TEST(DenseText, TextInARectIsPlacedInTheImagesPixels)
{
    // A rect of 160 x 40 pixels at density 2: 80 x 20 units.
    PixelBuffer8 shown = Canvas(200, 60);
    ASSERT_TRUE(DrawTextInRect(shown, u"Hello", 14, 0xFFFFFF, 1, 1, 20, 10, 180, 50, 2));
    const PixelBuffer8 text = dense::ReferenceText2x(u"Hello");
    PixelBuffer8 expected = Canvas(200, 60);
    const int x = 20 + (160 - text.width) / 2, y = 10 + (40 - text.height) / 2;
    BlendColorThroughMask(expected, text, x, y, 0xFFFFFF, 20, 10, 180, 50);
    EXPECT_TRUE(SameImage(shown, expected));

    // A text cut to the rect: the limit is the rect's width in units.
    PixelBuffer8 cutShown = Canvas(200, 60);
    const char16_t* longText = u"A long text that does not fit";
    ASSERT_TRUE(DrawTextInRect(cutShown, longText, 14, 0xFFFFFF, 0, 0, 0, 0, 100, 40, 2));
    PixelBuffer8 cut;
    ASSERT_EQ(Painter().RenderText(longText, cut, {}, 14, 50, nullptr, 2), 1);
    EXPECT_LT(cut.width, 100);
    PixelBuffer8 cutExpected = Canvas(200, 60);
    BlendColorThroughMask(cutExpected, cut, 0, 0, 0xFFFFFF, 0, 0, 100, 40);
    EXPECT_TRUE(SameImage(cutShown, cutExpected));
}

}  // namespace

}  // namespace densetexttest
