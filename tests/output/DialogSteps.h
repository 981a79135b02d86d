#pragma once
// Steps for scripts of tests/ui/DialogHarness.h that reach into nested
// dialogs and menus: the dialog on top, typing, clicks on any sprite, menu
// choices, and a fixture template beside the program's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/controls/CSMenu.h"
#include "ui/DialogHarness.h"

namespace steps {

// The modal layer on top, when it is a T.
template <class T>
T* Top(DialogHarness& h)
{
    return dynamic_cast<T*>(h.window.Modals().Top());
}

// Characters as the keyboard types them into the focused control.
inline void Type(DialogHarness& h, const std::u16string& text)
{
    for (char16_t c : text) h.window.queue.Post(WM_CHAR, c, 1);
}

// Select all (Ctrl+A), erase it and type the new text.
inline void Replace(DialogHarness& h, const std::u16string& text)
{
    h.window.queue.Post(WM_CHAR, 1, 1);
    h.window.queue.Post(WM_KEYDOWN, VK_BACK, 1);
    Type(h, text);
}

// A click in the middle of a sprite, wherever it lies in the window.
inline void Click(DialogHarness& h, const CSprite& s)
{
    const Rect r = s.RectToWindow(Rect(0, 0, s.Width(), s.Height()));
    h.Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

inline std::u16string TextOf(CDialogControl* c)
{
    std::u16string text;
    if (c) c->GetValueText(text, 4096);
    return text;
}

// Chooses a menu item as a click does and draws the closing to its end; the
// choice reaches the owner once the step has returned.
inline void Choose(DialogHarness& h, CSMenu& menu, int index)
{
    menu.ChooseItem(index);
    EXPECT_NE(menu.State(), CSMenu::kIdle) << "nothing chosen";
    for (int i = 0; i < 60 && menu.State() != CSMenu::kIdle; ++i) h.Frame(menu);
    EXPECT_EQ(menu.State(), CSMenu::kIdle) << "the menu did not finish closing";
}

// Adds a template to the program's own (which the harness has loaded).
inline void AddTemplate(int32_t id, std::vector<DialogTemplateItem> items)
{
    std::vector<DialogTemplate> all;
    for (int32_t own : {129, 132, 139, 140}) {
        const DialogTemplate* t = FindDialogTemplate(own);
        ASSERT_NE(t, nullptr) << own;
        all.push_back(*t);
    }
    DialogTemplate t;
    t.id = id;
    t.cx = 260;
    t.cy = 160;
    t.face = u"Tahoma";
    t.caption = u"Fixture";
    t.items = std::move(items);
    all.push_back(std::move(t));
    SetDialogTemplates(std::move(all));
}

}  // namespace steps
