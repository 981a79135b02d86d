// The edit page's command table and the edit view's commands, headless:
// every id against the recorded handlers, launchers, window commands and
// posts; the launchers' layer check; deleting, dropping and adding; the
// wizard's choices; a flatten that shows its progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/algorithm/SeededRandom.h"
#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/codec/ImageFile.h"
#include "core/algorithm/ProgressOwner.h"
#include "editor/tools/base/CTool.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/transform/CCropTool.h"
#include "editor/tools/transform/CFreeCropTool.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "platform/window/VirtualKeys.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "editor/EditRunWait.h"
#include "editor/EditorTestDialogs.h"
#include "editor/EditorTestImages.h"
#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/layers/WindowProgressRing.h"

namespace editorcommandstest {

using namespace testsupport;

namespace {

// The program's text table (the filter text, the step names).
void LoadTexts()
{
    if (UIResource().Table().Contains(u"AllSupportFile")) return;
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().Initialize(), 1);
}

// A page in a tab strip of a headless window, with every service and
// dialog recorded as a line of `events`.
struct EditorCommandsTest : ::testing::Test {
    void SetUp() override
    {
        LoadTexts();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        h.MakeParent(0, 0, 1000, 700);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
        ASSERT_GE(frame.AddPage(&album), 0);
        services.ask = [this](std::u16string_view key) {
            events.push_back("ask " + ToUtf8(key));
            return answer;
        };
        services.tell = [this](std::u16string_view key) { events.push_back("tell " + ToUtf8(key)); };
        services.log = [this](const std::string& line) {
            // Where the masks pane lies is a layout trace, and the command
            // the page runs is traced as it arrives, a long edit as it starts
            // and ends: no command's doing.
            if (line.rfind("masks pane: ", 0) != 0 && line.rfind("editor command: ", 0) != 0 &&
                line.rfind("edit run: ", 0) != 0)
                events.push_back("log " + line);
        };
        services.appCommand = [this](int command) {
            events.push_back("app " + std::to_string(command));
            return 1;
        };
        services.closePage = [this](CSEditPage&) {
            events.push_back("close");
            return 1;
        };
        services.save = [this](CSEditPage&) {
            events.push_back("save");
            return saves;
        };
        services.folderChanged = [this] { events.push_back("folder changed"); };
        for (const EditorLauncherRow& row : EditorLauncherTable())
            dialogs->launchers[row.command] = [this](const DialogLaunch& l) {
                events.push_back("launch " + std::to_string(l.command) + " value " + std::to_string(l.value) +
                                 (l.document ? " doc" : ""));
                return 1;
            };
        dialogs->wizard = [this](int* choice, const std::function<bool(int)>&) {
            events.push_back("wizard");
            *choice = wizardChoice;
            return wizardResult;
        };
        dialogs->print = [this](const PixelBuffer16& image, const PixelBuffer8& picture) {
            events.push_back("print " + std::to_string(image.width) + "x" + std::to_string(image.height) + " " +
                             std::to_string(picture.width) + "x" + std::to_string(picture.height));
            return 1;
        };
        // The batch from the history's dialogs, cancelled at once.
        dialogs->askImageSizeType = [this](HistoryStep&) {
            events.push_back("ask size type");
            return 2;
        };
        dialogs->makeBatch = [this](std::vector<HistoryStep>& steps) {
            events.push_back(steps.empty() ? "make batch of nothing" : "make batch");
            return 2;
        };
        dialogs->historyBatch = [](const HistoryBatchRequest&) { return 2; };
        dialogs->photoInformation = [this](PhotoMetadata&, std::u16string_view) {
            events.push_back("information");
            return 1;
        };
        dialogs->colorPicker = [this](std::array<uint16_t, 4>& colour) {
            events.push_back("pick " + std::to_string(colour[2]) + "," + std::to_string(colour[1]) + "," +
                             std::to_string(colour[0]));
            colour = picked;
        };
    }
    void TearDown() override
    {
        frame.Release(0);
        h.parent.children.clear();
        registry::SetStorePathsForTesting("", "");
    }
    CSEditPage* Open(int plugin = 0)
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        page->pluginMode = plugin;
        EXPECT_NE(page->document.AddLayerFromImage(Solid16(64, 48, 1000, 2000, 3000), u"Background"), nullptr);
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        Pump(*page);  // what making and showing the page posted
        events.clear();
        return page;
    }
    // Delivers every queued message, recording the sprite messages that go
    // anywhere but to the page itself (or from the history pane's rows to
    // the pane, which follow every step), until the page's long edit (a
    // paste reads the clipboard on the runner's thread) is applied.
    void Pump(CSEditPage& page)
    {
        for (;;) {
            PumpQueued(page);
            if (!page.Busy()) return;
            ASSERT_TRUE(WaitUntil("the page's run", [&] { return h.window.queue.Size() > 0; }));
        }
    }
    // Delivers what is queued now, without waiting for a run.
    void PumpQueued(CSEditPage& page)
    {
        WindowMessage m;
        while (h.window.queue.Peek(&m)) {
            if (m.message == WM_SPRITEMESSAGE) {
                const auto* record = reinterpret_cast<const SpriteMessage*>(m.lParam);
                if (record->sender == &page.historyPage.stepList || record->id == SPM_EDIT_RUN_DONE) {
                    h.window.DispatchWindowMessage(m);
                    continue;
                }
                const std::string target = record->target == &page.view          ? "view"
                                           : record->target == &page.historyPage ? "history"
                                           : record->target == &page             ? ""
                                                                                 : "other";
                if (!target.empty())
                    events.push_back("post " + target + " " + std::to_string(record->id) + " " +
                                     std::to_string(record->wParam));
            }
            h.window.DispatchWindowMessage(m);
        }
    }
    // A command as a menu sends it.
    void Command(CSEditPage& page, int command)
    {
        page.PostSpriteMessage(SPM_MENU_COMMAND, command, 0, nullptr);
        Pump(page);
    }
    void Select(CBVDoc& doc, int left, int top, int right, int bottom, uint8_t value)
    {
        ASSERT_EQ(doc.selection.Create(doc.width, doc.height), 1);
        std::fill_n(doc.selection.pixels, doc.selection.size, 0);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc.selection.pixels[size_t(y) * doc.width + x] = value;
    }

    AnimationOff animation{0};
    ScopedTempDir dir;
    ControlHarness h{1000, 700};
    CSTabPage album{u"Album"};
    std::vector<std::unique_ptr<CSEditPage>> owned;
    CSTabFrame frame;
    ScopedEditorDialogs dialogs;
    EditPageServices services;
    std::vector<std::string> events;
    int answer = kEditAnswerNo, saves = 0, wizardChoice = 0, wizardResult = 2;
    std::array<uint16_t, 4> picked = {0, 0, 0, 0};
};

using Events = std::vector<std::string>;

}  // namespace

