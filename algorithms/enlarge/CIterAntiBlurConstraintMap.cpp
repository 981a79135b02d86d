// The deconvolution's constraint map: per pixel the bounds of its window.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "algorithms/enlarge/IterAntiBlurShared.h"

#include "core/pixels/HotKernel.h"

using namespace antiblur;

namespace {

// The bounds keep only the high byte of each extreme, and the high byte of
// a window's maximum (minimum) is the maximum (minimum) of its values' high
// bytes: the window extremes are taken over those bytes alone.

// hi = max(hi, a), lo = min(lo, b), byte by byte.
BV_HOT_KERNEL void MaxMinInto(uint8_t* __restrict hi, uint8_t* __restrict lo, const uint8_t* __restrict a,
                              const uint8_t* __restrict b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        hi[i] = std::max(hi[i], a[i]);
        lo[i] = std::min(lo[i], b[i]);
    }
}

// The high bytes of the values, and those of the plain pixels (edge
// strength at most `limit`) for the maximum and the minimum; the others as 0
// and 255, which change neither.
BV_HOT_KERNEL void PlainValues(const uint16_t* __restrict v, const uint8_t* __restrict edge, uint8_t limit,
                               uint8_t* __restrict high, uint8_t* __restrict forMax, uint8_t* __restrict forMin,
                               size_t n)
{
    // Masks instead of branches, so the loop runs in vector steps.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t plain = static_cast<uint8_t>(-int32_t(edge[i] <= limit));
        const uint8_t b = static_cast<uint8_t>(v[i] >> 8);
        high[i] = b;
        forMax[i] = static_cast<uint8_t>(b & plain);
        forMin[i] = static_cast<uint8_t>(b | uint8_t(~plain));
    }
}

// Adds the n values to their counts, in four sets of counts so that
// repeated values do not wait on each other.  Only the counts of 8 and more
// are kept (the threshold never looks below): runs of 64 values all under 8
// are passed over whole.
BV_HOT_KERNEL void CountValues(const uint8_t* v, size_t n, std::array<int64_t, 256>& counts)
{
    uint32_t c[4][256] = {};
    size_t i = 0;
    while (i + 64 <= n) {
        uint8_t any = 0;
        for (size_t j = 0; j < 64; ++j) any |= v[i + j];
        if (any < 8) {
            i += 64;
            continue;
        }
        for (const size_t end = i + 64; i < end; i += 4) {
            ++c[0][v[i]];
            ++c[1][v[i + 1]];
            ++c[2][v[i + 2]];
            ++c[3][v[i + 3]];
        }
    }
    for (; i < n; ++i) ++c[0][v[i]];
    for (size_t k = 8; k < 256; ++k) counts[k] += int64_t(c[0][k]) + c[1][k] + c[2][k] + c[3][k];
}

// By value (the vectoriser takes these where it leaves std::max's
// references alone).
inline uint16_t Most(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t Least(uint16_t a, uint16_t b) { return a < b ? a : b; }

// For a window five columns wide with the anchor in the middle: row v's
// extremes over columns i .. i + 4, of all values and of the plain ones (edge
// strength at most `limit`; the others count as 0 for the maximum and 65535
// for the minimum, which change neither), for n columns, in one pass: their
// high bytes.
BV_HOT_KERNEL void FiveColumnExtremes(const uint16_t* __restrict v, const uint8_t* __restrict edge, uint8_t limit,
                                      uint8_t* __restrict hi, uint8_t* __restrict lo, uint8_t* __restrict hiPl,
                                      uint8_t* __restrict loPl, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint16_t most = v[i], least = v[i];
        uint16_t plain = static_cast<uint16_t>(-int32_t(edge[i] <= limit));
        uint16_t plainMost = most & plain, plainLeast = least | uint16_t(~plain);
        for (size_t j = 1; j < 5; ++j) {
            const uint16_t x = v[i + j];
            plain = static_cast<uint16_t>(-int32_t(edge[i + j] <= limit));
            most = Most(most, x);
            least = Least(least, x);
            plainMost = Most(plainMost, uint16_t(x & plain));
            plainLeast = Least(plainLeast, uint16_t(x | uint16_t(~plain)));
        }
        hi[i] = static_cast<uint8_t>(most >> 8);
        lo[i] = static_cast<uint8_t>(least >> 8);
        hiPl[i] = static_cast<uint8_t>(plainMost >> 8);
        loPl[i] = static_cast<uint8_t>(plainLeast >> 8);
    }
}

