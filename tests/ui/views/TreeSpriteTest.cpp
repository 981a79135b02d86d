#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "ui/ControlHarness.h"
#include "platform/window/VirtualKeys.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/views/CSTree.h"
#include "support/Deadline.h"

namespace treespritetest {

namespace {

CTreeNode* Add(CTreeNode& parent, std::u16string_view text)
{
    CTreeNode* node = parent.AddChild(new CTreeNode);
    node->SetText(text);
    return node;
}

// A tree control inside the recording parent, detached before the harness goes.
template <typename T = CSTree>
struct TreeFixture {
    explicit TreeFixture(int w = 200, int h = 100)
    {
        harness.MakeParent();
        EXPECT_EQ(tree.Create(&harness.parent, &harness.window, 7, 1, Rect::FromSize(10, 10, w, h)), 1);
        harness.parent.AddChild(&tree);
        tree.SetPosition(10, 10, w, h);
    }
    ~TreeFixture() { harness.parent.RemoveChild(&tree); }
    // Delivers posted messages and returns those of one id.
    std::vector<SpriteMessage> Take(int32_t id)
    {
        harness.Pump();
        std::vector<SpriteMessage> out;
        for (const SpriteMessage& m : harness.parent.received)
            if (m.id == id) out.push_back(m);
        harness.parent.received.clear();
        return out;
    }
    std::vector<std::u16string> Texts()
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < tree.RowCount(); ++i) {
            const CTreeNode* node = tree.NodeOfRow(i);
            out.push_back(node ? node->text : u"(a freed node)");
        }
        return out;
    }
    ControlHarness harness;
    T tree;
};

// Root with "a" (children a1, a2), "b" (child b1) and "c".
struct SmallTree {
    SmallTree()
    {
        a = Add(root, u"a");
        a1 = Add(*a, u"a1");
        Add(*a, u"a2");
        b = Add(root, u"b");
        Add(*b, u"b1");
        Add(root, u"c");
    }
    CTreeNode root;
    CTreeNode *a, *a1, *b;
};

TEST(TreeSprite, RowsFollowExpansionAfterRebuild)
{
    TreeFixture f;
    SmallTree t;
    f.tree.SetRoot(&t.root);
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(f.tree.RowAt(0).depth, 1);

    f.tree.ToggleExpand(0);
    EXPECT_EQ(t.a->expanded, 1);
    const auto expand = f.Take(SPM_TREE_EXPAND);
    ASSERT_EQ(expand.size(), 1u);
    EXPECT_EQ(expand[0].wParam, 0);
    EXPECT_EQ(CTreeNode::FromSerial(expand[0].lParam), t.a);
    EXPECT_EQ(f.tree.RowCount(), 3) << "the owner rebuilds the rows";

    f.tree.RebuildRows();
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"a", u"a1", u"a2", u"b", u"c"}));
    EXPECT_EQ(f.tree.RowAt(1).depth, 2);
    EXPECT_TRUE(t.a1->HasTextImage());

    // Collapsing drops the hidden rows and their rendered texts.
    f.tree.ToggleExpand(0);
    f.tree.RebuildRows();
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_FALSE(t.a1->HasTextImage());
}

TEST(TreeSprite, DeletedNodeIsNeverDrawnNorReported)
{
    TreeFixture f;
    SmallTree t;
    f.tree.SetRoot(&t.root);
    f.tree.ToggleExpand(0);
    f.tree.RebuildRows();
    f.tree.SelectRow(1, 0, 0);
    const auto sel = f.Take(SPM_TREE_SELCHANGE);
    ASSERT_EQ(sel.size(), 1u);
    const intptr_t reported = sel[0].lParam;
    EXPECT_EQ(CTreeNode::FromSerial(reported), t.a1);

    // The owner deletes a1 and has not rebuilt yet: frames still draw.
    t.a->children.erase(t.a->children.begin());
    delete t.a1;
    EXPECT_EQ(f.tree.NodeOfRow(1), nullptr);
    EXPECT_EQ(f.tree.GetSelectedNode(), nullptr);
    EXPECT_EQ(CTreeNode::FromSerial(reported), nullptr) << "the owner can tell the node is gone";
    f.harness.Frame(f.tree);
    f.harness.Frame(f.tree);

    f.tree.RebuildRows();
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"a", u"a2", u"b", u"c"}));
    for (int i = 0; i < f.tree.RowCount(); ++i) EXPECT_NE(f.tree.RowAt(i).nodeSerial, reported);
    // A new node at the same address is not taken for the old one.
    CTreeNode fresh;
    EXPECT_NE(fresh.Serial(), reported);
}

