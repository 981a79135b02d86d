#pragma once
// A closing effect: a brightened still of a region that blurs, brightens and
// fades out over at most twelve frames, then removes its layer.  It draws at
// the window's device density.
#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CSprite.h"

class CSFadeEffect : public CSprite {
public:
    static constexpr int kMargin = 10;  // units: the layer is larger than the still on every side
    static constexpr int kFadeStep = 24;
    static constexpr int kLastFrame = 11;

    bool DrawsAtDeviceDensity() const override { return true; }
    // Copies the image (of `density` pixels a unit, the density the effect
    // will draw at) into the middle of a still kMargin units larger on every
    // side, brightened; opaque makes every copied pixel opaque.
    void SetSnapshot(const PixelBuffer8& image, bool opaque, int density = 1);
    int Render(uint32_t tick) override;

    PixelBuffer8 snapshot;  // at the effect's density
    int frame = 0;
};
