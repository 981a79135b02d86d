/*
 * Lists the favourite folders and renames or deletes the selected one directly in the
 * application's settings. A row number is also the index in the favourites vector, so every change
 * is followed by FillList to bring the two back in step. OnInitDialog copies the vector before any
 * change can happen, and OnCancel puts that copy back.
 */
#include "shell/album/CFavManageDlg.h"

#include <algorithm>
#include <string>

#include "platform/system/WideString.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"

int CFavManageDlg::OnInitDialog()
{
    openedWith = AppData().favorites;
    // The pointer stays null when the control is missing or of another type; FillList and
    // SelectedRow both allow for that.
    list = dynamic_cast<CFlatSimpleList*>(GetDlgItem(kListId));
    if (list) FillList(0);
    if (log && list) {
        auto centre = [](CSprite* s) {
            if (!s) return std::string("-1,-1");
            const SPoint p = s->PointToWindow(SPoint{s->Width() / 2, s->Height() / 2});
            return std::to_string(p.x) + "," + std::to_string(p.y);
        };
        const SPoint rows = list->PointToWindow(SPoint{0, 0});
        log("favourites dialog: rows=" + std::to_string(rows.x) + "," + std::to_string(rows.y) +
            " row=" + std::to_string(list->rowHeight) + " rename=" + centre(GetDlgItem(kRenameId)) +
            " delete=" + centre(GetDlgItem(kDeleteId)) + " ok=" + centre(GetDlgItem(1)));
    }
    return 1;
}

void CFavManageDlg::FillList(int select)
{
    if (!list) return;
    list->DeleteAllItems();
    const std::vector<FavoriteFolder>& favorites = AppData().favorites;
    for (const FavoriteFolder& f : favorites) list->AddItem(FavoriteName(f), nullptr);
    list->RebuildRows();
    // With no favourites the upper bound below would be -1, which clamp does not accept.
    if (favorites.empty()) return;
    // After deleting the last of three rows, select is 2 and becomes 1, the new last row.
    select = std::clamp(select, 0, static_cast<int>(favorites.size()) - 1);
    list->SelectRow(select, 1, 0);
}

int CFavManageDlg::SelectedRow()
{
    const int row = list ? list->SelectedItemIndex() : -1;
    // A row beyond the vector counts as no selection, which keeps the indexing in OnCommand within
    // bounds.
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
        // The prompt edits a copy, so a dismissed prompt leaves the favourite as it was.
        std::u16string name = FavoriteName(AppData().favorites[size_t(row)]);
        if (log) log("favourites dialog: naming row " + std::to_string(row));
        if (PromptForText(name, kNameUnits, UITextOr(u"AddFav2", u"Add favourite"),
                          UITextOr(u"AddFavTip", u"Name of the favourite:"), -1, -1)) {
            RenameFavoriteFolder(size_t(row), name);
            FillList(row);
            if (log) log("favourites dialog: row " + std::to_string(row) + " renamed " + ToUtf8(name));
        }
        return;
    }
    if (id == kDeleteId && row >= 0) {
        // The erased index comes back, so the selection falls on the favourite that moved up into
        // its place.
        FillList(static_cast<int>(EraseFavorite(size_t(row), size_t(row) + 1)));
        if (log) log("favourites dialog: row " + std::to_string(row) + " deleted");
        return;
    }
    // Rename and Delete without a selected row also end up here.
    CDialogSprite::OnCommand(id);
}

void CFavManageDlg::OnCancel()
{
    AppData().favorites = openedWith;
    CDialogSprite::OnCancel();
}