TEST(EditorCommandTable, RowsAreOrderedAndEveryLauncherHasItsRow)
{
    int last = 0;
    for (const EditorCommandRow& row : EditorCommandTable()) {
        EXPECT_GT(row.first, last) << row.name;
        EXPECT_LE(row.first, row.last) << row.name;
        last = row.last;
        EXPECT_EQ(FindEditorCommand(row.first), &row);
        EXPECT_EQ(FindEditorCommand(row.last), &row);
    }
    for (const EditorLauncherRow& row : EditorLauncherTable()) {
        const EditorCommandRow* command = FindEditorCommand(row.command);
        ASSERT_NE(command, nullptr) << row.launcher;
        EXPECT_EQ(command->action, CommandAction::Launcher) << row.launcher;
    }
    for (const EditorCommandRow& row : EditorCommandTable())
        if (row.action == CommandAction::Launcher) {
            EXPECT_NE(FindEditorLauncher(row.first), nullptr) << row.name;
        }
    for (const int unknown : {0, 10000, 10013, 11009, 16000, 16999, 17000, 21002, 21600, 23003, 23011, 23013})
        EXPECT_EQ(FindEditorCommand(unknown) ? FindEditorCommand(unknown)->action : CommandAction::Nothing,
                  CommandAction::Nothing)
            << unknown;
}

TEST_F(EditorCommandsTest, EveryIdRunsItsRow)
{
    CSEditPage* page = Open();
    const std::string blank;
    // The commands run in the progress box tell the page's neighbours that a
    // box opened and closed (no algorithm thread runs here).
    const Events box = {"post other 300 1", "post other 300 0"};
    // A tool command leaves its tool selected in the view.
    auto tool = [](int id) { return "tool " + std::to_string(id); };
    struct Case {
        int command;
        Events events;
    };
    std::vector<Case> cases = {
        {10001, {"log crop tool: active", tool(kToolCrop)}},
        // The direct commands tell nothing; their steps are checked on their own.
        {10002, {}},
        {10003, {}},
        {10005, {}},
        {10006, {}},
        {10008, {"log free crop: active", tool(kToolFreeCrop)}},
        {10012, {"log shape change tool: chosen, brush 16", tool(kToolShape)}},
        {11001, {}},
        {11002, {}},
        {11011, {}},
        {11012, {}},
        {12001, {}},  // on the page's runner, like the levels
        {13003, {"log repair tool: chosen", tool(kToolRepair)}},
        {13004, box},
        {13006, box},
        {13007, box},
        {13014, {"log red-eye tool: chosen", tool(kToolRedeye)}},
        {13015, {"tell smartEraseNeedSelection"}},  // no selection
        {13019, box},
        {16001, {"post view 11 16001"}},
        {16009, {"post view 11 16009"}},  // no selection: the delete does nothing
        {16998, {"post view 11 16998"}},
        {16999, {}},
        {17000, {}},
        {18001, {"wizard"}},
        {18002, {"tell cannotloadexif"}},  // the document has no file
        {20001, {"save"}},
        {20002, {"print 64x48 64x48"}},
        {21001, {"close"}},
        {21002, {}},
        {21003, {"app 21003"}},
        {21004, {"app 21004"}},
        {21005, {}},
        {21006, {"app 21006"}},
        {21500, {"app 21500"}},
        {21501, {"app 21501"}},
        {21599, {"app 21599"}},
        {21600, {}},
        {22001, {"post history 96 1"}},
        {22002, {"post history 96 2"}},
        {22003, {"post history 96 3", "make batch"}},  // of the steps the rows above made
        {22004, {"log copy: the layer"}},
        {22005, {"log paste: no picture"}},  // the clipboard is emptied before each command
        {23001, {}},
        {23002, {}},
        {23012, {}},  // the layer pane's file chooser, cancelled
        {9999, {}},
        {30000, {}},
    };
    for (const EditorLauncherRow& row : EditorLauncherTable())
        cases.push_back({row.command,
                         {"launch " + std::to_string(row.command) + " value " + std::to_string(row.valueArgument) +
                          (row.value == LaunchValue::CanvasAfterCreate ? " doc" : "")}});
    MemoryClipboard clipboard;
    SetClipboardForTesting(&clipboard);
    ScriptedFileChooser chooser({ScriptedFileChooser::Cancel()});
    for (const Case& c : cases) {
        page->DeselectTool();
        clipboard.Clear();
        // Select all leaves a selection: every case starts without one.
        page->document.selection.Free();
        for (SavedMask* m : page->document.savedMasks) delete m;
        page->document.savedMasks.clear();
        events.clear();
        Command(*page, c.command);
        if (const CTool* selected = page->view.CurrentTool())
            for (const ToolEntry& entry : kToolTable)
                if (ToolById(entry.id) == selected) events.push_back("tool " + std::to_string(entry.id));
        EXPECT_EQ(events, c.events) << c.command;
    }
    SetClipboardForTesting(nullptr);
    // The variations launcher's two variants and the film launcher of the
    // RAW opening.
    EXPECT_EQ(FindEditorLauncher(CMD_EXPOSURE_VARIATIONS)->valueArgument, 0);
    EXPECT_EQ(FindEditorLauncher(CMD_COLOR_VARIATIONS)->valueArgument, 1);
    events.clear();
    page->RunFilmDialog();
    EXPECT_EQ(events, Events{"launch 11007 value 0"});
}

