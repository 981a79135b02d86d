/*
 * Draws a skinned scroll bar and turns presses, drags and held arrows into messages to the parent,
 * which does the scrolling. Draw fills the skin, then LayoutThumb stores the thumb's ends, and
 * HitTest compares later pointer positions with those stored ends. A press is recorded in
 * pressedPart or dragging; Draw repeats the arrow message, while OnMouseMove turns drag distance
 * into a new position. Releasing the button or losing the capture clears both states. Track clicks
 * and drags write position before notifying; arrows leave it alone.
 */
#include "ui/controls/CSScrollBar.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/window/WindowBackend.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"

std::atomic<uint32_t> CSScrollBar::lastRepeat{0};

namespace {

// Saturates instead of wrapping, because sums such as position plus page are formed in 64 bits and
// can pass either end of the 32-bit range.
int32_t ToInt32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Lightens the colour channels of the pixels that are not transparent.
void ShadeSpan(PixelBuffer8& image, int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width);
    y1 = std::min(y1, image.height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = image.At(x, y);
            if (p[3] == 0) continue;
            // Averaging with the thumb's grey pulls each channel halfway to 235, so 101 becomes
            // 168.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] + CSScrollBar::kThumbGrey) / 2);
            p[3] = 255;
        }
    }
}

}  // namespace

CSScrollBar::CSScrollBar()
{
    idleOpacity = 100;
    hoverOpacity = 255;
}

// Maps a point along the bar to a range value, with points in the arrow zones counting as the
// track's ends. For length 130 and range 0 to 1000 the track is 100, so along 65 gives 1000 * 50 /
// 100 = 500.
int CSScrollBar::ValueAt(int length, int along, int rangeMin, int rangeMax)
{
    const int64_t track = static_cast<int64_t>(length) - 2 * kArrowZone;
    if (track <= 0) return rangeMin;  // no track to divide by
    const int64_t p = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(along) - kArrowZone, 0), track);
    const int64_t range = static_cast<int64_t>(rangeMax) - rangeMin;
    return ToInt32(rangeMin + range * p / track);
}

// With length 130, range 0 to 10000 and page 500, the natural thumb would be 100 * 500 / 10000 = 5
// px, under kMinThumb, so the travel is 100 - 10 = 90. A page covering the whole range returns 0,
// which keeps range - page above zero where callers use it with a non-zero travel.
int CSScrollBar::EnlargedThumbTravel(int length, int rangeMin, int rangeMax, int page)
{
    if (rangeMax <= rangeMin) return 0;
    const int64_t track = std::max<int64_t>(static_cast<int64_t>(length) - 2 * kArrowZone, 0);
    const int64_t range = static_cast<int64_t>(rangeMax) - rangeMin;
    if (track <= kMinThumb || page >= range) return 0;
    if (track * std::max(page, 0) / range >= kMinThumb) return 0;
    return static_cast<int>(track - kMinThumb);
}

bool CSScrollBar::ComputeThumb(int length, int rangeMin, int rangeMax, int page, int position, Thumb* out)
{
    if (rangeMax <= rangeMin) return false;
    const int64_t track = std::max<int64_t>(static_cast<int64_t>(length) - 2 * kArrowZone, 0);
    const int64_t range = static_cast<int64_t>(rangeMax) - rangeMin;
    // Measured from rangeMin; both ends stay within the track, so the
    // results fit in 32 bits.
    const int64_t offset = static_cast<int64_t>(position) - rangeMin;
    if (const int64_t travel = EnlargedThumbTravel(length, rangeMin, rangeMax, page)) {
        // A thumb the hand can take: kMinThumb px long, travelling over the
        // rest of the track while the position goes over range - page.
        const int64_t s = std::clamp<int64_t>(travel * offset / (range - page), 0, travel);
        // In that same case position 4750 gives 90 * 4750 / 9500 = 45, so the thumb runs from 60
        // to 70.
        out->start = static_cast<int>(s) + kArrowZone;
        out->end = static_cast<int>(s) + kMinThumb + kArrowZone;
        return true;
    }
    // Natural length: track 100, range 1000, page 200 and position 250 put the thumb at 25 to 45,
    // stored as 40 to 60 with the arrow zone added.
    int64_t s = std::clamp<int64_t>(track * offset / range, 0, track);
    int64_t e = track * (offset + page) / range;
    e = std::clamp<int64_t>(e, 0, track);
    if (s >= track) e = track;
    out->start = static_cast<int>(s) + kArrowZone;
    out->end = static_cast<int>(e) + kArrowZone;
    return true;
}

