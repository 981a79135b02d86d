/*
 * Edits four ordered corners and a hue offset by dragging parts of a bar. Layout turns these
 * values into rectangles, HitPart finds the part under the pointer, and DragTo turns a pointer
 * place back into values. Draw and the mouse handlers run Layout first, so the rectangles match
 * the present size and values. A drag lasts from the press that sets draggedPart to the release,
 * the loss of capture or a disabling that clears it; only the release notifies the parent.
 */
#include "dialogs/controls/CRangeSelector.h"

#include <algorithm>
#include <cstring>

#include "core/pixels/ColorTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

constexpr int kBarInset = 8;
constexpr int kHandleLeft = 7;   // a handle's image starts this far left of its value
constexpr int kHandleSize = 12;  // its hit rectangle, from 7 left and above to 5 right and below
constexpr uint32_t kFrameGrey = 0xE6E6E6;
constexpr uint32_t kMarkerRed = 0xFF0000;
constexpr const char16_t* kMarkerImage = u"rangemarker.png";

// The cell of the control strip handle i draws: the outer handles (0 and 3)
// the lower handle, the inner ones the upper handle.
int HandleCell(int i)
{
    // Handles 0 and 3 bound the range; 1 and 2 bound its full part.
    return i == 0 || i == 3 ? CUIPainter::kCellLowerHandle : CUIPainter::kCellUpperHandle;
}

// The outline of [left, right) x [top, bottom) in units, one unit thick, at
// d pixels a unit.
void OutlineUnits(PixelBuffer8& b, int d, int left, int top, int right, int bottom, uint32_t colour, int alpha)
{
    // Fills a unit rectangle pixel by pixel, clipped to the buffer, so an outline may reach past
    // the edge. Alpha is blended like the colours, which lets the frame show on a buffer cleared
    // to 0.
    const auto fill = [&](int l, int t, int r, int bt) {
        for (int y = std::max(t * d, 0); y < std::min(bt * d, b.height); ++y)
            for (int x = std::max(l * d, 0); x < std::min(r * d, b.width); ++x) {
                uint8_t* p = b.At(x, y);
                const uint8_t c[4] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                                      static_cast<uint8_t>(colour >> 16), 255};
                for (int k = 0; k < 4; ++k) p[k] = BlendValue(alpha, c[k], p[k]);
            }
    };
    if (right - left < 1 || bottom - top < 1) return;
    fill(left, top, right, top + 1);
    fill(left, bottom - 1, right, bottom);
    // The sides leave out the top and bottom rows; otherwise a half-transparent outline would
    // blend its corners twice.
    fill(left, top + 1, left + 1, bottom - 1);
    fill(right - 1, top + 1, right, bottom - 1);
}

}  // namespace

CRangeSelector::CRangeSelector()
{
    kind = SPK_INPUT | 1;
    // In a constructor this call reaches this class's own version, even when a derived class
    // overrides it.
    ResetRange();
}

void CRangeSelector::ResetRange() { corners = {35000, 39000, 43000, 46000}; }

