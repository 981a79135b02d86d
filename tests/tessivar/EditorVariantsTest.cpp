// The editor as each edition builds it, every table holding both editions'
// results: the menu catalogue (rows, greyed and left-out items, tips), the
// commands left out wherever they come from, the adjust page's category
// buttons, best fit, the histogram, the scroll bars, the palette's question,
// tool titles and the close question of a hidden page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/pixels/ImageList.h"
#include "editor/EditorTestDialogs.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/page/EditorMenus.h"
#include "editor/tools/base/CTool.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/system/ExternalLink.h"
#include "platform/system/WideString.h"
#include "shell/window/BrisvaneEdition.h"
#include "tessivar/TessivarEdition.h"
#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"

namespace {

// The edition a test runs under, for as long as the object lives.
struct ScopedEdition {
    // Installs one of the two editions, and the destructor installs null. That brings back the
    // default and not whichever edition was there before, so these objects should not be nested.
    explicit ScopedEdition(bool tessivar)
    {
        if (tessivar) InstallEdition(std::make_unique<TessivarEdition>());
        else InstallEdition(std::make_unique<BrisvaneEdition>(u"3.1"));
    }
    ~ScopedEdition() { InstallEdition(nullptr); }
    // A copy would install null when it dies, ending the edition while the original object is
    // still in use.
    ScopedEdition(const ScopedEdition&) = delete;
    ScopedEdition& operator=(const ScopedEdition&) = delete;
};

// The string table is shared by the tests, so one known key serves as the sign that the texts are
// already loaded. The function returns void because ASSERT_EQ leaves it with a plain return.
void LoadTexts()
{
    if (UIResource().Table().Contains(u"menuUndo")) return;
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().Initialize(), 1);
}

// A menu as one line: ids, "x" after a greyed one, "-" a separator, a
// sub-menu's rows in brackets.
std::string Rows(const CSMenu& menu)
{
    std::string rows;
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem& item = *menu.Item(i);
        if (!rows.empty()) rows += ' ';
        if (item.separator) {
            rows += '-';
            continue;
        }
        // A row that opens a sub-menu and has command id 0 prints as "0[16006 16007 16008]", and a
        // greyed one would read "0x[...]". The function calls itself for the bracketed part, so
        // the same marks apply at each depth.
        rows += std::to_string(item.commandId) + (item.enabled ? "" : "x");
        if (item.subMenu) rows += "[" + Rows(*item.subMenu) + "]";
    }
    return rows;
}

// Whether any row (sub-menus too) has a tip.
bool AnyTip(const CSMenu& menu)
{
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem& item = *menu.Item(i);
        // The tip is a character array, so a zero first unit means that there is none. The search
        // goes down into sub-menus and stops at the first tip it finds.
        if (item.tip[0]) return true;
        if (item.subMenu && AnyTip(*item.subMenu)) return true;
    }
    return false;
}

// Builds a document with one 16-bit layer of a single colour and, on request, a selection that
// covers all of it. The layer is added first because the selection takes its size from the
// document's width and height. A failed assertion leaves this helper alone, and the calling test
// goes on.
void MakeDocument(CBVDoc& doc, int w, int h, bool selection)
{
    ASSERT_NE(doc.AddLayerFromImage(Solid16(w, h, 100, 200, 300), u"Background"), nullptr);
    if (selection) {
        ASSERT_EQ(doc.selection.Create(doc.width, doc.height), 1);
        std::fill_n(doc.selection.pixels, doc.selection.size, 255);
    }
}

// Gives the menu tests an in-memory clipboard in place of the system's, an edit history without
// steps and a registered dialog for each command. TearDown takes the clipboard pointer back before
// the member it points to is destroyed.
struct MenuVariantsTest : ::testing::Test {
    void SetUp() override
    {
        LoadTexts();
        SetClipboardForTesting(&clipboard);
        // Every command has its dialog, as in the program.
        RegisterEveryEditorOpener();
    }
    void TearDown() override { SetClipboardForTesting(nullptr); }
    // The state holds pointers to the fixture's members, so it may be passed as a temporary, but
    // it must not be used after the fixture is gone.
    EditorMenuState State()
    {
        EditorMenuState state;
        state.clipboard = &clipboard;
        state.history = &history;
        return state;
    }
    ScopedEditorDialogs dialogs;
    MemoryClipboard clipboard;
    EditHistory history;
};

}  // namespace

