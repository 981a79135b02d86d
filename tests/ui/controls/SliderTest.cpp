#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ui/ControlHarness.h"
#include "platform/window/VirtualKeys.h"
#include "ui/controls/CSSlider.h"
#include "ui/text/TextFormat.h"

namespace {

struct SliderTest : ::testing::Test {
    void SetUp() override { h_.MakeParent(0, 0, 600, 100); }
    void TearDown() override
    {
        h_.parent.children.clear();
        g_sliderValuePrompt = {};
    }
    // A slider whose track is `track` px wide (the slider is 85 px wider).
    void Make(CSSlider& s, int track = 200)
    {
        ASSERT_EQ(s.Create(&h_.parent, &h_.window, 5, 1, Rect::FromSize(10, 10, track + 85, 20)), 1);
        h_.parent.AddChild(&s);
    }
    // The (raw value, divisor) pairs posted so far.
    std::vector<std::pair<intptr_t, intptr_t>> Changes()
    {
        h_.Pump();
        std::vector<std::pair<intptr_t, intptr_t>> out;
        for (const SpriteMessage& m : h_.parent.received)
            if (m.id == SPM_SLIDER_CHANGED) out.emplace_back(m.wParam, m.lParam);
        h_.parent.received.clear();
        return out;
    }
    using Changed = std::vector<std::pair<intptr_t, intptr_t>>;
    ControlHarness h_;
};

TEST_F(SliderTest, ValueTextShowsTheDividedValueWithItsUnit)
{
    CSSlider s;
    Make(s);
    struct Case {
        int value, divisor;
        const char16_t* unit;
        const char16_t* shown;
    };
    const Case cases[] = {
        {25, 10, u"Ev", u"2.5Ev"}, {25, 1, u"Ev", u"25Ev"}, {-7, 1, nullptr, u"-7"},
        {25, 0, u"%", u"25%"},      // a divisor of 0 counts as 1
        {5, 100, u"", u"0.05"},     {3, 1, u"abcdefghijk", u"3abcde.."},
    };
    for (const Case& c : cases) {
        s.SetRange(-100, 100, c.value, c.divisor, c.unit);
        EXPECT_EQ(std::u16string(s.valueButton.Caption()), c.shown);
    }
    EXPECT_TRUE(Changes().empty()) << "setting up posts nothing";
}

TEST_F(SliderTest, SetValueRoundsAndClampsAsARealNumber)
{
    CSSlider s;
    Make(s);
    struct Case {
        int min, max, divisor;
        double shown;
        int raw;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0, 100, 10, 2.25, 23},    {0, 100, 10, -0.05, 0},      {-100, 100, 10, -2.25, -23},
        {0, 100, 1, 1e20, 100},    {0, 100, 1, -1e20, 0},       {0, 100, 1, 1e300 * 1e300, 100},
        {10, 5, 1, 7, 10},         // crossed bounds: the minimum wins
        {0, 100, 1, nan, 42},      // no number: unchanged
        {0, 100, 0, 33, 33},
    };
    for (const Case& c : cases) {
        s.SetRange(c.min, c.max, 42, c.divisor, nullptr);
        s.SetValue(c.shown, 0);
        EXPECT_EQ(s.value, c.raw) << c.shown;
    }
}

TEST_F(SliderTest, MappingSurvivesEmptyRangesZeroDivisorsAndNarrowTracks)
{
    struct Case {
        int track, min, max, divisor;
    };
    const Case cases[] = {{200, 0, 100, 1}, {200, 50, 50, 1}, {200, 0, 100, 0}, {10, 0, 100, 1},
                          {0, 0, 100, 1},   {-60, 0, 100, 1}, {200, INT32_MIN, INT32_MAX, 1}};
    for (const Case& c : cases) {
        CSSlider s;
        Make(s, c.track);
        s.SetRange(c.min, c.max, c.min, c.divisor, nullptr);
        h_.Frame(s);
        EXPECT_GE(s.Step(), 1);
        const Rect tr = s.TrackRect();
        for (int v : {c.min, c.max}) {
            const int x = s.ValueToX(v);
            EXPECT_GE(x, tr.left);
            EXPECT_LE(x, std::max(tr.left, tr.right) + s.knobSkin.width);
            const double back = s.XToValue(x);
            EXPECT_TRUE(std::isfinite(back));
        }
        s.OnMouseWheel(0, 0, 120);
        s.OnKeyDown(VK_RIGHT, 1, 0);
        s.OnLButtonDown(tr.left + 3, 10, 0);
        EXPECT_GE(s.value, std::min(c.min, c.max));
        EXPECT_LE(s.value, std::max(c.min, c.max));
        h_.parent.children.clear();
    }
    Changes();
}

