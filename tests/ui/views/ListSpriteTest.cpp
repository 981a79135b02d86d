#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ui/ControlHarness.h"
#include "ui/sprites/SpriteRegistry.h"
#include "platform/window/VirtualKeys.h"
#include "ui/views/CListSprite.h"

namespace {

// The indexes of the selected items, and setting them.
std::set<int> SelectedItems(CListSprite& list)
{
    std::set<int> s;
    for (int i = 0; i < static_cast<int>(list.ItemCount()); ++i)
        if (list.ItemAt(i)->selected) s.insert(i);
    return s;
}

void SetSelection(CListSprite& list, const std::set<int>& which)
{
    for (int i = 0; i < static_cast<int>(list.ItemCount()); ++i) list.ItemAt(i)->selected = which.count(i);
}

struct ListSpriteTest : ::testing::Test {
    void SetUp() override { h.MakeParent(0, 0, 800, 600); }
    void TearDown() override
    {
        list.Release(1);
        h.parent.children.clear();
    }
    // A list of n items "item0".."itemN" at the parent's corner.
    void Make(int n, int w = 400, int hgt = 300, int mode = kListViewThumbnails)
    {
        ASSERT_EQ(1, list.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(0, 0, w, hgt)));
        h.parent.AddChild(&list);
        list.SetPosition(0, 0, w, hgt);
        list.viewMode = mode;
        for (int i = 0; i < n; ++i) ASSERT_EQ(i, list.AddItem(u"item" + std::u16string(1, u'a' + i), nullptr, i));
        list.LayoutItems(true);
    }
    std::set<int> Selected() { return SelectedItems(list); }
    void Select(const std::set<int>& which) { SetSelection(list, which); }
    // A press and release at one point of the list.
    void Click(int x, int y, uint32_t flags = 0)
    {
        list.OnLButtonDown(x, y, flags);
        list.OnLButtonUp(x, y, flags);
        h.Pump();
    }
    ControlHarness h;
    CListSprite list;
};

TEST_F(ListSpriteTest, LayoutByViewMode)
{
    struct Case {
        int width, mode, count;
        int cellW, cellH, columns, contentHeight;
    } cases[] = {
        {400, kListViewThumbnails, 7, 110, 130, 3, 390},
        {100, kListViewThumbnails, 2, 110, 130, 1, 260},  // narrower than a cell: one column
        {50, kListViewLarge, 1, 210, 230, 1, 230},
        {500, kListViewTiles, 5, 240, 60, 2, 180},
        {300, kListViewRows, 4, 298, 20, 1, 80},
        {400, kListViewThumbnails, 0, 110, 130, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " width " + std::to_string(c.width));
        CListSprite l;
        ASSERT_EQ(1, l.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(0, 0, c.width, 300)));
        l.SetPosition(0, 0, c.width, 300);
        l.viewMode = c.mode;
        for (int i = 0; i < c.count; ++i) l.AddItem(u"x", nullptr, 0);
        l.LayoutItems(true);
        EXPECT_EQ(l.itemWidth, c.cellW);
        EXPECT_EQ(l.itemHeight, c.cellH);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.contentHeight, c.contentHeight);
        EXPECT_EQ(l.scrollBar.IsVisible(), c.contentHeight > 300);
        if (c.count > 1) {
            const CListItem* last = l.ItemAt(c.count - 1);
            EXPECT_EQ(last->current.x, c.cellW * ((c.count - 1) % c.columns));
            EXPECT_EQ(last->current.y, c.cellH * ((c.count - 1) / c.columns));
        }
        l.Release(1);
    }
}

TEST_F(ListSpriteTest, ScrollBarFollowsTheContent)
{
    Make(12, 400, 200);  // 4 rows of 130 in a 200-px view
    ASSERT_TRUE(list.scrollBar.IsVisible());
    EXPECT_EQ(list.scrollBar.rangeMax.load(), 520);
    EXPECT_EQ(list.scrollBar.page.load(), 200);
    EXPECT_EQ(list.scrollBar.GetRect(), Rect::FromSize(383, 0, 17, 200));
    h.Frame(list);
    list.OnMouseWheel(10, 10, -1000);  // clamped to the end
    EXPECT_EQ(list.scrollY, 320);
    EXPECT_EQ(list.scrollBar.position.load(), 320);
    list.scrollBar.position = 100;
    list.OnSpriteMessage(SpriteMessage{nullptr, 0, &list, list.serial, SPM_SCROLL_POSITION, 0, 0});
    EXPECT_EQ(list.scrollY, 100);
    list.OnSpriteMessage(SpriteMessage{nullptr, 0, &list, list.serial, SPM_SCROLL_BACK, 0, 0});
    EXPECT_EQ(list.scrollY, 96);
}

