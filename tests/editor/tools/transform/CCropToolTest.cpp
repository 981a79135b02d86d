// The crop tool: the frame's geometry without a view (ratio fits for every
// handle, hit tests and cursors at several zooms, the inside test, the
// quadrilateral check at its limit, the OK marker's places, the bounded drag
// search against the full one), and on a real edit page: a dragged frame
// applied with Enter becomes one "hisCrop" step that undo takes back, a
// one-pixel frame changes nothing, a turned frame gives the perspective
// crop's size, Esc drops the frame, and leaving with a frame asks first.
// The free crop tool: its corner rules, its clamped rectangle, its one-layer
// refusal and selection question, and its perspective crop.  The transform
// tool: its refusal of the background, the preview, No putting the layer
// back, the applied step, a frame beyond the canvas and the free corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/history/EditHistory.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/transform/CCropTool.h"
#include "editor/tools/transform/CFreeCropTool.h"
#include "editor/EditRunWait.h"
#include "editor/tools/transform/CTransTool.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// A view-less tool over a W x H canvas with an upright frame.
void MakeFrame(CCropTool& tool, int W, int H, SPoint a, SPoint b)
{
    tool.testWidth = W;
    tool.testHeight = H;
    tool.Activate();
    tool.part = CCropTool::kPartDraw;
    ASSERT_TRUE(tool.UpdateFrame(false, false, a.x, a.y, b.x, b.y, 0));
    tool.frameExists = true;
    tool.part = CCropTool::kPartNone;
}

// Starts a drag of a part at an image point.
void Press(CCropTool& tool, int part, SPoint at)
{
    tool.part = part;
    tool.press = at;
    tool.pressAngle = tool.angle;
    for (int i = 0; i < 4; ++i) tool.pressCorners[i] = tool.pts[i];
    tool.dragging = true;
}

}  // namespace

TEST(CropToolGeometry, EveryEdgeHandleFollowsThePointerWithTheRatioLockOn)
{
    struct Case {
        int part;
        SPoint to;
        int expected;   // where that edge ends
    };
    const Case cases[] = {
        {5, {1100, 700}, 1100},  // right
        {7, {300, 700}, 300},    // left
        {4, {700, 350}, 350},    // top
        {6, {700, 1050}, 1050},  // bottom
    };
    for (double ratio : {0.5, 1.0, 2.0})
        for (const Case& c : cases) {
            CCropTool tool;
            MakeFrame(tool, 3000, 3000, {600, 600}, {900, 900});
            tool.ratioLock = true;
            tool.ratio = ratio;
            // The frame refitted to the ratio first, as the ratio dialog does.
            ASSERT_TRUE(tool.UpdateFrame(false, false, tool.pts[0].x, tool.pts[0].y, tool.pts[3].x, tool.pts[3].y, 0));
            const SPoint before0 = tool.pts[0], before3 = tool.pts[3];
            Press(tool, c.part, tool.pts[c.part]);
            ASSERT_TRUE(tool.DragHandle(c.to.x, c.to.y)) << c.part << " at " << ratio;
            const int edge = c.part == 5 ? tool.pts[3].x
                           : c.part == 7 ? tool.pts[0].x
                           : c.part == 4 ? tool.pts[0].y
                                         : tool.pts[3].y;
            EXPECT_EQ(edge, c.expected) << "part " << c.part << " ratio " << ratio;
            // The opposite edge stays.
            const int opposite = c.part == 5 ? tool.pts[0].x - before0.x
                               : c.part == 7 ? tool.pts[3].x - before3.x
                               : c.part == 4 ? tool.pts[3].y - before3.y
                                             : tool.pts[0].y - before0.y;
            EXPECT_EQ(opposite, 0) << "part " << c.part << " ratio " << ratio;
            const double w = tool.pts[3].x - tool.pts[0].x, h = tool.pts[3].y - tool.pts[0].y;
            EXPECT_NEAR(w, ratio * h, 1.0) << "part " << c.part << " ratio " << ratio;
        }
}