TEST_F(MenuVariantsTest, CatalogueRowsOfBothEditions)
{
    struct Case {
        int menu;
        bool selection;
        const char* brisvane;
        const char* tessivar;
    };
    // Read each pair against the other: an "x" marks a row that Tessivar keeps but greys, and a
    // missing number marks one it leaves out. When everything after a separator is left out, the
    // separator goes too, so "23001x 23002x - 23012" becomes "23001x 23002x". Command 22004 is
    // missing from Tessivar's selection menu although its edit menu keeps it.
    const Case cases[] = {
        {kEditorMenuTransform, false, "10002 10003 10005 10006 10004 - 10007 10001 10008 10012 - 10009 10010 10011",
         "10002 10003 10005 10006 10004 - 10007x 10001 10008x 10012x - 10009 10010 10011x"},
        {kEditorMenuExposure, false, "11001 11002 11011 11012 - 11003 11000 - 11004 11006 11008 - 11007 11005",
         "11001 11002 11011 11012 - 11003x 11000x - 11004 11006x 11008x - 11007 11005x"},
        {kEditorMenuColor, false, "12001 12003 12002 12005 - 12008 12006 - 11007 12004 12007",
         "12001 12003x 12002x 12005x - 12008x 12006x - 11007 12004x 12007x"},
        {kEditorMenuEnhancement, false,
         "13001 13015 13016 11008 13017 13018 - 13002 10012 13003 13014 - 0[13004 13006 13019 13005 13020] "
         "0[13007 13008 13009] - 13011 13012 13010 - 13013",
         "13001x 13015x 13016x 11008x 13017x 13018x - 13002x 10012x 13003x 13014x - 0[13004 13006x 13019x 13005x] "
         "0[13007 13008x 13009x] - 13011x 13012x 13010x - 13013"},
        {kEditorMenuSelection, false, "16001", "16001"},
        {kEditorMenuSelection, true, "16001 16003 16002 - 0[16006 16007 16008] 16004 16009 16005 - 22004 16010",
         "16001 16003 16002 - 0[16006 16007 16008] 16004 16009"},
        {kEditorMenuFile, false, "20001 20002", "20001"},
        {kEditorMenuEdit, false, "22001x 22002x 22003x - 22004 22005x", "22001x 22002x - 22004 22005x"},
        {kEditorMenuBlend, false, "23000 23001 23002 23005 23006 23007 23008 23009 23010",
         "23000 23001 23002 23005 23006 23007 23008 23009 23010"},
        {kEditorMenuMasking, false, "23001x 23002x - 23012", "23001x 23002x"},
    };
    for (const bool tessivar : {false, true}) {
        const ScopedEdition edition(tessivar);
        for (const Case& c : cases) {
            CBVDoc doc;
            MakeDocument(doc, 40, 30, c.selection);
            CSMenu menu, sub1, sub2;
            // Sub-menus are taken from this pool. Two are enough here, because the enhancement
            // menu, with two bracketed groups, has the most of all the cases.
            CSMenu* pool[] = {&sub1, &sub2};
            FillEditorMenu(State(), pool, &doc, menu, c.menu);
            EXPECT_EQ(Rows(menu), tessivar ? c.tessivar : c.brisvane)
                << (tessivar ? "Tessivar" : "Brisvane") << " menu " << c.menu << (c.selection ? " selected" : "");
            // No row of Tessivar's has a tip; Brisvane's film, curves and
            // blend modes have theirs.
            if (tessivar) {
                EXPECT_FALSE(AnyTip(menu)) << c.menu;
            } else if (c.menu == kEditorMenuExposure || c.menu == kEditorMenuBlend) {
                EXPECT_TRUE(AnyTip(menu)) << c.menu;
            }
        }
    }
}

TEST_F(MenuVariantsTest, KeyLettersStayOnGreyedRows)
{
    const ScopedEdition edition(true);
    CSMenu menu;
    // Neither a pool nor a document is passed. The exposure menu has no sub-menus, and its rows
    // are built without a document as well.
    FillEditorMenu(State(), nullptr, nullptr, menu, kEditorMenuExposure);
    const int spot = menu.FindItem(nullptr, CMD_SPOT_METERING);
    // A failed search gives a negative index, so the test has to stop here before Item() is called
    // with it.
    ASSERT_GE(spot, 0);
    EXPECT_EQ(std::u16string(menu.Item(spot)->key), u"M");
    EXPECT_FALSE(menu.Item(spot)->enabled);
}