TEST_F(ListSpriteTest, ItemsGlideOrJump)
{
    Make(1);
    CListItem* item = list.ItemAt(0);
    struct Case {
        SPoint from, to;
        bool jumps;
    } cases[] = {
        {{0, 0}, {100, 100}, false},
        {{0, 0}, {100, 2}, true},  // under 3 px on one axis: jumps however far the other is
        {{0, 0}, {2, 300}, true},
        {{50, 50}, {50, 50}, true},
    };
    for (const Case& c : cases) {
        item->current = c.from;
        item->target = c.to;
        const int moving = list.AnimateLayout();
        if (c.jumps) {
            EXPECT_EQ(item->current.x, c.to.x);
            EXPECT_EQ(item->current.y, c.to.y);
        } else {
            EXPECT_EQ(moving, 1);
            // Between 8/20 and 8/11 of the way in one frame.
            EXPECT_GE(item->current.x, 40);
            EXPECT_LE(item->current.x, 73);
            EXPECT_GE(item->current.y, 40);
            EXPECT_LE(item->current.y, 73);
        }
    }
    list.animate = 0;
    item->current = {0, 0};
    item->target = {300, 300};
    EXPECT_EQ(list.AnimateLayout(), 0);
    EXPECT_EQ(item->current.x, 300);
}

TEST_F(ListSpriteTest, ASettledLayoutFindsTheItemUnderAPointAsTheWalkDoes)
{
    // Once every item stands at its place the hit test reckons the cell
    // from the row and column; it must answer as the walk over every item
    // does, at each scroll position, in the margins and past the last item.
    Make(23);  // 3 columns of 110 x 130, eight rows, the last with two
    auto walk = [&](int x, int y) {
        for (int i = 0; i < static_cast<int>(list.ItemCount()); ++i) {
            const CListItem& c = *list.ItemAt(i);
            const int left = c.current.x, top = c.current.y - list.scrollY;
            if (x >= left + 5 && x < left + c.size.x - 5 && y >= top + 5 && y < top + c.size.y - 5) return i;
        }
        return -1;
    };
    for (const int scroll : {0, 1, 129, 130, 500, 740}) {
        list.scrollY = scroll;
        list.wholeDirty = 1;
        h.Frame(list);  // the layout settles in the first frame
        for (int y = -140; y < 440; y += 3)
            for (const int x : {-1, 0, 4, 5, 50, 104, 105, 109, 110, 114, 115, 220, 329, 330, 335, 399, 400}) {
                SCOPED_TRACE("scroll " + std::to_string(scroll) + " at " + std::to_string(x) + "," + std::to_string(y));
                ASSERT_EQ(list.ItemFromPoint(x, y), walk(x, y));
            }
    }
    // Items on their way to new places are found where they are drawn.
    list.ItemAt(0)->target = {220, 0};
    list.LayoutItems(false);
    EXPECT_EQ(list.ItemFromPoint(50, 50 - list.scrollY), walk(50, 50 - list.scrollY));
}

TEST_F(ListSpriteTest, ClicksSelect)
{
    Make(6);  // 3 columns of 110 x 130
    // A click in a cell's 5-px margin hits nothing: everything is deselected.
    EXPECT_EQ(list.ItemFromPoint(4, 50), -1);
    EXPECT_EQ(list.ItemFromPoint(5, 50), 0);
    EXPECT_EQ(list.ItemFromPoint(115, 50), 1);
    Select({1, 2});
    Click(107, 50);
    EXPECT_EQ(Selected(), std::set<int>{});
    ASSERT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 1u);
    EXPECT_EQ(h.parent.received.back().wParam, -1);
    EXPECT_EQ(h.parent.received.back().lParam, 0);

    // Ctrl+click in a margin changes nothing but still tells the parent.
    Select({2});
    Click(107, 50, MK_CONTROL);
    EXPECT_EQ(Selected(), std::set<int>{2});
    EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 2u);

    // Ctrl+click toggles one item.
    Click(150, 50, MK_CONTROL);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2}));
    EXPECT_EQ(h.parent.received.back().wParam, 1);
    EXPECT_EQ(h.parent.received.back().lParam, static_cast<intptr_t>(list.ItemAt(1)->serial));

    // A plain click on a selected item keeps the others and posts nothing.
    Click(150, 50);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2}));
    EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 3u);

    // A plain click on another item selects only that one.
    Click(50, 200);
    EXPECT_EQ(Selected(), std::set<int>{3});

    // A release more than 5 px from the press is no click.
    list.OnLButtonDown(50, 50, 0);
    list.OnLButtonUp(50, 56, 0);
    EXPECT_EQ(Selected(), std::set<int>{3});
}