// Over an arrow trackPart keeps its earlier value, so it is meaningful only when the result is
// kNone.
int CSScrollBar::HitTest(int x, int y)
{
    const int along = Along(x, y);
    if (along < kArrowZone) return kStartArrow;
    if (along > Length() - kArrowZone) return kEndArrow;
    if (along < thumbStart) trackPart = kBeforeThumb;
    else if (along > thumbEnd) trackPart = kAfterThumb;
    else trackPart = kOnThumb;
    return kNone;
}

int CSScrollBar::PositionFromPoint(int x, int y) const { return ValueAt(Length(), Along(x, y), rangeMin, rangeMax); }

bool CSScrollBar::LayoutThumb()
{
    Thumb t;
    if (!ComputeThumb(Length(), rangeMin, rangeMax, page, position, &t)) return false;
    thumbStart = t.start;
    thumbEnd = t.end;
    PixelBuffer8& b = backBuffer;
    if (!b.pixels) return true;
    // The thumb is laid out in units and filled at the buffer's density.
    const int d = Dens();
    const bool horizontal = IsHorizontal();
    const int x0 = (horizontal ? t.start : 2) * d, x1 = horizontal ? t.end * d : b.width - 2 * d;
    const int y0 = (horizontal ? 2 : t.start) * d, y1 = horizontal ? b.height - 2 * d : t.end * d;
    for (int y = std::max(y0, 0); y < std::min(y1, b.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, b.width); ++x) {
            uint8_t* p = b.At(x, y);
            p[0] = p[1] = p[2] = kThumbGrey;  // the track's alpha stays
        }
    }
    return true;
}

void CSScrollBar::ShadePressedArrow()
{
    PixelBuffer8& b = backBuffer;
    if (!b.pixels) return;
    const bool horizontal = IsHorizontal();
    const int d = Dens();
    const int length = horizontal ? b.width : b.height;
    const int from = pressedPart == kStartArrow ? 0 : length - kArrowZone * d;
    if (horizontal) ShadeSpan(b, from, 0, from + kArrowZone * d, b.height);
    else ShadeSpan(b, 0, from, b.width, from + kArrowZone * d);
}

int CSScrollBar::Draw(uint32_t tick)
{
    CMoveOverSprite::Draw(tick);

    // Arrow repeat, at most once every kRepeatMs for all bars together.
    const int pressed = pressedPart;
    // The unsigned subtraction stays right when the tick wraps round. This runs before the dirty
    // check so that a held arrow keeps repeating while nothing needs redrawing.
    if ((pressed == kStartArrow || pressed == kEndArrow) && parent && (parent->kind & SPK_INPUT) &&
        tick - lastRepeat.load() > kRepeatMs) {
        NotifyParent(pressed == kStartArrow ? SPM_SCROLL_BACK : SPM_SCROLL_FORWARD, 0, 0);
        lastRepeat = tick;
    }

    if (!wholeDirty || !backBuffer.pixels) return 0;
    InvalidateAll();
    // The skin of the bar's density, filled to the device size.
    const PixelBuffer8& skin = UIResource().Painter().Shared(Dens()).scrollBarImage;
    const int w = backBuffer.width, h = backBuffer.height;
    if (IsHorizontal()) {
        // The skin is vertical: fill it upright, then turn it into place.
        PixelBuffer8 upright;
        if (!upright.Create(h, w)) return 0;
        if (!FillNinePatch(upright, skin, 0, 0)) std::memset(upright.pixels, 0, upright.size);
        if (!backBuffer.RotateClockwiseFrom(upright)) return 0;
    } else if (!FillNinePatch(backBuffer, skin, 0, 0)) {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
    }
    LayoutThumb();
    if (pressedPart == kStartArrow || pressedPart == kEndArrow) ShadePressedArrow();
    return 1;
}

