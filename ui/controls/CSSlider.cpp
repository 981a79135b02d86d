/*
 * Runs a slider that stores an integer value and shows it divided by Divisor(), with minus, plus
 * and value buttons as children. Pointer, wheel, key and button input that changes the value ends
 * in SetValue, which clamps it, refreshes the value button's text and, if asked, tells the parent.
 * OnMouseMove updates a drag silently and EndDrag sends its message. Draw stores the knob's
 * rectangle, which OnKnob reads to decide whether a press starts a drag. OnCreate must run before
 * the value text can appear, as UpdateValueText needs a live button.
 */
#include "ui/controls/CSSlider.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/controls/DenseControls.h"
#include "ui/text/PropertyValues.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"

SliderValuePrompt g_sliderValuePrompt;

namespace {

constexpr int kTrackInset = 20;     // the track's hit area inside the drawn bar, each side
constexpr int kBarRightGap = 45;    // room right of the bar for the value button
constexpr int kHeight = 20;
constexpr int kKnobTop = 3;
constexpr int kFillTop = 3, kFillBottom = 17;

}  // namespace

CSSlider::CSSlider() { kind |= SPK_INPUT | 1; }

// ---------------------------------------------------------------- values

void CSSlider::SetRange(int min, int max, int newValue, int newDivisor, const char16_t* newUnit)
{
    char16_t field[kUnitUnits] = {};
    if (newUnit) CopyStringTruncated(field, kUnitUnits, newUnit);
    {
        CriticalLock g(lock);  // the drawing reads the bounds and the value
        minValue = min;
        maxValue = max;
        value = newValue;
        divisor = newDivisor;
        unit = field;
    }
    UpdateValueText();
    wholeDirty = 1;
}

// Formats raw 255 with divisor 10 as 25.5 and picks the largest caption size from 14 down that
// fits. Before OnCreate there is no live button, so the call does nothing and OnCreate makes it
// again.
int CSSlider::UpdateValueText()
{
    if (!IsSpriteAlive(&valueButton)) return 0;
    const std::u16string text = Divisor() == 1
                                    ? FormatText(u"%d%s", {value, unit})
                                    : FormatText(u"%g%s", {static_cast<double>(value) / Divisor(), unit});
    // The whole number always shows: a value too wide for the button at the
    // usual size (a four-digit temperature with its unit) is drawn smaller,
    // never cut to "..".
    const int limit = valueButton.Width() - valueButton.captionMargin;
    int size = 0;
    for (int candidate = 14; candidate >= kSmallestValueSize; --candidate) {
        PixelBuffer8 probe;
        if (!UIResource().Painter().RenderText(text, probe, {}, candidate)) break;
        size = candidate;
        if (probe.width < limit) break;  // reaching the limit is cut
    }
    // Size 14 and a failed first rendering both store 0; when no size fits, the smallest one
    // rendered stays.
    if (size && size != 14) valueButton.captionSize = size;
    else valueButton.captionSize = 0;
    valueButton.SetCaption(text.c_str());
    return 0;
}

void CSSlider::Notify() { NotifyParent(SPM_SLIDER_CHANGED, value, Divisor()); }

// Takes the shown number: 2.5 with divisor 10 is stored as 25. With notify set the message goes
// out even when the value is unchanged, which EndDrag relies on.
void CSSlider::SetValue(double shown, int notify)
{
    // Clamped while still a real number, so that any typed size fits.
    double raw = shown * Divisor();
    // NaN compares false against either bound, so it would pass both clamps and reach the cast to
    // int, which is undefined for it.
    if (std::isnan(raw)) raw = value;
    raw = std::max(std::min(raw, static_cast<double>(maxValue)), static_cast<double>(minValue));
    const int next = static_cast<int>(std::round(raw));
    if (next == value && !notify) return;
    {
        CriticalLock g(lock);
        value = next;
    }
    UpdateValueText();
    wholeDirty = 1;
    if (notify) Notify();
}

// Gives the raw integer, not the shown number, and clears the text unless it is shorter than
// maximum, so three digits need a maximum of at least 4.
void CSSlider::GetValueText(std::u16string& out, size_t maximum)
{
    out = FormatText(u"%d", {value});
    if (out.size() >= maximum) out.clear();
}

