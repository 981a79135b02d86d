/*
 * Shrinks a picture in one direction by taking out seams, connected paths of low energy, found on
 * a half-size grey grid. The analysis numbers grid points in the order their seams are removed,
 * once for columns and once, on transposed grids, for rows. A build then drops the points with low
 * numbers and averages their pixels into the neighbours that stay. The two order tables outlive a
 * run and are used again while the half sizes match, so an analysis can come first and builds
 * follow.
 */
#include "algorithms/geometry/CContentAwareScale.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/pixels/MaskBuffer8.h"

namespace {

// The energy of an inner grid point from its 3 x 3 grey neighbourhood.
uint8_t EnergyAt(const uint8_t* g, size_t stride, int32_t x, int32_t y)
{
    // Valid for inner points only: the rows above and below and the columns on both sides are
    // read.
    const uint8_t* up = g + static_cast<size_t>(y - 1) * stride;
    const uint8_t* mid = up + stride;
    const uint8_t* down = mid + stride;
    // Three bytes sum to at most 765, so a third of a difference fits a byte. A left column of 0s
    // beside a right column of 30s gives 90 / 3 = 30.
    const int left = up[x - 1] + mid[x - 1] + down[x - 1], right = up[x + 1] + mid[x + 1] + down[x + 1];
    const int top = up[x - 1] + up[x] + up[x + 1], bottom = down[x - 1] + down[x] + down[x + 1];
    return static_cast<uint8_t>(std::max(std::abs(left - right) / 3, std::abs(top - bottom) / 3));
}

// Energy raised toward 255 by a protect mask value.
uint8_t Protected(uint32_t energy, uint32_t m) { return static_cast<uint8_t>(((255 - m) * energy + m * 255) / 255); }

template <class T> std::vector<T> Transposed(const std::vector<T>& v, int32_t w, int32_t h)
{
    // Turns a w x h grid into an h x w one, which lets the vertical seam search find horizontal
    // seams too.
    std::vector<T> t(v.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            t[static_cast<size_t>(x) * static_cast<size_t>(h) + static_cast<size_t>(y)] =
                v[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    return t;
}

// Per channel, the integer mean of count pixels step apart.
void AveragePixels16(const uint16_t* first, ptrdiff_t step, int32_t count, uint16_t* out)
{
    for (int c = 0; c < 4; ++c) {
        uint64_t sum = 0;
        for (int32_t i = 0; i < count; ++i) sum += first[i * step + c];
        // The division needs a count of at least 1; callers pass a run length plus the kept pixel
        // itself.
        out[c] = static_cast<uint16_t>(sum / static_cast<uint64_t>(count));
    }
}

// One line of a build: the kept half-size entries of an order line of n
// entries (those still there after removing orders 1 .. e - 1) each give
// two pixels, sharing out the removed runs half to each neighbour; lines
// are written from the start until `length` pixels.  `pixel(i)` is the
// i-th source pixel of the line, `step` the distance between two.
void BuildLine(const uint16_t* orders, ptrdiff_t orderStep, int32_t n, int32_t e, const uint16_t* line,
               ptrdiff_t step, uint16_t* out, ptrdiff_t outStep, int32_t length)
{
    // Order 0 marks a point that no seam took, so it is kept whatever e is.
    const auto removed = [&](int32_t k) {
        const uint16_t o = orders[k * orderStep];
        return o >= 1 && o < e;
    };
    int32_t written = 0, before = 0;
    for (int32_t k = 0; k < n && written < length; ++k) {
        if (removed(k)) {
            ++before;
            continue;
        }
        int32_t after = 0;
        while (k + 1 + after < n && removed(k + 1 + after)) ++after;
        // Orders 0, 1, 1, 0 with e = 3 turn 8 pixels into 4: pixel 0, the mean of 1..3, the mean
        // of 4..6, and pixel 7. A removed run at either end of the line has a neighbour on one
        // side only, so its outer half is left out.
        AveragePixels16(line + (2 * k - before) * step, step, before + 1, out + written * outStep);
        // An odd length ends after the first pixel of a pair.
        if (++written < length) {
            AveragePixels16(line + (2 * k + 1) * step, step, after + 1, out + written * outStep);
            ++written;
        }
        before = 0;
    }
}

}  // namespace

void CContentAwareScale::FreeSeamTables()
{
    // Clearing alone keeps the capacity, so the vectors are also asked to shrink. The zeroed half
    // sizes no longer match a picture of two or more pixels a side, which makes Run analyse again.
    m_columnOrders.clear();
    m_columnOrders.shrink_to_fit();
    m_rowOrders.clear();
    m_rowOrders.shrink_to_fit();
    m_halfW = m_halfH = 0;
}

bool CContentAwareScale::MakeHalfGray(const PixelBuffer16& src)
{
    const int32_t hw = m_halfW, hh = m_halfH;
    m_grey.assign(static_cast<size_t>(hw) * static_cast<size_t>(hh), 0);
    // Integer weights of 3, 6 and 1 tenths for channels 2, 1 and 0; the result stays within 16
    // bits.
    const auto g = [](const uint16_t* p) { return (3 * static_cast<uint32_t>(p[2]) + 6 * static_cast<uint32_t>(p[1]) + p[0]) / 10; };
    return RunRows(this, hh, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            // Each grid point covers a 2 x 2 pixel block, so an odd last row or column has no part
            // in the analysis.
            const uint16_t* a = src.Row(2 * y);
            const uint16_t* b = src.Row(2 * y + 1);
            uint8_t* out = m_grey.data() + static_cast<size_t>(y) * static_cast<size_t>(hw);
            // The shift by 10 is the mean of four (2 bits) and the step from 16 to 8 bits (8 bits)
            // in one: 4 * 65535 >> 10 is 255.
            for (int32_t x = 0; x < hw; ++x)
                out[x] = static_cast<uint8_t>((g(a + 8 * x) + g(a + 8 * x + 4) + g(b + 8 * x) + g(b + 8 * x + 4)) >> 10);
        }
        return 1;
    }, 16) != 0;
}

