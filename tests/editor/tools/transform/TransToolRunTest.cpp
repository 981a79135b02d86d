// The transform tool's final run on an edit page with the real algorithm
// thread and progress box: Enter runs the transform behind the box, records
// one "histrans" layer step, and a layer moved half past the canvas keeps
// its place through undo and redo.  Leaving the tool with the question
// unanswered (Esc, the box's close button) keeps the transform as that step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/transform/CTransTool.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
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
    // A layer of 60 x 40 at (20, 30), active, with the tool on it, moved by
    // a drag of its inside 100 pixels left.
    CBVLayer* MovedLayer()
    {
        CBVLayer* layer = page->document.AddLayerFromImage(Solid16(60, 40, 100, 200, 300), u"layer");
        EXPECT_NE(layer, nullptr);
        if (!layer) return nullptr;
        layer->x = 20;
        layer->y = 30;
        page->document.SetActiveLayer(1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, -1, u"hisaddimage", 0, 0, nullptr, 0), 1);
        EXPECT_EQ(trans.Activate(), 1);
        trans.part = CCropTool::kPartMove;
        trans.press = {50, 50};
        trans.pressAngle = trans.angle;
        for (int i = 0; i < 4; ++i) trans.pressCorners[i] = trans.pts[i];
        trans.dragging = true;
        trans.SearchDragPoint({50, 50}, {-50, 50});
        trans.UpdatePreview();
        trans.dragging = false;  // released
        return layer;
    }

    testsupport::ScopedTempDir dir;
    DialogHarness h;
    RunningAlgorithmThread thread;
    EditPageServices services;
    std::unique_ptr<CSEditPage> page;
    CTransTool trans;
    std::vector<std::string> asked;
    int answer = kEditAnswerNo;
};

TEST_F(TransToolRunTest, EnterRunsTheTransformInTheProgressBoxAndALayerMayGrowPastTheCanvas)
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

}  // namespace
