// The window's drawn frame: what the window system is told lies under each
// point, sizing limits, the title-bar buttons and double-clicks, the drag
// the frame does by itself, border cursors and the composed bands.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/ControlHarness.h"
#include "ui/window/layers/CFrame.h"
#include "ui/controls/CSButton.h"

namespace frametest {

namespace {

constexpr int kW = 1000, kH = 640;

struct FrameHarness : ControlHarness {
    explicit FrameHarness(int w = kW, int h = kH) : ControlHarness(w, h)
    {
        window.RenderFrame(tick);  // the first frame lays the window out
    }
    CFrame& Frame() { return *window.FrameLayer(); }
    void Mouse(uint32_t msg, int x, int y, uint32_t flags = 0)
    {
        window.PostWindowMessage(msg, flags, MakePointParam(x, y));
        Pump();
    }
    void Click(int x, int y)
    {
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }
};

bool SameImage(const PixelBuffer8& a, const PixelBuffer8& b)
{
    return a.pixels && b.pixels && a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels, b.pixels, a.size) == 0;
}

}  // namespace

TEST(Frame, HitTestMapsTitleBordersAndButtonsRestoredAndMaximised)
{
    FrameHarness h;
    using H = WindowHit;
    struct Case {
        int x, y;
        H restored, maximised;
    };
    const Case cases[] = {
        {500, 15, H::Caption, H::Caption},           {500, 31, H::Caption, H::Caption},
        {500, 32, H::Client, H::Client},             {500, 300, H::Client, H::Client},
        {500, 3, H::SizeTop, H::Client},             {500, 636, H::SizeBottom, H::Client},
        {7, 300, H::SizeLeft, H::Client},            {8, 300, H::Client, H::Client},
        {992, 300, H::Client, H::Client},            {993, 300, H::SizeRight, H::Client},
        {3, 3, H::SizeTopLeft, H::Client},           {996, 3, H::SizeTopRight, H::Client},
        {3, 636, H::SizeBottomLeft, H::Client},      {996, 636, H::SizeBottomRight, H::Client},
        {981, 15, H::Client, H::Client},  // close
        {959, 15, H::Client, H::Client},  // maximise / restore
        {937, 15, H::Client, H::Client},  // minimise
        {-1, 15, H::Client, H::Client},              {kW, 15, H::Client, H::Client},
    };
    for (bool maximised : {false, true}) {
        h.Frame().SetMaximizedState(maximised);
        for (const Case& c : cases)
            EXPECT_EQ(h.backend.HitTestAt(c.x, c.y, false), maximised ? c.maximised : c.restored)
                << c.x << "," << c.y << (maximised ? " maximised" : " restored");
    }
}

// Two presses on the title asked about at once, as a busy program reads
// them: whether the second is a double click goes by the times the window
// system stamped on them.
TEST(Frame, TheTitlesDoubleClickGoesByTheTimesStampedOnThePresses)
{
    struct Case {
        const char* what;
        uint32_t first, second;
        WindowHit secondHit;
    };
    const Case cases[] = {
        {"quick", 1000, 1100, WindowHit::Client},
        {"slow, read together", 1000, 1601, WindowHit::Caption},
        {"quick across the clock's wrap", 0xFFFFFF00u, 0x00000064u, WindowHit::Client},
    };
    for (const Case& c : cases) {
        FrameHarness h;
        EXPECT_EQ(h.backend.HitTestAt(500, 15, true, c.first), WindowHit::Caption) << c.what;
        EXPECT_EQ(h.backend.HitTestAt(500, 15, true, c.second), c.secondHit) << c.what;
    }
}

