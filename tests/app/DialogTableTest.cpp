// The dialog table against the editor's launchers: every launcher command
// has an opener or stands in the list of dialogs still to come, never both,
// and the program's editor pages register exactly the table's openers; and
// the table of the other dialog hooks against the registries it fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/CSEditPageFactory.h"
#include "app/DialogTable.h"
#include "dialogs/base/CFilterDialog.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "support/FakeWindowBackend.h"
#include "shell/WindowTestHome.h"
#include "shell/album/AlbumDialogsHooks.h"
#include "shell/album/MergeDialogsHooks.h"
#include "shell/catalog/SearchDialogsHooks.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/CBrisvaneDlg.h"
#include "support/TestSupport.h"

TEST(DialogTable, EveryLauncherHasAnOpenerOrIsStillToCome)
{
    std::set<int> opened, toCome;
    for (const DialogTableRow& row : DialogTable()) {
        EXPECT_TRUE(row.open) << row.command;
        EXPECT_TRUE(opened.insert(row.command).second) << "twice in the table: " << row.command;
        EXPECT_NE(FindEditorLauncher(row.command), nullptr) << "no launcher for " << row.command;
    }
    for (int command : DialogsToCome()) {
        EXPECT_TRUE(toCome.insert(command).second) << "twice in the list to come: " << command;
        EXPECT_EQ(opened.count(command), 0u) << "has an opener and is still to come: " << command;
    }
    for (const EditorLauncherRow& row : EditorLauncherTable())
        EXPECT_TRUE(opened.count(row.command) || toCome.count(row.command))
            << row.dialogClass << " (" << row.command << ") has no opener and is not listed as to come";
}

TEST(DialogTable, TheEditorPagesRegisterEveryRow)
{
    testsupport::ScopedTempDir dir;
    windowtest::PrepareHome(dir);
    ASSERT_EQ(InitApplicationData(), 1);
    ClearPhotoDatabase();
    {
        FakeWindowBackend backend{1280, 800, 96};
        CBrisvaneDlg window(&backend);
        ScopedEditorDialogs dialogs;
        CSEditPageFactory pages(window);
        for (const DialogTableRow& row : DialogTable())
            EXPECT_TRUE(EditorDialogs().launchers.count(row.command)) << row.command;
        for (int command : DialogsToCome()) EXPECT_FALSE(EditorDialogs().launchers.count(command)) << command;
    }
    ClearPhotoDatabase();
    windowtest::RestoreHome();
}

// Every hook of the five registries has its row: a registry holds only its
// hooks (std::function, all of one size) and, for the editor, the launchers'
// map, so its size counts them; a hook added without a row fails here.
TEST(DialogTable, EveryHookOfTheRegistriesHasARow)
{
    std::map<DialogRegistry, size_t> rows;
    std::set<std::pair<DialogRegistry, std::string>> named;
    for (const DialogHookRow& row : DialogHookTable()) {
        ++rows[row.registry];
        EXPECT_TRUE(named.insert({row.registry, row.hook}).second) << "twice in the table: " << row.hook;
    }
    constexpr size_t kHook = sizeof(std::function<void()>);
    EXPECT_EQ(sizeof(EditorDialogRegistry),
              sizeof(EditorDialogRegistry::launchers) + (rows[DialogRegistry::Editor] + kEditorHooksWithoutRow) * kHook);
    EXPECT_EQ(sizeof(FilterDialogHooks), rows[DialogRegistry::FilterDialogs] * kHook);
    EXPECT_EQ(sizeof(AlbumDialogHooks), rows[DialogRegistry::Album] * kHook);
    EXPECT_EQ(sizeof(SearchDialogHooks), rows[DialogRegistry::Search] * kHook);
    EXPECT_EQ(sizeof(MergeDialogHooks), rows[DialogRegistry::Merge] * kHook);
}

// Installing the table fills every row's hook, and only the registries asked
// for: the editor page factory installs the editor's, the program's start
// the album's.
TEST(DialogTable, InstallingFillsEveryRowOfTheRegistriesAskedFor)
{
    ScopedEditorDialogs editor;
    const FilterDialogHooks filter = GetFilterDialogHooks();
    const AlbumDialogHooks album = AlbumDialogs();
    const SearchDialogHooks search = SearchDialogs();
    const MergeDialogHooks merge = MergeDialogs();
    const auto clearAll = [] {
        EditorDialogs() = {};
        GetFilterDialogHooks() = {};
        AlbumDialogs() = {};
        SearchDialogs() = {};
        MergeDialogs() = {};
    };
    const struct {
        std::initializer_list<DialogRegistry> asked;
    } cases[] = {
        {{DialogRegistry::Editor, DialogRegistry::FilterDialogs}},
        {{DialogRegistry::Album, DialogRegistry::Search, DialogRegistry::Merge}},
        {{DialogRegistry::Editor, DialogRegistry::FilterDialogs, DialogRegistry::Album, DialogRegistry::Search,
          DialogRegistry::Merge}},
    };
    for (const auto& c : cases) {
        clearAll();
        InstallDialogHooks(c.asked);
        const bool editorAsked = std::find(c.asked.begin(), c.asked.end(), DialogRegistry::Editor) != c.asked.end();
        for (const DialogHookRow& row : DialogHookTable()) {
            const bool asked = std::find(c.asked.begin(), c.asked.end(), row.registry) != c.asked.end();
            EXPECT_EQ(row.installed(), asked) << row.hook;
        }
        EXPECT_EQ(EditorDialogs().launchers.size(), editorAsked ? DialogTable().size() : 0u);
    }
    GetFilterDialogHooks() = filter;
    AlbumDialogs() = album;
    SearchDialogs() = search;
    MergeDialogs() = merge;
}
