// The editor's menu catalogue and the adjust page: which items each menu
// holds and when they are enabled (layers, selection, history, clipboard),
// their icons and shortcuts, the main menu's sub-menus, key letters that
// reach the parent menu, and the page's category buttons and menus.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/EditorTestImages.h"
#include "core/history/EditHistory.h"
#include "core/pixels/ImageList.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/page/EditorMenus.h"
#include "platform/clipboard/Clipboard.h"
#include "editor/EditorTestDialogs.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/ControlHarness.h"
#include "ui/controls/CSTabFrame.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/sprites/AnimationSwitch.h"

namespace editormenustest {

namespace {

// A menu as rows: the id, "x" when disabled, "*" when checked, ">" and the
// sub-menu's rows in brackets; "-" for a separator.
std::string Row(const MenuItem& item)
{
    // A separator returns before its id is read, so it stays a bare "-" whatever the other fields
    // hold.
    if (item.separator) return "-";
    std::string row = std::to_string(item.commandId);
    if (!item.enabled) row += "x";
    if (item.checked) row += "*";
    // The marks come before the bracket and the rows inside are built by the same function, so
    // deeper menus nest. An item with id 0 over the items 13007 and 13008 reads "0>[13007 13008]";
    // an empty sub-menu reads "0>[]".
    if (item.subMenu) {
        row += ">[";
        for (int i = 0; i < item.subMenu->ItemCount(); ++i)
            row += (i ? " " : "") + Row(*item.subMenu->Item(i));
        row += "]";
    }
    return row;
}

// One string per item, separators included, so a single comparison checks ids, order, enabled
// state and sub-menus together, and a failure prints the whole menu.
std::vector<std::string> Rows(const CSMenu& menu)
{
    std::vector<std::string> rows;
    for (int i = 0; i < menu.ItemCount(); ++i) rows.push_back(Row(*menu.Item(i)));
    return rows;
}

// Looks an item up by command id alone, with no key letter. The result is null when the menu has
// no such item; Enabled reports that as a failure and IconCell turns it into -1.
const MenuItem* ItemOf(const CSMenu& menu, int id)
{
    const int i = menu.FindItem(nullptr, id);
    return i >= 0 ? menu.Item(i) : nullptr;
}

// A missing item both fails the test and returns false. Without that check,
// EXPECT_FALSE(Enabled(...)) would pass for an item that is not in the menu at all.
bool Enabled(const CSMenu& menu, int id)
{
    const MenuItem* item = ItemOf(menu, id);
    EXPECT_NE(item, nullptr) << id;
    return item && item->enabled;
}

// A document of `layers` layers, with a selection when asked.
void MakeDocument(CBVDoc& doc, int layers, bool selection)
{
    // The ASSERT macros need a function that returns void, and they leave only this helper: after
    // a failure here the calling test carries on with a half-built document.
    ASSERT_NE(doc.AddLayerFromImage(Solid16(40, 30, 100, 200, 300), u"Background"), nullptr);
    for (int i = 1; i < layers; ++i) ASSERT_NE(doc.AddLayerFromImage(Solid16(10, 10, 9, 9, 9), u"Top"), nullptr);
    // The mask takes its size from the document, so the layers have to be added first. Every byte
    // is 255, which selects the whole picture.
    if (selection) {
        ASSERT_EQ(doc.selection.Create(doc.width, doc.height), 1);
        std::fill_n(doc.selection.pixels, doc.selection.size, 255);
    }
}

// A strip of 29 cells whose every cell is one grey: cell n has grey n.
ImageList NumberedIcons()
{
    // Cells 0 to 28 are needed because the highest icon the tests look for is cell 28, on the item
    // that applies steps to others.
    ImageList icons;
    for (int n = 0; n < 29; ++n) {
        const PixelBuffer8 cell = SolidPicture(16, 16, uint8_t(n), uint8_t(n), uint8_t(n));
        EXPECT_EQ(icons.AppendCopy(cell), 1);
    }
    return icons;
}

// Reads the number back from the icon's top-left pixel. NumberedIcons gives all three channels the
// cell number, so the first one is enough: cell 24 returns 24. An item without an icon returns -1,
// which cannot be confused with cell 0.
int IconCell(const MenuItem* item)
{
    if (!item || !item->icon.pixels) return -1;
    return item->icon.At(0, 0)[0];
}

// The program's text table.
void LoadTexts()
{
    // The table is shared by the whole process, so the first test that needs it loads it and later
    // ones return here. The program folder has to be set before Initialize, which reads from it.
    if (UIResource().Table().Contains(u"menuUndo")) return;
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    ASSERT_EQ(UIResource().Initialize(), 1);
}

// Gives each test its own clipboard, icon strip and registered dialogs. The tests pass State() to
// the fill functions and compare the menu that results.
struct MenuCatalogueTest : ::testing::Test {
    void SetUp() override
    {
        LoadTexts();
        SetClipboardForTesting(&clipboard);
        // Launcher items are greyed while their dialog is unregistered, so every opener is
        // registered before a test fills a menu; otherwise the expected rows would carry an "x".
        RegisterEveryEditorOpener();
    }
    // The program holds a plain pointer to this fixture's clipboard, so it is taken back before
    // the member is destroyed.
    void TearDown() override { SetClipboardForTesting(nullptr); }
    // The state only borrows the fixture's members. By default it has no history, which greys undo
    // and redo, and no help callback, which leaves the help menu empty.
    EditorMenuState State(const EditHistory* history = nullptr)
    {
        EditorMenuState state;
        state.history = history;
        state.clipboard = &clipboard;
        state.icons = &icons;
        return state;
    }
    ScopedEditorDialogs dialogs;
    MemoryClipboard clipboard;
    ImageList icons = NumberedIcons();
    testsupport::ScopedTempDir dir;
};

}  // namespace

TEST_F(MenuCatalogueTest, LayerCountEnablesTheWholePictureTransforms)
{
    struct Case {
        const char* what;
        int layers;  // 0: no document
        bool enabled;
    };
    // The limit lies between one layer and two. With zero layers a null document is passed, and
    // that leaves these transforms enabled, just as a single layer does.
    const Case cases[] = {{"no document", 0, true}, {"one layer", 1, true}, {"two layers", 2, false}};
    for (const Case& c : cases) {
        CBVDoc doc;
        if (c.layers) MakeDocument(doc, c.layers, false);
        CSMenu menu;
        FillEditorMenu(State(), nullptr, c.layers ? &doc : nullptr, menu, kEditorMenuTransform);
        // The count includes separators, since Rows returns one entry for each item of any kind.
        EXPECT_EQ(Rows(menu).size(), 14u) << c.what;
        for (int id : {CMD_BARREL, CMD_FREE_CROP_TOOL, CMD_CONTENT_RESIZE})
            EXPECT_EQ(Enabled(menu, id), c.enabled) << c.what << " " << id;
        for (int id : {CMD_ROTATE_RIGHT, CMD_CROP_TOOL, CMD_SHAPE_TOOL, CMD_IMAGE_SIZE, CMD_CANVAS_SIZE})
            EXPECT_TRUE(Enabled(menu, id)) << c.what << " " << id;
    }
}

// A launcher whose dialog the program has not registered would do nothing:
// its item is greyed, its neighbours are not.
TEST_F(MenuCatalogueTest, ALauncherWithoutItsDialogIsGreyed)
{
    // The launcher has to go after SetUp registered it and before the fill, because the fill sets
    // each item's enabled flag.
    EditorDialogs().launchers.erase(CMD_CANVAS_SIZE);
    CSMenu menu;
    FillEditorMenu(State(), nullptr, nullptr, menu, kEditorMenuTransform);
    EXPECT_FALSE(Enabled(menu, CMD_CANVAS_SIZE));
    EXPECT_TRUE(Enabled(menu, CMD_IMAGE_SIZE));
    EXPECT_TRUE(Enabled(menu, CMD_ROTATE_RIGHT));
}

TEST_F(MenuCatalogueTest, MenusHoldTheirItemsInOrderWithKeysIconsAndTips)
{
    CBVDoc doc;
    MakeDocument(doc, 1, false);
    CSMenu menu;
    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuExposure);
    // No row carries an "x": with a single layer and every opener registered, the whole exposure
    // menu is enabled.
    EXPECT_EQ(Rows(menu), (std::vector<std::string>{"11001", "11002", "11011", "11012", "-", "11003", "11000", "-",
                                                     "11004", "11006", "11008", "-", "11007", "11005"}));
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_AUTO_LEVEL)), 6);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_CURVES)), 11);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_BRIGHTNESS_CONTRAST)), -1);
    EXPECT_EQ(std::u16string(ItemOf(menu, CMD_CURVES)->key), u"P");
    // An item without a key letter holds an empty string, so the test reads its first character
    // and expects the terminator. Tips are checked the same way.
    EXPECT_EQ(ItemOf(menu, CMD_AUTO_LEVEL_LINEAR)->key[0], 0);
    EXPECT_NE(ItemOf(menu, CMD_FILM)->tip[0], 0) << "the film item has its tooltip";
    EXPECT_EQ(ItemOf(menu, CMD_SPOT_METERING)->tip[0], 0);

    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuColor);
    // Id 11007 stands in this menu and in the exposure menu, so a command id does not tell which
    // menu an item came from.
    EXPECT_EQ(Rows(menu), (std::vector<std::string>{"12001", "12003", "12002", "12005", "-", "12008", "12006", "-",
                                                     "11007", "12004", "12007"}))
        << "filling again replaces what the menu held";
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_TONE_MAKER)), 13);

    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuFile);
    EXPECT_EQ(Rows(menu), (std::vector<std::string>{"20001", "20002"}));
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_SAVE)), 24);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_PRINT)), 25);

    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuBlend);
    // The ids rise but skip 23003 and 23004, so the range 23000 to 23010 spans eleven numbers and
    // gives nine rows. A row's position cannot be worked out from its id.
    EXPECT_EQ(Rows(menu), (std::vector<std::string>{"23000", "23001", "23002", "23005", "23006", "23007", "23008",
                                                     "23009", "23010"}));
    EXPECT_EQ(ItemOf(menu, 23000)->tip[0], 0);
    EXPECT_NE(ItemOf(menu, 23010)->tip[0], 0);

    // Numbers without a menu, some of them between numbers in use. The menu still holds the nine
    // blend rows before the first pass, so a count of 0 also proves that an unknown number clears
    // it.
    for (int number : {0, 5, 8, 19, 22, 27, 99}) {
        FillEditorMenu(State(), nullptr, &doc, menu, number);
        EXPECT_EQ(menu.ItemCount(), 0) << number;
    }
}