TEST_F(SliderTest, ValueAndPositionMapBothWays)
{
    CSSlider s;
    Make(s, 200);
    s.SetRange(0, 100, 0, 1, nullptr);
    h_.Frame(s);
    const Rect tr = s.TrackRect();
    const int knob = s.knobSkin.width;
    EXPECT_EQ(s.ValueToX(0), tr.left + knob / 2);
    EXPECT_EQ(s.ValueToX(100), tr.right - knob + knob / 2);
    EXPECT_EQ(s.ValueToX(1000), s.ValueToX(100)) << "clamped to the track";
    for (int v : {0, 25, 50, 99, 100}) EXPECT_NEAR(s.XToValue(s.ValueToX(v)), v, 100.0 / (200 - knob) + 0.01);

    // A click on the track moves the knob there and reports it.
    s.OnLButtonDown(s.ValueToX(75), 10, 0);
    EXPECT_NEAR(s.value, 75, 1);
    EXPECT_EQ(Changes().size(), 1u);
}

TEST_F(SliderTest, WheelKeysAndButtonsStepByOneAndReport)
{
    CSSlider s;
    Make(s, 200);
    s.SetRange(0, 100, 50, 1, nullptr);
    EXPECT_EQ(s.Step(), 1);
    s.OnMouseWheel(0, 0, -120);
    EXPECT_EQ(s.value, 51);
    s.OnMouseWheel(0, 0, 120);
    s.OnMouseWheel(0, 0, 120);
    EXPECT_EQ(s.value, 49);
    s.OnKeyDown(VK_RIGHT, 1, 0);
    s.OnKeyDown(VK_RIGHT, 1, 0);
    s.OnKeyDown(VK_LEFT, 1, 0);
    EXPECT_EQ(s.value, 50);
    EXPECT_EQ(s.OnKeyDown(VK_UP, 1, 0), 0);
    EXPECT_EQ(Changes().size(), 6u);

    // The plus button at the maximum still reports the unchanged value.
    s.SetRange(0, 100, 100, 10, nullptr);
    s.plusButton.Click();
    h_.Pump();
    s.minusButton.Click();
    EXPECT_EQ(Changes(), (Changed{{100, 10}, {99, 10}}));

    // A wide range steps by about one pixel of track.
    s.SetRange(0, 10000, 0, 1, nullptr);
    EXPECT_EQ(s.Step(), 50);
}

TEST_F(SliderTest, DragReportsOnceAtTheEnd)
{
    CSSlider s;
    Make(s, 200);
    s.SetRange(0, 100, 20, 1, nullptr);
    h_.Frame(s);
    const Rect knob = s.knobRect;
    ASSERT_FALSE(knob.IsEmpty());
    const int x = (knob.left + knob.right) / 2, y = (knob.top + knob.bottom) / 2;
    s.OnMouseMove(x, y, 0);
    s.OnLButtonDown(x, y, MK_LBUTTON | kCapturedFlag);
    ASSERT_EQ(s.dragging, 1);
    s.OnMouseMove(x + 50, y, MK_LBUTTON | kCapturedFlag);
    EXPECT_EQ(s.value, 45);  // 100 x 50 / 200 on top of 20
    EXPECT_TRUE(Changes().empty()) << "no reports while dragging";
    s.OnMouseMove(x + 100, y, MK_LBUTTON | kCapturedFlag);
    s.OnLButtonUp(x + 100, y, kCapturedFlag);
    EXPECT_EQ(Changes(), (Changed{{70, 1}}));
    EXPECT_EQ(s.dragging, 0);

    // Leaving the slider ends the drag at that point; losing the capture
    // ends it where it stands.
    h_.Frame(s);
    const int kx = (s.knobRect.left + s.knobRect.right) / 2;
    s.OnLButtonDown(kx, y, MK_LBUTTON | kCapturedFlag);
    s.OnMouseMove(kx - 20, y + 60, MK_LBUTTON | kCapturedFlag);
    EXPECT_EQ(s.dragging, 0);
    EXPECT_EQ(Changes(), (Changed{{60, 1}}));
    s.OnMouseMove(kx, y, 0);
    h_.Frame(s);
    s.OnLButtonDown((s.knobRect.left + s.knobRect.right) / 2, y, MK_LBUTTON | kCapturedFlag);
    s.OnCaptureReleased();
    EXPECT_EQ(s.dragging, 0);
    EXPECT_EQ(Changes(), (Changed{{60, 1}}));
}

