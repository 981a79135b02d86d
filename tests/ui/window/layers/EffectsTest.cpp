// The window's small effects and the toolbar: the focus frame, the click
// ripple, the closing fade, the modal backdrop, toolbar layout and clicks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ui/ControlHarness.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/layers/CClickWave.h"
#include "ui/window/layers/CDialogBaseLayer.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/window/layers/CSFadeEffect.h"
#include "ui/window/layers/CSFocusIndicate.h"
#include "ui/controls/CSToolBar.h"
#include "ui/sprites/SpriteRegistry.h"
#include "support/Deadline.h"
#include "support/ThreadWait.h"

namespace effectstest {

namespace {

// A plain window (the real click ripple and fade), driven by hand.
struct EffectsHarness {
    EffectsHarness() : backend(800, 600, 96), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        Frame();
    }
    ~EffectsHarness() { window.OnDestroy(); }
    void Frame()
    {
        window.RenderFrame(backend.NowMs());
        backend.Advance(50);
    }
    template <class T>
    T* LastLayer()
    {
        CriticalLock g(window.windowLock);
        for (auto it = window.layers.rbegin(); it != window.layers.rend(); ++it)
            if (auto* s = dynamic_cast<T*>(*it)) return s;
        return nullptr;
    }
    FakeWindowBackend backend;
    CRenderWindow window;
};

uint8_t AlphaAt(const PixelBuffer8& b, int x, int y) { return b.At(x, y)[3]; }

}  // namespace

TEST(ToolBar, LaysButtonsOutInARowOrAColumn)
{
    struct Case {
        std::vector<int> gaps;
        int width, height;
        std::vector<Rect> expected;
        int length;
    };
    const Case cases[] = {
        {{0, 0, 0}, 200, 30, {Rect(0, 0, 30, 30), Rect(30, 0, 60, 30), Rect(60, 0, 90, 30)}, 90},
        {{0, 1, 0}, 200, 30, {Rect(0, 0, 30, 30), Rect(40, 0, 70, 30), Rect(70, 0, 100, 30)}, 100},
        {{1, 0}, 24, 200, {Rect(0, 10, 24, 34), Rect(0, 34, 24, 58)}, 58},
        {{}, 200, 30, {}, 0},
    };
    for (const Case& c : cases) {
        ControlHarness h;
        h.MakeParent();
        CSToolBar bar;
        ASSERT_EQ(bar.Create(&h.parent, nullptr, 7, 1, Rect(0, 0, 10, 10)), 1);
        for (size_t i = 0; i < c.gaps.size(); ++i) bar.AddItem(static_cast<int>(i), 0, u"tip", 0, c.gaps[i]);
        ASSERT_EQ(bar.Build(), 1);
        bar.SetPosition(5, 5, c.width, c.height);
        ASSERT_EQ(bar.items.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(bar.items[i].button->GetRect(), c.expected[i]) << "item " << i;
        EXPECT_EQ(bar.length, c.length);
    }
}

TEST(ToolBar, PreferredLengthAndTheItemLimit)
{
    CSToolBar bar;
    for (int i = 0; i < 5; ++i) bar.AddItem(i, 0, nullptr, 0, i == 2);
    EXPECT_EQ(bar.GetPreferredLength(), 160);
    for (int i = 0; i < 40; ++i) bar.AddItem(0, 0, nullptr, 0, 0);
    EXPECT_EQ(bar.items.size(), 32u);
}

TEST(ToolBar, ButtonsCarryTheirIconCellAndReportClicksToTheParent)
{
    ControlHarness h;
    h.MakeParent();
    CSToolBar bar;
    ASSERT_EQ(bar.Create(&h.parent, nullptr, 7, 1, Rect(0, 0, 10, 10)), 1);
    h.parent.AddChild(&bar);
    bar.AddItem(0, 0, u"Zoom in", 0, 0);
    bar.AddItem(3, 0, u"Actual size", 0, 1);
    ASSERT_EQ(bar.Build(), 1);
    bar.SetPosition(10, 20, 200, 30);
    CSButton* second = bar.items[1].button;
    EXPECT_EQ(second->id, 4);
    EXPECT_EQ(std::u16string(second->TipText()), u"Actual size");
    const PixelBuffer8* cell = bar.icons.Get(3);
    ASSERT_TRUE(cell && second->icon.pixels);
    EXPECT_EQ(std::memcmp(second->icon.pixels, cell->pixels, cell->size), 0);

    // The second button lies at (40, 0) in the bar, the bar at (10, 20).
    for (uint32_t msg : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP})
        h.window.PostWindowMessage(msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MakePointParam(65, 35));
    h.Pump();
    ASSERT_EQ(h.parent.Count(SPM_COMMAND), 1u);
    EXPECT_EQ(h.parent.received.back().wParam, (7 << 16) + 4);
    EXPECT_EQ(h.parent.received.back().sender, &bar);
    h.parent.RemoveChild(&bar);
}

