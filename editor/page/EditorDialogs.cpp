#include "editor/page/EditorDialogs.h"

#include <utility>

#include "editor/page/EditorCommands.h"

EditorDialogRegistry& EditorDialogs()
{
    static EditorDialogRegistry registry;
    return registry;
}

const DialogOpener* RegisteredLauncher(int command)
{
    const auto& launchers = EditorDialogs().launchers;
    const auto it = launchers.find(command);
    return it != launchers.end() && it->second ? &it->second : nullptr;
}

bool CommandHasItsDialog(int command) { return !FindEditorLauncher(command) || RegisteredLauncher(command); }

ScopedEditorDialogs::ScopedEditorDialogs() : saved_(std::exchange(EditorDialogs(), EditorDialogRegistry{})) {}

ScopedEditorDialogs::~ScopedEditorDialogs() { EditorDialogs() = std::move(saved_); }