TEST(CropToolGeometry, CornerDragsKeepTheRatioAndANewFrameIsClampedIntoTheImage)
{
    CCropTool tool;
    MakeFrame(tool, 1000, 800, {100, 100}, {400, 300});
    tool.ratioLock = true;
    tool.ratio = 1.5;
    Press(tool, 3, tool.pts[3]);
    ASSERT_TRUE(tool.DragHandle(700, 350));
    EXPECT_NEAR(tool.pts[3].x - tool.pts[0].x, 1.5 * (tool.pts[3].y - tool.pts[0].y), 1.0);
    EXPECT_EQ(tool.pts[0].x, 100);
    EXPECT_EQ(tool.pts[0].y, 100);

    CCropTool fresh;
    fresh.testWidth = 200;
    fresh.testHeight = 100;
    fresh.Activate();
    fresh.part = CCropTool::kPartDraw;
    ASSERT_TRUE(fresh.UpdateFrame(false, false, 50, 20, 500, 400, 0));
    EXPECT_EQ(fresh.pts[3].x, 199);
    EXPECT_EQ(fresh.pts[3].y, 99);
    // Any other change that leaves the image is refused, nothing changed.
    fresh.frameExists = true;
    Press(fresh, 3, fresh.pts[3]);
    EXPECT_FALSE(fresh.DragHandle(250, 50));
    EXPECT_EQ(fresh.pts[3].x, 199);
}

TEST(CropToolGeometry, HitTestsAndCursorsAtSeveralZooms)
{
    struct Case {
        double zoom;
        int tolerance;
    };
    for (const Case z : {Case{0.1, 60}, Case{1, 6}, Case{4, 3}}) {
        CCropTool tool;
        MakeFrame(tool, 5000, 5000, {1000, 1000}, {3000, 3000});
        tool.testZoom = z.zoom;
        struct Hit {
            SPoint at;
            int part;
            CursorKind cursor;
        };
        const int t = z.tolerance;
        const Hit hits[] = {
            {{1000 + t - 1, 1000 - t + 1}, 0, CursorKind::SizeNWSE},
            {{3000, 1000}, 1, CursorKind::SizeNESW},
            {{1000, 3000}, 2, CursorKind::SizeNESW},
            {{3000 - t + 1, 3000}, 3, CursorKind::SizeNWSE},
            {{2000, 1000}, 4, CursorKind::SizeNS},
            {{3000, 2000 + t - 1}, 5, CursorKind::SizeWE},
            {{2000, 3000}, 6, CursorKind::SizeNS},
            {{1000, 2000}, 7, CursorKind::SizeWE},
            {{1000 + t, 1000 + t}, CCropTool::kPartMove, CursorKind::SizeAll},
            {{1000 - t, 1000 - t}, CCropTool::kPartTurn, CursorKind::Cross},
            {{4000, 2000}, CCropTool::kPartTurn, CursorKind::Cross},
        };
        for (const Hit& h : hits) {
            CursorKind k = CursorKind::Wait;
            EXPECT_EQ(tool.HitTest(h.at.x, h.at.y, -100, -100, &k), h.part)
                << "zoom " << z.zoom << " at " << h.at.x << "," << h.at.y;
            EXPECT_EQ(k, h.cursor) << "zoom " << z.zoom << " at " << h.at.x << "," << h.at.y;
        }
        // The OK marker by its view rectangle; nothing turns over two layers.
        tool.okRect = Rect(10, 10, 34, 34);
        CursorKind k = CursorKind::Wait;
        EXPECT_EQ(tool.HitTest(4000, 4000, 20, 20, &k), CCropTool::kPartOk);
        EXPECT_EQ(k, CursorKind::Hand);
        tool.testLayers = 2;
        EXPECT_EQ(tool.HitTest(4000, 4000, -100, -100, &k), CCropTool::kPartNone);
        EXPECT_EQ(k, CursorKind::Arrow);
    }
    CCropTool none;
    none.testWidth = none.testHeight = 100;
    none.Activate();
    EXPECT_EQ(none.HitTest(5, 5, 0, 0, nullptr), CCropTool::kPartDraw);
}