TEST_F(EditorCommandsTest, CommandsWithoutTheirDialogAreGreyedAndDoNothing)
{
    *dialogs = EditorDialogRegistry{};
    const auto hostSave = std::exchange(services.save, nullptr);
    CSEditPage* page = Open();
    // Something to delete from the background (which asks for a colour).
    ASSERT_EQ(page->document.selection.Create(page->document.width, page->document.height), 1);
    std::fill_n(page->document.selection.pixels, page->document.selection.size, 255);
    // A step the batch could replay: only its dialogs are missing.
    ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    page->history.steps.back().hasParameters = 1;
    page->historyPage.Refresh();
    const int commands[] = {CMD_CURVES,     CMD_FILM, CMD_WIZARD,           CMD_PRINT,
                            CMD_PHOTO_INFO, CMD_SAVE, CMD_DELETE_SELECTION, CMD_APPLY_TO_OTHERS};
    for (const int command : commands) {
        EXPECT_FALSE(CommandHasItsDialog(command)) << command;
        EXPECT_FALSE(page->HasItsDialog(command)) << command;
        events.clear();
        Command(*page, command);
        EXPECT_EQ(events, Events{}) << command;
    }
    EXPECT_EQ(page->history.current, 1) << "nothing was recorded";
    EXPECT_EQ(page->document.GetActiveLayerImage()->At(0, 0)[0], 1000) << "nothing was deleted";
    // The bar's buttons of those dialogs are greyed; the others are not.
    const auto enabled = [](CPanelSprite& bar, int item) {
        const PanelItem* found = bar.FindItem(item);
        return found && found->enabled;
    };
    for (const int item : {CSEditView::kItemWizard, CSEditView::kItemPrint, CSEditView::kItemInfo, CSEditView::kItemSave})
        EXPECT_FALSE(enabled(page->view.toolbar, item)) << item;
    EXPECT_FALSE(enabled(page->view.selectionBar, CSEditView::kItemMoreMenu));
    EXPECT_FALSE(enabled(page->historyPage.buttonPanel, CSHistoryPage::kBatchButton));
    EXPECT_FALSE(enabled(page->layerPage.buttons, CSLayerPage::kSave));
    EXPECT_EQ(page->layerPage.SaveActiveLayer(), 0);
    EXPECT_EQ(ToolById(kToolColorRange)->Activate(), 0);
    EXPECT_EQ(events, Events{});
    EXPECT_TRUE(enabled(page->view.toolbar, CSEditView::kItemAddImage));
    EXPECT_TRUE(enabled(page->view.selectionBar, CSEditView::kItemDropSelection));
    // The host's own save counts for save.
    page->services.save = hostSave;
    EXPECT_TRUE(page->HasItsDialog(CMD_SAVE));
    // With their dialogs the same commands and buttons are live again.
    RegisterEveryEditorOpener();
    for (const int command : commands) EXPECT_TRUE(CommandHasItsDialog(command)) << command;
    page->historyPage.Refresh();
    page->layerPage.UpdateButtons();
    EXPECT_TRUE(enabled(page->historyPage.buttonPanel, CSHistoryPage::kBatchButton));
    EXPECT_TRUE(enabled(page->layerPage.buttons, CSLayerPage::kSave));
}

TEST_F(EditorCommandsTest, BarActionsNeedTheirButtonAndAlwaysReleaseTheToolBar)
{
    CSEditPage* page = Open(1);  // a plug-in page's bar has only "apply"
    for (const int command : {CMD_WIZARD, CMD_PHOTO_INFO, CMD_SAVE, CMD_PRINT}) {
        events.clear();
        page->view.toolbar.pressed = 2;
        page->view.toolbar.wholeDirty = 0;
        h.window.SetSpriteCapture(&page->view.toolbar);
        Command(*page, command);
        EXPECT_EQ(events, Events{}) << command;
        EXPECT_EQ(page->view.toolbar.pressed, -1) << command;
        EXPECT_EQ(page->view.toolbar.wholeDirty, 1) << command;
        EXPECT_FALSE(h.window.Captures().Has(&page->view.toolbar)) << command;
    }
}

TEST_F(EditorCommandsTest, FreeRotationAndBarrelCheckLayersAndAskAboutMasks)
{
    struct Case {
        const char* what;
        int layers;
        bool selection;
        bool savedMask;
        int answer;
        Events events;
    };
    for (const int command : {CMD_ROTATE_FREE, CMD_BARREL}) {
        const std::string launch = "launch " + std::to_string(command) + " value 0";
        const Case cases[] = {
            {"two layers", 2, true, false, kEditAnswerYes, {"tell freecropnolayer"}},
            {"one layer", 1, false, false, kEditAnswerNo, {launch}},
            {"a selection, No", 1, true, false, kEditAnswerNo, {"ask freecropwarning"}},
            {"a selection, Yes", 1, true, false, kEditAnswerYes, {"ask freecropwarning", launch}},
            {"a saved mask, Yes", 1, false, true, kEditAnswerYes, {"ask freecropwarning", launch}},
            {"a question not shown", 1, true, false, 0, {"ask freecropwarning"}},
        };
        for (const Case& c : cases) {
            CSEditPage* page = Open();
            if (c.layers == 2) page->document.AddLayerFromImage(Solid16(8, 8, 1, 2, 3), u"Top");
            if (c.selection) Select(page->document, 2, 2, 10, 10, 255);
            if (c.savedMask) {
                auto* saved = new SavedMask;
                ASSERT_EQ(saved->mask.Create(2, 2), 1);
                page->document.savedMasks.push_back(saved);
            }
            answer = c.answer;
            events.clear();
            Command(*page, command);
            EXPECT_EQ(events, c.events) << command << " " << c.what;
        }
    }
}

TEST_F(EditorCommandsTest, DeleteSelectionOnAMovableLayerTakesAlphaByTheMask)
{
    CSEditPage* page = Open();
    CBVDoc& doc = page->document;
    CBVLayer* top = doc.AddLayerFromImage(Solid16(10, 10, 100, 200, 300), u"Top");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->movable, 1);
    top->x = 5;
    top->y = 6;
    Select(doc, 0, 0, 8, 8, 128);  // covers layer columns 0..2, rows 0..1
    doc.selection.pixels[size_t(6) * doc.width + 5] = 255;
    const int steps = static_cast<int>(page->history.steps.size());
    events.clear();
    Command(*page, CMD_DELETE_SELECTION);
    EXPECT_EQ(top->image.At(1, 1)[3], 32639) << "mask 128 halves the alpha, truncated";
    EXPECT_EQ(top->image.At(0, 0)[3], 0) << "mask 255 clears it";
    EXPECT_EQ(top->image.At(1, 1)[2], 300) << "the colours stay";
    EXPECT_EQ(top->image.At(3, 1)[3], 65535) << "outside the selection";
    EXPECT_EQ(top->image.At(1, 2)[3], 65535) << "below the selection";
    EXPECT_EQ(doc.GetLayer(0)->image.At(1, 1)[0], 1000) << "the background stays";
    ASSERT_EQ(static_cast<int>(page->history.steps.size()), steps + 1);
    EXPECT_EQ(page->history.steps.back().kind, kStepLayer);
    EXPECT_EQ(page->history.steps.back().layerIndex, 1);
    EXPECT_EQ(std::u16string(page->history.steps.back().name), std::u16string(u"hisdelsel"));
    EXPECT_EQ(events, (Events{"post view 11 16009"})) << "no picker for a movable layer";
}

