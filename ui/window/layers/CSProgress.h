#pragma once
// The busy indicator: three broken white rings that turn while the window
// waits, with an optional percentage in the centre.  It draws at the
// window's device density.
#include "core/pixels/PixelBuffer8.h"
#include "ui/sprites/CMessageSprite.h"

class ImageList;

class CSProgress : public CDialogControl {
public:
    CSProgress() { kind = SPK_INPUT | 1; }
    bool DrawsAtDeviceDensity() const override { return true; }
    // Renders the percentage; 0 when it is the one shown or the ring is hidden.
    int SetPercent(int percent);
    void ShowRing(bool shown);
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    // The large digit strip (digits 0-9 and '+', 20 px apart, one pixel a
    // unit: enlarged when the ring is denser) used for the percentage, owned
    // by the caller; without one the painter's "digi.png" of the ring's
    // density.
    void SetDigitStrip(const ImageList* digits) { digits_ = digits; }

    // Coverage 0..255 of the ring pattern at (x, y) from the centre.
    static int RingSample(uint32_t spin, uint32_t turn, double x, double y, int radius);

    PixelBuffer8 numberImage;  // at the sprite's density
    int shownPercent = -1;

private:
    const ImageList* digits_ = nullptr;
};
