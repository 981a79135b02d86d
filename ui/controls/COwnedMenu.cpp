/*
 * Withdraws a menu from its window under one hold of windowLock, popping it only if still modal.
 */
#include "ui/controls/COwnedMenu.h"

#include "ui/window/window/CRenderWindow.h"

COwnedMenu::~COwnedMenu() { Withdraw(); }

void COwnedMenu::Withdraw()
{
    if (!window || !serial) return;
    CriticalLock g(window->windowLock);
    if (window->Modals().Contains(this)) window->PopModal(this);
    window->DetachLayer(this);
}
