// The edit page's history pane: its rows follow the history (dimmed after
// the current step, renamed with the language), a click jumps after the
// current tool has ended, and the batch from the history asks its questions
// in order before it hands over to the batch dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorPageStrip.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/tools/base/CTool.h"
#include "editor/page/EditorDialogs.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

// Step names from a table that a test switches, as a change of language does.
class LanguageServices : public HistoryServices {
public:
    // A key missing from the table comes back as itself, so a step with an unlisted key shows that
    // key as its name. With the table below, "hisBricon" gives "Brightness", while "hisOther"
    // would give "hisOther".
    std::u16string LookupText(std::u16string_view key) override
    {
        const auto it = texts.find(std::u16string(key));
        return it == texts.end() ? std::u16string(key) : it->second;
    }
    // Public so that a test can overwrite entries between two refreshes of the pane; lookups read
    // the table anew, so the next one already gives the new text.
    std::map<std::u16string, std::u16string> texts{
        {u"hisopen", u"Open"}, {u"hisBricon", u"Brightness"}, {u"hisIS", u"Image size"}, {u"hisCamera", u"Stamp"}};
};

// A tool that notes what the history and the document were when it was
// told to finish, and may record a step of its own then.
class RecordingTool : public CTool {
public:
    int GetKind() override { return kind; }
    // A nonzero answer makes the page leave the tool and the history as they are: undo and row
    // clicks then have no effect.
    int IsBusy() override { return busyAnswer; }
    void Deactivate() override
    {
        // Counted before the page is checked, so that a tool without a page still shows that it
        // was ended.
        ++deactivations;
        if (!page) return;
        // The three readings come before the tool's own commit below. They show the state in which
        // the pane ended the tool, for instance step 3 and pixel 400 when a jump from the last of
        // four steps has not yet begun.
        currentAtDeactivate = page->history.current;
        stepsAtDeactivate = page->history.steps.size();
        pixelAtDeactivate = page->document.GetLayer(0)->image.At(0, 0)[0];
        if (commitOnDeactivate) {
            // The pixel is written before the step is added, because the step keeps the document
            // as it is at that moment. An undo that comes back to this step must find 999 there.
            page->document.GetLayer(0)->image.At(0, 0)[0] = 999;
            page->history.AddStep(kStepLayer, 0, u"hisCamera", 0, 0, nullptr, 0);
        }
    }
    // Borrowed, and set by UseTool. While it is null, Deactivate only counts.
    CSEditPage* page = nullptr;
    int kind = kDefaultKind;
    int busyAnswer = 0;
    bool commitOnDeactivate = false;
    int deactivations = 0;
    // Starts at a number that is no step's index, so a tool that was not ended can't pass for one
    // that ended at step 0.
    int currentAtDeactivate = -2;
    size_t stepsAtDeactivate = 0;
    uint16_t pixelAtDeactivate = 0;
};

