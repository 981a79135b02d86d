// The shape change tool on an edit page with the real algorithm thread: the
// brush sizes and the grid, the border of the grid, a drag that bends an
// edge, the toggle, leaving while a warp runs, "resetorg" and the right
// button.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/algorithm/CAlgorithmThread.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/paint/CShapeChangeTool.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"

namespace shapechangetooltest {

namespace {

bool SameImage(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.count * 8) == 0;
}

// Dark left of column `edge`, light from it on.
PixelBuffer16 Edge(int w, int h, int edge)
{
    PixelBuffer16 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t* p = img.At(x, y);
            p[0] = p[1] = p[2] = x < edge ? 2000 : 60000;
            p[3] = 65535;
        }
    return img;
}

struct ShapeChangeToolTest : ::testing::Test {
    void SetUp() override
    {
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
    }
    void TearDown() override
    {
        if (tool.active) tool.Deactivate();
    }
    void Open(const PixelBuffer16& background)
    {
        ASSERT_NE(page->document.AddLayerFromImage(background, u"Background"), nullptr);
        page->document.GetLayer(0)->movable = 0;
        ASSERT_EQ(page->history.Open(&page->document), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        page->view.zoom = 1.0;
        page->view.SetScrollOrigin(0, 0);
        tool.view = &page->view;
        tool.toolId = kToolShape;
        ASSERT_EQ(tool.Activate(), 1);
    }
    SPoint At(int x, int y)
    {
        SPoint v;
        tool.ImageToView(v, x, y);
        return v;
    }
    // A left drag along a row of canvas points, ending with the release.
    void Drag(int x0, int y, int x1, int step = 5)
    {
        SPoint last = At(x0, y);
        tool.OnButtonDown(1, last.x, last.y, 0);
        for (int x = x0 + step; x <= x1; x += step) {
            const SPoint v = At(x, y);
            tool.OnMouseMove(1, last.x, last.y, v.x, v.y);
            last = v;
        }
        tool.OnButtonUp(1, last.x, last.y, 0);
    }
    PixelBuffer16& Layer() { return page->document.GetLayer(0)->image; }

    DialogHarness h;
    RunningAlgorithmThread thread;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    CShapeChangeTool tool;
};

}  // namespace

TEST_F(ShapeChangeToolTest, BrushSizesAndGridOfALargeCanvas)
{
    EXPECT_EQ(CShapeChangeTool::ActivationSize(3000, 2000), 666);
    EXPECT_EQ(CShapeChangeTool::GrowBound(3000, 2000, 666), 666) << "never below the current size";
    EXPECT_EQ(CShapeChangeTool::GrowBound(3000, 2000, 100), 512);
    EXPECT_EQ(CShapeChangeTool::GrowBound(400, 300, 10), 150);
    Open(Edge(3000, 2000, 1500));
    EXPECT_EQ(tool.brush.size, 666);
    EXPECT_EQ(tool.cellSize, 166);
    EXPECT_EQ(tool.columns, 19);
    EXPECT_EQ(tool.rows, 13);
    tool.OnKey('a', 0);
    EXPECT_EQ(tool.brush.size, 666) << "growing from 666 is not smaller";
    tool.OnKey('z', 0);
    EXPECT_EQ(tool.brush.size, 444);
    EXPECT_EQ(tool.cellSize, 166) << "the keys keep the grid";
    tool.brush.size = 1;
    tool.OnKey('-', 0);
    EXPECT_EQ(tool.brush.size, 1);
}

TEST_F(ShapeChangeToolTest, BorderGridPointsNeverMove)
{
    Open(Edge(200, 150, 100));
    // A big push at every corner and in the middle.
    for (const SPoint p : {SPoint{0, 0}, SPoint{199, 0}, SPoint{0, 149}, SPoint{199, 149}, SPoint{100, 75}})
        tool.DisplaceMesh(p.x, p.y, 40, 30);
    int movedInside = 0;
    for (int i = 0; i < tool.rows; ++i)
        for (int j = 0; j < tool.columns; ++j) {
            const auto& d = tool.grid[size_t(i) * size_t(tool.columns) + size_t(j)];
            const bool border = i == 0 || j == 0 || i == tool.rows - 1 || j == tool.columns - 1;
            if (border) {
                EXPECT_EQ(d.dx, 0.0) << i << "," << j;
                EXPECT_EQ(d.dy, 0.0) << i << "," << j;
            } else if (d.dx != 0.0) {
                ++movedInside;
                EXPECT_LT(d.dx, 0.0) << "against the push";
            }
        }
    EXPECT_GT(movedInside, 0);
}