bool CContentAwareScale::ComputeEnergy()
{
    const int32_t hw = m_halfW, hh = m_halfH;
    // The outer points have no full neighbourhood and keep this 0.
    m_energy.assign(m_grey.size(), 0);
    return RunRows(this, hh, [&](int32_t first, int32_t end) {
        for (int32_t y = std::max(first, 1); y < std::min(end, hh - 1); ++y)
            for (int32_t x = 1; x < hw - 1; ++x)
                m_energy[static_cast<size_t>(y) * static_cast<size_t>(hw) + static_cast<size_t>(x)] =
                    EnergyAt(m_grey.data(), static_cast<size_t>(hw), x, y);
        return 1;
    }, 16) != 0;
}

void CContentAwareScale::ApplyProtectMask(std::vector<uint8_t>& protect)
{
    // The mask is sampled at every second pixel, not averaged. Its half-size copy is handed back
    // because the seam search recomputes energies from grey and must apply the protection again.
    const MaskBuffer8& mask = *params.protectMask;
    protect.assign(m_energy.size(), 0);
    for (int32_t y = 0; y < m_halfH; ++y) {
        const uint8_t* m = mask.Row(2 * y);
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(m_halfW);
        for (int32_t x = 0; x < m_halfW; ++x) {
            protect[base + static_cast<size_t>(x)] = m[2 * x];
            // Mask 0 leaves the energy alone and 255 forces it to 255; energy 100 under mask 128
            // becomes 177.
            m_energy[base + static_cast<size_t>(x)] = Protected(m_energy[base + static_cast<size_t>(x)], m[2 * x]);
        }
    }
}

