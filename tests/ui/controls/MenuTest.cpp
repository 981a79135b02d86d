// Popup menus driven headless: items, placement, scrolling, keys, sub-menus,
// tips, closing with click replay and reopening.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/ControlHarness.h"
#include "platform/system/SystemInfo.h"
#include "platform/window/VirtualKeys.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/sprites/SpriteRegistry.h"
#include "support/Deadline.h"

namespace {

// A page under the menus that logs the clicks it gets.
class ClickLog : public CMessageSprite {
public:
    ClickLog() { kind = SPK_INPUT | 1; }
    int OnLButtonDown(int x, int y, uint32_t) override { return Log("down", x, y); }
    int OnLButtonUp(int x, int y, uint32_t) override { return Log("up", x, y); }
    int OnRButtonDown(int x, int y, uint32_t) override { return Log("rdown", x, y); }
    std::vector<std::string> log;

private:
    int Log(const char* what, int x, int y)
    {
        log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
        return 1;
    }
};

// An owner that runs a callback for every chosen command.
class Owner : public MessageRecorder {
public:
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        const int r = MessageRecorder::OnSpriteMessage(m);
        if (m.id == SPM_MENU_COMMAND && onCommand) onCommand(static_cast<int>(m.wParam));
        return r;
    }
    std::function<void(int)> onCommand;
};

struct MenuTest : ::testing::Test {
    void SetUp() override
    {
        savedAnimation = g_animationOn.load();
        g_animationOn = 0;
        ASSERT_EQ(owner.Create(nullptr, &h.window, 50, 10, Rect(0, 0, 800, 600)), 1);
        h.window.AddLayer(&owner);
        h.window.RenderFrame(h.tick);  // the window takes its size
        ASSERT_EQ(h.window.Units().LogicalH(), 600);
    }
    void TearDown() override
    {
        g_animationOn = savedAnimation;
        h.window.RemoveLayer(&owner);
    }
    // Items 1..n with the texts "Item 1".. and the keys "a".. (ASCII letters).
    static void Fill(CSMenu& m, int n)
    {
        for (int i = 1; i <= n; ++i) {
            const std::u16string text = u"Item " + std::u16string(1, char16_t(u'0' + i % 10));
            const std::u16string key(1, char16_t(u'a' + (i - 1) % 26));
            ASSERT_EQ(m.AddItemEx(i <= 26 ? key.c_str() : nullptr, i, text.c_str(), nullptr, nullptr, nullptr), 1);
        }
    }
    int Open(CSMenu& m, int x, int y, bool down = true, bool right = true)
    {
        return h.window.PopupMenu(&m, down, right, &owner, x, y);
    }
    // Frames and messages until the menu rests (or a limit).
    void Settle(CSMenu& m)
    {
        for (int i = 0; i < 40; ++i) {
            h.Frame(m);
            h.Pump();
            if (m.State() == CSMenu::kIdle && i >= 12) break;
        }
    }
    // The local point at the middle of an item.
    static int ItemMiddle(const CSMenu& m, int index) { return m.Item(index)->targetY + m.Item(index)->height / 2; }
    void Key(CSMenu& m, uint32_t vk) { m.OnKeyDown(vk, 1, 0); }
    std::vector<intptr_t> Commands() const
    {
        std::vector<intptr_t> ids;
        for (const SpriteMessage& msg : owner.received)
            if (msg.id == SPM_MENU_COMMAND) ids.push_back(msg.wParam);
        return ids;
    }

    ControlHarness h;
    Owner owner;
    int savedAnimation = 1;
};