TEST(TreeSprite, KeysMoveTheSelectionWithWrapAround)
{
    TreeFixture f(200, 60);  // three rows a page
    CTreeNode root;
    for (auto s : {u"0", u"1", u"2", u"3", u"4", u"5", u"6"}) Add(root, s);
    f.tree.SetRoot(&root);
    struct Case {
        int from;
        uint32_t key;
        int expected;
    };
    const Case cases[] = {
        {-1, VK_DOWN, 0}, {6, VK_DOWN, 0},   {2, VK_DOWN, 3}, {0, VK_UP, 6},    {-1, VK_UP, 6},
        {3, VK_UP, 2},    {1, VK_PRIOR, 0},  {5, VK_PRIOR, 2}, {5, VK_NEXT, 6}, {1, VK_NEXT, 4},
        {4, VK_HOME, 0},  {2, VK_END, 6},
    };
    for (const Case& c : cases) {
        f.tree.selectedRow = c.from;
        EXPECT_EQ(f.tree.OnKeyDown(c.key, 1, 0), 1);
        EXPECT_EQ(f.tree.selectedRow, c.expected) << "from " << c.from << " key " << c.key;
    }
    f.Take(SPM_TREE_SELCHANGE);
    f.tree.OnKeyDown(VK_BACK, 1, 0);
    const auto back = f.Take(SPM_TREE_BACK);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].sender, nullptr);

    // No rows: keys are not taken.
    CTreeNode empty;
    f.tree.SetRoot(&empty);
    EXPECT_EQ(f.tree.OnKeyDown(VK_DOWN, 1, 0), 0);
}

TEST(TreeSprite, PlusAndMinusOnlyChangeWhatTheyCan)
{
    TreeFixture f;
    SmallTree t;
    f.tree.SetRoot(&t.root);
    struct Case {
        int row;
        uint32_t key;
        bool expands;
    };
    const Case cases[] = {
        {2, VK_ADD, false},        // "c" is a leaf
        {0, VK_SUBTRACT, false},   // already collapsed
        {0, VK_OEM_PLUS, true},
        {0, VK_ADD, false},        // already expanded
        {0, VK_OEM_MINUS, true},
    };
    for (const Case& c : cases) {
        f.tree.selectedRow = c.row;
        f.tree.OnKeyDown(c.key, 1, 0);
        EXPECT_EQ(f.Take(SPM_TREE_EXPAND).size(), c.expands ? 1u : 0u) << c.row << " " << c.key;
    }
    EXPECT_EQ(t.a->expanded, 0);
}

TEST(TreeSprite, ScrollingStaysWithinTheContent)
{
    TreeFixture f(200, 100);
    CTreeNode root;
    for (int i = 0; i < 10; ++i) Add(root, u"row");  // 200 px of content
    f.tree.SetRoot(&root);
    EXPECT_TRUE(f.tree.scrollBar.visible);
    EXPECT_EQ(int(f.tree.scrollBar.rangeMax), 200);
    EXPECT_EQ(int(f.tree.scrollBar.page), 100);
    f.harness.Frame(f.tree);

    f.tree.OnMouseWheel(5, 5, -1000);
    EXPECT_EQ(f.tree.scrollY, 100);
    EXPECT_EQ(int(f.tree.scrollBar.position), 100);
    f.tree.OnMouseWheel(5, 5, 30);
    EXPECT_EQ(f.tree.scrollY, 70);
    f.tree.OnMouseWheel(5, 5, 1000);
    EXPECT_EQ(f.tree.scrollY, 0);

    // The bar's arrows move a quarter row, never past either end.
    f.tree.scrollBar.position = 40;
    f.tree.OnSpriteMessage({&f.tree.scrollBar, f.tree.scrollBar.serial, &f.tree, f.tree.serial, SPM_SCROLL_POSITION});
    EXPECT_EQ(f.tree.scrollY, 40);
    f.tree.OnSpriteMessage({&f.tree.scrollBar, f.tree.scrollBar.serial, &f.tree, f.tree.serial, SPM_SCROLL_BACK});
    EXPECT_EQ(f.tree.scrollY, 35);
    f.tree.scrollY = 0;
    f.tree.OnSpriteMessage({&f.tree.scrollBar, f.tree.scrollBar.serial, &f.tree, f.tree.serial, SPM_SCROLL_BACK});
    EXPECT_EQ(f.tree.scrollY, 0);

    // Fewer rows than the view: no bar, no scrolling.
    root.DeleteChildren();
    Add(root, u"one");
    f.tree.RebuildRows();
    EXPECT_FALSE(f.tree.scrollBar.visible);
    f.tree.OnMouseWheel(5, 5, -120);
    EXPECT_EQ(f.tree.scrollY, 0);
}