// By value, for bytes.
inline uint8_t Most8(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline uint8_t Least8(uint8_t a, uint8_t b) { return a < b ? a : b; }

// A window five rows high: the extremes of the five rows' row extremes
// (each kind's rows at [kind][row]), packed as PackBounds packs them, in one
// pass.  The pixel's own value is in its row's extremes already: in those of
// all values always, and in the plain ones whenever they are the ones taken
// (the pixel is plain itself).
BV_HOT_KERNEL void FiveRowBounds(const uint8_t* __restrict edge, uint8_t limit,
                                 const uint8_t* const (&rows)[4][5], uint16_t* __restrict out, size_t n)
{
    const uint8_t *__restrict h0 = rows[0][0], *__restrict h1 = rows[0][1], *__restrict h2 = rows[0][2],
                  *__restrict h3 = rows[0][3], *__restrict h4 = rows[0][4];
    const uint8_t *__restrict l0 = rows[1][0], *__restrict l1 = rows[1][1], *__restrict l2 = rows[1][2],
                  *__restrict l3 = rows[1][3], *__restrict l4 = rows[1][4];
    const uint8_t *__restrict p0 = rows[2][0], *__restrict p1 = rows[2][1], *__restrict p2 = rows[2][2],
                  *__restrict p3 = rows[2][3], *__restrict p4 = rows[2][4];
    const uint8_t *__restrict q0 = rows[3][0], *__restrict q1 = rows[3][1], *__restrict q2 = rows[3][2],
                  *__restrict q3 = rows[3][3], *__restrict q4 = rows[3][4];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hiE = Most8(Most8(h0[i], Most8(h1[i], h2[i])), Most8(h3[i], h4[i]));
        const uint8_t loE = Least8(Least8(l0[i], Least8(l1[i], l2[i])), Least8(l3[i], l4[i]));
        const uint8_t hiP = Most8(Most8(p0[i], Most8(p1[i], p2[i])), Most8(p3[i], p4[i]));
        const uint8_t loP = Least8(Least8(q0[i], Least8(q1[i], q2[i])), Least8(q3[i], q4[i]));
        const bool isEdge = edge[i] > limit;
        const uint8_t hi = isEdge ? hiE : hiP, lo = isEdge ? loE : loP;
        out[i] = static_cast<uint16_t>(uint32_t(hi) << 8 | lo);
    }
}

