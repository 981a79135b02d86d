#pragma once
// Every dialog that a lower folder opens through a hook, in one place: the
// dialogs behind the editor's launcher commands (DialogTable: the command and
// the function that runs its dialog) and the other hooks of the editor, the
// filter dialogs, the album, its search side and its merges (DialogHookTable:
// one row a hook).  The program installs them at start (InstallDialogHooks),
// so a new dialog is one row here (and its header's include), not an edit of
// the factory or of the program's start.
#include <initializer_list>
#include <span>

#include "editor/page/EditorDialogs.h"

struct DialogTableRow {
    int command;
    int (*open)(const DialogLaunch& launch);
};

std::span<const DialogTableRow> DialogTable();

// Launcher commands without a dialog: every launcher has one now, so the
// list is empty.  A launcher added before its dialog goes here, and the
// editor greys its menu item and wizard tile until it moves into
// DialogTable (a test holds every launcher to one of the two).
std::span<const int> DialogsToCome();

// The registries of hooks the rows fill.
enum class DialogRegistry {
    Editor,         // EditorDialogs() (editor/page/EditorDialogs.h)
    FilterDialogs,  // GetFilterDialogHooks() (dialogs/base/CFilterDialog.h)
    Album,          // AlbumDialogs() (shell/album/AlbumDialogsHooks.h)
    Search,         // SearchDialogs() (shell/catalog/SearchDialogsHooks.h)
    Merge,          // MergeDialogs() (shell/album/MergeDialogsHooks.h)
};

struct DialogHookRow {
    DialogRegistry registry;
    const char* hook;     // the registry's member
    void (*install)();    // sets it
    bool (*installed)();  // whether it is set
};

std::span<const DialogHookRow> DialogHookTable();

// The hooks the editor's own objects keep (no dialog, so no row): the menu
// catalogue, which CSEditPageFactory registers for its lifetime.
constexpr int kEditorHooksWithoutRow = 1;

// Sets the hooks of every row of these registries; with the editor's, its
// launchers from DialogTable too.  The editor page factory installs the
// editor's and the filter dialogs' as it is made, the program's start the
// album's, the search side's and the merges' before the window is made.
void InstallDialogHooks(std::initializer_list<DialogRegistry> registries);