TEST_F(MenuTest, DuplicateKeysAndIdsAreRefusedAndEmptyItemsAreSeparators)
{
    CSMenu m;
    EXPECT_EQ(m.AddItem(u"F", 1, u"Fit", nullptr), 1);
    EXPECT_EQ(m.AddItem(u"G", 1, u"Same id", nullptr), 0);
    EXPECT_EQ(m.AddItem(u"F", 2, u"Same key", nullptr), 0);
    EXPECT_EQ(m.AddItem(nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(m.AddItemEx(u"", 0, nullptr, nullptr, nullptr, nullptr), 1);  // separators repeat
    EXPECT_EQ(m.AddItem(nullptr, 3, u"Three", nullptr), 1);
    ASSERT_EQ(m.ItemCount(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.Item(0)->text), reinterpret_cast<const char*>(u"Fit"));
    EXPECT_TRUE(m.Item(1)->separator && m.Item(2)->separator);
    EXPECT_EQ(m.Item(1)->height, 10);
    EXPECT_EQ(m.Item(3)->height, 20);
    EXPECT_EQ(m.FindItem(u"F", 0), 0);
    EXPECT_EQ(m.FindItem(nullptr, 3), 3);
    EXPECT_EQ(m.FindItem(nullptr, 0), -1);  // id 0 matches nothing, not the separators
    EXPECT_EQ(m.FindItem(u"f", 0), -1);     // keys compare exactly
    m.EnableItem(99, 0);                    // no such id: nothing happens
    m.CheckItem(3, 1);
    EXPECT_EQ(m.Item(3)->checked, 1);
    ASSERT_EQ(m.Layout(), 1);
    EXPECT_EQ(m.ContentHeight(), 2 + 20 + 10 + 10 + 20);
    EXPECT_GE(m.MenuWidth(), 20 + m.Item(3)->textImage.width + 13);
}

TEST_F(MenuTest, LongTipsAreCutAndShownBesideTheHoveredItem)
{
    struct Case {
        size_t length;
        size_t shown;  // characters before ".." (all when no cut)
        bool cut;
    };
    const Case cases[] = {{510, 510, false}, {511, 509, true}, {600, 509, true}};
    for (const Case& c : cases) {
        CSMenu m;
        Fill(m, 2);
        const std::u16string tip(c.length, u'x');
        m.SetItemTip(2, tip.c_str());
        const std::u16string stored = m.Item(1)->tip;
        EXPECT_EQ(stored, c.cut ? std::u16string(c.shown, u'x') + u".." : tip) << c.length;
        m.SetItemTip(99, u"nobody");  // no such item
    }
    CSMenu m;
    Fill(m, 3);
    m.SetItemTip(2, u"Second");
    m.SetItemTip(3, u"Gone");
    m.SetItemTip(3, nullptr);  // null clears
    EXPECT_EQ(m.Item(2)->tip[0], 0);
    ASSERT_EQ(Open(m, 100, 50), 1);
    Settle(m);
    m.OnMouseMove(10, ItemMiddle(m, 1), 0);
    Settle(m);
    ASSERT_EQ(h.window.tips.size(), 1u);
    EXPECT_EQ(h.window.tips[0].text, u"Second");
    EXPECT_EQ(h.window.tips[0].x, 100 + m.MenuWidth());
    EXPECT_EQ(h.window.tips[0].y, m.Item(1)->targetY);
    // An item without a tip shows none; the old one is hidden.
    const int hides = h.window.tipHides;
    m.OnMouseMove(10, ItemMiddle(m, 2), 0);
    Settle(m);
    EXPECT_EQ(h.window.tips.size(), 1u);
    EXPECT_GT(h.window.tipHides, hides);
    m.Close(false);

    // Near the right edge of the window the tip goes to the menu's left side.
    CSMenu edge;
    Fill(edge, 2);
    edge.SetItemTip(1, u"Left");
    ASSERT_EQ(Open(edge, 795, 50), 1);
    Settle(edge);
    edge.OnMouseMove(10, ItemMiddle(edge, 0), 0);
    Settle(edge);
    ASSERT_EQ(h.window.tips.size(), 2u);
    EXPECT_EQ(h.window.tips[1].x, edge.GetRect().left);
    edge.Close(false);
}

TEST_F(MenuTest, OpensWhereItFitsAndScrollsWhenTooTall)
{
    struct Case {
        int items;
        bool askDown;
        int y;
        bool upward;
        int bandTop, bandBottom, scroll;
        bool bar;
    };
    // 800 x 600 window; content height = 2 + 20 x items.
    const Case cases[] = {
        {5, true, 100, false, 100, 204, 0, false},
        {5, true, 590, true, 488, 590, 0, false},    // no room below: upward, ending at the anchor
        {5, false, 50, false, 50, 154, 0, false},    // no room above: downward
        {40, true, 400, true, 20, 400, 422, true},   // upward past the top: the last items show
        {40, true, 100, false, 100, 580, 0, true},   // more room below than above: stays downward
        {40, false, 550, true, 20, 550, 272, true},  // taller than the window, asked upward
    };
    for (const Case& c : cases) {
        CSMenu m;
        Fill(m, c.items);
        ASSERT_EQ(Open(m, 200, c.y, c.askDown), 1);
        EXPECT_EQ(m.OpensUpward(), c.upward) << c.items << "@" << c.y;
        EXPECT_EQ(m.BandRect(), Rect(0, c.bandTop, m.MenuWidth(), c.bandBottom)) << c.items << "@" << c.y;
        EXPECT_EQ(m.Scroll(), c.scroll) << c.items << "@" << c.y;
        EXPECT_EQ(m.ScrollBarShown(), c.bar) << c.items << "@" << c.y;
        EXPECT_EQ(m.GetRect(), Rect(200, 0, 200 + m.MenuWidth(), 600));
        if (c.upward && c.scroll) {  // the last item ends inside the band
            const MenuItem* last = m.Item(c.items - 1);
            EXPECT_LE(last->targetY + last->height, c.bandBottom);
            EXPECT_GT(last->targetY, c.bandTop);
        }
        m.Close(false);
    }
}

TEST_F(MenuTest, WheelAndArrowsScrollWithinTheContent)
{
    CSMenu m;
    Fill(m, 40);  // content 802 in a band of 480
    ASSERT_EQ(Open(m, 10, 100), 1);
    Settle(m);
    const int maxScroll = 802 - 480;
    const int firstY = m.Item(0)->targetY;
    m.OnMouseWheel(5, 200, -120);
    EXPECT_EQ(m.Scroll(), 20);
    EXPECT_EQ(m.Item(0)->targetY, firstY - 20);
    m.OnMouseWheel(5, 200, 120);
    m.OnMouseWheel(5, 200, 120);
    EXPECT_EQ(m.Scroll(), 0);
    for (int i = 0; i < 30; ++i) m.OnMouseWheel(5, 200, -120);
    EXPECT_EQ(m.Scroll(), maxScroll);
    // The scroll bar's arrows and thumb.
    m.PostSpriteMessage(SPM_SCROLL_FORWARD, 0, 0, nullptr);
    h.Pump();
    EXPECT_EQ(m.Scroll(), maxScroll);
    m.PostSpriteMessage(SPM_SCROLL_BACK, 0, 0, nullptr);
    h.Pump();
    EXPECT_EQ(m.Scroll(), maxScroll - 4);
    // The bar shows the band over the content and follows the scroll.
    CSScrollBar& bar = m.ScrollBar();
    EXPECT_EQ(bar.GetRect(), Rect::FromSize(m.MenuWidth() - 18, 101, 17, 478));
    EXPECT_EQ(bar.rangeMax, 802);
    EXPECT_EQ(bar.page, 480);
    EXPECT_EQ(bar.position, maxScroll - 4);
    bar.position = 40;  // a drag of the thumb
    m.PostSpriteMessage(SPM_SCROLL_POSITION, 0, 0, nullptr);
    m.PostSpriteMessage(SPM_SCROLL_FORWARD, 0, 0, nullptr);
    h.Pump();
    EXPECT_EQ(m.Scroll(), 44);
    EXPECT_EQ(bar.position, 44);
    // The item under a point follows the scroll.
    EXPECT_EQ(m.ItemFromPoint(30, 100 + 1 + 20 * 7 + 10 - 44), 7);

    // Holding the bar's lower arrow scrolls in steps of 4 px; the press is
    // the bar's, not a choice.
    const Rect br = bar.GetRect();
    m.OnMouseMove(br.left + 8, br.bottom - 5, 0);
    m.OnLButtonDown(br.left + 8, br.bottom - 5, 0);
    Settle(m);
    bar.OnLButtonUp(8, br.Height() - 5, 0);
    EXPECT_GT(m.Scroll(), 44);
    EXPECT_EQ((m.Scroll() - 44) % 4, 0);
    EXPECT_EQ(m.State(), CSMenu::kIdle);
    EXPECT_TRUE(Commands().empty());
    m.Close(false);
    EXPECT_FALSE(m.ScrollBarShown());
}

TEST_F(MenuTest, KeysMoveOverSelectableItemsAndWrapAround)
{
    CSMenu m;
    m.AddItem(nullptr, 0, nullptr, nullptr);       // 0 separator
    m.AddItem(u"A", 1, u"Off", nullptr);           // 1 disabled
    m.AddItem(u"B", 2, u"Bee", nullptr);           // 2
    m.AddItem(nullptr, 0, nullptr, nullptr);       // 3 separator
    m.AddItem(u"C", 3, u"Sea", nullptr);           // 4
    m.AddItem(u"D", 4, u"Dee off", nullptr);       // 5 disabled
    m.EnableItem(1, 0);
    m.EnableItem(4, 0);
    ASSERT_EQ(Open(m, 10, 10), 1);
    Settle(m);
    struct Step {
        uint32_t key;
        int hovered;
    };
    const Step steps[] = {{VK_DOWN, 2}, {VK_DOWN, 4}, {VK_DOWN, 2}, {VK_UP, 4}, {VK_UP, 2},
                          {VK_END, 4},  {VK_HOME, 2}, {VK_UP, 4}};
    for (const Step& s : steps) {
        Key(m, s.key);
        EXPECT_EQ(m.Hovered(), s.hovered) << s.key;
    }
    // Up with nothing hovered starts from the last selectable item.
    m.SetHotItem(-1);
    Key(m, VK_UP);
    EXPECT_EQ(m.Hovered(), 4);

    // A disabled item or a separator collapses the band; Enter does nothing.
    m.OnMouseMove(30, ItemMiddle(m, 1), 0);
    EXPECT_EQ(m.Hovered(), 1);
    EXPECT_EQ(m.HoverBandTarget().Height(), 0);
    Key(m, VK_RETURN);
    m.OnMouseMove(30, ItemMiddle(m, 3), 0);
    EXPECT_EQ(m.HoverBandTarget().Height(), 0);
    Key(m, VK_RETURN);
    m.OnLButtonDown(30, ItemMiddle(m, 5), 0);
    Key(m, 'A');  // the accelerator of a disabled item
    Settle(m);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(m.State(), CSMenu::kIdle);
    EXPECT_EQ(h.window.Modals().Count(), 1u);

    // Keys reach the menu through the window's focus; Enter chooses.
    m.SetHotItem(-1);
    h.backend.Advance(500);
    h.window.OnKeyDown(VK_DOWN, 1, 0);
    EXPECT_EQ(m.Hovered(), 2);
    h.backend.Advance(500);
    h.window.OnKeyDown(VK_RETURN, 1, 0);
    Settle(m);
    EXPECT_EQ(Commands(), std::vector<intptr_t>{2});
}

TEST_F(MenuTest, ChoosingReportsTheIdByValueAndDeletesTheItems)
{
    g_animationOn = 1;
    CSMenu m;
    Fill(m, 4);
    ASSERT_EQ(Open(m, 100, 100), 1);
    EXPECT_EQ(h.window.Modals().Top(), &m);
    EXPECT_EQ(m.State(), CSMenu::kOpening);
    EXPECT_EQ(m.opacity, 64);
    // The opening fades in over a few frames, the items sliding to place.
    std::vector<int> fade;
    for (int i = 0; i < 6 && m.State() == CSMenu::kOpening; ++i) {
        h.Frame(m);
        fade.push_back(m.opacity);
    }
    EXPECT_EQ(fade, (std::vector<int>{159, 207, 231, 255, 255}));
    EXPECT_EQ(m.State(), CSMenu::kIdle);

    m.OnMouseMove(30, ItemMiddle(m, 2), 0);
    EXPECT_EQ(h.window.handCursors, 1);
    const int y1 = m.Item(1)->targetY, y3 = m.Item(3)->targetY;
    m.OnLButtonDown(30, ItemMiddle(m, 2), 0);
    EXPECT_EQ(m.State(), CSMenu::kClosingChosen);
    EXPECT_EQ(h.window.clickWaves, 1);
    EXPECT_EQ(m.Item(1)->targetY, y1 - 8);  // the items fan out from the chosen one
    EXPECT_EQ(m.Item(3)->targetY, y3 + 8);
    m.OnLButtonDown(30, ItemMiddle(m, 0), 0);  // ignored while closing
    Settle(m);
    ASSERT_EQ(Commands(), std::vector<intptr_t>{3});
    for (const SpriteMessage& msg : owner.received) {
        if (msg.id != SPM_MENU_COMMAND) continue;
        EXPECT_EQ(msg.lParam, 0);  // never a pointer to an item
        EXPECT_EQ(msg.senderSerial, m.serial);
    }
    EXPECT_EQ(m.ItemCount(), 0);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    EXPECT_FALSE(m.visible);
    EXPECT_EQ(m.closed, 1);
}

TEST_F(MenuTest, EscapeClosesWithoutACommand)
{
    CSMenu m;
    Fill(m, 3);
    ASSERT_EQ(Open(m, 100, 100), 1);
    Settle(m);
    Key(m, VK_DOWN);
    Key(m, VK_ESCAPE);
    EXPECT_EQ(m.State(), CSMenu::kClosingPlain);
    Settle(m);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(m.ItemCount(), 0);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

namespace {

// A box under the menu (a dialog with a drop-down list): logs the keys it
// gets; its one control takes the focus on Tab.
class KeyBox : public CPopupSprite {
public:
    KeyBox() { kind = SPK_INPUT | SPK_POPUP | 1; }
    int OnKeyDown(uint32_t key, int, uint32_t) override
    {
        keys.push_back(key);
        return 1;
    }
    std::vector<uint32_t> keys;
};

}  // namespace

// A key that comes while a closed menu fades out goes on to what lies
// below it, and the menu leaves at once (a chosen item is still reported,
// once): on a slow machine a user who types Esc then Tab, or picks an item
// with Return and confirms the box with Return, loses no key.
TEST_F(MenuTest, KeysDuringTheClosingFadeReachTheBoxBelow)
{
    struct Case {
        const char* name;
        bool choose;  // Return on the first item, else Esc
        uint32_t key;
    };
    const Case cases[] = {{"Esc, then Tab", false, VK_TAB},      {"Esc, then Return", false, VK_RETURN},
                          {"Esc, then Esc", false, VK_ESCAPE},   {"Esc, then a letter", false, 'B'},
                          {"chosen, then Return", true, VK_RETURN}, {"chosen, then Tab", true, VK_TAB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_animationOn = 1;
        owner.received.clear();
        KeyBox box;
        ASSERT_EQ(box.Create(nullptr, &h.window, 60, 100, Rect(0, 0, 800, 600)), 1);
        Focusable control;
        ASSERT_EQ(control.Create(&box, nullptr, 1, 0, Rect(20, 20, 120, 40)), 1);
        box.AddChild(&control);
        h.window.PushModal(&box);
        CSMenu m;
        Fill(m, 3);
        ASSERT_EQ(Open(m, 100, 100), 1);
        Settle(m);
        ASSERT_EQ(m.State(), CSMenu::kIdle);
        // Keys through the window, as the user types them (far enough
        // apart on its clock not to be taken for a bounce).
        auto press = [&](uint32_t vk) {
            h.backend.Advance(200);
            h.window.PostWindowMessage(WM_KEYDOWN, vk, 1);
            h.Pump();
        };
        if (c.choose) {
            press(VK_DOWN);
            press(VK_RETURN);
        } else {
            press(VK_ESCAPE);
        }
        ASSERT_EQ(m.State(), c.choose ? CSMenu::kClosingChosen : CSMenu::kClosingPlain);
        ASSERT_EQ(h.window.Modals().Top(), &m);  // fading out
        h.Frame(m);
        ASSERT_NE(m.State(), CSMenu::kIdle);  // still fading

        press(c.key);
        EXPECT_EQ(h.window.Modals().Top(), &box);
        EXPECT_EQ(h.window.Modals().Count(), 1u);
        EXPECT_FALSE(m.visible);
        if (c.key == VK_TAB) {
            EXPECT_EQ(h.window.GetFocusSprite(), &control);
            EXPECT_TRUE(box.keys.empty());
        } else {
            EXPECT_EQ(box.keys, std::vector<uint32_t>{c.key});
        }
        // The chosen item is reported once, also when the fade's own end
        // comes after the key ended it.
        for (int i = 0; i < 5; ++i) {
            h.Frame(m);
            h.Pump();
        }
        EXPECT_EQ(Commands(), c.choose ? std::vector<intptr_t>{1} : std::vector<intptr_t>{});
        h.window.PopModal(&box);
        h.window.DetachLayer(&box);
        h.window.DetachLayer(&m);
        box.RemoveChild(&control);
    }
}

TEST_F(MenuTest, ASubMenuWithoutRoomOnTheRightOpensLeftOfItsParent)
{
    CSMenu top, sub;
    Fill(sub, 3);
    top.AddItem(u"a", 1, u"One", nullptr);
    top.AddItemEx(u"s", 2, u"More and more", nullptr, nullptr, &sub);
    top.AddItem(u"c", 3, u"Exit", nullptr);
    ASSERT_EQ(top.Layout(), 1);
    // The top menu just fits at the right edge of the 800-px window.
    const int topX = 800 - top.MenuWidth() - 4;
    ASSERT_EQ(Open(top, topX, 100), 1);
    Settle(top);
    ASSERT_EQ(top.GetRect().left, topX);
    top.OnMouseMove(30, ItemMiddle(top, 1), 0);
    ASSERT_EQ(top.OpenSubMenu(), &sub);
    // Beside its parent, not over it (the parent's "Exit" stays visible).
    EXPECT_LE(sub.GetRect().right, top.GetRect().left);
    EXPECT_GE(sub.GetRect().left, 0);
    EXPECT_EQ(sub.GetRect().right, topX - 1);
}

TEST(MenuPlacement, StaysOnScreenAtEveryEdge)
{
    ControlHarness h(300, 400);
    h.window.RenderFrame(1000);
    struct Case {
        int x, leftEdge, wantX;
    };
    // A 200-px menu in a 300-px window.
    const Case cases[] = {
        {290, 180, 0},    // no room on the right, too little on the left: at the left edge
        {150, 250, 50},   // a sub-menu ends at its parent's left edge
        {10, CRenderWindow::kNoLeftEdge, 10},
        {-30, CRenderWindow::kNoLeftEdge, 0},
    };
    for (const Case& c : cases) {
        const auto p = h.window.PlaceMenu(200, 100, true, true, c.x, 50, c.leftEdge);
        EXPECT_EQ(p.x, c.wantX) << c.x;
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x + 200, 300);
    }
}

TEST_F(MenuTest, SubMenusOpenOnHoverAndCloseTwoItemsAway)
{
    CSMenu top, sub;
    Fill(sub, 3);
    top.AddItem(u"a", 1, u"One", nullptr);
    top.AddItemEx(u"s", 2, u"More", nullptr, nullptr, &sub);
    top.AddItem(u"c", 3, u"Three", nullptr);
    top.AddItem(u"d", 4, u"Four", nullptr);
    top.AddItem(u"e", 5, u"Five", nullptr);
    EXPECT_EQ(sub.ParentMenu(), &top);
    ASSERT_EQ(Open(top, 100, 100), 1);
    Settle(top);

    top.OnMouseMove(30, ItemMiddle(top, 1), 0);
    ASSERT_EQ(top.OpenSubMenu(), &sub);
    EXPECT_EQ(h.window.Modals().Top(), &sub);
    EXPECT_EQ(sub.GetRect().left, 100 + top.MenuWidth() + 1);
    EXPECT_EQ(sub.BandRect().top, top.Item(1)->targetY);
    Settle(sub);
    // The next item keeps it open; two items away hides it.
    top.OnMouseMove(30, ItemMiddle(top, 2), 0);
    EXPECT_TRUE(sub.visible);
    top.OnMouseMove(30, ItemMiddle(top, 3), 0);
    EXPECT_FALSE(sub.visible);
    EXPECT_EQ(top.OpenSubMenu(), nullptr);
    EXPECT_EQ(h.window.Modals().Top(), &top);
    EXPECT_EQ(sub.ItemCount(), 3);  // hidden, not emptied

    // Open again; a move outside the sub-menu's band goes to the parent.
    top.OnMouseMove(30, ItemMiddle(top, 1), 0);
    Settle(sub);
    ASSERT_EQ(h.window.Modals().Top(), &sub);
    const int subLeft = sub.GetRect().left;
    sub.OnMouseMove(30 + 100 - subLeft, ItemMiddle(top, 4), 0);
    EXPECT_EQ(top.Hovered(), 4);
    EXPECT_FALSE(sub.visible);

    // Choosing in the sub-menu reports to the top menu's owner and closes both.
    top.OnMouseMove(30, ItemMiddle(top, 1), 0);
    Settle(sub);
    h.window.OnLButtonDown(0, subLeft + 30, ItemMiddle(sub, 2));
    Settle(sub);
    EXPECT_EQ(Commands(), std::vector<intptr_t>{3});
    EXPECT_EQ(Commands().size(), 1u);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    EXPECT_FALSE(top.visible);
    EXPECT_EQ(top.ItemCount(), 0);
    EXPECT_EQ(sub.ItemCount(), 0);
    EXPECT_EQ(sub.ParentMenu(), nullptr);  // released with its parent
}

TEST_F(MenuTest, AcceleratorsAreSearchedThroughParentMenus)
{
    struct Case {
        uint32_t key;
        intptr_t command;  // 0: none
    };
    // Top: F (1) and the sub-menu S (2); sub: G (11, key "g") and F (12).
    const Case cases[] = {{'G', 11}, {'F', 12}, {'S', 0}, {'Q', 0}, {VK_RIGHT, 0}};
    for (const Case& c : cases) {
        owner.received.clear();
        CSMenu top, sub;
        sub.AddItem(u"g", 11, u"Gee", nullptr);
        sub.AddItem(u"F", 12, u"Sub F", nullptr);
        top.AddItem(u"F", 1, u"Fit", nullptr);
        top.AddItemEx(u"S", 2, u"Sub", nullptr, nullptr, &sub);
        top.AddItem(u"'", 3, u"Quote", nullptr);  // the code of the Right key is no letter
        ASSERT_EQ(Open(top, 100, 100), 1);
        Settle(top);
        top.OnMouseMove(30, ItemMiddle(top, 1), 0);
        ASSERT_EQ(h.window.Modals().Top(), &sub);
        Settle(sub);
        Key(sub, c.key);
        Settle(sub);
        Settle(top);
        EXPECT_EQ(Commands(), c.command ? std::vector<intptr_t>{c.command} : std::vector<intptr_t>{}) << c.key;
        top.Close(false);
    }
    // A letter only the parent has chooses the parent's item.
    owner.received.clear();
    CSMenu top, sub;
    sub.AddItem(u"x", 11, u"Ex", nullptr);
    top.AddItem(u"f", 1, u"Fit", nullptr);
    top.AddItemEx(u"S", 2, u"Sub", nullptr, nullptr, &sub);
    ASSERT_EQ(Open(top, 100, 100), 1);
    top.OnMouseMove(30, ItemMiddle(top, 1), 0);
    Settle(sub);
    Key(sub, 'F');
    Settle(top);
    Settle(sub);
    EXPECT_EQ(Commands(), std::vector<intptr_t>{1});
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

TEST_F(MenuTest, AClickOutsideClosesAndReachesWhatLiesUnderIt)
{
    ClickLog page;
    ASSERT_EQ(page.Create(nullptr, &h.window, 51, 20, Rect(0, 0, 800, 600)), 1);
    h.window.AddLayer(&page);
    for (bool right : {false, true}) {
        page.log.clear();
        CSMenu m;
        Fill(m, 3);
        ASSERT_EQ(Open(m, 100, 100), 1);
        Settle(m);
        const uint32_t down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        const uint32_t up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
        h.window.PostWindowMessage(down, right ? MK_RBUTTON : MK_LBUTTON, MakePointParam(500, 400));
        h.window.PostWindowMessage(up, 0, MakePointParam(500, 400));  // the user lets go at once
        h.Pump();
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        EXPECT_FALSE(m.visible);
        EXPECT_EQ(m.ItemCount(), 0);
        // One whole click, the real release swallowed.
        const std::vector<std::string> want =
            right ? std::vector<std::string>{"rdown 500,400"} : std::vector<std::string>{"down 500,400", "up 500,400"};
        EXPECT_EQ(page.log, want);
        EXPECT_TRUE(Commands().empty());
    }
    // A press inside the band does not leave the menu.
    page.log.clear();
    CSMenu m;
    Fill(m, 3);
    m.EnableItem(2, 0);
    ASSERT_EQ(Open(m, 100, 100), 1);
    Settle(m);
    h.window.OnLButtonDown(0, 130, ItemMiddle(m, 1));
    h.window.OnRButtonDown(0, 130, ItemMiddle(m, 0));
    h.Pump();
    EXPECT_TRUE(page.log.empty());
    EXPECT_EQ(h.window.Modals().Top(), &m);
    m.Close(false);
    h.window.RemoveLayer(&page);
}

TEST_F(MenuTest, AMenuOpenedAgainAtOnceIsModalAgain)
{
    CSMenu m;
    int reopened = 0;
    owner.onCommand = [&](int id) {
        // The owner fills the menu again and opens it from the command.
        Fill(m, 2);
        reopened += Open(m, 150, 150);
        EXPECT_EQ(id, 1);
    };
    Fill(m, 2);
    ASSERT_EQ(Open(m, 100, 100), 1);
    Settle(m);
    m.OnLButtonDown(30, ItemMiddle(m, 0), 0);
    for (int i = 0; i < 5; ++i) {
        h.Frame(m);
        h.Pump();
    }
    ASSERT_EQ(reopened, 1);
    EXPECT_EQ(h.window.Modals().Top(), &m);
    EXPECT_EQ(h.window.GetFocusSprite(), &m);
    EXPECT_TRUE(m.visible);
    EXPECT_EQ(m.closed, 0);
    EXPECT_EQ(m.ItemCount(), 2);
    // A window frame keeps it listed and drawn.
    h.window.RenderFrame(h.tick);
    EXPECT_NE(std::find(h.window.layers.begin(), h.window.layers.end(), &m), h.window.layers.end());

    // Closed, dropped by a frame, then opened again: listed and modal again.
    owner.onCommand = nullptr;
    m.Close(false);
    h.window.RenderFrame(h.tick + 50);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    Fill(m, 2);
    ASSERT_EQ(Open(m, 150, 150), 1);
    EXPECT_EQ(h.window.Modals().Top(), &m);
    h.window.RenderFrame(h.tick + 100);
    EXPECT_EQ(m.closed, 0);
    EXPECT_NE(std::find(h.window.layers.begin(), h.window.layers.end(), &m), h.window.layers.end());
    m.Close(false);
}

TEST_F(MenuTest, DrawsTheBandWithTheHoveredRowDarker)
{
    CSMenu m;
    Fill(m, 3);
    m.AddItem(nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(Open(m, 10, 100), 1);
    Settle(m);
    m.OnMouseMove(30, ItemMiddle(m, 0), 0);
    Settle(m);
    const PixelBuffer8& b = m.backBuffer;
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.At(30, 50)[3], 0);           // above the band: transparent
    EXPECT_EQ(b.At(0, 120)[3], 255);         // the band's outer column
    EXPECT_EQ(b.At(m.MenuWidth() - 1, 120)[3], 255);
    const int width = m.MenuWidth();
    const int x = width - 3;                 // right of any text
    const uint8_t hoveredGrey = b.At(x, m.Item(0)->targetY + 2)[0];
    const uint8_t plainGrey = b.At(x, m.Item(1)->targetY + 2)[0];
    EXPECT_EQ(plainGrey, 235);
    EXPECT_EQ(b.At(x, m.Item(1)->targetY + 2)[3], 255) << "opaque: nothing under the menu shows through";
    EXPECT_EQ(hoveredGrey, 235 - (64 - 50 * x / width));
    // The separator's line runs darker at the left than at the right.
    const int row = m.Item(3)->targetY + 5;
    EXPECT_LT(b.At(width / 8, row)[0], b.At(width * 7 / 8, row)[0]);
    // Text is drawn in dark grey somewhere on the first item's row.
    int darkest = 255;
    for (int cx = 20; cx < width - 20; ++cx) darkest = std::min<int>(darkest, b.At(cx, ItemMiddle(m, 1))[0]);
    EXPECT_LT(darkest, 140);
    m.Close(false);
}

TEST_F(MenuTest, ALayoutThatFailsShowsNothing)
{
    CSMenu m;
    ASSERT_EQ(m.AddItemEx(u"a", 1, u"Broken", u"no-such-icon.png", nullptr, nullptr), 1);
    EXPECT_EQ(Open(m, 100, 100), 0);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    EXPECT_FALSE(m.visible);
}

// An opaque layer of one colour: the page under a menu, or a dialog
// opened over it.
class SolidLayer : public CPopupSprite {
public:
    explicit SolidLayer(uint8_t grey) : grey_(grey) { kind = SPK_INPUT | 1; }
    int Draw(uint32_t) override
    {
        if (!wholeDirty || !backBuffer.pixels) return 0;
        const PixelBuffer8 fill = SolidPicture(backBuffer.width, backBuffer.height, grey_, grey_, grey_);
        std::memcpy(backBuffer.pixels, fill.pixels, backBuffer.size);
        InvalidateAll();
        return 1;
    }

private:
    uint8_t grey_;
};

// Every pixel a menu painted is painted again once it has closed, however
// it closed: the window then shows what lay under it (and what opened in
// its place), nothing of the menu.
TEST_F(MenuTest, AClosedMenuLeavesNoPixelBehind)
{
    g_animationOn = 1;
    SolidLayer page(60);
    ASSERT_EQ(page.Create(nullptr, &h.window, 52, 20, Rect(0, 0, 800, 600)), 1);
    h.window.AddLayer(&page);
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            h.tick += 50;
            h.window.RenderFrame(h.tick);
            h.Pump();
        }
    };
    const auto windowImage = [&] {
        Rect r(0, 0, 800, 600);
        PixelBuffer8 image;
        EXPECT_EQ(h.window.CopyWindowImage(r, image), 1);
        return image;
    };
    // Pixels of the image other than `expected` (of `cover` inside it).
    const auto differences = [](const PixelBuffer8& image, const PixelBuffer8& expected, const Rect& cover,
                                uint8_t coverGrey) {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint8_t* p = image.At(x, y);
                const uint8_t* e = expected.At(x, y);
                const bool covered = cover.Contains(x, y);
                for (int c = 0; c < 3; ++c) n += p[c] != (covered ? coverGrey : e[c]);
            }
        return n;
    };
    frames(2);
    const PixelBuffer8 before = windowImage();
    ASSERT_EQ(before.At(400, 300)[0], 60);

    enum class Ending { Chosen, ChosenOpensDialog, Escape, ClickOutside, WhileOpening, KeyWhileOpening };
    const struct {
        Ending ending;
        const char* name;
    } cases[] = {{Ending::Chosen, "chosen"},
                 {Ending::ChosenOpensDialog, "chosen, a dialog opening over its left part"},
                 {Ending::Escape, "Esc"},
                 {Ending::ClickOutside, "a click outside"},
                 {Ending::WhileOpening, "closed while it fades in"},
                 {Ending::KeyWhileOpening, "Esc while it fades in"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSMenu m;
        Fill(m, 12);
        SolidLayer dialog(150);
        Rect cover;
        owner.onCommand = [&](int) {
            if (c.ending != Ending::ChosenOpensDialog) return;
            // Over the menu's left part, opened from the command as the
            // editor opens its dialogs.
            const Rect menu = m.GetRect();
            cover = Rect(0, 40, menu.left + menu.Width() / 2, 560);
            ASSERT_EQ(dialog.Create(nullptr, &h.window, 53, 160, cover), 1);
            h.window.PushModal(&dialog);
        };
        ASSERT_EQ(Open(m, 300, 100), 1);
        if (c.ending == Ending::WhileOpening || c.ending == Ending::KeyWhileOpening) {
            frames(1);
            if (c.ending == Ending::WhileOpening) m.Close(false);
            else m.Close(true);
        } else {
            frames(12);
            ASSERT_EQ(m.State(), CSMenu::kIdle);
            // The menu is on the screen, band and all.
            EXPECT_GT(differences(windowImage(), before, Rect(), 0), 1000);
            if (c.ending == Ending::Escape) {
                Key(m, VK_ESCAPE);
            } else if (c.ending == Ending::ClickOutside) {
                h.window.PostWindowMessage(WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(700, 500));
                h.window.PostWindowMessage(WM_LBUTTONUP, 0, MakePointParam(700, 500));
            } else {
                m.OnLButtonDown(30, ItemMiddle(m, 5), 0);
            }
        }
        for (int i = 0; i < 40 && m.visible; ++i) frames(1);
        ASSERT_FALSE(m.visible);
        frames(2);
        EXPECT_EQ(differences(windowImage(), before, cover, 150), 0);
        if (dialog.serial) {
            h.window.PopModal(&dialog);
            h.window.DetachLayer(&dialog);
            frames(2);
        }
        owner.onCommand = nullptr;
    }
    h.window.RemoveLayer(&page);
    frames(1);
}

// An open menu hides what lies under it: over its band the window shows the
// same pixels whether the page under it is black, white or striped.
TEST_F(MenuTest, NothingUnderAnOpenMenuShowsThrough)
{
    g_animationOn = 1;
    const uint8_t greys[] = {0, 255, 128};
    std::vector<PixelBuffer8> shots;
    Rect band;
    for (const uint8_t grey : greys) {
        SCOPED_TRACE(int(grey));
        SolidLayer page(grey);
        ASSERT_EQ(page.Create(nullptr, &h.window, 52, 20, Rect(0, 0, 800, 600)), 1);
        h.window.AddLayer(&page);
        CSMenu m;
        Fill(m, 8);
        m.AddItem(nullptr, 0, nullptr, nullptr);  // a separator
        m.AddItem(nullptr, 20, u"Last", nullptr);
        ASSERT_EQ(Open(m, 200, 80), 1);
        for (int i = 0; i < 40 && (i < 12 || m.State() != CSMenu::kIdle); ++i) {
            h.tick += 50;
            h.window.RenderFrame(h.tick);
            h.Pump();
        }
        ASSERT_EQ(m.State(), CSMenu::kIdle);
        const Rect r = m.GetRect(), b = m.BandRect();
        band = Rect(r.left + b.left, r.top + b.top, r.left + b.right, r.top + b.bottom);
        ASSERT_GT(band.Width(), 20);
        ASSERT_GT(band.Height(), 100);
        PixelBuffer8 shot;
        ASSERT_EQ(h.window.CopyWindowImage(band, shot), 1);
        shots.push_back(std::move(shot));
        m.Close(false);
        for (int i = 0; i < 40 && m.visible; ++i) {
            h.tick += 50;
            h.window.RenderFrame(h.tick);
            h.Pump();
        }
        h.window.RemoveLayer(&page);
    }
    ASSERT_EQ(shots.size(), 3u);
    for (size_t k = 1; k < shots.size(); ++k) {
        int differing = 0;
        for (int y = 0; y < shots[0].height; ++y)
            for (int x = 0; x < shots[0].width; ++x)
                for (int c = 0; c < 3; ++c) differing += shots[0].At(x, y)[c] != shots[k].At(x, y)[c];
        EXPECT_EQ(differing, 0) << "values of the page show through the menu at grey " << int(greys[k]);
    }
}

}  // namespace

namespace {

// Menus opened, hovered, scrolled, chosen and closed on this thread while the
// window's render thread animates and draws them (run under ThreadSanitizer).
TEST(MenuRenderWindow, ThreadDrawsWhileTheUiThreadDrivesTheMenu)
{
    const int savedAnimation = g_animationOn.load();
    g_animationOn = 1;
    FakeWindowBackend backend(800, 600, 96);
    CRenderWindow window(&backend);
    ASSERT_EQ(window.OnCreate(), 1);
    if (!UIResource().Painter().buttonImage.pixels) {
        ASSERT_EQ(UIResource().Painter().LoadSkinImages(), 1);
    }
    MessageRecorder owner;
    ASSERT_EQ(owner.Create(nullptr, &window, 50, 10, Rect(0, 0, 800, 600)), 1);
    window.AddLayer(&owner);
    ASSERT_EQ(window.OnInitDialog(true), 1);
    window.ready = true;
    // The UI thread's loop: handles what is queued until `what` holds, at
    // most until the tests' common deadline.
    const auto pumpUntil = [&](const std::string& what, const std::function<bool()>& done) {
        return testsupport::WaitUntil(what, [&] {
            window.ProcessMessages(0);
            return done();
        });
    };
    const auto mouse = [&](uint32_t msg, int x, int y) {
        window.PostWindowMessage(msg, 0, MakePointParam(x, y));
        window.PumpMessages();
    };
    CSMenu menu, sub;
    int chosen = 0;
    const auto commands = [&] {
        size_t n = 0;
        for (const SpriteMessage& m : owner.received) n += m.id == SPM_MENU_COMMAND;
        return n;
    };
    // Fatal failures leave this early; the render thread is ended below.
    const auto drive = [&] {
        ASSERT_TRUE(pumpUntil("the window to take its size", [&] { return window.Units().LogicalH() == 600; }));
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            for (int i = 1; i <= 40; ++i) {
                const std::u16string text = u"Entry " + std::u16string(1, char16_t(u'A' + i % 26));
                menu.AddItem(nullptr, i, text.c_str(), nullptr);
            }
            menu.SetItemTip(2, u"A tip");
            sub.AddItem(u"x", 100, u"Inner", nullptr);
            menu.AddItemEx(u"s", 99, u"More", nullptr, nullptr, &sub);
            ASSERT_EQ(window.PopupMenu(&menu, true, true, &owner, 100 + round * 50, 50), 1);
            // The render thread fades the menu in; the pointer moves once it stands.
            ASSERT_TRUE(pumpUntil("the menu to open", [&] { return menu.visible && menu.State() == CSMenu::kIdle; }));
            for (int y = 60; y < 200; y += 7) mouse(WM_MOUSEMOVE, 130 + round * 50, y);
            window.PostWindowMessage(WM_MOUSEWHEEL, static_cast<intptr_t>(-120) << 16, MakePointParam(130, 100));
            backend.Advance(200);
            window.PostWindowMessage(WM_KEYDOWN, VK_DOWN, 1);
            // Down always leaves a row hot: the key is handled once one is.
            ASSERT_TRUE(pumpUntil("the Down key to make a row hot", [&] { return menu.Hovered() >= 0; }));
            if (round % 2) {
                backend.Advance(200);
                window.PostWindowMessage(WM_KEYDOWN, VK_RETURN, 1);
                ++chosen;
            } else {
                mouse(WM_LBUTTONDOWN, 790, 590);  // outside: closes at once
                mouse(WM_LBUTTONUP, 790, 590);
            }
            // A chosen row fades out first; its command comes as the menu goes.
            ASSERT_TRUE(pumpUntil("the menu to close",
                                  [&] { return window.Modals().Count() == 0 && commands() >= size_t(chosen); }));
        }
        window.PumpMessages();
        EXPECT_EQ(commands(), static_cast<size_t>(chosen));
    };
    drive();
    window.OnDestroy();
    g_animationOn = savedAnimation;
}

}  // namespace