TEST(Frame, HitTestLeavesPointsToInputLayersOverTheFrame)
{
    FrameHarness h;
    h.MakeParent(200, 0, 100, 30);
    h.Frame().PublishCovers();  // done by every frame the render thread draws
    EXPECT_EQ(h.backend.HitTestAt(250, 15, false), WindowHit::Client);
    EXPECT_EQ(h.backend.HitTestAt(350, 15, false), WindowHit::Caption);
    h.parent.Show(false);
    h.window.RenderFrame(h.tick += 50);
    EXPECT_EQ(h.backend.HitTestAt(250, 15, false), WindowHit::Caption);
}

TEST(Frame, HitTestTakesPhysicalPointsOnDenseDisplays)
{
    // Physical points at scale 2: logical (500, 15) and (500, 35).
    FakeWindowBackend dense(2000, 1280, 192);
    CRenderWindow window(&dense);
    ASSERT_EQ(window.OnCreate(), 1);
    ASSERT_EQ(window.OnInitDialog(false), 1);
    window.RenderFrame(1000);
    EXPECT_EQ(dense.HitTestAt(1000, 30, false), WindowHit::Caption);
    EXPECT_EQ(dense.HitTestAt(1000, 70, false), WindowHit::Client);
    window.OnDestroy();
    EXPECT_FALSE(dense.HasHitTest());  // nothing points at the frame once the window is gone
}

TEST(Frame, DraggingKeepsTheSmallestWindowSize)
{
    const Rect w(100, 100, 1200, 800);  // 1100 x 700
    struct Case {
        int zone, cx, cy;
        Rect expected;
    };
    const Case cases[] = {
        {3, 500, 300, Rect::FromSize(450, 290, 1100, 700)},  // pressed at (50, 10)
        {4, 150, 0, Rect(150, 100, 1200, 800)},
        {4, 220, 0, w},  // would leave the window 980 px wide
        {6, 1081, 0, Rect(100, 100, 1081, 800)},
        {6, 1080, 0, w},
        {1, 0, 189, Rect(100, 189, 1200, 800)},
        {1, 0, 190, w},  // would leave it 610 px high
        {9, 0, 711, Rect(100, 100, 1200, 711)},
        {9, 0, 710, w},
        {0, 150, 150, Rect(150, 150, 1200, 800)},
        {10, 1300, 900, Rect(100, 100, 1300, 900)},
        {5, 10, 10, w},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFrame::DragRect(w, c.zone, c.cx, c.cy, 50, 10), c.expected) << "zone " << c.zone;
}

TEST(Frame, ButtonsMinimiseToggleMaximiseAndClose)
{
    FrameHarness h;
    PixelBuffer8 maximal, restore;
    ASSERT_EQ(LoadControlIcon(maximal, u"maximal.png"), 1);
    ASSERT_EQ(LoadControlIcon(restore, u"restore.png"), 1);
    EXPECT_EQ(h.Frame().maximized.load(), 1);
    EXPECT_TRUE(SameImage(h.Frame().maximizeButton.icon, restore));

    h.Click(937, 15);
    EXPECT_EQ(h.backend.MinimizeCalls(), 1);

    h.Click(959, 15);
    EXPECT_FALSE(h.backend.IsMaximized());
    EXPECT_EQ(h.Frame().maximized.load(), 0);
    EXPECT_TRUE(SameImage(h.Frame().maximizeButton.icon, maximal));
    h.Click(959, 15);
    EXPECT_TRUE(h.backend.IsMaximized());
    EXPECT_TRUE(SameImage(h.Frame().maximizeButton.icon, restore));

    // The window system changed the state (a drag out of the maximised
    // state, say): the frame follows at the next size message.
    h.backend.Restore();
    h.window.PostWindowMessage(WM_SIZE, 0, MakePointParam(kW, kH));
    h.Pump();
    EXPECT_EQ(h.Frame().maximized.load(), 0);
    EXPECT_EQ(h.backend.HitTestAt(3, 300, false), WindowHit::SizeLeft);

    h.Click(981, 15);
    EXPECT_FALSE(h.backend.IsWindowAlive());
}

