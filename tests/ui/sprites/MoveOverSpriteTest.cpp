/*
 * Checks the hover fade twice, first as bare arithmetic in NextFadeOpacity and then through a
 * sprite whose mouse moves take and release the window's capture while repeated Draw calls carry
 * its opacity towards the hovered or idle value.
 */
#include <gtest/gtest.h>

#include "ui/ControlHarness.h"
#include "ui/sprites/CMoveOverSprite.h"

namespace {

TEST(MoveOverFade, StepsAThirdOfTheWayAndSettles)
{
    struct Case {
        int opacity;
        bool hovered;
        int expected;
    };
    const Case cases[] = {
        {0, false, 192},     // first frame: the idle value
        {192, true, 213},    // (255 + 2 * 192) / 3
        {253, true, 253},    // the integer step stops below 255
        {255, false, 234},   // (192 + 510) / 3
        {193, false, 192},   // reaches the idle value going down
        {192, false, 192},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMoveOverSprite::NextFadeOpacity(c.opacity, c.hovered, 192, 255), c.expected)
            << c.opacity << " hovered " << c.hovered;
    }
    // The climb runs 192, 213, 227, 236 and on to 253, where (255 + 506) / 3 is cut to 253 again.
    int value = 192;
    for (int i = 0; i < 20; ++i) value = CMoveOverSprite::NextFadeOpacity(value, true, 192, 255);
    EXPECT_EQ(value, 253);
}

TEST(MoveOverSprite, EnteringTakesCaptureAndLeavingReleasesIt)
{
    ControlHarness h;
    h.MakeParent();
    CMoveOverSprite s;
    ASSERT_EQ(s.Create(&h.parent, &h.window, 3, 1, Rect::FromSize(20, 20, 100, 40)), 1);
    h.parent.AddChild(&s);

    h.Frame(s);
    EXPECT_EQ(s.opacity, 192);
    EXPECT_EQ(s.Draw(0), 0) << "settled: nothing to redraw";

    s.OnMouseMove(10, 10, 0);
    EXPECT_EQ(s.hovered, 1);
    EXPECT_EQ(h.window.captured, &s);
    EXPECT_EQ(s.Draw(0), 1);
    EXPECT_GT(s.opacity, 192);

    // This point lies right of the sprite. The captured move is how the sprite learns that the
    // pointer has left.
    s.OnMouseMove(150, 10, kCapturedFlag);
    EXPECT_EQ(s.hovered, 0);
    EXPECT_EQ(h.window.captured, nullptr);
    for (int i = 0; i < 20; ++i) s.Draw(0);
    EXPECT_EQ(s.opacity, 192);
    h.parent.children.clear();
}

}  // namespace
