// The favourites' management dialog on the program's template: rename and
// delete act on the selected row, Cancel brings the opening list back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/album/ApplicationData.h"
#include "shell/album/CFavManageDlg.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/views/CSTree.h"

namespace {

// The texts the next prompts will answer with, taken from the front. An empty list stands for a
// user who cancels.
std::vector<std::u16string> g_answers;

// Takes the place of the text prompt. It returns 1 with the text replaced, or 0 with the text
// untouched, and checks that the dialog passes on its own name limit.
int Answer(std::u16string& text, int maxLength, std::u16string_view, std::u16string_view, int, int)
{
    EXPECT_EQ(maxLength, CFavManageDlg::kNameUnits);
    if (g_answers.empty()) return 0;
    text = g_answers.front();
    g_answers.erase(g_answers.begin());
    return 1;
}

std::vector<std::u16string> Names()
{
    std::vector<std::u16string> names;
    for (const FavoriteFolder& f : AppData().favorites) names.push_back(FavoriteName(f));
    return names;
}

// Reads the rows from the tree itself, under the tree lock. Comparing them with Names() shows
// whether the list on screen still follows the stored favourites.
std::vector<std::u16string> Rows(CFavManageDlg& d)
{
    std::vector<std::u16string> rows;
    CriticalLock g(TreeNodeLock());
    for (const CTreeNode* n : d.list->items.children) rows.push_back(n->text);
    return rows;
}

// The favourites are global, so they are cleared at both ends of a test. Two entries share the
// name "Same" and differ in path, which lets the tests tell a lookup by row from a lookup by name.
struct FavManageDlgTest : ::testing::Test {
    void SetUp() override
    {
        // Has to come before Create, which builds the controls from the template.
        RegisterToolkitDialogControls();
        AppData().favorites.clear();
        for (const auto& [name, path] : std::vector<std::pair<std::u16string, std::u16string>>{
                 {u"Trips", u"/t/"}, {u"Same", u"/a/"}, {u"Same", u"/b/"}, {u"Work", u"/w/"}})
            ASSERT_EQ(AddFavoriteFolder(name, path), 1);
        g_textPrompt = Answer;
    }
    void TearDown() override
    {
        g_textPrompt = nullptr;
        g_answers.clear();
        AppData().favorites.clear();
    }
    // Calls OnInitDialog directly and then checks the list pointer, which the tests use without
    // checking it again.
    void Open(CFavManageDlg& d)
    {
        ASSERT_EQ(d.Create(CFavManageDlg::kTemplateId), 1);
        ASSERT_EQ(d.OnInitDialog(), 1);
        ASSERT_NE(d.list, nullptr);
    }
    DialogHarness h;
};

}  // namespace

TEST_F(FavManageDlgTest, RowsActOnTheirOwnFavouriteEvenWhenNamesRepeat)
{
    CFavManageDlg d;
    Open(d);
    EXPECT_EQ(Rows(d), Names());
    EXPECT_EQ(d.SelectedRow(), 0) << "the first row is selected";

    // The second "Same" row renames the second favourite of that name.
    d.list->SelectRow(2, 1, 0);
    g_answers = {u"Beach"};
    d.OnCommand(CFavManageDlg::kRenameId);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Trips", u"Same", u"Beach", u"Work"}));
    EXPECT_EQ(FavoritePath(AppData().favorites[2]), u"/b/");
    EXPECT_EQ(Rows(d), Names());
    EXPECT_EQ(d.SelectedRow(), 2);

    // A cancelled prompt changes nothing.
    d.OnCommand(CFavManageDlg::kRenameId);
    // The first rename used up the only answer, so the prompt returned 0 and the name stays.
    EXPECT_EQ(FavoriteName(AppData().favorites[2]), u"Beach");

    // Delete the first "Same": the other rows stay, the selection with them.
    d.list->SelectRow(1, 1, 0);
    d.OnCommand(CFavManageDlg::kDeleteId);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Trips", u"Beach", u"Work"}));
    // The selection keeps its row number, so it now stands on "Beach", which moved up from row 2.
    EXPECT_EQ(d.SelectedRow(), 1);
    d.list->SelectRow(2, 1, 0);
    d.OnCommand(CFavManageDlg::kDeleteId);
    EXPECT_EQ(d.SelectedRow(), 1) << "the last row is deleted: the one above is selected";

    // OK keeps every change.
    d.OnCommand(1);
    EXPECT_EQ(d.result.load(), 1);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Trips", u"Beach"}));
}

TEST_F(FavManageDlgTest, CancelBringsBackTheListTheDialogOpenedWith)
{
    const std::vector<std::u16string> before = Names();
    CFavManageDlg d;
    Open(d);
    // No row is chosen first, so this renames row 0, the one selected when the dialog opens.
    g_answers = {u"Renamed"};
    d.OnCommand(CFavManageDlg::kRenameId);
    d.list->SelectRow(3, 1, 0);
    d.OnCommand(CFavManageDlg::kDeleteId);
    // The edits are already in the shared list while the dialog is open. Cancel therefore has to
    // put the old list back and cannot just drop pending changes.
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Renamed", u"Same", u"Same"}));
    d.OnCommand(2);
    EXPECT_EQ(d.result.load(), 2);
    EXPECT_EQ(Names(), before) << "names and rows as they were";
    // Row 3 was deleted, so its path has to come back along with its name.
    EXPECT_EQ(FavoritePath(AppData().favorites[3]), u"/w/");
}

TEST_F(FavManageDlgTest, DeletingTheOnlyFavouriteEmptiesTheList)
{
    // Cut before the dialog opens, because the rows are checked against what the list holds at
    // that time. Only "Trips" is left, and it is the row selected.
    AppData().favorites.resize(1);
    CFavManageDlg d;
    Open(d);
    d.OnCommand(CFavManageDlg::kDeleteId);
    EXPECT_TRUE(AppData().favorites.empty());
    EXPECT_TRUE(Rows(d).empty());
    // With no rows left the selection is -1, and the rename below must not use that as an index.
    EXPECT_EQ(d.SelectedRow(), -1);
    d.OnCommand(CFavManageDlg::kRenameId);  // nothing selected: nothing asked
    EXPECT_TRUE(AppData().favorites.empty());
}