TEST_F(MenuVariantsTest, MainMenuLeavesTheWizardOutInTessivar)
{
    for (const bool tessivar : {false, true}) {
        const ScopedEdition edition(tessivar);
        CBVDoc doc;
        MakeDocument(doc, 40, 30, true);
        // The vector gets its full size at once and does not grow later, so the pointers collected
        // in the pool stay valid.
        std::vector<CSMenu> menus(kEditorMenuPool);
        CSMenu* pool[kEditorMenuPool];
        for (int i = 0; i < kEditorMenuPool; ++i) pool[i] = &menus[size_t(i)];
        // The main menu is built in the first pool entry and its sub-menus in the later ones;
        // below, entry 1 is the file menu and entry 8 the selection menu.
        FillEditorMainMenu(State(), pool, &doc);
        std::string ids;
        for (int i = 0; i < menus[0].ItemCount(); ++i) {
            const MenuItem& item = *menus[0].Item(i);
            // Rows() is not used here because it would write out the contents of each sub-menu and
            // the grey marks. Just the top-level ids and separators matter for this comparison.
            ids += (i ? " " : "") + (item.separator ? std::string("-") : std::to_string(item.commandId));
        }
        EXPECT_EQ(ids, tessivar ? "20 21 7 - 1 2 3 4 6 18002 - 21001" : "20 21 7 - 18001 1 2 3 4 6 18002 - 21001");
        EXPECT_EQ(Rows(menus[1]), tessivar ? "20001" : "20001 20002") << "the file menu";
        // The counts match the selected rows in the catalogue test, with a separator and a whole
        // sub-menu counting as one each. For Tessivar these are 16001, 16003, 16002, a separator,
        // the sub-menu, 16004 and 16009, which makes 7. Brisvane adds 16005, a separator, 22004
        // and 16010, which makes 11.
        EXPECT_EQ(menus[8].ItemCount(), tessivar ? 7 : 11) << "the selection menu";
    }
}

// ---------------------------------------------------------------- the page

namespace {

// Puts editor pages into a tab frame beside an album page, as a test window. Questions, log lines
// and dialog launches are written to lists instead of reaching a user, so a test can check what a
// page tried to do.
struct PageVariantsTest : ::testing::Test {
    void SetUp() override
    {
        LoadTexts();
        SetClipboardForTesting(&clipboard);
        h.MakeParent(0, 0, 1000, 700);
        h.window.RenderFrame(h.tick);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
        ASSERT_GE(frame.AddPage(&album), 0);
        // The answer is read when the question comes, not when the function is set, so a test can
        // change it between two clicks.
        services.ask = [this](std::u16string_view key) {
            questions.emplace_back(key);
            return answer;
        };
        services.log = [this](const std::string& line) { log.push_back(line); };
        RegisterEveryEditorOpener();  // as in the program
        // The recorders are put in after the normal openers are registered, so that they are what
        // a launch finds. The command is captured by value because the row reference ends with
        // each turn of the loop.
        for (const EditorLauncherRow& row : EditorLauncherTable())
            EditorDialogs().launchers[row.command] = [this, command = row.command](const DialogLaunch&) {
                launched.push_back(command);
                return 2;
            };
    }
    void TearDown() override
    {
        // The harness's parent keeps a plain pointer to the frame, and the frame, declared after
        // the harness, is destroyed before it. The child list is emptied here so that the parent
        // does not keep a pointer to a destroyed frame.
        frame.Release(0);
        h.parent.children.clear();
        SetClipboardForTesting(nullptr);
    }
    // Opens a page and makes it the selected one. The fixture owns it through a list declared
    // before the frame, so pages outlive the frame that shows them, and those from an earlier pass
    // stay open. The mode and the document are set before the page joins the frame. EXPECT is used
    // because a function that returns a value cannot contain ASSERT.
    CSEditPage* Open(int w = 64, int h = 48, int plugin = 0)
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        page->pluginMode = plugin;
        MakeDocument(page->document, w, h, false);
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        // The opened state is the first history step, at index 0. Tests that expect no edit
        // compare with that.
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        return page;
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    AnimationOff animation{0};
    ScopedEditorDialogs dialogs;
    MemoryClipboard clipboard;
    ControlHarness h{1000, 700};
    CSTabPage album{u"Album"};
    std::vector<std::unique_ptr<CSEditPage>> owned;
    CSTabFrame frame;
    EditPageServices services;
    std::vector<std::u16string> questions;
    std::vector<std::string> log;
    std::vector<int> launched;
    int answer = kEditAnswerNo;
};

// Pairs each id with its rectangle in panel order, so one comparison covers which buttons exist,
// their order and their places.
std::vector<std::pair<int, Rect>> Buttons(CSAdjustPage& adjust)
{
    std::vector<std::pair<int, Rect>> buttons;
    for (const auto& item : adjust.categoryPanel.items) buttons.emplace_back(item->id, item->rect);
    return buttons;
}

// A histogram picture's lit pixels.
size_t Lit(const PixelBuffer8& pic)
{
    size_t n = 0;
    // A pixel takes four bytes, and the fourth is left out of the test, so a black pixel counts as
    // dark whatever its alpha.
    for (size_t i = 0; i < size_t(pic.width) * size_t(pic.height); ++i)
        if (pic.pixels[4 * i] || pic.pixels[4 * i + 1] || pic.pixels[4 * i + 2]) ++n;
    return n;
}

}  // namespace