// Two windows five rows high, for output rows r and r + 1, as FiveRowBounds
// gives each: rows[kind][0 .. 5] are the row extremes of rows r - 2 .. r + 3,
// the four rows both windows share taken once.
BV_HOT_KERNEL void FiveRowBoundsTwo(const uint8_t* __restrict e0, const uint8_t* __restrict e1, uint8_t limit,
                                    const uint8_t* const (&rows)[4][6], uint16_t* __restrict out0,
                                    uint16_t* __restrict out1, size_t n)
{
    const uint8_t *__restrict h0 = rows[0][0], *__restrict h1 = rows[0][1], *__restrict h2 = rows[0][2],
                  *__restrict h3 = rows[0][3], *__restrict h4 = rows[0][4], *__restrict h5 = rows[0][5];
    const uint8_t *__restrict l0 = rows[1][0], *__restrict l1 = rows[1][1], *__restrict l2 = rows[1][2],
                  *__restrict l3 = rows[1][3], *__restrict l4 = rows[1][4], *__restrict l5 = rows[1][5];
    const uint8_t *__restrict p0 = rows[2][0], *__restrict p1 = rows[2][1], *__restrict p2 = rows[2][2],
                  *__restrict p3 = rows[2][3], *__restrict p4 = rows[2][4], *__restrict p5 = rows[2][5];
    const uint8_t *__restrict q0 = rows[3][0], *__restrict q1 = rows[3][1], *__restrict q2 = rows[3][2],
                  *__restrict q3 = rows[3][3], *__restrict q4 = rows[3][4], *__restrict q5 = rows[3][5];
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hiC = Most8(Most8(h1[i], h2[i]), Most8(h3[i], h4[i]));
        const uint8_t loC = Least8(Least8(l1[i], l2[i]), Least8(l3[i], l4[i]));
        const uint8_t hiPC = Most8(Most8(p1[i], p2[i]), Most8(p3[i], p4[i]));
        const uint8_t loPC = Least8(Least8(q1[i], q2[i]), Least8(q3[i], q4[i]));
        const uint8_t hiE0 = Most8(hiC, h0[i]), loE0 = Least8(loC, l0[i]);
        const uint8_t hiE1 = Most8(hiC, h5[i]), loE1 = Least8(loC, l5[i]);
        const uint8_t hiP0 = Most8(hiPC, p0[i]), loP0 = Least8(loPC, q0[i]);
        const uint8_t hiP1 = Most8(hiPC, p5[i]), loP1 = Least8(loPC, q5[i]);
        const bool edge0 = e0[i] > limit, edge1 = e1[i] > limit;
        const uint8_t hi0 = edge0 ? hiE0 : hiP0, lo0 = edge0 ? loE0 : loP0;
        const uint8_t hi1 = edge1 ? hiE1 : hiP1, lo1 = edge1 ? loE1 : loP1;
        out0[i] = static_cast<uint16_t>(uint32_t(hi0) << 8 | lo0);
        out1[i] = static_cast<uint16_t>(uint32_t(hi1) << 8 | lo1);
    }
}

// An edge pixel's bounds from the extremes of its whole window, any other's
// from those of the window's plain pixels: upper level in the high byte,
// lower in the low byte.
BV_HOT_KERNEL void PackBounds(const uint8_t* __restrict edge, uint8_t limit, const uint8_t* __restrict hiE,
                              const uint8_t* __restrict loE, const uint8_t* __restrict hiP,
                              const uint8_t* __restrict loP, uint16_t* __restrict out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const bool isEdge = edge[i] > limit;
        const uint8_t hi = isEdge ? hiE[i] : hiP[i], lo = isEdge ? loE[i] : loP[i];
        out[i] = static_cast<uint16_t>(uint32_t(hi) << 8 | lo);
    }
}

// The largest step from each of n pixels to its four direct neighbours,
// in 8-bit units (mid has a pixel either side).
BV_HOT_KERNEL void EdgeSteps(const uint16_t* __restrict up, const uint16_t* __restrict mid, const uint16_t* __restrict down,
                             uint8_t* __restrict edge, size_t n)
{
    // In 16 bits: a step is the larger value less the smaller.
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = mid[i], l = mid[i - 1], r = mid[i + 1], u = up[i], d = down[i];
        const uint16_t a = uint16_t(Most(v, l) - Least(v, l)), b = uint16_t(Most(v, r) - Least(v, r));
        const uint16_t c = uint16_t(Most(v, u) - Least(v, u)), e = uint16_t(Most(v, d) - Least(v, d));
        edge[i] = static_cast<uint8_t>(Most(Most(a, b), Most(c, e)) >> 8);
    }
}

}  // namespace