TEST_F(ListSpriteTest, ExtendingTheSelection)
{
    Make(8);
    struct Case {
        std::set<int> before;
        int index;
        std::set<int> after;
    } cases[] = {
        {{}, 3, {3}},
        {{1}, 4, {1, 2, 3, 4}},              // from the first selected one before
        {{1, 6}, 4, {1, 2, 3, 4, 6}},
        {{6}, 2, {2, 3, 4, 5, 6}},           // up to just before the next selected one
        {{5, 7}, 1, {1, 2, 3, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Select(c.before);
        list.SelectItem(c.index, kSelectExtend);
        EXPECT_EQ(Selected(), c.after);
    }
    // Shift+click goes the same way.
    Select({5});
    Click(150, 50, MK_SHIFT);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2, 3, 4, 5}));
    // Selecting an already selected item alone posts nothing; reselecting does.
    h.parent.received.clear();
    list.SelectItem(3, kSelectOnly);
    h.Pump();
    EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 0u);
    list.SelectItem(3, kSelectAgain);
    h.Pump();
    EXPECT_EQ(Selected(), std::set<int>{3});
    EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 1u);
}

TEST_F(ListSpriteTest, DragScrollsUntilItBecomesARubberBand)
{
    Make(12, 400, 200);
    list.OnLButtonDown(100, 150, 0);
    list.OnMouseMove(149, 110, 0);  // 49 px sideways: still a drag
    EXPECT_EQ(list.pressState, 1);
    EXPECT_EQ(list.scrollY, 40);
    list.OnMouseMove(150, 110, 0);  // 50 px: a rubber band from now on
    EXPECT_EQ(list.pressState, 2);
    list.OnMouseMove(120, 140, 0);
    EXPECT_EQ(list.pressState, 2);
    EXPECT_EQ(list.band, Rect(100, 140, 120, 150));
    // The band selects the items whose centres it holds (scrolled by 40).
    list.OnMouseMove(300, 10, 0);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2}));
    list.OnLButtonUp(300, 10, 0);
    EXPECT_EQ(list.pressState, 0);
    EXPECT_EQ(list.band.Width(), 0);
    EXPECT_EQ(Selected(), (std::set<int>{1, 2}));
}

TEST_F(ListSpriteTest, KeysMoveTheHotItem)
{
    Make(7, 400, 300);  // 3 columns
    struct Step {
        uint32_t key;
        int hot;
    } steps[] = {
        {VK_RIGHT, 0}, {VK_DOWN, 3}, {VK_RIGHT, 4}, {VK_DOWN, 6}, {VK_DOWN, 6},  // the last item stays
        {VK_UP, 3},    {VK_LEFT, 2}, {VK_HOME, 0},  {VK_END, 6},  {VK_END, 6},
        {VK_NEXT, 6},  {VK_PRIOR, 0},
    };
    for (const Step& s : steps) {
        list.OnKeyDown(s.key, 1, 0);
        EXPECT_EQ(list.hotIndex, s.hot) << "key " << s.key;
    }
    EXPECT_EQ(Selected(), std::set<int>{});  // moving selects nothing
    list.hotIndex = -1;
    list.OnKeyDown(VK_UP, 1, 0);
    EXPECT_EQ(list.hotIndex, 6);  // with no hot item: the last

    list.OnKeyDown(VK_RETURN, 1, 0);
    h.Pump();
    EXPECT_EQ(Selected(), std::set<int>{6});
    ASSERT_EQ(h.parent.Count(SPM_LIST_ACTIVATE), 1u);
    EXPECT_EQ(h.parent.received.back().wParam, 6);
    // The item is named by its serial, which dies with the item.
    const intptr_t named = h.parent.received.back().lParam;
    EXPECT_EQ(list.ItemOfSerial(named), list.ItemAt(6));
    EXPECT_NE(named, reinterpret_cast<intptr_t>(list.ItemAt(6)));
    h.backend.SetKeyDown(VK_CONTROL, true);
    list.OnKeyDown(VK_SPACE, 1, 0);
    h.backend.SetKeyDown(VK_CONTROL, false);
    EXPECT_EQ(Selected(), std::set<int>{});
    list.DeleteAllItems();
    EXPECT_EQ(list.ItemOfSerial(named), nullptr);
    EXPECT_FALSE(IsSerialAlive(static_cast<int>(named)));
}

