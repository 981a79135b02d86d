/*
 * Draws and edits a curve whose input is hue, on top of the base class, which handles left presses
 * and moves and builds the table. A point change enters through MovePoint, which writes points_
 * under the lock, then rebuilds the table and asks for a redraw. Draw relies on BeginRedraw for a
 * black buffer and current handle rectangles, then paints from back to front out of the tables and
 * points_. The hue bar and the handle fills get their colours from Hsl8.
 */
#include "dialogs/controls/CHSBCurveBox.h"

#include <algorithm>

#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

uint32_t Hsl8(int h, int s, int l)
{
    // The pixel holds lightness, saturation, hue and alpha in that order; clamping keeps a value
    // outside 0..65535 from wrapping in the cast.
    uint16_t p[4] = {static_cast<uint16_t>(std::clamp(l, 0, 65535)), static_cast<uint16_t>(std::clamp(s, 0, 65535)),
                     static_cast<uint16_t>(std::clamp(h, 0, 65535)), 65535};
    ConvertHslToRgb16(p, 1);
    uint8_t bgra[4];
    ConvertPixel16To8(p, bgra);
    return uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
}

constexpr uint32_t kOutline = 0xC8C8C8;
constexpr uint32_t kHandleRim = 0xE6E6E6;

}  // namespace

// With the base class's limit of 10, SetPoints would cut the list short and lose the closing red
// point.
CHSBCurveBox::CHSBCurveBox() { keptPoints_ = kHuePoints; }

std::vector<CurvePoint> CHSBCurveBox::FlatPoints(int y)
{
    std::vector<CurvePoint> p(kHuePoints);
    for (int i = 0; i < kHuePoints; ++i) {
        // Point 1 lands on 5461 and point 6 on 32768; the last would come to 65536, one past the
        // range, so it is set to 65535.
        p[size_t(i)].x = i == kHuePoints - 1 ? 65535 : i * 65536 / 12;
        p[size_t(i)].y = y;
        p[size_t(i)].kind = 2;
    }
    return p;
}

void CHSBCurveBox::MovePoint(int index, int x, int y)
{
    (void)x;
    {
        CriticalLock g(lock);
        if (index < 0 || size_t(index) >= points_.size()) return;
        const int v = std::clamp(YToValue(y), 0, 65535);
        points_[size_t(index)].y = v;
        // Both ends are red: they move together.
        if (index == 0) points_.back().y = v;
        else if (size_t(index) + 1 == points_.size()) points_.front().y = v;
    }
    BuildTable();
    InvalidateAll();
}

int CHSBCurveBox::OnRButtonDown(int, int, uint32_t) { return 1; }

Rect CHSBCurveBox::PlotRect() const { return Rect(7, 7, Width() - 8, Height() - 18); }

uint32_t CHSBCurveBox::HueColour(int h) { return Hsl8(h, 65535, 20000); }

uint32_t CHSBCurveBox::HandleColour(int curve, int x, int y)
{
    switch (curve) {
    // Height acts as a hue shift: y = 32768 gives x back unchanged, y = 0 turns it by half the
    // circle.
    case 0: return Hsl8((x + y + 32768) % 65536, 65535, 32768);
    case 1: return Hsl8(x, y, 32768);
    // Lightness stops at a third of the scale (21845 at the top), so a high handle still shows its
    // hue instead of turning white.
    default: return Hsl8(x, 65535, y / 3);
    }
}

int CHSBCurveBox::Draw(uint32_t tick)
{
    if (!BeginRedraw(tick)) return 0;
    CriticalLock g(lock);
    PixelBuffer8& b = backBuffer;
    const int d = density > 1 ? density : 1;
    const int w = Width(), h = Height();
    const auto px = [this](int l, int t, int r, int bt, uint32_t c) { FillUnits(l, t, r, bt, c); };
    // The outline.
    px(5, 5, w - 5, 6, kOutline);
    px(5, h - 6, w - 5, h - 5, kOutline);
    px(5, 5, 6, h - 5, kOutline);
    px(w - 6, 5, w - 5, h - 5, kOutline);
    const Rect r = PlotRect();
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    // The hue bar under the plot, at device pixels.
    const int L = r.left * d, R = r.right * d;
    for (int x = L; x < R; ++x)
        FillRect(b, x, (r.bottom + 1) * d, x + 1, (r.bottom + 11) * d, HueColour(static_cast<int>(int64_t(x - L) * 65535 / (R - L))), 255);
    // The grid: twelve columns (one a point), four rows; odd lines dashed.
    for (int k = 1; k <= 11; ++k) {
        const int x = r.left + (r.right - r.left) * k / 12;
        for (int y = r.top; y < r.bottom; ++y)
            if (k % 2 == 0) px(x, y, x + 1, y + 1, 0x646464);
            else if ((y / 2) % 2 == 0) px(x, y, x + 1, y + 1, 0x464646);
    }
    for (int k = 1; k <= 3; ++k) {
        const int y = r.top + (r.bottom - r.top) * k / 4;
        for (int x = r.left; x < r.right; ++x)
            if (k % 2 == 0) px(x, y, x + 1, y + 1, 0x646464);
            else if ((x / 2) % 2 == 0) px(x, y, x + 1, y + 1, 0x464646);
    }
    // The other two curves in grey behind the shown one.
    if (hsbTables)
        for (int c = 0; c < 3; ++c)
            if (c != curve) DrawTable(hsbTables[c], 0x808080);
    DrawTable(*table_, 0xF0F0F0);
    // The handles in the colour each point stands for.
    for (size_t i = 0; i < points_.size(); ++i) {
        const CurvePoint& p = points_[i];
        const int cx = (p.handle.left + p.handle.right) / 2, cy = (p.handle.top + p.handle.bottom) / 2;
        // Even points get a square of 9 units, odd ones 7; the rim is what the smaller second fill
        // leaves uncovered.
        const int s = i % 2 == 0 ? 4 : 3;
        px(cx - s, cy - s, cx + s + 1, cy + s + 1, kHandleRim);
        px(cx - s + 1, cy - s + 1, cx + s, cy + s, HandleColour(curve, p.x, p.y));
    }
    InvalidateAll();
    return 1;
}