TEST_F(SliderTest, DisabledSliderShowsNoKnobAndIgnoresInput)
{
    CSSlider s, on;
    Make(s, 200);
    s.SetRange(0, 100, 50, 1, nullptr);
    s.enabled = 0;
    h_.Frame(s);
    EXPECT_TRUE(s.knobRect.IsEmpty());
    s.OnMouseWheel(0, 0, -120);
    s.OnKeyDown(VK_RIGHT, 1, 0);
    s.OnLButtonDown(s.ValueToX(90), 10, 0);
    s.plusButton.Click();
    EXPECT_EQ(s.value, 50);
    EXPECT_TRUE(Changes().empty());

    // The track is drawn at half the opacity of an enabled one.
    Make(on, 200);
    on.SetRange(0, 100, 50, 1, nullptr);
    h_.Frame(on);
    const int px = 4, py = 10;  // left of the track's hit area: bar only
    const int a = s.backBuffer.At(px, py)[3], b = on.backBuffer.At(px, py)[3];
    EXPECT_GT(b, 0);
    EXPECT_NEAR(a, b / 2, 2);
}

TEST_F(SliderTest, TypedValuesGoThroughThePrompt)
{
    static std::u16string answer, seenPrompt, seenTitle, seenInitial, complaint;
    g_sliderValuePrompt.ask = [](std::u16string_view title, const std::u16string& prompt, std::u16string& text,
                                 int maxChars, int, int) {
        EXPECT_EQ(maxChars, 31);
        seenTitle = title;
        seenPrompt = prompt;
        seenInitial = text;
        text = answer;
        return true;
    };
    g_sliderValuePrompt.complain = [](std::u16string_view key) { complaint = key; };
    if (!UIResource().Table().Contains(u"sliderInputTip")) {
        UIResource().Table().Add(u"sliderInputTip", u"Enter a value from %g to %g:");
        UIResource().Table().Sort();
    }
    CSSlider s;
    Make(s, 200);
    s.SetRange(0, 100, 50, 100, nullptr);

    answer = u"1/3";
    s.valueButton.Click();
    h_.Pump();
    EXPECT_EQ(seenTitle, u"sliderInputValue");
    EXPECT_EQ(seenInitial, u"0.5");
    EXPECT_EQ(seenPrompt, u"Enter a value from 0 to 1:");
    EXPECT_EQ(s.value, 33);
    answer = u"abc";
    s.valueButton.Click();
    h_.Pump();
    EXPECT_EQ(complaint, u"sliderInputFormat");
    EXPECT_EQ(s.value, 33);
    answer = u"250";
    s.valueButton.Click();
    EXPECT_EQ(Changes(), (Changed{{33, 100}, {100, 100}}));
}

TEST_F(SliderTest, DialogValueTextIsTheRawValue)
{
    CSSlider s;
    Make(s);
    s.SetRange(0, 1000, 0, 10, u"Ev");
    std::u16string text;
    s.SetValueText(u"125");
    s.GetValueText(text, 16);
    EXPECT_EQ(text, u"125");
    EXPECT_EQ(std::u16string(s.valueButton.Caption()), u"12.5Ev");
    s.SetValueText(u"125");  // unchanged, still reported
    s.SetValueText(u"99999");
    EXPECT_EQ(s.value, 1000);
    EXPECT_EQ(Changes(), (Changed{{125, 10}, {125, 10}, {1000, 10}}));
}

}  // namespace

