#pragma once
// The frame layer: the window's own frame and background (the window has
// no system frame).  It lies at z 0 under every page.
#include "ui/CMessageSprite.h"

class CFrame : public CMessageSprite {
public:
    CFrame() { kind = SPK_INPUT | 1; }
    int Draw(uint32_t tick) override;

    static constexpr uint32_t kBackground = 0x202326;  // 0xRRGGBB
};