TEST(CropToolGeometry, TheInsideTestCountsEdgesRightOfThePoint)
{
    CCropTool tool;
    MakeFrame(tool, 1000, 1000, {100, 100}, {300, 200});
    struct Case {
        int x, y;
        bool inside;
    };
    for (const Case c : {Case{100, 100, true}, Case{299, 199, true}, Case{300, 150, false}, Case{150, 200, false},
                         Case{99, 150, false}, Case{200, 99, false}, Case{200, 150, true}})
        EXPECT_EQ(tool.Inside(c.x, c.y), c.inside) << c.x << "," << c.y;
    // A frame turned a quarter of a right angle: the corners' own
    // neighbourhood decides.
    tool.part = CCropTool::kPartTurn;
    Press(tool, CCropTool::kPartTurn, {400, tool.cy});
    ASSERT_TRUE(tool.DragHandle(400, tool.cy + 60));
    EXPECT_GT(tool.angle, 0);
    EXPECT_TRUE(tool.Inside(tool.cx, tool.cy));
    EXPECT_FALSE(tool.Inside(100, 100));
}

TEST(CropToolGeometry, TheQuadCheckAcceptsSidesUpToAboutOneToNinePointNine)
{
    struct Case {
        int w, h;
        bool valid;
    };
    for (const Case c : {Case{989, 100, true}, Case{991, 100, false}, Case{100, 989, true}, Case{100, 991, false},
                         Case{300, 300, true}}) {
        CCropTool tool;
        tool.testWidth = tool.testHeight = 5000;
        tool.pts[0] = {1000, 1000};
        tool.pts[1] = {1000 + c.w, 1000};
        tool.pts[2] = {1000, 1000 + c.h};
        tool.pts[3] = {1000 + c.w, 1000 + c.h};
        EXPECT_EQ(tool.IsValidQuad(), c.valid) << c.w << "x" << c.h;
    }
    // A corner across its diagonal is refused; the corners stay as set.
    CCropTool bent;
    bent.pts[0] = {0, 0};
    bent.pts[1] = {100, 0};
    bent.pts[2] = {0, 100};
    bent.pts[3] = {20, 20};
    EXPECT_FALSE(bent.IsValidQuad());
    EXPECT_EQ(bent.pts[3].x, 20);
}

TEST(CropToolGeometry, TheOkMarkerSitsInsideALargeFrameElseBesideIt)
{
    struct Case {
        int vx;
        bool large;
        int left;
    };
    for (const Case c : {Case{500, true, 488}, Case{700, false, 618}, Case{300, false, 370}, Case{500, false, 570}}) {
        const SPoint p = CCropTool::OkMarkerPlace(c.vx, 200, c.large, 1000);
        EXPECT_EQ(p.x, c.left) << c.vx;
        EXPECT_EQ(p.y, 188);
    }
}