TEST_F(MenuCatalogueTest, EnhancementTakesItsSharpenAndBlurSubMenusFromThePool)
{
    CBVDoc doc;
    MakeDocument(doc, 2, false);
    CSMenu menu, sharpen, blur;
    // The fill hands out pool menus in row order: the first sub-menu row gets sharpen, the second
    // gets blur. Swapping the two pointers would swap their contents.
    CSMenu* pool[] = {&sharpen, &blur};
    FillEditorMenu(State(), pool, &doc, menu, kEditorMenuEnhancement);
    EXPECT_EQ(Rows(menu),
              (std::vector<std::string>{"13001", "13015", "13016", "11008", "13017", "13018", "-", "13002", "10012",
                                        "13003", "13014", "-", "0>[13004 13006 13019 13005 13020]",
                                        "0>[13007 13008 13009]", "-", "13011", "13012", "13010", "-", "13013"}));
    // Both sub-menu rows have command id 0, so the id cannot tell them apart and the key letter
    // has to find them.
    const MenuItem* sub = menu.Item(menu.FindItem(u"P", 0));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->subMenu, &sharpen);
    // The link back to the parent must be set as well as the link down; a key letter the sub-menu
    // does not know travels along it.
    EXPECT_EQ(sharpen.ParentMenu(), &menu);
    // P opens this sub-menu from its parent and also picks the sharpen dialog inside it. Key
    // letters need to differ only within one menu.
    EXPECT_EQ(std::u16string(sharpen.Item(sharpen.FindItem(nullptr, CMD_SHARPEN_DIALOG))->key), u"P");
    EXPECT_EQ(std::u16string(blur.Item(blur.FindItem(nullptr, CMD_LENS_BLUR))->key), u"L");
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_SMART_ERASE)), 20);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_INSTANT_FILTER)), 19);
    // Without a pool the sub-menu items are left out, nothing else.
    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuEnhancement);
    // The full menu has 20 rows; without the two sub-menu rows 18 remain. The separators before
    // and after them both stay.
    EXPECT_EQ(menu.ItemCount(), 18);
    EXPECT_EQ(menu.FindItem(u"P", 0), -1);
}