TEST(FocusFrame, FollowsTheFocusFadesAndHidesWithItsTarget)
{
    EffectsHarness h;
    CSFocusIndicate* frame = h.window.FocusIndicateLayer();
    auto* big = new Focusable;
    auto* small = new Focusable;
    for (auto [s, r] : {std::pair{big, Rect(100, 100, 220, 160)}, std::pair{small, Rect(300, 100, 340, 140)}}) {
        s->autoDelete = 1;
        ASSERT_EQ(s->Create(nullptr, &h.window, 0, 10, r), 1);
        h.window.AddLayer(s);
    }
    h.window.SetFocusSprite(big, 1);
    EXPECT_EQ(frame->GetRect(), Rect(100, 100, 220, 160));
    EXPECT_TRUE(frame->visible);
    EXPECT_EQ(frame->opacity.load(), 255);
    h.Frame();
    EXPECT_EQ(frame->opacity.load(), 243);
    int markPixels = 0;
    for (int y = CSFocusIndicate::kOutline; y < 20; ++y)  // inside the outline
        for (int x = CSFocusIndicate::kOutline; x < 20; ++x) markPixels += AlphaAt(frame->backBuffer, x, y) != 0;
    EXPECT_GT(markPixels, 0);
    for (int i = 0; i < 25; ++i) h.Frame();
    EXPECT_EQ(frame->opacity.load(), CSFocusIndicate::kRestOpacity);  // and stays there

    // A target 40 px high or less gets the frame's outline without its mark.
    h.window.SetFocusSprite(small, 1);
    EXPECT_EQ(frame->GetRect(), Rect(300, 100, 340, 140));
    h.Frame();
    ASSERT_TRUE(frame->backBuffer.pixels);
    int inside = 0, outline = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool edge = x < CSFocusIndicate::kOutline || y < CSFocusIndicate::kOutline ||
                              x >= 40 - CSFocusIndicate::kOutline || y >= 40 - CSFocusIndicate::kOutline;
            (edge ? outline : inside) += AlphaAt(frame->backBuffer, x, y) != 0;
        }
    EXPECT_EQ(inside, 0);
    EXPECT_GT(outline, 4 * 30);

    small->Show(false);
    h.Frame();
    EXPECT_FALSE(frame->visible);
    EXPECT_EQ(frame->opacity.load(), 0);
    EXPECT_EQ(frame->backBuffer.pixels, nullptr);
}

namespace {

// A focusable control painted once in one opaque colour (a change of focus
// does not change it).
class SolidFocusable : public Focusable {
public:
    explicit SolidFocusable(uint32_t argb) : argb_(argb) {}
    int Draw(uint32_t) override
    {
        if (!wholeDirty || !backBuffer.pixels || painted_ == backBuffer.pixels) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, &argb_, 4);
        painted_ = backBuffer.pixels;
        InvalidateAll();
        return 1;
    }

private:
    uint32_t argb_;
    const uint8_t* painted_ = nullptr;
};