// The counterpart of GetValueText: the text is a raw value, divided here because SetValue
// multiplies it back. Unreadable text counts as 0, which SetValue then clamps to the bounds.
void CSSlider::SetValueText(const std::u16string& text)
{
    double raw = 0;
    if (!ParseFraction(text, &raw)) raw = 0;
    SetValue(raw / Divisor(), 1);
}

int CSSlider::ApplyTypedValue(std::u16string_view text)
{
    double shown = 0;
    if (!ParseFraction(text, &shown)) return 0;
    SetValue(shown, 1);
    return 1;
}

std::u16string CSSlider::PromptText() const
{
    return FormatUIText(u"sliderInputTip", {static_cast<double>(minValue) / Divisor(),
                                            static_cast<double>(maxValue) / Divisor()});
}

// ---------------------------------------------------------------- geometry

Rect CSSlider::TrackRect() const { return {kTrackInset, 0, Width() - kBarRightGap - kTrackInset, kHeight}; }

// The raw amount of one step, at least 1. A 200 px track over 0 to 1000 gives 5 with divisor 1,
// but 0.5 and therefore 1 with divisor 10.
int CSSlider::Step() const
{
    const int trackWidth = TrackRect().Width();
    if (trackWidth <= 0) return 1;
    const double step = (static_cast<double>(maxValue) - minValue) / trackWidth / Divisor();
    return step >= 1 && step < 2147483647.0 ? static_cast<int>(step) : 1;
}

// Returns the knob's centre. The knob's left edge travels the track width less the knob: with a
// track of 200 from x 20, a 10 px knob and 500 in 0 to 1000, that is 95, and the centre is 95 + 5
// + 20 = 120.
int CSSlider::ValueToX(int raw) const
{
    const Rect tr = TrackRect();
    const int knob = knobSkin.width;
    const int64_t e = static_cast<int64_t>(tr.Width()) - knob;
    const int64_t range = static_cast<int64_t>(maxValue) - minValue;
    int64_t x = 0;
    if (e > 0 && range > 0) x = std::clamp((static_cast<int64_t>(raw) - minValue) * e / range, int64_t{0}, e);
    return static_cast<int>(x) + knob / 2 + tr.left;
}

// The inverse of ValueToX, in raw units and unrounded: x 120 in that example gives 1000 * 95 / 190
// = 500. Near the track's ends it can pass the bounds, which SetValue clamps.
double CSSlider::XToValue(int x) const
{
    const Rect tr = TrackRect();
    const int knob = knobSkin.width;
    const double e = static_cast<double>(tr.Width()) - knob;
    if (e <= 0) return minValue;
    return (static_cast<double>(maxValue) - minValue) * (x - knob / 2 - tr.left) / e + minValue;
}

double CSSlider::DragValue(int x) const
{
    // Past either end of the track the drag gives that end, however far
    // the knob lags behind the pointer (a fast drag's moves come far apart).
    const Rect tr = TrackRect();
    if (x < tr.left) return static_cast<double>(minValue) / Divisor();
    if (x >= tr.right) return static_cast<double>(maxValue) / Divisor();
    const int trackWidth = tr.Width();
    // Measured from where the drag began, so a knob grabbed off its centre does not jump to the
    // pointer.
    const double moved =
        trackWidth > 0 ? (static_cast<double>(maxValue) - minValue) * (x - dragStartX) / trackWidth / Divisor() : 0;
    return moved + dragStartValue;
}

bool CSSlider::OnKnob(int x, int y) const
{
    CriticalLock g(lock);  // the drawing places the knob
    return !knobRect.IsEmpty() && knobRect.Contains(x, y);
}

// ---------------------------------------------------------------- sprite

