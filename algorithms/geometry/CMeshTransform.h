#pragma once
// Mesh warp: an image warped by a regular grid of displacement vectors.
// Each output pixel takes the source colour at its own position plus the
// displacement interpolated from the four grid points around it; cells
// whose four points are all still stay the source's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithm.h"

class CMeshTransform : public CAlgorithm {
public:
    // One grid point: the source position is the output position plus
    // (dx, dy), in image pixels.
    struct Displacement {
        double dx = 0, dy = 0;
    };

    // Replaces the grid: `columns` x `rows` points, row by row, point
    // (i, j) at image position (j cellSize, i cellSize).  Only while the
    // algorithm thread is idle (the owner waits for it).  False, keeping
    // no grid, when the sizes do not match or are not positive.
    bool SetGrid(std::vector<Displacement> points, int32_t cellSize, int32_t columns, int32_t rows);
    void ClearGrid();
    bool HasGrid() const { return !m_grid.empty(); }

    // 1; 0 without a grid, when memory runs out (the destination is then
    // unchanged) or when cancelled (the destination then holds the source).
    int Run() override;
    // Fills the cell whose top-left point is (i, j), at image position
    // (x0, y0), rows [rowFirst, rowEnd) of the image only, into work.
    void WarpCell(const PixelBuffer16& src, PixelBuffer16& work, int32_t i, int32_t j, int32_t rowFirst,
                  int32_t rowEnd) const;

private:
    const Displacement& Point(int32_t i, int32_t j) const
    {
        return m_grid[static_cast<size_t>(i) * static_cast<size_t>(m_columns) + static_cast<size_t>(j)];
    }
    bool CellMoved(int32_t i, int32_t j) const;

    std::vector<Displacement> m_grid;
    int32_t m_cell = 0, m_columns = 0, m_rows = 0;
};
