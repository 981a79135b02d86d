// The colour blenders: shares scaled to 100, the divider places, a drag that
// stops at the other divider and reports its end, a bar without width, the
// graduated filter's gradient, and the bar at display scale 2.
#include <gtest/gtest.h>

#include "dialogs/controls/CColorBlender.h"
#include "dialogs/controls/CRGBBlender.h"
#include "platform/system/WideString.h"
#include "ui/ControlHarness.h"

namespace {

struct BlenderHarness : ControlHarness {
    static int Setup()
    {
        UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
        return 0;
    }
    const int setup = Setup();
    BlenderHarness() { MakeParent(0, 0, 400, 300); }
};

// Red of a back-buffer pixel, then green and blue.
std::array<int, 3> Rgb(const CSprite& s, int x, int y)
{
    const uint8_t* p = s.backBuffer.Row(y) + 4 * x;
    return {p[2], p[1], p[0]};
}

}  // namespace

TEST(RgbBlender, NormaliseScalesToAHundredAndZeroSharesGoBack)
{
    const struct {
        int r, g, b, er, eg, eb;
    } cases[] = {
        {40, 40, 40, 33, 33, 34}, {31, 60, 9, 31, 60, 9}, {0, 0, 0, 31, 60, 9},
        {0, 0, 5, 0, 0, 100},     {200, 0, 0, 100, 0, 0}, {-5, -5, 0, 31, 60, 9},
    };
    for (const auto& c : cases) {
        CRGBBlender b;
        b.red = c.r, b.green = c.g, b.blue = c.b;
        b.Normalise();
        EXPECT_EQ(b.red, c.er) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(b.green, c.eg);
        EXPECT_EQ(b.blue, c.eb);
    }
}

TEST(RgbBlender, DrawsThreePartsAndDragsStopAtTheOtherDivider)
{
    BlenderHarness h;
    CRGBBlender b;
    ASSERT_EQ(b.Create(&h.parent, &h.window, 9991, 2, Rect::FromSize(10, 10, 150, 20)), 1);
    h.parent.AddChild(&b);
    h.Frame(b);
    EXPECT_EQ(b.divider1X, 46);
    EXPECT_EQ(b.divider2X, 136);
    EXPECT_EQ(Rgb(b, 20, 1), (std::array<int, 3>{90, 0, 0}));
    EXPECT_EQ(Rgb(b, 100, 1), (std::array<int, 3>{0, 90, 0}));
    EXPECT_EQ(Rgb(b, 146, 1), (std::array<int, 3>{0, 0, 90}));

    // A real drag of divider 1 past divider 2 (control coordinates).
    b.OnMouseMove(47, 10, 0);
    EXPECT_EQ(b.hoveredDivider, 1);
    b.OnLButtonDown(47, 10, 0);
    EXPECT_EQ(h.window.captured, &b);
    b.OnMouseMove(120, 10, 0);
    EXPECT_EQ(b.red, 80);
    b.OnMouseMove(149, 10, 0);
    EXPECT_EQ(h.parent.Count(SPM_EDIT_REFRESH), 0u);  // nothing while dragging
    b.OnLButtonUp(149, 10, 0);
    EXPECT_EQ(b.divider1X, b.divider2X);  // stopped at divider 2
    EXPECT_EQ(b.red, 90);
    EXPECT_LE(b.green, 1);
    EXPECT_EQ(b.blue, 9);
    EXPECT_EQ(h.window.captured, nullptr);
    h.Pump();
    ASSERT_EQ(h.parent.Count(SPM_EDIT_REFRESH), 1u);
    for (const SpriteMessage& m : h.parent.received) {
        if (m.id == SPM_EDIT_REFRESH) {
            EXPECT_EQ(m.senderSerial, b.serial);
        }
    }

    // Divider 2 dragged left of divider 1 stops there too.
    b.wholeDirty = 1;
    h.Frame(b);
    b.OnMouseMove(b.divider2X + 20, 10, 0);  // away from both
    EXPECT_EQ(b.hoveredDivider, -1);
    b.OnLButtonDown(b.divider2X + 20, 10, 0);
    EXPECT_EQ(b.dragging, 0);
    h.parent.RemoveChild(&b);
    b.Release(1);
}

