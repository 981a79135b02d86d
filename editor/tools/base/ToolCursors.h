#pragma once
// The program's own cursors for the editing tools; the loader is shared with
// the dialogs (ui/window/input/ProgramCursor.h).
#include "ui/window/input/ProgramCursor.h"

// Shown while a tool draws its own cursor sprite.
constexpr int kToolDrawsCursor = 138;
