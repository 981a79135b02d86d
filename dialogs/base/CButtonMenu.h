#pragma once
// The drop-down of named choices a dialog's push button opens (the curves'
// channel, the hue curves' curve): one item a text key, commands from
// `firstCommand` on, the current choice checked, opened at the button's top
// right.  The menu is the dialog's member and leaves the window with it
// (COwnedMenu).
#include <span>

#include "ui/controls/COwnedMenu.h"

class CDialogSprite;
struct SpriteMessage;

class CButtonMenu : public COwnedMenu {
public:
    // `keys` outlive the menu (a table of the dialog's).
    CButtonMenu(int buttonId, int firstCommand, std::span<const char16_t* const> keys)
        : buttonId_(buttonId), firstCommand_(firstCommand), keys_(keys)
    {
    }

    // Creates the menu on the dialog's window (menu id, z level) and gives
    // the button its drop-down mark.  0 when the window or the button is
    // missing or the menu cannot be made.
    int Attach(CDialogSprite& dialog, int menuId, int zLevel);
    // Hands on a message of the dialog: the button's command opens the menu
    // with choice `current` checked; a command of one of the items sets
    // `chosen` to its choice.  1 when the message was the menu's (chosen
    // stays -1 unless an item was chosen), else 0.
    int Handle(CDialogSprite& dialog, const SpriteMessage& msg, int current, int& chosen);

private:
    void Open(CDialogSprite& dialog, int current);

    int buttonId_, firstCommand_;
    std::span<const char16_t* const> keys_;
};
