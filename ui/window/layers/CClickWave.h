#pragma once
// The click ripple: a white ring that widens from 10 to about 100 units and
// fades out over half a second, then removes its layer.  It draws at the
// window's device density.
#include <cstdint>

#include "ui/sprites/CSprite.h"

class CClickWave : public CAnimationSprite {
public:
    static constexpr uint32_t kDurationMs = 500;
    static constexpr int kRingWidth = 20;  // units

    bool DrawsAtDeviceDensity() const override { return true; }
    int Render(uint32_t tick) override;
    // Starts the animation now (the window's clock) and creates the sprite.
    virtual int Start(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                      int bottom, int zLevel);

    uint32_t startTick = 0;
    uint32_t endTick = 0;
};