int CIterAntiBlur::BuildConstraintMap(const PlaneBuffer16& g, PlaneBuffer16& bounds, Work* work)
{
    Work local;
    Work& wk = work ? *work : local;
    const int32_t w = g.width, h = g.height;
    if (!bounds.CreateWorking(w, h)) return 0;
    if (params.mode == 0) {
        std::fill(bounds.pixels, bounds.pixels + bounds.count, uint16_t(0xFF00));
        return 1;
    }
    const size_t W = size_t(w);
    // Edge strength of the inner pixels: the largest step to a direct
    // neighbour, in 8-bit units.
    std::vector<uint8_t>& edge = wk.edge;
    try {
        edge.resize(g.count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The border pixels have none (the inner rows' end columns are set with
    // their rows).
    if (h <= 2 || w < 3) {
        std::fill(edge.begin(), edge.end(), uint8_t(0));
    } else {
        std::fill(edge.begin(), edge.begin() + ptrdiff_t(W), uint8_t(0));
        std::fill(edge.end() - ptrdiff_t(W), edge.end(), uint8_t(0));
    }
    // Their histogram is counted chunk by chunk; the sums do not depend on
    // the split.
    std::array<int64_t, 256> histogram{};
    std::mutex lock;
    if (h > 2 && !RunRows(this, h - 2, [&](int32_t r0, int32_t r1) {
            std::array<int64_t, 256> counts{};
            for (int32_t r = r0 + 1; r < r1 + 1; ++r) {
                if (w < 3) break;
                const size_t at = size_t(r) * W + 1, n = W - 2;
                EdgeSteps(g.pixels + at - W, g.pixels + at, g.pixels + at + W, edge.data() + at, n);
                edge[at - 1] = edge[at + n] = 0;
                CountValues(edge.data() + at, n, counts);
            }
            std::lock_guard<std::mutex> hold(lock);
            for (size_t i = 0; i < counts.size(); ++i) histogram[i] += counts[i];
            return 1;
        }, 16))
        return 0;
    // The threshold leaves about the strongest 8 per cent as edges.
    const int64_t wanted = 8 * int64_t(w) * int64_t(h) / 100;
    int32_t threshold = 7;
    int64_t atLeast = 0;
    for (int32_t n = 255; n >= 8; --n) {
        atLeast += histogram[size_t(n)];
        if (atLeast >= wanted) {
            threshold = n;
            break;
        }
    }
    // Window maxima and minima, separably: first along each row over the
    // window's columns, then down the columns over its rows.  Edge pixels
    // take part only in the windows of edge pixels; elsewhere they count as
    // 0 for the maximum and 65535 for the minimum, which change nothing.
    const Kernel& k = m_kernel;
    const uint8_t limit = static_cast<uint8_t>(std::min(threshold, 255));
    // A 5 x 5 window with the anchor in the middle runs each direction's
    // extremes in one pass, and its output rows two at a time.
    const bool five = k.width == 5 && k.height == 5 && k.anchorX == 2 && k.anchorY == 2;
    // Each chunk keeps the row extremes of the last rows it read (row y in
    // slot y % slots: a window's rows are consecutive, and two output rows
    // of the 5 x 5 window take six), found once per chunk instead of stored
    // for the whole plane.
    const size_t slots = five ? 6 : size_t(k.height);
    return RunRows(this, h, [&](int32_t r0, int32_t r1) {
        // Every slot and line is written before it is read.
        std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[(4 * slots + 7) * W]);
        if (!ring) return 0;
        uint8_t *high = ring.get() + 4 * slots * W, *plainHi = high + W, *plainLo = plainHi + W;
        uint8_t *hiE = plainLo + W, *loE = hiE + W, *hiP = loE + W, *loP = hiP + W;
        auto slot = [&](int32_t y, int part) { return ring.get() + (size_t(y) % slots * 4 + size_t(part)) * W; };
        int32_t next = std::max(0, r0 - k.anchorY);
        for (int32_t r = r0; r < r1;) {
            const size_t row = size_t(r) * W;
            const int32_t ya = std::max(0, r - k.anchorY), yb = std::min(h - 1, r - k.anchorY + k.height - 1);
            // Rows r and r + 1 together while both windows lie inside the
            // plane.
            const bool two = five && r + 1 < r1 && r >= 2 && r + 3 <= h - 1;
            for (const int32_t last = two ? r + 3 : yb; next <= last; ++next) {
                // Row `next`'s extremes over the window's columns, those
                // inside the plane, as high bytes; edge pixels count as 0 for
                // the plain maximum and 255 for the plain minimum.
                const uint16_t* v = g.pixels + size_t(next) * W;
                const uint8_t* e = edge.data() + size_t(next) * W;
                uint8_t *hi = slot(next, 0), *lo = slot(next, 1), *hiPl = slot(next, 2), *loPl = slot(next, 3);
                if (five && w >= 5) {
                    // The inner columns in one pass, the two at each end
                    // as below.
                    FiveColumnExtremes(v, e, limit, hi + 2, lo + 2, hiPl + 2, loPl + 2, W - 4);
                    for (int32_t x : {0, 1, w - 2, w - 1}) {
                        uint16_t most = 0, least = 65535, plainMost = 0, plainLeast = 65535;
                        for (int32_t c = std::max(0, x - 2); c <= std::min(w - 1, x + 2); ++c) {
                            most = std::max(most, v[c]);
                            least = std::min(least, v[c]);
                            if (e[c] <= limit) {
                                plainMost = std::max(plainMost, v[c]);
                                plainLeast = std::min(plainLeast, v[c]);
                            }
                        }
                        hi[x] = static_cast<uint8_t>(most >> 8);
                        lo[x] = static_cast<uint8_t>(least >> 8);
                        hiPl[x] = static_cast<uint8_t>(plainMost >> 8);
                        loPl[x] = static_cast<uint8_t>(plainLeast >> 8);
                    }
                    continue;
                }
                PlainValues(v, e, limit, high, plainHi, plainLo, W);
                std::fill(hi, hi + W, uint8_t(0));
                std::fill(hiPl, hiPl + W, uint8_t(0));
                std::fill(lo, lo + W, uint8_t(255));
                std::fill(loPl, loPl + W, uint8_t(255));
                for (int32_t dx = -k.anchorX; dx < k.width - k.anchorX; ++dx) {
                    const int32_t c0 = std::max(0, -dx), c1 = std::min(w, w - dx);
                    if (c1 <= c0) continue;
                    const size_t n = size_t(c1 - c0);
                    MaxMinInto(hi + c0, lo + c0, high + (c0 + dx), high + (c0 + dx), n);
                    MaxMinInto(hiPl + c0, loPl + c0, plainHi + (c0 + dx), plainLo + (c0 + dx), n);
                }
            }
            if (two) {
                const uint8_t* const rows[4][6] = {
                    {slot(r - 2, 0), slot(r - 1, 0), slot(r, 0), slot(r + 1, 0), slot(r + 2, 0), slot(r + 3, 0)},
                    {slot(r - 2, 1), slot(r - 1, 1), slot(r, 1), slot(r + 1, 1), slot(r + 2, 1), slot(r + 3, 1)},
                    {slot(r - 2, 2), slot(r - 1, 2), slot(r, 2), slot(r + 1, 2), slot(r + 2, 2), slot(r + 3, 2)},
                    {slot(r - 2, 3), slot(r - 1, 3), slot(r, 3), slot(r + 1, 3), slot(r + 2, 3), slot(r + 3, 3)}};
                FiveRowBoundsTwo(edge.data() + row, edge.data() + row + W, limit, rows, bounds.pixels + row,
                                 bounds.pixels + row + W, W);
                r += 2;
                continue;
            }
            if (five && yb - ya == 4) {
                const uint8_t* const rows[4][5] = {
                    {slot(ya, 0), slot(ya + 1, 0), slot(ya + 2, 0), slot(ya + 3, 0), slot(ya + 4, 0)},
                    {slot(ya, 1), slot(ya + 1, 1), slot(ya + 2, 1), slot(ya + 3, 1), slot(ya + 4, 1)},
                    {slot(ya, 2), slot(ya + 1, 2), slot(ya + 2, 2), slot(ya + 3, 2), slot(ya + 4, 2)},
                    {slot(ya, 3), slot(ya + 1, 3), slot(ya + 2, 3), slot(ya + 3, 3), slot(ya + 4, 3)}};
                FiveRowBounds(edge.data() + row, limit, rows, bounds.pixels + row, W);
                ++r;
                continue;
            }
            for (size_t x = 0; x < W; ++x) hiE[x] = static_cast<uint8_t>(g.pixels[row + x] >> 8);
            std::memcpy(loE, hiE, W);
            std::memcpy(hiP, hiE, W);
            std::memcpy(loP, hiE, W);
            for (int32_t y = ya; y <= yb; ++y) {
                MaxMinInto(hiE, loE, slot(y, 0), slot(y, 1), W);
                MaxMinInto(hiP, loP, slot(y, 2), slot(y, 3), W);
            }
            PackBounds(edge.data() + row, limit, hiE, loE, hiP, loP, bounds.pixels + row, W);
            ++r;
        }
        return 1;
    }, 16);
}