// Sets up one page strip with scripted services for each test. Questions, messages and log lines
// go into the one list "events", and the fake batch dialogs write there too, so a test can compare
// the order across all of them.
struct CSHistoryPageTest : ::testing::Test {
    void SetUp() override
    {
        services.history = &language;
        // The lambda reads "answer" when the question comes, not when it is installed, so a test
        // can change the reply between two cases.
        services.ask = [this](std::u16string_view key) {
            events.push_back("ask " + ToUtf8(key));
            return answer;
        };
        services.tell = [this](std::u16string_view key) { events.push_back("tell " + ToUtf8(key)); };
        services.log = [this](const std::string& line) { events.push_back("log " + line); };
    }
    // A page opened as the main window opens one: the pixel value of its
    // layer names the step the document is at (100 at the opening).
    CSEditPage& Open()
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        strip.pages.emplace_back(page);
        EXPECT_NE(page->document.AddLayerFromImage(Solid16(40, 30, 100, 0, 0), u"Background"), nullptr);
        // Makes the page name itself as the shown one, also when a test opens several pages one
        // after the other.
        page->services.shownPage = [page] { return page; };
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        // The opening is recorded only once the layer exists, so that a jump back to row 0 brings
        // back the pixel value 100.
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        page->RefreshHistoryPanel();
        Pump();
        // Whatever was logged while the page opened is dropped, so that tests compare only what
        // their own actions cause.
        events.clear();
        return *page;
    }
    static uint16_t Pixel(CSEditPage& page) { return page.document.GetLayer(0)->image.At(0, 0)[0]; }
    // A step with a scheme block (step id and 12 bytes) or without one.
    void Step(CSEditPage& page, uint16_t pixel, const char16_t* key, int stepId = 0, bool replayable = false)
    {
        // Set before the step is recorded, since the step keeps the layer as it then is. After
        // steps with 200 and 300, one undo must show 200 again.
        page.document.GetLayer(0)->image.At(0, 0)[0] = pixel;
        // Sixteen zeroed bytes serve both kinds of step: a replayable one hands over the first 12,
        // with the low byte of its id in front (id 18 gives 18, 0, 0 and so on), the other all 16
        // as four 32-bit rectangle numbers.
        std::vector<uint8_t> block(16, 0);
        if (replayable) {
            block[0] = uint8_t(stepId);
            ASSERT_EQ(page.history.AddStep(kStepLayer, 0, key, 1, uint16_t(stepId), block.data(), 12), 1);
        } else {
            // A tool's rectangle step carries its tool id as step id.
            const int32_t rect[4] = {0, 0, 4, 4};
            std::memcpy(block.data(), rect, sizeof rect);
            ASSERT_EQ(page.history.AddStep(kStepRect, 0, key, 0, uint16_t(stepId), block.data(), 16), 1);
        }
        // Handles the messages waiting in the window, so that the caller looks at a pane that has
        // caught up.
        Pump();
    }
    void Pump() { h.window.PumpMessages(); }
    std::vector<std::u16string> RowTexts(CSEditPage& page)
    {
        std::vector<std::u16string> texts;
        // A row without a node is left out. The result then has fewer entries than the list has
        // rows, and the comparison in the test fails instead of crashing on a null node.
        for (int i = 0; i < page.historyPage.stepList.RowCount(); ++i)
            if (CTreeNode* node = page.historyPage.stepList.NodeOfRow(i)) texts.push_back(node->text);
        return texts;
    }
    static int Selected(CSEditPage& page)
    {
        // The selected row is read under the list's lock; the guard lives until the value has been
        // copied for the return.
        CriticalLock g(page.historyPage.stepList.lock);
        return page.historyPage.stepList.selectedRow;
    }
    // A real click on a row of the list (its middle, right of the mark).
    void ClickRow(CSEditPage& page, int row)
    {
        CSHistoryList& list = page.historyPage.stepList;
        // The click goes to window coordinates, so the scroll offset is taken off. With rows 20
        // high and no scrolling, row 2 gives 2 * 20 + 10 = 50.
        const int y = row * list.rowHeight + list.rowHeight / 2 - list.scrollY;
        // The pointer moves there first, as a real one would, so the list knows the row under it
        // before the button goes down.
        list.OnMouseMove(40, y, 0);
        list.OnLButtonDown(40, y, 1);
        list.OnLButtonUp(40, y, 1);
        Pump();
    }
    void Button(CSEditPage& page, int id)
    {
        // The message goes straight to the pane as if the button panel had sent it. The button's
        // enabled state is not asked, so a test can also send the click of a greyed button.
        page.historyPage.PostSpriteMessage(SPM_PANEL_CLICK, id, 0, &page.historyPage.buttonPanel);
        Pump();
    }
    void UseTool(CSEditPage& page, RecordingTool& tool, int id)
    {
        // The page and the id are filled in before the tool is selected. The tool is a local of
        // the test while the page lives in the fixture, so each test must see it ended, by a jump
        // or by DeselectTool, before it goes out of scope.
        tool.page = &page;
        tool.toolId = id;
        page.toolPage.SelectTool(&tool);
        ASSERT_EQ(page.view.CurrentTool(), &tool);
    }

    EditorPageStrip strip;
    // The two references point into "strip", which must therefore be declared before them: members
    // are initialised in the order of their declaration.
    ControlHarness& h = strip.h;
    CSTabFrame& frame = strip.frame;
    LanguageServices language;
    EditPageServices services;
    std::vector<std::string> events;
    int answer = kEditAnswerYes;
};

}  // namespace

