#pragma once
// One selection saved under a name, owned by its document.
#include <cstdint>

#include "core/MaskBuffer8.h"
#include "core/PixelBuffer8.h"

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
};
