#include "ui/skin/DrawPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

namespace {

struct Rect {
    int left, top, right, bottom;
    bool Empty() const { return left >= right || top >= bottom; }
};

// The clip rectangle of the blits: the whole destination when clipLeft equals
// clipRight, else the given rectangle within the destination.
Rect ClipRect(const PixelBuffer8& dest, int l, int t, int r, int b)
{
    if (l == r) return {0, 0, dest.width, dest.height};
    return {std::max(l, 0), std::max(t, 0), std::min(r, dest.width), std::min(b, dest.height)};
}

// Destination pixels covered by an image of w x h at (x, y), within clip.
// Computed in 64 bits so far-off positions cannot wrap.
Rect CoveredRect(const Rect& clip, int x, int y, int w, int h)
{
    auto lo = [](int64_t a, int b) { return static_cast<int>(std::max<int64_t>(a, b)); };
    auto hi = [](int64_t a, int b) { return static_cast<int>(std::min<int64_t>(a, b)); };
    return {lo(x, clip.left), lo(y, clip.top), hi(int64_t(x) + w, clip.right), hi(int64_t(y) + h, clip.bottom)};
}

inline uint8_t Channel(uint32_t color, int shift) { return static_cast<uint8_t>((color >> shift) & 0xFF); }

}  // namespace

void AlphaBlendImage(PixelBuffer8& dest, const PixelBuffer8& src, int x, int y, int mode, int opacity, int clipLeft,
                     int clipTop, int clipRight, int clipBottom)
{
    if (!dest.HasPixels() || !src.HasPixels()) return;
    InitBlendTables();
    opacity = std::clamp(opacity, 0, 256);
    Rect r = CoveredRect(ClipRect(dest, clipLeft, clipTop, clipRight, clipBottom), x, y, src.width, src.height);
    if (r.Empty()) return;
    for (int dy = r.top; dy < r.bottom; ++dy) {
        uint8_t* d = dest.At(r.left, dy);
        const uint8_t* s = src.At(r.left - x, dy - y);
        for (int dx = r.left; dx < r.right; ++dx, d += 4, s += 4) {
            int weight = opacity * s[3];
            if (weight < 256) continue;
            const auto& a = BlendTableA[weight >> 8];
            const auto& b = BlendTableB[weight >> 8];
            d[0] = static_cast<uint8_t>(a[s[0]] + b[d[0]]);
            d[1] = static_cast<uint8_t>(a[s[1]] + b[d[1]]);
            d[2] = static_cast<uint8_t>(a[s[2]] + b[d[2]]);
            if (mode == 1) d[3] = static_cast<uint8_t>(b[d[3]] + a[255]);
        }
    }
}

void BlendColorThroughMask(PixelBuffer8& dest, const PixelBuffer8& mask, int x, int y, uint32_t color,
                           int clipLeft, int clipTop, int clipRight, int clipBottom)
{
    if (!dest.HasPixels() || !mask.HasPixels()) return;
    InitBlendTables();
    // The rows a text line keeps above its top (accents of capitals) paint too.
    const int above = std::max(mask.rowsAbove, 0);
    Rect r = CoveredRect(ClipRect(dest, clipLeft, clipTop, clipRight, clipBottom), x, y - above, mask.width,
                         mask.height + above);
    if (r.Empty()) return;
    const uint8_t cb = Channel(color, 0), cg = Channel(color, 8), cr = Channel(color, 16);
    for (int dy = r.top; dy < r.bottom; ++dy) {
        uint8_t* d = dest.At(r.left, dy);
        const uint8_t* m = mask.At(r.left - x, dy - y);
        for (int dx = r.left; dx < r.right; ++dx, d += 4, m += 4) {
            int k = m[2];
            if (k == 0) continue;
            const auto& a = BlendTableA[k];
            const auto& b = BlendTableB[k];
            d[0] = static_cast<uint8_t>(a[cb] + b[d[0]]);
            d[1] = static_cast<uint8_t>(a[cg] + b[d[1]]);
            d[2] = static_cast<uint8_t>(a[cr] + b[d[2]]);
            d[3] = static_cast<uint8_t>(b[d[3]] + a[255]);
        }
    }
}