// What the value button shows follows every move, also for long values
// (a colour temperature of four digits and a unit).
TEST_F(SliderTest, TheShownValueFollowsEveryMove)
{
    CSSlider s;
    Make(s, 160);
    s.SetRange(-1500, 1500, 0, 1, u"K");
    auto ink = [&] {
        const PixelBuffer8& img = s.valueButton.captionImage;
        int n = 0;
        for (size_t i = 0; img.pixels && i < img.count; ++i) n += img.pixels[4 * i + 3] > 64;
        return n;
    };
    auto picture = [&] {
        const PixelBuffer8& img = s.valueButton.captionImage;
        return img.pixels ? std::vector<uint8_t>(img.pixels, img.pixels + img.size) : std::vector<uint8_t>();
    };
    std::vector<uint8_t> last = picture();
    for (int v : {1500, -1500, 1234, -999, 10, 0, 5, -1500}) {
        SCOPED_TRACE(v);
        s.SetValue(v, 0);
        EXPECT_EQ(s.value, v);
        EXPECT_GT(ink(), 20) << "the value is shown";
        const std::vector<uint8_t> now = picture();
        EXPECT_NE(now, last) << "the picture changed with the value";
        last = now;
    }
    // By dragging the knob, step by step.
    // A drag moves the text along with the knob, before the button is let go.
    s.SetValue(0, 0);
    s.Render(1);  // places the knob
    const Rect knob = s.knobRect;
    ASSERT_FALSE(knob.IsEmpty());
    const int x = (knob.left + knob.right) / 2, y = (knob.top + knob.bottom) / 2;
    s.OnLButtonDown(x, y, MK_LBUTTON);
    for (int step = 1; step <= 3; ++step) {
        s.OnMouseMove(x + 15 * step, y, MK_LBUTTON);
        const std::u16string shown = s.valueButton.Caption();
        EXPECT_EQ(shown, std::u16string(FormatText(u"%d%s", {s.value, std::u16string(u"K")})));
        EXPECT_GT(ink(), 20);
    }
    s.OnLButtonUp(x + 45, y, 0);
    Changes();
}

// A drag as the window delivers it (the slider holding the capture while
// hovered, a button taking it when it is hovered): however far apart the
// moves come (a fast hand, coalesced motion events), a drag that goes past
// either end of the track, onto the minus or plus button or out of the
// slider, gives that end, wherever on the knob it was taken.
TEST_F(SliderTest, ADragPastEitherEndGivesThatEnd)
{
    h_.window.routeThroughCapture = true;
    CSSlider s;
    Make(s, 200);  // 285 wide: minus 2..18, track 20..220, plus 222..240, value 245..280
    s.SetRange(-100, 100, 0, 1, nullptr);
    constexpr int kNone = INT32_MIN;  // no release: the drag ends on leaving
    struct Case {
        const char* what;
        std::vector<int> moves;  // slider x of each move, y in the middle
        int release;             // slider x of the release
        int end;
    };
    const Case cases[] = {
        {"one move past the minus button, out of the slider", {-40}, kNone, -100},
        {"one move onto the minus button, released there", {10}, 10, -100},
        {"onto the minus button, then out", {10, -20}, kNone, -100},
        {"near the left end, then onto the minus button", {40, 8}, 8, -100},
        {"one move onto the plus button, released there", {230}, 230, 100},
        {"onto the value button, then out", {260, 300}, kNone, 100},
        {"one move far past the right end", {600}, kNone, 100},
        {"near the right end, then past the track's end", {200, 221}, 221, 100},
    };
    const SPoint origin = s.PointToWindow({0, 0});
    for (const Case& c : cases) {
        for (int grab : {-1, 0, 1}) {  // the knob's left edge, middle, right edge
            SCOPED_TRACE(std::string(c.what) + ", grab " + std::to_string(grab));
            s.SetValue(0, 0);
            h_.Frame(s);
            Changes();
            const Rect knob = s.knobRect;
            ASSERT_FALSE(knob.IsEmpty());
            const int y = origin.y + (knob.top + knob.bottom) / 2;
            const int x = origin.x + (grab < 0 ? knob.left : grab > 0 ? knob.right - 1 : (knob.left + knob.right) / 2);
            h_.window.OnMouseMove(0, x, y);
            h_.window.OnLButtonDown(MK_LBUTTON, x, y);
            ASSERT_EQ(s.dragging, 1);
            for (int m : c.moves) h_.window.OnMouseMove(MK_LBUTTON, origin.x + m, y);
            if (c.release != kNone) h_.window.OnLButtonUp(0, origin.x + c.release, y);
            EXPECT_EQ(s.dragging, 0);
            EXPECT_EQ(s.value, c.end);
            EXPECT_EQ(Changes(), (Changed{{c.end, 1}})) << "one report, of the end";
            // The pointer goes back over the track for the next drag.
            h_.window.OnMouseMove(0, origin.x + 120, y);
            Changes();
        }
    }
    h_.parent.children.clear();
}