TEST_F(PageVariantsTest, CommandsLeftOutDoNothingWhereverTheyComeFrom)
{
    for (const bool tessivar : {false, true}) {
        const ScopedEdition edition(tessivar);
        launched.clear();
        log.clear();
        CSEditPage* page = Open();
        // Deblur (also Ctrl+Shift+F2's command) and apply-to-others.
        page->RunCommand(CMD_DEBLUR);
        page->RunCommand(CMD_APPLY_TO_OTHERS);
        // Deblur reaches its launcher in Brisvane and nothing does in Tessivar. Apply-to-others
        // starts no launcher in either edition, so the log line is what tells its two outcomes
        // apart.
        EXPECT_EQ(launched, tessivar ? std::vector<int>{} : std::vector<int>{CMD_DEBLUR}) << tessivar;
        EXPECT_EQ(Logged("editor: command 13021 is left out"), tessivar);
        // The wizard, a layer from a file and the smart erase of the
        // selection do nothing in Tessivar.  In Brisvane the wizard and the
        // file chooser open (there is no selection to erase): nobody answers
        // the chooser in this headless window, so it ends as a user's Escape
        // would, at once and with nothing loaded.
        h.backend.SetUnansweredModalRule([this] { return h.window.Modals().Count() > 0; }, 100);
        // The backend lives through both passes and its count runs on, so the difference is
        // checked. It is 1 for Brisvane, since of the three commands just the file chooser waits
        // for an answer, and 0 for Tessivar.
        const int escapes = h.backend.UnansweredEscapes();
        for (const int command : {CMD_WIZARD, CMD_LOAD_LAYER, CMD_SMART_ERASE_SELECTION}) {
            page->RunCommand(command);
            EXPECT_EQ(Logged("editor: command " + std::to_string(command) + " is left out"), tessivar) << command;
        }
        EXPECT_EQ(h.backend.UnansweredEscapes() - escapes, tessivar ? 0 : 1);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        EXPECT_EQ(page->document.LayerCount(), 1);
        EXPECT_EQ(page->history.current, 0) << tessivar;
        // A greyed command still runs when something sends it.
        page->RunCommand(CMD_CURVES);
        EXPECT_NE(std::find(launched.begin(), launched.end(), CMD_CURVES), launched.end()) << tessivar;
    }
}