namespace {

// Source index for each destination index along one axis of a nine-patch:
// the first `lead` copied, the last `trail` copied from the source's end, the
// middle tiled from the source's middle of `middle` entries.  `strictEnd`
// keeps the first index of the trailing part a middle one (columns).
std::vector<int> NinePatchMap(int destSize, int srcSize, int lead, int middle, bool strictEnd)
{
    int trail = srcSize - lead - middle;
    std::vector<int> map(static_cast<size_t>(destSize));
    for (int i = 0; i < destSize; ++i) {
        int s;
        if (i < lead) {
            s = i;
        } else if (strictEnd ? i > destSize - trail : i >= destSize - trail) {
            s = i - (destSize - srcSize);
        } else {
            s = lead + (i - lead) % middle;
        }
        map[static_cast<size_t>(i)] = std::clamp(s, 0, srcSize - 1);
    }
    return map;
}

// Middle size and leading corner of one axis, kept within the source.
void NinePatchAxis(int srcSize, int corner, int& lead, int& middle)
{
    middle = std::max((srcSize - corner - 30) / 2, 10);
    lead = corner == 0 ? (srcSize - middle) / 2 : corner;
    // A source smaller than the patches asked of it (a small user skin) keeps
    // every patch inside it.
    middle = std::clamp(middle, 1, srcSize);
    lead = std::clamp(lead, 0, srcSize - middle);
}

}  // namespace

int FillNinePatch(PixelBuffer8& dest, const PixelBuffer8& src, int cornerWidth, int cornerHeight)
{
    if (!dest.HasPixels() || !src.HasPixels()) return 0;
    int left, midW, top, midH;
    NinePatchAxis(src.width, std::max(cornerWidth, 0), left, midW);
    NinePatchAxis(src.height, std::max(cornerHeight, 0), top, midH);
    std::vector<int> cols = NinePatchMap(dest.width, src.width, left, midW, true);
    std::vector<int> rows = NinePatchMap(dest.height, src.height, top, midH, false);
    // The column map as runs of consecutive source columns (the corners whole,
    // the middle one run a tile), each copied with one memcpy.
    struct Run {
        int destX, srcX, count;
    };
    std::vector<Run> runs;
    for (int x = 0; x < dest.width; ++x) {
        const int sx = cols[static_cast<size_t>(x)];
        if (!runs.empty() && runs.back().srcX + runs.back().count == sx &&
            runs.back().destX + runs.back().count == x)
            ++runs.back().count;
        else
            runs.push_back({x, sx, 1});
    }
    // A destination row made from a source row already used is a copy of the
    // first row made from it.
    std::vector<int> madeFrom(static_cast<size_t>(src.height), -1);
    const size_t rowBytes = static_cast<size_t>(dest.width) * 4;
    for (int y = 0; y < dest.height; ++y) {
        const int sy = rows[static_cast<size_t>(y)];
        uint8_t* d = dest.Row(y);
        int& first = madeFrom[static_cast<size_t>(sy)];
        if (first >= 0) {
            std::memcpy(d, dest.Row(first), rowBytes);
            continue;
        }
        first = y;
        const uint8_t* s = src.Row(sy);
        for (const Run& r : runs)
            std::memcpy(d + static_cast<size_t>(r.destX) * 4, s + static_cast<size_t>(r.srcX) * 4,
                        static_cast<size_t>(r.count) * 4);
    }
    return 1;
}

void BlendFillRect(PixelBuffer8& dest, int left, int top, int right, int bottom, uint32_t color, int alpha)
{
    if (!dest.HasPixels()) return;
    alpha = std::clamp(alpha, 0, 255);
    // The image's first and last columns are never filled.
    int x0 = std::max(left, 1), x1 = std::min(right, dest.width - 1);
    int y0 = std::max(top, 0), y1 = std::min(bottom, dest.height);
    const int c[3] = {Channel(color, 0), Channel(color, 8), Channel(color, 16)};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = dest.At(x, y);
            if (alpha == 255 && p[3] == 0) p[3] = 255;
            int g = alpha * p[3] / 255;
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(p[i] + (c[i] - p[i]) * g / 255);
        }
    }
}

