// The transform tool's final run on an edit page with the real algorithm
// thread: Enter runs the transform, records one "histrans" layer step, and a
// layer moved half past the canvas keeps its place through undo and redo.
// Leaving the tool with the question unanswered (Esc, the box's close
// button) keeps the transform as that step.  With the page's runner woken
// as a window would, the transform runs off the calling thread: input
// meanwhile is queued or refused, the layer and its step change together,
// and the pixels are those of the transform done at once, whatever previews
// ran before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/transform/CTransTool.h"
#include "platform/files/Registry.h"
#include "editor/page/EditorCommands.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"

namespace {

struct TransToolRunTest : ::testing::Test {
    void SetUp() override
    {
        Current() = this;
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        g_algorithmDialogHooks.activeDocument = [] { return &Current()->page->document; };
        g_algorithmDialogHooks.activeHistory = [] { return &Current()->page->history; };
        services.ask = [this](std::u16string_view key) {
            asked.push_back(ToUtf8(key));
            return answer;
        };
        services.log = [this](const std::string& line) { logged.push_back(line); };
        page = std::make_unique<CSEditPage>(u"photo", services);
        page->view.Attach(page.get(), &page->document, 0);
        ASSERT_NE(page->document.AddLayerFromImage(Solid16(400, 300, 1000, 2000, 3000), u"Background"), nullptr);
        ASSERT_EQ(page->history.Open(&page->document), 1);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        trans.view = &page->view;
    }
    void TearDown() override
    {
        trans.Deactivate();
        trans.view = nullptr;
        g_algorithmDialogHooks = {};
        registry::SetStorePathsForTesting("", "");
        Current() = nullptr;
    }
    static TransToolRunTest*& Current()
    {
        static TransToolRunTest* current = nullptr;
        return current;
    }
    // `image` as the active layer at `at`, over the background, with its step.
    CBVLayer* AddActiveLayer(const PixelBuffer16& image, SPoint at)
    {
        CBVLayer* added = page->document.AddLayerFromImage(image, u"layer");
        EXPECT_NE(added, nullptr);
        if (!added) return nullptr;
        added->x = at.x;
        added->y = at.y;
        page->document.SetActiveLayer(1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, -1, u"hisaddimage", 0, 0, nullptr, 0), 1);
        return added;
    }
    // A layer of 60 x 40 at (20, 30), active, with the tool on it, moved by
    // a drag of its inside 100 pixels left.
    CBVLayer* MovedLayer()
    {
        CBVLayer* layer = AddActiveLayer(Solid16(60, 40, 100, 200, 300), {20, 30});
        if (!layer) return nullptr;
        EXPECT_EQ(trans.Activate(), 1);
        Press(CCropTool::kPartMove, {50, 50});
        trans.SearchDragPoint({50, 50}, {-50, 50});
        trans.UpdatePreview();
        trans.dragging = false;  // released
        return layer;
    }

    // A picture whose every pixel differs from its neighbours, so a pixel
    // taken from the wrong place shows.
    static PixelBuffer16 Textured(int w, int h)
    {
        PixelBuffer16 p;
        p.Create(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint16_t* px = p.Row(y) + 4 * size_t(x);
                px[0] = uint16_t((x * 997 + y * 131) * 37);
                px[1] = uint16_t((x * 313 + y * 1009) * 53);
                px[2] = uint16_t((x * 71 + y * 7) * 911);
                px[3] = 65535;
            }
        return p;
    }
    // The page's runner woken as the window wakes it: the test collects.
    void RunOffThisThread()
    {
        EditRunner::Hooks hooks;
        hooks.showBusy = [this](bool on) { (on ? ringsOn : ringsOff)++; };
        hooks.wake = [this] { wakes++; };
        hooks.log = [this](const std::string& line) { logged.push_back(line); };
        page->runner.SetHooks(std::move(hooks));
    }
    void CollectRun()
    {
        ASSERT_TRUE(testsupport::WaitUntil("the transform's wake", [&] { return wakes.load() > 0; }));
        wakes = 0;
        page->runner.Collect();
    }
    // The textured layer, active at (30, 20).
    CBVLayer* TexturedLayer() { return AddActiveLayer(picture, {30, 20}); }
    // The tool on the active layer in free mode, corner 3 pressed.
    void PressCorner3()
    {
        ASSERT_EQ(trans.Activate(), 1);
        trans.SetMode(CTransTool::kModeFree);
        Press(3, trans.pts[3]);
    }
    // A press on `part` at `at` (image coordinates); the drag is on.
    void Press(int part, SPoint at)
    {
        trans.part = part;
        trans.press = at;
        trans.pressAngle = trans.angle;
        for (int i = 0; i < 4; ++i) trans.pressCorners[i] = trans.pts[i];
        trans.dragging = true;
    }
    // Whether `line` was logged, and where (the log's size when not).
    size_t LoggedAt(const std::string& line) const
    {
        for (size_t i = 0; i < logged.size(); ++i)
            if (logged[i] == line) return i;
        return logged.size();
    }
    static bool SamePixels(const PixelBuffer16& a, const PixelBuffer16& b)
    {
        if (a.width != b.width || a.height != b.height || !a.pixels || !b.pixels) return false;
        for (int y = 0; y < a.height; ++y)
            if (std::memcmp(a.Row(y), b.Row(y), size_t(a.width) * 8) != 0) return false;
        return true;
    }