uint32_t CRangeSelector::GetRampColor(int value) const
{
    // The second modulo lifts negative remainders: value 1000 with offset 3000 gives -2000, which
    // becomes hue 63536.
    const int hue = ((value - hueOffset) % 65536 + 65536) % 65536;
    uint16_t p[4] = {32768, 65535, static_cast<uint16_t>(hue), static_cast<uint16_t>(enabled ? 65535 : 20000)};
    ConvertHslToRgb16(p, 1);
    uint8_t out[4];
    ConvertPixel16To8(p, out);
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

int CRangeSelector::OnCreate()
{
    // Here the call does reach a derived class's override. It also replaces corners set before
    // creation, so an owner sets its own afterwards.
    ResetRange();
    return 1;
}

void CRangeSelector::Release(int flag)
{
    {
        CriticalLock g(lock);
        markerImage_.Free();
        // With the density back at 0, a later Draw loads the marker again instead of going without
        // it.
        markerDensity_ = 0;
    }
    CMessageSprite::Release(flag);
}

void CRangeSelector::Layout()
{
    // Callers such as DragTo already hold this lock, so it must allow nesting within one thread.
    CriticalLock g(lock);
    const int w = Width(), h = Height();
    barRect = Rect(kBarInset, kBarInset, w - kBarInset, h - kBarInset);
    // A control 16 units wide or less has no bar; the empty rectangles leave nothing to hit, and
    // the division further down is not reached in DragTo.
    if (BarWidth() <= 0) {
        handleRects = {};
        markerRect = {};
        return;
    }
    const int bw = BarWidth();
    // Here d is the marker's distance along the bar, not the density. The marker starts at d + 1
    // because the bar begins at 8 and the image starts 7 left of its value, as the handles do.
    const int d = static_cast<int>(int64_t(w - 2 * kBarInset) * hueOffset / 65536);
    markerRect = Rect(d + 1, 1, d + 13, 13);
    for (int i = 0; i < 4; ++i) {
        // For a control 216 wide the bar runs from 8 to 208; corner 35000 falls 106 units in, at x
        // = 114, and its handle covers 107 up to 119.
        const int x = barRect.left + static_cast<int>(int64_t(bw) * corners[size_t(i)] / 65535);
        handleRects[size_t(i)] = Rect(x - kHandleLeft, barRect.bottom - kHandleLeft, x - kHandleLeft + kHandleSize,
                                      barRect.bottom - kHandleLeft + kHandleSize);
    }
}

// The result is not clamped: an x outside the bar gives a value outside the range. HitPart calls
// it only for points inside the bar.
int CRangeSelector::PositionToValue(int x) const
{
    const int bw = barRect.right - barRect.left;
    if (bw <= 0) return valueMinimum;
    return valueMinimum +
           static_cast<int>(int64_t(x - barRect.left) * (int64_t(valueMaximum) - valueMinimum) / bw);
}

int CRangeSelector::Draw(uint32_t tick)
{
    CMessageSprite::Draw(tick);
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // Whatever is not painted below stays fully transparent.
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    Layout();
    if (BarWidth() <= 0) {
        InvalidateAll();
        return 1;
    }
    const int d = density > 1 ? density : 1;
    const int w = Width(), h = Height();
    const int a = enabled ? 255 : 128;
    PixelBuffer8& b = backBuffer;
    // The frame round the bar.
    OutlineUnits(b, d, kBarInset - 1, kBarInset - 1, w - kBarInset + 1, h - kBarInset + 1, kFrameGrey, a);
    // The hue bar, a colour a device column.
    const int64_t left = int64_t(barRect.left) * d, span = int64_t(BarWidth()) * d;
    for (int64_t px = left; px < int64_t(barRect.right) * d && px < b.width; ++px) {
        const int value =
            valueMinimum + static_cast<int>((px - left) * (int64_t(valueMaximum) - valueMinimum) / span);
        const uint32_t c = GetRampColor(value);
        for (int py = barRect.top * d; py < std::min(barRect.bottom * d, b.height); ++py) {
            uint8_t* p = b.At(static_cast<int>(px), py);
            // The ramp colour is stored, not blended, so its own alpha, lower when disabled,
            // becomes the buffer's alpha.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
            p[3] = static_cast<uint8_t>(c >> 24);
        }
    }
    // The offset marker and its red outline.
    const CUIPainter& painter = UIResource().Painter();
    if (markerDensity_ != d) {
        // The density is noted before loading, so a failed load is not tried again at each draw;
        // freeing the image keeps one of another density from being shown.
        markerDensity_ = d;
        if (!painter.LoadBasicImage(markerImage_, kMarkerImage, d)) markerImage_.Free();
    }
    const int opacity = enabled ? 256 : 128;
    if (markerImage_.pixels) AlphaBlendImage(b, markerImage_, markerRect.left * d, markerRect.top * d, 1, opacity);
    OutlineUnits(b, d, markerRect.left + 1, 0, markerRect.right, 3, kMarkerRed, 255);
    // The handles, the outer ones first.
    const ImageList& strip = painter.Shared(d).controlStrip;
    // Later handles cover earlier ones. HitPart tests 2, then 1, before the outer two, so where an
    // inner handle overlaps another the visible one takes the press.
    for (int i : {0, 3, 1, 2}) {
        const Rect& r = handleRects[size_t(i)];
        if (const PixelBuffer8* image = strip.Get(HandleCell(i)))
            AlphaBlendImage(b, *image, r.left * d, r.top * d, 1, opacity);
    }
    InvalidateAll();
    return 1;
}

int CRangeSelector::HitPart(int x, int y) const
{
    if (BarWidth() <= 0) return kNone;
    for (int i : {2, 1, 0, 3})
        if (handleRects[size_t(i)].Contains(x, y)) return i;
    if (markerRect.Contains(x, y)) return kMarker;
    if (barRect.Contains(x, y)) {
        const int v = PositionToValue(x);
        // The band counts only strictly between the outer corners, and only where no handle or
        // marker was hit first.
        if (corners[0] < v && v < corners[3]) return kWholeRange;
    }
    return kNone;
}

int CRangeSelector::OnSetCursor(int x, int y)
{
    if (!window) return 0;
    if (!enabled) return CMessageSprite::OnSetCursor(x, y);
    // During a drag the dragged part decides, so the cursor stays the same when the pointer leaves
    // it.
    const int part = draggedPart != kNone ? draggedPart : hoveredPart;
    (void)x;
    (void)y;
    if (part == kNone) window->Cursor().Arrow();
    else if (part == kWholeRange) window->Cursor().Show(CursorKind::SizeWE);
    else window->Cursor().Show(CursorKind::Hand);
    return 1;
}

int CRangeSelector::OnMouseMove(int x, int y, uint32_t flags)
{
    if (!enabled) return 1;
    if (draggedPart != kNone) {
        if (DragTo(x)) {
            wholeDirty = 1;
            InvalidateAll();
        }
        return 1;
    }
    {
        CriticalLock g(lock);  // the render thread lays the parts out too
        Layout();
        hoveredPart = HitPart(x, y);
    }
    OnSetCursor(x, y);
    (void)flags;
    return 1;
}

int CRangeSelector::OnLButtonDown(int x, int y, uint32_t flags)
{
    (void)flags;
    if (!enabled || draggedPart != kNone) return 1;
    {
        CriticalLock g(lock);
        // The press is tested at its own position with a fresh layout, not taken from the last
        // move's hoveredPart.
        Layout();
        hoveredPart = HitPart(x, y);
        if (hoveredPart == kNone) return 1;
        draggedPart = hoveredPart;
        dragStartX = x;
        dragStartY = y;
        // The band drag measures from this place and dragStartX, so both must come from the same
        // layout.
        dragStartHandle0 = handleRects[0].left;
    }
    // Outside the sprite's lock: the window takes its own.
    if (window) window->CaptureControl(this, true);
    return 1;
}

int CRangeSelector::OnLButtonUp(int x, int y, uint32_t flags)
{
    (void)y;
    (void)flags;
    if (!enabled) return 1;
    if (draggedPart != kNone) {
        if (DragTo(x)) {
            wholeDirty = 1;
            InvalidateAll();
        }
        // Sent even when the drag changed nothing, and after the last DragTo, so the corners are
        // final by then.
        NotifyParent(SPM_RANGE_CHANGED, id, 0);
    }
    hoveredPart = draggedPart = kNone;
    if (window) window->CaptureControl(this, false);
    return 1;
}

// A drag ended this way keeps the values of its last move, and no message is sent from here.
void CRangeSelector::OnCaptureReleased() { hoveredPart = draggedPart = kNone; }

// Works from draggedPart and a fresh layout. The return value tells the callers whether a redraw
// is needed, so unchanged values give false.
bool CRangeSelector::DragTo(int x)
{
    CriticalLock g(lock);
    Layout();
    const int bw = BarWidth();
    if (bw <= 0) return false;
    if (draggedPart >= 0 && draggedPart < 4) {
        const size_t i = static_cast<size_t>(draggedPart);
        int64_t c = int64_t(x - barRect.left) * 65535 / bw;
        // The neighbours are the limits, which keeps the corners in ascending order; equal corners
        // are allowed. With the reset corners, handle 1 dragged to value 32767 stops at 35000.
        const int low = i == 0 ? 0 : corners[i - 1];
        const int high = i == 3 ? 65535 : corners[i + 1];
        c = std::clamp<int64_t>(c, low, high);
        if (c == corners[i]) return false;
        corners[i] = static_cast<int>(c);
        return true;
    }
    if (draggedPart == kMarker) {
        // The inverse of the marker's place in Layout. The bar's right end would give 65536, a
        // full turn, so the offset is held to 65535.
        const int offset = static_cast<int>(std::clamp<int64_t>(int64_t(x - barRect.left) * 65536 / bw, 0, 65535));
        if (offset == hueOffset) return false;
        hueOffset = offset;
        return true;
    }
    if (draggedPart == kWholeRange) {
        const int width = handleRects[3].left - handleRects[0].left;
        // The band stops when handle 0 reaches the bar's left end or handle 3 its right end.
        const int lowest = barRect.left - kHandleLeft, highest = barRect.right - kHandleLeft - width;
        // Measured from the press, not from the last move: a pointer that overshot the end picks
        // the band up again at the same grip. The max keeps the upper limit from falling below the
        // lower one, which std::clamp does not permit.
        const int newLeft = std::clamp(dragStartHandle0 + (x - dragStartX), lowest, std::max(lowest, highest));
        const int delta = newLeft - handleRects[0].left;
        if (delta == 0) return false;
        // Rounded up, so that each corner maps back onto the very pixel it
        // was moved to: the band keeps its pixel spacing however long the
        // drag (rounded down, each move could lose a pixel).
        const int64_t span = int64_t(valueMaximum) - valueMinimum;
        for (size_t i = 0; i < 4; ++i) {
            const int64_t at = std::max<int64_t>(0, handleRects[i].left - barRect.left + kHandleLeft + delta);
            // On a bar 200 wide, a corner moved to pixel 107 becomes 35062, which Layout puts back
            // at 107; rounded down it would be 35061 and land on 106.
            corners[i] = static_cast<int>(std::clamp<int64_t>(valueMinimum + (at * span + bw - 1) / bw, 0, 65535));
        }
        return true;
    }
    return false;
}

void CRangeSelector::Enable(bool on)
{
    enabled = on ? 1 : 0;
    // Disabling in the middle of a drag ends it; the corners keep the values reached so far.
    if (!on) hoveredPart = draggedPart = kNone;
    wholeDirty = 1;
    InvalidateAll();
}

std::array<int32_t, 5> CRangeSelector::RangeBlock() const
{
    // Held for the whole copy, so the corners and the offset belong to the same moment even if
    // another thread changes them under the lock.
    CriticalLock g(lock);
    return {corners[0], corners[1], corners[2], corners[3], hueOffset};
}