TEST_F(CSHistoryPageTest, RowsFollowTheHistoryThroughUndoAndANewStep)
{
    // The batch button needs a replayable step and the batch's dialogs.
    ScopedEditorDialogs batch;
    // The three dialogs only have to be there for the batch button to be enabled. This test
    // doesn't press that button, so their answers play no part.
    batch->askImageSizeType = [](HistoryStep&) { return 2; };
    batch->makeBatch = [](std::vector<HistoryStep>&) { return 2; };
    batch->historyBatch = [](const HistoryBatchRequest&) { return 2; };
    CSEditPage& page = Open();
    CSHistoryPage& pane = page.historyPage;
    EXPECT_EQ(RowTexts(page), std::vector<std::u16string>{u"Open"});
    EXPECT_EQ(Selected(page), 0);
    EXPECT_EQ(pane.stepList.RowAt(0).icon, nullptr);
    EXPECT_FALSE(pane.buttonPanel.FindItem(CSHistoryPage::kBatchButton)->enabled) << "nothing to make a batch of";

    Step(page, 200, u"hisBricon", 18, true);
    Step(page, 300, u"hisCamera", 17);
    EXPECT_EQ(RowTexts(page), (std::vector<std::u16string>{u"Open", u"Brightness", u"Stamp"}));
    EXPECT_EQ(Selected(page), 2);
    // The addresses are compared: the row points at the pane's one icon and has no copy of its
    // own.
    EXPECT_EQ(pane.stepList.RowAt(1).icon, &pane.stepIcon) << "the replayable step bears the scheme mark";
    EXPECT_EQ(pane.stepList.RowAt(2).icon, nullptr);
    EXPECT_TRUE(pane.buttonPanel.FindItem(CSHistoryPage::kBatchButton)->enabled);

    // Goes from step 2 to step 1. The undone step stays in the list, as its row is still needed
    // for a redo, and is only dimmed.
    Button(page, CSHistoryPage::kUndoButton);
    EXPECT_EQ(page.history.current, 1);
    EXPECT_EQ(Pixel(page), 200);
    EXPECT_EQ(Selected(page), 1);
    EXPECT_EQ(pane.stepList.RowIntensity(2), CSHistoryList::kDimmed) << "the undone step is dimmed";
    EXPECT_EQ(pane.stepList.RowIntensity(1), CSHistoryList::kBright);

    // A new step drops the undone one; the list shows the new step instead.
    Step(page, 400, u"hisIS", 12, true);
    // Still three rows, not four: the history was at step 1, so the undone "Stamp" was cut off and
    // the new step took index 2.
    EXPECT_EQ(RowTexts(page), (std::vector<std::u16string>{u"Open", u"Brightness", u"Image size"}));
    EXPECT_EQ(Selected(page), 2);
    EXPECT_EQ(pane.stepList.RowIntensity(2), CSHistoryList::kBright);
}

