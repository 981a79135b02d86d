/*
 * Drives the picture view inside a parent and window made by the test harness, and checks what it
 * draws, how it zooms and pans, and what it tells its owner. A typical test creates the view with
 * Make, hands it a picture, draws a frame and then reads drawnRect, visiblePart or the back
 * buffer. Notes to the owner are posted, so the queue is pumped before they are counted. Later
 * fixtures extend the first: one clicks tool-bar buttons through the window, another compares
 * drawn frames with a fresh resize of the same picture part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/AlgorithmTestSupport.h"
#include "core/kernels/ImageResample.h"
#include "ui/ControlHarness.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/views/CSPicView.h"
#include "ui/views/PatternPicture.h"

namespace {

struct PicViewTest : ::testing::Test {
    void SetUp() override { h.MakeParent(0, 0, 800, 600); }
    // The view is declared after the harness and so is destroyed before it. Emptying the list here
    // leaves the parent without a pointer to a view that is gone.
    void TearDown() override { h.parent.children.clear(); }
    // The picture gets what is left after 4 px at the left, right and bottom and 35 px at the top:
    // 408 x 339 gives 400 x 300 starting at (4, 35). A failed ASSERT in this helper or in Fill
    // ends the helper alone, and the test carries on.
    void Make(int w, int hgt)
    {
        ASSERT_EQ(view.Create(&h.parent, &h.window, 7, 1, Rect::FromSize(0, 0, w, hgt)), 1);
        h.parent.AddChild(&view);
    }
    static void Fill(PixelBuffer8& p, int w, int hgt)
    {
        ASSERT_EQ(p.Create(w, hgt), 1);
        // Copying the four bytes into one value keeps their order in memory on any byte order, so
        // the alpha of 255 ends up as byte 3 of each pixel.
        const uint8_t pixel[4] = {200, 200, 200, 255};
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        std::fill_n(reinterpret_cast<uint32_t*>(p.pixels), p.size / 4, value);
    }
    // Pumps first, so that notes still in the queue reach the parent. The count covers everything
    // received since the list was last cleared, which is why a test that wants the notes of one
    // step clears it beforehand.
    size_t ViewNotes(intptr_t which)
    {
        h.Pump();
        size_t n = 0;
        for (const SpriteMessage& m : h.parent.received) n += m.id == SPM_VIEW_NOTIFY && m.wParam == which;
        return n;
    }
    ControlHarness h;
    CSPicView view;
    PixelBuffer8 picture;
};

// A picture smaller than the view area is not enlarged to fit. The free space is halved on each
// side: (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125, added to the area's corner at (4, 35). The
// pixel at (204, 185) is the middle of the drawn picture.
TEST_F(PicViewTest, SmallPicturesShowAtRealSizeCentred)
{
    Make(408, 339);  // view area 400 x 300
    Fill(picture, 100, 50);
    view.SetBitmap(&picture, u"Small");
    EXPECT_EQ(view.zoom, 1.0);
    h.Frame(view);
    EXPECT_EQ(view.drawnRect, Rect::FromSize(4 + 150, 35 + 125, 100, 50));
    EXPECT_EQ(view.backBuffer.At(204, 185)[0], 200);
    EXPECT_EQ(view.backBuffer.At(10, 40)[3], 0) << "outside the picture stays clear";
}

// The fit of 4000 x 3000 in 400 x 300 is 0.1, also the lowest step; 20 is the highest. A zoom
// between steps goes to the nearest step in the wanted direction, so 0.05 goes in to 0.1 and 25
// goes out to 20.
TEST_F(PicViewTest, ZoomStepsFollowTheTable)
{
    Make(408, 339);
    Fill(picture, 4000, 3000);
    view.SetBitmap(&picture, nullptr);
    EXPECT_DOUBLE_EQ(view.zoom, 0.1);
    struct Case {
        double from;
        bool in;
        double to;
    };
    // The near-equal thirds matter. 0.666667 lies just above the step 0.66666666666, so going out
    // from it first lands on that step, and a second step is needed to reach 0.5. 0.333333 lies
    // just below 0.333333333, so going out skips to 0.25.
    const Case cases[] = {
        {0.1, false, 0.1},         {20, true, 20},          {25, false, 20},          {0.05, true, 0.1},
        {0.666667, false, 0.66666666666}, {0.66666666666, false, 0.5}, {0.666667, true, 1},
        {0.333333, true, 0.333333333},    {0.333333, false, 0.25},      {1, true, 2},
    };
    for (const Case& c : cases) {
        view.zoom = c.from;
        view.ZoomStep(c.in, 2000, 1500);
        EXPECT_DOUBLE_EQ(view.zoom, c.to) << c.from << (c.in ? " in" : " out");
    }
    // With fixedZoom set, both ways of changing the zoom are tried: a step in and a direct
    // SetZoom(2) each leave it at 1.
    view.fixedZoom = 1;
    view.zoom = 1;
    view.ZoomStep(true, 0, 0);
    EXPECT_EQ(view.zoom, 1.0);
    view.SetZoom(2);
    EXPECT_EQ(view.zoom, 1.0) << "fixed zoom takes only 1";
}

// At zoom 2 the 400 x 300 area shows 200 x 150 picture pixels, so a step aimed at (2000, 1500)
// puts the origin half of that back, at (1900, 1425). An origin outside the picture is pulled in:
// 3990 becomes 4000 - 200 = 3800, and -50 becomes 0.
TEST_F(PicViewTest, ZoomingKeepsThePointAtTheCentreAndTheOriginInsideThePicture)
{
    Make(408, 339);
    Fill(picture, 4000, 3000);
    view.SetBitmap(&picture, nullptr);
    view.zoom = 1;
    view.ZoomStep(true, 2000, 1500);
    EXPECT_EQ(view.zoom, 2.0);
    EXPECT_EQ(view.visiblePart, Rect::FromSize(2000 - 100, 1500 - 75, 200, 150));
    view.SetViewOrigin(3990, -50);
    EXPECT_EQ(view.visiblePart, Rect(3800, 0, 4000, 150));
    EXPECT_EQ(ViewNotes(kViewChanged) > 0, true);
}

// A view 30 x 20 is smaller than its own margins (20 - 39 is below zero), so a plain ratio of area
// to picture would give a zoom of zero or less. The zoom must stay positive because view points
// are divided by it to find picture points.
TEST_F(PicViewTest, TinyViewsNeverGetAZeroZoom)
{
    Make(30, 20);
    Fill(picture, 3000, 2000);
    view.SetBitmap(&picture, nullptr);
    EXPECT_GT(view.zoom, 0.0);
    view.SetViewOrigin(100, 100);
    h.Frame(view);
    const SPoint p = view.ImagePointFromView(view.drawnRect.left, view.drawnRect.top);
    EXPECT_GE(p.x, 0);
}

TEST_F(PicViewTest, ClicksPickPointsAndDragsPan)
{
    Make(408, 339);
    Fill(picture, 1000, 1000);
    view.SetBitmap(&picture, nullptr);
    view.pickMode = 1;
    // Zoom 1 with the origin at (0, 0) makes the sums simple: a view point is the picture point
    // plus (4, 35).
    view.zoom = 1;
    view.SetViewOrigin(0, 0);
    h.Frame(view);
    ASSERT_EQ(view.drawnRect, Rect::FromSize(4, 35, 400, 300));
    // A press that moves 4 px is a click and reports the picture point.
    view.OnLButtonDown(54, 85, 0);
    EXPECT_EQ(view.panning, 1);
    view.OnLButtonUp(58, 89, 0);
    EXPECT_EQ(view.panning, 0);
    h.Pump();
    bool picked = false;
    for (const SpriteMessage& m : h.parent.received) {
        if (m.id == SPM_VIEW_NOTIFY && m.wParam == kViewPicked) {
            // The point reported is the one under the release, not the press: 58 - 4 = 54 and 89 -
            // 35 = 54, where the press would have given 50 and 50.
            const SPoint p = UnpackPickPoint(m.lParam);
            EXPECT_EQ(p.x, 54);
            EXPECT_EQ(p.y, 54);
            picked = true;
        }
    }
    EXPECT_TRUE(picked);
    // Five pixels is a drag: the grabbed point follows the pointer.
    h.parent.received.clear();
    view.OnLButtonDown(200, 200, 0);
    view.OnMouseMove(150, 180, 0);
    // The pointer went 50 px left and 20 px up from the press, so the origin moves the other way,
    // from (0, 0) to (50, 20).
    EXPECT_EQ(view.visiblePart.left, 50);
    EXPECT_EQ(view.visiblePart.top, 20);
    view.OnLButtonUp(195, 200, 0);
    EXPECT_EQ(ViewNotes(kViewPanEnded), 1u);
    EXPECT_EQ(ViewNotes(kViewPicked), 0u);
}

// A 100 x 100 picture is wholly visible, so there is nowhere to pan to. The press lands 5 px
// inside the drawn picture, which rules out that it was ignored for missing the picture.
TEST_F(PicViewTest, WholePicturesDoNotPan)
{
    Make(408, 339);
    Fill(picture, 100, 100);
    view.SetBitmap(&picture, nullptr);
    h.Frame(view);
    view.OnLButtonDown(view.drawnRect.left + 5, view.drawnRect.top + 5, 0);
    EXPECT_EQ(view.panning, 0);
}

// The values are chosen to break a packing into two 16-bit halves: 70000 and 2000000 do not fit in
// 16 bits, and 32768 and 65535 turn negative when read back as signed 16-bit numbers.
TEST(PickPoint, LargeCoordinatesSurviveThePacking)
{
    for (SPoint p : {SPoint{0, 0}, SPoint{70000, 40000}, SPoint{65535, 32768}, SPoint{1, 2000000}}) {
        const SPoint back = UnpackPickPoint(PackPickPoint(p.x, p.y));
        EXPECT_EQ(back.x, p.x);
        EXPECT_EQ(back.y, p.y);
    }
}

TEST_F(PicViewTest, LabelNavigatorAndReplacedPixels)
{
    EXPECT_EQ(CSPicView::ZoomLabelText(0.333333), u"33%");
    EXPECT_EQ(CSPicView::ZoomLabelText(0.666667), u"67%");
    // One pixel less than the usual height leaves an area 299 px high, just under the limit at
    // which the navigator appears. The second view below has an area of 500 x 400 and does show
    // it.
    Make(408, 338);
    Fill(picture, 2000, 2000);
    view.SetBitmap(&picture, nullptr);
    view.zoom = 1;
    view.SetViewOrigin(0, 0);
    h.Frame(view);
    EXPECT_FALSE(view.navigatorRect.Width() > 0) << "the view area is under 300 px high";

    CSPicView big;
    ASSERT_EQ(big.Create(&h.parent, &h.window, 8, 1, Rect::FromSize(0, 0, 508, 439)), 1);
    h.parent.AddChild(&big);
    big.SetBitmap(&picture, nullptr);
    big.zoom = 1;
    big.SetViewOrigin(0, 0);
    h.Frame(big);
    EXPECT_EQ(big.navigatorRect.Width(), 150);
    EXPECT_EQ(big.navigatorRect.right, big.viewArea.right - 1);
    EXPECT_GT(big.zoomLabelRect.Width(), 0);

    // The owner swaps in a smaller picture: the view follows at the next frames.
    big.ChangePicture([&] { Fill(picture, 300, 200); });
    h.Frame(big);
    // Before the swap the visible part was 500 px wide at zoom 1. It has to be cut to the new
    // width of 300, or the next frame would read beyond the picture's right edge.
    EXPECT_EQ(big.pictureWidth, 300);
    EXPECT_LE(big.visiblePart.right, 300);
    h.Pump();
    h.Frame(big);
    EXPECT_LE(big.drawnRect.Width(), 300);
    // The second view is local to this test and dies before TearDown runs, so the parent's list
    // has to be emptied here already.
    h.parent.children.clear();
}

}  // namespace

namespace {

// The menu is checked in two halves: a press on the label must open it as the window's top modal,
// and its commands are then handed straight to the view as messages, without a click on an item.
TEST_F(PicViewTest, TheZoomLabelOpensTheZoomMenuAndItsChoicesZoom)
{
    Make(408, 339);
    Fill(picture, 2000, 2000);
    view.SetBitmap(&picture, nullptr);
    h.Frame(view);
    ASSERT_GT(view.zoomLabelRect.Width(), 0);
    view.OnLButtonDown(view.zoomLabelRect.left + 2, view.zoomLabelRect.top + 2, 0);
    ASSERT_EQ(h.window.Modals().Top(), &view.zoomMenu);
    ASSERT_EQ(view.zoomMenu.ItemCount(), 11);
    EXPECT_EQ(view.zoomMenu.Item(0)->commandId, 1);
    EXPECT_TRUE(view.zoomMenu.Item(1)->separator);
    // The menu text is 66%, although ZoomLabelText rounds the same zoom of 0.666667 to 67%.
    EXPECT_EQ(std::u16string(view.zoomMenu.Item(6)->text), u"66%");
    // Opened again: still one set of items.
    view.zoomMenu.Close(false);
    h.Pump();
    view.OnLButtonDown(view.zoomLabelRect.left + 2, view.zoomLabelRect.top + 2, 0);
    EXPECT_EQ(view.zoomMenu.ItemCount(), 11);
    view.zoomMenu.Close(false);
    h.Pump();

    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    m.wParam = 6;  // 0.666667
    view.OnSpriteMessage(m);
    EXPECT_DOUBLE_EQ(view.zoom, 0.666667);
    // The menu's 0.666667 is not itself a step of the table, so one step out moves it just to
    // 0.66666666666.
    view.ZoomStep(false, 1000, 1000);
    EXPECT_DOUBLE_EQ(view.zoom, 0.66666666666);
    m.wParam = 1;
    view.OnSpriteMessage(m);
    // Command 1 is the best fit. The height is the tighter side: 300 / 2000 = 0.15 against 400 /
    // 2000 = 0.2.
    EXPECT_DOUBLE_EQ(view.zoom, 300.0 / 2000.0);
}

}  // namespace

namespace {

// The tool bar's tips are texts of the table; a test run may not have
// loaded it, so the keys get the shipped English texts when missing.
void EnsureToolTexts()
{
    StringTable& t = UIResource().Table();
    const std::pair<const char16_t*, const char16_t*> texts[] = {
        {u"zoomin", u"Zoom in"}, {u"zoomout", u"Zoom out"}, {u"realsize", u"Actual size"}, {u"bestfit", u"Fit to window"}};
    bool added = false;
    for (const auto& [key, text] : texts) {
        // A text that is already in the table is kept, so a table loaded earlier wins over these.
        // Sorting waits until all the missing texts are in and is skipped when nothing was added.
        if (t.Contains(key)) continue;
        t.Add(key, text);
        added = true;
    }
    if (added) t.Sort();
}

struct PicViewToolBarTest : PicViewTest {
    void SetUp() override
    {
        // The texts go in before any test calls Make, so they are there when the view builds its
        // tool bar. The base SetUp has to be called by hand because this one replaces it.
        EnsureToolTexts();
        PicViewTest::SetUp();
    }
    // Moves the pointer onto a tool-bar button and clicks it, through the
    // window as the user would; the view sits at the parent's corner.
    void ClickButton(const CSButton& b)
    {
        const Rect r = b.RectToWindow(Rect::FromSize(0, 0, b.Width(), b.Height()));
        const intptr_t at = MakePointParam((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        h.window.PostWindowMessage(WM_MOUSEMOVE, 0, at);
        h.window.PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        h.window.PostWindowMessage(WM_LBUTTONUP, 0, at);
        h.Pump();
        // The second pump gives a turn to messages that the handling of the click posted itself.
        h.Pump();
    }
};

TEST_F(PicViewToolBarTest, TheToolBarSitsTopLeftWithItsFourButtonsAndTips)
{
    Make(408, 339);
    const CSToolBar& bar = view.toolBar;
    EXPECT_EQ(bar.id, 1);
    EXPECT_EQ(bar.parent, &view);
    // 30-px buttons, a 10-px gap before real size: 130 px from (4, 4).
    EXPECT_EQ(bar.GetRect(), Rect::FromSize(4, 4, 130, 30));
    EXPECT_EQ(view.toolBarLength, 130);
    // The lefts are counted from the bar's own corner, so the gap puts the third button at 30 + 30
    // + 10 = 70. The ids skip 3, which is why the tests reach a button by its index in items and
    // not by its id.
    struct Expected {
        int id;
        int left;
        const char16_t* tip;
    } expected[] = {{1, 0, u"Zoom in"}, {2, 30, u"Zoom out"}, {4, 70, u"Actual size"}, {5, 100, u"Fit to window"}};
    ASSERT_EQ(bar.items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const CSButton* b = bar.items[i].button;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->id, expected[i].id);
        EXPECT_EQ(b->GetRect(), Rect::FromSize(expected[i].left, 0, 30, 30));
        EXPECT_EQ(std::u16string(b->TipText()), expected[i].tip);
    }
    // A new size of the view keeps the bar where it is.
    view.SetPosition(0, 0, 600, 500);
    EXPECT_EQ(bar.GetRect(), Rect::FromSize(4, 4, 130, 30));
}

// Follows one zoom through all four buttons: 0.1, 0.25, 0.333333333, back to 0.25, then 1 and the
// fit of 0.1 again. Real size shows the 400 x 300 pixels at the picture's top left corner. Five
// clicks change the zoom, hence at least five change notes.
TEST_F(PicViewToolBarTest, ButtonClicksChangeTheZoom)
{
    Make(408, 339);  // view area 400 x 300
    Fill(picture, 4000, 3000);
    view.SetBitmap(&picture, nullptr);
    h.Frame(view);
    ASSERT_DOUBLE_EQ(view.zoom, 0.1);
    const auto& items = view.toolBar.items;
    ClickButton(*items[0].button);
    EXPECT_DOUBLE_EQ(view.zoom, 0.25) << "zoom in";
    ClickButton(*items[0].button);
    EXPECT_DOUBLE_EQ(view.zoom, 0.333333333) << "zoom in again";
    ClickButton(*items[1].button);
    EXPECT_DOUBLE_EQ(view.zoom, 0.25) << "zoom out";
    ClickButton(*items[2].button);
    EXPECT_EQ(view.zoom, 1.0) << "real size";
    EXPECT_EQ(view.visiblePart, Rect::FromSize(0, 0, 400, 300));
    ClickButton(*items[3].button);
    EXPECT_DOUBLE_EQ(view.zoom, 0.1) << "best fit";
    EXPECT_GE(ViewNotes(kViewChanged), 5u);

    // In fixed-zoom mode the steps are refused, real size still applies.
    view.fixedZoom = 1;
    ClickButton(*items[0].button);
    EXPECT_DOUBLE_EQ(view.zoom, 0.1);
    ClickButton(*items[2].button);
    EXPECT_EQ(view.zoom, 1.0);
}

TEST_F(PicViewToolBarTest, HoveringAButtonShowsItsTip)
{
    Make(408, 339);
    CSButton& zoomOut = *view.toolBar.items[1].button;
    const Rect r = zoomOut.RectToWindow(Rect::FromSize(0, 0, 30, 30));
    h.window.PostWindowMessage(WM_MOUSEMOVE, 0, MakePointParam(r.left + 10, r.top + 10));
    h.Pump();
    // Eight frames are enough for the hover to bring up the tip, and still give just one. It is
    // placed at the button's bottom right corner in window coordinates.
    for (int i = 0; i < 8; ++i) h.Frame(zoomOut);
    h.Pump();
    ASSERT_EQ(h.window.tips.size(), 1u);
    EXPECT_EQ(h.window.tips[0].text, u"Zoom out");
    EXPECT_EQ(h.window.tips[0].x, r.right);
    EXPECT_EQ(h.window.tips[0].y, r.bottom);
}

TEST_F(PicViewToolBarTest, TheCaptionStartsAfterTheToolBar)
{
    Make(408, 339);
    Fill(picture, 100, 50);
    // Longer than the room between the bar and the zoom label: it fills it.
    view.SetBitmap(&picture, u"A caption far too long for the top row of a view this narrow");
    h.Frame(view);
    int painted = 0;
    for (int y = 0; y < 35; ++y) {
        // The bar is a control of its own, so the view's own buffer must stay clear beneath it and
        // for the 8 px up to the caption. The 35 rows are the strip above the view area.
        for (int x = 0; x < 130 + 8; ++x) ASSERT_EQ(view.backBuffer.At(x, y)[3], 0) << x << "," << y;
        for (int x = 130 + 8; x < 130 + 8 + 40; ++x) painted += view.backBuffer.At(x, y)[3] != 0;
    }
    EXPECT_GT(painted, 0) << "the caption begins right after the bar";
}


// Reduced copies of the visible part are kept between frames: a frame drawn
// from the kept copy shows exactly the pixels a fresh resize of the same
// part gives, and a picture the owner changed is reduced anew.
struct PicViewCacheTest : PicViewTest {
    // Noise, so that every sample position shows in the result; opaque or
    // with noise in the alpha too.
    template <typename Buffer>
    static void Noise(Buffer& p, int w, int hgt, uint32_t seed, bool opaque = false)
    {
        ASSERT_TRUE(NoisePicture(p, w, hgt, seed, opaque));
    }
    // A full frame, as after any invalidation.
    void Redraw()
    {
        // Marks the whole view as dirty, so that the frame draws the picture again even when
        // nothing has changed since the last one.
        view.wholeDirty = 1;
        h.Frame(view);
    }
    // What the view shows inside drawnRect (the navigator aside), against a
    // fresh resize of the visible part by the album's resize, blended on the
    // clear view as the view blends it.
    void ExpectShows(const PixelBuffer8* p8, const PixelBuffer16* p16, const char* what)
    {
        // One of the two pictures is given and the other is null. The sampling must match the
        // view's, 2 when shrinking and 1 otherwise, because the comparison allows no difference at
        // all in the colours.
        const Rect d = view.drawnRect, v = view.visiblePart;
        ASSERT_GT(d.Width(), 0) << what;
        const int samples = view.zoom < 1.0 ? 2 : 1;
        PixelBuffer8 expected;
        ASSERT_EQ(p8 ? ResizeImage8(*p8, expected, d.Width(), d.Height(), samples, v.left, v.top, v.right, v.bottom)
                     : ResizeImage16To8(*p16, expected, d.Width(), d.Height(), samples, v.left, v.top, v.right,
                                        v.bottom),
                  1);
        PixelBuffer8 shown;
        ASSERT_EQ(shown.Create(d.Width(), d.Height()), 1);
        // Translucent pixels change when they are blended, so the resized picture cannot be
        // compared directly. It is first blended onto a zeroed buffer, the same ground the view
        // starts from.
        std::memset(shown.pixels, 0, shown.size);
        AlphaBlendImage(shown, expected, 0, 0, 1);
        const Rect n = view.navigatorRect;
        // Differences are counted and reported once, since a check per pixel could print thousands
        // of lines. Alpha is left out of the comparison.
        int wrong = 0;
        for (int y = 0; y < d.Height(); ++y)
            for (int x = 0; x < d.Width(); ++x) {
                const int vx = d.left + x, vy = d.top + y;
                if (vx >= n.left && vx < n.right && vy >= n.top && vy < n.bottom) continue;
                const uint8_t* got = view.backBuffer.At(vx, vy);
                const uint8_t* want = shown.At(x, y);
                wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
            }
        EXPECT_EQ(wrong, 0) << what << ": pixels differing from a fresh resize of " << d.Width() << " x "
                            << d.Height();
    }
};

TEST_F(PicViewCacheTest, KeptCopiesShowTheSamePixelsAsAFreshResize)
{
    ScopedAlgorithmThread helpers(3);
    Make(508, 339);  // view area 500 x 300
    struct Case {
        const char* what;
        int width, height;
        double zoom;  // 0: best fit
        int x, y;     // view origin
    };
    const Case cases[] = {
        {"best fit, odd sizes", 1201, 777, 0, 0, 0},
        {"tall, best fit", 333, 1999, 0, 0, 0},
        {"half, panned", 2001, 1333, 0.5, 377, 211},
        {"a third, panned to the corner", 1777, 1111, 0.333333333, 5000, 5000},
        {"real size, panned", 901, 703, 1.0, 123, 45},
        {"real size, the whole picture", 301, 203, 1.0, 0, 0},
        {"enlarged", 257, 129, 3.0, 31, 17},
    };
    for (const Case& c : cases) {
        for (int kind = 0; kind < 4; ++kind) {
            // Bit 0 picks the 16-bit picture and bit 1 opaque pixels, so kinds 0 to 3 cover the
            // four combinations for each case.
            const bool deep = kind & 1, opaque = kind & 2;
            PixelBuffer8 p8;
            PixelBuffer16 p16;
            if (deep) {
                Noise(p16, c.width, c.height, 99, opaque);
                view.SetImage(&p16, nullptr);
            } else {
                Noise(p8, c.width, c.height, 7, opaque);
                view.SetBitmap(&p8, nullptr);
            }
            // A zoom of 0 keeps the fit chosen when the picture was set. The origin (5000, 5000)
            // lies outside its picture and relies on SetViewOrigin to pull it back to the far
            // corner.
            if (c.zoom > 0) {
                view.zoom = c.zoom;
                view.SetViewOrigin(c.x, c.y);
            }
            const std::string what =
                std::string(c.what) + (deep ? ", 16-bit" : ", 8-bit") + (opaque ? ", opaque" : ", translucent");
            Redraw();
            ExpectShows(deep ? nullptr : &p8, deep ? &p16 : nullptr, (what + ", first frame").c_str());
            Redraw();
            ExpectShows(deep ? nullptr : &p8, deep ? &p16 : nullptr, (what + ", kept copy").c_str());
            // Both pictures are local to this pass of the loop, so the view must let go of them
            // before they are destroyed.
            view.SetBitmap(nullptr, nullptr);
            view.SetImage(nullptr, nullptr);
        }
    }
}

// Each change uses a new seed but, up to the last one, the same 1500 x 900 size. Neither the size
// nor, in most steps, the address of the buffer tells the view that its kept copy is out of date.
TEST_F(PicViewCacheTest, AChangedPictureIsNeverDrawnFromTheOldCopy)
{
    Make(508, 339);
    PixelBuffer8 p8;
    Noise(p8, 1500, 900, 1);
    view.SetBitmap(&p8, nullptr);
    Redraw();
    ExpectShows(&p8, nullptr, "before");

    // New pixels in the same storage, through ChangePicture.
    view.ChangePicture([&] { Noise(p8, 1500, 900, 2); });
    Redraw();
    ExpectShows(&p8, nullptr, "changed in place");

    // The same buffer handed in again after a change, and another buffer of
    // the same size.
    Noise(p8, 1500, 900, 3);
    view.SetBitmap(&p8, nullptr);
    Redraw();
    ExpectShows(&p8, nullptr, "set again");
    PixelBuffer8 other;
    Noise(other, 1500, 900, 4);
    view.SetBitmap(&other, nullptr);
    Redraw();
    ExpectShows(&other, nullptr, "another buffer");

    // A working image in place of the bitmap, and one changed in place.
    PixelBuffer16 p16;
    Noise(p16, 1500, 900, 5);
    view.SetBitmap(nullptr, nullptr);
    view.SetImage(&p16, nullptr);
    Redraw();
    ExpectShows(nullptr, &p16, "working image");
    view.ChangePicture([&] { Noise(p16, 1500, 900, 6); });
    Redraw();
    ExpectShows(nullptr, &p16, "working image changed");

    // A new size inside ChangePicture: the next frames show the new picture.
    view.ChangePicture([&] { Noise(p16, 1200, 1000, 8); });
    Redraw();
    Redraw();
    // The fit changes with the size, from 300 / 900 = 0.333 to 300 / 1000 = 0.3, so it is asked
    // for again before the pixels are compared.
    view.BestFit();
    Redraw();
    ExpectShows(nullptr, &p16, "new size");
    view.SetImage(nullptr, nullptr);
}

TEST_F(PicViewCacheTest, TheFitAfterACloserLookShowsTheCurrentPixels)
{
    Make(508, 339);
    PixelBuffer16 p16;
    Noise(p16, 2400, 1600, 11, true);
    view.SetImage(&p16, nullptr);
    Redraw();
    ExpectShows(nullptr, &p16, "fit");
    // This points into the back buffer, which later frames overwrite, so the top row of the fit is
    // copied out for the comparison after the closer look.
    const uint8_t* fitPixels = view.backBuffer.At(view.drawnRect.left, view.drawnRect.top);
    PixelBuffer8 fitShown;
    ASSERT_EQ(fitShown.Create(view.drawnRect.Width(), 1), 1);
    std::memcpy(fitShown.pixels, fitPixels, fitShown.size);

    view.SetZoom(1.0);
    view.SetViewOrigin(700, 300);
    Redraw();
    ExpectShows(nullptr, &p16, "real size");
    view.BestFit();
    Redraw();
    ExpectShows(nullptr, &p16, "back to the fit");
    // Byte for byte, so this row is also compared in alpha, which ExpectShows leaves out.
    EXPECT_EQ(std::memcmp(fitShown.pixels, view.backBuffer.At(view.drawnRect.left, view.drawnRect.top), fitShown.size),
              0);

    // Changed while looking closer: the fit is reduced from the new pixels.
    view.SetZoom(1.0);
    Redraw();
    // The change comes while the real size is on screen. A copy of the fit kept from before must
    // be dropped as well, though it is not the one being drawn.
    view.ChangePicture([&] { Noise(p16, 2400, 1600, 12, true); });
    Redraw();
    ExpectShows(nullptr, &p16, "real size, changed");
    view.BestFit();
    Redraw();
    ExpectShows(nullptr, &p16, "back to the fit after the change");
    view.SetImage(nullptr, nullptr);
}

}  // namespace

namespace {

// A 16-bit picture of one grey.
void FillGrey16(PixelBuffer16& p, int w, int hgt, uint16_t grey)
{
    ASSERT_EQ(p.Create(w, hgt), 1);
    // The count is in pixels, each of four 16-bit values; the fourth is the alpha, set to full.
    for (size_t i = 0; i < p.count; ++i) {
        uint16_t* px = p.pixels + 4 * i;
        px[0] = px[1] = px[2] = grey;
        px[3] = 65535;
    }
}

}  // namespace

// A stand-in (the picture shrunk) is drawn in the picture's place while the
// zoom shows no more pixels than it holds; a closer look draws the picture,
// and dropping the stand-in draws the picture at once.
TEST_F(PicViewTest, AStandInShowsInThePicturesPlaceUntilACloserLook)
{
    Make(408, 339);  // view area 400 x 300
    PixelBuffer16 picture16, shrunk;
    FillGrey16(picture16, 4000, 3000, 10000);
    FillGrey16(shrunk, 1000, 750, 50000);
    view.SetImage(&picture16, nullptr);
    ASSERT_LE(view.zoom, 0.25);
    view.ChangePicture([&] { view.SetStandIn(&shrunk, 4); });
    EXPECT_TRUE(view.DrawsStandIn());
    h.Frame(view);
    const Rect d = view.drawnRect;
    const uint8_t fromStandIn = view.backBuffer.At(d.left + d.Width() / 2, d.top + d.Height() / 2)[0];
    view.SetZoom(0.5);
    EXPECT_FALSE(view.DrawsStandIn()) << "at 50 % the stand-in holds too few pixels";
    h.Frame(view);
    const Rect d2 = view.drawnRect;
    const uint8_t fromPicture = view.backBuffer.At(d2.left + d2.Width() / 2, d2.top + d2.Height() / 2)[0];
    // Scaled straight down to 8 bits the two greys are about 195 and 39, so a margin of 50 tells
    // them apart with room to spare.
    EXPECT_GT(fromStandIn, fromPicture + 50) << "the lighter stand-in at the fit, the darker picture closer";
    view.SetZoom(0.2);
    view.ChangePicture([&] { view.SetStandIn(nullptr, 1); });
    EXPECT_FALSE(view.DrawsStandIn());
    h.Frame(view);
    EXPECT_EQ(view.backBuffer.At(d.left + d.Width() / 2, d.top + d.Height() / 2)[0], fromPicture);
}
