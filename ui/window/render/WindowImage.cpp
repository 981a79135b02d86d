/*
 * Holds the composed window image, converts unit rects to its pixels, and copies or presents parts
 * of it. CellPixels does the conversion for clearing, dimming, edge repair and dense presenting,
 * so these agree on the odd edge. For a rect at the window's edge, composing comes first, then
 * RepeatOddEdge, then Present. Present passes image pixels straight to the backend when they match
 * the screen, and otherwise enlarges the rect into a scratch buffer that is made once and reused.
 */
#include "ui/window/render/WindowImage.h"

#include <algorithm>
#include <cstring>

#include "platform/window/WindowBackend.h"
#include "ui/window/render/WindowScale.h"

bool WindowImage::Create(int width, int height)
{
    // Zero without clearing where the block is new: the first frame writes
    // every cell, and its pages are touched then.
    return image_.CreateZeroed(width, height) != 0;
}

Rect WindowImage::CellPixels(const Rect& r) const
{
    const int D = units_.Density();
    if (D == 1) return r;
    Rect p(r.left * D, r.top * D, r.right * D, r.bottom * D);
    // An image 801 pixels wide with 400 units at density 2: a rect ending at unit 400 would stop
    // at pixel 800, so its right edge is moved to 801.
    if (r.right >= units_.LogicalW()) p.right = image_.width;
    if (r.bottom >= units_.LogicalH()) p.bottom = image_.height;
    return p.Intersect(Rect(0, 0, image_.width, image_.height));
}

void WindowImage::Clear(const Rect& r)
{
    const Rect px = CellPixels(r);
    for (int y = px.top; y < px.bottom; ++y) std::memset(image_.At(px.left, y), 0, static_cast<size_t>(px.Width()) * 4);
}

void WindowImage::RepeatOddEdge(const Rect& r)
{
    const int D = units_.Density();
    if (D == 1) return;
    const Rect px = CellPixels(r);
    // The repeat happens only if r ends exactly at the last unit. With 400 units on 801 pixels,
    // r.right = 400 gives right = 800, and column 800 copies column 799; r.right = 448 would give
    // right = 801 and copy nothing.
    const int right = std::min(px.right, r.right * D), bottom = std::min(px.bottom, r.bottom * D);
    for (int y = px.top; y < bottom && right > px.left; ++y)
        for (int x = right; x < px.right; ++x) std::memcpy(image_.At(x, y), image_.At(right - 1, y), 4);
    // Rows come after columns, so the copied row already includes the repeated column and fills
    // the corner.
    for (int y = bottom; y < px.bottom && bottom > px.top; ++y)
        std::memcpy(image_.At(px.left, y), image_.At(px.left, bottom - 1), static_cast<size_t>(px.Width()) * 4);
}

void WindowImage::Dim(const Rect& r)
{
    const Rect px = CellPixels(r);
    for (int y = px.top; y < px.bottom; ++y) {
        uint8_t* p = image_.At(px.left, y);
        for (int x = px.left; x < px.right; ++x, p += 4) {
            // Halved in place with alpha untouched: 200 becomes 100, and a second call without
            // composing anew would make it 50.
            p[0] >>= 1;
            p[1] >>= 1;
            p[2] >>= 1;
        }
    }
}

int WindowImage::CopyPixels(Rect& r, PixelBuffer8& out) const
{
    const int D = units_.Density();
    // r is narrowed for the caller too, so it tells which units out holds. The division drops an
    // odd edge column: 801 / 2 = 400 units.
    r = r.Intersect(Rect(0, 0, image_.width / D, image_.height / D));
    if (!image_.pixels || r.IsEmpty()) return 0;
    if (!out.Create(r.Width() * D, r.Height() * D)) return 0;
    for (int y = 0; y < r.Height() * D; ++y)
        std::memcpy(out.Row(y), image_.At(r.left * D, r.top * D + y), static_cast<size_t>(r.Width()) * D * 4);
    return 1;
}

int WindowImage::CopyUnits(Rect& r, PixelBuffer8& out) const
{
    const int D = units_.Density();
    if (D == 1) return CopyPixels(r, out);
    // One pixel a unit: the mean of the unit's device pixels.
    PixelBuffer8 dense;
    // CopyPixels must run first, because it clamps r and out takes its size from the clamped rect.
    if (!CopyPixels(r, dense) || !out.Create(r.Width(), r.Height())) return 0;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) {
            uint8_t* o = out.At(x, y);
            for (int k = 0; k < 4; ++k) {
                int sum = 0;
                for (int v = 0; v < D; ++v)
                    for (int u = 0; u < D; ++u) sum += dense.At(x * D + u, y * D + v)[k];
                // The mean rounds down: 10, 11, 11 and 11 give 43 / 4 = 10.
                o[k] = static_cast<uint8_t>(sum / (D * D));
            }
        }
    return 1;
}