TEST_F(CSHistoryPageTest, RowsAreDrawnDimmedAfterTheCurrentStepWithTheMarkAndTheHoverLine)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    Step(page, 300, u"hisCamera", 17);
    // Leaves the history at step 1 of 0 to 2, so rows 0 and 1 have to be bright and row 2 dimmed.
    Button(page, CSHistoryPage::kUndoButton);
    CSHistoryList& list = page.historyPage.stepList;
    page.historyPage.SetPosition(0, 0, 200, 180);
    h.Frame(list);
    const PixelBuffer8& buf = list.backBuffer;
    ASSERT_NE(buf.pixels, nullptr);
    // The brightest grey of the text of a row (the selection band aside:
    // only the text's own pixels, right of the mark, are opaque grey).
    auto brightest = [&](int row, int x0, int x1) {
        int most = 0;
        // The first and the last pixel line of the row are skipped, which keeps neighbouring rows
        // out of the measure: row 2 is read from y 41 to 58.
        for (int y = row * 20 + 1; y < row * 20 + 19; ++y)
            for (int x = x0; x < std::min(x1, buf.width - 20); ++x) {
                // Only pixels with three equal colour bytes count, so coloured ones such as the
                // mark can't raise the result.
                const uint8_t* p = buf.At(x, y);
                if (p[0] == p[1] && p[1] == p[2]) most = std::max(most, int(p[0]));
            }
        return most;
    };
    EXPECT_GT(brightest(0, 20, 200), 200) << "before the current step: full intensity";
    EXPECT_LE(brightest(2, 20, 200), 160) << "after the current step: dimmed";
    // The lower bound tells a dimmed text from one that was not drawn at all, which would also
    // pass the upper bound.
    EXPECT_GT(brightest(2, 20, 200), 100);
    // The mark (its accent blue) sits at the row's start of row 1 only.
    auto blue = [&](int row) {
        int n = 0;
        // Counts pixels whose blue (byte 0) exceeds their red (byte 2) by more than 30; each true
        // comparison adds 1. Row 1 covers y 20 to 39 and x 0 to 15.
        for (int y = row * 20; y < row * 20 + 20; ++y)
            for (int x = 0; x < 16; ++x) n += buf.At(x, y)[0] > buf.At(x, y)[2] + 30;
        return n;
    };
    EXPECT_GT(blue(1), 5);
    EXPECT_EQ(blue(0), 0);
    EXPECT_EQ(blue(2), 0);
    // The pointer over the dimmed row underlines it in half its grey.
    list.OnMouseMove(40, 2 * 20 + 10, 0);
    // Asks for the whole list to be painted again, so that the second frame shows the hover line.
    list.wholeDirty = 1;
    h.Frame(list);
    const TreeRow r = list.RowAt(2);
    const PixelBuffer8& text = list.NodeOfRow(2)->textImage;
    // The text image is centred in the 20-pixel row and the line lies on its last pixel row. For
    // an image 14 high that is 40 + 3 + 13 = 56.
    const uint8_t* line = buf.At(r.textX + 1, 2 * 20 + (20 - text.height) / 2 + text.height - 1);
    EXPECT_EQ(line[0], CSHistoryList::kDimmed / 2);
    EXPECT_EQ(line[3], 255);
}

TEST_F(CSHistoryPageTest, LanguageSwitchRenamesTheRows)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    // Only the table changes here. The steps keep their keys, and the refresh looks the names up
    // again.
    language.texts[u"hisopen"] = u"Öffnen";
    language.texts[u"hisBricon"] = u"Helligkeit";
    page.RefreshHistoryPanel();
    EXPECT_EQ(RowTexts(page), (std::vector<std::u16string>{u"Öffnen", u"Helligkeit"}));
    EXPECT_EQ(Selected(page), 1);
    // A step read back from a crash file has no key: it keeps its stored name.
    page.history.steps[0].nameKey.clear();
    language.texts[u"hisopen"] = u"Ouvrir";
    page.RefreshHistoryPanel();
    // The name expected is "Open", not "Öffnen": the earlier refresh renamed the row but left the
    // name stored in the step as it was recorded.
    EXPECT_EQ(RowTexts(page).front(), u"Open");
}

TEST_F(CSHistoryPageTest, ClickOnTheCurrentRowDoesNothing)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    RecordingTool tool;
    UseTool(page, tool, kToolRepair);
    // Row 1 is the current step, so there is no jump and hence no reason to end the tool.
    ClickRow(page, 1);
    EXPECT_EQ(page.history.current, 1);
    EXPECT_EQ(tool.deactivations, 0);
    EXPECT_EQ(page.view.CurrentTool(), &tool);
    // Refresh's own notification of the selected row does nothing either.
    page.historyPage.PostSpriteMessage(SPM_TREE_SELCHANGE, 1, 0, &page.historyPage.stepList);
    Pump();
    EXPECT_EQ(tool.deactivations, 0);
    // The click left the tool in use, so it has to be taken off the page before the local object
    // dies.
    page.DeselectTool();
}

