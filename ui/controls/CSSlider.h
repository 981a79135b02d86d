#pragma once
// The numeric slider of the sprite dialogs: a minus button, a skinned track
// with a filled part and a knob, a plus button, and a button that shows the
// value with its unit (clicking it asks for a typed value).  Values are
// integers in raw units; the divisor turns them into the shown number (10
// shows one decimal).  Each change the user makes is posted to the parent as
// SPM_SLIDER_CHANGED (wParam the raw value, lParam the divisor).
//
// The arithmetic never divides by zero: an empty range, a divisor of 0 (taken
// as 1) and a track too narrow for the knob all give a usable slider.
#include <string>
#include <string_view>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMoveOverSprite.h"
#include "ui/controls/CSButton.h"

// How the value button asks for a typed value.  The dialogs install it at
// start-up; without it the value button does nothing.
struct SliderValuePrompt {
    // Shows a one-line prompt (title key, prompt text, at most maxChars
    // characters, top-right corner of the slider in window coordinates);
    // true with the answer when the user confirms.
    bool (*ask)(std::u16string_view titleKey, const std::u16string& prompt, std::u16string& text, int maxChars,
                int x, int y) = nullptr;
    // Tells the user that the answer was no number (the text key).
    void (*complain)(std::u16string_view key) = nullptr;
};
extern SliderValuePrompt g_sliderValuePrompt;

class CSSlider : public CMoveOverSprite {
public:
    static constexpr int kMinusId = 1;
    static constexpr int kPlusId = 2;
    static constexpr int kValueId = 10;
    static constexpr int kUnitUnits = 8;
    static constexpr int kPromptChars = 31;
    static constexpr int kSmallestValueSize = 9;  // the value text's least size
    static constexpr int kValueMargin = 4;        // the value button's room beside its text

    CSSlider();

    // Writes the bounds, value, divisor and unit and shows them; neither
    // clamps nor notifies.
    void SetRange(int min, int max, int newValue, int newDivisor, const char16_t* newUnit);
    int UpdateValueText();
    // Sets the value from a shown number: rounded half away from zero after
    // clamping as a real number to the bounds (the minimum wins when they
    // cross).  With notify the parent hears of it even when nothing changed.
    void SetValue(double shown, int notify);
    void GetValueText(std::u16string& out, size_t maximum) override;
    void SetValueText(const std::u16string& text) override;
    // A typed answer of the value prompt: 1 when it was a number (the value
    // is then set and reported), 0 otherwise.
    int ApplyTypedValue(std::u16string_view text);
    // The prompt shown by the value button.
    std::u16string PromptText() const;

    // The raw-unit step of about one pixel of track (at least 1).
    int Step() const;
    // The knob's centre for a raw value, and the raw value under an x.
    int ValueToX(int raw) const;
    double XToValue(int x) const;
    // The track's hit area: (20, 0) to (width - 65, 20).
    Rect TrackRect() const;
    // The divisor in use (0 is taken as 1).
    int Divisor() const { return divisor != 0 ? divisor : 1; }

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    // At display scale 2 the slider draws at device pixels (the 2x skins);
    // the track, the knob and their hit tests stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int CanFocus() override { return 1; }
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnCaptureReleased() override;

    // Fields, in the toolkit's order (owners write the first five).
    int maxValue = 100;
    int minValue = 0;
    int value = 0;
    int divisor = 1;
    std::u16string unit;
    CSButton plusButton, minusButton, valueButton;
    int dragging = 0;
    int dragStartX = 0;
    double dragStartValue = 0;
    Rect trackRect;
    Rect knobRect;
    PixelBuffer8 trackImage;
    PixelBuffer8 barSkin, knobSkin;
    // At a density above 1: the 2x skins the slider draws (the unit ones
    // above keep its measures).
    PixelBuffer8 denseBar, denseKnob;

private:
    void StepBy(int steps);
    // The flags with which a button delivery at (x, y) goes on to the button
    // there.  The hovered slider holds the window's capture; a button gives
    // its own up at the end of each click and takes it again only when the
    // pointer moves, so a press on a button that does not hold the capture
    // reaches the slider alone and is handed on as a plain delivery.
    uint32_t ButtonFlags(int x, int y, uint32_t flags);
    // The value a drag to x gives, as a shown number: the start value moved
    // by the range times the pointer's move over the track's width; past
    // either end of the track, that end.
    double DragValue(int x) const;
    void EndDrag(int x, bool atPoint);
    void Notify();
    bool OnKnob(int x, int y) const;
    void AskForValue();
};

// The name the rest of the program knows the slider by.
using CSliderSprite = CSSlider;