TEST(CropToolGeometry, TheBoundedDragSearchEndsWhereTheFullSearchDoes)
{
    struct Case {
        const char* what;
        int part;
        SPoint from, to;
        bool lock;
    };
    // Canvas 600 x 500, frame (100, 100) - (300, 250); jumps of 300 pixels.
    const Case cases[] = {
        {"corner past the right and bottom", 3, {300, 250}, {600, 550}, false},
        {"corner past the right only", 3, {300, 250}, {600, 400}, false},
        {"corner past the top-left", 0, {100, 100}, {-200, -200}, false},
        {"move past the corner", CCropTool::kPartMove, {200, 175}, {500, 475}, false},
        {"edge with the ratio lock", 6, {200, 250}, {200, 550}, true},
    };
    for (const Case& c : cases) {
        CCropTool bounded, full;
        for (CCropTool* t : {&bounded, &full}) {
            MakeFrame(*t, 600, 500, {100, 100}, {300, 250});
            t->ratioLock = c.lock;
            Press(*t, c.part, c.from);
        }
        int callsBounded = 0, callsFull = 0;
        const SPoint a = bounded.SearchDragPoint(c.from, c.to, false, &callsBounded);
        const SPoint b = full.SearchDragPoint(c.from, c.to, true, &callsFull);
        EXPECT_EQ(a.x, b.x) << c.what;
        EXPECT_EQ(a.y, b.y) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bounded.pts[i].x, full.pts[i].x) << c.what << " corner " << i;
            EXPECT_EQ(bounded.pts[i].y, full.pts[i].y) << c.what << " corner " << i;
        }
        EXPECT_LT(callsBounded, 200) << c.what;
    }
    // At zoom 0.1 a 300-px jump is 3,000 image pixels: still a bounded number
    // of frame rebuilds, ending at the image's corner.
    CCropTool far;
    MakeFrame(far, 4000, 4000, {100, 100}, {300, 250});
    Press(far, 3, {300, 250});
    int calls = 0;
    const SPoint p = far.SearchDragPoint({300, 250}, {3300, 5250}, false, &calls);
    EXPECT_EQ(p.x, 3300);
    EXPECT_EQ(p.y, 3999);
    EXPECT_LT(calls, 200);
}

namespace {

struct CropToolTest : EditPageFixture {
    void SetUp() override
    {
        RecordMessages();
        AnswerQuestions();
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"hisCrop"}, Solid16(400, 300, 1000, 2000, 3000)));
        Pump();
        tool.view = &page->view;
        freeCrop.view = &page->view;
        trans.view = &page->view;
        ASSERT_EQ(tool.Activate(), 1);
    }
    void TearDown() override
    {
        answer = kEditAnswerNo;
        tool.Deactivate();
        freeCrop.Deactivate();
        trans.Deactivate();
        trans.view = nullptr;
        tool.view = nullptr;
        freeCrop.view = nullptr;
        EditPageFixture::TearDown();
    }
    // The crop runs on the page's runner thread: until it is applied.
    void RunDone() { PumpUntilTheEditRunIsDone(h.window, *page); }
    // The transform's preview is made off the UI thread: waits for it and
    // lets the layer take it, as the view does when the job's wake arrives.
    void LandPreview()
    {
        ASSERT_TRUE(testsupport::WaitUntil("the transform preview", [&] { return !trans.previewJob.Pending(); }));
        trans.OnWorkDone();
    }
    // A real press, move and release between two image points; the frame's
    // corners are what the view maps the ends to.
    void DragFrame(SPoint from, SPoint to)
    {
        SPoint a, b;
        tool.ImageToView(a, from.x, from.y);
        tool.ImageToView(b, to.x, to.y);
        tool.OnMouseMove(0, a.x, a.y, a.x, a.y);
        EXPECT_EQ(tool.OnButtonDown(1, a.x, a.y, 0), 1);
        EXPECT_EQ(tool.OnMouseMove(1, a.x, a.y, b.x, b.y), 1);
        EXPECT_EQ(tool.OnButtonUp(1, b.x, b.y, 0), 1);
    }

    CCropTool tool;
    CFreeCropTool freeCrop;
    CTransTool trans;
};

}  // namespace

TEST_F(CropToolTest, AFrameDraggedAndAppliedWithEnterCropsOnceAndUndoTakesItBack)
{
    DragFrame({40, 30}, {240, 180});
    ASSERT_TRUE(tool.frameExists);
    const int w = tool.pts[3].x - tool.pts[0].x + 1, hgt = tool.pts[3].y - tool.pts[0].y + 1;
    EXPECT_NEAR(w, 201, 2);
    EXPECT_NEAR(hgt, 151, 2);
    const size_t steps = page->history.steps.size();
    EXPECT_EQ(tool.OnKey(13, 1), 1);
    EXPECT_FALSE(tool.frameExists);
    RunDone();
    EXPECT_EQ(page->document.width, w);
    EXPECT_EQ(page->document.height, hgt);
    const CBVLayer* bg = page->document.GetLayer(0);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->image.width, w);
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(LastStepName(), "hisCrop");
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(page->document.width, 400);
    EXPECT_EQ(page->document.height, 300);
}