TEST_F(ShapeChangeToolTest, DragBendsTheEdgeTogglesAndLeavingRecordsOneStep)
{
    const PixelBuffer16 original = Edge(200, 150, 100);
    Open(original);
    Drag(80, 75, 130);
    tool.WaitForWarp();
    EXPECT_FALSE(tool.warpRunning);
    EXPECT_EQ(tool.warpCompleted, 1);
    // The dark side was pushed to the right along the drag, not far away.
    EXPECT_LT(Layer().At(105, 75)[0], 30000);
    EXPECT_EQ(Layer().At(105, 2)[0], 60000);
    EXPECT_EQ(Layer().At(0, 75)[0], 2000) << "the border stays";
    PixelBuffer16 warped;
    ASSERT_EQ(warped.CopyFrom(Layer()), 1);

    tool.ToggleLastStroke();
    EXPECT_TRUE(SameImage(Layer(), original));
    tool.ToggleLastStroke();
    EXPECT_TRUE(SameImage(Layer(), warped));

    tool.Deactivate();
    ASSERT_EQ(page->history.steps.size(), 2u);
    EXPECT_EQ(page->history.steps.back().nameKey, u"hisShape");
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_TRUE(SameImage(Layer(), original));
}

TEST_F(ShapeChangeToolTest, LeavingWhileAWarpRunsTakesItAndRecordsTheStep)
{
    Open(Edge(1600, 1200, 800));
    // The thread is held by a gated job, so the stroke's warp waits behind
    // it as a request; then the gate opens while the tool is left.
    GatedAlgorithm gate;
    PixelBuffer16 a = Edge(8, 8, 4), b;
    ASSERT_EQ(StartAlgorithm(&gate, &a, &b, nullptr, 7), 1);
    Drag(700, 600, 900, 20);
    EXPECT_EQ(tool.warpRequested, 1);
    EXPECT_EQ(tool.warpRunning, 0);
    gate.released = true;
    GetAlgorithmThread().WaitWhileBusy();
    // Now a warp of its own runs; leaving waits for it and takes it.
    tool.StartWarp();
    tool.Deactivate();
    EXPECT_EQ(tool.warpRunning, 0);
    EXPECT_EQ(tool.working, nullptr);
    ASSERT_EQ(page->history.steps.size(), 2u);
    EXPECT_EQ(page->history.steps.back().nameKey, u"hisShape");
    EXPECT_LT(Layer().At(850, 600)[0], 30000);
    // A late completion message finds nothing to take.
    SpriteMessage late{};
    late.id = SPM_PROGRESS;
    late.wParam = 1000 + CShapeChangeTool::kWarpCommand;
    late.lParam = 1;
    tool.OnPanelMessage(late);
}

TEST_F(ShapeChangeToolTest, ResetGoesBackToTheRecordedPhotoAndTakesItsImageAgain)
{
    const PixelBuffer16 original = Edge(200, 150, 100);
    Open(original);
    Drag(80, 75, 130);
    tool.StartWarp();  // one more, still running when the reset comes
    SpriteMessage reset{};
    reset.id = SPM_PANEL_CLICK;
    reset.wParam = CShapeChangeTool::kResetItem;
    tool.OnPanelMessage(reset);
    EXPECT_EQ(tool.warpRunning, 0);
    EXPECT_TRUE(SameImage(Layer(), original));
    EXPECT_EQ(tool.working, &Layer()) << "the restored document's image";
    EXPECT_EQ(tool.warpCompleted, 0);
    // Strokes after the reset warp the restored image.
    Drag(80, 75, 130);
    tool.WaitForWarp();
    EXPECT_LT(Layer().At(105, 75)[0], 30000);
    tool.Deactivate();
    EXPECT_EQ(page->history.steps.back().nameKey, u"hisShape");
}

TEST_F(ShapeChangeToolTest, RightPressStartsNoStroke)
{
    const PixelBuffer16 original = Edge(200, 150, 100);
    Open(original);
    const SPoint a = At(80, 75), b = At(130, 75);
    tool.OnButtonDown(0, a.x, a.y, 0);
    EXPECT_EQ(tool.stroking, 0);
    tool.OnMouseMove(1, a.x, a.y, b.x, b.y);
    tool.WaitForWarp();
    EXPECT_TRUE(SameImage(Layer(), original));
    // A left stroke ends on its release: later moves warp nothing more.
    Drag(80, 75, 130);
    tool.WaitForWarp();
    EXPECT_EQ(tool.stroking, 0);
    PixelBuffer16 after;
    ASSERT_EQ(after.CopyFrom(Layer()), 1);
    tool.OnMouseMove(0, b.x, b.y, a.x, a.y);
    tool.WaitForWarp();
    EXPECT_TRUE(SameImage(Layer(), after));
}

}  // namespace shapechangetooltest
