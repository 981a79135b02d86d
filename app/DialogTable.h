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

// Launcher commands whose dialog is not built yet: with no opener
// registered, the editor greys their menu items and wizard tiles.  Each dialog that lands takes its
// command from here into DialogTable (a test holds every launcher to one of
// the two).
std::span<const int> DialogsToCome();
