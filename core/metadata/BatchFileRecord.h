#pragma once
// The records the album hands to the batch and rename dialogs.  They live
// here so that the album (shell/) and the dialogs (output/) share them
// without including each other.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

class PhotoMetadata;

// One file handed to the batch dialog.  The history page's batch command
// fills the same record.
struct BatchFileRecord {
    static constexpr size_t kNameUnits = 64;
    std::u16string name;       // shown name, at most kNameUnits units
    std::u16string path;       // in full
    PixelBuffer8 thumbnail;
    std::unique_ptr<PixelBuffer16> image;  // the loaded picture, when its filler has one
    // The photo's metadata set when its filler has one (borrowed: it
    // outlives the run); else it is read from the path.
    const PhotoMetadata* metadata = nullptr;
    uint32_t noScheme = 0;
    uint32_t reserved = 0;
    int32_t status = 0;        // kWaiting, kWorking, kDone or kFailed
    uint32_t raw = 0;
    enum : int32_t { kWaiting = 0, kWorking = 1, kDone = 2, kFailed = -1 };

    // The shown name of a file: its base name (cut to 37 characters and
    // ".." from 39 on) followed by its extension, "photo_01.jpg".
    static std::u16string DisplayNameOf(std::u16string_view path);

    BatchFileRecord();
    ~BatchFileRecord();
    BatchFileRecord(BatchFileRecord&&) noexcept;
    BatchFileRecord& operator=(BatchFileRecord&&) noexcept;
};

// One photo handed to the rename dialog.
struct RenameEntry {
    static constexpr size_t kNameUnits = 256;
    std::u16string path;  // in full
    std::u16string name;  // the item's label, at most kNameUnits units
    std::u16string renamedTo;  // set by the dialog: the new path of a photo it renamed
};
