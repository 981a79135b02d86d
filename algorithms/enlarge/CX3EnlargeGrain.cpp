// The 3x enlargement's film grain, and the rows joined from the colour
// planes with it.
#include "algorithms/enlarge/CX3Enlarge.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/enlarge/X3EnlargeShared.h"
#include "core/pixels/HotKernel.h"

using namespace x3enlarge;

namespace {

// The top 15 bits of draws 1 .. n of the generator seeded with `seed`:
// SeededRandom(seed).Below(32768) called n times.  Draw k only depends on
// seed + k steps, so the draws run side by side.
BV_HOT_KERNEL void DrawBelow32768(uint64_t seed, uint32_t* __restrict out, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        uint64_t z = seed + (uint64_t(k) + 1) * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        out[k] = static_cast<uint32_t>((z ^ (z >> 31)) >> 49);
    }
}

// The grain's signed steps added to n pixels (B, G, R, alpha): the same step
// on each colour, cut to the room the pixel has below black and above white
// in all three.
BV_HOT_KERNEL void AddGrainSteps(uint16_t* __restrict p, const int32_t* __restrict step, size_t n)
{
    for (size_t x = 0; x < n; ++x) {
        const int32_t b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2];
        const int32_t lo = std::min(std::min(b, g), r), hi = std::max(std::max(b, g), r);
        const int32_t room = std::min(lo, 65535 - hi);
        const int32_t d = std::clamp(step[x], -room, room);
        p[4 * x] = static_cast<uint16_t>(b + d);
        p[4 * x + 1] = static_cast<uint16_t>(g + d);
        p[4 * x + 2] = static_cast<uint16_t>(r + d);
    }
}

}  // namespace

namespace {

// Row y's grain steps (-32768 .. 32767) for a 3x image w wide, drawn from
// RowSeed(first + y) of the algorithm: two draws a pixel, a magnitude and a
// sign.  draws is scratch of 2 w values.
void GrainSteps(const CAlgorithm& a, const X3GrainTable& table, int32_t first, int32_t y, int32_t* out, uint32_t* draws,
                size_t w)
{
    DrawBelow32768(a.RowSeed(first + y), draws, 2 * w);
    for (size_t x = 0; x < w; ++x) {
        out[x] = table.step[draws[2 * x + 1] & 1][table.magnitude[draws[2 * x]]];
    }
}

}  // namespace

int CX3Enlarge::MakeGrainPlane(PlaneBuffer16& noise)
{
    const size_t W = size_t(noise.width);
    const X3GrainTable table(params.grain);
    return RunRows(this, noise.height, [&](int32_t y0, int32_t y1) {
        std::vector<int32_t> steps(W);
        std::vector<uint32_t> draws(2 * W);
        for (int32_t y = y0; y < y1; ++y) {
            GrainSteps(*this, table, grainFirstRow, y, steps.data(), draws.data(), W);
            uint16_t* out = noise.pixels + size_t(y) * W;
            for (size_t x = 0; x < W; ++x) out[x] = static_cast<uint16_t>(steps[x] + 32768);
        }
        return 1;
    }, 8);
}

bool CX3Enlarge::JoinedRow(int32_t y, uint16_t* out) const { return JoinRow(m_big, m_grainTable.get(), y, out); }

bool CX3Enlarge::JoinRow(const PlaneBuffer16& alpha, const X3GrainTable* grain, int32_t y, uint16_t* out) const
{
    const size_t W = size_t(alpha.width), at = size_t(y) * W;
    JoinYCbCrPlanes(m_colour[0].pixels + at, m_colour[1].pixels + at, m_colour[2].pixels + at, alpha.pixels + at, out,
                    W);
    if (!grain) return true;
    // Each thread keeps its scratch for the grain's draws.
    thread_local std::vector<int32_t> steps;
    thread_local std::vector<uint32_t> draws;
    try {
        if (steps.size() < W) steps.resize(W);
        if (draws.size() < 2 * W) draws.resize(2 * W);
    } catch (const std::bad_alloc&) {
        return false;
    }
    GrainSteps(*this, *grain, grainFirstRow, y, steps.data(), draws.data(), W);
    AddGrainSteps(out, steps.data(), W);
    return true;
}

int CX3Enlarge::JoinColourPlanes(const PlaneBuffer16& alpha, PixelBuffer16& dst, bool grain)
{
    if (alpha.width != dst.width || alpha.height != dst.height) return 0;
    for (const PlaneBuffer16& p : m_colour)
        if (p.width != dst.width || p.height != dst.height) return 0;
    // The grain's values of each row are drawn as it is joined (the values
    // AddGrain would add to the joined image).
    std::unique_ptr<X3GrainTable> table;
    if (grain) table = std::make_unique<X3GrainTable>(params.grain);
    return RunRows(this, dst.height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            if (!JoinRow(alpha, table.get(), y, dst.Row(y))) return 0;
        return 1;
    }, 8);
}

int CX3Enlarge::AddGrain(PixelBuffer16& dst)
{
    // The grain goes on the brightness: the same amount on each colour
    // (what adding it to Y and converting back does), never reaching past
    // black or white in any of them: cut off there it would only lighten
    // deep shadows and tint dark colours.  Each row's values are drawn in
    // the pass that adds them (the values of MakeGrainPlane).
    const size_t W = size_t(dst.width);
    const X3GrainTable table(params.grain);
    return RunRows(this, dst.height, [&](int32_t y0, int32_t y1) {
        std::vector<int32_t> steps(W);
        std::vector<uint32_t> draws(2 * W);
        for (int32_t y = y0; y < y1; ++y) {
            GrainSteps(*this, table, grainFirstRow, y, steps.data(), draws.data(), W);
            AddGrainSteps(dst.Row(y), steps.data(), W);
        }
        return 1;
    }, 8);
}