TEST_F(CSHistoryPageTest, RowClickEndsTheToolBeforeTheJumpUnlessTheStepIsItsOwn)
{
    // One click: the tool in use and its kind, the row clicked, and whether the tool stays in use.
    // It stays when the step in that row carries the tool's own id.
    struct Case {
        const char* what;
        int toolId;
        int kind;
        int row;
        bool stays;
    };
    // Steps: 0 open (100), 1 brightness (200, id 18), 2 stamp (300, tool id 17), 3 brightness (400).
    const Case cases[] = {
        {"a step of another tool", kToolRepair, CTool::kDefaultKind, 1, false},
        {"the tool's own step", kToolCamera, CTool::kDefaultKind, 2, true},
        {"the opening", kToolCamera, CTool::kDefaultKind, 0, false},
        {"a selection tool's own id on a stamp step", kToolCamera, CTool::kSelectionKind, 2, true},
    };
    for (const Case& c : cases) {
        // A new page for each case, so that every click starts from step 3 with pixel 400,
        // whatever the case before it did.
        CSEditPage& page = Open();
        Step(page, 200, u"hisBricon", 18, true);
        Step(page, 300, u"hisCamera", kToolCamera);
        Step(page, 400, u"hisBricon", 18, true);
        RecordingTool tool;
        tool.kind = c.kind;
        UseTool(page, tool, c.toolId);
        ClickRow(page, c.row);
        EXPECT_EQ(page.history.current, c.row) << c.what;
        // The vector is indexed by the row: a click on row 2 must bring back the pixel 300, also
        // when the tool stays in use.
        EXPECT_EQ(Pixel(page), std::vector<uint16_t>({100, 200, 300, 400})[size_t(c.row)]) << c.what;
        EXPECT_EQ(Selected(page), c.row) << c.what;
        if (c.stays) {
            EXPECT_EQ(tool.deactivations, 0) << c.what;
            EXPECT_EQ(page.view.CurrentTool(), &tool) << c.what;
            page.DeselectTool();
        } else {
            EXPECT_EQ(tool.deactivations, 1) << c.what;
            EXPECT_EQ(page.view.CurrentTool(), nullptr) << c.what;
            // Step 3 and pixel 400 are the state before the jump. Ended after it, the tool would
            // have seen the step of the clicked row.
            EXPECT_EQ(tool.currentAtDeactivate, 3) << c.what << ": the tool ended on the document it worked on";
            EXPECT_EQ(tool.pixelAtDeactivate, 400) << c.what;
        }
    }
}

TEST_F(CSHistoryPageTest, UndoAndRedoEndTheToolFirstAndStopAtTheEnds)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    RecordingTool tool;
    UseTool(page, tool, kToolRepair);
    // The edit menu's undo posts the same click as the pane's button.
    page.PostSpriteMessage(SPM_MENU_COMMAND, 22001, 0, nullptr);
    Pump();
    EXPECT_EQ(tool.deactivations, 1);
    EXPECT_EQ(tool.currentAtDeactivate, 1) << "the tool ended before the undo";
    EXPECT_EQ(tool.pixelAtDeactivate, 200);
    EXPECT_EQ(page.history.current, 0);
    EXPECT_EQ(Pixel(page), 100);
    // The history is already at step 0, so the click must leave it there and not run to an index
    // of -1.
    Button(page, CSHistoryPage::kUndoButton);
    EXPECT_EQ(page.history.current, 0) << "nothing before the first step";
    Button(page, CSHistoryPage::kRedoButton);
    EXPECT_EQ(page.history.current, 1);
    EXPECT_EQ(Pixel(page), 200);
    UseTool(page, tool, kToolRepair);
    page.PostSpriteMessage(SPM_MENU_COMMAND, 22002, 0, nullptr);
    Pump();
    // The redo ends the tool although there is no later step to go to: ending the tool comes
    // before the look at the history.
    EXPECT_EQ(tool.deactivations, 2);
    EXPECT_EQ(page.history.current, 1) << "nothing after the last step";
    EXPECT_EQ(Selected(page), 1);
}