TEST_F(CropToolTest, AClickWithoutMovementMakesAOnePixelFrameThatCutsNothing)
{
    DragFrame({100, 100}, {100, 100});
    ASSERT_TRUE(tool.frameExists);
    const size_t steps = page->history.steps.size();
    EXPECT_FALSE(tool.ApplyCrop());
    EXPECT_EQ(page->document.width, 400);
    EXPECT_EQ(page->document.height, 300);
    EXPECT_EQ(page->history.steps.size(), steps);
}

TEST_F(CropToolTest, EscDropsTheFrameAndLeavingWithAFrameAsksFirst)
{
    DragFrame({40, 30}, {240, 180});
    EXPECT_EQ(tool.OnKey(27, 1), 1);
    EXPECT_FALSE(tool.frameExists);
    // Without a frame Esc is the view's: it selects no tool.
    EXPECT_EQ(tool.OnKey(27, 1), 0);
    const size_t steps = page->history.steps.size();
    DragFrame({40, 30}, {240, 180});
    answer = kEditAnswerNo;
    tool.Deactivate();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Cropwarning");
    EXPECT_EQ(page->document.width, 400);
    EXPECT_EQ(page->history.steps.size(), steps);
    tool.Activate();
    DragFrame({40, 30}, {240, 180});
    answer = kEditAnswerYes;
    tool.Deactivate();
    RunDone();
    EXPECT_LT(page->document.width, 400);
    EXPECT_EQ(LastStepName(), "hisCrop");
}

TEST_F(CropToolTest, ArrowKeysNudgeTheFrameAndATurnedFrameGivesThePerspectiveSize)
{
    DragFrame({100, 80}, {300, 200});
    const SPoint before = tool.pts[0];
    EXPECT_EQ(tool.OnKey(39, 1), 1);
    const int step = std::max(1, int(1 / tool.UnitZoom()));
    EXPECT_EQ(tool.pts[0].x, before.x + step);
    EXPECT_EQ(tool.OnKey(38, 1), 1);
    EXPECT_EQ(tool.pts[0].y, before.y - step);
    // Turned about its centre by dragging outside it.
    Press(tool, CCropTool::kPartTurn, {tool.cx + 150, tool.cy});
    ASSERT_TRUE(tool.DragHandle(tool.cx + 150, tool.cy + 20));
    ASSERT_NE(tool.angle, 0);
    auto side = [&](int i, int j) { return std::hypot(tool.pts[i].x - tool.pts[j].x, tool.pts[i].y - tool.pts[j].y); };
    const int w = int(std::lround((side(0, 1) + side(2, 3)) / 2));
    const int hgt = int(std::lround((side(0, 2) + side(1, 3)) / 2));
    ASSERT_TRUE(tool.ApplyCrop());
    RunDone();
    EXPECT_NEAR(page->document.width, w, 1);
    EXPECT_NEAR(page->document.height, hgt, 1);
    EXPECT_EQ(LastStepName(), "hisCrop");
}

