/*
 * Turns a short list of control points into a full 16-bit lookup table, either with straight
 * segments or with a smooth cubic through the points. The two response builders feed fixed point
 * lists through the same smooth path. The table is zeroed first, so a rejected list leaves it all
 * zero.
 */
#include "algorithms/CurveTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace {

// Slope of the line from a to b. The x values must differ, which the strictly rising check in
// BuildCurveTable guarantees.
double Chord(const CurveTablePoint& a, const CurveTablePoint& b)
{
    return static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
}

uint16_t Clamp16(double v)
{
    // Clamping comes before the rounding, so 65535 plus a half still truncates to 65535 and cannot
    // wrap to 0.
    v = std::clamp(v, 0.0, 65535.0);
    return static_cast<uint16_t>(static_cast<int32_t>(v + 0.5));
}

constexpr std::array<CurveTablePoint, 4> kSharpenPoints = {
    CurveTablePoint{0, 0}, CurveTablePoint{8000, 16000}, CurveTablePoint{32767, 16000}, CurveTablePoint{65535, 0}};
constexpr std::array<CurveTablePoint, 4> kTexturePoints = {
    CurveTablePoint{0, 0}, CurveTablePoint{500, 2000}, CurveTablePoint{2000, 0}, CurveTablePoint{65535, 0}};

}  // namespace

void BuildCurveTable(std::span<const CurveTablePoint> points, bool smooth, ToneTable& table)
{
    table.fill(0);
    const size_t n = points.size();
    if (n < 2) return;
    // Points outside 0..65535 or out of order would index past the table.
    for (size_t k = 0; k < n; ++k) {
        if (points[k].x < 0 || points[k].x > 65535) return;
        if (k > 0 && points[k].x <= points[k - 1].x) return;
    }
    const CurveTablePoint& last = points[n - 1];
    // The segment loops stop just before their right-hand point, so this fill supplies the last
    // point itself and holds its value to the table's end. Entries before the first point stay 0.
    std::fill(table.begin() + last.x, table.end(), Clamp16(last.y));

    if (smooth && n >= 3) {
        std::vector<double> m(n);
        // End slopes extrapolate from the nearest chord and the one spanning two segments. For the
        // sharpen points the chords are 2 and about 0.488, giving a start slope of about 2.756.
        m[0] = 1.5 * Chord(points[0], points[1]) - 0.5 * Chord(points[0], points[2]);
        m[n - 1] = 1.5 * Chord(points[n - 2], points[n - 1]) - 0.5 * Chord(points[n - 3], points[n - 1]);
        for (size_t k = 1; k + 1 < n; ++k) m[k] = Chord(points[k - 1], points[k + 1]);
        for (size_t k = 0; k + 1 < n; ++k) {
            const CurveTablePoint& p0 = points[k];
            const CurveTablePoint& p1 = points[k + 1];
            const double d = p1.x - p0.x;
            for (int32_t a = p0.x; a < p1.x; ++a) {
                const double t = (a - p0.x) / d, u = 1.0 - t;
                // Cubic Hermite blend of both end values and slopes; d converts slopes per x unit
                // to slopes per segment. It can overshoot: past x = 2000 the texture curve dips
                // below zero, and Clamp16 holds it at 0.
                const double v = (1 + 2 * t) * u * u * p0.y + t * u * u * d * m[k] + t * t * (3 - 2 * t) * p1.y +
                                 t * t * (t - 1) * d * m[k + 1];
                table[static_cast<size_t>(a)] = Clamp16(v);
            }
        }
        return;
    }
    // Straight segments also serve a smooth request with only two points.
    for (size_t k = 0; k + 1 < n; ++k) {
        const CurveTablePoint& p0 = points[k];
        const CurveTablePoint& p1 = points[k + 1];
        const double d = p1.x - p0.x;
        for (int32_t a = p0.x; a < p1.x; ++a) {
            const double t = (a - p0.x) / d;
            table[static_cast<size_t>(a)] = Clamp16((1 - t) * p0.y + t * p1.y);
        }
    }
}

void BuildSharpenResponse(ToneTable& table) { BuildCurveTable(kSharpenPoints, true, table); }

void BuildTextureSharpenResponse(ToneTable& table) { BuildCurveTable(kTexturePoints, true, table); }