TEST_F(CSHistoryPageTest, WorkTheToolCommitsOnEndingIsWhatTheUndoTakesBack)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    Step(page, 300, u"hisBricon", 18, true);
    // Three steps, the second current: row 2 is dimmed but can still be clicked.
    Button(page, CSHistoryPage::kUndoButton);
    ASSERT_EQ(page.history.current, 1);
    RecordingTool tool;
    tool.commitOnDeactivate = true;
    UseTool(page, tool, kToolRepair);
    // A click on the dimmed row: ending the tool records its work, which
    // drops that row; there is nothing left to go to.
    ClickRow(page, 2);
    EXPECT_EQ(tool.deactivations, 1);
    // Steps 0 and 1 plus the tool's own: the click's target was cut off when the tool recorded its
    // work at index 2. Going to row 2 by its old number would have meant another step than the one
    // clicked.
    EXPECT_EQ(page.history.steps.size(), 3u);
    EXPECT_EQ(page.history.current, 2);
    EXPECT_EQ(Pixel(page), 999) << "the tool's work stays";
    EXPECT_EQ(RowTexts(page).back(), u"Stamp");
    EXPECT_EQ(Selected(page), 2);
    // With the tool again, undo takes back exactly what ending it recorded.
    UseTool(page, tool, kToolRepair);
    Button(page, CSHistoryPage::kUndoButton);
    EXPECT_EQ(tool.deactivations, 2);
    // Ending the tool added step 3, and the undo went back from there to step 2, whose pixel is
    // the 999 recorded the first time.
    EXPECT_EQ(page.history.current, 2) << "the new work was recorded, then undone";
    EXPECT_EQ(page.history.steps.size(), 4u);
    EXPECT_EQ(Pixel(page), 999);
}

TEST_F(CSHistoryPageTest, BusyToolKeepsTheStep)
{
    CSEditPage& page = Open();
    Step(page, 200, u"hisBricon", 18, true);
    RecordingTool tool;
    UseTool(page, tool, kToolRepair);
    // Set only after the tool has been selected, so that the busy answer bears on the undo and the
    // click alone.
    tool.busyAnswer = 1;
    Button(page, CSHistoryPage::kUndoButton);
    ClickRow(page, 0);
    EXPECT_EQ(page.history.current, 1);
    EXPECT_EQ(Pixel(page), 200);
    EXPECT_EQ(Selected(page), 1) << "the row goes back to the current step";
    EXPECT_EQ(tool.deactivations, 0);
    tool.busyAnswer = 0;
    // The refused clicks left the tool in use; it is made free and taken off the page before its
    // object goes out of scope.
    page.DeselectTool();
}