TEST(FreeCropGeometry, CornersKeepTenPixelsFromTheNeighboursTheyMustNotCross)
{
    struct Case {
        const char* what;
        int part;
        SPoint to;
        SPoint expected;
    };
    // Frame (100, 100) - (300, 200) on a 400 x 300 canvas.
    const Case cases[] = {
        // The rules run in order: the top corners give way first, so the
        // bottom-left stays 10 pixels below both.
        {"bottom-left above the top-right", 2, {350, 50}, {290, 50}},
        {"top-left past the bottom-right", 0, {390, 290}, {290, 190}},
        {"top-right outside the top-left border", 1, {500, -40}, {399, 1}},
        {"bottom-right inside", 3, {280, 250}, {280, 250}},
        {"top-left onto the border", 0, {-5, -5}, {1, 1}},
    };
    for (const Case& c : cases) {
        CFreeCropTool t;
        t.testWidth = 400;
        t.testHeight = 300;
        t.SetCornersFromRect(100, 100, 300, 200);
        t.part = c.part;
        t.DragCorner(c.to.x, c.to.y);
        EXPECT_EQ(t.corners[c.part].x, c.expected.x) << c.what;
        EXPECT_EQ(t.corners[c.part].y, c.expected.y) << c.what;
        EXPECT_GE(t.corners[2].y, std::max(t.corners[0].y, t.corners[1].y) + 10) << c.what;
        EXPECT_GE(t.corners[3].y, std::max(t.corners[0].y, t.corners[1].y) + 10) << c.what;
        EXPECT_GE(t.corners[1].x, std::max(t.corners[0].x, t.corners[2].x) + 10) << c.what;
        EXPECT_GE(t.corners[3].x, std::max(t.corners[0].x, t.corners[2].x) + 10) << c.what;
    }
    // A drawn rectangle reaching outside is clamped into the image.
    CFreeCropTool t;
    t.testWidth = 400;
    t.testHeight = 300;
    t.SetCornersFromRect(-50, 250, 600, -20);
    EXPECT_EQ(t.corners[0].x, 0);
    EXPECT_EQ(t.corners[0].y, 0);
    EXPECT_EQ(t.corners[3].x, 399);
    EXPECT_EQ(t.corners[3].y, 250);
    EXPECT_TRUE(t.frameExists);
}

TEST_F(CropToolTest, FreeCropStraightensTheQuadrilateralAndRefusesSeveralLayers)
{
    ASSERT_EQ(freeCrop.Activate(), 1);
    auto drag = [&](SPoint from, SPoint to) {
        SPoint a, b;
        freeCrop.ImageToView(a, from.x, from.y);
        freeCrop.ImageToView(b, to.x, to.y);
        freeCrop.OnMouseMove(0, a.x, a.y, a.x, a.y);
        freeCrop.OnButtonDown(1, a.x, a.y, 0);
        freeCrop.OnMouseMove(1, a.x, a.y, b.x, b.y);
        freeCrop.OnButtonUp(1, b.x, b.y, 0);
    };
    drag({50, 50}, {350, 250});
    ASSERT_TRUE(freeCrop.frameExists);
    const SPoint c1 = freeCrop.corners[1];
    drag(c1, {c1.x - 40, c1.y + 20});
    EXPECT_NE(freeCrop.corners[1].x, c1.x);
    const size_t steps = page->history.steps.size();
    EXPECT_EQ(freeCrop.OnKey(13, 1), 1);
    EXPECT_FALSE(freeCrop.frameExists);
    RunDone();
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(LastStepName(), "hisfreecrop");
    EXPECT_LT(page->document.width, 400);
    EXPECT_GT(page->document.width, 200);
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(page->document.width, 400);

    // A click inside the frame keeps it (a double click there applies); a
    // click away from it drops it without applying.
    freeCrop.Activate();
    drag({50, 50}, {350, 250});
    SPoint in;
    freeCrop.ImageToView(in, 100, 200);  // away from the OK marker at the middle
    freeCrop.OnMouseMove(0, in.x, in.y, in.x, in.y);
    freeCrop.OnButtonDown(1, in.x, in.y, 0);
    freeCrop.OnButtonUp(1, in.x, in.y, 0);
    EXPECT_TRUE(freeCrop.frameExists);
    SPoint off;
    freeCrop.ImageToView(off, 10, 290);
    freeCrop.OnMouseMove(0, off.x, off.y, off.x, off.y);
    freeCrop.OnButtonDown(1, off.x, off.y, 0);
    freeCrop.OnButtonUp(1, off.x, off.y, 0);
    EXPECT_FALSE(freeCrop.frameExists);

    // A selection is lost by the crop: asked first, No refuses.
    ASSERT_EQ(page->document.selection.CreateZeroed(400, 300), 1);
    answer = kEditAnswerNo;
    EXPECT_EQ(freeCrop.Activate(), 0);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "freecropwarning");
    ASSERT_NE(page->document.AddLayerFromImage(Solid16(20, 20, 1, 2, 3), u"layer"), nullptr);
    EXPECT_EQ(freeCrop.Activate(), 0);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "freecropnolayer");
}

