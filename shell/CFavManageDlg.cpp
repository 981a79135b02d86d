/*
 * Lets the user rename and delete favourites, working directly on the shared list in AppData. The
 * dialog keeps a copy from its opening, and OnCancel puts that copy back. Rows and favourites
 * share one order, so a row number serves as the index, and FillList must run after each change to
 * keep them in step.
 */
#include "shell/CFavManageDlg.h"

#include <algorithm>

#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"

int CFavManageDlg::OnInitDialog()
{
    openedWith = AppData().favorites;
    list = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kListId));
    if (list) FillList(0);
    return 1;
}

void CFavManageDlg::FillList(int select)
{
    if (!list) return;
    list->DeleteAllItems();
    const std::vector<FavoriteFolder>& favorites = AppData().favorites;
    for (const FavoriteFolder& f : favorites) list->AddItem(FavoriteName(f), nullptr);
    list->RebuildRows();
    if (favorites.empty()) return;
    // Deleting the last of three rows asks for row 2 of a list that now has two; the clamp selects
    // row 1.
    select = std::clamp(select, 0, static_cast<int>(favorites.size()) - 1);
    list->SelectRow(select, 1, 0);
}

int CFavManageDlg::SelectedRow()
{
    if (!list) return -1;
    const CTreeNode* node = list->GetSelectedNode();
    if (!node) return -1;
    const auto& rows = list->items.children;
    const auto at = std::find(rows.begin(), rows.end(), node);
    if (at == rows.end()) return -1;
    const int row = static_cast<int>(at - rows.begin());
    // A row beyond the favourites is reported as no selection, so OnCommand can index the list
    // without a further test.
    return row < static_cast<int>(AppData().favorites.size()) ? row : -1;
}

size_t CFavManageDlg::EraseFavorite(size_t first, size_t last)
{
    return EraseFavoriteFolders(first, last);
}

void CFavManageDlg::OnCommand(int id)
{
    // Each row is its own favourite, whatever names the others have.
    const int row = SelectedRow();
    if (id == kRenameId && row >= 0) {
        std::u16string name = FavoriteName(AppData().favorites[size_t(row)]);
        if (PromptForText(name, kNameUnits, UITextOr(u"AddFav2", u"Add favourite"),
                          UITextOr(u"AddFavTip", u"Name of the favourite:"), -1, -1)) {
            RenameFavoriteFolder(size_t(row), name);
            FillList(row);
        }
        return;
    }
    if (id == kDeleteId && row >= 0) {
        FillList(static_cast<int>(EraseFavorite(size_t(row), size_t(row) + 1)));
        return;
    }
    CDialogSprite::OnCommand(id);
}

void CFavManageDlg::OnCancel()
{
    AppData().favorites = openedWith;
    CDialogSprite::OnCancel();
}