    PixelBuffer16 picture = Textured(50, 36);
    std::vector<std::string> logged;
    std::atomic<int> wakes{0};
    int ringsOn = 0, ringsOff = 0;
    testsupport::ScopedTempDir dir;
    DialogHarness h;
    RunningAlgorithmThread thread;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    CTransTool trans;
    std::vector<std::string> asked;
    int answer = kEditAnswerNo;
};

TEST_F(TransToolRunTest, EnterRunsTheTransformAsOneStepAndALayerMayGrowPastTheCanvas)
{
    CBVLayer* layer = MovedLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->x, -80);
    EXPECT_EQ(layer->y, 30);
    const size_t steps = page->history.steps.size();
    h.Script({WaitFor(h, [] { return false; })});
    EXPECT_EQ(trans.OnKey(13, 1), 1);
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(ToUtf8(page->history.steps.back().name), "histrans");
    EXPECT_EQ(layer->x, -80);
    EXPECT_EQ(trans.IsTransformPending(), 0);
    EXPECT_TRUE(asked.empty());
    // The offset survives a trip through the history.
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(page->document.GetLayer(1)->x, 20);
    ASSERT_EQ(page->history.Redo(), 1);
    const CBVLayer* again = page->document.GetLayer(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->x, -80);
}

// Esc or the close button of "keep the change?" gives no answer: the
// transform runs and stays, one step that undo takes back.
TEST_F(TransToolRunTest, LeavingWithTheQuestionUnansweredKeepsTheTransformAsOneStep)
{
    CBVLayer* layer = MovedLayer();
    ASSERT_NE(layer, nullptr);
    const size_t steps = page->history.steps.size();
    answer = 0;
    h.Script({WaitFor(h, [] { return false; })});
    trans.Deactivate();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "confirmtrans");
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(ToUtf8(page->history.steps.back().name), "histrans");
    EXPECT_EQ(page->document.GetLayer(1)->x, -80);
    ASSERT_EQ(page->history.Undo(), 1);
    EXPECT_EQ(page->document.GetLayer(1)->x, 20);
}

// Enter with the runner woken: the transform runs while the document stays
// as it was; a click is refused and an undo waits, both said in the log; the
// layer and its step then come in one go, the waiting undo runs after them,
// and the pixels are those of the transform done at once on the same frame.
TEST_F(TransToolRunTest, TheFinalRunLeavesTheDocumentAloneUntilItIsWholeAndQueuesOrRefusesInput)
{
    CBVLayer* layer = TexturedLayer();
    ASSERT_NE(layer, nullptr);
    PressCorner3();
    const SPoint end = {trans.pts[3].x + 23, trans.pts[3].y + 17};
    trans.SearchDragPoint(trans.pts[3], end);
    trans.dragging = false;
    ASSERT_EQ(trans.pts[3].x, end.x);
    // What the transform done at once on this frame gives.
    ShapeTransformParams params;
    SPoint place;
    ASSERT_TRUE(trans.FrameTransform(true, params, place));
    PixelBuffer16 expected;
    ASSERT_TRUE(CShapeTransform().Transform(picture, expected, params));
    // No preview was taken: the layer shows the picture still.
    ASSERT_TRUE(SamePixels(layer->image, picture));

    RunOffThisThread();
    const size_t steps = page->history.steps.size();
    EXPECT_EQ(trans.OnKey(13, 1), 1);
    ASSERT_TRUE(page->runner.Busy());
    EXPECT_EQ(ringsOn, 1);
    page->view.OnLButtonDown(5, 5, 0);
    page->RunCommand(CMD_UNDO);
    EXPECT_EQ(page->runner.QueuedCount(), 1u);
    EXPECT_LT(LoggedAt("editor busy: click refused while transform runs"), logged.size());
    const std::string undo = "command " + std::to_string(CMD_UNDO);
    EXPECT_LT(LoggedAt("editor busy: " + undo + " queued behind transform"), logged.size());
    // Until it is collected the document is as it was: no step, the layer's
    // pixels and place untouched.
    EXPECT_EQ(page->history.steps.size(), steps);
    EXPECT_TRUE(SamePixels(layer->image, picture));
    EXPECT_EQ(layer->x, 30);

    CollectRun();
    EXPECT_FALSE(page->runner.Busy());
    EXPECT_EQ(ringsOff, 1);
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(ToUtf8(page->history.steps.back().name), "histrans");
    EXPECT_EQ(layer->x, place.x);
    EXPECT_EQ(layer->y, place.y);
    EXPECT_TRUE(SamePixels(layer->image, expected));
    const size_t applied = LoggedAt("transform tool: applied at " + std::to_string(place.x) + "," +
                                    std::to_string(place.y) + " " + std::to_string(expected.width) + "x" +
                                    std::to_string(expected.height));
    const size_t undone = LoggedAt("editor busy: " + undo + " runs now");
    ASSERT_LT(applied, logged.size());
    ASSERT_LT(undone, logged.size());
    EXPECT_LT(applied, undone) << "the waiting undo runs after the transform is whole";
    // Undo brings the exact pixels and the place back.
    ASSERT_EQ(page->history.Undo(), 1);
    const CBVLayer* back = page->document.GetLayer(1);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(SamePixels(back->image, picture));
    EXPECT_EQ(back->x, 30);
    EXPECT_EQ(back->y, 20);
}