TEST_F(ListSpriteTest, PageDownWithNoHotItemMovesTheViewFromWhereItIs)
{
    Make(12, 400, 200);  // 3 columns, rows at 0, 130, 260, 390
    list.hotIndex = -1;
    list.OnKeyDown(VK_NEXT, 1, 0);
    EXPECT_EQ(list.hotIndex, 4) << "a page (3 columns x 200 / 130 rows) past the first item in view";
    EXPECT_EQ(list.scrollY, 130 + 130 - 200) << "the view follows";
    list.hotIndex = -1;
    list.scrollY = 260;  // the first item in view is 6
    list.OnKeyDown(VK_NEXT, 1, 0);
    EXPECT_EQ(list.hotIndex, 10);
    EXPECT_EQ(list.scrollY, 390 + 130 - 200);
}

TEST_F(ListSpriteTest, EnsureVisibleScrollsTheItemIn)
{
    Make(12, 400, 200);  // rows at 0, 130, 260, 390
    list.EnsureVisible(10);
    EXPECT_EQ(list.scrollY, 390 + 130 - 200);  // its bottom meets the view's
    list.scrollY = 0;
    list.EnsureVisible(7);
    EXPECT_EQ(list.scrollY, 260 + 130 - 200);
    list.EnsureVisible(1);
    EXPECT_EQ(list.scrollY, 0);
    list.EnsureVisible(-1);
    EXPECT_EQ(list.scrollY, 0);
}

TEST(ListItem, ScaledPictures)
{
    struct Case {
        int w, h, size;
        bool square;
        int outW, outH;
    } cases[] = {
        {60, 40, 100, true, 60, 40},     // smaller: copied, not enlarged
        {300, 200, 100, true, 100, 100}, // the centred square
        {300, 200, 200, false, 200, 133},
        {300, 80, 100, true, 100, 26},   // the shorter side is too short for a square
        {1, 500, 100, false, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        CListItem item;
        item.icon = SolidPicture(c.w, c.h, 0, 0, 200);
        PixelBuffer8* p = item.GetScaledImage(c.size, c.square);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, c.outW);
        EXPECT_EQ(p->height, c.outH);
    }
    // The own picture gets a pale frame; the placeholder does not.
    CListItem item;
    item.icon = SolidPicture(50, 50, 0, 0, 200);
    PixelBuffer8* p = item.GetScaledImage(100, true);
    EXPECT_EQ(p->At(0, 0)[2], (3 * 200 + 256) >> 2);
    EXPECT_EQ(p->At(1, 1)[2], 200);
    CListItem empty;
    EXPECT_EQ(empty.GetScaledImage(100, true), nullptr);
    const PixelBuffer8 shared = SolidPicture(50, 50, 0, 0, 200);
    empty.placeholder = &shared;
    EXPECT_EQ(empty.GetScaledImage(100, true)->At(0, 0)[2], 200);
    EXPECT_EQ(empty.GetScaledImage(0, true), nullptr);
}

// Whether an item's cell meets the list's view (400 x 300 here).
bool CellMeetsView(CListSprite& list, const CListItem& item)
{
    const int top = item.current.y - list.scrollY, left = item.current.x;
    return top + item.size.y > 0 && top < 300 && left + item.size.x > 0 && left < 400;
}