// An owned menu that goes while it is open leaves the window's layers and
// modal stack with it: the next frame and the next modal query find no freed
// menu.  Withdrawn early (an owner's Release), it pops only itself: a dialog
// under it stays on the stack.
TEST_F(MenuTest, AnOwnedMenuLeavesTheWindowWhenItGoes)
{
    const auto inLayers = [&](const CSprite* s) {
        return std::count(h.window.layers.begin(), h.window.layers.end(), s) != 0;
    };
    const CSprite* gone = nullptr;
    {
        COwnedMenu m;
        Fill(m, 3);
        ASSERT_EQ(Open(m, 100, 100), 1);
        Settle(m);
        ASSERT_TRUE(inLayers(&m));
        ASSERT_TRUE(h.window.Modals().Contains(&m));
        gone = &m;
    }
    EXPECT_FALSE(inLayers(gone));
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    h.tick += 50;
    h.window.RenderFrame(h.tick);  // composes without the menu

    CPopupSprite under;
    ASSERT_EQ(under.Create(nullptr, &h.window, 60, 150, Rect(300, 300, 400, 400)), 1);
    h.window.AddLayer(&under);
    h.window.PushModal(&under);
    COwnedMenu m;
    Fill(m, 2);
    ASSERT_EQ(Open(m, 310, 310), 1);
    ASSERT_EQ(h.window.Modals().Count(), 2u);
    m.Withdraw();
    EXPECT_FALSE(inLayers(&m));
    EXPECT_FALSE(h.window.Modals().Contains(&m));
    EXPECT_TRUE(h.window.Modals().Contains(&under));
    m.Withdraw();  // a second time changes nothing
    EXPECT_TRUE(h.window.Modals().Contains(&under));
    h.window.PopModal(&under);
    h.window.DetachLayer(&under);
}
