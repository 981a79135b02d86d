#pragma once
// What the passes of the 3x enlargement (CX3Enlarge*.cpp) share: the
// sixteen edge directions and where their samples lie, the copies between
// planes and image channels, and the grain's table.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PlaneBuffer16.h"

namespace x3enlarge {

// The sixteen directions as steps in quarter pixels (dx, dy), dy downwards.
constexpr int32_t kDirection[16][2] = {
    {4, 0},   {4, -1},  {4, -2},  {4, -3},  {4, -4},   {3, -4},   {2, -4},   {1, -4},
    {0, -4},  {-1, -4}, {-2, -4}, {-3, -4}, {-4, -4},  {-4, -3},  {-4, -2},  {-4, -1},
};

// Floor division by 4 and the remainder 0..3.
inline int32_t FloorQuarter(int32_t v) { return v >> 2; }  // arithmetic shift floors
inline int32_t QuarterRest(int32_t v) { return v & 3; }

// Where a sample P + t u lies: the pixel with the lower coordinate, the
// second pixel (right or below; the same when the sample hits a pixel) and
// the sample's position between them in quarters.
struct SampleTap {
    int32_t dx0, dy0, dx1, dy1, quarters;
};

inline SampleTap TapOf(int32_t k, int32_t t)
{
    const int32_t qx = t * kDirection[k][0], qy = t * kDirection[k][1];
    SampleTap s;
    s.dx0 = FloorQuarter(qx);
    s.dy0 = FloorQuarter(qy);
    const int32_t fx = QuarterRest(qx), fy = QuarterRest(qy);
    s.dx1 = s.dx0 + (fx ? 1 : 0);
    s.dy1 = s.dy0 + (fy ? 1 : 0);
    s.quarters = fx ? fx : fy;
    return s;
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// Copies a plane into one channel of an image of its size, as a row pass.
int PlaneToChannel(CAlgorithm* a, const PlaneBuffer16& plane, PixelBuffer16& img, int channel);
// plane becomes one channel of an image, as a row pass.
int ChannelToPlane(CAlgorithm* a, const PixelBuffer16& img, PlaneBuffer16& plane, int channel);

// dst becomes a copy of src, its rows copied as a row pass (so the fresh
// pages are first touched on every thread).  1 or 0.
template <class Buffer> int CopyRows(CAlgorithm* a, const Buffer& src, Buffer& dst)
{
    if (!src.HasPixels() || &src == &dst || !dst.Create(src.width, src.height)) return 0;
    const size_t rowBytes = size_t(src.width) * Buffer::kBytesPerPixel;
    return RunRows(a, src.height, [&](int32_t y0, int32_t y1) {
        std::memcpy(dst.Row(y0), src.Row(y0), rowBytes * size_t(y1 - y0));
        return 1;
    }, 16);
}

}  // namespace x3enlarge

// The grain's steps by draw: the magnitude (1..31) of each first draw, and
// the steps down and up of each magnitude for one amount of grain.
struct X3GrainTable {
    std::vector<uint8_t> magnitude;  // by first draw, 0 .. 32767
    // The step down (even second draw) and up (odd) of each magnitude, as
    // one table: a random sign would defeat a branch.
    int32_t step[2][32] = {};

    explicit X3GrainTable(int64_t grain) : magnitude(32768)
    {
        // Magnitudes in ascending order: 32 (32 - v) + 1 of each v = 1..30,
        // then two of 31; small magnitudes are far more likely than large
        // ones.  A draw picks the entry at its value modulo their count.
        std::vector<uint8_t> order;
        order.reserve(15872);
        for (int v = 1; v <= 30; ++v) order.insert(order.end(), size_t(32 * (32 - v) + 1), static_cast<uint8_t>(v));
        order.insert(order.end(), 2, static_cast<uint8_t>(31));
        for (size_t r = 0; r < magnitude.size(); ++r) magnitude[r] = order[r % order.size()];
        for (int64_t v = 1; v <= 31; ++v) {
            const int64_t amount = v * grain * 5 * 2 / 30;
            step[1][v] = int32_t(x3enlarge::Clamp16(32768 + amount)) - 32768;
            step[0][v] = int32_t(x3enlarge::Clamp16(32768 - amount)) - 32768;
        }
    }
};