TEST_F(ListSpriteTest, ALongListDrawsWhatIsInViewAndLetsTheRestGo)
{
    Make(3000);
    list.animate = 0;
    // Down by wheel clicks: the first screen, a part row, deep in, the end,
    // and back to the start.
    const int clicks[] = {0, 1, 40, 20000, -20000};
    for (int k : clicks) {
        SCOPED_TRACE("wheel clicks " + std::to_string(k));
        if (k) list.OnMouseWheel(0, 0, -120 * k);
        h.Frame(list);
        CriticalLock g(list.lock);
        int inView = 0;
        for (size_t i = 0; i < list.items.size(); ++i) {
            const CListItem& item = *list.items[i];
            if (CellMeetsView(list, item)) {
                ++inView;
                EXPECT_EQ(item.drawn, 1) << "item " << i << " in view at " << list.scrollY;
                EXPECT_NE(item.label.pixels, nullptr) << "item " << i;
            } else {
                // Out of view: nothing drawn and no picture kept.
                EXPECT_EQ(item.drawn, 0) << "item " << i << " out of view at " << list.scrollY;
                EXPECT_EQ(item.label.pixels, nullptr) << "item " << i;
            }
        }
        EXPECT_GE(inView, 6);
    }
}

// A list that counts the items its frames draw, with a stripe pinned to the
// bottom of its background (as the album's corner picture is).
class CountingList : public CListSprite {
public:
    int DrawItem(int index) override
    {
        ++itemsDrawn;
        return CListSprite::DrawItem(index);
    }
    void DrawBackgroundRows(int top, int bottom) override
    {
        CListSprite::DrawBackgroundRows(top, bottom);
        for (int y = std::max(top, backBuffer.height - kStripe); y < std::min(bottom, backBuffer.height); ++y)
            for (int x = 0; x < backBuffer.width; x += 3) backBuffer.At(x, y)[1] = static_cast<uint8_t>(7 * y + x);
    }
    int PinnedBackgroundRows() const override { return kStripe; }
    static constexpr int kStripe = 9;
    int itemsDrawn = 0;
};

TEST_F(ListSpriteTest, AWheelFrameMovesWhatItDrewAndDrawsOnlyTheUncoveredItems)
{
    CountingList counting;
    ASSERT_EQ(1, counting.Create(&h.parent, &h.window, 7, 1, Rect::FromSize(0, 0, 400, 560)));
    h.parent.AddChild(&counting);
    counting.SetPosition(0, 0, 400, 560);
    counting.viewMode = kListViewThumbnails;
    counting.animate = 0;
    for (int i = 0; i < 400; ++i) {
        std::u16string label = u"item";
        for (const char c : std::to_string(i)) label += static_cast<char16_t>(c);
        ASSERT_EQ(i, counting.AddItem(label, nullptr, i));
        // Each its own picture, so a row moved to a wrong place shows.
        counting.ItemAt(i)->icon = SolidPicture(60, 40 + i % 7, static_cast<uint8_t>(37 * i), static_cast<uint8_t>(i),
                                                static_cast<uint8_t>(255 - i));
    }
    counting.LayoutItems(true);
    h.Frame(counting);
    // Down and up by whole clicks, part rows and odd steps, further than the
    // view at once, and against both ends.
    const int deltas[] = {-120, -37, -120, -1, -299, 53, -120 * 3, 120, -1000, -20000, 37, 20000, -5};
    for (int delta : deltas) {
        SCOPED_TRACE("wheel " + std::to_string(delta) + " from " + std::to_string(counting.scrollY));
        counting.OnMouseWheel(0, 0, delta);
        counting.itemsDrawn = 0;
        h.Frame(counting);
        const int wheelDrew = counting.itemsDrawn;
        PixelBuffer8 moved;
        ASSERT_TRUE(moved.CopyFrom(counting.backBuffer));
        // The same view drawn whole gives the same pixels.
        counting.wholeDirty = 1;
        counting.itemsDrawn = 0;
        h.Frame(counting);
        const int inView = counting.itemsDrawn;
        int differing = 0;
        for (int y = 0; y < moved.height; ++y)
            differing += std::memcmp(moved.Row(y), counting.backBuffer.Row(y), size_t(moved.width) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows differing from the whole drawing";
        // A step shorter than a row draws the uncovered row, the rows cut by
        // the edges and the row over the pinned stripe, never the whole view.
        if (std::abs(delta) < counting.itemHeight) {
            EXPECT_LT(wheelDrew, inView);
        }
    }
    counting.Release(1);
    std::erase(h.parent.children, &counting);
}

TEST_F(ListSpriteTest, TheHoverLightFadesOnAnItemScrolledOutOfView)
{
    Make(300);
    list.animate = 0;
    list.OnMouseMove(50, 60, 0);  // over item 0
    for (int i = 0; i < 20; ++i) h.Frame(list);
    ASSERT_GT(list.ItemAt(0)->hover, 0);
    list.OnMouseWheel(0, 0, -120 * 20);
    list.OnMouseMove(160, 60, 0);  // another item is hot now
    h.Frame(list);
    ASSERT_NE(list.ItemAt(list.hotIndex), list.ItemAt(0));
    // The light goes down a step a frame (it halves), out of view as in it.
    for (int i = 0; i < 20 && list.ItemAt(0)->hover; ++i) h.Frame(list);
    EXPECT_EQ(list.ItemAt(0)->hover, 0);
    EXPECT_GT(list.ItemAt(list.hotIndex)->hover, 0);
}

TEST(ListItem, WaitingItemsShareTheScaledPlaceholderOfTheirOwnPlaceholder)
{
    const PixelBuffer8 blue = SolidPicture(300, 200, 200, 0, 0), red = SolidPicture(300, 200, 0, 0, 200);
    ScaledPlaceholder shared;
    struct Case {
        const PixelBuffer8* placeholder;
        int size;
        bool square;
        int w, h, red;
    } cases[] = {
        {&blue, 100, true, 100, 100, 0},
        {&blue, 100, true, 100, 100, 0},  // copied from the kept one
        {&red, 100, true, 100, 100, 200}, // another placeholder: never the kept blue
        {&red, 200, false, 200, 133, 200},
        {&red, 100, true, 100, 100, 200},
    };
    for (const Case& c : cases) {
        CListItem item;
        item.placeholder = c.placeholder;
        item.placeholderScaled = &shared;
        PixelBuffer8* p = item.GetScaledImage(c.size, c.square);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->width, c.w);
        EXPECT_EQ(p->height, c.h);
        EXPECT_EQ(p->At(0, 0)[2], c.red);
        EXPECT_EQ(p->At(c.w - 1, c.h - 1)[2], c.red);
    }
    // An item whose own picture came shows it, not the kept placeholder.
    CListItem own;
    own.placeholder = &blue;
    own.placeholderScaled = &shared;
    own.icon = SolidPicture(300, 200, 0, 0, 200);
    PixelBuffer8* p = own.GetScaledImage(100, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->At(50, 50)[2], 200);
    EXPECT_EQ(shared.from, &red);  // the own picture is not kept for others
}

