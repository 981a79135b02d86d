/*
 * Feathers, grows, shrinks and outlines 8-bit masks. Growing and shrinking first find the bounds
 * of the non-zero pixels, then take the maximum or minimum over a disc for the pixels that could
 * change, reading the source and writing a separate destination. The edge band is the difference
 * of those two results, while feathering is handed to CGaussBlur. The disc is held as a table of
 * row half-widths, computed once per call.
 */
#include "algorithms/base/MaskOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

bool Present(const MaskBuffer8* m) { return m && m->HasPixels(); }

// Half-widths of the disc: row dy of the disc spans -span[|dy|] .. +span[|dy|].
std::vector<int> DiscSpans(int r)
{
    // For r = 2 the table is 2, 1, 0: in row dy = 1 a step out to 2 would lie sqrt(5) from the
    // centre, which is more than 2.
    std::vector<int> span(static_cast<size_t>(r) + 1);
    for (int dy = 0; dy <= r; ++dy) {
        int w = 0;
        while (w + 1 <= r && std::sqrt(static_cast<double>(dy * dy + (w + 1) * (w + 1))) <= r) ++w;
        span[static_cast<size_t>(dy)] = w;
    }
    return span;
}

// A disc wider than the mask's diagonal reaches everything the diagonal
// does: capping keeps huge radii cheap and free of overflow.
int CapRadius(int r, const MaskBuffer8& m)
{
    if (r < 0) return 0;
    return static_cast<int>(std::min<int64_t>(r, static_cast<int64_t>(m.width) + m.height));
}

int MakeZero(const MaskBuffer8& src, MaskBuffer8* dst)
{
    if (!dst->Create(src.width, src.height)) return 0;
    std::memset(dst->pixels, 0, dst->size);
    return 1;
}

// Largest (kMax) or smallest value in the disc around (x, y), clipped to the mask so that pixels
// beyond the edges count neither way. The start value loses to every pixel, and the scan stops at
// 255 or 0 because nothing can beat it. span must hold r + 1 entries.
template <bool kMax>
uint8_t DiscExtreme(const MaskBuffer8& m, int x, int y, int r, const std::vector<int>& span)
{
    uint8_t best = kMax ? 0 : 255;
    const int y0 = std::max(0, y - r);
    const int y1 = std::min(m.height - 1, y + r);
    for (int yy = y0; yy <= y1; ++yy) {
        const int s = span[static_cast<size_t>(std::abs(yy - y))];
        const int x0 = std::max(0, x - s);
        const int x1 = std::min(m.width - 1, x + s);
        const uint8_t* row = m.Row(yy);
        for (int xx = x0; xx <= x1; ++xx) {
            if constexpr (kMax) {
                best = std::max(best, row[xx]);
                if (best == 255) return best;
            } else {
                best = std::min(best, row[xx]);
                if (best == 0) return best;
            }
        }
    }
    return best;
}

}  // namespace

void GetMaskBounds(Rect* out, const MaskBuffer8& m)
{
    // Starts inside out, so the first selected row sets all four sides, and callers recognise an
    // empty mask by right <= left. Right and bottom are exclusive: pixels 2 to 4 of a row give
    // left 2 and right 5.
    Rect b(m.width, m.height, 0, 0);
    if (m.HasPixels()) {
        for (int32_t y = 0; y < m.height; ++y) {
            const uint8_t* row = m.Row(y);
            int32_t x = 0;
            while (x < m.width && row[x] == 0) ++x;
            if (x == m.width) continue;
            // Needs no bounds test, because the pixel at x is non-zero and stops it.
            int32_t last = m.width - 1;
            while (row[last] == 0) --last;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, last + 1);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y + 1);
        }
    }
    if (out) *out = b;
}

int FeatherMask(double sigma, const MaskBuffer8* src, MaskBuffer8* dst)
{
    if (!Present(src) || !dst || src == dst) return 0;
    CGaussBlur blur;
    return blur.BlurMask(sigma, src, dst);
}

int ExpandMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius)
{
    if (!Present(src) || !dst || src == dst) return 0;
    Rect b;
    GetMaskBounds(&b, *src);
    if (b.right <= b.left || b.bottom <= b.top) return MakeZero(*src, dst);
    const int r = CapRadius(radius, *src);
    if (!dst->Create(src->width, src->height)) return 0;
    // The loop below writes only pixels under 255 inside the widened bounds; the others keep this
    // copy.
    std::memcpy(dst->pixels, src->pixels, src->size);
    const std::vector<int> span = DiscSpans(r);
    const int64_t left = static_cast<int64_t>(b.left) - r, right = static_cast<int64_t>(b.right) + r;
    const int64_t top = static_cast<int64_t>(b.top) - r, bottom = static_cast<int64_t>(b.bottom) + r;
    const int y0 = static_cast<int>(std::max<int64_t>(0, top));
    const int y1 = static_cast<int>(std::min<int64_t>(src->height, bottom));
    const int x0 = static_cast<int>(std::max<int64_t>(0, left));
    const int x1 = static_cast<int>(std::min<int64_t>(src->width, right));
    for (int y = y0; y < y1; ++y) {
        const uint8_t* in = src->Row(y);
        uint8_t* out = dst->Row(y);
        for (int x = x0; x < x1; ++x)
            if (in[x] != 255) out[x] = DiscExtreme<true>(*src, x, y, r, span);
    }
    return 1;
}

int ShrinkMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius, bool freeWhenEmpty)
{
    if (!Present(src) || !dst || src == dst) return 0;
    Rect b;
    GetMaskBounds(&b, *src);
    const int64_t r2 = 2 * static_cast<int64_t>(std::max(radius, 0));
    // Compares the uncapped radius in 64 bits, so doubling it cannot overflow. With radius 3,
    // bounds 5 wide are rejected (5 < 6) and 6 wide go on. This exit leaves a zero mask with its
    // pixels, even when freeWhenEmpty is set.
    if (b.right - b.left < r2 || b.bottom - b.top < r2 || b.right <= b.left) return MakeZero(*src, dst);
    const int r = CapRadius(radius, *src);
    if (!MakeZero(*src, dst)) return 0;
    const std::vector<int> span = DiscSpans(r);
    bool any = false;
    // Pixels outside the bounds are zero already, and a minimum that includes the pixel itself can
    // only lower it, so they need no visit.
    for (int y = b.top; y < b.bottom; ++y) {
        const uint8_t* in = src->Row(y);
        uint8_t* out = dst->Row(y);
        for (int x = b.left; x < b.right; ++x)
            if (in[x] != 0) {
                out[x] = DiscExtreme<false>(*src, x, y, r, span);
                any = any || out[x] != 0;
            }
    }
    if (!any && freeWhenEmpty) dst->Free();
    return 1;
}

int EdgeMask(const MaskBuffer8* src, MaskBuffer8* dst, int radius)
{
    if (!Present(src) || !dst || src == dst) return 0;
    radius = std::max(radius, 0);
    // An odd radius gives the extra step to the shrinking side: 5 grows by 2 and shrinks by 3, and
    // 1 only shrinks.
    const int h = radius / 2;
    const int g = radius - h;
    MaskBuffer8 a, b;
    if (h > 0 ? !ExpandMask(src, &a, h) : !a.CopyFrom(*src)) return 0;
    if (g > 0 ? !ShrinkMask(src, &b, g, true) : !b.CopyFrom(*src)) return 0;
    if (!dst->Create(src->width, src->height)) return 0;
    bool any = false;
    for (size_t i = 0; i < dst->size; ++i) {
        // The shrunk mask has no pixels when nothing survived; it then counts as zero, and the
        // band is the whole grown mask.
        const int bv = b.HasPixels() ? b.pixels[i] : 0;
        const int d = std::abs(static_cast<int>(a.pixels[i]) - bv);
        dst->pixels[i] = static_cast<uint8_t>(d);
        any = any || d != 0;
    }
    if (!any) dst->Free();
    return 1;
}
