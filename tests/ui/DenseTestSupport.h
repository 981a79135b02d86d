#pragma once
// Helpers of the tests of sprites that draw at device density: a window on
// the headless back end at a chosen display scale, sprites created, drawn
// and composed on it, their device pixels read back from the fake screen,
// the 2x skin files and reference text rasterised at twice the size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "support/FakeWindowBackend.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/window/CRenderWindow.h"

namespace dense {

// The dpi the back end reports for a display scale (1, 1.5 or 2).
inline double DpiForScale(double scale) { return 96.0 * scale; }

// Fills its buffer with one colour (a pixel a unit): a ground to compose on.
class FlatSprite : public CMessageSprite {
public:
    explicit FlatSprite(uint32_t argb) : argb_(argb) {}
    int Draw(uint32_t) override
    {
        if (!wholeDirty) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, &argb_, 4);
        InvalidateAll();
        return 1;
    }
    uint32_t argb_;
};

// A created, ready main window on the fake back end at a display scale, with
// the shared skin images loaded and its client measured by a first frame.  With a ground colour the frame layer is
// hidden and a flat sprite of that colour covers the whole client below
// every added sprite.
struct DenseWindow {
    explicit DenseWindow(double scale, int width = 800, int height = 600, uint32_t groundArgb = 0)
        : backend(width, height, DpiForScale(scale)), window(&backend), ground(groundArgb)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
        if (groundArgb) {
            window.FrameLayer()->Show(false);
            const int d = window.Units().Density();
            EXPECT_EQ(ground.Create(nullptr, &window, 1, 0, Rect(0, 0, width / d, height / d)), 1);
            window.AddLayer(&ground);
            hasGround = true;
        }
        Frame();  // the window measures its client
    }
    ~DenseWindow()
    {
        for (CSprite* l : added) window.RemoveLayer(l);
        if (hasGround) window.RemoveLayer(&ground);
        Frame();
        window.OnDestroy();
    }
    DenseWindow(const DenseWindow&) = delete;
    DenseWindow& operator=(const DenseWindow&) = delete;

    int Density() const { return window.Units().Density(); }

    // Creates the sprite at the rect (units) as a layer of the window; the
    // window removes it again before it goes.
    int Add(CSprite* sprite, const Rect& r, int id = 2, int z = 5)
    {
        if (sprite->Create(nullptr, &window, id, z, r) != 1) return 0;
        window.AddLayer(sprite);
        added.push_back(sprite);
        return 1;
    }
    // Takes an added sprite off before the test destroys it.
    void Remove(CSprite* sprite)
    {
        window.RemoveLayer(sprite);
        std::erase(added, sprite);
        Frame();
    }
    // One frame: every dirty sprite draws and the window composes.
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    // The screen's device pixels [x, x + w) x [y, y + h) as a BGRA image.
    PixelBuffer8 Screen(int x, int y, int w, int h) const
    {
        PixelBuffer8 out;
        if (w <= 0 || h <= 0 || !out.Create(w, h)) return out;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const uint32_t p = backend.ScreenPixel(x + i, y + j);
                uint8_t* o = out.At(i, j);
                o[0] = uint8_t(p);
                o[1] = uint8_t(p >> 8);
                o[2] = uint8_t(p >> 16);
                o[3] = uint8_t(p >> 24);
            }
        return out;
    }
    // The device pixels the sprite covers on the screen (its window rect
    // times the density).
    PixelBuffer8 SpriteOnScreen(const CSprite& sprite) const
    {
        const Rect r = sprite.RectToWindow(Rect(0, 0, sprite.Width(), sprite.Height()));
        const int d = Density();
        return Screen(r.left * d, r.top * d, r.Width() * d, r.Height() * d);
    }

    FakeWindowBackend backend;
    CRenderWindow window;
    FlatSprite ground;
    bool hasGround = false;
    std::vector<CSprite*> added;
};

// The 2x skin file "basic/2x/<name>" of the build's program folder.
inline PixelBuffer8 LoadSkin2x(std::u16string_view name)
{
    PixelBuffer8 out;
    EXPECT_TRUE(out.LoadFile(UIResource().Painter().GetBasicPath(name, 2))) << "no 2x skin file";
    return out;
}
// The same of the 1x set ("basic/<name>").
inline PixelBuffer8 LoadSkin1x(std::u16string_view name)
{
    PixelBuffer8 out;
    EXPECT_TRUE(out.LoadFile(UIResource().Painter().GetBasicPath(name, 1))) << "no skin file";
    return out;
}

// One line of text, uncut, as a sprite at density 2 should show it:
// rasterised at twice the size in the default face.  (A text cut at a width
// limit is not the same: cutting and the retry at a smaller size go by the
// size in units; render such text with RenderText's density.)
inline PixelBuffer8 ReferenceText2x(std::u16string_view text, int size = CUIPainter::kDefaultTextSize)
{
    PixelBuffer8 out;
    EXPECT_EQ(UIResource().Painter().RenderText(text, out, {}, size * 2), 1);
    return out;
}

// A skin or picture file, loaded; the test fails (and the image is empty)
// when it does not load.
inline PixelBuffer8 LoadOrFail(const std::u16string& path)
{
    PixelBuffer8 image;
    EXPECT_TRUE(image.LoadFile(path)) << ToUtf8(path);
    return image;
}

// Whether a screen pixel (0xAARRGGBB) has the colour of a BGRA pixel; alpha
// aside.
inline bool SameRgb(uint32_t argb, const uint8_t* bgra)
{
    return (argb & 0xFF) == bgra[0] && ((argb >> 8) & 0xFF) == bgra[1] && ((argb >> 16) & 0xFF) == bgra[2];
}

// Same size and the same bytes.
inline bool SameImage(const PixelBuffer8& a, const PixelBuffer8& b)
{
    return a.width == b.width && a.height == b.height && (a.size == 0 || std::memcmp(a.pixels, b.pixels, a.size) == 0);
}

// Pixels of `expected` (those with alpha at least minAlpha) whose colour
// differs from `shown` at (x + i, y + j); pixels outside `shown` count as
// different.  `counted` (when given) receives how many were compared.
inline int RgbDifferences(const PixelBuffer8& shown, const PixelBuffer8& expected, int x, int y, int minAlpha = 255,
                          int* counted = nullptr)
{
    int wrong = 0, n = 0;
    for (int j = 0; j < expected.height; ++j)
        for (int i = 0; i < expected.width; ++i) {
            const uint8_t* e = expected.At(i, j);
            if (e[3] < minAlpha) continue;
            ++n;
            const int sx = x + i, sy = y + j;
            if (sx < 0 || sy < 0 || sx >= shown.width || sy >= shown.height) {
                ++wrong;
                continue;
            }
            const uint8_t* s = shown.At(sx, sy);
            wrong += s[0] != e[0] || s[1] != e[1] || s[2] != e[2];
        }
    if (counted) *counted = n;
    return wrong;
}

// The frames of a strip are the frames of the 2x strip file, cut at twice
// the frame width in units.
inline ImageList LoadSkinStrip2x(std::u16string_view name, int frameWidthUnits)
{
    ImageList out;
    EXPECT_EQ(out.LoadStrip(UIResource().Painter().GetBasicPath(name, 2), frameWidthUnits * 2), 1);
    return out;
}

}  // namespace dense
