/*
 * Answers key queries from the modifiers stored by SetHandledModifiers, or live through
 * IsKeyDownNow, and supplies the default message output.
 */
#include "platform/window/WindowBackend.h"

#include <cstdio>

#include "platform/system/WideString.h"
#include "platform/window/VirtualKeys.h"

bool WindowBackend::IsKeyDown(uint32_t vk) const
{
    // Loaded once, so the check for kModifiersUnknown and the bit tests use one value even if
    // SetHandledModifiers exchanges it meanwhile.
    const int32_t handled = handledModifiers_.load();
    if (handled != kModifiersUnknown) {
        switch (vk) {
        case VK_SHIFT: return (handled & kModifierShift) != 0;
        case VK_CONTROL: return (handled & kModifierCtrl) != 0;
        case VK_MENU: return (handled & kModifierAlt) != 0;
        default: break;
        }
    }
    return IsKeyDownNow(vk);
}

void WindowBackend::ShowSystemMessage(const std::u16string& title, const std::u16string& text)
{
    std::fprintf(stderr, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
}