TEST_F(EditorCommandsTest, DeleteSelectionOnTheBackgroundFillsWithThePickedColour)
{
    CSEditPage* page = Open();
    CBVDoc& doc = page->document;
    Select(doc, 0, 0, 4, 4, 255);
    doc.selection.pixels[size_t(5) * doc.width + 5] = 51;
    ASSERT_EQ(WriteRegistryDword(u"Editor", u"FillR", 7), 1);
    ASSERT_EQ(WriteRegistryDword(u"Editor", u"FillG", 8), 1);
    // Cancelled: nothing changes, nothing is recorded.
    const size_t steps = page->history.steps.size();
    picked = {11, 12, 13, 0};
    events.clear();
    EXPECT_EQ(page->view.DeleteSelection(), 0);
    EXPECT_EQ(events, Events{"pick 7,8,0"}) << "the stored colour is offered";
    EXPECT_EQ(doc.GetLayer(0)->image.At(0, 0)[0], 1000);
    EXPECT_EQ(page->history.steps.size(), steps);
    // Chosen: stored back, full selection gets the colour, partial mixes.
    picked = {40000, 50000, 60000, 65535};
    EXPECT_EQ(page->view.DeleteSelection(), 1);
    Pump(*page);
    const uint16_t* full = doc.GetLayer(0)->image.At(3, 3);
    EXPECT_EQ(full[0], 40000);
    EXPECT_EQ(full[1], 50000);
    EXPECT_EQ(full[2], 60000);
    EXPECT_EQ(full[3], 65535);
    const uint16_t* part = doc.GetLayer(0)->image.At(5, 5);
    EXPECT_EQ(part[0], (51u * 40000 + 1000u * 204) / 255);
    EXPECT_EQ(part[2], (51u * 60000 + 3000u * 204) / 255);
    EXPECT_EQ(doc.GetLayer(0)->image.At(4, 4)[0], 1000) << "unselected";
    EXPECT_EQ(ReadRegistryDword(u"Editor", u"FillR", 0, 1), 60000u);
    EXPECT_EQ(ReadRegistryDword(u"Editor", u"FillG", 0, 1), 50000u);
    EXPECT_EQ(ReadRegistryDword(u"Editor", u"FillB", 0, 1), 40000u);
    EXPECT_EQ(page->history.steps.size(), steps + 1);
    // Black from the stored (0, 0, 0) makes a fully selected pixel black.
    EXPECT_EQ(page->view.DeleteSelection(), 1);
    Pump(*page);
    EXPECT_EQ(events.back(), "pick 60000,50000,40000");
}

TEST_F(EditorCommandsTest, DeleteWithoutSelectionOrLayerDoesNothing)
{
    CSEditPage* page = Open();
    const size_t steps = page->history.steps.size();
    events.clear();
    EXPECT_EQ(page->view.DeleteSelection(), 0);
    page->document.activeLayer = -1;
    Select(page->document, 0, 0, 4, 4, 255);
    EXPECT_EQ(page->view.DeleteSelection(), 0);
    EXPECT_EQ(events, Events{});
    EXPECT_EQ(page->history.steps.size(), steps);
}

TEST_F(EditorCommandsTest, DropSelectionKeepsItAsLastArea)
{
    CSEditPage* page = Open();
    CBVDoc& doc = page->document;
    Select(doc, 3, 4, 9, 7, 200);
    page->view.DropSelection();
    EXPECT_EQ(doc.GetSelectionMask(), nullptr);
    ASSERT_EQ(doc.savedMasks.size(), 1u);
    const SavedMask& saved = *doc.savedMasks[0];
    EXPECT_EQ(std::u16string(saved.name), std::u16string(UITextOr(u"Lastarea", u"Lastarea")));
    EXPECT_EQ(saved.x, 3);
    EXPECT_EQ(saved.y, 4);
    EXPECT_EQ(saved.mask.width, 6);
    EXPECT_EQ(saved.mask.height, 3);
    EXPECT_EQ(saved.mask.pixels[0], 200);
    EXPECT_EQ(saved.canvasWidth, 64);
    // A second drop replaces the mask of that name.
    Select(doc, 0, 0, 2, 2, 9);
    page->view.DropSelection();
    ASSERT_EQ(doc.savedMasks.size(), 1u);
    EXPECT_EQ(doc.savedMasks[0]->mask.width, 2);
    // Nothing selected: nothing happens.
    page->view.DropSelection();
    EXPECT_EQ(doc.savedMasks.size(), 1u);
}

TEST_F(EditorCommandsTest, AddImageAsLayerThroughTheFileChooser)
{
    CSEditPage* page = Open();
    const std::string png = dir.File("leaf.png");
    ASSERT_EQ(SolidPicture(20, 10, 30, 60, 90).SaveFile(FromUtf8(png), false), 1);
    const std::string text = dir.File("notes.png");
    ASSERT_TRUE(fsys::WriteFileBytes(text, std::vector<uint8_t>{'n', 'o', 't', 'e'}));
    ScriptedFileChooser chooser({ScriptedFileChooser::Cancel(), ScriptedFileChooser::Paths({FromUtf8(text)}),
                                 ScriptedFileChooser::Paths({FromUtf8(png)})});
    const size_t steps = page->history.steps.size();
    events.clear();
    page->view.AddImageAsLayer();  // cancelled
    EXPECT_EQ(page->document.LayerCount(), 1);
    page->view.AddImageAsLayer();  // not an image
    EXPECT_EQ(events, Events{"tell Cannotopenfile"});
    EXPECT_EQ(page->document.LayerCount(), 1);
    EXPECT_EQ(page->history.steps.size(), steps);
    // Through the tool bar's button, as a click sends it.
    page->view.PostSpriteMessage(SPM_PANEL_CLICK, CSEditView::kItemAddImage, 0, &page->view.toolbar);
    Pump(*page);
    ASSERT_EQ(page->document.LayerCount(), 2);
    const CBVLayer* added = page->document.GetLayer(1);
    EXPECT_EQ(std::u16string(added->name), u"leaf.png");
    EXPECT_EQ(added->image.width, 20);
    EXPECT_EQ(added->movable, 1);
    EXPECT_EQ(added->x, 22) << "centred";
    EXPECT_EQ(page->document.activeLayer, 1);
    ASSERT_EQ(page->history.steps.size(), steps + 1);
    EXPECT_EQ(page->history.steps.back().kind, kStepDocument);
    EXPECT_EQ(std::u16string(page->history.steps.back().name),
              std::u16string(u"hisaddimage"));
    ASSERT_EQ(chooser.requests.size(), 3u);
    for (const FileRequest& r : chooser.requests) {
        EXPECT_EQ(r.mode, kFileOpenOne);
        EXPECT_FALSE(r.rememberKey.empty());
        EXPECT_EQ(r.filter, std::u16string(UIText(u"AllSupportFile")));
    }
}

TEST(EditorTexts, AllSupportedFilesListWhatTheCodecLayerReads)
{
    LoadTexts();
    const std::u16string_view text = UIText(u"AllSupportFile");
    const std::vector<FileFilter> filters = ParseFileFilter(text);
    ASSERT_FALSE(filters.empty());
    // Every type the loader knows is in the first entry, and nothing else.
    for (const char16_t* name : {u"a.jpg", u"a.JPEG", u"a.bmp", u"a.gif", u"a.png", u"a.tif", u"a.tiff", u"a.tga",
                                 u"a.pcx", u"a.nef", u"a.cr2", u"a.dng", u"a.arw", u"a.raf", u"a.rw2", u"a.srw"})
        EXPECT_TRUE(MatchesAnyPattern(name, filters[0].patterns)) << ToUtf8(name);
    for (const std::u16string& pattern : filters[0].patterns)
        EXPECT_NE(GetImageFileType(u"x" + pattern.substr(1)), kImageTypeUnknown) << ToUtf8(pattern);
}