// The first pixel of the window image with the focus frame's light blue in
// it (blue well above red: the controls and the background are grey) that
// lies outside `allowed`; empty when there is none.
std::string BluePixelOutside(CRenderWindow& window, const Rect& allowed)
{
    Rect whole(0, 0, window.Units().LogicalW(), window.Units().LogicalH());
    PixelBuffer8 image;
    if (!window.CopyWindowImage(whole, image)) return "no window image";
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);  // B, G, R, A
            if (p[0] > p[2] + 40 && !allowed.Contains(x, y))
                return "a frame's blue at " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

// A window of twelve large controls in a grid over a grey background, its
// own frame hidden (the controls and the background are grey).
struct FocusGrid {
    FocusGrid() : background(0xFF303030)
    {
        h.window.FrameLayer()->Show(false);
        background.kind = 0;  // not an input layer: never focused
        EXPECT_EQ(background.Create(nullptr, &h.window, 1, 1, Rect(0, 0, 800, 600)), 1);
        h.window.AddLayer(&background);
        // Large: the frame takes a while to draw around each.
        for (int i = 0; i < 12; ++i) {
            auto* c = new SolidFocusable(0xFF606060);
            c->autoDelete = 1;
            EXPECT_EQ(c->Create(nullptr, &h.window, i + 1, 10,
                                Rect::FromSize(10 + (i % 4) * 195, 10 + (i / 4) * 195, 180, 180)),
                      1);
            h.window.AddLayer(c);
        }
        h.Frame();
    }
    ~FocusGrid() { h.window.DetachLayer(&background); }
    // Frames until nothing is left to draw, then a blue pixel outside the
    // focused control (empty when none).
    std::string GhostAfterFrames()
    {
        h.window.PumpMessages();
        for (int i = 0; i < 2; ++i) h.Frame();
        CMessageSprite* focus = h.window.GetFocusSprite();
        if (!focus) return "no focus";
        const std::string ghost = BluePixelOutside(h.window, focus->GetRect());
        return ghost.empty() ? ghost : ghost + " while the focus is on control " + std::to_string(focus->id);
    }
    EffectsHarness h;
    SolidFocusable background;
};

}  // namespace

// A frame composed while the focus frame moves: the render thread draws the
// frame (holding its lock) as Tab moves it, and composes what is dirty as
// soon as the move waits for it.  Once both rest the window shows the frame
// around the focused control and nowhere else.  (The frame used to mark its
// old place before it moved, without its lock: the frame composed in
// between painted it there again, and nothing repainted that place.)
TEST(FocusFrame, AFrameComposedWhileTheFrameMovesLeavesNothingBehind)
{
    if (ThreadWait::Read(ThreadWait::Self()).kind == ThreadWait::Kind::Unknown)
        GTEST_SKIP() << "how a thread waits is not known on this system";
    FocusGrid g;
    CSFocusIndicate* frame = g.h.window.FocusIndicateLayer();
    const pid_t ui = ThreadWait::Self();
    for (int move = 0; move < 24; ++move) {
        std::atomic<bool> holding{false}, moving{false};
        bool waited = false;
        std::thread render([&] {
            CriticalLock drawing(frame->lock);
            holding = true;
            waited = testsupport::WaitUntil("the move to wait for the frame's lock",
                                            [&] { return moving && ThreadWait::Read(ui).Asleep(); });
            g.h.window.RenderFrame(g.h.backend.NowMs());
        });
        ASSERT_TRUE(testsupport::WaitUntil("the render thread to hold the frame", [&] { return holding.load(); }));
        moving = true;
        g.h.window.MoveFocus(false);
        render.join();
        ASSERT_TRUE(waited);
        ASSERT_EQ(g.GhostAfterFrames(), "") << "move " << move;
    }
}

namespace {

// A control whose focus frame surrounds a part of it.
class PartlyFramed : public SolidFocusable {
public:
    PartlyFramed() : SolidFocusable(0xFF606060) {}
    Rect GetFocusRect() override { return Rect(5, 5, 45, 25); }
};

}  // namespace

