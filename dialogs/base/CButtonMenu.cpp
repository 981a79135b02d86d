/*
 * Ties a dialog's push button to a popup menu that is filled anew at each opening. Attach creates
 * the menu and comes first; the dialog then passes its messages to Handle, which opens the menu or
 * turns an item's command back into an index.
 */
#include "dialogs/base/CButtonMenu.h"

#include <string>

#include "ui/controls/CSButton.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/window/CRenderWindow.h"

int CButtonMenu::Attach(CDialogSprite& dialog, int menuId, int zLevel)
{
    auto* button = dynamic_cast<CSButton*>(dialog.GetDlgItem(buttonId_));
    if (!button || !dialog.window || !EnsureCreated(dialog.window, zLevel)) return 0;
    id = menuId;
    button->dropDownMark = 1;
    return 1;
}

int CButtonMenu::Handle(CDialogSprite& dialog, const SpriteMessage& msg, int current, int& chosen)
{
    chosen = -1;
    if (msg.id == SPM_COMMAND && msg.wParam == buttonId_) {
        Open(dialog, current);
        return 1;
    }
    const intptr_t count = static_cast<intptr_t>(keys_.size());
    // Item i carries firstCommand_ + i, as Open assigns it: with a first command of 100 and three
    // keys, 100 to 102 give choices 0 to 2 and 103 is not taken.
    if (msg.id == SPM_MENU_COMMAND && msg.wParam >= firstCommand_ && msg.wParam < firstCommand_ + count) {
        chosen = static_cast<int>(msg.wParam) - firstCommand_;
        return 1;
    }
    return 0;
}

void CButtonMenu::Open(CDialogSprite& dialog, int current)
{
    CDialogControl* button = dialog.GetDlgItem(buttonId_);
    if (!dialog.window || !button) return;
    Release(0);  // empties it
    for (size_t i = 0; i < keys_.size(); ++i)
        AddItem(nullptr, firstCommand_ + int(i), std::u16string(UIText(keys_[i])).c_str(), nullptr);
    CheckItem(firstCommand_ + current, true);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    dialog.window->PopupMenu(this, true, true, &dialog, r.right, r.top);
}