TEST_F(ListSpriteTest, DrawsThePictureAndItsReflection)
{
    Make(2);
    PixelBuffer8 red = SolidPicture(40, 40, 0, 0, 255);
    {
        CriticalLock g(list.lock);
        list.ItemAt(0)->icon.CopyFrom(red);
    }
    h.Frame(list);
    // Centred across the 110-px cell, its bottom 20 px above the cell's.
    const uint8_t* in = list.backBuffer.At(35 + 20, 70 + 20);
    EXPECT_GT(in[2], 150);
    EXPECT_LT(in[1], 40);
    EXPECT_LT(list.backBuffer.At(35 + 20, 65)[2], 100);  // above the picture
    const int reflected = list.backBuffer.At(55, 112)[2];
    EXPECT_GT(reflected, 40);
    EXPECT_LT(reflected, in[2]);
}

TEST_F(ListSpriteTest, ARedrawnCellShowsOnlyItsNewTexts)
{
    Make(1, 400, 300, kListViewRows);
    {
        CriticalLock g(list.lock);
        list.ItemAt(0)->text = u"WWWWWWWWWWWWWWWW";
    }
    h.Frame(list);
    // The label changes (a date that arrived later): the item is drawn again.
    {
        CriticalLock g(list.lock);
        CListItem* item = list.ItemAt(0);
        item->text = u"i";
        item->FreeImages();
        item->changed = 1;
    }
    h.Frame(list);
    // Drawn once with the new label, the same cell looks just the same.
    CListSprite fresh;
    ASSERT_EQ(1, fresh.Create(&h.parent, &h.window, 6, 1, Rect::FromSize(0, 0, 400, 300)));
    h.parent.AddChild(&fresh);
    fresh.SetPosition(0, 0, 400, 300);
    fresh.viewMode = kListViewRows;
    ASSERT_EQ(0, fresh.AddItem(u"i", nullptr, 0));
    fresh.LayoutItems(true);
    h.Frame(fresh);
    int differing = 0;
    for (int y = 0; y < list.itemHeight; ++y)
        for (int x = 0; x < 390; ++x) differing += std::memcmp(list.backBuffer.At(x, y), fresh.backBuffer.At(x, y), 4) != 0;
    EXPECT_EQ(differing, 0);
    fresh.Release(1);
    std::erase(h.parent.children, &fresh);
}