TEST_F(MenuCatalogueTest, SelectionMenuEndsAfterSelectAllWithoutASelection)
{
    for (const bool selected : {false, true}) {
        CBVDoc doc;
        MakeDocument(doc, 1, selected);
        CSMenu menu, modify;
        CSMenu* pool[] = {&modify};
        FillEditorMenu(State(), pool, &doc, menu, kEditorMenuSelection);
        if (!selected) {
            // The remaining rows are left out, not greyed: greyed rows would still be listed here,
            // each with an "x".
            EXPECT_EQ(Rows(menu), std::vector<std::string>{"16001"});
        } else {
            // Id 22004 is the copy command, which the edit menu holds too. These eleven rows are
            // also the count the main menu test expects of its selection menu.
            EXPECT_EQ(Rows(menu), (std::vector<std::string>{"16001", "16003", "16002", "-",
                                                             "0>[16006 16007 16008]", "16004", "16009", "16005", "-",
                                                             "22004", "16010"}));
            EXPECT_EQ(std::u16string(ItemOf(menu, CMD_SELECT_NONE)->shortcut), u"Ctrl+D");
            EXPECT_EQ(std::u16string(ItemOf(menu, CMD_SELECT_INVERT)->shortcut), u"Ctrl+I");
            EXPECT_EQ(std::u16string(ItemOf(menu, CMD_DELETE_SELECTION)->shortcut), u"Del");
            EXPECT_EQ(std::u16string(ItemOf(menu, CMD_SELECT_FEATHER)->key), u"F");
        }
        EXPECT_EQ(std::u16string(ItemOf(menu, CMD_SELECT_ALL)->shortcut), u"Ctrl+A");
        EXPECT_EQ(std::u16string(ItemOf(menu, CMD_SELECT_ALL)->key), u"A");
    }
    // No document: no selection either.
    CSMenu menu, modify;
    CSMenu* pool[] = {&modify};
    FillEditorMenu(State(), pool, nullptr, menu, kEditorMenuSelection);
    EXPECT_EQ(Rows(menu), std::vector<std::string>{"16001"});
}

