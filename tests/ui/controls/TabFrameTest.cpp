#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ui/ControlHarness.h"
#include "platform/system/SystemInfo.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/controls/CSTabFrame.h"
#include "support/Deadline.h"

namespace tabframetest {

namespace {

class CountingPage : public CSTabPage {
public:
    using CSTabPage::CSTabPage;
    int OnActivate() override
    {
        ++activations;
        return allow;
    }
    void OnDeactivate() override { ++deactivations; }
    int OnSpriteMessage(const SpriteMessage& msg) override
    {
        if (msg.id == SPM_BROADCAST) ++broadcasts;
        return CSTabPage::OnSpriteMessage(msg);
    }
    int activations = 0, deactivations = 0, allow = 1, broadcasts = 0;
};

// A frame whose transitions can be forced on (no real render thread in the
// tests) and whose new-page picture can be made to fail.
class TestFrame : public CSTabFrame {
public:
    bool CanPlayTransition() override
    {
        // With `drawsLeft` set, the frame can draw for that many more asks.
        const bool can = drawsLeft < 0 ? drawable.load() : drawsLeft-- > 0;
        if (!can) ++refusals;
        return can;
    }
    int Snapshot(PixelBuffer8& image, CSTabPage* page) override
    {
        if (failNewSnapshot && &image == &newSnapshot) return 0;
        ++snapshots;
        return CSTabFrame::Snapshot(image, page);
    }
    std::atomic<bool> drawable{false};  // changed from another thread in one test
    int drawsLeft = -1;
    int refusals = 0;
    bool failNewSnapshot = false;
    int snapshots = 0;
};


struct TabFrameTest : ::testing::Test {
    void SetUp() override
    {
        h_.MakeParent();
        ASSERT_EQ(frame.Create(&h_.parent, &h_.window, 20, 0, 0, 400, 300, 1), 1);
        h_.parent.AddChild(&frame);
    }
    void TearDown() override
    {
        frame.Release(0);
        h_.parent.children.clear();
    }
    void AddPages(std::initializer_list<const char16_t*> captions)
    {
        for (const char16_t* c : captions) {
            pages.push_back(std::make_unique<CountingPage>(c));
            ASSERT_GE(frame.AddPage(pages.back().get()), 0);
        }
    }
    // Selects a page as the UI thread does, from a thread of its own, and
    // waits for the call to return: a wait inside it that never ends fails
    // here at the tests' common deadline (the turn is then ended from
    // outside, so the test does not hang).
    int SelectAndReturn(CSTabPage* page)
    {
        auto call = std::async(std::launch::async, [this, page] { return frame.SelectPage(page, 0); });
        if (call.wait_until(testsupport::Deadline().When()) != std::future_status::ready) {
            ADD_FAILURE() << "SelectPage did not return within " << testsupport::kWaitLimit.count() << " s";
            frame.drawable = false;
            frame.animation = 0;
        }
        return call.get();
    }
    // The common deadline as the turn's wait margin: the turn's wait then
    // ends on its last frame, however slowly the frames come.
    static constexpr uint32_t kCommonWaitMs =
        uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kWaitLimit).count());
    ControlHarness h_;
    TestFrame frame;
    std::vector<std::unique_ptr<CountingPage>> pages;
};

TEST_F(TabFrameTest, FirstPageShowsLaterPagesWaitHidden)
{
    AddPages({u"Folders", u"Search", u"Tags"});
    EXPECT_EQ(frame.selected, 0);
    EXPECT_TRUE(pages[0]->visible);
    EXPECT_FALSE(pages[1]->visible);
    EXPECT_EQ(pages[0]->GetRect(), Rect(10, 34, 390, 290));
    EXPECT_EQ(frame.AddPage(pages[1].get()), 1);  // already there
    EXPECT_EQ(frame.nextPageId, 1003);
}

TEST_F(TabFrameTest, TabSpansFollowTheCaptionWidths)
{
    AddPages({u"A", u"Longer caption", u"Mid"});
    int l, r;
    frame.GetTabSpan(0, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, pages[0]->captionImage.width + 20);
    frame.GetTabSpan(2, &l, &r);
    EXPECT_EQ(l, pages[0]->captionImage.width + pages[1]->captionImage.width + 40);
    EXPECT_EQ(r - l, pages[2]->captionImage.width + 20);
    frame.GetTabSpan(-1, &l, &r);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(r, -1);
    // A point in the middle of tab 1's span (strip left 8, row 0..32).
    frame.GetTabSpan(1, &l, &r);
    EXPECT_EQ(frame.TabFromPoint(8 + (l + r) / 2, 16), 1);
    EXPECT_EQ(frame.TabFromPoint(8 + (l + r) / 2, 40), -1);
    frame.switchingEnabled = 0;
    EXPECT_EQ(frame.TabFromPoint(8 + (l + r) / 2, 16), -1);
}