TEST(Frame, TheMaximiseButtonFollowsTheRealWindowState)
{
    FrameHarness h;
    PixelBuffer8 restore;
    ASSERT_EQ(LoadControlIcon(restore, u"restore.png"), 1);
    // After a minimise and restore the frame was told "restored" while the
    // window manager kept the window maximised.
    h.Frame().SetMaximizedState(false);
    ASSERT_TRUE(h.backend.IsMaximized());
    // The once-a-second check puts the glyph right ...
    h.window.PostWindowMessage(WM_TIMER, 99, 0);
    h.Pump();
    EXPECT_EQ(h.Frame().maximized.load(), 1);
    EXPECT_TRUE(SameImage(h.Frame().maximizeButton.icon, restore));
    // ... and even before it, one click restores the window.
    h.Frame().SetMaximizedState(false);
    h.Click(959, 15);
    EXPECT_FALSE(h.backend.IsMaximized());
    EXPECT_EQ(h.Frame().maximized.load(), 0);
}

TEST(Frame, CaptionButtonsShowTheirTipsAfterTheRestDelay)
{
    // The shipped English texts (other tests may have left a table of their own).
    ASSERT_EQ(UIResource().LoadResourceFile(), 1);
    UIResource().Table().Clear();
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
    struct Case {
        int x;
        bool maximised;
        const char16_t* tip;
    } cases[] = {
        {981, true, u"Close Brisvane"},
        {959, true, u"Restore down"},
        {959, false, u"Maximise"},
        {937, true, u"Minimise"},
    };
    for (const Case& c : cases) {
        FrameHarness h;
        h.Frame().SetMaximizedState(c.maximised);
        h.Frame().RefreshTips();
        h.Mouse(WM_MOUSEMOVE, c.x, 15);
        h.window.RenderFrame(h.tick += 50);
        h.Pump();
        EXPECT_TRUE(h.window.tips.empty()) << "not at once";
        for (int i = 0; i < 8; ++i) h.window.RenderFrame(h.tick += 50);
        h.Pump();
        ASSERT_EQ(h.window.tips.size(), 1u) << c.x << " " << c.maximised;
        EXPECT_EQ(h.window.tips[0].text, c.tip);
    }
}

TEST(Frame, DoubleClickOnTheTitleTogglesTheState)
{
    FrameHarness h;
    h.Mouse(WM_LBUTTONDBLCLK, 500, 40, MK_LBUTTON);  // below the title
    EXPECT_EQ(h.Frame().maximized.load(), 1);
    h.Mouse(WM_LBUTTONDBLCLK, 500, 20, MK_LBUTTON);
    EXPECT_EQ(h.Frame().maximized.load(), 0);
    EXPECT_FALSE(h.backend.IsMaximized());

    // The window system keeps single presses on the title for itself; the
    // second press of a double-click reaches the frame.
    EXPECT_EQ(h.backend.HitTestAt(500, 15, true), WindowHit::Caption);
    EXPECT_EQ(h.backend.HitTestAt(501, 16, true), WindowHit::Client);
    h.Mouse(WM_LBUTTONDOWN, 501, 16, MK_LBUTTON);
    h.Mouse(WM_LBUTTONUP, 501, 16);
    EXPECT_EQ(h.Frame().maximized.load(), 1);
    // A press the window system let through without a double-click does not toggle.
    h.Mouse(WM_LBUTTONDOWN, 501, 16, MK_LBUTTON);
    h.Mouse(WM_LBUTTONUP, 501, 16);
    EXPECT_EQ(h.Frame().maximized.load(), 1);
    // Pointer moves never count as presses.
    EXPECT_EQ(h.backend.HitTestAt(500, 15, false), WindowHit::Caption);
    EXPECT_EQ(h.backend.HitTestAt(500, 15, false), WindowHit::Caption);
}

