#pragma once
// Tone tables built from the points of a drawn curve: straight lines
// between the points, or a smooth cubic Hermite curve through them.  The
// curve control builds its table here, and so do the quick sharpen commands,
// whose response curves are fixed lists of points.
#include <cstdint>
#include <span>

#include "algorithms/tone/ToneTable.h"

struct CurveTablePoint {
    int32_t x = 0;  // input, 0..65535, rising from point to point
    int32_t y = 0;  // output, 0..65535
};

// The 16-bit build.  Entries below the first point's x are 0, entries from
// the last point's x on hold the last point's y.  Between points: with
// `smooth` and three points or more, the cubic Hermite curve whose slope at
// an inner point is that of the chord of its neighbours and at the end
// points the three-point end formula; otherwise straight lines.  Values are
// clamped to 0..65535 and rounded.  Fewer than two points give an all-zero
// table.
void BuildCurveTable(std::span<const CurveTablePoint> points, bool smooth, ToneTable& table);

// The response curves of the quick sharpen commands, smooth through
// (0, 0), (8000, 16000), (32767, 16000), (65535, 0) for the sharpen, and
// through (0, 0), (500, 2000), (2000, 0), (65535, 0) for the texture sharpen,
// which answers only to small differences.
void BuildSharpenResponse(ToneTable& table);
void BuildTextureSharpenResponse(ToneTable& table);

// The 8-bit view's build: the points are taken to sRGB-encoded levels
// (0..255), the curve is drawn between the levels (smooth or straight, as
// above; past the last point the last point's level, below the first 0) and
// each 16-bit input is encoded, looked up between two levels and decoded
// again.  A segment whose two points fall on one level takes the left
// point's level; every entry lies within 0..65535.
void BuildCurveTable8(std::span<const CurveTablePoint> points, bool smooth, ToneTable& table);