TEST_F(PageVariantsTest, AdjustPageButtonsOfBothEditionsInBothModes)
{
    using B = std::vector<std::pair<int, Rect>>;
    // The first button is 40 high and the others 100, each starting where the one before ends: 0,
    // 40, 140, 240, 340. Tessivar's masking button carries on at 440. In plug-in mode buttons 1001
    // and 1 are gone, and the rest move up to start at 0.
    const B brisvane{{1001, Rect(25, 0, 150, 40)},
                     {1, Rect(25, 40, 150, 140)},
                     {2, Rect(25, 140, 150, 240)},
                     {3, Rect(25, 240, 150, 340)},
                     {4, Rect(25, 340, 150, 440)}};
    B tessivar = brisvane;
    tessivar.emplace_back(26, Rect(25, 440, 150, 540));
    const B plugin{{2, Rect(25, 0, 150, 100)}, {3, Rect(25, 100, 150, 200)}, {4, Rect(25, 200, 150, 300)}};
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        CSEditPage* page = Open();
        EXPECT_EQ(Buttons(page->adjustPage), t ? tessivar : brisvane) << t;
        if (t) {
            const PanelItem* masking = page->adjustPage.categoryPanel.FindItem(26);
            ASSERT_NE(masking, nullptr);
            EXPECT_EQ(std::u16string(masking->caption), std::u16string(UIText(u"masking")));
            EXPECT_EQ(masking->icon.width, 80) << "the fifth cell of the strip";
        }
        // The hosted page is compared with the same list in both passes, so Tessivar's masking
        // button must be missing in plug-in mode.
        CSEditPage* hosted = Open(64, 48, 1);
        EXPECT_EQ(Buttons(hosted->adjustPage), plugin) << t;
    }
}

TEST_F(PageVariantsTest, BestFitOfAnImageOfTheCanvasSize)
{
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        // The image and the area have the same size, so the margin alone decides. With Tessivar's
        // 0 the ratio 800 / 800 is exactly 1.0, and with Brisvane's 10 less room is left and the
        // zoom falls below 1.
        const double zoom = CSEditView::FitZoom(800, 600, 800, 600, 1, CurrentEdition().EditViewFitMargin());
        if (t) {
            EXPECT_EQ(zoom, 1.0);
        }
        else EXPECT_LT(zoom, 1.0);
        // A smaller area than the margin still fits at a positive zoom.
        EXPECT_GT(CSEditView::FitZoom(800, 600, 0, 0, 1, CurrentEdition().EditViewFitMargin()), 0.0) << t;
    }
}

TEST(HistogramVariants, FullCountDrawsOnlyAQuarterOpaqueLayerAndSeesALineTheStrideMisses)
{
    // 100 x 100: 2400 opaque pixels stay empty, 2500 draw.
    for (const int opaque : {2400, 2500}) {
        // The layer starts fully transparent, and the loop makes the first pixels opaque through
        // the fourth channel. Of 10000 pixels a quarter is 2500, so 2400 falls just short and 2500
        // just meets the limit.
        PixelBuffer16 layer = Solid16(100, 100, 30000, 30000, 30000, 0);
        for (int i = 0; i < opaque; ++i) layer.pixels[4 * size_t(i) + 3] = 65535;
        EXPECT_EQ(Lit(CSEditView::HistogramPicture(&layer, 38, true)) > 0, opaque == 2500) << opaque;
        EXPECT_GT(Lit(CSEditView::HistogramPicture(&layer, 38, false)), 0u) << "sampled: any 1280 draw";
    }
    // A large layer all grey but one bright row the sampling stride skips:
    // only the full count lights its bin.
    PixelBuffer16 big = Solid16(1500, 1000, 0, 0, 0);
    // (The stride is 5 here: every fifth pixel of the row stays dark.)
    for (int x = 0; x < 1500; ++x)
        if (x % 5)
            for (int k = 0; k < 3; ++k) big.At(x, 0)[k] = 65535;
    // Column 127 holds the brightest values. Reading the first channel is enough, because the
    // bright pixels have the same value in all three colours. Of the 1500 pixels in the row 1200
    // are bright, and the 300 at multiples of 5 are the dark ones that the stride meets.
    auto topBin = [](const PixelBuffer8& pic) {
        for (int y = 0; y < pic.height; ++y)
            if (pic.At(127, y)[0]) return true;
        return false;
    };
    EXPECT_TRUE(topBin(CSEditView::HistogramPicture(&big, 400, true)));
    EXPECT_FALSE(topBin(CSEditView::HistogramPicture(&big, 400, false)));
}

