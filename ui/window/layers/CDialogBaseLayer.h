#pragma once
// The modal backdrop: a dimmed grey still of the window, shown behind the
// top modal dialog.  The still is made once and never redrawn.  It takes no
// input: the modal stack already decides where clicks go.  On a dense screen
// the still holds the window's device pixels.
#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class CDialogBaseLayer : public CMessageSprite {
public:
    CDialogBaseLayer() { kind = 1; }

    bool DrawsAtDeviceDensity() const override { return true; }
    // Takes a copy of the image as a grey picture at half brightness or less.
    // The image has the layer's density: `density` pixels a unit.
    void SetSnapshot(const PixelBuffer8& image);
    int Render(uint32_t tick) override;
};