TEST(TreeSprite, LowTreeNeverShowsItsBar)
{
    TreeFixture f(200, 32);
    CTreeNode root;
    for (int i = 0; i < 10; ++i) Add(root, u"row");
    f.tree.SetRoot(&root);
    EXPECT_FALSE(f.tree.scrollBar.visible);
    f.harness.Frame(f.tree);
    f.tree.OnMouseWheel(5, 5, -1000);
    EXPECT_EQ(f.tree.scrollY, 200 - 32);
}

TEST(TreeSprite, EnsureVisibleCentresAHiddenRow)
{
    TreeFixture f(200, 100);
    CTreeNode root;
    for (int i = 0; i < 20; ++i) Add(root, u"row");  // 400 px
    f.tree.SetRoot(&root);
    struct Case {
        int scrollBefore;
        int row;
        int expected;
    };
    const Case cases[] = {
        {0, 2, 0},        // already in view
        {0, 10, 150},     // 200 - 100 / 2
        {0, 19, 300},     // the end of the content
        {200, 1, 0},      // not above the top
        {200, -1, 0},     // -1: back to the top
        {5, 5, 50},       // partly hidden at the bottom
    };
    for (const Case& c : cases) {
        f.tree.scrollY = c.scrollBefore;
        f.tree.EnsureVisible(c.row);
        EXPECT_EQ(f.tree.scrollY, c.expected) << "row " << c.row;
    }
    // Selecting by key brings the row into view.
    f.tree.scrollY = 0;
    f.tree.selectedRow = 0;
    f.tree.OnKeyDown(VK_END, 1, 0);
    EXPECT_EQ(f.tree.scrollY, 300);
}

TEST(TreeSprite, SelectionMessagesAndNodes)
{
    TreeFixture f;
    SmallTree t;
    f.tree.SetRoot(&t.root);
    f.Take(SPM_TREE_SELCHANGE);
    f.tree.SelectNode(t.b, 1);
    EXPECT_EQ(f.tree.selectedRow, 1);
    EXPECT_EQ(f.tree.GetSelectedNode(), t.b);
    auto m = f.Take(SPM_TREE_SELCHANGE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, 1);
    EXPECT_EQ(m[0].sender, &f.tree);

    f.tree.SelectRow(1, 1, 1);
    EXPECT_TRUE(f.Take(SPM_TREE_SELCHANGE).empty()) << "choosing the selected row again posts nothing";

    // A node without a row clears the selection.
    f.tree.SelectNode(t.a1, 1);
    EXPECT_EQ(f.tree.selectedRow, -1);
    m = f.Take(SPM_TREE_SELCHANGE);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].wParam, -1);
    EXPECT_EQ(m[0].lParam, 0);

    // A selection past the rows is dropped when asked for.
    f.tree.selectedRow = 7;
    EXPECT_EQ(f.tree.GetSelectedNode(), nullptr);
    EXPECT_EQ(f.tree.selectedRow, -1);
    EXPECT_EQ(f.Take(SPM_TREE_SELCHANGE).size(), 1u);

    // A new root clears a selection and posts it.
    f.tree.SelectRow(0, 0, 0);
    f.Take(SPM_TREE_SELCHANGE);
    f.tree.SetRoot(nullptr);
    EXPECT_EQ(f.tree.RowCount(), 0);
    EXPECT_EQ(f.Take(SPM_TREE_SELCHANGE).size(), 1u);
}