void CSScrollBar::ReleaseArrow()
{
    if (pressedPart == kNone) return;
    pressedPart = kNone;
    wholeDirty = 1;
}

int CSScrollBar::OnLButtonDown(int x, int y, uint32_t)
{
    const int part = HitTest(x, y);
    if (part != pressedPart) {
        pressedPart = hotPart.load();
        wholeDirty = 1;
    }
    if (part != kNone) return 1;  // arrows repeat from Draw

    const int64_t pos = position, pg = page;
    switch (trackPart) {
    case kBeforeThumb:
        position = ToInt32(std::max<int64_t>(rangeMin, pos - pg));
        NotifyParent(SPM_SCROLL_POSITION, 0, 0);
        break;
    case kAfterThumb:
        // The last page starts at rangeMax - page: with range 0 to 1000, page 200 and position 700
        // this gives 800, not 900.
        position = ToInt32(std::min<int64_t>(static_cast<int64_t>(rangeMax) - pg, pos + pg));
        NotifyParent(SPM_SCROLL_POSITION, 0, 0);
        break;
    case kOnThumb:
        // Both the value and the pixel are kept, because OnMouseMove measures a natural thumb's
        // drag in values and an enlarged one's in pixels.
        dragging = 1;
        dragStartValue = PositionFromPoint(x, y);
        dragStartAlong = Along(x, y);
        dragStartPosition = position;
        break;
    default:
        break;
    }
    return 1;
}

int CSScrollBar::OnMouseMove(int x, int y, uint32_t flags)
{
    if (dragging) {
        if (flags & MK_LBUTTON) {
            int64_t v = static_cast<int64_t>(PositionFromPoint(x, y)) + dragStartPosition - dragStartValue;
            const int64_t range = static_cast<int64_t>(rangeMax) - rangeMin;
            // An enlarged thumb covers range - page over its shorter travel, so with travel 90 and
            // 9500 to cover, a 9 px move adds 950.
            if (const int64_t travel = EnlargedThumbTravel(Length(), rangeMin, rangeMax, page))
                v = dragStartPosition + (Along(x, y) - dragStartAlong) * (range - page) / travel;
            v = std::max<int64_t>(v, rangeMin);
            v = std::min<int64_t>(v, static_cast<int64_t>(rangeMax) - page);  // the upper bound wins
            if (v != position) {
                position = ToInt32(v);
                NotifyParent(SPM_SCROLL_POSITION, 0, 0);
            }
            return 1;
        }
        // A move without the left button means the release was not seen here, so the drag ends and
        // normal hover handling resumes.
        dragging = 0;
    }
    CMoveOverSprite::OnMouseMove(x, y, flags);
    hotPart = kNone;
    if (hovered) {
        const int part = HitTest(x, y);
        hotPart = part;
        if (part == kNone && pressedPart != kNone) ReleaseArrow();  // the pointer left the arrow
    }
    OnSetCursor(x, y);
    return 1;
}

int CSScrollBar::OnLButtonUp(int, int, uint32_t)
{
    dragging = 0;
    ReleaseArrow();
    return 1;
}

// Without the capture a button-up may not arrive, so the drag and the held arrow, which would go
// on repeating from Draw, are dropped here.
void CSScrollBar::OnCaptureReleased()
{
    CMoveOverSprite::OnCaptureReleased();
    dragging = 0;
    ReleaseArrow();
}

int CSScrollBar::OnSetCursor(int x, int y)
{
    if (!ContainsLocal(x, y)) return CMoveOverSprite::OnSetCursor(x, y);
    if (window) {
        if (hotPart > 0) window->SetClickCursor();
        else window->Cursor().Arrow();
    }
    return 1;
}
