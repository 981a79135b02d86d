/*
 * Checks tips from raw text to drawn pixels: escapes are resolved, text is split into lines and
 * rendered to an image, a rectangle is chosen inside the window, and a frame paints the tip. The
 * first three tests call the text and placement functions directly with tables of cases. The
 * others use a window's tip layer, calling RenderFrame themselves before they read its backBuffer.
 */
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "platform/system/WideString.h"
#include "ui/window/tips/CSTip.h"

namespace {

TEST(TipText, OnlyTheProgramsOwnEscapesAreResolved)
{
    struct Case {
        std::u16string in, out;
    };
    // In these literals \\n is a backslash followed by the letter n, not a line break. A backslash
    // before n, r or another backslash is resolved; before the other characters here, or at the
    // end, it stays.
    const Case cases[] = {
        {u"one\\ntwo", u"one\ntwo"},
        {u"one\\r\\ntwo", u"one\r\ntwo"},
        {u"a\\\\b", u"a\\b"},
        // Backslashes in file names survive.
        {u"/photos/raw\\2024/a\\b c.jpg", u"/photos/raw\\2024/a\\b c.jpg"},
        {u"ends with \\", u"ends with \\"},
        {u"\\", u"\\"},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(UnescapeTipText(c.in), c.out) << ToUtf8(c.in);
}

TEST(TipText, LinesSplitAtBreakRuns)
{
    struct Case {
        std::u16string in;
        std::vector<std::u16string> lines;
    };
    // Breaks in a row count as one and breaks at either end add no empty line, so text made of
    // breaks alone gives no lines. Text over the limit is cut: 7 units at limit 3 give 3, 3 and 1.
    const Case cases[] = {
        {u"one\ntwo", {u"one", u"two"}},
        {u"one\r\n\r\n\ntwo\r", {u"one", u"two"}},
        {u"\n\nonly\n", {u"only"}},
        {u"", {}},
        {u"\r\n", {}},
        {u"abcdefg", {u"abc", u"def", u"g"}},  // with a 3-unit line limit
    };
    for (const Case& c : cases) {
        const size_t limit = c.in == u"abcdefg" ? 3 : CSTip::kLineUnits;
        EXPECT_EQ(SplitTipLines(c.in, limit), c.lines) << ToUtf8(c.in);
    }
}

TEST(TipPlacement, StaysInsideTheWindow)
{
    struct Case {
        const char* what;
        int x, y, w, h;
        bool toLeft;
        Rect expected;
    };
    // A tip that would cross the right or bottom edge is pushed back: 780 + 60 = 840 is 40 too
    // far, so left becomes 740. With toLeft the point is the right edge, and 20 - 60 = -40 is
    // raised to 0. If the tip cannot fit, the left edge wins and the right one sticks out.
    const Case cases[] = {
        {"room enough", 100, 50, 60, 22, false, Rect(100, 50, 160, 72)},
        {"to the left of the point", 100, 50, 60, 22, true, Rect(40, 50, 100, 72)},
        {"near the right edge", 780, 50, 60, 22, false, Rect(740, 50, 800, 72)},
        {"near the bottom edge", 100, 590, 60, 22, false, Rect(100, 578, 160, 600)},
        {"bottom-right corner", 799, 599, 60, 22, false, Rect(740, 578, 800, 600)},
        {"to the left at the left edge", 20, 50, 60, 22, true, Rect(0, 50, 60, 72)},
        {"wider than the window", 10, 10, 900, 22, false, Rect(0, 10, 900, 32)},
    };
    for (const Case& c : cases) {
        const Rect r = PlaceTipRect(c.x, c.y, c.w, c.h, c.toLeft, 800, 600);
        EXPECT_EQ(r.left, c.expected.left) << c.what;
        EXPECT_EQ(r.top, c.expected.top) << c.what;
        EXPECT_EQ(r.right, c.expected.right) << c.what;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
    }
}

struct TipHarness : ControlHarness {
    TipHarness() { window.RenderFrame(tick); }  // measures the 800 x 600 client
    CSTip& Tip() { return *window.TipLayer(); }
    // Measured with the painter instead of fixed, so the height checks do not depend on one font
    // size.
    int LineHeight()
    {
        PixelBuffer8 one;
        EXPECT_EQ(UIResource().Painter().RenderText(u"X", one), 1);
        return one.height;
    }
};

TEST(Tip, EscapedLineBreakGivesTwoLinesAndNamesStayOnOne)
{
    TipHarness h;
    CSTip& tip = h.Tip();
    const int line = h.LineHeight();

    ASSERT_TRUE(tip.SetText(u"first\\nsecond line"));
    EXPECT_EQ(tip.textImage.height, 2 * line);
    PixelBuffer8 wider;
    ASSERT_EQ(UIResource().Painter().RenderText(u"second line", wider), 1);
    // The image is as wide as its widest line; padding is added only to the tip's rectangle.
    EXPECT_EQ(tip.textImage.width, wider.width);

    // The path holds a backslash and an n, which would break the line if the second argument did
    // not keep the text literal.
    ASSERT_TRUE(tip.SetText(u"/photos/new\\nights.jpg", true));  // a literal name
    EXPECT_EQ(tip.textImage.height, line);
    ASSERT_TRUE(tip.SetText(u"/photos/a\\b.jpg"));
    EXPECT_EQ(tip.textImage.height, line);

    // The same text again keeps the image it has.
    const uint8_t* before = tip.textImage.pixels;
    ASSERT_TRUE(tip.SetText(u"/photos/a\\b.jpg"));
    EXPECT_EQ(tip.textImage.pixels, before);

    ASSERT_TRUE(tip.SetText(u""));
    // Empty text is accepted, yet leaves nothing to show.
    EXPECT_FALSE(tip.HasContent());
}

TEST(Tip, ShownInsideTheWindowAndDrawnWithItsText)
{
    TipHarness h;
    CSTip& tip = h.Tip();
    EXPECT_FALSE(tip.visible);

    h.window.Tips().ShowText(790, 590, u"near the corner");
    ASSERT_TRUE(tip.visible);
    const Rect r = tip.GetRect();
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    EXPECT_EQ(r.Width(), tip.textImage.width + CSTip::kPadding);
    EXPECT_EQ(r.Height(), tip.textImage.height + CSTip::kPadding);

    h.window.RenderFrame(h.tick += 50);
    ASSERT_TRUE(tip.backBuffer.pixels);
    // Some text pixel took the text grey.
    bool textPainted = false;
    // Blended glyph edges can take other values, so one pixel with the exact grey in blue and red
    // is enough.
    for (int y = 0; y < tip.backBuffer.height && !textPainted; ++y)
        for (int x = 0; x < tip.backBuffer.width; ++x)
            textPainted |= tip.backBuffer.At(x, y)[2] == 0xEB && tip.backBuffer.At(x, y)[0] == 0xEB;
    EXPECT_TRUE(textPainted);

    // Shown again to the left of a point.
    h.window.Tips().ShowText(300, 100, u"left", true);
    // With the last argument true, x is the tip's right edge, whatever the width of the text.
    EXPECT_EQ(tip.GetRect().right, 300);
    EXPECT_EQ(tip.GetRect().top, 100);

    // Hiding also frees the drawn pixels and drops the content, so a later tip has to bring its
    // own.
    h.window.Tips().Hide();
    EXPECT_FALSE(tip.visible);
    EXPECT_FALSE(tip.backBuffer.pixels);
    EXPECT_FALSE(tip.HasContent());
}

TEST(Tip, ImageTipIsSizedToThePictureAndShownUnchanged)
{
    TipHarness h;
    CSTip& tip = h.Tip();
    PixelBuffer8 picture;
    ASSERT_EQ(picture.Create(30, 20), 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t* p = picture.At(x, y);
            p[0] = 10, p[1] = 20, p[2] = 200, p[3] = 255;
        }
    h.window.Tips().ShowImage(795, 10, picture);
    ASSERT_TRUE(tip.visible);
    // 795 + 30 = 825 passes the edge by 25, so left moves to 770. Unlike text, a picture gets no
    // padding: the rectangle is exactly 30 x 20.
    EXPECT_EQ(tip.GetRect(), Rect(770, 10, 800, 30));
    h.window.RenderFrame(h.tick += 50);
    ASSERT_TRUE(tip.backBuffer.pixels);
    const uint8_t* p = tip.backBuffer.At(15, 10);
    EXPECT_EQ(p[0], 10);
    EXPECT_EQ(p[2], 200);
    EXPECT_EQ(p[3], 255);

    // A text tip afterwards replaces the picture.
    h.window.Tips().ShowText(10, 10, u"text");
    EXPECT_FALSE(tip.image.pixels);
    EXPECT_TRUE(tip.textImage.pixels);
}

TEST(Tip, ControlTipsGoThroughTheWindowsTipLayer)
{
    FakeWindowBackend backend(640, 480, 96);
    CRenderWindow window(&backend);
    ASSERT_EQ(window.OnCreate(), 1);
    ASSERT_EQ(window.OnInitDialog(false), 1);
    window.RenderFrame(1000);
    window.ShowControlTip(u"a hint", 630, 20);
    ASSERT_TRUE(window.TipLayer()->visible);
    // The hint needs more than the 10 pixels right of 630, so the tip is pushed back to this
    // window's own edge at 640.
    EXPECT_EQ(window.TipLayer()->GetRect().right, 640);
    window.HideControlTip();
    EXPECT_FALSE(window.TipLayer()->visible);
    window.OnDestroy();
}

}  // namespace
