// The window's own layers at display scale 2 draw at device pixels: the tip,
// the focus frame, the busy ring's percentage, the click ripple and the
// closing fade take the 2x skins and text at twice the size, while their
// sizes and places stay in units; at scales 1 and 1.5 they draw a pixel a
// unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ui/ControlHarness.h"
#include "ui/DenseTestSupport.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/window/layers/CClickWave.h"
#include "ui/window/layers/CSFadeEffect.h"
#include "ui/window/layers/CSFocusIndicate.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/tips/CSTip.h"

namespace denseeffectstest {

namespace {

using dense::DenseWindow;

constexpr uint32_t kGround = 0xFF303030u;

template <class T>
T* LastLayer(CRenderWindow& window)
{
    CriticalLock g(window.windowLock);
    for (auto it = window.layers.rbegin(); it != window.layers.rend(); ++it)
        if (auto* s = dynamic_cast<T*>(*it)) return s;
    return nullptr;
}

TEST(DenseEffects, EveryWindowLayerDrawsAtTheDensityOfItsScale)
{
    for (double scale : {1.0, 1.5, 2.0}) {
        DenseWindow w(scale);
        const int d = scale == 2.0 ? 2 : 1;
        ASSERT_EQ(w.Density(), d);
        const CSprite* layers[] = {w.window.TipLayer(), w.window.FocusIndicateLayer(),
                                   w.window.ProgressLayer()};
        for (const CSprite* l : layers) {
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->density, d) << scale;
        }
        // Shown, its buffer has the device pixels of its units.
        w.window.Tips().ShowText(10, 10, u"Tip");
        w.Frame();
        EXPECT_EQ(w.window.TipLayer()->backBuffer.width, w.window.TipLayer()->Width() * d) << scale;
        w.window.Tips().Hide();
    }
}

TEST(DenseEffects, TheTipShowsThe2xSkinAndTextOfTwiceTheSize)
{
    DenseWindow w(2, 800, 600, kGround);
    w.window.Tips().ShowText(100, 80, u"Rotate left");
    CSTip* tip = w.window.TipLayer();
    ASSERT_TRUE(tip->visible);
    // The tip's measures stay those of scale 1.
    PixelBuffer8 unitText;
    ASSERT_EQ(UIResource().Painter().RenderText(u"Rotate left", unitText), 1);
    EXPECT_EQ(tip->ContentWidth(), unitText.width);
    EXPECT_EQ(tip->GetRect(), Rect::FromSize(100, 80, unitText.width + CSTip::kPadding,
                                             unitText.height + CSTip::kPadding));
    const PixelBuffer8 text2x = dense::ReferenceText2x(u"Rotate left");
    EXPECT_TRUE(dense::SameImage(tip->denseText, text2x));
    EXPECT_TRUE(dense::SameImage(tip->tipSkin, dense::LoadSkin2x(u"tip.png")));
    EXPECT_TRUE(dense::SameImage(tip->pointerSkin, dense::LoadSkin2x(u"tippoint.png")));
    w.Frame();
    ASSERT_EQ(tip->backBuffer.width, 2 * tip->Width());
    // What it drew: the 2x skin stretched over its device pixels, the text
    // of twice the size in the middle.
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(tip->backBuffer.width, tip->backBuffer.height));
    ASSERT_EQ(FillNinePatch(expected, dense::LoadSkin2x(u"tip.png"), 0, 0), 1);
    BlendColorThroughMask(expected, text2x, (expected.width - text2x.width) / 2,
                          (expected.height - text2x.height) / 2, CSTip::kTextColor);
    EXPECT_TRUE(dense::SameImage(tip->backBuffer, expected));
    // On the screen, where the tip is opaque, its very device pixels.
    int opaque = 0;
    EXPECT_EQ(dense::RgbDifferences(w.SpriteOnScreen(*tip), expected, 0, 0, 255, &opaque), 0);
    EXPECT_GT(opaque, 0);
    w.window.Tips().Hide();
}