TEST(EditorWizard, ChoicesBecomeCommands)
{
    struct Case {
        int choice;
        int command;
    };
    const Case cases[] = {{11, 11003}, {12, 11000}, {13, 11008}, {21, 12003}, {22, 12002}, {23, 12001},
                          {31, 13004}, {32, CSEditView::kWizardSharpenDialog},   {33, 13016}, {41, 13001},
                          {42, 13018}, {51, 10004}, {52, 10007}, {53, 10008}, {54, 13017}, {61, 13002},
                          {62, 13003}, {63, 10012}, {64, 13014}, {70, 12005}, {90, 13013}, {0, 0},
                          {10, 0},     {34, 0},     {99, 0},     {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CSEditView::WizardChoiceCommand(c.choice, false), c.command) << c.choice;
        EXPECT_EQ(CSEditView::WizardChoiceCommand(c.choice, true), c.command) << c.choice;
    }
    EXPECT_EQ(CSEditView::WizardChoiceCommand(80, true), 13015) << "smart erase with a selection";
    EXPECT_EQ(CSEditView::WizardChoiceCommand(80, false), 13003) << "the repair tool without";
}

TEST_F(EditorCommandsTest, WizardPostsItsChoiceToThePage)
{
    CSEditPage* page = Open();
    wizardResult = 1;
    wizardChoice = 22;
    events.clear();
    Command(*page, CMD_WIZARD);
    EXPECT_EQ(events, (Events{"wizard", "launch 12002 value 1"}));
    // 32 runs the sharpen dialog at once in wizard mode.
    wizardChoice = 32;
    events.clear();
    page->view.RunWizard();
    EXPECT_EQ(events, (Events{"wizard", "launch 13005 value 1"}));
    // A cancelled wizard posts nothing.
    wizardResult = 2;
    events.clear();
    Command(*page, CMD_WIZARD);
    EXPECT_EQ(events, Events{"wizard"});
    // Nor does a wizard that could not open (a picture of it is missing),
    // whatever its choice reads.
    wizardResult = 0;
    wizardChoice = 22;
    events.clear();
    Command(*page, CMD_WIZARD);
    EXPECT_EQ(events, Events{"wizard"});
}

TEST_F(EditorCommandsTest, SaveMarksTheStepAndRefreshesTheAlbum)
{
    CSEditPage* page = Open();
    page->document.GetLayer(0)->image.At(0, 0)[0] ^= 1;
    ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
    EXPECT_TRUE(page->HasUnsavedSteps());
    events.clear();
    Command(*page, CMD_SAVE);  // cancelled
    EXPECT_EQ(events, Events{"save"});
    EXPECT_TRUE(page->HasUnsavedSteps());
    saves = 1;
    events.clear();
    Command(*page, CMD_SAVE);
    EXPECT_EQ(events, (Events{"save", "folder changed"}));
    EXPECT_FALSE(page->HasUnsavedSteps());
}

TEST_F(EditorCommandsTest, SaveDialogGetsTheDocumentWithItsProjectMark)
{
    CSEditPage* page = Open();
    page->services.save = nullptr;
    SaveDialogRequest seen;
    dialogs->save = [&](const SaveDialogRequest& r) {
        seen = r;
        return 1;
    };
    page->document.pathFromProject = 1;
    page->view.ShowSaveDialog();
    EXPECT_EQ(seen.document, &page->document);
    EXPECT_EQ(seen.metadata, &page->metadata);
    EXPECT_EQ(seen.pathFromProject, 1);
}

TEST_F(EditorCommandsTest, PhotoInformationRunsWithTheFileAndReadsItAgain)
{
    CSEditPage* page = Open();
    const std::string png = dir.File("photo.png");
    ASSERT_EQ(SolidPicture(8, 8, 1, 2, 3).SaveFile(FromUtf8(png), false), 1);
    page->document.SetPath(FromUtf8(png));
    std::u16string shownPath;
    dialogs->photoInformation = [&](PhotoMetadata&, std::u16string_view path) {
        shownPath = path;
        return 1;
    };
    events.clear();
    Command(*page, CMD_PHOTO_INFO);
    EXPECT_EQ(shownPath, FromUtf8(png));
    EXPECT_EQ(events, Events{});
    // A file that is gone says so.
    page->document.SetPath(FromUtf8(dir.File("gone.jpg")));
    shownPath.clear();
    Command(*page, CMD_PHOTO_INFO);
    EXPECT_EQ(events, Events{"tell cannotloadexif"});
    EXPECT_TRUE(shownPath.empty());
}

namespace {

struct RecordedProgress : ProgressOwner {
    void BeginProgress() override { calls.push_back(-1); }
    void SetProgressPercent(int percent) override { calls.push_back(percent); }
    void EndProgress() override { calls.push_back(-2); }
    std::vector<int> calls;
};

}  // namespace

TEST(FlattenProgress, RisesToTheEndWithTheSamePixels)
{
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(Solid16(300, 700, 100, 200, 300), u"bg"), nullptr);
    CBVLayer* top = doc.AddLayerFromImage(Solid16(120, 500, 60000, 5, 9, 30000), u"top");
    ASSERT_NE(top, nullptr);
    top->y = 400;  // partly below the canvas
    top->opacity = 200;
    const uint16_t black[4] = {0, 0, 0, 65535};
    PixelBuffer16 plain, shown;
    ASSERT_EQ(doc.Flatten(&plain, nullptr, black), 1);
    RecordedProgress progress;
    ASSERT_EQ(doc.Flatten(&shown, &progress, black), 1);
    ASSERT_EQ(plain.size, shown.size);
    EXPECT_EQ(std::memcmp(plain.pixels, shown.pixels, plain.size), 0);
    ASSERT_GE(progress.calls.size(), 5u);
    EXPECT_EQ(progress.calls.front(), -1);
    EXPECT_EQ(progress.calls.back(), -2);
    EXPECT_EQ(progress.calls[1], 0);
    EXPECT_EQ(progress.calls[progress.calls.size() - 2], 100);
    for (size_t i = 2; i + 1 < progress.calls.size(); ++i)
        EXPECT_GT(progress.calls[i], progress.calls[i - 1]) << i;
    // The old form shows nothing and gives the same pixels.
    PixelBuffer16 old;
    ASSERT_EQ(doc.Flatten(&old, black), 1);
    EXPECT_EQ(std::memcmp(plain.pixels, old.pixels, plain.size), 0);
}

