// Quick repeated clicks: the window turns every second click within the
// double-click time into a double click.  A button (the slider's plus and
// minus among them) counts each as a click of its own.
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/controls/CSSlider.h"

TEST(ButtonRepeatedClicks, EveryClickOfAQuickSeriesStepsTheSlider)
{
    ControlHarness h;
    h.MakeParent(0, 0, 600, 100);
    CSSlider s;
    ASSERT_EQ(s.Create(&h.parent, &h.window, 5, 1, Rect::FromSize(10, 10, 285, 20)), 1);
    h.parent.AddChild(&s);
    s.SetRange(-100, 100, 0, 1, nullptr);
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
