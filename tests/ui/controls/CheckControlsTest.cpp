/*
 * Runs checkbox, radio and static text controls against a harness window and checks their state,
 * the messages they post and the pixels they draw. The fixture sets up one parent, and the tests
 * hand it controls that live on their own stacks, so the parent's child list must be emptied
 * before those controls go. Input is sent by calling the handlers directly, then the queue is
 * pumped and the parent's recorded messages are read. The drawing tests render a frame and inspect
 * the control's back buffer, whose pixels are stored as B, G, R, A.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/ControlHarness.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSRatioButton.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr uint32_t kSpace = 32;

struct CheckControlsTest : ::testing::Test {
    void SetUp() override { h_.MakeParent(); }
    // The controls are locals of the test body and are already destroyed here, while the parent
    // was given their addresses.
    void TearDown() override { h_.parent.children.clear(); }
    // Returns void because gtest's ASSERT macros need that in a helper.
    void Make(CSCheckBox& c, int id, int enabled)
    {
        // Rows are 30 apart and 24 high, so ids never overlap: id 1 starts at y 40, id 12 at y
        // 370.
        const Rect r = Rect::FromSize(10, 10 + 30 * id, 200, 24);
        ASSERT_EQ(c.Create(&h_.parent, &h_.window, id, 2, r), 1);
        ASSERT_TRUE(c.SetCaption(u"Keep the original", r));
        c.enabled = enabled;
        h_.parent.AddChild(&c);
    }
    ControlHarness h_;
};

TEST_F(CheckControlsTest, ClicksAndSpaceFollowTheRulesOfEachKind)
{
    struct Case {
        bool radio;
        int enabled, startChecked;
        bool useKey;
        int endChecked;
        int posted;  // -1: nothing posted, else the state posted
    };
    // The rules: a checkbox flips on every click or space. A radio goes from off to on, but when
    // already on it stays on and posts nothing. A disabled control of either kind keeps its state
    // and posts nothing.
    const Case cases[] = {
        {false, 1, 0, false, 1, 1}, {false, 1, 1, false, 0, 0}, {false, 1, 0, true, 1, 1},
        {false, 1, 1, true, 0, 0},  {false, 0, 0, false, 0, -1}, {false, 0, 1, true, 1, -1},
        {true, 1, 0, false, 1, 1},  {true, 1, 1, false, 1, -1},  {true, 1, 0, true, 1, 1},
        {true, 1, 1, true, 1, -1},  {true, 0, 0, false, 0, -1},  {true, 0, 0, true, 0, -1},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << id);
        CSCheckBox box;
        CSRatioButton radio;
        // Both operands are lvalues, so this refers to the chosen object itself and makes no
        // sliced copy; the radio keeps its own overrides.
        CSCheckBox& control = c.radio ? radio : box;
        // The trace above was built before this increment, so "case 0" in a failure is the first
        // table row and has control id 1.
        Make(control, ++id, c.enabled);
        control.checked = c.startChecked;
        // The recorder is shared by all rows; without this a message from the row before would be
        // counted again.
        h_.parent.received.clear();
        if (c.useKey) {
            // The key is reported as handled even when the control is disabled, as the two
            // disabled rows with useKey show.
            EXPECT_EQ(control.OnKeyDown(kSpace, 1, 0), 1);
        } else {
            // The button press alone must toggle; no release is sent.
            control.OnLButtonDown(5, 5, 0);
        }
        h_.Pump();
        EXPECT_EQ(control.checked, c.endChecked);
        if (c.posted < 0) {
            EXPECT_EQ(h_.parent.Count(SPM_CHECK_TOGGLE), 0u);
        } else {
            // ASSERT, since received[0] below must not be read from an empty list.
            ASSERT_EQ(h_.parent.Count(SPM_CHECK_TOGGLE), 1u);
            EXPECT_EQ(h_.parent.received[0].wParam, id);
            EXPECT_EQ(h_.parent.received[0].lParam, c.posted);
            EXPECT_EQ(h_.parent.received[0].senderSerial, control.serial);
        }
        // Must come before the end of the iteration, when box and radio are destroyed.
        h_.parent.children.clear();
    }
}

TEST_F(CheckControlsTest, ValueTextRoundTrips)
{
    CSCheckBox box;
    Make(box, 1, 1);
    std::u16string v;
    box.GetValueText(v, 8);
    EXPECT_EQ(v, u"0");
    box.SetValueText(u"1");
    box.GetValueText(v, 8);
    EXPECT_EQ(v, u"1");
    EXPECT_EQ(box.checked, 1);
    box.SetValueText(u"0");
    EXPECT_EQ(box.checked, 0);
}

TEST_F(CheckControlsTest, DrawsTheCellOfItsStateAndTheCaptionColour)
{
    CSCheckBox box;
    Make(box, 1, 1);
    // The strip holds the off cell first and the on cell right after it.
    const PixelBuffer8* on = UIResource().Painter().controlStrip.Get(CUIPainter::kCellCheckBox + 1);
    const PixelBuffer8* off = UIResource().Painter().controlStrip.Get(CUIPainter::kCellCheckBox);
    ASSERT_TRUE(on && off);
    // Counts the cell's opaque pixels whose red differs from the buffer, with the cell placed at
    // (2, 2). Translucent pixels are left out because their result depends on the background.
    auto differs = [&](const PixelBuffer8& cell) {
        int n = 0;
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x) n += cell.At(x, y)[3] == 255 && cell.At(x, y)[2] != box.backBuffer.At(x + 2, y + 2)[2];
        return n;
    };
    box.checked = 1;
    h_.Frame(box);
    EXPECT_EQ(differs(*on), 0);
    // Shows that the comparison can tell the two cells apart, so the zero above means something.
    EXPECT_GT(differs(*off), 0);
    // Caption ink: enabled light grey, disabled dark grey.
    auto brightest = [&]() {
        // Starts at x 28, right of the box cell, so only the caption and its background count.
        int m = 0;
        for (int y = 0; y < box.backBuffer.height; ++y)
            for (int x = 28; x < box.backBuffer.width; ++x) m = std::max<int>(m, box.backBuffer.At(x, y)[2]);
        return m;
    };
    EXPECT_EQ(brightest(), 0xEB);
    box.enabled = 0;
    // The field is written directly, so the full redraw has to be asked for.
    box.wholeDirty = 1;
    h_.Frame(box);
    EXPECT_EQ(brightest(), 0x40);
}

TEST_F(CheckControlsTest, StaticTextDrawsRulesWhenThin)
{
    struct Case {
        int w, h;
        bool horizontal;
        int lines;
    };
    for (const Case& c : {Case{300, 1, true, 1}, Case{300, 2, true, 2}, Case{1, 40, false, 1}, Case{3, 40, false, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        CSStaticText rule;
        ASSERT_EQ(rule.Create(&h_.parent, 9, u"ignored", 0, 0, c.w, c.h), 1);
        h_.Frame(rule);
        const PixelBuffer8& img = rule.backBuffer;
        // The first pixel is grey 0x80, the far end black; only the rule lines are touched.
        for (int line = 0; line < 2; ++line) {
            const uint8_t* first = c.horizontal ? img.At(0, std::min(line, c.h - 1)) : img.At(std::min(line, c.w - 1), 0);
            if (line < c.lines) {
                EXPECT_EQ(first[3], 255);
                EXPECT_NEAR(first[2], 0x80, 2);
                const uint8_t* last = c.horizontal ? img.At(c.w - 1, line) : img.At(line, c.h - 1);
                EXPECT_LT(last[2], 0x10);
            }
        }
        if (c.lines == 1 && (c.horizontal ? c.h : c.w) > 1) {
            EXPECT_EQ(c.horizontal ? img.At(0, 1)[3] : img.At(1, 0)[3], 0);
        }
    }
}

TEST_F(CheckControlsTest, StaticTextShowsItsTextCentredVertically)
{
    CSStaticText text;
    ASSERT_EQ(text.Create(&h_.parent, 9, u"first line\r\nsecond line", 0, 0, 300, 100), 1);
    ASSERT_NE(text.textImage.pixels, nullptr);
    EXPECT_GE(text.textImage.height, 2 * 12);  // two lines
    h_.Frame(text);
    int top = -1, bottom = -1, left = 1000;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            if (text.backBuffer.At(x, y)[3] > 128) {
                if (top < 0) top = y;
                bottom = y;
                left = std::min(left, x);
                EXPECT_LE(text.backBuffer.At(x, y)[2], 0xA0);
            }
    ASSERT_GE(top, 0);
    // Ink centred in 100 rows gives top + bottom near 100, for example 36 + 62 = 98. The tolerance
    // of 14 on the sum lets the ink sit 7 rows off centre, as a font's empty rows above and below
    // differ.
    EXPECT_NEAR(top + bottom, 100, 14);
    EXPECT_LT(left, 4);
    std::u16string v;
    text.GetValueText(v, 64);
    EXPECT_EQ(v, u"first line\r\nsecond line");
    ASSERT_EQ(text.SetText(u"x"), 1);
    text.GetValueText(v, 64);
    EXPECT_EQ(v, u"x");
}

TEST_F(CheckControlsTest, ACaptionsAccentsShowAboveItsCapitals)
{
    // "Beim Öffnen" beside "Beim Offnen": the same caption but for the dots,
    // which must show above the top of the "O", within the box's own rows.
    const auto topInk = [](const PixelBuffer8& b, int& pixels) {
        int top = -1;
        pixels = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 28; x < b.width; ++x)
                if (b.At(x, y)[2] > 128) {
                    ++pixels;
                    if (top < 0) top = y;
                }
        return top;
    };
    int tops[2], inks[2];
    const char16_t* captions[2] = {u"Beim Offnen", u"Beim \u00D6ffnen"};
    for (int i = 0; i < 2; ++i) {
        // This box is never added to the parent and is rendered directly, so there is no child to
        // remove.
        CSCheckBox box;
        const Rect r = Rect::FromSize(10, 10, 200, 24);
        ASSERT_EQ(box.Create(&h_.parent, &h_.window, 1, 2, r), 1);
        ASSERT_TRUE(box.SetCaption(captions[i], r));
        box.wholeDirty = 1;
        box.Render(1000);
        ASSERT_TRUE(box.backBuffer.pixels);
        tops[i] = topInk(box.backBuffer, inks[i]);
    }
    ASSERT_GE(tops[0], 0);
    EXPECT_LT(tops[1], tops[0]);  // the dots rise above the "O" and the "B"
    // topInk gives -1 for a caption without ink, which would pass the comparison above.
    EXPECT_GE(tops[1], 0);
    EXPECT_GT(inks[1], inks[0]);
}

}  // namespace