void FillRect(PixelBuffer8& dest, int left, int top, int right, int bottom, uint32_t color, int alpha)
{
    if (!dest.HasPixels()) return;
    int x0 = std::max(left, 0), x1 = std::min(right, dest.width);
    int y0 = std::max(top, 0), y1 = std::min(bottom, dest.height);
    if (x0 >= x1) return;
    if (y0 >= y1) return;
    const uint32_t v = (color & 0xFFFFFFu) | (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24);
    const uint8_t px[4] = {Channel(v, 0), Channel(v, 8), Channel(v, 16), Channel(v, 24)};
    uint32_t word;
    std::memcpy(&word, px, 4);
    // The first row filled word by word, the others copies of it.
    const size_t count = static_cast<size_t>(x1 - x0);
    uint8_t* first = dest.At(x0, y0);
    std::fill_n(reinterpret_cast<uint32_t*>(first), count, word);
    for (int y = y0 + 1; y < y1; ++y) std::memcpy(dest.At(x0, y), first, count * 4);
}

void DrawFrameRect(PixelBuffer8& dest, uint32_t color, int alpha, int left, int top, int right, int bottom)
{
    int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return;
    PixelBuffer8 frame;
    if (!frame.Create(w, h)) return;
    std::fill(frame.Bytes(), frame.Bytes() + frame.size, uint8_t{0});
    if (w > 2) {
        FillRect(frame, 1, 0, w - 1, 1, color, alpha);
        FillRect(frame, 1, h - 1, w - 1, h, color, alpha);
    }
    if (h > 2) {
        FillRect(frame, 0, 1, 1, h - 1, color, alpha);
        FillRect(frame, w - 1, 1, w, h - 1, color, alpha);
    }
    AlphaBlendImage(dest, frame, left, top, 1, 256);
}

void DrawGradientLine(PixelBuffer8& dest, uint32_t startColor, uint32_t endColor, int mode, int x0, int y0, int x1,
                      int y1, double exponent)
{
    if (!dest.HasPixels()) return;
    if ((x0 == x1 && y0 == y1) || x0 < 0 || x1 < 0) return;
    const bool vertical = x0 == x1;
    int p0, p1;
    if (vertical) {
        if (x0 >= dest.width) return;
        p0 = y0;
        p1 = y1;
    } else {
        if (x0 >= x1 || y0 < 0 || y0 >= dest.height) return;
        p0 = x0;
        p1 = x1;
    }
    const int length = std::abs(p1 - p0);
    const int half = length / 2;
    const int middle = (p0 + p1) / 2;
    if (mode == 1 && half < 1) return;
    const int step = p1 > p0 ? 1 : -1;
    const int limit = vertical ? dest.height : dest.width;
    for (int t = 0; t < length; ++t) {
        int p = p0 + t * step;
        if (p < 0 || p >= limit) break;
        double v = mode == 1 ? std::abs(p - middle) / double(half) : double(p - p0) / double(p1 - p0);
        double f = std::pow(v, exponent) * 256.0;
        int a = std::isnan(f) ? 0 : static_cast<int>(std::clamp(f, 0.0, 255.0));
        uint8_t* d = vertical ? dest.At(x0, p) : dest.At(p, y0);
        for (int i = 0; i < 3; ++i) {
            int s = Channel(startColor, 8 * i), e = Channel(endColor, 8 * i);
            d[i] = static_cast<uint8_t>(s + (((e - s) * a) >> 8));
        }
        d[3] = 255;
    }
}

bool EnlargeImage(const PixelBuffer8& src, int density, PixelBuffer8& out)
{
    const int d = density;
    if (!src.pixels || d < 1 || !out.Create(src.width * d, src.height * d)) return false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) std::memcpy(out.At(x, y), src.At(x / d, y / d), 4);
    return true;
}
