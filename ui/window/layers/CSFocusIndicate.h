#pragma once
// The keyboard-focus frame: a layer the window lays over the focused
// control, an outline along its edges (and a small mark on large controls)
// that fades from full strength when the keyboard moved the focus; a focus
// set by the mouse shows it faintly.  It hides itself when its target is
// gone or hidden, and moves with its target when a layout moves the target
// (a control focused before the window's first layout).  It draws at the
// window's device density.
#include <atomic>

#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CSprite.h"

class CSFocusIndicate : public CSprite {
public:
    static constexpr int kRestOpacity = 160;  // where a keyboard focus settles
    static constexpr int kOutline = 2;       // units
    static constexpr uint32_t kOutlineColour = 0x4DA6FF;  // RGB, a clear light blue
    static constexpr int kFadeStep = 12;
    static constexpr int kSmallest = 40;  // no mark on a frame this size or less

    bool DrawsAtDeviceDensity() const override { return true; }
    int OnCreate() override;
    // The window moves the frame onto the focused sprite (window coordinates).
    void SetPosition(int x, int y, int width, int height) override;
    // Follows the target's moves since the frame was placed, then draws.
    int Render(uint32_t tick) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    // The outline in an image of `density` pixels a unit.
    static void DrawOutline(PixelBuffer8& b, int density = 1);

    PixelBuffer8 markImage;  // "kbd.png" at the sprite's density
    std::atomic<int> targetSerial{0};  // the focused sprite, by serial
    // The target's window rect when the frame was last placed (under `lock`).
    Rect targetPlace;

private:
    void FollowTarget();
};