namespace {

// The three batch dialogs as fakes that note what they were given.
struct FakeBatchDialogs {
    // The lambdas hold the address of this object, so it must stay where it was built while the
    // dialogs are in place. They write to the caller's list, which has to outlive it.
    explicit FakeBatchDialogs(std::vector<std::string>& log) : events(log)
    {
        registry->askImageSizeType = [this](HistoryStep& step) {
            events.push_back("size question " + std::to_string(step.params[0]));
            // Written into the step that was handed in. The batch line later shows it as "L" after
            // the id, while the history's own steps must keep 0 here: the questions work on
            // copies.
            step.params[36] = 3;  // the long side
            // Without scripted answers each question is confirmed with 1; otherwise they are used
            // up from the front, and a 0 stands for a cancel.
            return sizeAnswers.empty() ? 1 : Next(sizeAnswers);
        };
        registry->makeBatch = [this](std::vector<HistoryStep>& steps) {
            std::string line = "make batch";
            for (const HistoryStep& s : steps)
                line += " " + std::to_string(s.stepId) + (s.params[36] == 3 ? "L" : "");
            events.push_back(line);
            // Changes the caller's list itself, as a user does who removes a step in the dialog.
            // The batch must then get only what is left.
            if (removeFirst && !steps.empty()) steps.erase(steps.begin());
            return makeBatchAnswer;
        };
        registry->historyBatch = [this](const HistoryBatchRequest& r) {
            std::string line = "batch";
            for (const HistoryStep& s : *r.steps) line += " " + std::to_string(s.stepId);
            events.push_back(line + " folder '" + ToUtf8(r.outputFolder) + "' photo '" + ToUtf8(r.photoPath) + "' " +
                             ToUtf8(r.photoName));
            // The pixels are copied, so the test can look at them after the batch call has
            // returned, without relying on how long the request's image lives.
            image.Create(r.image->width, r.image->height);
            std::memcpy(image.pixels, r.image->pixels, image.size);
            return 1;
        };
    }
    static int Next(std::vector<int>& answers)
    {
        // Needs at least one answer left; the caller checks for an empty list first.
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<std::string>& events;
    ScopedEditorDialogs registry;
    std::vector<int> sizeAnswers;
    int makeBatchAnswer = 1;
    bool removeFirst = false;
    PixelBuffer16 image;
};

// The current photo's name in the batch: the text of "CurrentPhoto".
std::string CurrentPhoto()
{
    // The expected name comes from the same string table the page uses, so the test holds in
    // whichever language the table is. A missing entry gives the key itself.
    const char16_t* text = UIResource().Table().Lookup(u"CurrentPhoto");
    return text ? ToUtf8(text) : "CurrentPhoto";
}

}  // namespace

TEST_F(CSHistoryPageTest, MakeBatchAsksInOrderAndHandsOverTheStepsLeft)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> steps;  // step id, replayable
        std::vector<int> sizeAnswers;
        int warningAnswer;
        int makeBatchAnswer;
        bool pasted;
        std::vector<std::string> events;
    };
    const std::string folder = "/photos/trip/";
    // The end of the batch line for a photo with a path. The folder keeps its closing slash:
    // "/photos/trip/" for "/photos/trip/a.jpg".
    const std::string done = " folder '" + folder + "' photo '" + folder + "a.jpg' " + CurrentPhoto();
    // In the second case 17 comes before 18 and is dropped without a question; in the third it
    // follows 18, so leaving it out would change the result and the user is asked. In the
    // cancelled case the first size question ends it all, before any warning about 17.
    const Case cases[] = {
        {"only the opening and tool steps", {{17, false}, {8, false}}, {}, kEditAnswerYes, 1, false,
         {"tell NoAutomation"}},
        {"tool steps before the first replayable step never warn", {{17, false}, {18, true}, {27, true}}, {},
         kEditAnswerYes, 1, false, {"make batch 18 27", "batch 18 27" + done}},
        {"a step that cannot be replayed after one that can warns", {{18, true}, {17, false}}, {}, kEditAnswerYes,
         1, false, {"ask NoAutomationwarning", "make batch 18", "batch 18" + done}},
        {"No to the warning ends", {{18, true}, {17, false}}, {}, kEditAnswerNo, 1, false,
         {"ask NoAutomationwarning"}},
        {"one size question per resize step", {{12, true}, {18, true}, {12, true}}, {1, 1}, kEditAnswerYes, 1, false,
         {"size question 12", "size question 12", "make batch 12L 18 12L", "batch 12 18 12" + done}},
        {"a cancelled size question ends without a word", {{12, true}, {17, false}, {12, true}}, {0},
         kEditAnswerYes, 1, false, {"size question 12"}},
        {"the make-batch dialog cancelled", {{18, true}}, {}, kEditAnswerYes, 2, false, {"make batch 18"}},
        {"a pasted photo has no folder", {{18, true}}, {}, kEditAnswerYes, 1, true,
         {"make batch 18", "batch 18 folder '' photo '' " + CurrentPhoto()}},
        // A step with parameters under one of the page's own ids (a crop's
        // rectangle) is done again within the page only.
        {"a page's own step alone repeats nothing", {{kFirstPageStepId, true}}, {}, kEditAnswerYes, 1, false,
         {"tell NoAutomation"}},
        {"a page's own step after a replayable one warns", {{18, true}, {kFirstPageStepId, true}}, {}, kEditAnswerYes,
         1, false, {"ask NoAutomationwarning", "make batch 18", "batch 18" + done}},
    };
    for (const Case& c : cases) {
        CSEditPage& page = Open();
        if (!c.pasted) page.document.SetPath(FromUtf8(folder + "a.jpg"));
        uint16_t pixel = 200;
        // Each step gets a pixel value of its own, 300 for the first and 100 more for each one
        // after it.
        for (const auto& [id, replayable] : c.steps)
            Step(page, pixel += 100, replayable ? u"hisBricon" : u"hisCamera", id, replayable);
        FakeBatchDialogs dialogs(events);
        dialogs.sizeAnswers = c.sizeAnswers;
        dialogs.makeBatchAnswer = c.makeBatchAnswer;
        answer = c.warningAnswer;
        // Cleared after the steps are recorded, so that the comparison holds only what the batch
        // button sets off.
        events.clear();
        Button(page, CSHistoryPage::kBatchButton);
        EXPECT_EQ(events, c.events) << c.what;
        // The history's own steps are untouched by the questions.
        for (const HistoryStep& s : page.history.steps) EXPECT_EQ(s.params[36], 0) << c.what;
    }
}

