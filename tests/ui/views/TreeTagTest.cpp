/*
 * Drives a CSTreeTag bar, which shows the path from a node up to its root as clickable segments,
 * and checks its layout, pixels, hit testing and messages. A test builds a TagFixture, shows a
 * node of the fixture's PathTree, and draws a frame before it reads any segment's x. The segments
 * vector runs from the current node at index 0 to the root at the back, the reverse of the order
 * on screen. Mouse calls reach the tag directly, but posted messages arrive in Pump, so counts are
 * read after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/ControlHarness.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CSTreeTag.h"
#include "ui/views/CTreeNode.h"

namespace {

// A tag that records what it posts to itself.
class RecordingTag : public CSTreeTag {
public:
    // Notes the segment index before the base class acts on the message, so a hover counts even
    // when no menu opens for it, as with the root.
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        if (m.id == SPM_TAG_HOVER) hovers.push_back(static_cast<int>(m.wParam));
        return CSTreeTag::OnSpriteMessage(m);
    }
    std::vector<int> hovers;
};

// root > "level 1" > ... > "level 8", each with a sibling "other n".
struct PathTree {
    PathTree()
    {
        root = std::make_unique<CTreeNode>();
        root->SetText(u"root");
        CTreeNode* n = root.get();
        // Each pass adds the path node first and its sibling second, so they are children[0] and
        // children[1] of the same parent. Eight passes give a path of nine nodes, counting the
        // root.
        for (int i = 1; i <= 8; ++i) {
            CTreeNode* child = n->AddChild(new CTreeNode);
            child->SetText(u"level " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
            CTreeNode* sibling = n->AddChild(new CTreeNode);
            sibling->SetText(u"other " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
            n = child;
        }
        deepest = n;
    }
    std::unique_ptr<CTreeNode> root;
    CTreeNode* deepest = nullptr;
};

struct TagFixture {
    explicit TagFixture(int width)
    {
        h.MakeParent(0, 0, 1200, 100);
        EXPECT_EQ(tag.Create(&h.parent, &h.window, 3, 1, Rect(0, 0, width, 24)), 1);
        h.parent.AddChild(&tag);
    }
    // The parent's list points at tag, which is destroyed before h because it is declared after
    // it. Emptying the list first leaves the parent no pointer to a dead child.
    ~TagFixture() { h.parent.children.clear(); }
    void Show(CTreeNode* node)
    {
        tag.SetCurrentNode(node);
        tag.RebuildSegments();
    }
    // Adds up widths from the current node towards the root. The index is not checked, so count
    // must not exceed the number of segments.
    int TotalWidth(int count) const
    {
        int sum = 0;
        for (int i = 0; i < count; ++i) sum += tag.segments[static_cast<size_t>(i)].width;
        return sum;
    }
    ControlHarness h{1400, 200};
    RecordingTag tag;
    PathTree tree;
};

TEST(TreeTag, AWideBarShowsTheWholePathAndRebuildingStartsAfresh)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    ASSERT_EQ(f.tag.segments.size(), 9u);
    EXPECT_EQ(f.tag.visibleCount, 9);
    EXPECT_EQ(f.tag.segments.front().node, f.tree.deepest);
    EXPECT_EQ(f.tag.segments.back().node, f.tree.root.get());
    // An unsqueezed segment is its text plus 10 px.
    for (const TagSegment& s : f.tag.segments) EXPECT_EQ(s.width, s.textImage.width + 10);

    // Rebuilding replaces the segments instead of adding to them.
    f.tag.RebuildSegments();
    EXPECT_EQ(f.tag.segments.size(), 9u);
    f.Show(f.tree.deepest->parent);
    EXPECT_EQ(f.tag.segments.size(), 8u);
    EXPECT_EQ(f.tag.segments.front().node, f.tree.deepest->parent);

    // A node deleted in the meantime shows nothing.
    CTreeNode* doomed = f.tree.deepest;
    f.tag.SetCurrentNode(doomed);
    // The node leaves its parent's list before the delete, so the tree keeps no dangling pointer.
    // The tag is still set to it when the segments are rebuilt.
    doomed->parent->children.erase(std::find(doomed->parent->children.begin(), doomed->parent->children.end(), doomed));
    delete doomed;
    f.tag.RebuildSegments();
    EXPECT_TRUE(f.tag.segments.empty());
    EXPECT_EQ(f.tag.visibleCount, 0);
}

TEST(TreeTag, ANarrowBarShowsWhatFitsOrSqueezesThree)
{
    {
        TagFixture f(260);  // a few segments fit
        f.Show(f.tree.deepest);
        ASSERT_GE(f.tag.visibleCount, 3);
        ASSERT_LT(f.tag.visibleCount, 9);
        // The count must be the largest that fits: these segments take at most 260 px and one more
        // would pass that. The check for fewer than 9 above keeps the extra index in range.
        EXPECT_LE(f.TotalWidth(f.tag.visibleCount), 260);
        EXPECT_GT(f.TotalWidth(f.tag.visibleCount + 1), 260);
    }
    {
        TagFixture f(90);  // room for fewer than three
        f.Show(f.tree.deepest);
        ASSERT_EQ(f.tag.visibleCount, 3);
        // The squeezed widths must add up to 87 to 90 px, so the squeeze stops as soon as it is
        // close to the bar's width.
        EXPECT_LE(f.TotalWidth(3), 90);
        EXPECT_GT(f.TotalWidth(3), 90 - 4);
        for (int i = 0; i < 3; ++i) EXPECT_LT(f.tag.segments[static_cast<size_t>(i)].width, f.tag.segments[i].textImage.width + 10);

        // Drawn squeezed: each ends in two dots on the text's last row.
        f.h.Frame(f.tag);
        const TagSegment& s = f.tag.segments[0];
        // The text gives up 18 px of the segment's width, and never goes below 0. It starts at y
        // 5, from (24 - 14) / 2, so a 14 px high text would have its last row at y 18. The clear
        // pixel between the dots shows that they are two dots and not a line.
        const int shown = std::max(0, s.width - 18);
        const int row = (24 - 14) / 2 + s.textImage.height - 1;
        EXPECT_EQ(f.tag.backBuffer.At(s.x + shown + 4, row)[3], 255);
        EXPECT_EQ(f.tag.backBuffer.At(s.x + shown + 8, row)[3], 255);
        EXPECT_EQ(f.tag.backBuffer.At(s.x + shown + 6, row)[3], 0);
    }
    {
        TagFixture f(0);  // no room at all: the squeeze still ends
        f.Show(f.tree.deepest);
        EXPECT_EQ(f.tag.visibleCount, 3);
    }
}

TEST(TreeTag, SegmentsRunFromTheRootLeftToTheCurrentNodeRight)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    f.h.Frame(f.tag);
    const TagSegment& current = f.tag.segments[0];
    const TagSegment& root = f.tag.segments.back();
    EXPECT_EQ(root.x, 0);
    EXPECT_EQ(current.x + current.width, f.TotalWidth(9));
    // The result is an index into segments, so the leftmost segment gives 8 and the rightmost 0. A
    // point right of the path, or at y 40 below the 24 px bar, gives -1.
    EXPECT_EQ(f.tag.SegmentFromPoint(root.x + 3, 10), 8);
    EXPECT_EQ(f.tag.SegmentFromPoint(current.x + 3, 10), 0);
    EXPECT_EQ(f.tag.SegmentFromPoint(current.x + current.width + 5, 10), -1);
    EXPECT_EQ(f.tag.SegmentFromPoint(5, 40), -1);

    // A chevron after every segment but the current one.
    const int top = (24 - 6) / 2;
    // The chevron starts 7 px before the segment's right edge, at y 9. Its upper stroke slants
    // right on the way down, so (0, 0) and (2, 2) are opaque while (2, 0) stays clear.
    const int left = root.x + root.width - 7;
    EXPECT_EQ(f.tag.backBuffer.At(left, top)[3], 255);
    EXPECT_EQ(f.tag.backBuffer.At(left + 2, top + 2)[3], 255);
    EXPECT_EQ(f.tag.backBuffer.At(left + 2, top)[3], 0);
}

TEST(TreeTag, ClickingAnAncestorChoosesItAndTheCurrentNodeDoesNothing)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    f.h.Frame(f.tag);
    const TagSegment& parentSegment = f.tag.segments[1];
    const TagSegment& current = f.tag.segments[0];

    // Hovering takes the mouse capture, which is what lets the tag hear of a move outside its
    // bounds. The last move of this test depends on that to clear the hover and give the capture
    // back.
    f.tag.OnMouseMove(parentSegment.x + 3, 10, 0);
    EXPECT_EQ(f.h.window.captured, &f.tag);
    EXPECT_EQ(f.h.window.handCursors, 1);
    f.tag.OnLButtonDown(parentSegment.x + 3, 10, MK_LBUTTON);
    f.tag.OnLButtonUp(parentSegment.x + 3, 10, 0);
    f.h.Pump();
    ASSERT_EQ(f.h.parent.Count(SPM_TAG_CHOSEN), 1u);
    EXPECT_EQ(CTreeNode::FromSerial(f.h.parent.received.back().lParam), f.tree.deepest->parent);
    EXPECT_EQ(f.h.window.clickWaves, 1);

    f.tag.OnMouseMove(current.x + 3, 10, 0);
    f.tag.OnLButtonDown(current.x + 3, 10, MK_LBUTTON);
    f.tag.OnLButtonUp(current.x + 3, 10, 0);
    f.h.Pump();
    // Received messages are not cleared in this test, so a count still at 1 means that nothing new
    // was posted.
    EXPECT_EQ(f.h.parent.Count(SPM_TAG_CHOSEN), 1u);

    // Pressed on one segment, released after moving to another: nothing.
    f.tag.OnMouseMove(parentSegment.x + 3, 10, 0);
    f.tag.OnLButtonDown(parentSegment.x + 3, 10, MK_LBUTTON);
    f.tag.OnMouseMove(f.tag.segments[2].x + 3, 10, MK_LBUTTON);
    f.tag.OnLButtonUp(f.tag.segments[2].x + 3, 10, 0);
    f.h.Pump();
    EXPECT_EQ(f.h.parent.Count(SPM_TAG_CHOSEN), 1u);

    f.tag.OnMouseMove(5, 40, kCapturedFlag);
    EXPECT_EQ(f.tag.hoveredSegment, -1);
    EXPECT_EQ(f.h.window.captured, nullptr);
}

TEST(TreeTag, RestingTenFramesAsksForTheSiblingsOnceAndAgainAfterLeaving)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    f.h.Frame(f.tag);
    const int x = f.tag.segments[2].x + 3;
    f.tag.OnMouseMove(x, 10, 0);
    for (int i = 0; i < 9; ++i) f.h.Frame(f.tag);
    f.h.Pump();
    EXPECT_TRUE(f.tag.hovers.empty());
    f.h.Frame(f.tag);  // the tenth
    // Twenty more frames of rest must not post again, which the single entry in hovers proves.
    for (int i = 0; i < 20; ++i) f.h.Frame(f.tag);
    f.h.Pump();
    EXPECT_EQ(f.tag.hovers, std::vector<int>{2});
    EXPECT_EQ(f.tag.segments[2].level, 100);
    EXPECT_EQ(f.tag.segments[1].level, 0);

    f.tag.OnMouseMove(5, 40, kCapturedFlag);  // away
    for (int i = 0; i < 10; ++i) f.h.Frame(f.tag);
    EXPECT_EQ(f.tag.segments[2].level, 0);
    // Leaving restarts the count of frames, so ten more at the same place post a second message.
    f.tag.OnMouseMove(x, 10, 0);  // and back
    for (int i = 0; i < 10; ++i) f.h.Frame(f.tag);
    f.h.Pump();
    EXPECT_EQ(f.tag.hovers, (std::vector<int>{2, 2}));
}

TEST(TreeTag, APressedAncestorGlowsBrightest)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    f.h.Frame(f.tag);
    const int x = f.tag.segments[3].x + 3;
    f.tag.OnMouseMove(x, 10, 0);
    f.tag.OnLButtonDown(x, 10, MK_LBUTTON);
    f.h.Frame(f.tag);
    // One frame is enough to reach the pressed level, and one after the release to fall back, as
    // the mouse is still over the segment.
    EXPECT_EQ(f.tag.segments[3].level, 160);
    f.tag.OnLButtonUp(x, 10, 0);
    f.h.Frame(f.tag);
    EXPECT_EQ(f.tag.segments[3].level, 100) << "back to the hover glow";
}

TEST(TreeTag, TheSiblingMenuListsTheOthersThenTheNodeAndReportsTheChoice)
{
    TagFixture f(1100);
    f.Show(f.tree.deepest);
    f.h.Frame(f.tag);
    const TagSegment& rootSegment = f.tag.segments.back();
    f.tag.OnMouseMove(rootSegment.x + 3, 10, 0);
    for (int i = 0; i < 10; ++i) f.h.Frame(f.tag);
    f.h.Pump();
    ASSERT_EQ(f.tag.hovers.size(), 1u);
    EXPECT_EQ(f.h.window.Modals().Top(), nullptr) << "the root has no siblings";

    CTreeNode* node = f.tree.deepest->parent;  // segment 1: "level 7" beside "other 7"
    f.tag.OnMouseMove(f.tag.segments[1].x + 3, 10, 0);
    for (int i = 0; i < 10; ++i) f.h.Frame(f.tag);
    f.h.Pump();
    ASSERT_EQ(f.h.window.Modals().Top(), f.tag.menu);
    // Opening the menu ends the hover, though the mouse has not moved.
    EXPECT_EQ(f.tag.hoveredSegment, -1);
    ASSERT_EQ(f.tag.menu->ItemCount(), 3);
    // A command id is the child's index in its parent plus 1: "level 7" is child 0 and gets 1,
    // "other 7" is child 1 and gets 2. The order in the menu differs, so an item's position cannot
    // stand in for its id.
    EXPECT_EQ(f.tag.menu->Item(0)->commandId, 2);
    EXPECT_EQ(std::u16string(f.tag.menu->Item(0)->text), u"other 7");
    EXPECT_TRUE(f.tag.menu->Item(1)->separator);
    EXPECT_EQ(f.tag.menu->Item(2)->commandId, 1);
    EXPECT_EQ(std::u16string(f.tag.menu->Item(2)->text), u"level 7");

    f.tag.PostSpriteMessage(SPM_MENU_COMMAND, 2, 0, f.tag.menu);
    f.tag.PostSpriteMessage(SPM_MENU_COMMAND, 3, 0, f.tag.menu);  // no such child
    // One pump delivers both commands and the choice that follows from the first. Id 3 would be
    // child index 2, but the parent has two children, so it reports nothing.
    f.h.Pump();
    ASSERT_EQ(f.h.parent.Count(SPM_TAG_CHOSEN), 1u);
    EXPECT_EQ(CTreeNode::FromSerial(f.h.parent.received.back().lParam), node->parent->children[1]);
}

}  // namespace