TEST(TreeSprite, ClicksToggleSelectOrDrag)
{
    TreeFixture f(200, 60);
    SmallTree t;
    for (int i = 0; i < 6; ++i) Add(t.root, u"more");
    f.tree.SetRoot(&t.root);
    f.harness.Frame(f.tree);  // drawing places the buttons
    f.Take(SPM_TREE_SELCHANGE);
    const TreeRow a = f.tree.RowAt(0);
    ASSERT_LT(a.rowLeft + 1, a.buttonEnd) << "a node with children has a button";
    EXPECT_EQ(f.tree.RowAt(2).rowLeft, f.tree.RowAt(2).buttonEnd) << "a leaf has none";

    auto click = [&](int x, int y, int upX, int upY) {
        f.tree.OnMouseMove(x, y, 0);
        f.tree.OnLButtonDown(x, y, 0);
        f.tree.OnMouseMove(upX, upY, 0);
        f.tree.OnLButtonUp(upX, upY, 0);
    };
    // On the button: toggles, selects nothing.
    click(a.rowLeft + 3, 10, a.rowLeft + 3, 10);
    EXPECT_EQ(t.a->expanded, 1);
    EXPECT_EQ(f.tree.selectedRow, -1);
    EXPECT_EQ(f.Take(SPM_TREE_EXPAND).size(), 1u);

    // On the text: selects with the ripple.
    click(100, 30, 102, 33);
    EXPECT_EQ(f.tree.selectedRow, 1);
    EXPECT_EQ(f.harness.window.clickWaves, 1);
    EXPECT_EQ(f.Take(SPM_TREE_SELCHANGE).size(), 1u);

    // Moving 5 px or more is a drag: it scrolls and selects nothing.
    click(100, 50, 100, 30);
    EXPECT_EQ(f.tree.selectedRow, 1);
    EXPECT_EQ(f.tree.scrollY, 20);
    EXPECT_TRUE(f.Take(SPM_TREE_SELCHANGE).empty());
    EXPECT_EQ(f.tree.pressed, 0);

    // A double click reports the row's node.
    f.tree.OnLButtonDblClk(100, 10, 0);
    const auto dbl = f.Take(SPM_TREE_DBLCLK);
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].wParam, 1);
    EXPECT_EQ(CTreeNode::FromSerial(dbl[0].lParam), f.tree.NodeOfRow(1));
}

// A click can come before the render thread has drawn the rows (a dialog
// just opened on a busy machine, rows just rebuilt after an expansion): it
// finds each expand button where the frame will draw it, so a press on the
// button expands and never selects (a check tree would check the folder).
TEST(TreeSprite, ButtonsAreInPlaceBeforeTheRowsAreDrawn)
{
    TreeFixture f;
    SmallTree t;
    f.tree.SetRoot(&t.root);
    f.Take(SPM_TREE_SELCHANGE);
    // How many selections and expansions the presses since the last call sent.
    auto sent = [&] {
        f.harness.Pump();
        std::pair<int, int> n{0, 0};
        for (const SpriteMessage& m : f.harness.parent.received) {
            if (m.id == SPM_TREE_SELCHANGE) ++n.first;
            if (m.id == SPM_TREE_EXPAND) ++n.second;
        }
        f.harness.parent.received.clear();
        return n;
    };
    auto clickButton = [&](int row) {
        const TreeRow r = f.tree.RowAt(row);
        const int x = r.rowLeft + 3, y = row * f.tree.rowHeight + f.tree.rowHeight / 2;
        f.tree.OnMouseMove(x, y, 0);
        f.tree.OnLButtonDown(x, y, 0);
        f.tree.OnLButtonUp(x, y, 0);
    };
    ASSERT_LT(f.tree.RowAt(0).rowLeft + 3, f.tree.RowAt(0).buttonEnd) << "a's button, before any frame";
    clickButton(0);
    EXPECT_EQ(t.a->expanded, 1);
    EXPECT_EQ(sent(), std::make_pair(0, 1));
    f.tree.RebuildRows();
    ASSERT_EQ(f.tree.NodeOfRow(3), t.b);
    clickButton(3);
    EXPECT_EQ(t.b->expanded, 1) << "b's button, in the rebuilt rows";
    EXPECT_EQ(sent(), std::make_pair(0, 1));
    f.tree.RebuildRows();
    // Drawing places every row where it lay already.
    std::vector<std::pair<int, int>> built;
    for (int i = 0; i < f.tree.RowCount(); ++i) built.emplace_back(f.tree.RowAt(i).rowLeft, f.tree.RowAt(i).buttonEnd);
    f.harness.Frame(f.tree);
    for (int i = 0; i < f.tree.RowCount(); ++i)
        EXPECT_EQ(built[size_t(i)], std::make_pair(f.tree.RowAt(i).rowLeft, f.tree.RowAt(i).buttonEnd)) << "row " << i;
}