TEST_F(MenuCatalogueTest, EditMenuFollowsTheHistoryAndTheClipboard)
{
    CBVDoc doc;
    MakeDocument(doc, 1, false);
    EditHistory history;
    ASSERT_EQ(history.Open(&doc), 1);
    // The opening step is the state that undo can go back to but not past, which is why undo is
    // still greyed with one step recorded.
    ASSERT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    // Flips the same bits of one pixel each time, so the picture always differs from the step
    // before, though two edits in a row restore it. A replayable step also carries the number 30
    // and 8 parameter bytes; a plain one passes 0, null and 0.
    auto edit = [&](int replayable) {
        doc.GetLayer(0)->image.At(1, 1)[0] ^= 0x1111;
        const uint8_t params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(history.AddStep(kStepLayer, 0, u"edit", replayable, replayable ? 30 : 0,
                                  replayable ? params : nullptr, replayable ? sizeof params : 0),
                  1);
    };
    // Each call fills a new menu, because a menu shows the history as it was when filled and does
    // not follow later steps.
    auto rows = [&] {
        CSMenu menu;
        FillEditorMenu(State(&history), nullptr, &doc, menu, kEditorMenuEdit);
        return Rows(menu);
    };
    // Undo, redo, apply to others, copy, paste (an empty clipboard).
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001x", "22002x", "22003x", "-", "22004", "22005x"}))
        << "just opened";
    edit(0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001", "22002x", "22003x", "-", "22004", "22005x"}))
        << "an edit without parameters";
    edit(1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001", "22002x", "22003", "-", "22004", "22005x"}))
        << "a replayable step";
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001", "22002", "22003", "-", "22004", "22005x"})) << "undone once";
    ASSERT_EQ(history.Undo(), 1);
    // Applying to others stays enabled although the replayable step has been undone. It is still
    // in the list and can be redone, so the item depends on the steps held and not on the current
    // position.
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001x", "22002", "22003", "-", "22004", "22005x"}))
        << "at the first step";
    ASSERT_EQ(history.Redo(), 1);
    ASSERT_EQ(history.Redo(), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001", "22002x", "22003", "-", "22004", "22005x"}))
        << "at the last step";
    ASSERT_EQ(history.Undo(), 1);
    ASSERT_EQ(history.Undo(), 1);
    // After two undos the history stands at the opening step, so this edit drops both undone
    // steps. With the replayable one gone, applying to others is greyed again, and redo has
    // nothing left.
    edit(0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"22001", "22002x", "22003x", "-", "22004", "22005x"}))
        << "a new step dropped the replayable one";

    // Paste: an image, or a file list holding an image file; nothing else.
    struct Case {
        const char* what;
        std::function<void()> fill;
        bool paste;
    };
    ClipboardImage image;
    image.width = 2;
    image.height = 1;
    // Two pixels by one, at four bytes each, make the 8 bytes.
    image.bgra.assign(8, 200);
    // The photo comes second in its list and ends in upper case, so the search has to pass over
    // a.txt and ignore case. Text that merely looks like a photo's path does not count as a file.
    // The cases share one clipboard, so each fill must replace what the one before it left.
    const Case cases[] = {
        {"an image", [&] { clipboard.SetImage(image); }, true},
        {"a photo file", [&] { clipboard.SetFiles({"/photos/a.txt", "/photos/b.JPG"}, false); }, true},
        {"only other files", [&] { clipboard.SetFiles({"/photos/a.txt", "/photos/notes"}, false); }, false},
        {"text", [&] { clipboard.SetText(u"/photos/b.jpg"); }, false},
        {"nothing", [&] { clipboard.Clear(); }, false},
    };
    for (const Case& c : cases) {
        c.fill();
        CSMenu menu;
        FillEditorMenu(State(&history), nullptr, &doc, menu, kEditorMenuEdit);
        EXPECT_EQ(Enabled(menu, CMD_PASTE), c.paste) << c.what;
        EXPECT_TRUE(Enabled(menu, CMD_COPY)) << c.what;
    }
    // Without a history nothing can be undone.
    CSMenu menu;
    FillEditorMenu(State(), nullptr, &doc, menu, kEditorMenuEdit);
    EXPECT_FALSE(Enabled(menu, CMD_UNDO));
    EXPECT_FALSE(Enabled(menu, CMD_REDO));
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_UNDO)), 26);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_REDO)), 27);
    EXPECT_EQ(IconCell(ItemOf(menu, CMD_APPLY_TO_OTHERS)), 28);
}

