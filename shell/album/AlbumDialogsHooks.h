#pragma once
// The dialogs the album's photo commands open that live above the shell
// (output/), reached through hooks that the program sets at start (app/).
// Unset, the commands rest disabled (library tests).
#include <functional>
#include <string>
#include <vector>

#include "core/metadata/BatchFileRecord.h"

class CSprite;

struct AlbumDialogHooks {
    // (parent, the selected photos, the first photo's folder) -> 1 when the
    // batch ran.
    std::function<int(CSprite* parent, std::vector<BatchFileRecord>& records, const std::u16string& folder)> batch;
    // (parent, the selected photos) -> 1 when the rename dialog was
    // confirmed.
    std::function<int(CSprite* parent, std::vector<RenameEntry>& entries)> rename;
    // (parent, the paths of the selected photos, neither folders nor RAW
    // files) -> 1 when the pages were printed.
    std::function<int(CSprite* parent, std::vector<std::u16string>& paths)> batchPrint;
};

AlbumDialogHooks& AlbumDialogs();
