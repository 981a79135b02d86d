// The selection tools through the edit view's input on the fake back end:
// the shapes they rasterise, the combine modes from the live Shift and Ctrl
// state, the polygon's snapping and closing, and the one combination of
// each shape with the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "core/document/CBVDoc.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditView.h"
#include "editor/page/EditorDialogs.h"
#include "editor/panels/CSToolPage.h"
#include "editor/tools/selection/CSelectTool.h"
#include "editor/tools/base/CTool.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/ControlHarness.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"

namespace selecttooltest {

namespace {

// Drives the selection tools by sending mouse and key calls to an edit view, then reads the result
// back from the document's selection mask. The fixture sets up a photo, a view and a fake window.
// Use must install a tool before At, Click or Drag can work, because points are converted through
// the view's current tool. Modifier keys are read from the fake back end, so a test can change
// their state with or without a key message. The tool objects are shared by the tests in a
// process, so each use resets them and TearDown detaches them from the view. One test needs no
// view and compares the ellipse rasteriser with a plain reference.
void EnsureTools()
{
    // One known key stands for the whole string table, so a process that already has it skips the
    // loading.
    if (!UIResource().Table().Contains(u"toolCrop")) {
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        UIResource().Table().Clear();
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    ConstructToolObjects();
    // The tools are created once and kept, so a test can meet state that an earlier one left in
    // them.
    if (ToolList().empty()) {
        ASSERT_EQ(CreateTools(), 1);
    }
}

// A 100 x 80 photo shown at zoom 1 in a 600 x 500 view.
struct SelectToolTest : ::testing::Test {
    void SetUp() override
    {
        EnsureTools();
        h.MakeParent(0, 0, 800, 600);
        ASSERT_NE(doc.AddLayerFromImage(Solid16(100, 80, 100, 200, 300), u"photo"), nullptr);
        view.Attach(nullptr, &doc, 0);
        ASSERT_EQ(view.Create(&h.parent, &h.window, 1, 2, Rect::FromSize(0, 0, 600, 500)), 1);
        h.parent.AddChild(&view);
        view.SetPosition(0, 0, 600, 500);
        // At zoom 1 an image pixel is a view pixel, so drag lengths and click offsets can be given
        // in either.
        view.SetZoom(1.0);
    }
    void TearDown() override
    {
        // The keys are let go first, so that detaching the tool does not run under a Shift or Ctrl
        // from the test body.
        Keys(false, false);
        view.SetTool(nullptr);
        view.Release(0);
        // The view is a member declared after the harness and so is destroyed before it; the
        // parent must not keep a pointer to it.
        h.parent.children.clear();
        // The tools' panels know this test's window: they go with it.
        ReleaseToolPanels();
    }
    CSelectTool* Use(int id)
    {
        // The cast is unchecked: the id must be that of a selection tool.
        auto* tool = static_cast<CSelectTool*>(ToolById(id));
        view.SetTool(tool);
        EXPECT_EQ(tool->Activate(), 1);
        // Drops the points that an earlier test may have left in the shared tool.
        tool->Reset();
        return tool;
    }
    // The view point of an image point.
    SPoint At(int x, int y)
    {
        SPoint p;
        // ImageToView answers relative to the canvas area, while the mouse handlers take view
        // coordinates, so the area's corner is added. A current tool is required.
        view.CurrentTool()->ImageToView(p, x, y);
        return SPoint{p.x + view.canvasArea.left, p.y + view.canvasArea.top};
    }
    void Keys(bool shift, bool ctrl)
    {
        // Sets only the state the back end reports. No message is sent, so a tool notices it when
        // it next asks.
        h.backend.SetKeyDown(VK_SHIFT, shift);
        h.backend.SetKeyDown(VK_CONTROL, ctrl);
    }
    // Shift and Ctrl as the view passes them on.
    void PressKeys(bool shift, bool ctrl)
    {
        Keys(shift, ctrl);
        // One message is sent even for two keys: with both set it is Shift's, and the back end
        // shows Ctrl held as well.
        view.OnKeyDown(shift ? VK_SHIFT : VK_CONTROL, 0, 0);
    }
    // Plays hover, press, a move to the middle, a move to the end and the release. What midway
    // changes is in force for the last move and the release, but not for the press. From (10, 10)
    // to (40, 20) it runs at (25, 15).
    void Drag(int x0, int y0, int x1, int y1, const std::function<void()>& midway = {})
    {
        const SPoint a = At(x0, y0), b = At(x1, y1);
        view.OnMouseMove(a.x, a.y, 0);
        view.OnLButtonDown(a.x, a.y, 1);
        view.OnMouseMove((a.x + b.x) / 2, (a.y + b.y) / 2, 1);
        if (midway) midway();
        view.OnMouseMove(b.x, b.y, 1);
        view.OnLButtonUp(b.x, b.y, 0);
    }
    void Click(int x, int y, bool left = true)
    {
        const SPoint p = At(x, y);
        ClickView(p.x, p.y, left);
    }
    void ClickView(int x, int y, bool left = true)
    {
        view.OnMouseMove(x, y, 0);
        if (left) {
            view.OnLButtonDown(x, y, 1);
            view.OnLButtonUp(x, y, 0);
        } else {
            // A right click is its press alone; no release follows.
            view.OnRButtonDown(x, y, 2);
        }
    }
    int Sel(int x, int y)
    {
        const MaskBuffer8* m = doc.GetSelectionMask();
        // -1 tells a document without any selection from a pixel that is merely unselected, which
        // gives 0.
        return m ? m->Row(y)[x] : -1;
    }
    void Select(int left, int top, int right, int bottom)
    {
        // Writes the mask directly, past the tools. Right and bottom are exclusive: Select(60, 60,
        // 70, 70) marks 60 to 69.
        ASSERT_EQ(doc.selection.CreateZeroed(doc.width, doc.height), 1);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc.selection.Row(y)[x] = 255;
    }
    bool HasMask(const char16_t* name)
    {
        // Masks are saved under their translated name, so the key is translated before comparing.
        const std::u16string want = std::u16string(UIText(name));
        for (const SavedMask* m : doc.savedMasks)
            if (std::u16string(m->name) == want) return true;
        return false;
    }
    AnimationOff animation{0};
    ControlHarness h{800, 600};
    CBVDoc doc;
    CSEditView view;
};

}  // namespace

TEST_F(SelectToolTest, RectangleFillsItsInteriorAndKeepsTheOldSelectionAsLastarea)
{
    Select(60, 60, 70, 70);
    CSelectTool* tool = Use(kToolRectSel);
    Drag(10, 10, 20, 20);
    EXPECT_EQ(tool->drawing, 0);
    EXPECT_EQ(tool->captured, 0);
    ASSERT_NE(doc.GetSelectionMask(), nullptr);
    for (int y = 11; y <= 19; ++y)
        for (int x = 11; x <= 19; ++x) ASSERT_EQ(Sel(x, y), 255) << x << "," << y;
    // The middles of the four sides lie on the outline itself and are only partly covered, so they
    // must be neither 0 nor 255.
    for (const auto& [x, y] : {std::pair{10, 15}, std::pair{20, 15}, std::pair{15, 10}, std::pair{15, 20}}) {
        EXPECT_GT(Sel(x, y), 0) << x << "," << y;
        EXPECT_LT(Sel(x, y), 255) << x << "," << y;
    }
    EXPECT_EQ(Sel(65, 65), 0);  // mode 0 replaced the old one
    EXPECT_EQ(Sel(25, 25), 0);
    EXPECT_TRUE(HasMask(u"Lastarea"));
    EXPECT_EQ(doc.changed.load(), 1);
}

TEST_F(SelectToolTest, AZeroWidthRectangleLeavesNoSelection)
{
    Select(60, 60, 70, 70);
    Use(kToolRectSel);
    Drag(10, 10, 10, 30);
    // An empty shape still replaces the old selection, and the old one is still saved under
    // Lastarea.
    EXPECT_EQ(doc.GetSelectionMask(), nullptr);
    EXPECT_TRUE(HasMask(u"Lastarea"));
}

TEST_F(SelectToolTest, ShiftBeforeThePressAddsAndCtrlDuringADragChangesNothing)
{
    Select(60, 60, 70, 70);
    CSelectTool* tool = Use(kToolRectSel);
    PressKeys(true, false);
    EXPECT_EQ(tool->combineMode, 1);
    Drag(10, 10, 20, 20, [&] { PressKeys(false, true); });  // Ctrl while drawing
    EXPECT_EQ(Sel(65, 65), 255);
    EXPECT_EQ(Sel(15, 15), 255);
    EXPECT_EQ(tool->combineMode, 1);  // the drag kept its mode
    // Idle again: Ctrl alone subtracts, both keys change nothing, none is new.
    PressKeys(false, true);
    EXPECT_EQ(tool->combineMode, 2);
    PressKeys(true, true);
    EXPECT_EQ(tool->combineMode, 2);
    // The back end must show both keys up before the key-up message arrives, since the tool takes
    // its mode from the live state and not from the key named in the message.
    Keys(false, false);
    view.OnKeyUp(VK_CONTROL, 0);
    EXPECT_EQ(tool->combineMode, 0);
    // Ctrl during a new drag: still a new selection.
    Drag(30, 30, 40, 40, [&] { PressKeys(false, true); });
    // Had Ctrl switched this drag to subtracting, the two older squares would have survived and
    // (35, 35) would be 0.
    EXPECT_EQ(Sel(65, 65), 0);
    EXPECT_EQ(Sel(15, 15), 0);
    EXPECT_EQ(Sel(35, 35), 255);
}

TEST_F(SelectToolTest, ShiftDuringANewRectangleMakesASquare)
{
    Use(kToolRectSel);
    // Shift goes down after the press, so it shapes the rectangle instead of choosing the add
    // mode. The extents are 30 and 10, which leaves a square from 10 to 20.
    Drag(10, 10, 40, 20, [&] { Keys(true, false); });
    ASSERT_NE(doc.GetSelectionMask(), nullptr);
    EXPECT_EQ(Sel(15, 15), 255);
    EXPECT_EQ(Sel(19, 19), 255);
    EXPECT_EQ(Sel(25, 15), 0);  // the side is the smaller extent, 10
    EXPECT_EQ(Sel(35, 15), 0);
}

TEST_F(SelectToolTest, PolygonClosesWithinTwoViewPixelsOnly)
{
    for (const int off : {2, 3}) {
        // Each pass starts without a selection, so the null check for offset 3 does not see the
        // mask made with offset 2.
        doc.selection.Free();
        auto* tool = static_cast<CPolygonSelTool*>(Use(kToolPolygon));
        Click(10, 10);
        Click(40, 10);
        Click(40, 40);
        const SPoint first = At(10, 10);
        // Offset 2 closes the polygon and adds no point; offset 3 is too far and becomes a fourth
        // corner.
        ClickView(first.x + off, first.y + off);
        if (off == 2) {
            EXPECT_EQ(tool->drawing, 0);
            EXPECT_TRUE(tool->points.empty());
            ASSERT_NE(doc.GetSelectionMask(), nullptr);
            // The corners (10, 10), (40, 10) and (40, 40) enclose the points whose x is greater
            // than their y.
            EXPECT_EQ(Sel(35, 20), 255);  // inside the triangle
            EXPECT_EQ(Sel(15, 35), 0);
        } else {
            EXPECT_EQ(tool->drawing, 1);
            EXPECT_EQ(tool->points.size(), 4u);
            EXPECT_EQ(doc.GetSelectionMask(), nullptr);
            // The right press takes the last point back; a double click commits.
            ClickView(first.x + 20, first.y + 20, false);
            EXPECT_EQ(tool->points.size(), 3u);
            const SPoint p = At(20, 30);
            view.OnLButtonDblClk(p.x, p.y, 0);
            EXPECT_EQ(tool->drawing, 0);
            EXPECT_NE(doc.GetSelectionMask(), nullptr);
        }
    }
}

TEST_F(SelectToolTest, PolygonSnapsToTheRowOrTheDiagonalWithShift)
{
    struct Case {
        int dx, dy, wantX, wantY;
    };
    // A small slope snaps to the row or the column, a steeper one to the diagonal. The diagonal
    // takes the larger extent and keeps the signs: (30, -20) becomes (30, -30).
    for (const Case& c : {Case{30, 5, 30, 0}, Case{30, 20, 30, 30}, Case{4, 30, 0, 30}, Case{30, -20, 30, -30}}) {
        auto* tool = static_cast<CPolygonSelTool*>(Use(kToolPolygon));
        Click(40, 40);
        // Shift is set after the first corner, so only the second one snaps.
        Keys(true, false);
        Click(40 + c.dx, 40 + c.dy);
        Keys(false, false);
        ASSERT_EQ(tool->points.size(), 2u);
        EXPECT_EQ(tool->points[1].x, 40 + c.wantX) << c.dx << "," << c.dy;
        EXPECT_EQ(tool->points[1].y, 40 + c.wantY) << c.dx << "," << c.dy;
        // Abandons the unfinished polygon, so that the next case starts with no points and nothing
        // being drawn.
        tool->Reset();
        tool->drawing = 0;
    }
}

TEST_F(SelectToolTest, RoundSelectionIsAnalyticAndAddsOnce)
{
    Use(kToolRoundSel);
    Drag(10, 10, 20, 20);
    ASSERT_NE(doc.GetSelectionMask(), nullptr);
    EXPECT_EQ(Sel(10, 10), 0);
    EXPECT_EQ(Sel(20, 20), 0);
    EXPECT_EQ(Sel(15, 15), 255);
    // Nine samples a pixel allow ten values, n * 255 / 9 rounded down: 1 gives 28, 2 gives 56, 9
    // gives 255.
    const std::set<int> steps = {0, 28, 56, 85, 113, 141, 170, 198, 226, 255};
    MaskBuffer8 once;
    ASSERT_EQ(once.CopyFrom(*doc.GetSelectionMask()), 1);
    for (size_t i = 0; i < once.size; ++i) ASSERT_TRUE(steps.count(once.pixels[i])) << i;
    // The same circle added: its soft edge combined exactly once.
    MaskBuffer8 want;
    ASSERT_EQ(want.CopyFrom(once), 1);
    want.AddMask(once);
    PressKeys(true, false);
    // Shift is let go without a key-up message, so the tool stays in add mode for the drag.
    Keys(false, false);
    Drag(10, 10, 20, 20);
    ASSERT_NE(doc.GetSelectionMask(), nullptr);
    EXPECT_EQ(std::memcmp(doc.selection.pixels, want.pixels, want.size), 0);
    // A further commit without a drag adds nothing.
    static_cast<CSelectTool*>(view.CurrentTool())->Commit();
    EXPECT_EQ(std::memcmp(doc.selection.pixels, want.pixels, want.size), 0);
}

TEST_F(SelectToolTest, TheOutlineIsPublishedAndTheSelectionBarShowsWithTheTool)
{
    CSelectTool* tool = Use(kToolRectSel);
    const SPoint a = At(10, 10), b = At(30, 30);
    view.OnLButtonDown(a.x, a.y, 1);
    view.OnMouseMove(b.x, b.y, 1);
    EXPECT_EQ(tool->points.size(), 5u);
    PixelBuffer8 target;
    // The overlay's origin is the corner of the canvas area, so the offset that At adds is taken
    // off again below.
    ASSERT_EQ(target.CreateZeroed(600, 460), 1);
    tool->DrawOverlay(target, 0);
    // This corner was neither pressed nor moved to; it exists only if the outline was built from
    // the two drag points.
    const SPoint corner = At(30, 10);
    const uint8_t* px = target.At(corner.x - view.canvasArea.left, corner.y - view.canvasArea.top);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    view.OnLButtonUp(b.x, b.y, 0);
    view.Recompose();
    EXPECT_TRUE(view.selectionBar.visible);
}

TEST(RoundSelection, TheEllipseMatchesNineSamplesAPixelEverywhere)
{
    // Every pixel of the canvas with the plain rule: nine samples, the root.
    auto reference = [](const Rect& b, int w, int h, MaskBuffer8& out) {
        ASSERT_EQ(out.CreateZeroed(w, h), 1);
        const int bw = b.right - b.left, bh = b.bottom - b.top;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                int n = 0;
                for (int k = -1; k <= 1; ++k)
                    for (int l = -1; l <= 1; ++l) {
                        // The box runs from -1 to 1, so a pixel is 2 / bw wide and l / bw moves
                        // the sample by half a pixel. For the box 10 to 20, pixel (10, 15) has
                        // four of its nine samples inside, which gives 4 * 255 / 9 = 113.
                        const double u = double(j - b.left) * 2 / bw - 1 + double(l) / bw;
                        const double v = double(i - b.top) * 2 / bh - 1 + double(k) / bh;
                        n += std::sqrt(u * u + v * v) <= 1;
                    }
                out.Row(i)[j] = uint8_t(n * 255 / 9);
            }
    };
    // Among these are boxes one pixel wide or high and boxes reaching past each side of the 70 x
    // 60 canvas, where clipping and rounding are most likely to differ.
    const Rect boxes[] = {Rect(10, 10, 20, 20), Rect(3, 5, 12, 8),   Rect(0, 0, 1, 1),     Rect(-20, -5, 40, 30),
                          Rect(5, 2, 6, 50),    Rect(7, 9, 64, 40), Rect(30, 20, 90, 95), Rect(1, 1, 2, 3)};
    for (const Rect& b : boxes) {
        MaskBuffer8 fast, slow;
        ASSERT_EQ(CRoundSelTool::RasterizeEllipse(b, 70, 60, fast), 1);
        reference(b, 70, 60, slow);
        for (int i = 0; i < 60; ++i)
            for (int j = 0; j < 70; ++j)
                ASSERT_EQ(fast.Row(i)[j], slow.Row(i)[j])
                    << b.left << "," << b.top << "," << b.right << "," << b.bottom << " at " << j << "," << i;
    }
    MaskBuffer8 none;
    // A box without width has no ellipse and is refused; the formula above would divide by zero.
    EXPECT_EQ(CRoundSelTool::RasterizeEllipse(Rect(5, 5, 5, 9), 70, 60, none), 0);
}

TEST_F(SelectToolTest, TheColourRangeButtonOpensItsDialogEveryTimeAndSelectsNoTool)
{
    ScopedEditorDialogs dialogs;
    CSToolPage palette{u"Tools"};
    palette.Attach(&view, 0);
    ASSERT_EQ(palette.Create(&h.parent, &h.window, 7, 620, 0, 770, 120, 2), 1);
    h.parent.AddChild(&palette);
    auto click = [&](int id) {
        // The message goes straight to the page, so it arrives even when the button is greyed.
        palette.OnSpriteMessage(SpriteMessage{&palette.palette, 0, &palette, 0, SPM_PANEL_CLICK, id, 0});
    };
    // Not registered: the button is greyed; sent all the same, nothing
    // opens and the tool goes.
    EXPECT_EQ(palette.palette.FindItem(kToolColorRange)->enabled, 0);
    click(kToolRectSel);
    click(kToolColorRange);
    EXPECT_EQ(view.CurrentTool(), nullptr);
    std::vector<CBVDoc*> opened;
    dialogs->colorRange = [&](CBVDoc& d, SelectionWork*) {
        opened.push_back(&d);
        return 2;
    };
    // The button follows the registered dialog only after this call.
    palette.UpdateToolButtons();
    EXPECT_EQ(palette.palette.FindItem(kToolColorRange)->enabled, 1);
    for (int i = 0; i < 2; ++i) {
        click(kToolRectSel);
        ASSERT_EQ(view.CurrentTool(), ToolById(kToolRectSel));
        click(kToolColorRange);
        EXPECT_EQ(view.CurrentTool(), nullptr);
        EXPECT_EQ(palette.palette.FindItem(kToolRectSel)->checked, 0);
    }
    // Exactly two entries: the click made before the registration opened nothing, and neither
    // later click was swallowed.
    EXPECT_EQ(opened, (std::vector<CBVDoc*>{&doc, &doc}));
    EXPECT_EQ(ToolById(kToolColorRange)->Activate(), 0);
    palette.Release(0);
}

TEST_F(SelectToolTest, LeavingTheToolMidShapeLetsTheMouseGoAndShowsTheModeCursors)
{
    auto* tool = static_cast<CPolygonSelTool*>(Use(kToolPolygon));
    Click(10, 10);
    Click(40, 10);
    Click(40, 40);
    // A polygon holds the mouse between clicks, with no button down, so leaving the tool has to
    // release it.
    EXPECT_EQ(tool->captured, 1);
    EXPECT_TRUE(h.backend.MouseCaptured());
    view.OnKeyDown(VK_ESCAPE, 0, 0);  // no tool
    EXPECT_EQ(view.CurrentTool(), nullptr);
    EXPECT_EQ(tool->captured, 0);
    EXPECT_EQ(tool->drawing, 0);
    EXPECT_FALSE(h.backend.MouseCaptured());
    EXPECT_EQ(Sel(35, 20), 255);  // the three corners were committed
    // The mode cursors are the program's own.
    CSelectTool* rect = Use(kToolRectSel);
    PressKeys(true, false);
    EXPECT_EQ(rect->combineMode, 1);
    EXPECT_TRUE(h.backend.ImageCursorShown());
}

}  // namespace selecttooltest