TEST_F(EditorCommandsTest, WindowRingShowsWhileAFlattenRuns)
{
    WindowProgressRing ring(h.window);
    ring.BeginProgress();
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Wait);
    ring.SetProgressPercent(40);
    ring.EndProgress();
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow);
    // The print command flattens through it and hands over both images.
    CSEditPage* page = Open();
    events.clear();
    Command(*page, CMD_PRINT);
    EXPECT_EQ(events, Events{"print 64x48 64x48"});
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow) << "the ring is gone again";
}

namespace {

// A clipboard whose picture is handed over only once the test lets it go:
// the paste's run stays busy until then.
class HeldClipboard : public MemoryClipboard {
public:
    bool GetImage(ClipboardImage& out) override
    {
        Wait();
        return MemoryClipboard::GetImage(out);
    }
    // The program's own picture is held the same way.
    SharedClipboardImage OwnImage() override
    {
        Wait();
        return MemoryClipboard::OwnImage();
    }
    void Open()
    {
        std::lock_guard<std::mutex> g(gateLock_);
        open_ = true;
        gate_.notify_all();
    }

private:
    void Wait()
    {
        std::unique_lock<std::mutex> g(gateLock_);
        gate_.wait(g, [this] { return open_; });
    }
    std::mutex gateLock_;
    std::condition_variable gate_;
    bool open_ = false;
};

}  // namespace

// A paste runs on the page's runner thread with the ring and the busy
// cursor: meanwhile the document keeps its one layer, a tool command, a
// click on the canvas and a key on the view are refused, and Ctrl+Z's
// undo waits and runs once the pasted layer and its step are in: it takes
// the paste back.
TEST_F(EditorCommandsTest, InputDuringAPasteIsRefusedOrRunsAfterIt)
{
    CSEditPage* page = Open();
    HeldClipboard clipboard;
    SetClipboardForTesting(&clipboard);
    ClipboardImage picture;
    picture.width = 30;
    picture.height = 20;
    picture.bgra.assign(size_t(30) * 20 * 4, 200);
    ASSERT_TRUE(clipboard.SetImage(picture));
    const int stepsBefore = static_cast<int>(page->history.steps.size());
    events.clear();
    page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_PASTE, 0, nullptr);
    PumpQueued(*page);
    ASSERT_TRUE(page->Busy());
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Wait);
    // A tool, a click on the view and Delete on the view: refused.
    page->PostSpriteMessage(SPM_MENU_COMMAND, 10001, 0, nullptr);
    PumpQueued(*page);
    const SPoint inView = page->view.PointToWindow(SPoint{page->view.Width() / 2, page->view.Height() / 2});
    const SPoint onPage = page->PointToWindow(SPoint{0, 0});
    EXPECT_EQ(page->OnLButtonDown(inView.x - onPage.x, inView.y - onPage.y, 0), 1);
    // A press that reaches the view through a capture passes the page by.
    EXPECT_EQ(page->view.OnLButtonDown(page->view.Width() / 2, page->view.Height() / 2, kCapturedFlag), 1);
    EXPECT_EQ(page->view.OnKeyDown(VK_DELETE, 0, 0), 1);
    // Undo, as Ctrl+Z and the edit menu send it: queued.
    page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_UNDO, 0, nullptr);
    PumpQueued(*page);
    EXPECT_EQ(page->document.LayerCount(), 1) << "nothing of the paste shows while it runs";
    EXPECT_EQ(static_cast<int>(page->history.steps.size()), stepsBefore);
    EXPECT_EQ(page->view.CurrentTool(), nullptr);
    clipboard.Open();
    Pump(*page);
    EXPECT_FALSE(page->Busy());
    EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow) << "the ring and the busy cursor are gone";
    const Events expected = {
        "log editor busy: command 10001 refused while paste runs",
        "log editor busy: click refused while paste runs",
        "log editor busy: click refused while paste runs",
        "log editor busy: key 46 on the view refused while paste runs",
        "log editor busy: command 22001 queued behind paste",
        "log paste: 30x20 as layer 1 of 2",
        "log editor busy: command 22001 runs now",
        "post history 96 1",
    };
    EXPECT_EQ(events, expected);
    // The paste's one step was recorded, and the queued undo took it back.
    EXPECT_EQ(static_cast<int>(page->history.steps.size()), stepsBefore + 1);
    EXPECT_EQ(page->history.current, stepsBefore - 1);
    EXPECT_EQ(page->document.LayerCount(), 1);
    SetClipboardForTesting(nullptr);
}

namespace {

// Layer 0's pixels as they are.
std::vector<uint16_t> BackgroundPixels(const CSEditPage& page)
{
    const CBVLayer* layer = page.document.GetLayer(0);
    if (!layer || !layer->image.HasPixels()) return {};
    return std::vector<uint16_t>(layer->image.pixels, layer->image.pixels + layer->image.count * 4);
}

// The upper layer's pixels as they are (none without one).
std::vector<uint16_t> UpperPixels(const CSEditPage& page)
{
    const CBVLayer* layer = page.document.GetLayer(1);
    if (!layer || !layer->image.HasPixels()) return {};
    return std::vector<uint16_t>(layer->image.pixels, layer->image.pixels + layer->image.count * 4);
}

std::vector<uint8_t> SelectionBytes(const CSEditPage& page)
{
    const MaskBuffer8& m = page.document.selection;
    return m.pixels ? std::vector<uint8_t>(m.pixels, m.pixels + m.size) : std::vector<uint8_t>{};
}

}  // namespace

