#pragma once
// The album's HDR hand-off served by the HDR merge dialog (dialogs/merge/):
// the shell cannot see the dialogs, so the program joins them here.
#include <memory>

#include "shell/album/MultiPhotoActions.h"

// A new HDR merge dialog made from its template, or null when it cannot be.
std::unique_ptr<HdrMergeHandOff> MakeHdrMergeDialog();