TEST(DenseEffects, ATipGivenItsTextBeforeItsWindowRendersItAgainAtTheDensity)
{
    DenseWindow w(2);
    CSTip tip;
    ASSERT_TRUE(tip.SetText(u"Open\\nSave"));
    EXPECT_EQ(tip.denseText.pixels, nullptr);
    ASSERT_EQ(tip.Create(nullptr, &w.window, 9, 171, Rect(0, 0, 64, 40)), 1);
    ASSERT_EQ(tip.density, 2);
    const PixelBuffer8 open = dense::ReferenceText2x(u"Open"), save = dense::ReferenceText2x(u"Save");
    ASSERT_EQ(tip.denseText.height, open.height + save.height);
    EXPECT_EQ(dense::RgbDifferences(tip.denseText, open, 0, 0, 0), 0);
    EXPECT_EQ(dense::RgbDifferences(tip.denseText, save, 0, open.height, 0), 0);
    EXPECT_EQ(tip.denseText.height, 2 * tip.ContentHeight());
}

TEST(DenseEffects, APictureTipIsEnlargedToItsDevicePixels)
{
    DenseWindow w(2);
    PixelBuffer8 picture;
    ASSERT_TRUE(picture.Create(30, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t* p = picture.At(x, y);
            p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 12), p[2] = 90, p[3] = 255;
        }
    w.window.Tips().ShowImage(50, 50, picture);
    CSTip* tip = w.window.TipLayer();
    EXPECT_EQ(tip->GetRect(), Rect::FromSize(50, 50, 30, 20));
    w.Frame();
    PixelBuffer8 enlarged;
    ASSERT_TRUE(EnlargeImage(picture, 2, enlarged));
    EXPECT_TRUE(dense::SameImage(tip->backBuffer, enlarged));
    w.window.Tips().Hide();
}

TEST(DenseEffects, TheFocusFrameDrawsItsOutlineAndThe2xMarkInDevicePixels)
{
    DenseWindow w(2, 800, 600, kGround);
    auto* target = new Focusable;
    target->autoDelete = 1;
    ASSERT_EQ(w.Add(target, Rect(100, 100, 220, 160), 0, 10), 1);
    w.window.SetFocusSprite(target, 1);
    CSFocusIndicate* frame = w.window.FocusIndicateLayer();
    EXPECT_EQ(frame->GetRect(), Rect(100, 100, 220, 160));
    const PixelBuffer8 mark = dense::LoadSkin2x(u"kbd.png");
    EXPECT_TRUE(dense::SameImage(frame->markImage, mark));
    w.Frame();
    const PixelBuffer8& b = frame->backBuffer;
    ASSERT_EQ(b.width, 240);
    ASSERT_EQ(b.height, 120);
    // The band is two units (four device pixels) wide; the corner unit is
    // left out.
    const int band = 2 * CSFocusIndicate::kOutline;
    for (int x : {2, band - 1}) EXPECT_EQ(b.At(x, 60)[3], 255) << x;
    EXPECT_EQ(b.At(band, 60)[3], 0);
    EXPECT_EQ(b.At(1, 1)[3], 0);
    EXPECT_EQ(b.At(2, 1)[3], 255);
    // The mark at (1, 1) units: its 2x file's pixels, drawn toward opaque.
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(b.width, b.height));
    std::memset(expected.pixels, 0, expected.size);
    CSFocusIndicate::DrawOutline(expected, 2);
    AlphaBlendImage(expected, mark, 2, 2, 1, 256);
    EXPECT_TRUE(dense::SameImage(b, expected));
    w.Remove(target);
}