bool CContentAwareScale::FindSeams(std::vector<uint8_t>& grey, std::vector<uint8_t>& energy,
                                   std::vector<uint8_t>& protect, int32_t width, int32_t height, int32_t target,
                                   std::vector<uint16_t>& orders, int32_t progressEnd)
{
    // The stride stays at the full width while rows close up to the left, so only the first cw
    // entries of a row are live. The grey, energy and protect grids are used up by the search.
    const size_t stride = static_cast<size_t>(width);
    orders.assign(stride * static_cast<size_t>(height), 0);
    std::vector<uint32_t> M(orders.size());
    // The original column of every grid point still there.
    std::vector<uint16_t> column(orders.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) column[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] = static_cast<uint16_t>(x);
    std::vector<int32_t> seam(static_cast<size_t>(height));
    int32_t cw = width;
    // Each pass removes one point from every row. The test against 0 ends the loop for targets of
    // 0 or less, by which time every point has a number.
    while (cw > target / 2 && cw > 0) {
        // Cumulative energy, top to bottom.
        for (int32_t x = 0; x < cw; ++x) M[static_cast<size_t>(x)] = energy[static_cast<size_t>(x)];
        for (int32_t y = 1; y < height; ++y) {
            const uint32_t* above = M.data() + static_cast<size_t>(y - 1) * stride;
            uint32_t* row = M.data() + static_cast<size_t>(y) * stride;
            const uint8_t* e = energy.data() + static_cast<size_t>(y) * stride;
            for (int32_t x = 0; x < cw; ++x) {
                // A path may move by at most one column per row, so the cheapest of up to three
                // points above is carried down. The sums fit 32 bits: 65535 rows of 255 stay below
                // 17 million.
                uint32_t m = above[x];
                if (x > 0) m = std::min(m, above[x - 1]);
                if (x + 1 < cw) m = std::min(m, above[x + 1]);
                row[x] = m + e[x];
            }
        }
        // The seam ends at the smallest sum of the last row (leftmost).
        const uint32_t* last = M.data() + static_cast<size_t>(height - 1) * stride;
        int32_t x = static_cast<int32_t>(std::min_element(last, last + cw) - last);
        // Numbers start at 1 for the first seam, leaving 0 for points that remain.
        const uint16_t number = static_cast<uint16_t>(width - cw + 1);
        for (int32_t y = height - 1; y >= 0; --y) {
            const size_t base = static_cast<size_t>(y) * stride;
            seam[static_cast<size_t>(y)] = x;
            // The live position is translated to the original column before the row closes up;
            // afterwards that entry belongs to the next point.
            orders[base + column[base + static_cast<size_t>(x)]] = number;
            const size_t tail = static_cast<size_t>(cw - x - 1);
            std::memmove(&grey[base + static_cast<size_t>(x)], &grey[base + static_cast<size_t>(x) + 1], tail);
            std::memmove(&energy[base + static_cast<size_t>(x)], &energy[base + static_cast<size_t>(x) + 1], tail);
            if (!protect.empty())
                std::memmove(&protect[base + static_cast<size_t>(x)], &protect[base + static_cast<size_t>(x) + 1], tail);
            std::memmove(&column[base + static_cast<size_t>(x)], &column[base + static_cast<size_t>(x) + 1], tail * sizeof(uint16_t));
            if (y == 0) break;
            // Step to the row above.
            const uint32_t* a = M.data() + base - stride;
            // M is not closed up, so its positions still fit the grid as it was when this pass
            // began. With one column left there is no neighbour to compare, and a[1] would be
            // outside the live part.
            if (cw == 1) {
                // stay
            } else if (x == 0) {
                // Ties go to the right throughout: sums 5, 3, 3 above a middle point move the path
                // right, and equal sums at the left edge do too.
                if (!(a[0] < a[1])) x = 1;
            } else if (x == cw - 1) {
                if (a[x - 1] < a[x]) x -= 1;
            } else if (a[x - 1] < a[x]) {
                x = a[x - 1] < a[x + 1] ? x - 1 : x + 1;
            } else if (a[x] >= a[x + 1]) {
                x += 1;
            }
        }
        --cw;
        // The energy beside the seam, from the grid as it now is (its
        // border stays 0), protected where the mask says so.
        for (int32_t y = 1; y < height - 1; ++y) {
            // This waits until the whole seam is out, because an energy reads the rows above and
            // below. Taking out column 4 makes columns 3 and 4 of the shorter row new neighbours,
            // so those two are computed again.
            const int32_t sx = seam[static_cast<size_t>(y)];
            for (int32_t ux : {sx - 1, sx}) {
                if (ux <= 0 || ux >= cw - 1) continue;
                const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(ux);
                energy[at] = Protected(EnergyAt(grey.data(), stride, ux, y), protect.empty() ? 0 : protect[at]);
            }
        }
        if (cw % 100 == 0) {
            // Progress climbs over the 45 points before progressEnd: width 1000 with 500 left and
            // an end of 55 gives 55 - 22 = 33. Cancelling is noticed at these same steps, and
            // leaves the orders incomplete.
            SetProgress(progressEnd - 45 * cw / std::max(width, 1));
            if (CheckCancel()) return false;
        }
    }
    return true;
}

bool CContentAwareScale::Analyse(const PixelBuffer16& src)
{
    // The half sizes are set before the tables exist, so a caller must free the tables when this
    // fails.
    FreeSeamTables();
    m_halfW = src.width / 2;
    m_halfH = src.height / 2;
    // Seam numbers are 16-bit.
    if (m_halfW < 1 || m_halfH < 1 || m_halfW > 65535 || m_halfH > 65535) return false;
    if (!MakeHalfGray(src) || !ComputeEnergy()) return false;
    std::vector<uint8_t> protect;
    if (params.protectMask) ApplyProtectMask(protect);
    SetProgress(10);
    if (CheckCancel()) return false;
    // The search works on copies, as the row search below has to start from the full grids again,
    // not from what the column search left.
    std::vector<uint8_t> grey = m_grey, energy = m_energy, kept = protect;
    std::vector<uint16_t> columns, rows;
    if (!FindSeams(grey, energy, kept, m_halfW, m_halfH, params.width, columns, 55)) return false;
    SetProgress(55);
    std::vector<uint8_t> tg = Transposed(m_grey, m_halfW, m_halfH), te = Transposed(m_energy, m_halfW, m_halfH);
    std::vector<uint8_t> tp = protect.empty() ? protect : Transposed(protect, m_halfW, m_halfH);
    if (!FindSeams(tg, te, tp, m_halfH, m_halfW, params.height, rows, 100)) return false;
    // Both tables are stored only once both searches have succeeded. The row orders are turned
    // back, so both tables are indexed by y * m_halfW + x.
    m_columnOrders = std::move(columns);
    m_rowOrders = Transposed(rows, m_halfH, m_halfW);
    SetProgress(100);
    return true;
}

