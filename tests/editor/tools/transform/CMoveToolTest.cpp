// The move tool on a real edit page: what it decides to move, the lift of a
// partly selected part into "Temp", drags of the layer and of the outline,
// the merge back and the one step it records on leaving (none when nothing
// moved), and the shift of a mask.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/transform/CMoveTool.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// A bare CMoveTool is driven straight against the view of an opened 200 x 150 photo, without the
// palette. The usual order is layer, then selection, then the step count, then Activate, drags and
// Deactivate: the tool chooses what to move in Activate, so the layer and the selection must be in
// place by then.
struct MoveToolTest : EditPageFixture {
    void SetUp() override
    {
        RecordMessages();
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"hisMove"}, Solid16(200, 150, 1000, 2000, 3000)));
        Pump();
        // The tool is a plain member that no page has selected, so its view is set by hand before
        // any call that maps points or reads the document.
        tool.view = &page->view;
    }
    void TearDown() override
    {
        // This also runs after tests that have already deactivated the tool or whose Activate
        // returned 0, so Deactivate has to bear a repeated or unmatched call. It comes before the
        // base TearDown because the tool still points at the page's view.
        tool.Deactivate();
        EditPageFixture::TearDown();
    }
    // A layer of one colour at (x, y), made active.
    CBVLayer* AddLayer(int w, int hgt, int x, int y, uint16_t alpha = 65535)
    {
        // No call here sets the active layer: the tests rely on AddLayerFromImage doing so. The
        // result can be null, so callers assert on it before use.
        CBVLayer* l = page->document.AddLayerFromImage(Solid16(w, hgt, 100, 200, 300, alpha), u"layer");
        if (l) {
            l->x = x;
            l->y = y;
        }
        return l;
    }
    void Select(int left, int top, int right, int bottom, uint8_t value)
    {
        CBVDoc& doc = page->document;
        // The mask is created only once, so a second call adds its rectangle to the first. Pixels
        // are written directly, with right and bottom exclusive and no clipping: the rectangle
        // must lie inside the canvas.
        if (!doc.selection.pixels) {
            ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        }
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc.selection.pixels[size_t(y) * doc.width + x] = value;
    }
    // A press at the image point `from`, a move to `to` and the release;
    // the image points the view maps the two ends to are returned in d.
    void Drag(SPoint from, SPoint to, SPoint* d = nullptr)
    {
        // Each end goes from image to view and back, because the tool receives whole view points
        // and rounding can shift them. A drag from 25 to 55 may therefore not move by exactly 30;
        // tests compare with d, the distance between the points mapped back.
        SPoint a, b, ia, ib;
        tool.ImageToView(a, from.x, from.y);
        tool.ImageToView(b, to.x, to.y);
        tool.ViewToImage(ia, a.x, a.y);
        tool.ViewToImage(ib, b.x, b.y);
        EXPECT_EQ(tool.OnButtonDown(1, a.x, a.y, 0), 1);
        EXPECT_EQ(tool.OnMouseMove(1, a.x, a.y, b.x, b.y), 1);
        EXPECT_EQ(tool.OnButtonUp(1, b.x, b.y, 0), 1);
        if (d) *d = SPoint{ib.x - ia.x, ib.y - ia.y};
    }
    int SelectedAt(int x, int y) const
    {
        // Needs a selection that already has pixels, so Select must have run first.
        const CBVDoc& doc = page->document;
        return doc.selection.pixels[size_t(y) * doc.width + x];
    }

    CMoveTool tool;
};

}  // namespace

