#pragma once
// The program's own cursors for the editing tools; the loader is shared with
// the dialogs (ui/window/ProgramCursor.h).
#include "ui/window/ProgramCursor.h"

// Shown while a tool draws its own cursor sprite.
constexpr int kToolDrawsCursor = 138;