// A control focused before the window's first layout (the album's photo
// list at its first size) is then laid out elsewhere: the frame goes with
// it, over the whole control or over the same part of it, and leaves
// nothing at the old place.  (It stayed where the control was first, a faint
// 100 x 100 outline over the album's folder buttons until the first click.)
TEST(FocusFrame, FollowsItsTargetWhenALayoutMovesIt)
{
    EffectsHarness h;
    h.window.FrameLayer()->Show(false);
    CSFocusIndicate* frame = h.window.FocusIndicateLayer();
    SolidFocusable page(0xFF303030);
    page.kind = 0;
    ASSERT_EQ(page.Create(nullptr, &h.window, 1, 1, Rect(3, 40, 797, 595)), 1);
    h.window.AddLayer(&page);
    auto* list = new SolidFocusable(0xFF606060);
    auto* part = new PartlyFramed;
    for (auto [c, r] : {std::pair<SolidFocusable*, Rect>{list, Rect(10, 10, 110, 110)},
                        std::pair<SolidFocusable*, Rect>{part, Rect(10, 300, 110, 340)}}) {
        c->autoDelete = 1;
        ASSERT_EQ(c->Create(&page, nullptr, 2, 0, r), 1);
        page.AddChild(c);
    }
    h.Frame();

    h.window.SetFocusSprite(list, 1);
    h.Frame();
    EXPECT_EQ(frame->GetRect(), Rect(13, 50, 113, 150));
    list->SetPosition(200, 100, 300, 200);  // the layout
    h.Frame();
    EXPECT_EQ(frame->GetRect(), Rect(203, 140, 503, 340));
    EXPECT_TRUE(frame->visible);
    EXPECT_EQ(BluePixelOutside(h.window, Rect(203, 140, 503, 340)), "");

    h.window.SetFocusSprite(part, 1);
    h.Frame();
    EXPECT_EQ(frame->GetRect(), Rect(18, 345, 58, 365));
    part->SetPosition(60, 320, 160, 360);
    h.Frame();
    EXPECT_EQ(frame->GetRect(), Rect(68, 365, 108, 385));
    EXPECT_EQ(BluePixelOutside(h.window, Rect(68, 365, 108, 385)), "");
    h.window.DetachLayer(&page);
}

// Rounds of Tabs over every control while another thread renders and
// composes frames without a pause; after each round both rest and the window
// draws what is left to draw: the frame is around the focused control alone.
TEST(FocusFrame, MovesWhileTheRenderThreadComposesLeaveNoFrameBehind)
{
    FocusGrid g;
    ASSERT_EQ(BluePixelOutside(g.h.window, Rect()), "");
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> stop{false};
        std::thread render([&] {
            uint32_t t = g.h.backend.NowMs();
            while (!stop) g.h.window.RenderFrame(t += 16);
        });
        for (int i = 0; i < 12; ++i) g.h.window.MoveFocus(false);
        stop = true;
        render.join();
        ASSERT_EQ(g.GhostAfterFrames(), "") << "round " << round;
    }
}

TEST(ClickWave, RingWidensAndFadesThenLeaves)
{
    EffectsHarness h;
    h.backend.SetCursorPosition(300, 200);
    h.window.PlayClickWave();
    CClickWave* wave = h.LastLayer<CClickWave>();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetRect(), Rect(200, 100, 400, 300));
    EXPECT_EQ(wave->z, 205);
    EXPECT_EQ(wave->endTick - wave->startTick, 500u);

    // 250 ms in: alpha 127, radius 55, a ring from 35 to 55 px.
    ASSERT_EQ(wave->Render(wave->startTick + 250), 1);
    const PixelBuffer8& b = wave->backBuffer;
    struct Case {
        int x, y;
        uint8_t alpha;
    };
    for (const Case& c : {Case{100 + 45, 100, 31}, Case{100, 100 - 50, 31}, Case{100 + 30, 100, 0},
                          Case{100, 100, 0}, Case{100 + 60, 100, 0}}) {
        EXPECT_EQ(AlphaAt(b, c.x, c.y), c.alpha) << c.x << "," << c.y;
        if (c.alpha) {
            EXPECT_EQ(b.At(c.x, c.y)[0], 255);
        }
    }
    EXPECT_EQ(wave->removed.load(), 0);
    ASSERT_EQ(wave->Render(wave->endTick), 1);
    EXPECT_EQ(wave->removed.load(), 1);
    EXPECT_EQ(AlphaAt(wave->backBuffer, 145, 100), 0);
    const int serial = wave->serial;
    h.Frame();  // the window drops and deletes it
    EXPECT_FALSE(IsSerialAlive(serial));

    AnimationOff off;
    const size_t before = h.window.layers.size();
    h.window.PlayClickWave();
    EXPECT_EQ(h.window.layers.size(), before);
}