// The final pixels depend on the frame alone: with no preview, one, or a
// dozen (some never taken, one still computing at Enter), run at once or off
// the calling thread, the layer ends the same, and undo brings the picture
// back each time.
TEST_F(TransToolRunTest, TheFinalResultDoesNotDependOnThePreviewsOrOnWhereItRan)
{
    CBVLayer* layer = TexturedLayer();
    ASSERT_NE(layer, nullptr);
    struct Case {
        int previews;
        bool offThisThread;
    };
    const Case cases[] = {{0, false}, {0, true}, {1, true}, {12, true}, {12, false}};
    PixelBuffer16 first;
    SPoint firstPlace{0, 0};
    std::atomic<int> previewWakes{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.previews) + (c.offThisThread ? " previews, off this thread" : " previews, at once"));
        if (c.offThisThread) RunOffThisThread();
        else page->runner.SetHooks({});
        PressCorner3();
        // Previews computed off this thread, as with a window.
        trans.previewJob.SetWake([&previewWakes] { previewWakes++; });
        const SPoint from = trans.pts[3];
        const SPoint end = {from.x + 31, from.y - 9};
        for (int i = 1; i <= c.previews; ++i) {
            trans.SearchDragPoint(trans.pts[3], {from.x + (end.x - from.x) * i / c.previews + (i % 3),
                                                 from.y + (end.y - from.y) * i / c.previews - (i % 2)});
            trans.UpdatePreview();
            if (i % 4 == 0) {
                ASSERT_TRUE(testsupport::WaitUntil("a preview", [&] { return !trans.previewJob.Pending(); }));
                trans.OnWorkDone();
            }
        }
        trans.SearchDragPoint(trans.pts[3], end);
        ASSERT_EQ(trans.pts[3].x, end.x);
        if (c.previews) trans.UpdatePreview();  // still computing, or never taken
        trans.dragging = false;
        const int step = page->history.current;
        EXPECT_EQ(trans.OnKey(13, 1), 1);
        if (c.offThisThread) CollectRun();
        // A preview asked for before Enter never lands on the result.
        trans.OnWorkDone();
        ASSERT_EQ(page->history.current, step + 1);
        EXPECT_EQ(ToUtf8(page->history.steps[size_t(step + 1)].name), "histrans");
        if (!first.pixels) {
            ASSERT_TRUE(first.CopyFrom(layer->image));
            firstPlace = SPoint{layer->x, layer->y};
        } else {
            EXPECT_TRUE(SamePixels(layer->image, first));
            EXPECT_EQ(layer->x, firstPlace.x);
            EXPECT_EQ(layer->y, firstPlace.y);
        }
        trans.Deactivate();
        ASSERT_EQ(page->history.Undo(), 1);
        layer = page->document.GetLayer(1);
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(SamePixels(layer->image, picture));
        EXPECT_EQ(layer->x, 30);
        page->document.SetActiveLayer(1);
    }
}

// A preview still computing when the frame is dropped (undo key, No) never
// lands afterwards: the layer keeps its own pixels.
TEST_F(TransToolRunTest, APreviewAskedForBeforeTheFrameIsDroppedNeverLands)
{
    CBVLayer* layer = TexturedLayer();
    ASSERT_NE(layer, nullptr);
    PressCorner3();
    std::atomic<int> previewWakes{0};
    trans.previewJob.SetWake([&previewWakes] { previewWakes++; });
    trans.SearchDragPoint(trans.pts[3], {trans.pts[3].x + 40, trans.pts[3].y + 30});
    trans.UpdatePreview();
    // A thread quick enough has the preview done before UpdatePreview ends,
    // which then takes it at once: only a preview landing after the drop is
    // wrong.
    const int before = trans.previews;
    trans.dragging = false;
    EXPECT_EQ(trans.DropUnfinished(), 1);
    EXPECT_FALSE(trans.previewJob.Pending());
    trans.OnWorkDone();
    EXPECT_TRUE(SamePixels(layer->image, picture));
    EXPECT_EQ(layer->x, 30);
    EXPECT_EQ(layer->y, 20);
    EXPECT_EQ(trans.previews, before);
}

}  // namespace