// Each long edit (turns and flips of the photo and of an upper layer, the
// crop, the free crop, Delete with a selection, the automatic levels,
// contrast and colour, the colour range's selection, the copy, the canvas
// size dialog's new canvas) runs on the page's
// runner thread with the busy cursor: while it is held there the document
// and the history are as they were, a tool command and a click on the view
// are refused and Ctrl+Z's undo is queued, each said in the log.  Once the
// edit is in with its one step, the queued undo runs and takes it back; the
// colour range and the copy record no step: their selection or picture is
// in before the undo runs.
TEST_F(EditorCommandsTest, InputDuringEachLongEditIsRefusedOrQueuedAndTheUndoTakesItBack)
{
    struct Case {
        const char* what;
        const char* run;           // the run's name in the log
        const char16_t* stepKey;   // the step it records (null: none, `done` says it is in)
        std::function<void(CSEditPage&)> prepare;
        std::function<void(CSEditPage&)> start;
        const char* done = nullptr;  // without a step: the log line of the edit in place
    };
    const auto command = [](int id) {
        return [id](CSEditPage& page) { page.PostSpriteMessage(SPM_MENU_COMMAND, id, 0, nullptr); };
    };
    const auto nothing = [](CSEditPage&) {};
    const auto upperLayer = [](CSEditPage& page) {
        ASSERT_NE(page.document.AddLayerFromImage(Solid16(20, 10, 7, 8, 9), u"Top"), nullptr);
        page.document.SetActiveLayer(1);
    };
    const auto cropFrame = [this](CSEditPage& page) {
        Command(page, CMD_CROP_TOOL);
        auto* crop = dynamic_cast<CCropTool*>(page.view.CurrentTool());
        ASSERT_NE(crop, nullptr);
        crop->pts[0] = {8, 6};
        crop->pts[1] = {40, 6};
        crop->pts[2] = {8, 30};
        crop->pts[3] = {40, 30};
        crop->angle = 0;
        crop->frameExists = true;
    };
    const auto freeCropFrame = [this](CSEditPage& page) {
        Command(page, CMD_FREE_CROP_TOOL);
        auto* crop = dynamic_cast<CFreeCropTool*>(page.view.CurrentTool());
        ASSERT_NE(crop, nullptr);
        crop->corners[0] = {6, 4};
        crop->corners[1] = {50, 8};
        crop->corners[2] = {4, 40};
        crop->corners[3] = {56, 44};
        crop->frameExists = true;
    };
    const auto enterOnTheTool = [](CSEditPage& page) {
        ASSERT_NE(page.view.CurrentTool(), nullptr);
        EXPECT_EQ(page.view.CurrentTool()->OnKey(13, 1), 1);
    };
    const auto selection = [this](CSEditPage& page) { Select(page.document, 2, 3, 30, 20, 255); };
    const auto deleteSelected = [this](CSEditPage& page) {
        picked = {40000, 50000, 60000, 65535};
        EXPECT_EQ(page.view.DeleteSelection(), 1);
    };
    // The colour range dialog says OK at once; its selection is a box.
    const auto colourRangeOk = [this](CSEditPage&) {
        dialogs->colorRange = [this](CBVDoc& doc, SelectionWork* work) {
            CBVDoc* d = &doc;
            *work = [this, d](const std::atomic<bool>&) -> std::function<bool()> {
                auto mask = std::make_shared<MaskBuffer8>();
                if (!mask->CreateZeroed(d->width, d->height)) return nullptr;
                for (int y = 4; y < 20; ++y) std::fill_n(mask->Row(y) + 5, 20, uint8_t(255));
                return [this, d, mask] {
                    events.push_back("log selection placed");
                    d->selection.Swap(*mask);
                    d->changed = 1;
                    return true;
                };
            };
            return 1;
        };
    };
    const auto colourRangeTool = [](CSEditPage& page) {
        EXPECT_EQ(page.toolPage.SelectTool(ToolById(kToolColorRange)), 0);
    };
    // The canvas size dialog says OK at once: 10 px more each way around
    // the centre.  Like the dialog, it leaves the change to the page when
    // the page asks for it, else makes it itself.
    const auto canvasSizeOk = [this](CSEditPage& page) {
        EditHistory* steps = &page.history;
        dialogs->launchers[CMD_CANVAS_SIZE] = [steps](const DialogLaunch& l) {
            CBVDoc* d = l.document;
            if (!d) return -1;
            const DialogWork work = [d, steps](const std::atomic<bool>&) -> std::function<bool()> {
                auto made = std::make_shared<ReshapedDocument>();
                const uint16_t fill[4] = {1000, 2000, 3000, 65535};
                if (!MakeResizedCanvas(*d, d->width + 20, d->height + 20, 10, 10, fill, *made)) return nullptr;
                return [d, steps, made] {
                    if (!PlaceReshapedDocument(*d, *made)) return false;
                    d->changed = 1;
                    return steps->AddStep(kStepDocument, 0, u"hisCavasSize", 0, 0, nullptr, 0) == 1;
                };
            };
            if (l.work) {
                *l.work = work;
                return 1;
            }
            const std::atomic<bool> never{false};
            const std::function<bool()> place = work(never);
            return place && place() ? 1 : 0;
        };
    };
    const Case cases[] = {
        {"auto levels", "auto levels", u"hisAutoLevel", nothing, command(CMD_AUTO_LEVEL)},
        {"auto contrast", "auto contrast", u"hisAutoContrast", nothing, command(CMD_AUTO_CONTRAST)},
        {"auto levels linear", "auto levels linear", u"hisAutoLevel", nothing, command(CMD_AUTO_LEVEL_LINEAR)},
        {"auto contrast linear", "auto contrast linear", u"hisAutoContrast", nothing,
         command(CMD_AUTO_CONTRAST_LINEAR)},
        {"auto colour", "auto colour", u"menuColorAuto", nothing, command(CMD_AUTO_WHITE_BALANCE)},
        {"auto levels of an upper layer", "auto levels", u"hisAutoLevel", upperLayer, command(CMD_AUTO_LEVEL)},
        {"colour range", "colour range", nullptr, colourRangeOk, colourRangeTool, "selection placed"},
        {"copy", "copy", nullptr, nothing, command(CMD_COPY), "copy: the layer"},
        {"turn right", "turn right", u"hisRR", nothing, command(CMD_ROTATE_RIGHT)},
        {"turn left", "turn left", u"hisRL", nothing, command(CMD_ROTATE_LEFT)},
        {"flip horizontally", "flip horizontally", u"hisFH", nothing, command(CMD_FLIP_HORIZONTAL)},
        {"flip vertically", "flip vertically", u"hisFV", nothing, command(CMD_FLIP_VERTICAL)},
        {"turn an upper layer", "turn right", u"hisRR", upperLayer, command(CMD_ROTATE_RIGHT)},
        {"crop", "crop tool", u"hisCrop", cropFrame, enterOnTheTool},
        {"free crop", "free crop", u"hisfreecrop", freeCropFrame, enterOnTheTool},
        {"delete and fill", "delete", u"hisdelsel", selection, deleteSelected},
        {"canvas size", "canvas size", u"hisCavasSize", canvasSizeOk, command(CMD_CANVAS_SIZE)},
    };
    MemoryClipboard clipboard;
    SetClipboardForTesting(&clipboard);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSEditPage* page = Open();
        // A corner of its own, so that turns and flips move something, in a
        // step of its own that the undo goes back to.
        page->document.GetLayer(0)->image.At(0, 0)[0] = 60000;
        c.prepare(*page);
        ASSERT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        Pump(*page);
        const std::vector<uint16_t> pixels = BackgroundPixels(*page);
        const std::vector<uint16_t> upper = UpperPixels(*page);
        const std::vector<uint8_t> selected = SelectionBytes(*page);
        const int width = page->document.width, height = page->document.height;
        const int layers = page->document.LayerCount();
        const int steps = static_cast<int>(page->history.steps.size());
        HeldRuns held;
        events.clear();
        c.start(*page);
        PumpQueued(*page);
        ASSERT_TRUE(page->Busy());
        EXPECT_EQ(h.backend.Cursor(), CursorKind::Wait);
        page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_REDEYE_TOOL, 0, nullptr);
        PumpQueued(*page);
        const SPoint inView = page->view.PointToWindow(SPoint{page->view.Width() / 2, page->view.Height() / 2});
        const SPoint onPage = page->PointToWindow(SPoint{0, 0});
        EXPECT_EQ(page->OnLButtonDown(inView.x - onPage.x, inView.y - onPage.y, 0), 1);
        page->PostSpriteMessage(SPM_MENU_COMMAND, CMD_UNDO, 0, nullptr);
        PumpQueued(*page);
        EXPECT_EQ(BackgroundPixels(*page), pixels) << "nothing of the edit shows while it runs";
        EXPECT_EQ(UpperPixels(*page), upper);
        EXPECT_EQ(SelectionBytes(*page), selected);
        EXPECT_EQ(page->document.width, width);
        EXPECT_EQ(page->document.height, height);
        EXPECT_EQ(static_cast<int>(page->history.steps.size()), steps);
        held.Open();
        Pump(*page);
        EXPECT_FALSE(page->Busy());
        EXPECT_EQ(h.backend.Cursor(), CursorKind::Arrow) << "the ring and the busy cursor are gone";
        const std::string run = c.run;
        const auto at = [this](const std::string& line) {
            return std::find(events.begin(), events.end(), "log " + line) - events.begin();
        };
        const auto count = static_cast<ptrdiff_t>(events.size());
        const ptrdiff_t refusedTool = at("editor busy: command " + std::to_string(CMD_REDEYE_TOOL) +
                                         " refused while " + run + " runs");
        const ptrdiff_t refusedClick = at("editor busy: click refused while " + run + " runs");
        const ptrdiff_t queued = at("editor busy: command 22001 queued behind " + run);
        const ptrdiff_t undone = at("editor busy: command 22001 runs now");
        EXPECT_LT(refusedTool, count);
        EXPECT_LT(refusedClick, count);
        EXPECT_LT(queued, count);
        EXPECT_LT(undone, count);
        EXPECT_LT(queued, undone);
        if (!c.stepKey) {
            // The edit is in (the selection, the clipboard's picture) before
            // the queued undo runs.
            const ptrdiff_t placed = at(c.done);
            EXPECT_LT(placed, undone);
            EXPECT_EQ(static_cast<int>(page->history.steps.size()), steps);
            dialogs->colorRange = nullptr;
            continue;
        }
        // The edit's one step was recorded, and the queued undo took it back.
        ASSERT_EQ(static_cast<int>(page->history.steps.size()), steps + 1);
        EXPECT_EQ(std::u16string(page->history.steps.back().name), std::u16string(c.stepKey));
        EXPECT_EQ(page->history.current, steps - 1);
        EXPECT_EQ(BackgroundPixels(*page), pixels);
        EXPECT_EQ(UpperPixels(*page), upper);
        EXPECT_EQ(page->document.width, width);
        EXPECT_EQ(page->document.height, height);
        EXPECT_EQ(page->document.LayerCount(), layers);
    }
    SetClipboardForTesting(nullptr);
}