TEST_F(ListSpriteTest, CutLabelsShowTheirTextAsATip)
{
    Make(0);
    list.AddItem(u"short", nullptr, 0);
    const std::u16string longText(200, u'W');
    list.AddItem(longText, nullptr, 0);
    list.LayoutItems(true);
    h.Frame(list);
    ASSERT_EQ(list.ItemAt(1)->labelCut, 1);
    EXPECT_EQ(list.ItemAt(0)->labelCut, 0);
    list.OnMouseMove(150, 50, 0);
    ASSERT_EQ(h.window.tips.size(), 1u);
    EXPECT_EQ(h.window.tips[0].text, longText);  // in full
    EXPECT_EQ(h.window.tips[0].x, 110);
    EXPECT_EQ(h.window.tips[0].y, 130);
    const int hides = h.window.tipHides;
    list.OnMouseMove(50, 50, 0);
    EXPECT_EQ(h.window.tips.size(), 1u);
    EXPECT_EQ(h.window.tipHides, hides + 1);
}

TEST_F(ListSpriteTest, SortsByLabelFoldingCase)
{
    Make(0);
    for (const char16_t* t : {u"b", u"C", u"a", u"B2"}) list.AddItem(t, nullptr, 0);
    list.SortItems();
    std::u16string order;
    for (int i = 0; i < 4; ++i) order += list.ItemAt(i)->text + u" ";
    EXPECT_EQ(order, u"a b B2 C ");
    list.DeleteAllItems();
    EXPECT_EQ(list.ItemCount(), 0u);
    EXPECT_EQ(list.scrollY, 0);
}

}  // namespace

namespace {

// A list with a two-item context menu and a drag that can be refused.
class MenuDragList : public CListSprite {
public:
    void BuildContextMenu(CSMenu& menu) override
    {
        ++builds;
        menu.AddItem(nullptr, 7, u"Open", nullptr);
        menu.AddItem(nullptr, 8, u"Remove", nullptr);
    }
    int StartItemDrag() override
    {
        ++drags;
        return dragResult;
    }
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        if (m.id == SPM_MENU_COMMAND) commands.push_back(static_cast<int>(m.wParam));
        return CListSprite::OnSpriteMessage(m);
    }
    int builds = 0, drags = 0, dragResult = 1;
    std::vector<int> commands;
};

struct ListMenuDragTest : ::testing::Test {
    void SetUp() override
    {
        h.window.RenderFrame(h.tick);  // the window takes its size: room for menus
        h.MakeParent(20, 10, 600, 400);
        ASSERT_EQ(1, list.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(0, 0, 400, 300)));
        h.parent.AddChild(&list);
        list.SetPosition(0, 0, 400, 300);
        for (int i = 0; i < 6; ++i) list.AddItem(u"item", nullptr, i);
        list.LayoutItems(true);  // 3 columns of 110 x 130
    }
    void TearDown() override
    {
        if (h.window.Modals().Top() == &list.contextMenu) list.contextMenu.Close(false);
        h.Pump();
        list.Release(1);
        h.parent.children.clear();
    }
    std::set<int> Selected() { return SelectedItems(list); }
    void Select(const std::set<int>& which) { SetSelection(list, which); }
    ControlHarness h;
    MenuDragList list;
};

