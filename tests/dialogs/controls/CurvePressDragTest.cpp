// Shaping a tone curve with one press: a press on the curve puts a point
// there and the same press drags it, ending in one change notice; a point
// put and let go where it was pressed changes nothing.
#include <gtest/gtest.h>

#include "dialogs/controls/CCurveBox.h"
#include "ui/ControlHarness.h"
#include "ui/sprites/SpriteMessage.h"

namespace curvepressdragtest {

namespace {

CurvePoint P(int x, int y, int kind)
{
    CurvePoint p;
    p.x = x;
    p.y = y;
    p.kind = kind;
    return p;
}

}  // namespace

TEST(CurvePressDrag, APressOnTheCurveAddsAPointAndDragsItAtOnce)
{
    ControlHarness h;
    h.MakeParent();
    CCurveBox box;
    ASSERT_EQ(box.Create(&h.parent, &h.window, 9998, 2, Rect::FromSize(0, 0, 220, 220)), 1);
    h.parent.AddChild(&box);
    box.SetPoints({P(0, 0, 3), P(65535, 65535, 3)});
    // The plot is 12..212 x 7..207: the middle of the diagonal lies at
    // (112, 107).
    const auto changes = [&] {
        h.Pump();
        size_t n = h.parent.Count(SPM_CURVE_CHANGED);
        h.parent.received.clear();
        return n;
    };
    struct Case {
        const char* name;
        int toX, toY;       // where the press is let go
        size_t points;      // points after it
        size_t notices;     // SPM_CURVE_CHANGED sent
    };
    const Case cases[] = {
        {"pressed and dragged up", 112, 57, 3, 1},
        {"pressed and let go in place", 112, 107, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.SetPoints({P(0, 0, 3), P(65535, 65535, 3)});
        changes();
        box.OnMouseMove(112, 107, 0);
        ASSERT_EQ(box.hovered, CCurveBox::kHoverAdd);
        box.OnLButtonDown(112, 107, 0);
        EXPECT_EQ(box.dragging, 1) << "the new point is held by the same press";
        box.OnMouseMove(c.toX, c.toY, 0);
        box.OnLButtonUp(c.toX, c.toY, 0);
        EXPECT_EQ(box.dragging, 0);
        ASSERT_EQ(box.Points().size(), c.points);
        EXPECT_EQ(changes(), c.notices);
        const int value = box.XToValue(112);
        EXPECT_NEAR(box.Table()[size_t(value)], box.YToValue(c.toY), 400);
    }
    h.parent.RemoveChild(&box);
    box.Release(1);
}

}  // namespace curvepressdragtest