TEST_F(CSHistoryPageTest, MakeBatchHandsOverTheFlattenedPhotoAndWhatTheDialogLeft)
{
    CSEditPage& page = Open();
    page.document.SetPath(u"/photos/a.jpg");
    // A layer with alpha 0 on top of the photo: its strong green must not show in the flattened
    // image.
    ASSERT_NE(page.document.AddLayerFromImage(Solid16(10, 10, 0, 60000, 0, 0), u"Clear"), nullptr);
    Step(page, 200, u"hisBricon", 18, true);
    Step(page, 300, u"hisBricon", 27, true);
    FakeBatchDialogs dialogs(events);
    dialogs.removeFirst = true;
    Button(page, CSHistoryPage::kBatchButton);
    EXPECT_EQ(events, (std::vector<std::string>{"make batch 18 27",
                                                "batch 27 folder '/photos/' photo '/photos/a.jpg' " + CurrentPhoto()}));
    // The image has the size of the whole photo, 40 by 30, not that of the 10 by 10 layer on top.
    ASSERT_EQ(dialogs.image.width, 40);
    ASSERT_EQ(dialogs.image.height, 30);
    // The photo's pixel, and opaque where the clear layer lies over it.
    EXPECT_EQ(dialogs.image.At(0, 0)[0], 300);
    EXPECT_EQ(dialogs.image.At(39, 29)[3], 65535);
}

TEST_F(CSHistoryPageTest, MakeBatchWithoutItsDialogsIsGreyedAndAsksNothing)
{
    // An empty set of dialogs. The step added below could be replayed, so the missing dialogs
    // alone keep the button greyed.
    ScopedEditorDialogs none;
    CSEditPage& page = Open();
    Step(page, 200, u"hisIS", 12, true);
    EXPECT_FALSE(page.historyPage.buttonPanel.FindItem(CSHistoryPage::kBatchButton)->enabled);
    events.clear();
    Button(page, CSHistoryPage::kBatchButton);  // sent all the same
    EXPECT_EQ(events, std::vector<std::string>{});
}

TEST_F(CSHistoryPageTest, HighDensitySkinComesDownToTheButtonsSize)
{
    struct Scale {
        Scale() { UIResource().Painter().SetSkinScale(2); }
        ~Scale() { UIResource().Painter().SetSkinScale(1); }
    };
    // Held by a pointer so that it can end before the test does: the page is built at scale 2, and
    // the scale is back at 1 when the sizes are checked. Should the test leave early, the
    // destructor still resets it for the tests that follow.
    std::unique_ptr<Scale> scale = std::make_unique<Scale>();
    CSEditPage& page = Open();
    scale.reset();
    CSHistoryPage& pane = page.historyPage;
    ASSERT_EQ(pane.buttonIcons.Count(), 4);
    // Brought down from the artwork of scale 2 to the size the button draws; otherwise the button
    // would show only part of it.
    EXPECT_EQ(pane.buttonIcons.Get(0)->width, CSHistoryPage::kIconFrame);
    EXPECT_EQ(pane.buttonIcons.Get(0)->height, CSHistoryPage::kIconFrame);
    ASSERT_EQ(pane.stepIcon.width, CSHistoryPage::kStepIconSide);
    // The mark (accent blue) fills the small icon, not one corner of it.
    int blue = 0, left = CSHistoryPage::kStepIconSide, right = 0;
    for (int y = 0; y < pane.stepIcon.height; ++y)
        for (int x = 0; x < pane.stepIcon.width; ++x) {
            const uint8_t* p = pane.stepIcon.At(x, y);
            // A pixel counts as the mark when it is more than half opaque and its blue exceeds its
            // red by more than 60; faint edges are left out.
            if (p[3] > 128 && p[0] > p[2] + 60) {
                ++blue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(blue, 20);
    EXPECT_LE(left, 3);
    // Blue from column 3 or less to column 12 or more means that the whole mark was scaled. A
    // corner cut out of the larger picture would not show the mark at its full width.
    EXPECT_GE(right, 12);
}
