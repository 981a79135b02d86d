#pragma once
// The two dialogs of the album's search side, reached through hooks that the
// program sets at start (app/): the add-catalogue dialog, which edits a
// catalogue's name and conditions, and the scan-scope dialog, which chooses
// the folders the photo scan covers.  Unset, neither opens (library tests).
#include <functional>
#include <string>

#include "shell/catalog/SearchCriteria.h"

class CSprite;

struct SearchDialogHooks {
    // (parent, the conditions to edit, the name to edit) -> 1 on OK.
    std::function<int(CSprite* parent, SearchCriteria& block, std::u16string& name)> addCatalog;
    // (parent) -> 1 on OK (the scope then stored and handed to the scan).
    std::function<int(CSprite* parent)> searchScope;
};

SearchDialogHooks& SearchDialogs();