TEST(Frame, DragsTheWindowItselfWhereTheWindowSystemDoesNot)
{
    FrameHarness h;
    h.Frame().SetMaximizedState(false);
    h.backend.Restore();
    h.backend.SetWindowFrame(100, 100, 1100, 700);
    int x, y, w, ht;

    h.Mouse(WM_LBUTTONDOWN, 500, 15, MK_LBUTTON);
    EXPECT_EQ(h.window.Captures().Size(), 1u);
    h.backend.SetScreenCursorPosition(700, 200);
    h.Mouse(WM_MOUSEMOVE, 600, 115, MK_LBUTTON);
    h.backend.GetWindowFrame(&x, &y, &w, &ht);
    EXPECT_EQ(Rect::FromSize(x, y, w, ht), Rect::FromSize(200, 185, 1100, 700));
    h.Mouse(WM_LBUTTONUP, 600, 115);
    EXPECT_EQ(h.window.Captures().Size(), 0u);

    h.Mouse(WM_LBUTTONDOWN, 3, 300, MK_LBUTTON);  // the left border
    h.backend.SetScreenCursorPosition(150, 400);
    h.Mouse(WM_MOUSEMOVE, 0, 300, MK_LBUTTON);
    h.backend.GetWindowFrame(&x, &y, &w, &ht);
    EXPECT_EQ(Rect::FromSize(x, y, w, ht), Rect(150, 185, 1300, 885));
    const int moves = h.backend.MoveCalls();
    h.backend.SetScreenCursorPosition(400, 400);  // would leave 900 px
    h.Mouse(WM_MOUSEMOVE, 250, 300, MK_LBUTTON);
    EXPECT_EQ(h.backend.MoveCalls(), moves);
    h.Mouse(WM_LBUTTONUP, 250, 300);

    // Presses inside the frame start nothing.
    h.Mouse(WM_LBUTTONDOWN, 500, 300, MK_LBUTTON);
    EXPECT_EQ(h.window.Captures().Size(), 0u);
    h.Mouse(WM_LBUTTONUP, 500, 300);
}

TEST(Frame, BordersShowSizingCursorsOnlyWhenRestored)
{
    FrameHarness h;
    h.Frame().SetMaximizedState(false);
    struct Case {
        int x, y;
        CursorKind cursor;
    };
    const Case cases[] = {
        {3, 300, CursorKind::SizeWE},   {996, 300, CursorKind::SizeWE},  {500, 3, CursorKind::SizeNS},
        {500, 636, CursorKind::SizeNS}, {3, 3, CursorKind::SizeNWSE},    {996, 636, CursorKind::SizeNWSE},
        {996, 3, CursorKind::SizeNESW}, {3, 636, CursorKind::SizeNESW},  {500, 15, CursorKind::Arrow},
        {500, 300, CursorKind::Arrow},
    };
    for (const Case& c : cases) {
        h.Mouse(WM_MOUSEMOVE, c.x, c.y);
        EXPECT_EQ(h.backend.Cursor(), c.cursor) << c.x << "," << c.y;
    }
    h.Frame().SetMaximizedState(true);
    h.Mouse(WM_MOUSEMOVE, 3, 300);
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
}

TEST(Frame, OnlyTheBorderAndTitleBandsAreComposed)
{
    FrameHarness h;
    h.window.RenderFrame(h.tick += 50);
    EXPECT_EQ(h.backend.ScreenPixel(500, 300), 0u);          // left to the pages
    EXPECT_EQ(h.backend.ScreenPixel(500, 40), 0xFF1E1F22u);  // the frame picture
    EXPECT_EQ(h.backend.ScreenPixel(4, 300) >> 24, 0xFFu);   // the border band
    EXPECT_NE(h.backend.ScreenPixel(50, 15), 0xFF1E1F22u);   // the title picture
    EXPECT_NE(h.backend.ScreenPixel(981, 15), h.backend.ScreenPixel(975, 30));  // a button
}

}  // namespace frametest
