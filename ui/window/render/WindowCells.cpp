/*
 * Keeps one byte for each cell, nonzero when dirty, and guards it with a mutex once constructed.
 * Take copies and clears the flags under a single hold of the lock, so a concurrent Mark lands
 * either in this frame's list or in the next one's.
 */
#include "ui/window/render/WindowCells.h"

#include <cstring>

#include "ui/sprites/CSprite.h"

WindowCells::WindowCells(int columns, int rows)
{
    cells_.Create(columns, rows);
    std::memset(cells_.pixels, 1, cells_.size);
}

void WindowCells::Mark(const Rect& r)
{
    std::lock_guard<std::mutex> g(lock_);
    MarkCells(cells_, r, 1);
}

void WindowCells::MarkAll()
{
    std::lock_guard<std::mutex> g(lock_);
    std::memset(cells_.pixels, 1, cells_.size);
}

bool WindowCells::IsDirty(int column, int row) const
{
    std::lock_guard<std::mutex> g(lock_);
    return cells_.Row(row)[column] != 0;
}

void WindowCells::Clear(int column, int row)
{
    std::lock_guard<std::mutex> g(lock_);
    cells_.Row(row)[column] = 0;
}

bool WindowCells::Take(int columns, int rows, std::vector<uint8_t>& dirty)
{
    dirty.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    bool anyDirty = false;
    std::lock_guard<std::mutex> g(lock_);
    // columns and rows must not exceed the size the map was made with. With 3 columns, row 2
    // column 1 goes to index 7.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            uint8_t& cell = cells_.Row(r)[c];
            dirty[static_cast<size_t>(r) * columns + c] = cell;
            anyDirty |= cell != 0;
            cell = 0;
        }
    return anyDirty;
}
