// The controls at display scale 2 draw at device pixels: their texts are
// rasterised at twice the size and their skin images come from the 2x set,
// while every measure and coordinate they give stays in units.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ui/ControlHarness.h"
#include "ui/controls/CSMenu.h"
#include "ui/sprites/AnimationSwitch.h"

namespace {

// A window at 192 dpi (scale 2) with the frames driven by hand.
struct DenseHarness {
    DenseHarness() : backend(800, 600, 192), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        if (!UIResource().Painter().buttonImage.pixels) EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        EXPECT_EQ(parent.Create(nullptr, &window, 50, 10, Rect::FromSize(0, 0, 800, 600)), 1);
        window.AddLayer(&parent);
        Frames(1);
    }
    ~DenseHarness()
    {
        window.RemoveLayer(&parent);
        Frames(1);
        window.OnDestroy();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            backend.Advance(50);
            window.RenderFrame(backend.NowMs());
            window.PumpMessages();
        }
    }
    // The screen's device pixel as B, G, R.
    void Screen(int x, int y, uint8_t out[3]) const
    {
        const uint32_t p = backend.ScreenPixel(x, y);
        out[0] = uint8_t(p);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p >> 16);
    }
    // Counts the pixels of a coverage image whose full coverage does not show
    // as `grey` on the screen at device point (x, y); `full` gets how many
    // fully covered pixels there are.
    int WrongUnderCoverage(const PixelBuffer8& mask, int x, int y, int grey, int* full) const
    {
        int wrong = 0;
        *full = 0;
        for (int j = 0; j < mask.height; ++j)
            for (int i = 0; i < mask.width; ++i) {
                if (mask.At(i, j)[3] != 255) continue;
                ++*full;
                uint8_t s[3];
                Screen(x + i, y + j, s);
                wrong += s[0] != grey || s[1] != grey || s[2] != grey;
            }
        return wrong;
    }
    FakeWindowBackend backend;
    RecordingWindow window;
    MessageRecorder parent;
};

struct AnimationOff {
    AnimationOff() : saved(g_animationOn.exchange(0)) {}
    ~AnimationOff() { g_animationOn = saved; }
    int saved;
};

PixelBuffer8 TextAt(const char16_t* text, int size)
{
    PixelBuffer8 out;
    EXPECT_EQ(UIResource().Painter().RenderText(text, out, {}, size), 1);
    return out;
}

}  // namespace

TEST(DenseMenu, ItemsKeepTheirUnitsAndTheirTextsAreRasterisedAtTwiceTheSize)
{
    AnimationOff off;
    DenseHarness h;
    CSMenu m;
    ASSERT_EQ(m.AddItemEx(u"o", 1, u"Open photo", nullptr, u"Ctrl+O", nullptr), 1);
    ASSERT_EQ(m.AddItemEx(nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(m.AddItemEx(u"s", 2, u"Save", nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(h.window.PopupMenu(&m, true, true, &h.parent, 100, 50), 1);
    h.Frames(12);
    ASSERT_EQ(m.density, 2);
    const Rect r = m.GetRect();
    EXPECT_EQ(r.Width(), m.MenuWidth());
    EXPECT_EQ(m.backBuffer.width, 2 * r.Width());

    const PixelBuffer8 unit = TextAt(u"Open photo", 14), twice = TextAt(u"Open photo", 28);
    const MenuItem& open = *m.Item(0);
    EXPECT_EQ(open.textImage.width, unit.width);  // the layout's measure stays in units
    ASSERT_EQ(open.denseText.width, twice.width);
    ASSERT_EQ(open.denseText.height, 2 * unit.height);
    EXPECT_EQ(std::memcmp(open.denseText.pixels, twice.pixels, twice.size), 0);
    // Drawn at the unit position times two, in the text grey of the menu.
    const int tx = 2 * (r.left + 20 + 8), ty = 2 * (r.top + open.targetY + (open.height - unit.height) / 2);
    int full = 0;
    EXPECT_EQ(h.WrongUnderCoverage(open.denseText, tx, ty, 64, &full), 0);
    EXPECT_GT(full, 50);
    // The shortcut ends four units before the menu's right edge.
    const PixelBuffer8 keys = TextAt(u"Ctrl+O", 28);
    ASSERT_EQ(open.denseShortcut.width, keys.width);
    EXPECT_EQ(h.WrongUnderCoverage(open.denseShortcut, 2 * (r.left + m.MenuWidth() - 4) - keys.width, ty, 64, &full),
              0);
    EXPECT_GT(full, 20);

    // Hit tests stay in units.
    EXPECT_EQ(m.ItemFromPoint(10, open.targetY + 10), 0);
    EXPECT_EQ(m.ItemFromPoint(10, m.Item(2)->targetY + 10), 2);
    m.Close(false);
    h.Frames(1);
}
