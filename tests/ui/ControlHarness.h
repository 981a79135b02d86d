#pragma once
// A headless window for control tests: frames are driven by hand, and the
// services the controls call (capture, tips, cursor) and the window messages
// they post are recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeWindowBackend.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"

// An opaque picture of one colour.
inline PixelBuffer8 SolidPicture(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    PixelBuffer8 p;
    p.Create(w, h);
    for (size_t i = 0; i < p.count; ++i) {
        uint8_t* px = p.Bytes() + 4 * i;
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = 255;
    }
    return p;
}

class RecordingWindow : public CRenderWindow {
public:
    using CRenderWindow::CRenderWindow;
    void CaptureControl(CMessageSprite* sprite, bool take) override
    {
        if (take) captured = sprite;
        else if (captured == sprite) captured = nullptr;
        if (routeThroughCapture) CRenderWindow::CaptureControl(sprite, take);
    }
    void ShowControlTip(const char16_t* text, int x, int y) override
    {
        tips.push_back({text, x, y});
    }
    void HideControlTip() override { ++tipHides; }
    void PlayClickWave() override { ++clickWaves; }
    void SetClickCursor() override { ++handCursors; }
    int OnWindowMessage(const WindowMessage& msg) override
    {
        if (msg.message == WM_SPRITECOMMAND) commands.push_back(static_cast<int>(msg.wParam));
        return 0;
    }
    struct Tip {
        std::u16string text;
        int x, y;
    };
    CMessageSprite* captured = nullptr;
    // Also take the window's own capture, so that the mouse goes to the
    // holders first, as in the running program.
    bool routeThroughCapture = false;
    std::vector<Tip> tips;
    std::vector<int> commands;
    int tipHides = 0, clickWaves = 0, handCursors = 0;
};

// An input parent that records the sprite messages it receives.
class MessageRecorder : public CMessageSprite {
public:
    MessageRecorder() { kind = SPK_INPUT | 1; }
    int OnSpriteMessage(const SpriteMessage& m) override
    {
        received.push_back(m);
        return CMessageSprite::OnSpriteMessage(m);
    }
    std::vector<SpriteMessage> received;
    size_t Count(int32_t id) const
    {
        size_t n = 0;
        for (const SpriteMessage& m : received) n += m.id == id;
        return n;
    }
};

// An input sprite that takes the focus.
class Focusable : public CMessageSprite {
public:
    Focusable() { kind = SPK_INPUT | 1; }
    int CanFocus() override { return 1; }
};

// The sprites' animations set for a test's life (off unless asked) and put
// back after it: a test that looks at one frame sees it whole.
struct AnimationOff {
    explicit AnimationOff(int on = 0) : saved(g_animationOn.exchange(on)) {}
    ~AnimationOff() { g_animationOn = saved; }
    AnimationOff(const AnimationOff&) = delete;
    AnimationOff& operator=(const AnimationOff&) = delete;
    int saved;
};

struct ControlHarness {
    static constexpr uint32_t kUnansweredModalMs = 10000;
    explicit ControlHarness(int w = 800, int h = 600) : backend(w, h, 96), window(&backend)
    {
        EXPECT_EQ(window.OnCreate(), 1);
        EXPECT_EQ(window.OnInitDialog(false), 1);
        window.ready = true;
        // A modal run no step answers ends as the user would end it, so a
        // test that opens one by mistake fails instead of hanging.
        backend.SetUnansweredModalRule([this] { return window.Modals().Count() > 0; }, kUnansweredModalMs);
        if (!UIResource().Painter().buttonImage.pixels) {
            EXPECT_EQ(UIResource().Painter().LoadSkinImages(), 1);
        }
    }
    // Creates the recorder as a top-level layer at (left, top).
    void MakeParent(int left = 0, int top = 0, int w = 400, int h = 300)
    {
        ASSERT_EQ(parent.Create(nullptr, &window, 50, 10, Rect::FromSize(left, top, w, h)), 1);
        window.AddLayer(&parent);
    }
    // One frame of a sprite, as the render thread draws it.
    void Frame(CSprite& s)
    {
        tick += 50;
        s.Render(tick);
    }
    void Pump() { window.PumpMessages(); }
    ~ControlHarness()
    {
        window.RemoveLayer(&parent);
        window.OnDestroy();
    }
    FakeWindowBackend backend;
    RecordingWindow window;
    MessageRecorder parent;
    uint32_t tick = 1000;
};