bool CContentAwareScale::BuildColumns(const PixelBuffer16& src, PixelBuffer16& dst)
{
    // Orders 1 .. e - 1 go, which leaves enough pairs for an odd width too: from 10 pixels to 7, e
    // is 5 - 3 = 2, one point goes and the other four offer 8 pixels.
    const int32_t W = dst.width, e = m_halfW - W / 2;
    return RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            // With an odd height the last pixel row lies beyond the grid and borrows the last grid
            // row: of 9 rows, row 8 uses grid row 3.
            const uint16_t* orders = m_columnOrders.data() + static_cast<size_t>(std::min(m_halfH - 1, y / 2)) * static_cast<size_t>(m_halfW);
            BuildLine(orders, 1, m_halfW, e, src.Row(y), 4, dst.Row(y), 4, W);
        }
        return 1;
    }, 8) != 0;
}

bool CContentAwareScale::BuildRows(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int32_t H = dst.height, e = m_halfH - H / 2;
    // One step serves both pictures because the result has the source's width; it relies on rows
    // following each other without padding.
    const ptrdiff_t rowStep = static_cast<ptrdiff_t>(src.width) * 4;
    // Column by column, in chunks of columns.
    return RunRows(this, dst.width, [&](int32_t first, int32_t end) {
        for (int32_t x = first; x < end; ++x) {
            const uint16_t* orders = m_rowOrders.data() + std::min(m_halfW - 1, x / 2);
            BuildLine(orders, m_halfW, m_halfH, e, src.pixels + static_cast<size_t>(x) * 4, rowStep,
                      dst.pixels + static_cast<size_t>(x) * 4, rowStep, H);
        }
        return 1;
    }, 8) != 0;
}

bool CContentAwareScale::Build(const PixelBuffer16& src, PixelBuffer16& result)
{
    // One build shrinks one direction. A smaller width takes precedence and keeps the source's
    // height; otherwise the width stays and the height changes.
    const bool columns = params.width < src.width;
    if (!result.Create(columns ? params.width : src.width, columns ? src.height : params.height)) return false;
    std::memset(result.pixels, 0, result.size);
    SetProgress(5);
    return columns ? BuildColumns(src, result) : BuildRows(src, result);
}

int CContentAwareScale::Run()
{
    if (m_blockSet) {
        // The mask pointer is carried across the reset, which replaces the whole parameter struct.
        const MaskBuffer8* mask = params.protectMask;
        params = ContentScaleParams{};
        m_block.Read(params, Parameters());
        params.protectMask = mask;
    }
    params.length = 24;
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    const PixelBuffer16* src = Source() ? Source() : dst;
    if (!src->HasPixels()) return 0;
    const MaskBuffer8* mask = params.protectMask;
    if (mask && (!mask->HasPixels() || mask->width != src->width || mask->height != src->height)) return 0;
    const int32_t W = params.width, H = params.height;
    if (!params.analyseOnly) {
        if (W == src->width && H == src->height) {
            if (src != dst && !dst->CopyFrom(*src)) return 0;
            SetProgress(100);
            return 1;
        }
        // Targets a build cannot fill are refused.
        const bool narrower = W < src->width;
        if (W <= 0 || H <= 0) return 0;
        // Two pixels per grid row cannot fill an odd full height: 9 rows have 4 grid rows, enough
        // for 8.
        if (!narrower && (H > src->height || (H == src->height && src->height % 2))) return 0;
    }
    // Tables from an earlier run serve again when the half sizes agree.
    const bool stale = !Analysed() || m_halfW != src->width / 2 || m_halfH != src->height / 2;
    if (params.analyseOnly || stale) {
        if (!Analyse(*src) || WasCancelled()) {
            FreeSeamTables();
            return 0;
        }
        // The tables stay for a later run, and no picture is written.
        if (params.analyseOnly) return 1;
    }
    PixelBuffer16 result;
    // The result is a separate buffer, so a failed or cancelled build leaves the destination as it
    // was.
    if (!Build(*src, result) || WasCancelled()) return 0;
    dst->Swap(result);
    SetProgress(100);
    return 1;
}