int CSSlider::OnCreate()
{
    const int w = Width();
    const Rect valueRect(w - 40, 0, w - 5, 20), plusRect(w - 64, 2, w - 47, 18), minusRect(3, 2, 19, 18);
    if (!valueButton.Create(this, window, kValueId, 2, valueRect) || !valueButton.SetContent(u"0", nullptr, 0, valueRect))
        return 0;
    if (!plusButton.Create(this, window, kPlusId, 2, plusRect) || !plusButton.SetContent(nullptr, u"add.png", 0, plusRect))
        return 0;
    if (!minusButton.Create(this, window, kMinusId, 2, minusRect) ||
        !minusButton.SetContent(nullptr, u"sub.png", 0, minusRect))
        return 0;
    // Set before UpdateValueText below, which subtracts it from the room for the text.
    valueButton.captionMargin = kValueMargin;
    plusButton.ClearBackground();
    minusButton.ClearBackground();
    AddChild(&valueButton);
    AddChild(&plusButton);
    AddChild(&minusButton);
    CUIPainter& painter = UIResource().Painter();
    if (!barSkin.LoadFile(painter.GetBasicPath(u"sliderbar.png")) ||
        !knobSkin.LoadFile(painter.GetBasicPath(u"slider.png")))
        return 0;
    MakeDenseBasicImage(barSkin, u"sliderbar.png", density, denseBar);
    MakeDenseBasicImage(knobSkin, u"slider.png", density, denseKnob);
    UpdateValueText();
    return 1;
}

void CSSlider::SetPosition(int x, int y, int width, int height)
{
    CMoveOverSprite::SetPosition(x, y, width, height);
    minusButton.SetPosition(2, 2, 16, 16);
    plusButton.SetPosition(width - 63, 2, 18, 18);
    valueButton.SetPosition(width - 40, 0, 35, 20);
    wholeDirty = 1;
}

int CSSlider::Draw(uint32_t tick)
{
    CMoveOverSprite::Draw(tick);
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);

    // Laid out in units, drawn at `d` device pixels a unit.
    const int d = density > 1 && denseBar.pixels && denseKnob.pixels ? density : 1;
    const PixelBuffer8& bar = d > 1 ? denseBar : barSkin;
    const PixelBuffer8& knob = d > 1 ? denseKnob : knobSkin;
    const int barWidth = Width() - kBarRightGap;
    if (barWidth <= 0) return 0;
    if (trackImage.width != barWidth * d || trackImage.height != kHeight * d) {
        if (!trackImage.Create(barWidth * d, kHeight * d) || !FillNinePatch(trackImage, bar, 25 * d, 5 * d)) {
            // Freed so that the next drawing tries again instead of taking an unfilled image of
            // the right size.
            trackImage.Free();
            return 0;
        }
    }
    AlphaBlendImage(backBuffer, trackImage, 0, 0, 1, enabled ? 256 : 128);

    trackRect = TrackRect();
    const int k = ValueToX(value);
    // The filled part fades in from transparent to half white toward the knob.
    const int fillLeft = trackRect.left * d, fillEnd = std::min(k * d, backBuffer.width);
    for (int y = kFillTop * d; y < std::min(kFillBottom * d, backBuffer.height); ++y) {
        for (int x = std::max(fillLeft, 0); x < fillEnd; ++x) {
            // Runs only for x below k * d, so the divisor is above zero. With the fill from 20 to
            // 120, x 70 gives 50 * 128 / 100 = 64.
            const int alpha = (x - fillLeft) * 128 / (k * d - fillLeft);
            uint8_t* p = backBuffer.At(x, y);
            for (int c = 0; c < 4; ++c) p[c] = BlendValue(alpha, 255, p[c]);
        }
    }
    if (enabled) {
        const int kx = k - knobSkin.width / 2;
        AlphaBlendImage(backBuffer, knob, kx * d, kKnobTop * d, 1, 256);
        knobRect = Rect::FromSize(kx, kKnobTop, knobSkin.width, knobSkin.height);
    } else {
        // An empty rectangle makes OnKnob fail, so a disabled slider offers no grip.
        knobRect = {};
    }
    InvalidateAll();
    return 1;
}

void CSSlider::Release(int flag)
{
    {
        CriticalLock g(lock);
        trackImage.Free();
        barSkin.Free();
        knobSkin.Free();
        denseBar.Free();
        denseKnob.Free();
    }
    CMoveOverSprite::Release(flag);
}

// ---------------------------------------------------------------- input

void CSSlider::StepBy(int steps)
{
    // Adds in double, so a large step cannot overflow before SetValue clamps: raw 50, one step of
    // 5 down and divisor 10 pass 4.5, stored as 45.
    SetValue((static_cast<double>(value) + static_cast<double>(steps) * Step()) / Divisor(), 1);
}

void CSSlider::EndDrag(int x, bool atPoint)
{
    // Cleared before the notification, so a capture lost while the parent handles it does not end
    // the drag twice.
    dragging = 0;
    if (atPoint) SetValue(DragValue(x), 1);
    else SetValue(static_cast<double>(value) / Divisor(), 1);
    if (window) window->Cursor().Arrow();
}