TEST_F(ListMenuDragTest, ARightClickSelectsAsTheModifiersSayThenOpensTheMenu)
{
    struct Case {
        const char* what;
        std::set<int> before;
        int x, y;
        uint32_t flags;
        std::set<int> after;
        size_t selChanges;
    } cases[] = {
        {"an unselected item alone", {0, 1}, 280, 50, 0, {2}, 1},
        {"a selected item keeps the selection", {0, 1}, 150, 50, 0, {0, 1}, 0},
        {"Ctrl adds the item", {0}, 50, 200, MK_CONTROL, {0, 3}, 1},
        {"Shift extends to it", {1}, 280, 200, MK_SHIFT, {1, 2, 3, 4, 5}, 1},
        {"empty space deselects", {0, 4}, 50, 280, 0, {}, 1},
        {"a cell margin is empty space", {2}, 107, 50, 0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.before);
        h.parent.received.clear();
        list.OnRButtonDown(c.x, c.y, c.flags);
        h.Pump();
        EXPECT_EQ(Selected(), c.after);
        EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), c.selChanges);
        // The menu opens at the press point, refilled: never a doubled item.
        ASSERT_EQ(h.window.Modals().Top(), &list.contextMenu);
        EXPECT_EQ(list.contextMenu.ItemCount(), 2);
        const Rect r = list.contextMenu.GetRect();
        EXPECT_EQ(r.left, 20 + c.x);
        list.contextMenu.Close(false);
        h.Pump();
    }
    EXPECT_EQ(list.builds, 6);
}

TEST_F(ListMenuDragTest, TheMenuReportsItsCommandToTheList)
{
    Select({1});
    list.OnRButtonDown(150, 50, 0);
    ASSERT_EQ(h.window.Modals().Top(), &list.contextMenu);
    ASSERT_NE(list.contextMenu.Item(1), nullptr);
    list.contextMenu.ChooseItem(1);  // "Remove"
    for (int i = 0; i < 40 && list.commands.empty(); ++i) {
        h.Frame(list.contextMenu);
        h.Pump();
    }
    EXPECT_EQ(list.commands, std::vector<int>{8});
}

TEST_F(ListMenuDragTest, APlainListSelectsButShowsNoMenu)
{
    CListSprite plain;
    ASSERT_EQ(1, plain.Create(&h.parent, &h.window, 6, 1, Rect::FromSize(0, 0, 400, 300)));
    plain.SetPosition(0, 0, 400, 300);
    for (int i = 0; i < 3; ++i) plain.AddItem(u"x", nullptr, i);
    plain.LayoutItems(true);
    plain.OnRButtonDown(150, 50, 0);
    EXPECT_EQ(plain.ItemAt(1)->selected, 1);
    EXPECT_NE(h.window.Modals().Top(), &plain.contextMenu);
    plain.Release(1);
}

TEST_F(ListMenuDragTest, AMovingPressOnASelectedItemDragsAndEndsThePress)
{
    struct Case {
        const char* what;
        std::set<int> selected;
        int toX, toY;
        uint32_t flags;
        int dragResult;
        int drags;
        int pressAfter;
    } cases[] = {
        {"a selected item drags", {1}, 152, 52, MK_LBUTTON, 1, 1, 0},
        {"an unselected item scrolls", {0}, 152, 52, MK_LBUTTON, 1, 0, 1},
        {"without the button nothing drags", {1}, 152, 52, 0, 1, 0, 1},
        {"no move, no drag", {1}, 150, 50, MK_LBUTTON, 1, 0, 1},
        {"leaving the selected item for an unselected one", {1}, 150, 180, MK_LBUTTON, 1, 0, 1},
        {"a list that drags nothing keeps its press", {1}, 152, 52, MK_LBUTTON, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select(c.selected);
        list.drags = 0;
        list.dragResult = c.dragResult;
        list.OnLButtonDown(150, 50, MK_LBUTTON);
        list.OnMouseMove(c.toX, c.toY, c.flags);
        EXPECT_EQ(list.drags, c.drags);
        EXPECT_EQ(list.pressState, c.pressAfter);
        // After a drag the release is no click: the selection stays.
        h.parent.received.clear();
        list.OnLButtonUp(c.toX, c.toY, 0);
        h.Pump();
        if (c.drags && c.dragResult) {
            EXPECT_EQ(Selected(), c.selected);
            EXPECT_EQ(h.parent.Count(SPM_LIST_SELCHANGE), 0u);
        }
    }
}

TEST_F(ListMenuDragTest, ARubberBandNeverTurnsIntoADrag)
{
    Select({0, 1, 2});
    list.OnLButtonDown(60, 50, MK_LBUTTON);
    list.OnMouseMove(5, 50, 0);  // 55 px sideways: a band
    ASSERT_EQ(list.pressState, 2);
    list.OnMouseMove(150, 60, MK_LBUTTON);  // over a selected item
    EXPECT_EQ(list.drags, 0);
    EXPECT_EQ(list.pressState, 2);
    list.OnLButtonUp(150, 60, 0);
}

}  // namespace
