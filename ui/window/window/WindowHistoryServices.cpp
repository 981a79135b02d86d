/*
 * Forwards the history's calls to the render window; windowLock stays held between LockRender and
 * UnlockRender, so the calls must be paired.
 */
#include "ui/window/window/WindowHistoryServices.h"

#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

void WindowHistoryServices::LockRender() { window_.windowLock.lock(); }

void WindowHistoryServices::UnlockRender() { window_.windowLock.unlock(); }

void WindowHistoryServices::ShowBusy() { window_.ShowProgress(Rect()); }

void WindowHistoryServices::HideBusy() { window_.HideProgress(); }

std::u16string WindowHistoryServices::LookupText(std::u16string_view key)
{
    // An empty text counts as missing.
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}
