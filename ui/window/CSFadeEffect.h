#pragma once
// A closing effect: a brightened still of a region that blurs, brightens and
// fades out over at most twelve frames, then removes its layer.
#include "core/PixelBuffer8.h"
#include "ui/sprites/CSprite.h"

class CSFadeEffect : public CSprite {
public:
    static constexpr int kMargin = 10;  // the layer is larger than the still on every side
    static constexpr int kFadeStep = 24;
    static constexpr int kLastFrame = 11;

    // Copies the image into the middle of a still kMargin px larger on
    // every side, brightened; opaque makes every copied pixel opaque.
    void SetSnapshot(const PixelBuffer8& image, bool opaque);
    int Render(uint32_t tick) override;

    PixelBuffer8 snapshot;
    int frame = 0;
};
