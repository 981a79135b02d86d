/*
 * Copies saved selections, either whole or back into a mask the size of the canvas, where the
 * overlap of both rectangles is worked out first and then copied row by row.
 */
#include "core/SavedMask.h"

#include <algorithm>
#include <cstring>

int SavedMask::CopyFrom(const SavedMask& other)
{
    if (this == &other) return 1;
    if (other.mask.HasPixels()) {
        if (!mask.CopyFrom(other.mask)) return 0;
    } else {
        // A missing mask is copied as missing; otherwise the old pixels would stay under the
        // other's name and offset.
        mask.Free();
    }
    if (other.preview.HasPixels()) {
        if (!preview.CopyFrom(other.preview)) return 0;
    } else {
        preview.Free();
    }
    std::memcpy(name, other.name, sizeof name);
    x = other.x;
    y = other.y;
    canvasWidth = other.canvasWidth;
    canvasHeight = other.canvasHeight;
    return 1;
}

int SavedMask::CopyToCanvasMask(MaskBuffer8& canvasMask, const SavedMask& saved)
{
    if (!canvasMask.HasPixels()) return 0;
    std::memset(canvasMask.pixels, 0, canvasMask.size);
    const MaskBuffer8& m = saved.mask;
    if (!m.HasPixels()) return 1;
    // Canvas columns and rows the saved mask covers, in 64 bits: offsets read
    // from a file may lie far outside.
    const int64_t x0 = std::max<int64_t>(0, saved.x), y0 = std::max<int64_t>(0, saved.y);
    const int64_t x1 = std::min<int64_t>(canvasMask.width, int64_t{saved.x} + m.width);
    const int64_t y1 = std::min<int64_t>(canvasMask.height, int64_t{saved.y} + m.height);
    // Must come before the copy, whose length x1 - x0 would turn huge as a size_t if negative.
    if (x0 >= x1 || y0 >= y1) return 1;
    for (int64_t y = y0; y < y1; ++y) {
        // With saved.x = -3 and a mask 10 wide, x0 is 0 and x1 is 7, so copying starts at mask
        // column 3.
        const uint8_t* src = m.Row(static_cast<int32_t>(y - saved.y)) + (x0 - saved.x);
        std::memcpy(canvasMask.Row(static_cast<int32_t>(y)) + x0, src, static_cast<size_t>(x1 - x0));
    }
    return 1;
}
