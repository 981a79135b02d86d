/*
 * Warps an image of four 16-bit channels through a grid of displacements. SetGrid must have stored
 * a valid grid before Run. Run copies the source into a work buffer and shares its rows out in
 * bands; each band visits the cells beneath it and hands the moved ones to WarpCell. WarpCell
 * reads only the source and writes only the work buffer, which is swapped into the destination
 * once all bands have finished.
 */
#include "algorithms/geometry/CMeshTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool CMeshTransform::SetGrid(std::vector<Displacement> points, int32_t cellSize, int32_t columns, int32_t rows)
{
    // Clearing comes first, so a refused call leaves no grid instead of the previous one.
    ClearGrid();
    if (cellSize <= 0 || columns <= 0 || rows <= 0) return false;
    if (points.size() != static_cast<size_t>(columns) * static_cast<size_t>(rows)) return false;
    m_grid = std::move(points);
    m_cell = cellSize;
    m_columns = columns;
    m_rows = rows;
    return true;
}

void CMeshTransform::ClearGrid()
{
    m_grid.clear();
    m_cell = m_columns = m_rows = 0;
}

bool CMeshTransform::CellMoved(int32_t i, int32_t j) const
{
    // With four zero displacements the interpolation gives zero everywhere, so such a cell can be
    // skipped. The caller keeps i and j below the last grid row and column, as Point does not
    // check them.
    for (int32_t di = 0; di < 2; ++di)
        for (int32_t dj = 0; dj < 2; ++dj) {
            const Displacement& p = Point(i + di, j + dj);
            if (p.dx != 0 || p.dy != 0) return true;
        }
    return false;
}

void CMeshTransform::WarpCell(const PixelBuffer16& src, PixelBuffer16& work, int32_t i, int32_t j, int32_t rowFirst,
                              int32_t rowEnd) const
{
    const int32_t s = m_cell;
    const int64_t x0 = static_cast<int64_t>(j) * s, y0 = static_cast<int64_t>(i) * s;
    const Displacement &a = Point(i, j), &b = Point(i, j + 1), &c = Point(i + 1, j), &d = Point(i + 1, j + 1);
    const int32_t w = src.width, h = src.height;
    static const uint16_t kOutside[4] = {0, 0, 0, 0};
    const auto at = [&src, w, h](int64_t x, int64_t y) {
        return x < 0 || y < 0 || x >= w || y >= h ? kOutside : src.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
    };
    // Rows and columns past the image are cut at its edge.
    const int64_t rFirst = std::max<int64_t>(0, rowFirst - y0), rEnd = std::min<int64_t>(s, rowEnd - y0);
    const int64_t kEnd = std::min<int64_t>(s, w - x0);
    for (int64_t r = rFirst; r < rEnd; ++r) {
        uint16_t* out = work.At(static_cast<int32_t>(x0), static_cast<int32_t>(y0 + r));
        for (int64_t k = 0; k < kEnd; ++k, out += 4) {
            // Interpolates along the cell's upper and lower edges by k, then between the two by r.
            // With s = 4, k = 1, r = 1, b.dx = 8 and the other three 0, the upper edge gives 2 and
            // ex is 2 * 3 / 4 = 1.5.
            const double ex = ((k * b.dx + (s - k) * a.dx) / s * (s - r) + (k * d.dx + (s - k) * c.dx) / s * r) / s;
            const double ey = ((k * b.dy + (s - k) * a.dy) / s * (s - r) + (k * d.dy + (s - k) * c.dy) / s * r) / s;
            const double X = static_cast<double>(x0 + k) + ex, Y = static_cast<double>(y0 + r) + ey;
            // No neighbour inside (or not a number): transparent black.
            if (!(X > -1.0 && X < w && Y > -1.0 && Y < h)) {
                std::memset(out, 0, 4 * sizeof(uint16_t));
                continue;
            }
            // Toward minus infinity, so the fractions stay 0..255.
            const double fxFloor = std::floor(X), fyFloor = std::floor(Y);
            // X = -0.25 gives ix = -1 and fx = 192: column 0 weighs 192 of 256 and the outside the
            // rest, so the border fades out.
            const int64_t ix = static_cast<int64_t>(fxFloor), iy = static_cast<int64_t>(fyFloor);
            const int64_t fx = static_cast<int64_t>((X - fxFloor) * 256), fy = static_cast<int64_t>((Y - fyFloor) * 256);
            const uint16_t *p00 = at(ix, iy), *p10 = at(ix + 1, iy), *p01 = at(ix, iy + 1), *p11 = at(ix + 1, iy + 1);
            for (int ch = 0; ch < 4; ++ch) {
                const int64_t upper = (p00[ch] * (256 - fx) + p10[ch] * fx) >> 8;
                const int64_t lower = (p01[ch] * (256 - fx) + p11[ch] * fx) >> 8;
                out[ch] = static_cast<uint16_t>(std::clamp<int64_t>((upper * (256 - fy) + lower * fy) >> 8, 0, 65535));
            }
        }
    }
}

int CMeshTransform::Run()
{
    PixelBuffer16* dst = Destination();
    if (!dst || m_grid.empty()) return 0;
    const PixelBuffer16* src = Source() ? Source() : dst;
    if (!src->HasPixels()) return 0;
    PixelBuffer16 work;
    if (!work.CopyFrom(*src)) return 0;
    // Only the rows under cells can change.
    const int64_t covered = m_rows >= 2 && m_columns >= 2 ? static_cast<int64_t>(m_rows - 1) * m_cell : 0;
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(covered, src->height));
    const int ok = RunRows(this, rows, [&](int32_t first, int32_t end) {
        // A band may start or end inside a cell: with cells of 32, rows 40 to 69 touch cell rows 1
        // and 2. WarpCell cuts to the band, so bands sharing a cell write different rows.
        for (int32_t i = first / m_cell; i <= (end - 1) / m_cell && i < m_rows - 1; ++i)
            for (int32_t j = 0; j < m_columns - 1; ++j) {
                if (static_cast<int64_t>(j) * m_cell >= src->width) break;
                if (CellMoved(i, j)) WarpCell(*src, work, i, j, first, end);
            }
        return 1;
    }, 4);
    if (!ok || WasCancelled()) {
        if (src != dst) dst->CopyFrom(*src);  // never a half-warped picture
        return 0;
    }
    dst->Swap(work);
    SetProgress(100);
    return 1;
}
