/*
 * Turns a short list of curve points into a full tone table, by straight lines or by cubic pieces
 * with slopes taken from neighbouring points. One path interpolates directly on 16-bit values; the
 * other draws the curve over 256 encoded levels, then spreads it over the 16-bit inputs by
 * encoding, interpolating and decoding. Both clear the table and check the points before using
 * them as indexes, so a rejected list leaves all zeros. The two sharpen responses are fixed lists
 * fed to the first path.
 */
#include "algorithms/tone/CurveTable.h"

#include "core/pixels/ColorTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The two x values must differ; the builder's check for strictly rising x guarantees that.
double Chord(const CurveTablePoint& a, const CurveTablePoint& b)
{
    return static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
}

uint16_t Clamp16(double v)
{
    // Clamping comes before the rounding, so the conversion stays in range: 65535.5 still
    // truncates to 65535.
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
    // The segment loops below stop before their right end, so the last point's own entry is set
    // here.
    std::fill(table.begin() + last.x, table.end(), Clamp16(last.y));

    if (smooth && n >= 3) {
        std::vector<double> m(n);
        // The end slope leans away from the wider chord, and for points on one line it is just
        // that line's slope. For the sharpen list it is 1.5 * 2 - 0.5 * 0.488, about 2.76.
        m[0] = 1.5 * Chord(points[0], points[1]) - 0.5 * Chord(points[0], points[2]);
        m[n - 1] = 1.5 * Chord(points[n - 2], points[n - 1]) - 0.5 * Chord(points[n - 3], points[n - 1]);
        for (size_t k = 1; k + 1 < n; ++k) m[k] = Chord(points[k - 1], points[k + 1]);
        for (size_t k = 0; k + 1 < n; ++k) {
            const CurveTablePoint& p0 = points[k];
            const CurveTablePoint& p1 = points[k + 1];
            const double d = p1.x - p0.x;
            // A joint belongs to the segment on its right, where t = 0 gives exactly p0.y, so
            // curves pass through their points.
            for (int32_t a = p0.x; a < p1.x; ++a) {
                const double t = (a - p0.x) / d, u = 1.0 - t;
                // The slopes are per input unit while t runs from 0 to 1, hence the factor d. The
                // cubic may overshoot its two points; Clamp16 cuts off what leaves the 16-bit
                // range.
                const double v = (1 + 2 * t) * u * u * p0.y + t * u * u * d * m[k] + t * t * (3 - 2 * t) * p1.y +
                                 t * t * (t - 1) * d * m[k + 1];
                table[static_cast<size_t>(a)] = Clamp16(v);
            }
        }
        return;
    }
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

// Beyond 2000 the cubic dips below zero between its last two points, and the clamp turns that into
// a flat 0.
void BuildTextureSharpenResponse(ToneTable& table) { BuildCurveTable(kTexturePoints, true, table); }

void BuildCurveTable8(std::span<const CurveTablePoint> points, bool smooth, ToneTable& table)
{
    table.fill(0);
    const size_t n = points.size();
    if (n < 2) return;
    for (size_t k = 0; k < n; ++k) {
        // Here y is checked too, because it also indexes the encoding table.
        if (points[k].x < 0 || points[k].x > 65535 || points[k].y < 0 || points[k].y > 65535) return;
        if (k > 0 && points[k].x <= points[k - 1].x) return;
    }
    std::fill(table.begin() + points[n - 1].x, table.end(), Clamp16(points[n - 1].y));
    std::vector<double> X(n), Y(n);
    for (size_t k = 0; k < n; ++k) {
        // Different 16-bit inputs can encode to the same level, so X may repeat even though the
        // points' x rises strictly. The divisions below guard against a zero width for that
        // reason.
        X[k] = SrgbEncodeTable[size_t(points[k].x)];
        Y[k] = SrgbEncodeTable[size_t(points[k].y)];
    }
    // A chord over no width has no slope: it counts as flat.
    const auto chord = [&](size_t a, size_t b) { return X[b] > X[a] ? (Y[b] - Y[a]) / (X[b] - X[a]) : 0.0; };
    std::array<double, 257> T{};
    const size_t first = size_t(X[0]);
    std::fill(T.begin() + std::ptrdiff_t(X[n - 1]), T.end(), Y[n - 1]);
    if (smooth && n > 2) {
        std::vector<double> m(n);
        m[0] = 1.5 * chord(0, 1) - 0.5 * chord(0, 2);
        m[n - 1] = 1.5 * chord(n - 2, n - 1) - 0.5 * chord(n - 3, n - 1);
        for (size_t k = 1; k + 1 < n; ++k) m[k] = chord(k - 1, k + 1);
        for (size_t k = 0; k + 1 < n; ++k) {
            const double d = X[k + 1] - X[k];
            for (int a = int(X[k]); a < int(X[k + 1]); ++a) {
                const double t = d > 0 ? (a - X[k]) / d : 0.0, u = 1.0 - t;
                T[size_t(a)] = (1 + 2 * t) * u * u * Y[k] + t * u * u * d * m[k] + t * t * (3 - 2 * t) * Y[k + 1] +
                               t * t * (t - 1) * d * m[k + 1];
            }
        }
    } else {
        for (size_t k = 0; k + 1 < n; ++k) {
            const double d = X[k + 1] - X[k];
            for (int a = int(X[k]); a <= int(X[k + 1]); ++a) {
                const double h = d > 0 ? (a - X[k]) / d : 0.0;
                T[size_t(a)] = d > 0 ? (1 - h) * Y[k] + h * Y[k + 1] : Y[k];
            }
        }
    }
    for (size_t i = 0; i < first; ++i) T[i] = 0;
    T[256] = T[255];
    for (int32_t i = 0; i < 65536; ++i) {
        const double v = i / 65535.0;
        // The sRGB encoding is computed, not looked up, because the fraction between two levels is
        // needed.
        const double s = v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        const double p = 256 * s;
        const int c = std::min(255, static_cast<int>(p));
        // An encoded value of 0.7 gives p = 179.2, so the result is 0.8 * T[179] + 0.2 * T[180].
        // At the top c stops at 255 and that level is used alone.
        const double f = p - c;
        // The smooth curve can leave 0..255, so it is limited before decoding.
        const double e = std::clamp(c < 255 ? (1 - f) * T[size_t(c)] + f * T[size_t(c) + 1] : T[size_t(c)], 0.0, 255.0) / 255.0;
        const double lin = e < 0.0404499 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        table[size_t(i)] = Clamp16(lin * 65535.0);
    }
}
