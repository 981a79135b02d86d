#pragma once
// The album's 3D hand-off served by the 3D merge dialog (dialogs/merge/):
// the shell cannot see the dialogs, so the program joins them here.
#include <memory>

#include "shell/album/MultiPhotoActions.h"

// A new 3D merge dialog for one pair.
std::unique_ptr<StereoMergeHandOff> MakeStereoMergeDialog();
