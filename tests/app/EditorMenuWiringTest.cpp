// The editor's menu catalogue as the program wires it, in memory: the help
// menu is the main window's system menu (languages ticked, key letters), the
// editor's icon strip from the deferred start-up gives the items their icons,
// and the catalogue the view and the layer list use is the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/CSEditPageFactory.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/page/EditorMenus.h"
#include "support/FakeWindowBackend.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/WindowTestHome.h"
#include "support/TestSupport.h"
#include "ui/controls/CSMenu.h"

namespace {

// A menu as rows: the id with its key letter after a colon, "*" when
// checked; "-" for a separator.
std::vector<std::string> Rows(const CSMenu& menu)
{
    std::vector<std::string> rows;
    for (int i = 0; i < menu.ItemCount(); ++i) {
        const MenuItem* item = menu.Item(i);
        if (item->separator) {
            rows.push_back("-");
            continue;
        }
        // The id, key letter and tick are joined in that order, so a ticked item 21500 without a
        // key gives "21500*" and item 21004 with key H gives "21004:H". An empty key buffer adds
        // no colon.
        std::string row = std::to_string(item->commandId);
        if (item->key[0]) row += ":" + ToUtf8(std::u16string(item->key));
        if (item->checked) row += "*";
        rows.push_back(row);
    }
    return rows;
}

// Brings up a whole main window on a fake backend for each test, with the editor page factory
// attached, and takes it through the deferred start-up, so the tests see the menus as the running
// program fills them.
struct EditorMenuWiringTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        ASSERT_EQ(InitApplicationData(), 1);
        ClearPhotoDatabase();
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        pages = std::make_unique<CSEditPageFactory>(*dlg);
        // The window gets only a plain pointer; the fixture keeps ownership. It is set before
        // OnCreate, so the factory is already in place when the window's creation code runs.
        dlg->editorPages = pages.get();
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
        // The start-up timer's handler is called by hand, so the deferred steps do not depend on a
        // running event loop.
        dlg->OnTimer(kStartupTimerId);
    }
    void TearDown() override
    {
        // The window goes first because it points at the factory. Left to the members' destructors
        // the order would be the reverse, as pages is declared after dlg. This also runs when
        // SetUp stopped early; resetting a null pointer is harmless.
        dlg.reset();
        pages.reset();
        ClearPhotoDatabase();
        windowtest::RestoreHome();
    }
    testsupport::ScopedTempDir dir;
    // Declared before dlg, so it outlives the window that holds its address.
    FakeWindowBackend backend{1280, 800, 96};
    std::unique_ptr<CBrisvaneDlg> dlg;
    std::unique_ptr<CSEditPageFactory> pages;
};

}  // namespace

TEST_F(EditorMenuWiringTest, HelpMenuIsTheSystemMenuWithItsLanguagesAndKeys)
{
    // A fixed list makes the ids predictable: Deutsch, the first entry, becomes 21501 and
    // Nederlands 21502.
    AppData().languages.clear();
    for (const char16_t* name : {u"Deutsch", u"Nederlands"}) {
        LanguageFileEntry entry;
        CopyStringTruncated(entry.name, 256, name);
        AppData().languages.push_back(entry);
    }
    const auto& catalogue = EditorDialogs().menuCatalogue;
    ASSERT_TRUE(catalogue) << "the program registers the catalogue";
    struct Case {
        const char16_t* current;
        std::vector<std::string> rows;
    };
    // The tick follows the current language's name: Deutsch ticks 21501, while Klingon, which is
    // not in the list, ticks no row at all.
    const Case cases[] = {
        {u"", {"21004:H", "-", "21500*", "21501", "21502", "-", "21006:S", "21003:A"}},
        {u"Deutsch", {"21004:H", "-", "21500", "21501*", "21502", "-", "21006:S", "21003:A"}},
        {u"Klingon", {"21004:H", "-", "21500", "21501", "21502", "-", "21006:S", "21003:A"}},
    };
    for (const Case& c : cases) {
        CopyStringTruncated(AppData().currentLanguage, 256, c.current);
        // New menus for each case, so no row or tick carries over from the previous language.
        CSMenu editor, album;
        catalogue(nullptr, nullptr, editor, kEditorMenuHelp);
        dlg->FillSystemMenu(album);
        EXPECT_EQ(Rows(editor), c.rows) << ToUtf8(c.current);
        EXPECT_EQ(Rows(album), Rows(editor)) << "the album's menu and the editor's are one";
        // Rows leaves out the captions, so the link between id and language name is checked here.
        const MenuItem* deutsch = editor.Item(editor.FindItem(nullptr, 21501));
        ASSERT_NE(deutsch, nullptr);
        EXPECT_EQ(std::u16string(deutsch->text), u"Deutsch");
    }
}

TEST_F(EditorMenuWiringTest, StartUpLoadsTheEditorsIconStripForTheCatalogue)
{
    // The deferred start-up's "Menu Init" step, alone.
    dlg->startupSteps.clear();
    dlg->AddStandardStartupSteps();
    int ran = 0;
    for (const CBrisvaneDlg::StartupStep& step : dlg->startupSteps)
        if (step.name == "Menu Init") ran += step.run();
    // The sum is 0 when no step has that name, so this also catches a renamed or missing step.
    ASSERT_EQ(ran, 1);
    ASSERT_GE(dlg->menuIcons.Count(), 29) << "the skin folder's strip, not the toolkit's five cells";
    CSMenu menu;
    EditorDialogs().menuCatalogue(nullptr, nullptr, menu, kEditorMenuFile);
    const MenuItem* save = menu.Item(menu.FindItem(nullptr, CMD_SAVE));
    ASSERT_NE(save, nullptr);
    const PixelBuffer8* cell = dlg->menuIcons.Get(24);
    ASSERT_NE(cell, nullptr);
    // The size is settled before memcmp, which reads cell->size bytes from both buffers.
    ASSERT_EQ(save->icon.width, 16);
    ASSERT_EQ(save->icon.height, 16);
    EXPECT_EQ(std::memcmp(save->icon.pixels, cell->pixels, cell->size), 0) << "cell 24 is the save icon";
    // Cells 1 to 28 are drawn; cell 0 is left empty.
    for (int n = 0; n < 29; ++n) {
        const PixelBuffer8* icon = dlg->menuIcons.Get(n);
        ASSERT_NE(icon, nullptr) << n;
        // Counts the pixels whose fourth byte, the alpha, is above 128; a drawn cell needs at
        // least nine of them.
        int opaque = 0;
        for (int y = 0; y < icon->height; ++y)
            for (int x = 0; x < icon->width; ++x) opaque += icon->At(x, y)[3] > 128;
        if (n == 0) {
            EXPECT_EQ(opaque, 0);
        }
        else EXPECT_GT(opaque, 8) << "cell " << n;
    }
}