TEST(FadeEffect, BrightensItsStillAndEndsWithinTwelveFrames)
{
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(20, 10), 1);
    for (size_t i = 0; i < image.count; ++i) {
        const uint8_t px[4] = {40, 80, 120, 7};
        std::memcpy(image.pixels + 4 * i, px, 4);
    }
    CSFadeEffect fade;
    fade.SetSnapshot(image, true);
    ASSERT_EQ(fade.snapshot.width, 40);
    ASSERT_EQ(fade.snapshot.height, 30);
    const uint8_t* p = fade.snapshot.At(10, 10);
    EXPECT_EQ(p[0], (3 * 40 + 255) / 4);
    EXPECT_EQ(p[1], (3 * 80 + 255) / 4);
    EXPECT_EQ(p[2], (3 * 120 + 255) / 4);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(fade.snapshot.At(5, 5)[3], 0);  // the margin stays clear
    CSFadeEffect kept;
    kept.SetSnapshot(image, false);
    EXPECT_EQ(kept.snapshot.At(10, 10)[3], 7);

    EffectsHarness h;
    h.window.FadeOutRect(Rect(100, 100, 300, 200), nullptr);
    CSFadeEffect* layer = h.LastLayer<CSFadeEffect>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetRect(), Rect(90, 90, 310, 210));
    EXPECT_EQ(layer->z, 170);
    std::vector<int> opacities;
    for (int i = 0; i < 20 && !layer->removed; ++i) {
        layer->Render(h.backend.NowMs());
        opacities.push_back(layer->opacity);
    }
    const std::vector<int> expected{254, 230, 206, 182, 158, 134, 110, 86, 62, 38, 14, 0};
    EXPECT_EQ(opacities, expected);
    EXPECT_EQ(layer->removed.load(), 1);

    AnimationOff off;
    const size_t before = h.window.layers.size();
    h.window.FadeOutRect(Rect(100, 100, 300, 200), nullptr);
    EXPECT_EQ(h.window.layers.size(), before);
}

TEST(FadeEffect, KeepsThePicturesBrightnessWhileItBlursOut)
{
    // A mid-grey region: the still is brightened once, (3 x 100 + 255) / 4 = 138,
    // and then only blurs; it never turns white.
    EffectsHarness h;
    PixelBuffer8 grey;
    ASSERT_EQ(grey.Create(80, 60), 1);
    for (size_t i = 0; i < grey.count; ++i) {
        const uint8_t px[4] = {100, 100, 100, 255};
        std::memcpy(grey.pixels + 4 * i, px, 4);
    }
    h.window.FadeOutRect(Rect(200, 200, 280, 260), &grey);
    CSFadeEffect* fade = h.LastLayer<CSFadeEffect>();
    ASSERT_NE(fade, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(fade->Render(h.backend.NowMs()), 1);
        const uint8_t* centre = fade->backBuffer.At(50, 40);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(centre[c], 138, 10) << "frame " << frame << " channel " << c;
        }
    }
}

namespace {

// A layer of one flat colour.
class Flat : public CSprite {
public:
    int Draw(uint32_t) override
    {
        if (!wholeDirty || !backBuffer.pixels) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) std::memcpy(backBuffer.pixels + 4 * i, colour, 4);
        InvalidateAll();
        return 1;
    }
    uint8_t colour[4] = {0, 0, 0, 255};
};