// Over a child that does not hold the capture itself, the captured flag is removed before the
// event goes to the base class, since that capture is not the button's.
uint32_t CSSlider::ButtonFlags(int x, int y, uint32_t flags)
{
    CMessageSprite* button = ChildFromPoint(x, y);
    if (!button || !(flags & kCapturedFlag)) return flags;
    if (window && window->Captures().Has(button)) return flags;  // it has the press itself
    return flags & ~kCapturedFlag;
}

int CSSlider::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (!enabled) return 1;
    if (ChildFromPoint(x, y)) return CMoveOverSprite::OnLButtonDown(x, y, ButtonFlags(x, y, flags));
    if (OnKnob(x, y)) {
        dragging = 1;
        dragStartX = x;
        dragStartValue = static_cast<double>(value) / Divisor();
    } else if (TrackRect().Contains(x, y)) {
        // A press on the bare track jumps to that point and starts no drag; XToValue is raw, hence
        // the division.
        SetValue(XToValue(x) / Divisor(), 1);
    }
    return 1;
}

int CSSlider::OnMouseMove(int x, int y, uint32_t flags)
{
    if (!dragging || !enabled) return CMoveOverSprite::OnMouseMove(x, y, flags);
    // The drag owns the pointer: a move over the minus or plus button is not
    // handed to the button.  Leaving the slider ends the drag at that point,
    // before the hover (and with it the capture) goes, whose loss would end
    // it where the last move inside left it.
    if (!ContainsLocal(x, y)) {
        EndDrag(x, true);
        SetHovered(false);
        return 1;
    }
    SetHovered(true);
    SetValue(DragValue(x), 0);
    return 1;
}

int CSSlider::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (!enabled) return 1;
    if (dragging) {
        EndDrag(x, true);
        return 1;
    }
    return CMoveOverSprite::OnLButtonUp(x, y, ButtonFlags(x, y, flags));
}

int CSSlider::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    if (!enabled) return 1;
    return CMoveOverSprite::OnLButtonDblClk(x, y, ButtonFlags(x, y, flags));
}

void CSSlider::OnCaptureReleased()
{
    if (dragging) EndDrag(0, false);
    CMoveOverSprite::OnCaptureReleased();
}

int CSSlider::OnMouseWheel(int, int, int delta)
{
    // A positive delta lowers the value; a negative or zero one raises it.
    if (enabled) StepBy(delta <= 0 ? 1 : -1);
    return 1;
}

int CSSlider::OnKeyDown(uint32_t key, int, uint32_t)
{
    if (key != VK_LEFT && key != VK_RIGHT) return 0;
    if (enabled) StepBy(key == VK_LEFT ? -1 : 1);
    return 1;
}

int CSSlider::OnSetCursor(int x, int y)
{
    if (enabled && window && (dragging || OnKnob(x, y))) {
        window->Cursor().Hand();
        return 1;
    }
    return CMoveOverSprite::OnSetCursor(x, y);
}

void CSSlider::AskForValue()
{
    if (!g_sliderValuePrompt.ask) return;
    std::u16string text = FormatText(u"%g", {static_cast<double>(value) / Divisor()});
    const Rect r = RectToWindow(Rect(0, 0, Width(), Height()));
    // The slider may be destroyed while the prompt is open, so the serial is copied to a local and
    // checked before any member is touched again.
    const int self = serial;
    const bool ok = g_sliderValuePrompt.ask(u"sliderInputValue", PromptText(), text, kPromptChars, r.right, r.top);
    if (!IsSerialAlive(self) || !ok || text.empty()) return;
    // Unreadable text keeps the old value and only brings up the complaint, when one is set.
    if (!ApplyTypedValue(text) && g_sliderValuePrompt.complain) g_sliderValuePrompt.complain(u"sliderInputFormat");
}

int CSSlider::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND && enabled && msg.senderSerial != 0) {
        if (msg.senderSerial == minusButton.serial) StepBy(-1);
        else if (msg.senderSerial == plusButton.serial) StepBy(1);
        else if (msg.senderSerial == valueButton.serial) AskForValue();
    }
    return CMoveOverSprite::OnSpriteMessage(msg);
}