TEST(DenseEffects, TheRingsPercentageIsMadeOfThe2xDigits)
{
    DenseWindow w(2);
    CSProgress* ring = w.window.ProgressLayer();
    // Large enough that the number is shown unscaled: 16% of 400 units.
    w.window.ShowProgress(Rect(0, 0, 400, 400));
    ASSERT_TRUE(ring->visible);
    ASSERT_EQ(ring->SetPercent(42), 1);
    ASSERT_EQ(ring->numberImage.width, 84);
    ASSERT_EQ(ring->numberImage.height, 54);
    const ImageList digits = dense::LoadSkinStrip2x(u"digi.png", 20);
    ASSERT_EQ(digits.Count(), 11);
    int checked = 0, wrong = 0;
    for (auto [digit, x0] : {std::pair{4, 0}, std::pair{2, 40}}) {
        const PixelBuffer8& cell = *digits.Get(digit);
        for (int y = 0; y < std::min(cell.height, 54); ++y)
            for (int x = 0; x < cell.width && x0 + x < 84; ++x) {
                const uint8_t a = cell.At(x, y)[3];
                const uint8_t* p = ring->numberImage.At(x0 + x, y);
                if (!a) continue;
                ++checked;
                wrong += p[3] != a || p[0] != 220;
            }
    }
    EXPECT_GT(checked, 200);
    EXPECT_EQ(wrong, 0);
    w.window.HideProgress();
}

TEST(DenseEffects, TheClickRippleWidensInDevicePixels)
{
    DenseWindow w(2);
    w.backend.SetCursorPosition(600, 400);  // device pixels: (300, 200) units
    w.window.PlayClickWave();
    CClickWave* wave = LastLayer<CClickWave>(w.window);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetRect(), Rect(200, 100, 400, 300));
    ASSERT_EQ(wave->Render(wave->startTick + 250), 1);
    const PixelBuffer8& b = wave->backBuffer;
    ASSERT_EQ(b.width, 400);
    // 250 ms in: a ring from 35 to 55 units, 70 to 110 device pixels out.
    for (auto [dx, alpha] : {std::pair{90, 31}, std::pair{108, 31}, std::pair{60, 0}, std::pair{112, 0}})
        EXPECT_EQ(b.At(200 + dx, 200)[3], alpha) << dx;
    wave->Render(wave->endTick);
    w.Frame();
}

TEST(DenseEffects, TheFadeBlursAStillOfTheWindowsDevicePixels)
{
    DenseWindow w(2, 800, 600, kGround);
    w.Frame();
    w.window.FadeOutRect(Rect(100, 100, 140, 120), nullptr);
    CSFadeEffect* fade = LastLayer<CSFadeEffect>(w.window);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->GetRect(), Rect(90, 90, 150, 130));
    EXPECT_EQ(fade->density, 2);
    ASSERT_EQ(fade->snapshot.width, 120);
    ASSERT_EQ(fade->snapshot.height, 80);
    // The ground brightened, behind a margin of ten units.
    const uint8_t* p = fade->snapshot.At(20, 20);
    EXPECT_EQ(p[0], (3 * 0x30 + 255) / 4);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(fade->snapshot.At(19, 30)[3], 0);
    ASSERT_EQ(fade->Render(w.backend.NowMs()), 1);
    EXPECT_EQ(fade->backBuffer.width, 120);
    EXPECT_NEAR(fade->backBuffer.At(60, 40)[0], (3 * 0x30 + 255) / 4, 2);
    // A picture given in units is enlarged to the device pixels.
    PixelBuffer8 grey;
    ASSERT_TRUE(grey.Create(10, 10));
    std::memset(grey.pixels, 100, grey.size);
    w.window.FadeOutRect(Rect(300, 300, 310, 310), &grey);
    CSFadeEffect* given = LastLayer<CSFadeEffect>(w.window);
    ASSERT_NE(given, fade);
    EXPECT_EQ(given->snapshot.width, 60);
    EXPECT_EQ(given->snapshot.At(20, 20)[0], (3 * 100 + 255) / 4);
    EXPECT_EQ(given->snapshot.At(39, 39)[0], (3 * 100 + 255) / 4);
    EXPECT_EQ(given->snapshot.At(40, 40)[3], 0);
    for (int i = 0; i < 20 && (!fade->removed || !given->removed); ++i) w.Frame();
}

}  // namespace

}  // namespace denseeffectstest