TEST_F(TabFrameTest, CaptionsWithIcons)
{
    // Owned by the fixture: the frame still holds it when it is released.
    pages.push_back(std::make_unique<CountingPage>(u"icon:[left.png]Back"));
    CountingPage& withIcon = *pages.back();
    ASSERT_GE(frame.AddPage(&withIcon), 0);
    PixelBuffer8 arrow;
    ASSERT_EQ(LoadControlIcon(arrow, u"left.png"), 1);
    EXPECT_GT(withIcon.captionImage.width, arrow.width + 5);
    CountingPage unclosed(u"icon:[left.pngBack");
    EXPECT_EQ(frame.AddPage(&unclosed), -1);
    CountingPage missing(u"icon:[nothing.png]x");
    EXPECT_EQ(frame.AddPage(&missing), -1);
    CountingPage empty(u"");
    EXPECT_EQ(frame.AddPage(&empty), -1);
    EXPECT_EQ(frame.pages.size(), 1u);
    frame.Release(0);  // before the pages above go
}

TEST_F(TabFrameTest, ACaptionKeepsTheAccentsAboveItsCapitals)
{
    // The dots of "Ö" lie in the rows the caption keeps above its cell, with
    // the cell as tall as a caption without them.
    AddPages({u"Osterreich", u"\u00D6sterreich"});
    const PixelBuffer8& plain = pages[0]->captionImage;
    const PixelBuffer8& accented = pages[1]->captionImage;
    ASSERT_TRUE(plain.pixels && accented.pixels);
    EXPECT_EQ(accented.height, plain.height);
    ASSERT_GT(accented.rowsAbove, 0);
    const auto inkAbove = [](const PixelBuffer8& image) {
        int ink = 0;
        for (int y = -image.rowsAbove; y < 0; ++y)
            for (int x = 0; x < image.width; ++x) ink += image.At(x, y)[3] > 64;
        return ink;
    };
    EXPECT_EQ(inkAbove(plain), 0);
    EXPECT_GT(inkAbove(accented), 0);
}

TEST_F(TabFrameTest, WithAnimationsOffPagesSwitchAtOnceAndNotify)
{
    AnimationOff off(0);
    AddPages({u"One", u"Two", u"Three"});
    frame.drawable = true;
    EXPECT_EQ(frame.SelectPage(pages[2].get(), 0), 1);
    EXPECT_EQ(frame.selected, 2);
    EXPECT_EQ(frame.previouslySelected, 0);
    EXPECT_EQ(frame.snapshots, 0);
    EXPECT_TRUE(pages[2]->visible);
    EXPECT_FALSE(pages[0]->visible);
    EXPECT_EQ(pages[0]->deactivations, 1);
    h_.Pump();
    ASSERT_EQ(h_.parent.Count(SPM_TAB_SELCHANGE), 1u);
    // The marker jumps to the selected tab at the next frame.
    h_.Frame(frame);
    int l, r;
    frame.GetTabSpan(2, &l, &r);
    EXPECT_EQ(frame.markerLeft, l);
    EXPECT_EQ(frame.markerRight, r);
}

TEST_F(TabFrameTest, TheTurnPlaysSixFramesWhileTheCallerWaits)
{
    AnimationOff on(1);
    AddPages({u"One", u"Two", u"Three"});
    frame.drawable = true;
    frame.waitMarginMs = kCommonWaitMs;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread renderer([&] {
        while (!stop) {
            if (frame.animation & CSTabFrame::kTransition) {
                frame.Render(h_.backend.NowMs());
                ++frames;
            }
            SleepMs(5);
        }
    });
    EXPECT_EQ(frame.SelectPage(pages[2].get(), 0), 1);
    stop = true;
    renderer.join();
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(frame.direction, 0);  // toward a later page: from the right
    EXPECT_EQ(frame.animation, 0);
    EXPECT_EQ(frame.selected, 2);
    EXPECT_TRUE(pages[2]->visible);
    h_.Pump();
    EXPECT_EQ(h_.parent.Count(SPM_TAB_SELCHANGE), 1u);
    EXPECT_EQ(h_.parent.received.back().lParam, reinterpret_cast<intptr_t>(pages[2].get()));
    // The page shown gets one broadcast, also once the next frames are drawn.
    for (int i = 0; i < 3; ++i) {
        h_.Frame(frame);
        h_.Pump();
    }
    EXPECT_EQ(pages[2]->broadcasts, 1);
}

