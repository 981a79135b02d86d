/*
 * Rasterises a closed outline row by row, with nine samples a pixel. Each row is cut by three
 * horizontal sub-rows; the x positions where edges cross them are collected and sorted. A walk
 * along the row then counts, for each sub-row, the crossings at or left of the sample, and an odd
 * count means inside. The number of inside samples sets the pixel's value.
 */
#include "algorithms/base/PolygonMask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/pixels/MaskBuffer8.h"

namespace {

constexpr double kOffset[3] = {-0.33, 0.0, 0.33};
constexpr double kNoCrossing = 1000000.0;
constexpr double kActiveBelow = 100000.0;

struct Edge {
    double yTop, yBottom, xTop, xBottom;
};

}  // namespace

int32_t FillPolygonMask(const PolygonPoint* points, size_t count, MaskBuffer8* mask)
{
    if (!points || count < 4 || !mask || !mask->HasPixels()) return kPolygonFillFailed;
    if (points[0].x != points[count - 1].x || points[0].y != points[count - 1].y) return kPolygonFillFailed;

    // Edges oriented top to bottom; for equal y the pair's second point is
    // the upper end.
    std::vector<Edge> edges;
    // Holds the ends as doubles, which represent each int32_t exactly, so the differences taken
    // below cannot overflow as integers would.
    edges.reserve(count - 1);
    for (size_t i = 0; i + 1 < count; ++i) {
        const PolygonPoint& p = points[i];
        const PolygonPoint& q = points[i + 1];
        const bool pUpper = p.y < q.y;
        const PolygonPoint& u = pUpper ? p : q;
        const PolygonPoint& l = pUpper ? q : p;
        edges.push_back({double(u.y), double(l.y), double(u.x), double(l.x)});
    }

    std::memset(mask->pixels, 0, static_cast<size_t>(mask->width) * static_cast<size_t>(mask->height));
    std::vector<double> cross[3];
    for (int32_t y = 0; y < mask->height; ++y) {
        for (auto& c : cross) c.clear();
        double spanMin = kNoCrossing;
        double spanMax = -kNoCrossing;
        bool active = false;
        for (const Edge& e : edges) {
            double xs[3];
            bool edgeActive = false;
            for (int k = 0; k < 3; ++k) {
                const double h = y + kOffset[k];
                xs[k] = kNoCrossing;
                // The top end belongs to an edge and the bottom end does not, so a vertex where
                // one edge ends and the next goes on downwards is counted once. Horizontal edges
                // are skipped, which also keeps the divisor from being zero. An edge from (0, 0)
                // to (10, 4) crosses h = 2 at x = 5.
                if (e.yTop != e.yBottom && e.yTop <= h && h < e.yBottom)
                    xs[k] = (e.xBottom - e.xTop) * (h - e.yTop) / (e.yBottom - e.yTop) + e.xTop;
                edgeActive = edgeActive || xs[k] < kActiveBelow;
            }
            if (!edgeActive) continue;
            active = true;
            for (int k = 0; k < 3; ++k)
                if (xs[k] < kActiveBelow) cross[k].push_back(xs[k]);
            spanMin = std::min(spanMin, static_cast<double>(static_cast<int64_t>(std::min(e.xTop, e.xBottom))));
            spanMax = std::max(spanMax, static_cast<double>(static_cast<int64_t>(std::max(e.xTop, e.xBottom)) + 1));
        }
        if (!active) continue;
        // Counting the crossings left of a sample in increasing x: each
        // crossing counts once per sub-row, so sorted lists and a cursor
        // per sub-row give the same counts as marking edges.
        for (auto& c : cross) std::sort(c.begin(), c.end());
        size_t counted[3] = {0, 0, 0};
        uint8_t* row = mask->Row(y);
        const int64_t x0 = std::max<int64_t>(0, static_cast<int64_t>(spanMin));
        const int64_t x1 = std::min<int64_t>(mask->width - 1, static_cast<int64_t>(spanMax));
        for (int64_t x = x0; x <= x1; ++x) {
            int inside = 0;
            for (int c = 0; c < 3; ++c) {
                const double xs = static_cast<double>(x) + kOffset[c];
                for (int k = 0; k < 3; ++k) {
                    while (counted[k] < cross[k].size() && cross[k][counted[k]] <= xs) ++counted[k];
                    inside += static_cast<int>(counted[k] & 1);
                }
            }
            // Nine samples give 28 * 9 + 3 = 255. For a square from (2, 2) to (6, 6), pixel (2, 3)
            // has its samples at x = 1.67 outside and those at 2 and 2.33 inside, so six count and
            // it gets 171.
            row[x] = inside == 0 ? 0 : static_cast<uint8_t>(28 * inside + 3);
        }
    }
    return 0;
}