// A parent that takes every press on a row.
class PressTaker : public MessageRecorder {
public:
    int OnChildNotify(int code, intptr_t a, intptr_t b) override
    {
        notes.push_back({code, a, b});
        return 1;
    }
    struct Note {
        int code;
        intptr_t a, b;
    };
    std::vector<Note> notes;
};

TEST(TreeSprite, ParentMayTakeAPressOnARow)
{
    ControlHarness h;
    PressTaker owner;
    ASSERT_EQ(owner.Create(nullptr, &h.window, 51, 10, Rect::FromSize(0, 0, 300, 300)), 1);
    CSTree tree;
    ASSERT_EQ(tree.Create(&owner, &h.window, 7, 1, Rect::FromSize(0, 0, 200, 100)), 1);
    owner.AddChild(&tree);
    SmallTree t;
    tree.SetRoot(&t.root);
    h.Frame(tree);
    tree.OnMouseMove(100, 27, 0);
    tree.OnLButtonDown(100, 27, 0);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].code, kTreeRowPressNotify);
    EXPECT_EQ(owner.notes[0].a, 1);
    EXPECT_EQ(owner.notes[0].b, 100 + 65536 * 7);
    EXPECT_EQ(tree.pressed, 0);
    tree.OnLButtonUp(100, 27, 0);
    EXPECT_EQ(tree.selectedRow, -1);
    owner.RemoveChild(&tree);
}

TEST(TreeSprite, CutTextShowsItsTipWhileHovered)
{
    TreeFixture f(80, 60);
    CTreeNode root;
    Add(root, u"short");
    Add(root, u"A folder name far too long for this narrow tree");
    f.tree.SetRoot(&root);
    f.harness.Frame(f.tree);
    EXPECT_EQ(f.tree.RowAt(0).textFits, 1);
    EXPECT_EQ(f.tree.RowAt(1).textFits, 0);

    f.tree.OnMouseMove(50, 10, 0);
    EXPECT_TRUE(f.harness.window.tips.empty());
    f.tree.OnMouseMove(50, 30, 0);
    ASSERT_EQ(f.harness.window.tips.size(), 1u);
    EXPECT_EQ(f.harness.window.tips[0].text, root.children[1]->text);
    const TreeRow r = f.tree.RowAt(1);
    EXPECT_EQ(f.harness.window.tips[0].x, 10 + r.textX - 4);  // window coordinates
    EXPECT_EQ(f.harness.window.tips[0].y, 10 + r.textY - 4);

    const int hides = f.harness.window.tipHides;
    f.tree.OnMouseMove(500, 30, kCapturedFlag);  // away
    EXPECT_GT(f.harness.window.tipHides, hides);
    EXPECT_EQ(f.tree.hotRow, -1);
}

TEST(TreeSprite, SelectionBandGlidesOnlyWithAnimations)
{
    TreeFixture f(200, 200);
    CTreeNode root;
    for (int i = 0; i < 6; ++i) Add(root, u"row");
    f.tree.SetRoot(&root);
    f.tree.SelectRow(0, 0, 0);
    f.harness.Frame(f.tree);

    g_animationOn = 0;
    f.tree.SelectRow(4, 0, 1);
    EXPECT_EQ(f.tree.barY, 0);
    f.harness.Frame(f.tree);
    EXPECT_EQ(f.tree.barY, 80);

    g_animationOn = 1;
    f.tree.SelectRow(0, 0, 1);
    std::vector<int> path;
    for (int i = 0; i < 8; ++i) {
        f.harness.Frame(f.tree);
        path.push_back(f.tree.barY);
    }
    EXPECT_EQ(path, (std::vector<int>{40, 20, 10, 5, 2, 1, 0, 0}));

    // The band brightens the selected row's pixels and makes them opaque.
    const uint8_t* inside = f.tree.backBuffer.At(100, 10);
    EXPECT_EQ(inside[3], 255);
    EXPECT_GE(inside[0], 128);
    EXPECT_EQ(f.tree.backBuffer.At(100, 30)[3], 0) << "rows away from the band stay clear";
}