TEST(ShiftMask, MovesValuesAndDropsWhatLeavesTheEdge)
{
    MaskBuffer8 src, dst;
    ASSERT_EQ(src.CreateZeroed(4, 3), 1);
    ASSERT_EQ(dst.Create(4, 3), 1);
    // Values run from 1 to 12 by rows, so 0 can only mean that nothing was shifted in. For the
    // shift (-3, -2), destination (0, 0) takes source (3, 2), index 2 * 4 + 3 = 11, value 12.
    for (size_t i = 0; i < src.size; ++i) src.pixels[i] = uint8_t(i + 1);
    struct Case {
        int dx, dy;
        int x, y;      // a destination pixel
        int expected;  // its value
    } cases[] = {
        {0, 0, 2, 1, 7},  {1, 0, 0, 0, 0}, {1, 0, 1, 0, 1},   {-1, 0, 3, 0, 0}, {-1, 0, 0, 0, 2},
        {0, 2, 0, 2, 1},  {0, 2, 0, 1, 0}, {-3, -2, 0, 0, 12}, {4, 0, 3, 2, 0},  {-9, -9, 0, 0, 0},
        {2, 1, 3, 2, 6},
    };
    for (const Case& c : cases) {
        // The filler differs from every source value and from 0, so a destination pixel that
        // ShiftMask fails to write shows up, even where the expected value is 0.
        std::memset(dst.pixels, 0xee, dst.size);
        ShiftMask(src, dst, c.dx, c.dy);
        EXPECT_EQ(dst.pixels[size_t(c.y) * 4 + c.x], c.expected) << c.dx << "," << c.dy << " at " << c.x << "," << c.y;
    }
}

TEST_F(MoveToolTest, NothingToMoveOnTheBackgroundWithoutASelection)
{
    EXPECT_EQ(tool.Activate(), 0);
    EXPECT_EQ(tool.moveKind, CMoveTool::kMoveNothing);
    EXPECT_EQ(told, std::vector<std::string>{"toolMoveNothing"});
}

TEST_F(MoveToolTest, OnTheBackgroundOnlyTheOutlineMovesAndNoStepIsRecorded)
{
    Select(20, 20, 40, 30, 255);
    const size_t before = Steps();
    ASSERT_EQ(tool.Activate(), 1);
    EXPECT_EQ(tool.moveKind, CMoveTool::kMoveOutline);
    SPoint d;
    Drag({25, 25}, {55, 45}, &d);
    // With a zero distance the checks below would compare the block with its old place, so the
    // test stops here.
    ASSERT_NE(d.x, 0);
    EXPECT_EQ(SelectedAt(20 + d.x, 20 + d.y), 255);
    EXPECT_EQ(SelectedAt(20, 20), 0);
    tool.Deactivate();
    EXPECT_EQ(Steps(), before);
    EXPECT_EQ(page->document.LayerCount(), 1);
    // The photo's own third channel is still 3000 where the outline started: no background pixels
    // went along.
    EXPECT_EQ(page->document.GetLayer(0)->image.At(20, 20)[2], 3000);
    EXPECT_TRUE(told.empty());
}

TEST_F(MoveToolTest, ALayerWithoutASelectionMovesWholeWithOneAttributeStep)
{
    CBVLayer* layer = AddLayer(50, 40, 10, 10);
    ASSERT_NE(layer, nullptr);
    const size_t before = Steps();
    ASSERT_EQ(tool.Activate(), 1);
    EXPECT_EQ(tool.moveKind, CMoveTool::kMoveLayer);
    SPoint d;
    Drag({30, 30}, {60, 50}, &d);
    ASSERT_NE(d.x, 0);
    EXPECT_EQ(layer->x, 10 + d.x);
    EXPECT_EQ(layer->y, 10 + d.y);
    // A second drag goes on from where the first left the layer.
    Drag({60, 50}, {70, 50});
    EXPECT_GT(layer->x, 10 + d.x);
    tool.Deactivate();
    // Two drags were made, yet one step is added: it covers the whole time from Activate to
    // Deactivate.
    ASSERT_EQ(Steps(), before + 1);
    EXPECT_EQ(page->history.steps.back().kind, kStepAttributes);
    EXPECT_EQ(LastStepName(), "hisMove");
}