TEST_F(CropToolTest, TransformRefusesTheBackgroundAndPutsTheLayerBackOnNo)
{
    tool.Deactivate();
    EXPECT_EQ(trans.Activate(), 0);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "toolCannotTrans");

    PixelBuffer16 picture = Solid16(60, 40, 100, 200, 300);
    for (int y = 0; y < 40; ++y) picture.Row(y)[4 * size_t(y)] = 9000;  // something to tell pixels apart
    CBVLayer* layer = page->document.AddLayerFromImage(picture, u"layer");
    ASSERT_NE(layer, nullptr);
    layer->x = 50;
    layer->y = 60;
    page->document.SetActiveLayer(1);
    ASSERT_EQ(trans.Activate(), 1);
    EXPECT_EQ(trans.CurrentMode(), CTransTool::kModeKeepRatio);
    EXPECT_EQ(trans.pts[0].x, 50);
    EXPECT_EQ(trans.pts[3].x, 110);
    EXPECT_EQ(trans.pts[3].y, 100);
    // Leaving without a change asks nothing.
    trans.Deactivate();
    EXPECT_TRUE(asked.empty());

    ASSERT_EQ(trans.Activate(), 1);
    trans.SetMode(CTransTool::kModeKeepShape);
    Press(trans, 3, trans.pts[3]);
    trans.SearchDragPoint(trans.pts[3], {200, 150});
    trans.UpdatePreview();
    LandPreview();
    EXPECT_EQ(trans.IsTransformPending(), 1);
    // The view shows the layer over the frame's whole box, 151 x 91 from
    // (50, 60), in the layer's place; the layer keeps its own pixels.
    EXPECT_EQ(page->view.StandIn().layer, layer);
    page->view.Recompose();
    const auto shownAt = [&](int x, int y) {
        const Rect source = page->view.sourceRect;
        const double zoom = page->view.zoom;
        CriticalLock g(page->view.lock);
        const uint8_t* p = page->view.composed.Row(int((y - source.top) * zoom)) + 4 * size_t((x - source.left) * zoom);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };
    EXPECT_EQ(shownAt(195, 145), shownAt(100, 65));
    EXPECT_EQ(shownAt(52, 148), shownAt(100, 65));
    EXPECT_NE(shownAt(205, 145), shownAt(100, 65));
    EXPECT_NE(shownAt(195, 155), shownAt(100, 65));
    EXPECT_EQ(layer->image.width, 60);
    EXPECT_EQ(layer->image.height, 40);
    answer = kEditAnswerNo;
    trans.Deactivate();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "confirmtrans");
    EXPECT_EQ(layer->x, 50);
    EXPECT_EQ(layer->y, 60);
    ASSERT_EQ(layer->image.width, 60);
    ASSERT_EQ(layer->image.height, 40);
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(std::memcmp(layer->image.Row(y), picture.Row(y), 60 * 8), 0) << "row " << y;
}