void WindowImage::Present(WindowBackend& backend, const Rect& r)
{
    if (!image_.pixels || r.IsEmpty()) return;
    const double scale = units_.Factor();
    const size_t stride = static_cast<size_t>(image_.width) * 4;
    if (scale == 1.0) {
        backend.PresentRect(image_.Bytes() + r.top * stride + static_cast<size_t>(r.left) * 4, stride, r.left,
                              r.top, r.Width(), r.Height());
        return;
    }
    if (units_.Density() != 1) {
        // Composed at device pixels already.
        const Rect p = CellPixels(r);
        if (p.IsEmpty()) return;
        backend.PresentRect(image_.Bytes() + p.top * stride + static_cast<size_t>(p.left) * 4, stride, p.left,
                              p.top, p.Width(), p.Height());
        return;
    }
    const int Lw = image_.width, Lh = image_.height, Pw = units_.PhysicalW(), Ph = units_.PhysicalH();
    // Both edges go through the same formula, so one cell ends where the next begins: with 800
    // units on 1200 pixels, units 64 to 128 become x = 96 and w = 96.
    const int x = r.left * Pw / Lw, w = r.right * Pw / Lw - x;
    const int y = r.top * Ph / Lh, h = r.bottom * Ph / Lh - y;  // vertical ratio: no seams
    if (w <= 0 || h <= 0) return;
    const bool two = scale >= 2.0;
    const int group = two ? 2 : 3;
    // The size of an enlarged 64-unit cell plus 3 spare pixels, rounded up to whole groups: 99 at
    // scale 1.5 and 132 at scale 2.
    const int side = ((static_cast<int>(64 * scale) + 3 + group - 1) / group) * group;
    if (!scratch_.pixels && !scratch_.Create(side, side)) return;
    // The scratch buffer never grows, so a rect larger than an enlarged cell is not presented;
    // callers pass one cell at a time.
    if (w > scratch_.width || h > scratch_.height) return;
    std::memset(scratch_.pixels, 0, scratch_.size);
    auto src = [&](int sx, int sy) -> const uint8_t* {
        sx = std::clamp(sx, 0, Lw - 1);
        sy = std::clamp(sy, 0, Lh - 1);
        return image_.At(sx, sy);
    };
    auto put = [&](int ox, int oy, const uint8_t* v) {
        if (ox < scratch_.width && oy < scratch_.height) std::memcpy(scratch_.At(ox, oy), v, 4);
    };
    if (two) {
        for (int i = 0; i < (h + 1) / 2; ++i) {
            const int t = r.top + i;
            for (int j = 0; j < (w + 1) / 2; ++j) {
                const int c = r.left + j;
                const uint8_t* C = src(c, t);
                // Each unit becomes 2 x 2 pixels: itself at the bottom right, the others averaged
                // with its upper and left neighbours. These may lie outside r, so cell borders
                // blend like the inside; at the window's edge the unit stands in for the missing
                // neighbour.
                const uint8_t* A = src(c, t > 0 ? t - 1 : t);
                const uint8_t* B = c > 0 ? src(c - 1, t) : C;
                const uint8_t* D = c > 0 ? src(c - 1, t > 0 ? t - 1 : t) : A;
                uint8_t o00[4], o10[4], o01[4];
                for (int k = 0; k < 4; ++k) {
                    o00[k] = static_cast<uint8_t>((A[k] + B[k] + C[k] + D[k]) / 4);
                    o10[k] = static_cast<uint8_t>((A[k] + C[k]) / 2);
                    o01[k] = static_cast<uint8_t>((B[k] + C[k]) / 2);
                }
                put(2 * j, 2 * i, o00);
                put(2 * j + 1, 2 * i, o10);
                put(2 * j, 2 * i + 1, o01);
                put(2 * j + 1, 2 * i + 1, C);
            }
        }
    } else {
        for (int k = 0; k < (h + 2) / 3; ++k) {
            // Two units become three pixels, in pairs counted from r's own edge. A last row
            // without a partner is paired with itself.
            const int s = r.top + 2 * k;
            const int s1 = s >= Lh - 1 ? s : s + 1;
            for (int p = 0; p < (w + 2) / 3; ++p) {
                int c0 = r.left + 2 * p;
                if (c0 > Lw - 2) c0 = std::max(0, Lw - 2);  // the last pair repeats at the edge
                const int c1 = std::min(c0 + 1, Lw - 1);
                const uint8_t *q0 = src(c0, s), *q1 = src(c1, s), *p0 = src(c0, s1), *p1 = src(c1, s1);
                uint8_t out[3][3][4];
                for (int ch = 0; ch < 4; ++ch) {
                    // The four units stay exact at the corners and the pixels between are means:
                    // with 100 and 200 above 120 and 220, m0 = 110, m1 = 210 and the centre is
                    // 160.
                    const int m0 = (q0[ch] + p0[ch]) / 2, m1 = (q1[ch] + p1[ch]) / 2;
                    out[0][0][ch] = q0[ch];
                    out[0][1][ch] = static_cast<uint8_t>((q0[ch] + q1[ch]) / 2);
                    out[0][2][ch] = q1[ch];
                    out[1][0][ch] = static_cast<uint8_t>(m0);
                    out[1][1][ch] = static_cast<uint8_t>((m0 + m1) / 2);
                    out[1][2][ch] = static_cast<uint8_t>(m1);
                    out[2][0][ch] = p0[ch];
                    out[2][1][ch] = static_cast<uint8_t>((p0[ch] + p1[ch]) / 2);
                    out[2][2][ch] = p1[ch];
                }
                for (int rr = 0; rr < 3; ++rr)
                    for (int cc = 0; cc < 3; ++cc) put(3 * p + cc, 3 * k + rr, out[rr][cc]);
            }
        }
    }
    // Only w x h pixels are shown, so whatever a rounded-up last group wrote beyond them stays off
    // the screen.
    backend.PresentRect(scratch_.Bytes(), static_cast<size_t>(scratch_.width) * 4, x, y, w, h);
}