TEST_F(MoveToolTest, NoStepWhenTheLayerEndsWhereItWas)
{
    CBVLayer* layer = AddLayer(50, 40, 10, 10);
    ASSERT_NE(layer, nullptr);
    const size_t before = Steps();
    // Selected and left without a drag, then dragged away and back.
    ASSERT_EQ(tool.Activate(), 1);
    tool.Deactivate();
    EXPECT_EQ(Steps(), before);
    ASSERT_EQ(tool.Activate(), 1);
    Drag({30, 30}, {60, 50});
    // The way back uses the same two view points in reverse, so any rounding cancels and the layer
    // returns to exactly 10.
    Drag({60, 50}, {30, 30});
    EXPECT_EQ(layer->x, 10);
    tool.Deactivate();
    EXPECT_EQ(Steps(), before);
}

TEST_F(MoveToolTest, ASelectionOfHalfLiftsHalfTheAlphaAndMergesBackWithOneLayerStep)
{
    CBVLayer* layer = AddLayer(60, 60, 20, 20);
    ASSERT_NE(layer, nullptr);
    Select(30, 30, 40, 40, 128);
    const size_t before = Steps();
    ASSERT_EQ(tool.Activate(), 1);
    ASSERT_EQ(tool.moveKind, CMoveTool::kMoveLifted);
    CBVDoc& doc = page->document;
    ASSERT_EQ(doc.LayerCount(), 3);
    EXPECT_EQ(doc.activeLayer, 2);
    const CBVLayer* temp = doc.GetLayer(2);
    EXPECT_EQ(ToUtf8(temp->name), "Temp");
    EXPECT_EQ(temp->x, 30);
    EXPECT_EQ(temp->y, 30);
    ASSERT_EQ(temp->image.width, 10);
    ASSERT_EQ(temp->image.height, 10);
    // Half is 128 of 255: 65535 / 255 = 257, and 257 * 128 = 32896. The source layer keeps the
    // rest, 65535 - 32896 = 32639, so the two alphas add up to the original.
    EXPECT_EQ(temp->image.At(0, 0)[3], 32896);
    EXPECT_EQ(temp->image.At(9, 9)[2], 300);
    const CBVLayer* from = doc.GetLayer(1);
    EXPECT_EQ(from->image.At(10, 10)[3], 32639);  // canvas (30, 30)
    EXPECT_EQ(from->image.At(9, 9)[3], 65535);    // not selected

    SPoint d;
    Drag({35, 35}, {65, 55}, &d);
    ASSERT_NE(d.x, 0);
    EXPECT_EQ(temp->x, 30 + d.x);
    EXPECT_EQ(temp->y, 30 + d.y);
    EXPECT_EQ(SelectedAt(30 + d.x, 30 + d.y), 128);
    EXPECT_EQ(SelectedAt(30, 30), 0);

    tool.Deactivate();
    ASSERT_EQ(doc.LayerCount(), 2);
    EXPECT_EQ(doc.activeLayer, 1);
    ASSERT_EQ(Steps(), before + 1);
    EXPECT_EQ(page->history.steps.back().kind, kStepLayer);
    EXPECT_EQ(page->history.steps.back().layerIndex, 1);
    EXPECT_EQ(LastStepName(), "hisMove");
    // Where the block left, half the alpha stayed behind.
    const CBVLayer* merged = doc.GetLayer(1);
    // The pixel is found from the merged layer's own origin and not from 20, so the check holds
    // even if the merge changes the layer's bounds.
    const uint16_t* left = merged->image.At(30 - merged->x, 30 - merged->y);
    EXPECT_EQ(left[3], 32639);
}

