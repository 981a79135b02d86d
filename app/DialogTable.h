#pragma once
// The dialogs behind the editor's launcher commands, one row each: the
// command and the function that runs its dialog.  CSEditPageFactory walks
// the rows into the editor's dialog registry at start, so a new dialog is one
// row here (and its header's include), not an edit of the factory.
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