// A half-transparent grey dialog.
class GlassDialog : public CDialogSprite {
public:
    int Draw(uint32_t) override
    {
        if (!wholeDirty || !backBuffer.pixels) return 0;
        for (size_t i = 0; i < backBuffer.count; ++i) {
            const uint8_t px[4] = {128, 128, 128, 128};
            std::memcpy(backBuffer.pixels + 4 * i, px, 4);
        }
        InvalidateAll();
        return 1;
    }
};

std::vector<int> WindowPixel(CRenderWindow& w, int x, int y)
{
    Rect r(x, y, x + 1, y + 1);
    PixelBuffer8 out;
    if (!w.CopyWindowImage(r, out)) return {};
    const uint8_t* p = out.At(0, 0);
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(ModalLayers, NothingUnderAModalDialogPaintsThroughIt)
{
    EffectsHarness h;
    auto* list = new Flat;  // stands for a list whose rows change under the box
    list->autoDelete = 1;
    ASSERT_EQ(list->Create(nullptr, &h.window, 0, 10, Rect(100, 100, 400, 400)), 1);
    list->colour[2] = 200;  // red
    h.window.AddLayer(list);
    h.Frame();
    GlassDialog box;
    ASSERT_EQ(box.CSprite::Create(nullptr, &h.window, 0, 160, Rect(150, 150, 300, 250)), 1);
    box.Show(false);
    h.window.PushModal(&box);
    box.opacity = 255;  // no fade in
    h.Frame();
    const std::vector<int> shown = WindowPixel(h.window, 200, 200);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_GT(shown[2], shown[1]);  // the red shows through the glass ...
    const std::vector<int> outside = WindowPixel(h.window, 120, 120);

    // ... but what the layer draws now stays under the box.
    list->colour[1] = 220;  // green
    list->colour[2] = 0;
    list->wholeDirty = 1;
    h.Frame();
    EXPECT_EQ(WindowPixel(h.window, 200, 200), shown);
    EXPECT_NE(WindowPixel(h.window, 120, 120), outside);  // beside the box it does change

    // Closed, the box leaves the layer as it is now.
    h.window.PopModal(&box);
    box.Show(false);
    h.window.DetachLayer(&box);
    h.window.InvalidateAll();
    h.Frame();
    EXPECT_EQ(WindowPixel(h.window, 200, 200), (std::vector<int>{0, 220, 0}));
}

TEST(Backdrop, DimmedGreyStillShownUnderModalDialogs)
{
    CDialogBaseLayer still;
    PixelBuffer8 image;
    ASSERT_EQ(image.Create(2, 1), 1);
    const uint8_t px[8] = {10, 200, 100, 0, 255, 255, 255, 255};  // B, G, R, A
    std::memcpy(image.pixels, px, 8);
    still.SetSnapshot(image);
    ASSERT_TRUE(still.backBuffer.pixels);
    const uint8_t* a = still.backBuffer.At(0, 0);
    const uint8_t* b = still.backBuffer.At(1, 0);
    EXPECT_EQ((std::vector<int>{a[0], a[1], a[2], a[3]}), (std::vector<int>{75, 75, 75, 255}));
    EXPECT_EQ((std::vector<int>{b[0], b[1], b[2], b[3]}), (std::vector<int>{127, 127, 127, 255}));
    EXPECT_EQ(still.Render(1), 1);  // shown once
    EXPECT_EQ(still.Render(2), 0);  // and never redrawn

    EffectsHarness h;
    CDialogSprite dialog;
    dialog.backdrop = 1;  // a dialog that asks for the dimmed window under it
    ASSERT_EQ(dialog.CSprite::Create(nullptr, &h.window, 0, 160, Rect(100, 100, 300, 250)), 1);
    CDialogBaseLayer* backdrop = h.window.BackdropLayer();
    EXPECT_FALSE(backdrop->visible);
    h.window.PushModal(&dialog);
    EXPECT_TRUE(backdrop->visible);
    EXPECT_EQ(backdrop->backBuffer.width, h.window.Units().LogicalW());
    h.window.PopModal(&dialog);
    EXPECT_FALSE(backdrop->visible);
    h.Frame();
}

}  // namespace effectstest
