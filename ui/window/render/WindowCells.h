#pragma once
// Which 64 x 64 cells of the render window's image must be composed again:
// marked from any thread as sprites invalidate, taken and cleared at once by
// the frame that composes them (a cell marked meanwhile is kept for the
// next).  The map has a leaf lock of its own: sprites mark cells while they
// hold their locks, and the render thread takes those under the window lock.
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/Rect.h"

class WindowCells {
public:
    // Every cell starts dirty.
    WindowCells(int columns, int rows);

    // The cells a logical rect touches.
    void Mark(const Rect& r);
    void MarkAll();
    bool IsDirty(int column, int row) const;
    void Clear(int column, int row);
    // The flags of the first columns x rows cells, row by row, into `dirty`;
    // those cells are clean afterwards.  Whether any was dirty.
    bool Take(int columns, int rows, std::vector<uint8_t>& dirty);

private:
    MaskBuffer8 cells_;
    mutable std::mutex lock_;
};
