#pragma once
// A popup menu held as a member by its owner (a dialog, a page, a list, a
// view).  While it is open the menu is a layer of the window and on its
// modal stack; the window must forget it before its storage goes, not at
// the next frame, which would find it freed.  Withdraw() takes it off both
// at once; the destructor withdraws it too, so no owner leaves a freed menu
// in the window.
#include "ui/controls/CSMenu.h"

class COwnedMenu : public CSMenu {
public:
    COwnedMenu() = default;
    ~COwnedMenu() override;

    // Off the window's modal stack and out of its layers, under the window
    // lock; nothing while the menu was never created on a window.
    void Withdraw();
};
