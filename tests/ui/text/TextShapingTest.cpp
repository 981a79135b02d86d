// Text of every script: runs shaped with HarfBuzz in their own direction,
// characters the chosen face lacks drawn from another installed face.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace textshapingtest {

namespace {

CUIPainter& Painter() { return UIResource().Painter(); }

PixelBuffer8 Rendered(std::u16string_view text)
{
    PixelBuffer8 img;
    EXPECT_EQ(Painter().RenderText(text, img, {}, 14), 1);
    return img;
}

bool SamePixels(const PixelBuffer8& a, const PixelBuffer8& b)
{
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y)[2] != b.At(x, y)[2]) return false;
    return true;
}

int InkPixels(const PixelBuffer8& img)
{
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) n += img.At(x, y)[2] >= 64;
    return n;
}

// Coverage summed down each column, from column `from` on.
std::vector<int> Columns(const PixelBuffer8& img, int from)
{
    std::vector<int> sums;
    for (int x = std::max(from, 0); x < img.width; ++x) {
        int s = 0;
        for (int y = 0; y < img.height; ++y) s += img.At(x, y)[2];
        sums.push_back(s);
    }
    return sums;
}

// A private-use character that no installed face draws: the chosen face's
// missing-glyph box.
constexpr char16_t kMissing = u'\uE000';

bool IsAscii(char16_t c) { return c < 0x80; }

TEST(TextShaping, JapaneseAndArabicFileNamesShowGlyphsNotMissingBoxes)
{
    const PixelBuffer8 box = Rendered(std::u16string(1, kMissing));
    ASSERT_GT(InkPixels(box), 0);
    const std::u16string names[] = {u"写真の旅行 2024.jpg", u"صورة العائلة.png", u"カメラ_ファイル.tif"};
    for (const std::u16string& name : names) {
        std::u16string boxes = name;
        for (char16_t& c : boxes)
            if (!IsAscii(c)) c = kMissing;
        EXPECT_FALSE(SamePixels(Rendered(name), Rendered(boxes))) << ToUtf8(name);
        for (char16_t c : name) {
            if (IsAscii(c)) continue;
            const PixelBuffer8 glyph = Rendered(std::u16string(1, c));
            EXPECT_GT(InkPixels(glyph), 4) << int(c);
            EXPECT_FALSE(SamePixels(glyph, box)) << "U+" << std::hex << int(c) << " is drawn as a missing glyph";
        }
    }
}

TEST(TextShaping, ArabicLettersJoinIntoANarrowerRun)
{
    // Salam, and a word with the lam-alef ligature.
    for (const std::u16string& word : {std::u16string(u"سلام"), std::u16string(u"الصورة"), std::u16string(u"كتاب")}) {
        int oneByOne = 0;
        for (char16_t c : word) oneByOne += Painter().MeasureText(std::u16string(1, c));
        const int shaped = Painter().MeasureText(word);
        EXPECT_GT(shaped, 0);
        EXPECT_LT(shaped, oneByOne) << ToUtf8(word);
        EXPECT_FALSE(SamePixels(Rendered(word), Rendered(std::u16string(word.size(), kMissing))));
    }
}

// The first column of `img` where `part`'s ink box appears pixel for pixel
// (glyph images do not depend on where the pen stands, only their places
// do); -1 when it does not.
int FindInk(const PixelBuffer8& img, const PixelBuffer8& part)
{
    int left = part.width, right = -1;
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (part.At(x, y)[2]) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < 0 || img.height != part.height) return -1;
    for (int at = 0; at + (right - left) < img.width; ++at) {
        bool same = true;
        for (int y = 0; y < part.height && same; ++y)
            for (int x = left; x <= right && same; ++x) same = img.At(at + x - left, y)[2] == part.At(x, y)[2];
        if (same) return at;
    }
    return -1;
}

TEST(TextShaping, AnArabicNameKeepsItsLatinExtensionOnTheRight)
{
    // A left-to-right line: the Arabic run, shaped right to left, comes
    // first; ".jpg" follows it on the right in its own order.
    const std::u16string arabic = u"صورة";
    const PixelBuffer8 name = Rendered(arabic + u".jpg");
    const PixelBuffer8 run = Rendered(arabic);
    ASSERT_GT(name.width, run.width);
    bool same = true;
    for (int y = 0; y < run.height; ++y)
        for (int x = 0; x + 1 < run.width; ++x) same = same && name.At(x, y)[2] == run.At(x, y)[2];
    EXPECT_TRUE(same) << "the Arabic run is not where it starts the line";
    const PixelBuffer8 g = Rendered(u"g");
    EXPECT_GE(FindInk(name, g), name.width - g.width - 2);  // the last letter, at the right end
    EXPECT_GE(FindInk(name, Rendered(u"j")), run.width - 1);
}

TEST(TextShaping, BorrowedGlyphsAreMeasuredAsDrawn)
{
    // The measured width is the image's width, whatever face draws a letter.
    for (const std::u16string& text : {std::u16string(u"写真"), std::u16string(u"abc 写真 def"), std::u16string(u"صورة")}) {
        const PixelBuffer8 img = Rendered(text);
        EXPECT_EQ(img.width, Painter().MeasureText(text)) << ToUtf8(text);
        // Ink reaches both ends: nothing is lost off the image.
        const std::vector<int> cols = Columns(img, 0);
        int first = -1, last = -1;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] > 0) {
                if (first < 0) first = static_cast<int>(i);
                last = static_cast<int>(i);
            }
        EXPECT_LE(first, 3);
        EXPECT_GE(last, img.width - 4);
    }
}

}  // namespace

}  // namespace textshapingtest
