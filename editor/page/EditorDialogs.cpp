/*
 * Keeps one program-wide set of dialog openers and tells from it whether a command can open its
 * dialog. Launcher commands are checked through the launcher table and then the registered map,
 * while a few others test their own callbacks.
 */
#include "editor/page/EditorDialogs.h"

#include <utility>

#include "editor/page/EditorCommands.h"

EditorDialogRegistry& EditorDialogs()
{
    static EditorDialogRegistry registry;
    return registry;
}

// An entry holding an empty function counts as unregistered; find avoids inserting one.
const DialogOpener* RegisteredLauncher(int command)
{
    const auto& launchers = EditorDialogs().launchers;
    const auto it = launchers.find(command);
    return it != launchers.end() && it->second ? &it->second : nullptr;
}

bool CommandHasItsDialog(int command)
{
    const EditorDialogRegistry& r = EditorDialogs();
    switch (command) {
    case CMD_WIZARD: return static_cast<bool>(r.wizard);
    case CMD_PHOTO_INFO: return static_cast<bool>(r.photoInformation);
    case CMD_SAVE: return static_cast<bool>(r.save);
    case CMD_PRINT: return static_cast<bool>(r.print);
    // Deleting from the background fills with a colour the user picks.
    case CMD_DELETE_SELECTION: return static_cast<bool>(r.colorPicker);
    // The batch from the history asks, lists the steps, then runs.
    case CMD_APPLY_TO_OTHERS: return r.askImageSizeType && r.makeBatch && r.historyBatch;
    default: return !FindEditorLauncher(command) || RegisteredLauncher(command);
    }
}

// Moves the current registry aside and leaves an empty one, so nested scopes must end in reverse
// order.
ScopedEditorDialogs::ScopedEditorDialogs() : saved_(std::exchange(EditorDialogs(), EditorDialogRegistry{})) {}

ScopedEditorDialogs::~ScopedEditorDialogs() { EditorDialogs() = std::move(saved_); }