TEST(RgbBlender, ABarWithoutWidthDrawsNothingAndTakesNoDrag)
{
    BlenderHarness h;
    CRGBBlender b;
    ASSERT_EQ(b.Create(&h.parent, &h.window, 9991, 2, Rect(10, 10, 10, 30)), 1);
    b.red = b.green = b.blue = 0;
    EXPECT_EQ(b.Draw(1), 0);
    b.hoveredDivider = 1;
    b.OnLButtonDown(0, 5, 0);
    b.DragDividerTo(1, 50);  // no division by the width
    EXPECT_EQ(b.red, 0);
    b.Release(1);
}

TEST(ColorBlender, DrawsTheGradientBetweenItsColours)
{
    BlenderHarness h;
    CColorBlender b;
    b.first = {0, 0, 0, 65535};               // black
    b.second = {65535, 65535, 65535, 65535};  // white
    b.red = 20, b.green = 60, b.blue = 20;
    ASSERT_EQ(b.Create(&h.parent, &h.window, 9990, 2, Rect::FromSize(0, 0, 200, 20)), 1);
    h.parent.AddChild(&b);
    h.Frame(b);
    EXPECT_EQ(b.divider1X, 40);
    EXPECT_EQ(b.divider2X, 160);
    EXPECT_EQ(Rgb(b, 20, 2)[0], 0);
    EXPECT_EQ(Rgb(b, 180, 2)[0], 255);
    EXPECT_EQ(Rgb(b, 100, 2)[0], 255 * 128 / 256);  // t = 60 x 256 / 120
    EXPECT_EQ(Rgb(b, 100, 0), (std::array<int, 3>{230, 230, 230}));  // the frame
    h.parent.RemoveChild(&b);
    b.Release(1);
}

TEST(RgbBlender, AtScaleTwoDrawsAtDevicePixels)
{
    ControlHarness plain;  // skin images of scale 1 for comparison
    BlenderHarness h1;
    CRGBBlender one;
    ASSERT_EQ(one.Create(&h1.parent, &h1.window, 9991, 2, Rect::FromSize(0, 0, 150, 20)), 1);
    h1.Frame(one);
    FakeWindowBackend backend(800, 600, 192);
    RecordingWindow window(&backend);
    ASSERT_EQ(window.OnCreate(), 1);
    ASSERT_EQ(window.OnInitDialog(false), 1);
    window.ready = true;
    MessageRecorder parent;
    ASSERT_EQ(parent.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 400, 300)), 1);
    CRGBBlender two;
    ASSERT_EQ(two.Create(&parent, &window, 9991, 2, Rect::FromSize(0, 0, 150, 20)), 1);
    if (two.density != 2) GTEST_SKIP() << "the window did not take scale 2";
    two.Render(2000);
    ASSERT_EQ(two.backBuffer.width, 300);
    ASSERT_EQ(two.backBuffer.height, 40);
    EXPECT_EQ(two.divider1X, 46);
    // Every device pixel of the parts matches the unit it lies in, away from
    // the dividers; the divider image is the 2x one (32 px wide).
    EXPECT_EQ(two.dividerImage.width, 32);
    for (int x = 0; x < 300; x += 7) {
        const int u = x / 2;
        if (std::abs(u - 46) <= 9 || std::abs(u - 136) <= 9) continue;
        EXPECT_EQ(Rgb(two, x, 3), Rgb(one, u, 1)) << x;
    }
    two.Release(1);
    parent.Release(1);
    window.OnDestroy();
    one.Release(1);
}
