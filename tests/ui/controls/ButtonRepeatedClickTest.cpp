// Quick repeated clicks: the window turns every second click within the
// double-click time into a double click.  A button (the slider's plus and
// minus among them) counts each as a click of its own.
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/controls/CSSlider.h"

namespace {

// A slider of -100..100 at 0 in a 600 x 100 parent of the harness.
void PlaceSliderForClicks(ControlHarness& h, CSSlider& s)
{
    h.MakeParent(0, 0, 600, 100);
    ASSERT_EQ(s.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(10, 10, 285, 20)), 1);
    h.parent.AddChild(&s);
    s.SetRange(-100, 100, 0, 1, nullptr);
}

}  // namespace

TEST(ButtonRepeatedClicks, EveryClickOfAQuickSeriesStepsTheSlider)
{
    ControlHarness h;
    CSSlider s;
    ASSERT_NO_FATAL_FAILURE(PlaceSliderForClicks(h, s));
    struct Case {
        CSButton* button;
        int direction;
    };
    const Case cases[] = {{&s.plusButton, 1}, {&s.minusButton, -1}};
    for (const Case& c : cases) {
        const int start = s.value;
        const Rect r = c.button->RectToWindow(Rect(0, 0, c.button->Width(), c.button->Height()));
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        // Eight clicks as the window delivers them: press, double click,
        // press, double click ...
        for (int i = 0; i < 8; ++i) {
            h.window.OnMouseMove(0, x, y);
            if (i % 2 == 0) h.window.OnLButtonDown(1, x, y);
            else h.window.OnLButtonDblClk(1, x, y);
            h.window.OnLButtonUp(0, x, y);
            h.Pump();
        }
        EXPECT_EQ(s.value, start + c.direction * 8 * s.Step());
    }
    h.parent.children.clear();
}

// A hand that stays still: the pointer moves onto the button once, then
// clicks eight times without moving.  The button gives up its capture at the
// end of each click, so the later presses reach only the hovered slider,
// which must hand them on to the button under the pointer.
TEST(ButtonRepeatedClicks, ClicksWithoutAMoveBetweenThemEachStepTheSlider)
{
    ControlHarness h;
    h.window.routeThroughCapture = true;
    CSSlider s;
    ASSERT_NO_FATAL_FAILURE(PlaceSliderForClicks(h, s));
    struct Case {
        CSButton* button;
        int direction;
        bool doubleClicks;  // every second press comes as a double click
    };
    const Case cases[] = {{&s.plusButton, 1, false}, {&s.plusButton, 1, true},
                          {&s.minusButton, -1, false}, {&s.minusButton, -1, true}};
    for (const Case& c : cases) {
        const int start = s.value;
        const Rect r = c.button->RectToWindow(Rect(0, 0, c.button->Width(), c.button->Height()));
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        h.window.OnMouseMove(0, x, y);
        for (int i = 0; i < 8; ++i) {
            if (c.doubleClicks && i % 2 == 1) h.window.OnLButtonDblClk(1, x, y);
            else h.window.OnLButtonDown(1, x, y);
            h.window.OnLButtonUp(0, x, y);
            h.Pump();
        }
        EXPECT_EQ(s.value, start + c.direction * 8 * s.Step()) << "double clicks " << c.doubleClicks;
    }
    h.parent.children.clear();
}