TEST_F(TabFrameTest, TheWaitIsBoundedAndSkippedWhenNothingDraws)
{
    AnimationOff on(1);
    AddPages({u"One", u"Two"});
    // Not drawable (hidden, not ready, no render thread): no pictures are
    // taken, so there is no turn to wait for.
    EXPECT_EQ(frame.SelectPage(pages[1].get(), 0), 1);
    EXPECT_EQ(frame.snapshots, 0);
    EXPECT_EQ(frame.selected, 1);

    // Drawable, but the render thread never draws: the wait ends at its
    // deadline (the turn's span), without a refusal to end it.
    frame.drawable = true;
    frame.waitMarginMs = 0;
    frame.refusals = 0;
    EXPECT_EQ(SelectAndReturn(pages[0].get()), 1);
    EXPECT_EQ(frame.snapshots, 2);
    EXPECT_EQ(frame.refusals, 0);
    EXPECT_EQ(frame.animation, 0);
    EXPECT_EQ(frame.direction, 1);
    EXPECT_EQ(frame.selected, 0);

    // The frame stops being drawable during the wait (the render thread
    // ended): the wait ends at that refusal, not at its own deadline, which
    // lies beyond the tests' common one.
    frame.waitMarginMs = 2 * kCommonWaitMs;
    frame.drawsLeft = 3;  // the choice to turn, then two rounds of the wait
    EXPECT_EQ(SelectAndReturn(pages[1].get()), 1);
    EXPECT_EQ(frame.snapshots, 4);
    EXPECT_EQ(frame.refusals, 1);
    EXPECT_EQ(frame.animation, 0);
    EXPECT_EQ(frame.direction, 0);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_TRUE(pages[1]->visible);
    EXPECT_FALSE(pages[0]->visible);
}

TEST_F(TabFrameTest, AFailedSwitchKeepsThePreviousSelection)
{
    AnimationOff on(1);
    AddPages({u"One", u"Two"});
    frame.drawable = true;
    frame.failNewSnapshot = true;
    EXPECT_EQ(frame.SelectPage(pages[1].get(), 0), 0);
    EXPECT_EQ(frame.selected, 0);
    EXPECT_EQ(frame.previouslySelected, -1);
    EXPECT_TRUE(pages[0]->visible);
    EXPECT_EQ(pages[0]->deactivations, 0);
    EXPECT_FALSE(pages[1]->visible);
    // A page that refuses to be shown.
    frame.failNewSnapshot = false;
    pages[1]->allow = 0;
    EXPECT_EQ(frame.SelectPage(pages[1].get(), 0), 0);
    EXPECT_EQ(frame.selected, 0);
    // Switching disabled refuses unless forced.
    pages[1]->allow = 1;
    frame.drawable = false;
    frame.switchingEnabled = 0;
    EXPECT_EQ(frame.SelectPage(pages[1].get(), 0), 0);
    EXPECT_EQ(frame.SelectPage(pages[1].get(), 1), 1);
}

TEST_F(TabFrameTest, RemovingPagesKeepsTheIndicesRight)
{
    AnimationOff off(0);
    AddPages({u"A", u"B", u"C", u"D"});
    frame.SelectPage(pages[3].get(), 0);
    frame.SelectPage(pages[2].get(), 0);  // previously selected: 3
    frame.RemovePage(pages[0].get());     // a lower page goes: both indices move down
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(frame.previouslySelected, 2);
    EXPECT_EQ(frame.GetSelectedPage(), pages[2].get());
    frame.RemovePage(pages[2].get());  // the selected page goes: back to the previous one
    EXPECT_EQ(frame.GetSelectedPage(), pages[3].get());
    EXPECT_TRUE(pages[3]->visible);
    EXPECT_EQ(frame.IndexOf(pages[2].get()), -1);
    frame.RemovePage(pages[2].get());  // not in the frame: ignored
    EXPECT_EQ(frame.pages.size(), 2u);
}