// The automatic commands made on the runner give, byte for byte, what their
// algorithm gives in one call on the same pixels (the way they ran on the
// UI thread), with the step the batch replays.
TEST_F(EditorCommandsTest, EachAutomaticCommandOnTheRunnerGivesTheOneCallPixelsAndStep)
{
    struct Case {
        int command;
        const char16_t* stepKey;
        uint16_t stepId;
        std::vector<uint8_t> bytes;
        std::function<int(const PixelBuffer16&, PixelBuffer16&)> oneCall;
    };
    const auto whiteBalance = [](const PixelBuffer16& in, PixelBuffer16& out) {
        const std::vector<uint8_t> block = WriteParamBlock(WhiteBalanceParams{});
        CWhiteBalance wb;
        wb.SetParameterBlock(block.data(), block.size());
        wb.SetImages(const_cast<PixelBuffer16*>(&in), &out, wb.Parameters());
        return wb.Run();
    };
    const Case cases[] = {
        {CMD_AUTO_LEVEL, u"hisAutoLevel", STEP_AUTO_LEVEL, {0},
         [](const PixelBuffer16& in, PixelBuffer16& out) { return AutoLevelGamma(2.0, &in, &out); }},
        {CMD_AUTO_CONTRAST, u"hisAutoContrast", STEP_AUTO_CONTRAST, {0},
         [](const PixelBuffer16& in, PixelBuffer16& out) { return AutoContrastGamma(&in, &out, 2); }},
        {CMD_AUTO_LEVEL_LINEAR, u"hisAutoLevel", STEP_AUTO_LEVEL, {1},
         [](const PixelBuffer16& in, PixelBuffer16& out) { return AutoLevelLinear(2.0, &in, &out); }},
        {CMD_AUTO_CONTRAST_LINEAR, u"hisAutoContrast", STEP_AUTO_CONTRAST, {1},
         [](const PixelBuffer16& in, PixelBuffer16& out) { return AutoContrastLinear(&in, &out, 2); }},
        {CMD_AUTO_WHITE_BALANCE, u"menuColorAuto", STEP_WHITE_BALANCE, {}, whiteBalance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CSEditPage* page = Open();
        // A cast, dull photo: every channel in a narrow band of its own.
        CBVLayer* layer = page->document.GetLayer(0);
        ASSERT_NE(layer, nullptr);
        SeededRandom random(uint32_t(c.command));
        for (int y = 0; y < layer->image.height; ++y)
            for (int x = 0; x < layer->image.width; ++x) {
                uint16_t* p = layer->image.At(x, y);
                p[0] = static_cast<uint16_t>(9000 + x * 120 + random.Below(900));
                p[1] = static_cast<uint16_t>(20000 + y * 150 + random.Below(900));
                p[2] = static_cast<uint16_t>(30000 + (x + y) * 90 + random.Below(900));
            }
        const std::vector<uint16_t> before = BackgroundPixels(*page);
        PixelBuffer16 expected;
        ASSERT_EQ(c.oneCall(layer->image, expected), 1);
        const size_t steps = page->history.steps.size();
        Command(*page, c.command);
        EXPECT_FALSE(page->Busy());
        const std::vector<uint16_t> made = BackgroundPixels(*page);
        EXPECT_NE(made, before) << "the command changed the photo";
        ASSERT_EQ(made.size(), expected.count * 4);
        EXPECT_TRUE(std::equal(made.begin(), made.end(), expected.pixels));
        ASSERT_EQ(page->history.steps.size(), steps + 1);
        const HistoryStep& step = page->history.steps.back();
        EXPECT_EQ(step.nameKey, std::u16string(c.stepKey));
        EXPECT_EQ(step.stepId, c.stepId);
        EXPECT_EQ(std::vector<uint8_t>(step.Parameters(), step.Parameters() + step.paramLength), c.bytes);
    }
}

}  // namespace editorcommandstest