TEST(FlatSimpleList, ItemsAreRowsAtDepthZero)
{
    TreeFixture<CFlatSimpleList> f(200, 100);
    EXPECT_EQ(f.tree.AddItem(u"first", nullptr), 0);
    EXPECT_EQ(f.tree.root, &f.tree.items);
    EXPECT_EQ(f.tree.AddItem(u"second", nullptr), 1);
    EXPECT_EQ(f.tree.AddItem(u"third", nullptr), 2);
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"first", u"second", u"third"}));
    EXPECT_EQ(f.tree.RowAt(2).depth, 0);

    f.harness.Frame(f.tree);
    EXPECT_EQ(f.tree.RowAt(0).rowLeft, 16) << "no indent and no button for items";
    // The frame: white at alpha 64 around the edge.
    const uint8_t* corner = f.tree.backBuffer.At(0, 50);
    EXPECT_EQ(corner[0], 0xFF);
    EXPECT_EQ(corner[3], 0x40);

    f.tree.SelectRow(2, 0, 0);
    const int64_t gone = f.tree.RowAt(2).nodeSerial;
    f.Take(SPM_TREE_SELCHANGE);
    f.tree.DeleteAllItems();
    EXPECT_EQ(f.tree.RowCount(), 0);
    EXPECT_EQ(f.tree.selectedRow, -1);
    EXPECT_TRUE(f.Take(SPM_TREE_SELCHANGE).empty());
    EXPECT_FALSE(CTreeNode::IsAlive(gone));
    f.harness.Frame(f.tree);
    EXPECT_EQ(f.tree.AddItem(u"again", nullptr), 0);
    EXPECT_EQ(f.tree.RowCount(), 1);
}

}  // namespace

namespace {

// The render thread draws the tree while the owner deletes nodes, renames
// them and rebuilds the rows: no row is ever followed to a freed node, and
// the rows follow the nodes left after each round.
TEST(TreeSpriteThreads, DrawingWhileTheOwnerChangesNodes)
{
    TreeFixture f(200, 120);
    CTreeNode root;
    f.tree.SetRoot(&root);
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread render([&] {
        uint32_t tick = 1;
        while (!stop) {
            CriticalLock g(f.harness.window.windowLock);
            f.tree.Render(tick += 50);
            ++renders;
        }
    });
    // The changes begin once the render thread draws.
    EXPECT_TRUE(testsupport::WaitUntil("the render thread's first frame", [&] { return renders > 0; }));
    for (int round = 0; round < 200; ++round) {
        CTreeNode* group = Add(root, u"group");
        group->expanded = 1;
        for (int i = 0; i < 5; ++i) Add(*group, u"item");
        f.tree.RebuildRows();
        f.tree.OnKeyDown(VK_DOWN, 1, 0);
        f.tree.OnMouseWheel(5, 5, -7);
        group->children[2]->SetText(u"renamed");
        group->children[1]->FreeTextImages();
        // Deleted before the rows are rebuilt.
        if (round % 2) root.DeleteChildren();
        else group->DeleteChildren();
        f.tree.RebuildRows();
        // An even round leaves its emptied group, an odd one nothing.
        ASSERT_EQ(f.Texts(), round % 2 ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"group"});
    }
    stop = true;
    render.join();
    f.harness.Pump();
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(f.tree.RowCount(), 0);
    EXPECT_EQ(f.tree.GetSelectedNode(), nullptr);
    EXPECT_EQ(f.tree.scrollY, 0);
    EXPECT_FALSE(f.tree.scrollBar.visible);
}

}  // namespace

namespace {

TEST(TreeSprite, ItsScrollBarPagesTheRows)
{
    TreeFixture f(200, 100);
    CTreeNode root;
    for (int i = 0; i < 20; ++i) Add(root, u"row");  // 400 px
    f.tree.SetRoot(&root);
    f.harness.Frame(f.tree);  // lays out the thumb
    ASSERT_TRUE(f.tree.scrollBar.visible);
    EXPECT_EQ(f.tree.scrollBar.GetRect(), Rect::FromSize(183, 0, 17, 100));

    // A click on the track below the thumb goes to the bar, which asks the
    // tree to move a page down.
    f.tree.OnMouseMove(190, 80, 0);
    f.tree.OnLButtonDown(190, 80, 0);
    f.tree.OnLButtonUp(190, 80, 0);
    f.harness.Pump();
    EXPECT_EQ(f.tree.scrollY, 100);
    EXPECT_EQ(int(f.tree.scrollBar.position), 100);
    EXPECT_EQ(f.tree.selectedRow, -1) << "a press on the bar selects nothing";
}

}  // namespace

}  // namespace treespritetest
