#pragma once
// The favourites' management dialog: the list of favourite folders by name,
// with Rename and Delete for the selected row.  Changes apply to the
// settings at once; Cancel brings back the list the dialog opened with.
#include <functional>
#include <string>
#include <vector>

#include "shell/album/ApplicationData.h"
#include "ui/dialogs/CDialogSprite.h"

class CFlatSimpleList;

class CFavManageDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 130;
    static constexpr int kListId = 1004;
    static constexpr int kRenameId = 1006;
    static constexpr int kDeleteId = 1007;
    static constexpr int kNameUnits = 31;

    int OnInitDialog() override;
    void OnCommand(int id) override;
    void OnCancel() override;

    // Lists the favourites and selects row `select` (clamped; none when the
    // list is empty).
    void FillList(int select = 0);
    // The selected row, which is the favourite's index; -1 for none.
    int SelectedRow();
    // Removes favourites first up to last (exclusive); returns first.
    size_t EraseFavorite(size_t first, size_t last);

    CFlatSimpleList* list = nullptr;
    std::vector<FavoriteFolder> openedWith;
    // Reports where the rows and buttons lie in the window (the program's
    // trace, which the end-to-end tests read).
    std::function<void(const std::string&)> log;
};
