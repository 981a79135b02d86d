// The dialog table against the editor's launchers: every launcher command
// has an opener or stands in the list of dialogs still to come, never both,
// and the program's editor pages register exactly the table's openers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "app/CSEditPageFactory.h"
#include "app/DialogTable.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "platform/window/FakeWindowBackend.h"
#include "shell/WindowTestHome.h"
#include "shell/catalog/PhotoDatabase.h"
#include "shell/window/ApplicationData.h"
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