TEST(MenuTexts, EveryTextAndTipOfTheCatalogueIsInTheTable)
{
    LoadTexts();
    // These keys are listed by hand in addition to those the tables name. A key collected twice is
    // only checked twice.
    std::vector<const char16_t*> keys = {u"menu", u"transform", u"transform_tip", u"exposure", u"exposure_tip",
                                         u"color", u"color_tip", u"enhancement", u"enhancement_tip", u"Ctrl"};
    // A row may lack a text, tip or shortcut; those pointers are null and are skipped, because no
    // lookup is meant for them.
    auto add = [&keys](std::span<const EditorMenuRow> rows) {
        for (const EditorMenuRow& row : rows)
            for (const char16_t* key : {row.text, row.tip, row.shortcutKey})
                if (key) keys.push_back(key);
    };
    // The range is wider than the numbers in use. Numbers such as 0 and 5 have no menu and simply
    // add nothing.
    for (int number = 0; number < 30; ++number) add(EditorMenuTable(number));
    for (SubTable sub : {SubTable::Sharpen, SubTable::Blur, SubTable::SelectionModify}) add(EditorSubMenuTable(sub));
    for (const EditorMainMenuRow& row : EditorMainMenuTable())
        if (row.text) keys.push_back(row.text);
    // Guards against a test that passes on nothing: had the tables come back empty, only the ten
    // keys written above would be checked, and they could all succeed.
    EXPECT_GT(keys.size(), 100u) << "every table was read";
    for (const char16_t* key : keys) EXPECT_FALSE(UIText(key).empty()) << ToUtf8(key);
}

// A turn or flip records its step under a history key of its own; its row
// in the history reads as the menu item the user chose, in English and in
// the shipped German.
TEST(MenuTexts, EachTurnAndFlipReadsInTheHistoryAsItsMenuItem)
{
    const std::string basic = std::string(BV_APP_DATA_DIR) + "/basic/";
    for (const char* language : {"", "Localize/Deutsch.txt"}) {
        SCOPED_TRACE(*language ? language : "English");
        // A table local to each pass keeps the German texts out of the shared table and out of the
        // English comparison.
        StringTable texts;
        ASSERT_EQ(texts.ParseStringTab(FromUtf8(basic + "resource.txt")), 1);
        texts.Sort();
        if (*language) {
            StringTable translated;
            ASSERT_EQ(translated.ParseStringTab(FromUtf8(basic + language)), 1);
            // The translation is laid over the English texts key by key. A key the translation
            // lacks keeps its English value, so a step translated under the menu's key but not
            // under its own shows up as a mismatch.
            for (size_t i = 0; i < translated.Size(); ++i)
                texts.ReplaceValue(translated.Entry(i).key, translated.Entry(i).value);
        }
        for (int command : {CMD_ROTATE_RIGHT, CMD_ROTATE_LEFT, CMD_FLIP_HORIZONTAL, CMD_FLIP_VERTICAL}) {
            const TurnCommand* turn = FindTurnCommand(command);
            ASSERT_NE(turn, nullptr) << command;
            const EditorMenuRow* item = nullptr;
            for (const EditorMenuRow& row : EditorMenuTable(kEditorMenuTransform))
                if (row.id == command) item = &row;
            ASSERT_NE(item, nullptr) << command;
            const std::u16string_view menu = texts.Text(item->text), step = texts.Text(turn->nameKey);
            // Needed beside the comparison below: if both keys were missing, two empty texts would
            // compare equal.
            EXPECT_FALSE(menu.empty()) << command;
            EXPECT_EQ(ToUtf8(step), ToUtf8(menu)) << command;
        }
    }
}

TEST(ClipboardPasteFile, FirstImageFileOfAList)
{
    EXPECT_EQ(FirstImageFile({}), "");
    // The first match in list order wins: readme has no extension and is passed over, x.tif is
    // taken, and y.png is never returned.
    EXPECT_EQ(FirstImageFile({"/a/readme", "/a/x.tif", "/a/y.png"}), "/a/x.tif");
    EXPECT_EQ(FirstImageFile({"/a/x.doc", "/a.jpg/x"}), "") << "a folder's extension is not the file's";
}

TEST_F(MenuCatalogueTest, HelpMenuIsTheWindowsOwn)
{
    CSMenu menu;
    // The leftover item shows that the fill empties the menu even when there is no callback to put
    // anything in its place.
    menu.AddItem(u"Q", 5, u"Left over", nullptr);
    FillEditorMenu(State(), nullptr, nullptr, menu, kEditorMenuHelp);
    EXPECT_EQ(menu.ItemCount(), 0) << "no window: an empty menu";
    EditorMenuState state = State();
    int calls = 0;
    state.fillHelpMenu = [&calls](CSMenu& m) {
        ++calls;
        m.AddItem(u"H", 21004, u"Help", nullptr);
    };
    FillEditorMenu(state, nullptr, nullptr, menu, kEditorMenuHelp);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Rows(menu), std::vector<std::string>{"21004"});
}