TEST_F(TabFrameTest, ArrowKeysStopAtTheEnds)
{
    AnimationOff off(0);
    AddPages({u"A", u"B", u"C"});
    struct Step {
        uint32_t key;
        int expected;
    };
    for (const Step& s : {Step{37, 0}, Step{39, 1}, Step{40, 2}, Step{39, 2}, Step{38, 1}, Step{37, 0}}) {
        EXPECT_EQ(frame.OnKeyDown(s.key, 1, 0), 1);
        EXPECT_EQ(frame.selected, s.expected) << s.key;
    }
    EXPECT_EQ(frame.OnKeyDown('X', 1, 0), 0);
}

TEST_F(TabFrameTest, ArrowsShowWhenTheTabsDoNotFitAndScrollOneTab)
{
    AnimationOff off(0);
    AddPages({u"First", u"Second"});
    frame.UpdateScrollArrows();
    EXPECT_FALSE(frame.rightArrow.visible);  // two pages never show it
    AddPages({u"Third page here", u"Fourth page here", u"Fifth page here"});
    frame.UpdateScrollArrows();
    EXPECT_TRUE(frame.rightArrow.visible);
    EXPECT_FALSE(frame.leftArrow.visible);

    int l, r;
    frame.GetTabSpan(0, &l, &r);
    frame.ScrollTabs(false);
    EXPECT_EQ(frame.scrollTarget, r);
    EXPECT_TRUE(frame.leftArrow.visible);
    frame.GetTabSpan(1, &l, &r);
    frame.ScrollTabs(false);
    EXPECT_EQ(frame.scrollTarget, r);
    frame.ScrollTabs(true);
    EXPECT_EQ(frame.scrollTarget, l);
    // The arrows post to the frame, which scrolls.
    frame.leftArrow.Click();
    h_.Pump();
    EXPECT_EQ(frame.scrollTarget, 0);
    EXPECT_FALSE(frame.leftArrow.visible);
    // Scrolling toward the last tab stops when it is in view.
    int guard = 0;
    int previous = -1;
    while (frame.scrollTarget != previous && guard++ < 10) {
        previous = frame.scrollTarget;
        frame.ScrollTabs(false);
    }
    frame.GetTabSpan(4, &l, &r);
    EXPECT_LE(r, frame.stripRight - frame.stripLeft + frame.scrollTarget);
    EXPECT_FALSE(frame.rightArrow.visible);
}

TEST_F(TabFrameTest, ClickingATabSelectsIt)
{
    AnimationOff off(0);
    AddPages({u"One", u"Two"});
    int l, r;
    frame.GetTabSpan(1, &l, &r);
    const int x = 8 + (l + r) / 2;
    frame.OnMouseMove(x, 16, 0);
    EXPECT_EQ(h_.window.captured, &frame);
    frame.OnLButtonDown(x, 16, 0);
    frame.OnLButtonUp(x, 16, 0);
    EXPECT_EQ(frame.selected, 1);
    EXPECT_EQ(h_.window.clickWaves, 1);
}

}  // namespace

// However the switch ends (the turn played out, or cut short), the marker
// ends exactly under the selected tab's caption, and stays there.
TEST_F(TabFrameTest, TheMarkerEndsUnderTheSelectedCaption)
{
    AnimationOff on(1);
    AddPages({u"Folders", u"Search", u"A longer caption"});
    frame.Render(h_.backend.NowMs());
    for (int target : {2, 0, 1}) {
        SCOPED_TRACE(target);
        frame.drawable = true;
        std::atomic<bool> stop{false};
        std::thread renderer([&] {
            while (!stop) {
                if (frame.animation & CSTabFrame::kTransition) frame.Render(h_.backend.NowMs());
                SleepMs(5);
            }
        });
        EXPECT_EQ(frame.SelectPage(pages[size_t(target)].get(), 0), 1);
        stop = true;
        renderer.join();
        int l, r;
        frame.GetTabSpan(target, &l, &r);
        EXPECT_EQ(frame.markerLeft, l);
        EXPECT_EQ(frame.markerRight, r);
        // A later redraw of the strip (a hover) leaves it there.
        frame.InvalidateTabs();
        frame.Render(h_.backend.NowMs());
        EXPECT_EQ(frame.markerLeft, l);
        EXPECT_EQ(frame.markerRight, r);
    }
}

}  // namespace tabframetest