TEST_F(PageVariantsTest, HistogramIsRedrawnAfterAnEditNotAfterAZoomInTessivar)
{
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        CSEditPage* page = Open(200, 150);
        CSEditView& view = page->view;
        // Looks the item up anew on each call, so it counts the picture shown at that moment. A
        // missing item also gives 0, which is why the first count must be above 0 before the later
        // 0 can mean an emptied histogram.
        auto icon = [&view] {
            const PanelItem* item = view.toolbar.FindItem(CSEditView::kItemHistogram);
            return item ? Lit(item->icon) : size_t(0);
        };
        const size_t before = icon();
        ASSERT_GT(before, 0u);
        // The pixels change behind the view's back: a zoom alone redraws
        // only where the histogram is sampled.
        CBVLayer* layer = page->document.GetLayer(0);
        // Clearing the alpha of every pixel leaves nothing to count, so a redrawn histogram has no
        // lit pixels while one that was not redrawn keeps its old number.
        for (size_t i = 0; i < layer->image.count; ++i) layer->image.pixels[4 * i + 3] = 0;
        view.SetZoom(0.5);
        EXPECT_EQ(icon() == before, t) << t;
        // An edit (the page recomposes) redraws it in both.
        page->RefreshView();
        EXPECT_EQ(icon(), 0u) << t;
    }
}

TEST_F(PageVariantsTest, ScrollBarsWithAndWithoutATool)
{
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        // At zoom 1.0 an image of 3000 x 2000 cannot fit into a window of 1000 x 700, so there is
        // something to scroll and any hidden bar is the edition's choice.
        CSEditPage* page = Open(3000, 2000);
        CSEditView& view = page->view;
        view.SetZoom(1.0);
        EXPECT_EQ(view.hScroll.visible != 0, !t) << "no tool " << t;
        EXPECT_EQ(view.vScroll.visible != 0, !t) << "no tool " << t;
        ASSERT_EQ(page->toolPage.SelectTool(ToolById(kToolRectSel)), 0);
        ASSERT_NE(view.CurrentTool(), nullptr);
        EXPECT_TRUE(view.hScroll.visible) << "a tool " << t;
        EXPECT_TRUE(view.vScroll.visible) << "a tool " << t;
        // Letting go of the tool has to hide Tessivar's bars again, which shows that they follow
        // the current tool and do not just stay once shown.
        page->DeselectTool();
        EXPECT_EQ(view.hScroll.visible != 0, !t) << "no tool again " << t;
    }
}

TEST_F(PageVariantsTest, PaletteClickAsksAndYesOpensTheProductPage)
{
    const ScopedEdition edition(true);
    std::vector<std::string> opened;
    // SetLinkLauncher returns the launcher it replaces. That one has to be put back at the end,
    // because the new one refers to a local list that goes away with the test.
    const desktop::LinkLauncher saved = desktop::SetLinkLauncher([&opened](const std::string& target) {
        opened.push_back(target);
        return 1;
    });
    CSEditPage* page = Open();
    const int steps = static_cast<int>(page->history.steps.size());
    // Hands the tool page the message of a palette click directly, without mouse input. The sender
    // and its serial are those of the real palette, and wParam carries the id of the clicked tool.
    auto click = [page] {
        SpriteMessage msg;
        msg.sender = &page->toolPage.palette;
        msg.senderSerial = page->toolPage.palette.serial;
        msg.id = SPM_PANEL_CLICK;
        msg.wParam = kToolRectSel;
        page->toolPage.OnSpriteMessage(msg);
    };
    answer = kEditAnswerNo;
    click();
    // A single question must have come, and after No neither a tool, a history step nor a link may
    // follow from the click.
    EXPECT_EQ(questions, std::vector<std::u16string>{u"bvneed"});
    EXPECT_EQ(page->view.CurrentTool(), nullptr);
    EXPECT_EQ(static_cast<int>(page->history.steps.size()), steps);
    EXPECT_TRUE(opened.empty());
    answer = kEditAnswerYes;
    click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ToUtf8(UIText(u"productpage")));
    EXPECT_EQ(page->view.CurrentTool(), nullptr);
    // A product page that names a file starts nothing.
    const std::u16string link(UIText(u"productpage"));
    // The answer is still Yes, so the target alone decides whether something opens. The table is
    // shared, and for that reason the old text is put back right after the click, before the
    // result is checked.
    UIResource().Table().ReplaceValue(u"productpage", u"/bin/sh");
    click();
    UIResource().Table().ReplaceValue(u"productpage", link);
    EXPECT_EQ(opened.size(), 1u);
    desktop::SetLinkLauncher(saved);
    // The no-tool button has no tip.
    const PanelItem* none = page->toolPage.palette.FindItem(99999);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->tooltip[0], 0);
}

