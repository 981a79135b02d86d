#include "platform/window/WindowBackend.h"

#include <cstdio>

#include "platform/system/WideString.h"

void WindowBackend::ShowSystemMessage(const std::u16string& title, const std::u16string& text)
{
    std::fprintf(stderr, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
}