TEST_F(MenuCatalogueTest, MainMenuLinksEveryCategoryAsASubMenu)
{
    CBVDoc doc;
    MakeDocument(doc, 2, true);
    // The vector gets its full size at once because the pool keeps pointers to its elements;
    // growing it later would move the menus and leave those pointers dangling.
    std::vector<CSMenu> menus(kEditorMenuPool);
    CSMenu* pool[kEditorMenuPool];
    for (int i = 0; i < kEditorMenuPool; ++i) pool[i] = &menus[size_t(i)];
    EditorMenuState state = State();
    state.fillHelpMenu = [](CSMenu& m) { m.AddItem(u"H", 21004, u"Help", nullptr); };
    // The main menu is the pool's first entry, so this stale item must be gone after the fill.
    menus[0].AddItem(u"Z", 99, u"Stale", nullptr);
    FillEditorMainMenu(state, pool, &doc);
    const CSMenu& main = menus[0];
    std::vector<int> ids;
    for (int i = 0; i < main.ItemCount(); ++i) ids.push_back(main.Item(i)->separator ? -1 : main.Item(i)->commandId);
    // Separators are noted as -1. The small numbers are catalogue menus opened as sub-menus; the
    // five-digit ones are commands that run directly.
    EXPECT_EQ(ids, (std::vector<int>{20, 21, 7, -1, 18001, 1, 2, 3, 4, 6, 18002, -1, 21001}));
    // Which pool menu holds which catalogue menu.
    const std::pair<int, int> links[] = {{20, 1}, {21, 2}, {7, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {6, 8}};
    for (const auto& [id, poolIndex] : links) {
        EXPECT_EQ(ItemOf(main, id)->subMenu, pool[poolIndex]) << id;
        EXPECT_EQ(pool[poolIndex]->ParentMenu(), &main) << id;
    }
    EXPECT_EQ(Rows(menus[1]), (std::vector<std::string>{"20001", "20002"}));
    EXPECT_EQ(Rows(menus[3]), std::vector<std::string>{"21004"});
    EXPECT_FALSE(Enabled(menus[4], CMD_BARREL)) << "the document's two layers reach the sub-menus";
    EXPECT_EQ(menus[8].ItemCount(), 11) << "the selection reaches the selection menu";
    // Sub-menus one level deeper sit further along the pool, at 11 to 13, so the pool has to hold
    // at least fourteen menus.
    EXPECT_EQ(menus[7].Item(menus[7].FindItem(u"P", 0))->subMenu, pool[11]);
    EXPECT_EQ(menus[7].Item(menus[7].FindItem(u"B", 0))->subMenu, pool[12]);
    EXPECT_EQ(menus[8].Item(menus[8].FindItem(u"M", 0))->subMenu, pool[13]);
    EXPECT_EQ(IconCell(ItemOf(main, CMD_WIZARD)), 22);
    EXPECT_EQ(IconCell(ItemOf(main, CMD_PHOTO_INFO)), 23);
    EXPECT_EQ(std::u16string(ItemOf(main, CMD_CLOSE_PAGE)->key), u"C");
    // Only the close item has a key letter here. The key letter test further down relies on this
    // when it uses C as the parent's letter.
    for (int i = 0; i < main.ItemCount(); ++i)
        if (main.Item(i)->commandId != CMD_CLOSE_PAGE) { EXPECT_EQ(main.Item(i)->key[0], 0) << i; }
}

// ---------------------------------------------------------------- the page

namespace {

// Puts real editor pages into a tab frame on a test window, so a click or key passes through the
// message queue to the page as it does in the program. Open adds a page, Pump delivers messages,
// Settle runs a menu's frames.
struct AdjustPageTest : ::testing::Test {
    void SetUp() override
    {
        SetClipboardForTesting(&clipboard);
        RegisterEveryEditorOpener();
        h.MakeParent(0, 0, 1000, 700);
        h.window.RenderFrame(h.tick);
        ASSERT_EQ(frame.Create(&h.parent, &h.window, 20, 0, 0, 1000, 700, 1), 1);
        h.parent.AddChild(&frame);
        ASSERT_EQ(frame.AddPage(&album), 0);
        services.fillHelpMenu = [](CSMenu& m) {
            m.AddItem(u"H", 21004, u"Help", nullptr);
            m.AddItem(u"S", 21006, u"Settings", nullptr);
        };
        services.menuIcons = &icons;
        services.log = [this](const std::string& line) { log.push_back(line); };
    }
    void TearDown() override
    {
        frame.Release(0);
        // Members are destroyed in reverse order, so the frame goes before the harness that owns
        // this parent. The parent's child list must not still name the frame by then.
        h.parent.children.clear();
        SetClipboardForTesting(nullptr);
    }
    CSEditPage* Open(int plugin = 0)
    {
        auto* page = new CSEditPage(u"photo.jpg", services);
        owned.emplace_back(page);
        // The plugin mode and the document are set before the page joins the frame, so the page
        // already has both when the frame takes it in and selects it.
        page->pluginMode = plugin;
        MakeDocument(page->document, 1, false);
        EXPECT_GE(frame.AddPage(page), 0);
        EXPECT_EQ(frame.SelectPage(page, 1), 1);
        EXPECT_EQ(page->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        Pump();
        return page;
    }
    // Delivers every queued message, recording the commands that reach an
    // editor page.
    void Pump()
    {
        WindowMessage m;
        // Peek takes the message off the queue, and the loop also picks up messages posted during
        // dispatch, so it ends only when the queue is empty. Menu commands sent to targets other
        // than this fixture's pages are not recorded.
        while (h.window.queue.Peek(&m)) {
            if (m.message == WM_SPRITEMESSAGE) {
                const auto* record = reinterpret_cast<const SpriteMessage*>(m.lParam);
                for (const auto& page : owned)
                    if (record->target == page.get() && record->id == SPM_MENU_COMMAND)
                        commands.push_back(static_cast<int>(record->wParam));
            }
            h.window.DispatchWindowMessage(m);
        }
    }
    // Frames and messages until the menu rests.
    void Settle(CSMenu& m)
    {
        // Runs at least 13 frames, even if the menu is idle from the start, and at most 40.
        // Reaching the limit is no failure in itself; the checks after the call have to notice a
        // menu that never came to rest.
        for (int i = 0; i < 40; ++i) {
            h.Frame(m);
            Pump();
            if (m.State() == CSMenu::kIdle && i >= 12) break;
        }
    }
    // A real click on a panel button, as the panel reports it.
    void Click(CSAdjustPage& adjust, int button)
    {
        const PanelItem* item = adjust.categoryPanel.FindItem(button);
        ASSERT_NE(item, nullptr) << button;
        // Aims at the middle of the button in the panel's own coordinates. Button 2 spans 25 to
        // 150 across and 140 to 240 down, so the click lands at (87, 190).
        const int x = (item->rect.left + item->rect.right) / 2, y = (item->rect.top + item->rect.bottom) / 2;
        adjust.categoryPanel.OnMouseMove(x, y, 0);
        adjust.categoryPanel.OnLButtonDown(x, y, 0);
        adjust.categoryPanel.OnLButtonUp(x, y, 0);
        Pump();
    }

    // Declared first, so it is in place before the harness and the frame are built and is released
    // after them.
    AnimationOff animation{0};
    ScopedEditorDialogs dialogs;
    MemoryClipboard clipboard;
    ImageList icons = NumberedIcons();
    ControlHarness h{1000, 700};
    CSTabPage album{u"Album"};
    // Owns the pages; the tests hold plain pointers to them. Being declared before the frame, it
    // is destroyed after it, so the frame never outlives the pages it lists.
    std::vector<std::unique_ptr<CSEditPage>> owned;
    CSTabFrame frame;
    EditPageServices services;
    std::vector<std::string> log;
    std::vector<int> commands;
};

std::vector<std::pair<int, Rect>> Buttons(CSAdjustPage& adjust)
{
    std::vector<std::pair<int, Rect>> buttons;
    for (const auto& item : adjust.categoryPanel.items) buttons.emplace_back(item->id, item->rect);
    return buttons;
}

}  // namespace

TEST_F(AdjustPageTest, CategoryButtonsOnTheFilmAndPluginModeLeavesTwoOut)
{
    CSEditPage* page = Open();
    CSAdjustPage& adjust = page->adjustPage;
    EXPECT_EQ(adjust.owner, page);
    EXPECT_EQ(adjust.GetRect(), Rect(0, 0, 180, page->Height()));
    // The panel stops 30 pixels short of the page's bottom edge.
    EXPECT_EQ(adjust.categoryPanel.GetRect(), Rect(0, 0, 180, page->Height() - 30));
    // The top button is 40 pixels high and each category 100, stacked without gaps, so the tops
    // fall at 0, 40, 140, 240 and 340.
    EXPECT_EQ(Buttons(adjust),
              (std::vector<std::pair<int, Rect>>{{1001, Rect(25, 0, 150, 40)},
                                                 {1, Rect(25, 40, 150, 140)},
                                                 {2, Rect(25, 140, 150, 240)},
                                                 {3, Rect(25, 240, 150, 340)},
                                                 {4, Rect(25, 340, 150, 440)}}));
    EXPECT_TRUE(adjust.categoryPanel.FindItem(1001)->checked);
    EXPECT_EQ(adjust.categoryPanel.FindItem(1)->icon.width, 80) << "the category icons are 80 px frames";
    ASSERT_NE(adjust.filmImage.pixels, nullptr);
    for (int i = 0; i < kEditorMenuPool; ++i) {
        EXPECT_EQ(adjust.menus[size_t(i)].id, 100 + i);
        // The first menu lies one level below the rest, so sub-menus are drawn over the menu that
        // opened them.
        EXPECT_EQ(adjust.menus[size_t(i)].z, i == 0 ? 201 : 202);
    }
    // The page is drawn from the film: its top-left corner is the film's.
    h.Frame(adjust);
    ASSERT_NE(adjust.backBuffer.pixels, nullptr);
    EXPECT_EQ(0, std::memcmp(adjust.backBuffer.At(3, 3), adjust.filmImage.At(3, 3), 4));

    // Without buttons 1001 and 1 the others close up from the top: button 2 moves from 140 to 0,
    // and the later ones follow at 100 and 200.
    CSEditPage* plugin = Open(1);
    EXPECT_EQ(Buttons(plugin->adjustPage), (std::vector<std::pair<int, Rect>>{{2, Rect(25, 0, 150, 100)},
                                                                              {3, Rect(25, 100, 150, 200)},
                                                                              {4, Rect(25, 200, 150, 300)}}));
}

TEST_F(AdjustPageTest, ACategoryClickPopsItsMenuUpBesideTheButton)
{
    CSEditPage* page = Open();
    CSAdjustPage& adjust = page->adjustPage;
    Click(adjust, 2);
    CSMenu& shown = adjust.menus[0];
    EXPECT_EQ(h.window.Modals().Top(), &shown);
    EXPECT_EQ(shown.ItemCount(), 14) << "the exposure menu";
    EXPECT_NE(shown.FindItem(nullptr, CMD_CURVES), -1);
    // The top right corner of button 2, (150, 140) in the panel, converted to window coordinates
    // because the menu's rectangle is given in those.
    const SPoint corner = adjust.categoryPanel.PointToWindow(SPoint{150, 140});
    EXPECT_EQ(shown.GetRect().left, corner.x);
    Settle(shown);
    // The band is measured from the menu's own top, so the two are added to get a window position.
    // The check waits for Settle, since the band is still moving while the menu opens.
    EXPECT_EQ(shown.BandRect().top + shown.GetRect().top, corner.y) << "opens downward from the button's top";
    // Choosing an item reaches the page as its command.
    shown.OnKeyDown('P', 1, 0);
    Settle(shown);
    EXPECT_EQ(commands, std::vector<int>{CMD_CURVES});
    EXPECT_EQ(h.window.Modals().Count(), 0u);
}

TEST_F(AdjustPageTest, KeyLettersReachTheMainMenuFromAnOpenSubMenu)
{
    struct Case {
        const char* what;
        int subMenuId;  // the main menu's item whose sub-menu is open
        uint32_t key;
        int command;    // what reaches the page (0: nothing)
    };
    // The page has one opening step, so undo is greyed and U chooses nothing. The file sub-menu
    // has no C, so that letter goes up to the parent's close item; the transform sub-menu has its
    // own C, so the parent never sees it.
    const Case cases[] = {
        {"a letter of the sub-menu", 1, 'R', CMD_ROTATE_RIGHT},
        {"the sub-menu's C wins over the parent's", 1, 'C', CMD_CANVAS_SIZE},
        {"a letter only the parent has", 20, 'C', CMD_CLOSE_PAGE},
        {"a disabled item of the sub-menu", 21, 'U', 0},
        {"a letter nobody has", 20, 'Q', 0},
    };
    for (const Case& c : cases) {
        CSEditPage* page = Open();
        CSAdjustPage& adjust = page->adjustPage;
        Click(adjust, CSAdjustPage::kMenuButtonId);
        CSMenu& main = adjust.menus[0];
        ASSERT_EQ(h.window.Modals().Top(), &main) << c.what;
        Settle(main);
        const int index = main.FindItem(nullptr, c.subMenuId);
        ASSERT_GE(index, 0);
        // Resting the pointer on the row opens its sub-menu. The row's final position is used, and
        // the middle of its height keeps the pointer clear of the neighbouring rows.
        main.OnMouseMove(30, main.Item(index)->targetY + main.Item(index)->height / 2, 0);
        CSMenu* sub = main.Item(index)->subMenu;
        ASSERT_EQ(h.window.Modals().Top(), sub) << c.what;
        Settle(*sub);
        // The list is shared by all the cases, so it is emptied just before the key press and then
        // holds only what that key caused.
        commands.clear();
        sub->OnKeyDown(c.key, 1, 0);
        Settle(*sub);
        Settle(main);
        EXPECT_EQ(commands, c.command ? std::vector<int>{c.command} : std::vector<int>{}) << c.what;
        if (c.command) { EXPECT_EQ(h.window.Modals().Count(), 0u) << c.what << ": a choice closes every menu"; }
        // A key that chose nothing may leave the menus open, so the main menu is closed here
        // before the next case opens its own page.
        main.Close(false);
        Pump();
    }
}

}  // namespace editormenustest
