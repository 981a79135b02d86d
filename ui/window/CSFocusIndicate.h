#pragma once
// The keyboard-focus frame: a layer the window lays over the focused
// control, showing a small mark that fades from full strength to a faint
// trace.  It hides itself when its target is gone or hidden.
#include <atomic>

#include "core/PixelBuffer8.h"
#include "ui/sprites/CSprite.h"

class CSFocusIndicate : public CSprite {
public:
    static constexpr int kRestOpacity = 32;
    static constexpr int kFadeStep = 12;
    static constexpr int kSmallest = 40;  // no mark on a frame this size or less

    int OnCreate() override;
    // The window moves the frame onto the focused sprite (window coordinates).
    void SetPosition(int x, int y, int width, int height) override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    PixelBuffer8 markImage;
    std::atomic<int> targetSerial{0};  // the focused sprite, by serial
};