TEST_F(MoveToolTest, ALiftLeftWithoutAMovePutsTheLayerBackExactly)
{
    CBVLayer* layer = AddLayer(60, 60, 20, 20);
    ASSERT_NE(layer, nullptr);
    Select(30, 30, 40, 40, 128);
    const size_t before = Steps();
    ASSERT_EQ(tool.Activate(), 1);
    ASSERT_EQ(tool.moveKind, CMoveTool::kMoveLifted);
    tool.Deactivate();
    CBVDoc& doc = page->document;
    ASSERT_EQ(doc.LayerCount(), 2);
    EXPECT_EQ(doc.activeLayer, 1);
    EXPECT_EQ(Steps(), before);
    const CBVLayer* back = doc.GetLayer(1);
    EXPECT_EQ(back->x, 20);
    EXPECT_EQ(back->image.width, 60);
    // Blending the lifted 32896 over the remaining 32639 would give only about 49151, so full
    // alpha here shows that the layer was restored and not merged.
    EXPECT_EQ(back->image.At(10, 10)[3], 65535);
    EXPECT_EQ(back->image.At(15, 15)[0], 100);
}

TEST_F(MoveToolTest, ASelectionOverATransparentPartMovesOnlyTheOutline)
{
    ASSERT_NE(AddLayer(60, 60, 20, 20, 0), nullptr);
    Select(30, 30, 40, 40, 255);
    ASSERT_EQ(tool.Activate(), 1);
    // The selected area has alpha 0, so there is nothing to lift: no "Temp" layer appears and the
    // count stays at 2.
    EXPECT_EQ(tool.moveKind, CMoveTool::kMoveOutline);
    EXPECT_EQ(page->document.LayerCount(), 2);
}

TEST_F(MoveToolTest, DraggingPastTheEdgeAndBackRestoresTheSelection)
{
    Select(150, 100, 190, 140, 200);
    ASSERT_EQ(tool.Activate(), 1);
    ASSERT_EQ(tool.moveKind, CMoveTool::kMoveOutline);
    SPoint a, b, c;
    tool.ImageToView(a, 160, 110);
    tool.ImageToView(b, 199, 149);
    tool.ImageToView(c, 160, 110);
    ASSERT_EQ(tool.OnButtonDown(1, a.x, a.y, 0), 1);
    tool.OnMouseMove(1, a.x, a.y, b.x, b.y);
    tool.OnMouseMove(1, b.x, b.y, b.x + 400, b.y + 400);  // the pointer far beyond the canvas
    // The previous move had brought the block over this corner; now it lies wholly outside the
    // canvas and the mask here is empty.
    EXPECT_EQ(SelectedAt(199, 149), 0);
    tool.OnMouseMove(1, b.x + 400, b.y + 400, c.x, c.y);
    tool.OnButtonUp(1, c.x, c.y, 0);
    // The values pushed over the edge are back, which works only if each move shifts the mask as
    // it was at the start, not the already clipped one.
    EXPECT_EQ(SelectedAt(150, 100), 200);
    EXPECT_EQ(SelectedAt(189, 139), 200);
    EXPECT_EQ(SelectedAt(190, 140), 0);
}

TEST_F(MoveToolTest, ThePaletteSelectsTheMoveToolAndLeavingItRecordsTheStep)
{
    CBVLayer* layer = AddLayer(50, 40, 10, 10);
    ASSERT_NE(layer, nullptr);
    ConstructToolObjects();
    CTool* move = ToolById(kToolMove);
    ASSERT_NE(dynamic_cast<CMoveTool*>(move), nullptr);
    page->toolPage.SelectTool(move);
    ASSERT_EQ(page->view.CurrentTool(), move);
    SPoint a, b;
    move->ImageToView(a, 20, 20);
    move->ImageToView(b, 50, 40);
    // Through the view's own input, as the window hands it on.
    const int cx = page->view.canvasArea.left, cy = page->view.canvasArea.top;
    page->view.OnLButtonDown(a.x + cx, a.y + cy, 0);
    page->view.OnMouseMove(b.x + cx, b.y + cy, 1);
    page->view.OnLButtonUp(b.x + cx, b.y + cy, 0);
    EXPECT_NE(layer->x, 10);
    // Counted after the drag, so the one added step must come from DeselectTool.
    const size_t before = Steps();
    page->DeselectTool();
    EXPECT_EQ(page->view.CurrentTool(), nullptr);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStepName(), "hisMove");
}
