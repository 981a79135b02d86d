// The tab frame with its tab row along the bottom edge (the album's side
// frame): where its pages and tabs lie, and that clicks and keys switch them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/sprites/AnimationSwitch.h"

namespace {

struct VerticalTabFrameTest : ::testing::Test {
    void SetUp() override
    {
        saved = g_animationOn.exchange(0);
        h_.MakeParent();
        ASSERT_EQ(frame.Create(&h_.parent, &h_.window, 20, 0, 0, 280, 500, 1), 1);
        h_.parent.AddChild(&frame);
        frame.SetPosition(0, 0, 280, 500);
        for (const char16_t* c : {u"Folders", u"Search"}) {
            pages.push_back(std::make_unique<CSTabPage>(c));
            ASSERT_GE(frame.AddPage(pages.back().get()), 0);
        }
        frame.SetPosition(0, 0, 280, 500);
    }
    void TearDown() override
    {
        frame.Release(0);
        h_.parent.children.clear();
        g_animationOn = saved;
    }
    int TabCentreX(int index)
    {
        int l = 0, r = 0;
        frame.GetTabSpan(index, &l, &r);
        return frame.stripLeft + (l + r) / 2;
    }
    ControlHarness h_;
    CSVerticalTabFrame frame;
    std::vector<std::unique_ptr<CSTabPage>> pages;
    int saved = 1;
};

TEST_F(VerticalTabFrameTest, TabsLieAlongTheBottomAndPagesAboveThem)
{
    EXPECT_EQ(frame.tabRowTop, 465);
    EXPECT_EQ(frame.tabRowBottom, 497);
    for (const auto& page : pages) EXPECT_EQ(page->GetRect(), Rect(10, 10, 270, 460));
    // The tabs answer in the bottom row, not where a top row would be.
    EXPECT_EQ(frame.TabFromPoint(TabCentreX(1), 480), 1);
    EXPECT_EQ(frame.TabFromPoint(TabCentreX(1), 16), -1);
    EXPECT_EQ(frame.GetFocusRect(), Rect(frame.stripLeft - 8, 467, frame.stripRight + 8, 495));
    // Laid out again at another height, the row follows the bottom edge.
    frame.SetPosition(0, 0, 280, 300);
    EXPECT_EQ(frame.tabRowTop, 265);
    EXPECT_EQ(pages[0]->GetRect(), Rect(10, 10, 270, 260));
}

TEST_F(VerticalTabFrameTest, ClicksOnTheBottomRowAndArrowKeysSwitchPages)
{
    EXPECT_EQ(frame.selected, 0);
    const int x = TabCentreX(1);
    frame.OnMouseMove(x, 480, 0);
    frame.OnLButtonDown(x, 480, 0);
    frame.OnLButtonUp(x, 480, 0);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_TRUE(pages[1]->visible);
    EXPECT_FALSE(pages[0]->visible);
    // A click up where a top row would be does not switch.
    const int x0 = TabCentreX(0);
    frame.OnLButtonDown(x0, 16, 0);
    frame.OnLButtonUp(x0, 16, 0);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(frame.OnKeyDown(37, 1, 0), 1);  // left
    EXPECT_EQ(frame.selected, 0);
    EXPECT_EQ(frame.OnKeyDown(40, 1, 0), 1);  // down
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(frame.OnKeyDown(39, 1, 0), 1);  // right: already the last
    EXPECT_EQ(frame.selected, 1);
}

}  // namespace
