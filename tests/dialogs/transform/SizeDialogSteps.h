#pragma once
// Script steps shared by the size dialogs' tests (image size, canvas size,
// content-aware resize): a field found by id, typing into the focused field,
// focusing a field with its text selected, a menu choice as its owner gets
// it, and whether a message box is up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ui/DialogHarness.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace sizesteps {

inline CSEditSprite* EditOf(CDialogSprite& d, int id) { return dynamic_cast<CSEditSprite*>(d.GetDlgItem(id)); }

// Types into the focused field as the keyboard would.
inline DialogHarness::Step Type(DialogHarness& h, std::string text)
{
    return [&h, text] {
        for (char c : text) h.window.queue.Post(WM_CHAR, static_cast<uint8_t>(c), 1);
    };
}

// Focuses a field and selects its text, as a click and Ctrl+A would.
inline DialogHarness::Step FocusAll(DialogHarness& h, CDialogSprite& d, int id)
{
    return [&h, &d, id] {
        CSEditSprite* e = EditOf(d, id);
        ASSERT_NE(e, nullptr);
        h.window.SetFocusSprite(e, 0);
        e->SelectAll();
    };
}

inline SpriteMessage MenuCommand(int item)
{
    SpriteMessage m;
    m.id = SPM_MENU_COMMAND;
    m.wParam = item;
    return m;
}

inline bool MessageBoxShown(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }

}  // namespace sizesteps