TEST_F(PageVariantsTest, ToolTitlesKeepTheEditionsUnits)
{
    const std::u16string title(100, u'a');
    const PixelBuffer8 icon = SolidPicture(20, 20, 1, 2, 3);
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        CTool tool;
        ASSERT_EQ(tool.CreateOptionsPanel(1, &icon, title.c_str()), 1);
        const std::u16string kept(tool.title);
        // Tessivar's limit of 64 units includes the closing zero. A title of 100 letters is
        // therefore cut to 61 letters and two dots, 63 units in all. Brisvane's 128 units hold the
        // 100 letters whole.
        EXPECT_EQ(kept.size(), t ? 63u : 100u) << t;
        if (t) {
            EXPECT_EQ(kept.substr(61), u"..");
        }
    }
}

TEST_F(PageVariantsTest, CloseQuestionOfAHiddenPageLeavesItHiddenInTessivar)
{
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        CSEditPage* page = Open();
        // The exclusive or changes the value whatever it was before. Together with the history
        // step it makes the page an edited one, so that closing it raises the question.
        page->document.GetLayer(0)->image.At(1, 1)[0] ^= 0x5555;
        ASSERT_EQ(page->history.AddStep(kStepLayer, 0, u"edit", 0, 0, nullptr, 0), 1);
        ASSERT_EQ(frame.SelectPage(&album, 1), 1);
        // Starts as true, so the false expected for Tessivar can come only from the question
        // having been asked while the album page was still selected.
        bool shownWhenAsked = true;
        page->services.ask = [&](std::u16string_view) {
            shownWhenAsked = frame.GetSelectedPage() == page;
            return kEditAnswerNo;
        };
        EXPECT_EQ(page->QueryClose(), 1);
        EXPECT_EQ(shownWhenAsked, !t) << t;
    }
}

TEST_F(PageVariantsTest, ToolBarsAndPaletteOfBothEditionsInBothModes)
{
    for (const bool t : {false, true}) {
        const ScopedEdition edition(t);
        CSEditPage* page = Open();
        CSEditView& view = page->view;
        for (const int item : {int(CSEditView::kItemWizard), int(CSEditView::kItemPrint)}) {
            ASSERT_NE(view.toolbar.FindItem(item), nullptr) << item;
            // The item must be found in both editions, so Tessivar shows the wizard and print
            // buttons greyed and does not drop them from the bar.
            EXPECT_EQ(view.toolbar.FindItem(item)->enabled != 0, !t) << item << " " << t;
        }
        const PanelItem* inpaint = view.selectionBar.FindItem(CSEditView::kItemInpaint);
        ASSERT_NE(inpaint, nullptr);
        EXPECT_EQ(inpaint->enabled != 0, !t) << t;
        EXPECT_EQ(std::u16string(inpaint->tooltip), std::u16string(UIText(t ? u"selinpaint" : u"seltoolinpaint")))
            << t;
        // In plug-in mode: the apply item's width; the crop row's buttons
        // (the tools with their ids and icons, as the program makes them).
        if (ToolList().empty()) {
            // The tool list is shared by the tests, so it is filled only if an earlier one has not
            // done so. This comes before the hosted page is opened, since its palette is checked
            // for these tools.
            ASSERT_EQ(CreateTools(), 1);
        }
        CSEditPage* hosted = Open(64, 48, 1);
        const PanelItem* apply = hosted->view.toolbar.FindItem(CSEditView::kItemPluginApply);
        ASSERT_NE(apply, nullptr);
        // Both rectangles start at 50 and the right edge is the edition's answer to
        // PluginApplyItemRight, which makes the item 150 wide in Tessivar and 200 in Brisvane.
        EXPECT_EQ(apply->rect, Rect(50, 1, t ? 200 : 250, 39)) << t;
        CPanelSprite& palette = hosted->toolPage.palette;
        EXPECT_EQ(palette.FindItem(kToolCrop), nullptr) << t;
        EXPECT_EQ(palette.FindItem(kToolFreeCrop), nullptr) << t;
        // The two crop tools are missing from the plug-in palette in both editions, whereas these
        // three must be there in Tessivar and absent in Brisvane.
        for (const int tool : {kToolMove, kToolTrans, kToolText})
            EXPECT_EQ(palette.FindItem(tool) != nullptr, t) << tool << " " << t;
    }
}
