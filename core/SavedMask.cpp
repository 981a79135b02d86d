#include "core/SavedMask.h"

#include <cstring>

int SavedMask::CopyFrom(const SavedMask& other)
{
    if (this == &other) return 1;
    if (other.mask.HasPixels()) {
        if (!mask.CopyFrom(other.mask)) return 0;
    } else {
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
