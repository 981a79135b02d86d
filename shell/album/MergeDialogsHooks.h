#pragma once
// The album's two merge dialogs (HDR from exposures, a 3D pair) live in
// dialogs/, above the shell: the program sets these factories at start
// (app/) and the album page takes them when the main window makes it.
// Unset, the "Merge to HDR" and "Make a 3D picture" commands rest disabled.
#include <functional>
#include <memory>

#include "shell/album/MultiPhotoActions.h"

struct MergeDialogHooks {
    std::function<std::unique_ptr<HdrMergeHandOff>()> hdr;
    std::function<std::unique_ptr<StereoMergeHandOff>()> stereo;
};

MergeDialogHooks& MergeDialogs();
