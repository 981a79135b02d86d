#pragma once
// One selection saved under a name, owned by its document.
#include <cstdint>
#include <string_view>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"

struct SavedMask {
    MaskBuffer8 mask;          // the selection cropped to its non-zero values
    char16_t name[32] = {};
    int32_t x = 0;             // canvas position of the cropped mask's top-left pixel
    int32_t y = 0;
    PixelBuffer8 preview;      // the mask panel's picture of it; never written to files
    int32_t canvasWidth = 0;   // canvas size when the mask was saved
    int32_t canvasHeight = 0;

    // Deep copy of everything, preview included.  1 or 0.
    int CopyFrom(const SavedMask& other);

    // Clears the canvas-sized mask and copies the saved mask into it at its
    // own offset, clipped to the canvas.  0 when the canvas mask has no
    // pixels (nothing changes then); a saved mask without pixels leaves the
    // canvas mask cleared.
    static int CopyToCanvasMask(MaskBuffer8& canvasMask, const SavedMask& saved);

    // Takes the non-zero box of a canvas-sized mask (its pixels, x and y)
    // and builds the preview for the recorded canvas size.  0 for no mask,
    // no selected pixel, or no memory.
    int CropFrom(const MaskBuffer8* canvasMask);
    // The preview: at most 40 x 40 for the canvas, each pixel the average of
    // 2 x 2 samples of the mask (grey, opaque), transparent where no sample
    // falls on the mask.  0 only when it cannot be allocated.
    int BuildPreview();
};

inline constexpr int kMaskPreviewSide = 40;

class CBVDoc;
// Keeps the document's selection as the saved mask of that name: a mask of
// the same name is refilled in place, else a record is appended.  Names of
// 31 units or more keep 29 and "..".  With nothing selected nothing is
// stored and a same-named mask is removed.  1 when stored.  Takes the
// document's lock.
int StoreSelectionAsMask(CBVDoc& doc, std::u16string_view name);
