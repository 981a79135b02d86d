/*
 * Checks which panes a CSVerticalFrames keeps open and where it puts them, mostly by clicking
 * headers and comparing the expanded flags and header positions. The Accordion fixture gives each
 * test the same four panes, so the expected positions follow from one sum: an 8 px margin, 20 px
 * for each header and the heights of the open pages above.
 */
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/views/CSVerticalFrames.h"

namespace {

// Four panes (heights 120, 200, 120, 180; priorities 3, 5, 4, 2) in a frame
// 600 px high: 504 px free for the pages.
struct Accordion {
    Accordion()
    {
        harness.MakeParent();
        EXPECT_EQ(frame.Create(&harness.parent, &harness.window, 5, 1, Rect::FromSize(0, 0, 300, 600)), 1);
        harness.parent.AddChild(&frame);
        const int heights[] = {120, 200, 120, 180};
        const int priorities[] = {3, 5, 4, 2};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame.AddPane(&pages[i], priorities[i], heights[i]), i);
    }
    ~Accordion() { harness.parent.RemoveChild(&frame); }
    std::vector<int> Open() const
    {
        std::vector<int> out;
        for (const VerticalPane& p : frame.panes) out.push_back(p.expanded);
        return out;
    }
    std::vector<int> HeaderTops() const
    {
        std::vector<int> out;
        for (const VerticalPane& p : frame.panes) out.push_back(p.headerTop);
        return out;
    }
    // The first move puts the hover on the header before the press. A different upY makes the
    // release land elsewhere, for presses that are given up.
    void Click(int x, int downY, int upY)
    {
        frame.OnMouseMove(x, downY, 0);
        frame.OnLButtonDown(x, downY, 0);
        frame.OnMouseMove(x, upY, 0);
        frame.OnLButtonUp(x, upY, 0);
    }
    ControlHarness harness;
    // Declared before frame, so the pages outlive the frame that points to them. The constructor
    // adds four, and the fifth is for a test to add.
    CSTabPage pages[5] = {CSTabPage(u"Tools"), CSTabPage(u"Layers"), CSTabPage(u"Masks"), CSTabPage(u"History"),
                          CSTabPage(u"Huge")};
    CSVerticalFrames frame;
};

TEST(VerticalFrames, FreshLayoutOpensTheHighestPrioritiesThatFit)
{
    Accordion a;
    // By priority the heights 200, 120 and 120 make 440 of the 504 px. The last pane's 180 would
    // make 620, so it stays closed.
    EXPECT_EQ(a.Open(), (std::vector<int>{1, 1, 1, 0}));
    // A closed pane still takes its header's 20 px. The second header is at 8 + 20 + 120 = 148,
    // the third at 148 + 20 + 200 = 368.
    EXPECT_EQ(a.HeaderTops(), (std::vector<int>{8, 148, 368, 508}));
    EXPECT_EQ(a.pages[1].GetRect(), Rect::FromSize(8, 168, 284, 200));
    EXPECT_TRUE(a.pages[2].visible);
    EXPECT_FALSE(a.pages[3].visible);
    EXPECT_EQ(a.frame.AddPane(&a.pages[1], 9, 10), 1) << "a page already there keeps its pane";
    EXPECT_EQ(a.frame.IndexOfPane(&a.pages[4]), -1);

    a.harness.Frame(a.frame);
    const uint8_t* header = a.frame.backBuffer.At(10, 8);
    EXPECT_EQ(header[0], 64);
    EXPECT_EQ(header[3], 200);
    a.frame.OnMouseMove(20, 10, 0);  // hovering the first header brightens it
    EXPECT_EQ(a.frame.hoveredHeader, 0);
    a.harness.Frame(a.frame);
    EXPECT_EQ(a.frame.backBuffer.At(10, 8)[3], 230);
    EXPECT_EQ(a.frame.backBuffer.At(10, 148)[3], 200);
}

TEST(VerticalFrames, OpeningAPaneClosesTheLowestPriorityUntilItFits)
{
    Accordion a;
    a.Click(20, 510, 512);  // the closed history header
    // Opening history needs 440 + 180 = 620 px. Closing the first pane, priority 3, brings that to
    // 500, which fits. History has the lowest priority of all, but the pane being opened is not a
    // candidate for closing.
    EXPECT_EQ(a.Open(), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(a.HeaderTops(), (std::vector<int>{8, 28, 248, 388}));
    EXPECT_FALSE(a.pages[0].visible);
    EXPECT_EQ(a.pages[3].GetRect(), Rect::FromSize(8, 408, 284, 180));
}

TEST(VerticalFrames, APaneTallerThanTheFreeHeightNeverOpens)
{
    Accordion a;
    ASSERT_EQ(a.frame.AddPane(&a.pages[4], 1, 600), 4);
    const auto before = a.Open();
    // A fifth header leaves 484 px, less than the 600 this pane wants.
    EXPECT_LT(a.frame.Layout(4), 1);
    EXPECT_EQ(a.Open(), before) << "nothing is closed for a pane that cannot open";
    EXPECT_FALSE(a.pages[4].visible);
}

TEST(VerticalFrames, HeaderClicksCloseAndAbandonedPressesDoNothing)
{
    Accordion a;
    a.Click(20, 150, 150);  // the open layers pane
    // The open pages now take 240 px, so history would fit, but closing a pane does not open
    // another.
    EXPECT_EQ(a.Open(), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(a.HeaderTops(), (std::vector<int>{8, 148, 168, 308}));
    EXPECT_FALSE(a.pages[1].visible);

    a.Click(20, 170, 250);  // pressed on a header, released on a page
    EXPECT_EQ(a.Open(), (std::vector<int>{1, 0, 1, 0}));
    a.Click(20, 170, 150);  // released on another header
    EXPECT_EQ(a.Open(), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(a.frame.pressedHeader, -1);
}

}  // namespace
