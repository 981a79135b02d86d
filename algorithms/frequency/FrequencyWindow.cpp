/*
 * Moves one channel between a band and a transform matrix, turning 16-bit values into 0..255 sRGB
 * numbers on the way in and back on the way out. Filling and storing need the same x0 and slot, so
 * that a filtered window returns to the columns it came from; its mirrored columns and repeated
 * rows are dropped.
 */
#include "algorithms/frequency/FrequencyWindow.h"

#include <algorithm>

#include "algorithms/frequency/FftMatrix.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"

namespace freqwindow {

int32_t MirrorColumn(int32_t x, int32_t width)
{
    if (width <= 1) return 0;
    // Width 5 gives period 8: column 5 reads 3, and column -1 becomes 7 and reads 1. Width 1 would
    // give period 0, hence the early return.
    const int64_t period = 2 * static_cast<int64_t>(width) - 2;
    int64_t r = x % period;
    if (r < 0) r += period;
    return static_cast<int32_t>(r < width ? r : period - r);
}

void FillWindow(FftMatrix& m, const PixelBuffer16& band, int32_t x0, int slot)
{
    const int32_t n = m.n;
    const int32_t w = band.width;
    // The mirrored column of every window column, once per window.
    int32_t columns[1 << FftMatrix::kMaxLog];
    for (int32_t x = 0; x < n; ++x) columns[x] = MirrorColumn(x0 + x, w) * 4 + slot;
    for (int32_t y = 0; y < n; ++y) {
        const uint16_t* src = band.Row(std::min(y, band.height - 1));
        double* row = m.Row(y);
        for (int32_t x = 0; x < n; ++x) row[x] = SrgbEncodeTable[src[columns[x]]];
    }
}

void StoreWindow(const FftMatrix& m, PixelBuffer16& band, int32_t x0, int slot)
{
    const int32_t rows = std::min(m.n, band.height);
    const int32_t first = std::max(0, x0), end = std::min(band.width, x0 + m.n);
    for (int32_t y = 0; y < rows; ++y) {
        const double* row = m.Row(y);
        uint16_t* dst = band.Row(y);
        for (int32_t x = first; x < end; ++x) {
            // The half makes the truncating cast round to nearest: 99.6 becomes 100.
            const double v = row[x - x0] + 0.5;
            // Limited before the conversion to an integer (a NaN counts as 0).
            const int level = v >= 255.0 ? 255 : (v >= 0.0 ? static_cast<int>(v) : 0);
            dst[static_cast<size_t>(x) * 4 + slot] = SrgbDecodeTable[level];
        }
    }
}

}  // namespace freqwindow
