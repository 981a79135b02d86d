/*
 * Checks where a panel places an item's icon and caption, and how CPanelSprite handles mouse
 * input, glow, tips and caption changes. The placement rules are a plain function tested over a
 * table. The other tests run a panel against a harness parent and window: mouse calls make the
 * panel post messages, Frame advances its animation, and Pump delivers what was posted to the
 * parent's received list. Pump therefore has to come before that list is read.
 */
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/controls/CPanelSprite.h"

namespace {

TEST(PanelPlacement, LayoutRules)
{
    const Rect item(100, 50, 200, 110);  // 100 x 60
    struct Case {
        int layout, iw, ih, cw, ch;
        bool icon, caption;
        int iconX, iconY, captionX, captionY;
    };
    // A gap of 10 pixels separates icon and caption, and the pair is centred as one block. In the
    // second row the stacked block is 32 + 10 + 14 = 56 high, so the icon starts 2 below the
    // item's top and the caption 42 below the icon's top.
    const Case cases[] = {
        // Automatic: side by side when the width allows (16 + 40 + 10 < 100).
        {0, 16, 16, 40, 14, true, true, 100 + (100 - 66) / 2, 50 + 22, 100 + 17 + 26, 50 + 23},
        // Automatic: too wide for side by side, stacked (32 + 14 + 10 < 60).
        {0, 32, 32, 70, 14, true, true, 100 + 34, 50 + 2, 100 + 15, 50 + 2 + 42},
        // Automatic: neither fits: the icon is dropped, the caption centred.
        {0, 40, 40, 70, 14, false, true, 0, 0, 100 + 15, 50 + 23},
        // Side by side only, not enough width: caption alone.
        {1, 32, 32, 70, 14, false, true, 0, 0, 100 + 15, 50 + 23},
        // Stacked only, even when side by side would fit.
        {2, 16, 16, 40, 14, true, true, 100 + 42, 50 + 10, 100 + 30, 50 + 36},
        // An icon larger than the item is never drawn.
        {0, 120, 20, 0, 0, false, false, 0, 0, 0, 0},
        // Icon alone: centred.
        {0, 20, 20, 0, 0, true, false, 140, 70, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " icon " << c.iw << " caption " << c.cw);
        const PanelPlacement p = PlacePanelItem(item, c.layout, c.iw, c.ih, c.cw, c.ch);
        EXPECT_EQ(p.drawIcon, c.icon);
        EXPECT_EQ(p.drawCaption, c.caption);
        // Coordinates of a part that is not drawn are not compared; the zeros in those rows are
        // fillers.
        if (c.icon) {
            EXPECT_EQ(p.iconX, c.iconX);
            EXPECT_EQ(p.iconY, c.iconY);
        }
        if (c.caption) {
            EXPECT_EQ(p.captionX, c.captionX);
            EXPECT_EQ(p.captionY, c.captionY);
        }
    }
}

// Three items of 100 x 60 fill the panel side by side, so x = 30, 150 or 250 picks item 11, 12 or
// 13.
struct PanelTest : ::testing::Test {
    void SetUp() override
    {
        // The parent's origin is not zero, so a tip position that left it out would fail.
        h_.MakeParent(10, 20);
        ASSERT_EQ(panel.Create(&h_.parent, &h_.window, 5, 1, Rect(0, 0, 300, 60)), 1);
        h_.parent.AddChild(&panel);
        ASSERT_EQ(panel.AddItem(11, 1, u"Open", u"Open a photo", nullptr, 0, 0, 100, 60), 1);
        ASSERT_EQ(panel.AddItem(12, 3, u"Label", nullptr, nullptr, 100, 0, 200, 60), 1);
        ASSERT_EQ(panel.AddItem(13, 1, u"Save", nullptr, nullptr, 200, 0, 300, 60), 1);
    }
    // panel is declared after h_ and is destroyed first, so the child list is emptied while the
    // panel still exists.
    void TearDown() override { h_.parent.children.clear(); }
    ControlHarness h_;
    CPanelSprite panel;
};

TEST_F(PanelTest, PressAndReleaseOnTheItemClicksWithTheItemPoint)
{
    panel.OnLButtonDown(30, 40, 0);
    panel.OnLButtonUp(30, 40, 0);
    h_.Pump();
    ASSERT_EQ(h_.parent.received.size(), 2u);
    EXPECT_EQ(h_.parent.received[0].id, SPM_PANEL_PRESS);
    EXPECT_EQ(h_.parent.received[0].wParam, 11);
    EXPECT_EQ(h_.parent.received[1].id, SPM_PANEL_CLICK);
    EXPECT_EQ(h_.parent.received[1].wParam, 11);
    // The point is packed with y in the high 16 bits and x in the low 16: 2621440 + 30 = 2621470.
    // Item 11 starts at the panel's corner, so item and panel coordinates coincide here.
    EXPECT_EQ(h_.parent.received[1].lParam, (40 << 16) + 30);
    panel.OnLButtonDblClk(30, 40, 0);
    h_.Pump();
    EXPECT_EQ(h_.parent.Count(SPM_PANEL_DBLCLK), 1u);
}

TEST_F(PanelTest, PressMoveOffReleaseSendsOnlyThePress)
{
    panel.OnLButtonDown(30, 40, 0);
    // The release lands on item 13 although the press was on item 11, so neither of them reports a
    // click.
    panel.OnMouseMove(250, 40, 0);
    panel.OnLButtonUp(250, 40, 0);
    panel.EnableItem(13, false);
    panel.OnLButtonDown(250, 40, 0);
    panel.OnLButtonUp(250, 40, 0);  // a disabled item reports its press only
    h_.Pump();
    EXPECT_EQ(h_.parent.Count(SPM_PANEL_PRESS), 2u);
    EXPECT_EQ(h_.parent.Count(SPM_PANEL_CLICK), 0u);
}

TEST_F(PanelTest, GlowRisesToFullInFourFramesThenTheTipShows)
{
    panel.OnMouseMove(30, 40, 0);
    EXPECT_EQ(h_.window.captured, &panel);
    for (int frame = 1; frame <= 4; ++frame) {
        h_.Frame(panel);
        EXPECT_EQ(panel.items[0]->hoverLevel, 32 * frame);
    }
    h_.Pump();
    ASSERT_EQ(h_.window.tips.size(), 1u);
    EXPECT_EQ(h_.window.tips[0].text, u"Open a photo");
    // The parent's origin (10, 20) plus the item's right and bottom edges (100, 60) puts the tip
    // at (110, 80).
    EXPECT_EQ(h_.window.tips[0].x, 10 + 100);
    EXPECT_EQ(h_.window.tips[0].y, 20 + 60);

    // A label never glows and keeps the arrow cursor, yet reports presses.
    const int hands = h_.window.handCursors;
    panel.OnMouseMove(150, 30, 0);
    EXPECT_EQ(h_.window.handCursors, hands);
    h_.Frame(panel);
    // The glow falls at the rate it rose: one frame away from the item takes 128 down to 96.
    EXPECT_EQ(panel.items[0]->hoverLevel, 96);
    EXPECT_EQ(panel.backBuffer.At(150, 5)[2], 0);  // the gradient's black top, no glow
    panel.OnLButtonDown(150, 30, 0);
    h_.Pump();
    EXPECT_EQ(h_.parent.Count(SPM_PANEL_PRESS), 1u);

    panel.OnMouseMove(400, 30, 0);
    EXPECT_EQ(h_.window.captured, nullptr);
}

TEST_F(PanelTest, CheckedItemsGlowEvenWhenDisabled)
{
    panel.CheckItem(13, true);
    panel.EnableItem(13, false);
    h_.Frame(panel);
    // The mouse is not over item 13, so this glow comes from the checked state alone. The integer
    // result is 138.
    EXPECT_EQ(panel.backBuffer.At(205, 2)[2], 160 * 220 / 255);
    panel.UncheckAll();
    // Set by hand so that the pixel check does not rest on UncheckAll asking for the redraw
    // itself.
    panel.wholeDirty = 1;
    h_.Frame(panel);
    EXPECT_EQ(panel.backBuffer.At(205, 2)[2], 0);
    // Starting at -1 shows that a failed search still writes the index: it ends at 3, the item
    // count, one past the last valid index.
    int index = -1;
    EXPECT_EQ(panel.FindItem(99, &index), nullptr);
    EXPECT_EQ(index, 3);
}

TEST_F(PanelTest, ACaptionTooWideIsWrapped)
{
    // The caption image may use 50 of the item's 60 pixels, so the text has to break; a height of
    // 24 or more means at least two lines of 12.
    ASSERT_EQ(panel.AddItem(14, 1, u"Adjust all photos", nullptr, nullptr, 0, 0, 60, 60), 1);
    const PixelBuffer8& img = panel.items.back()->captionImage;
    EXPECT_LE(img.width, 50);
    EXPECT_GE(img.height, 2 * 12);
}

TEST_F(PanelTest, ANewCaptionIsDrawnAndTheSameOneLeavesThePanelAsItWas)
{
    PanelItem* label = panel.FindItem(12);
    ASSERT_NE(label, nullptr);
    const int oldWidth = label->captionImage.width;
    // Cleared first, because a flag left over from adding the items would let the check below pass
    // by itself.
    panel.wholeDirty = 0;
    ASSERT_EQ(panel.SetItemCaption(12, u"A much longer label"), 1);
    EXPECT_EQ(std::u16string_view(label->caption), u"A much longer label");
    EXPECT_GT(label->captionImage.width, oldWidth);
    EXPECT_EQ(panel.wholeDirty, 1);

    // An equal pixel pointer is taken as the sign that the image was kept. Setting the same text
    // still returns 1; an unknown id returns 0.
    const uint8_t* picture = label->captionImage.pixels;
    panel.wholeDirty = 0;
    ASSERT_EQ(panel.SetItemCaption(12, u"A much longer label"), 1);
    EXPECT_EQ(label->captionImage.pixels, picture);
    EXPECT_EQ(panel.wholeDirty, 0);
    EXPECT_EQ(panel.SetItemCaption(99, u"none"), 0);
}

}  // namespace
