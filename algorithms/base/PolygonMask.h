#pragma once
// Fills a closed polygon with integer vertices into an 8-bit mask: the
// even-odd rule, anti-aliased edges from 3 x 3 samples a pixel.
#include <cstddef>
#include <cstdint>

class MaskBuffer8;

struct PolygonPoint {
    int32_t x = 0;
    int32_t y = 0;
};

inline constexpr int32_t kPolygonFillFailed = static_cast<int32_t>(0x80004005u);

// The outline is closed explicitly (the first point equals the last) and
// has at least 4 points; the mask, already allocated, is cleared and then
// drawn.  Points may lie outside the mask.  Returns 0, or
// kPolygonFillFailed (nothing written) for an open outline, fewer than 4
// points or a mask without pixels.  Each pixel gets 28 n + 3 for its n
// inside samples (0 when none).
int32_t FillPolygonMask(const PolygonPoint* points, size_t count, MaskBuffer8* mask);