TEST_F(CropToolTest, TransformFreeCornersRefuseACornerNearTheDiagonal)
{
    tool.Deactivate();
    CBVLayer* layer = page->document.AddLayerFromImage(Solid16(100, 100, 100, 200, 300), u"layer");
    ASSERT_NE(layer, nullptr);
    layer->x = 100;
    layer->y = 100;
    page->document.SetActiveLayer(1);
    ASSERT_EQ(trans.Activate(), 1);
    trans.SetMode(CTransTool::kModeFree);
    Press(trans, 0, trans.pts[0]);
    // Towards the middle: within a tenth of the diagonal through corners 1
    // and 2 it is refused.
    EXPECT_TRUE(trans.DragHandle(120, 110));
    EXPECT_FALSE(trans.DragHandle(148, 148));
    EXPECT_EQ(trans.pts[0].x, 120);
    EXPECT_EQ(trans.pts[0].y, 110);
    trans.UpdatePreview();
    LandPreview();
    EXPECT_GT(trans.previews, 0);
}

TEST(CropToolGeometry, ALockedRatioRefitsTheFrameAndUnlockingLeavesIt)
{
    CCropTool tool;
    MakeFrame(tool, 2000, 2000, {100, 100}, {700, 400});
    tool.TakeRatio(1, 1, 1);
    EXPECT_TRUE(tool.ratioLock);
    EXPECT_NEAR(tool.pts[3].x - tool.pts[0].x, tool.pts[3].y - tool.pts[0].y, 1);
    const SPoint kept = tool.pts[3];
    tool.TakeRatio(0, 1, 1);
    EXPECT_FALSE(tool.ratioLock);
    EXPECT_EQ(tool.pts[3].x, kept.x);
    // A zero side is no ratio.
    tool.TakeRatio(1, 0, 5);
    EXPECT_FALSE(tool.ratioLock);
}

namespace {
struct ReleaseDragsEdition : Edition {
    bool CropReleaseDragsToPoint() const override { return true; }
};
}  // namespace

TEST_F(CropToolTest, TheEditionDecidesWhetherAReleaseDragsTheHandleToItsPoint)
{
    for (bool drags : {false, true}) {
        if (drags) InstallEdition(std::make_unique<ReleaseDragsEdition>());
        tool.Activate();
        DragFrame({40, 30}, {240, 180});
        // A press on corner 3 and a release 20 pixels further that no move
        // reported.
        SPoint a, b;
        tool.ImageToView(a, tool.pts[3].x, tool.pts[3].y);
        const SPoint before = tool.pts[3];
        tool.ImageToView(b, before.x + 20, before.y + 20);
        tool.OnButtonDown(1, a.x, a.y, 0);
        tool.OnButtonUp(1, b.x, b.y, 0);
        if (drags) InstallEdition(nullptr);
        SPoint expected;
        tool.ViewToImage(expected, b.x, b.y);
        if (drags) {
            EXPECT_EQ(tool.pts[3].x, expected.x);
            EXPECT_EQ(tool.pts[3].y, expected.y);
        } else {
            EXPECT_EQ(tool.pts[3].x, before.x);
            EXPECT_EQ(tool.pts[3].y, before.y);
        }
        tool.OnKey(27, 1);
    }
}

TEST(CropToolGeometry, TheVeilCoversEverythingButTheFramesOwnPixels)
{
    CCropTool tool;
    tool.guides = false;
    MakeFrame(tool, 200, 150, {50, 40}, {129, 99});
    tool.PublishFrame();
    PixelBuffer8 overlay;
    ASSERT_EQ(overlay.Create(200, 150), 1);
    std::memset(overlay.pixels, 0, overlay.size);
    tool.DrawOverlay(overlay, 0);
    auto veiled = [&](int x, int y) {
        const uint8_t* p = overlay.Row(y) + 4 * size_t(x);
        return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 0x40;
    };
    // A row and a column clear of the handles and the OK marker.
    const int row = 50, column = 100;
    for (int x = 0; x < 200; ++x) EXPECT_EQ(veiled(x, row), x < 50 || x > 129) << x;
    for (int y = 0; y < 150; ++y) EXPECT_EQ(veiled(column, y), y < 40 || y > 99) << y;
}
