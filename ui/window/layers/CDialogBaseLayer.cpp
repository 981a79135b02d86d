/*
 * Turns a picture into a dim, opaque grey still; SetSnapshot marks it dirty and the next Render
 * invalidates it once.
 */
#include "ui/window/layers/CDialogBaseLayer.h"

void CDialogBaseLayer::SetSnapshot(const PixelBuffer8& image)
{
    {
        CriticalLock g(lock);
        AllocBuffers();  // the dirty grid for the layer's size
        if (!image.pixels || !backBuffer.CopyFrom(image)) return;
        uint8_t* p = backBuffer.pixels;
        for (size_t i = 0; i < backBuffer.count; ++i, p += 4) {
            // The weights add up to 10 but the divisor is 20, which halves the brightness: white
            // gives 2550 / 20 = 127.
            const uint8_t g8 = static_cast<uint8_t>((6 * p[1] + 3 * p[2] + p[0]) / 20);
            p[0] = p[1] = p[2] = g8;
            p[3] = 255;
        }
    }
    wholeDirty = 1;
}

int CDialogBaseLayer::Render(uint32_t)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels || !wholeDirty) return 0;
    InvalidateAll();
    wholeDirty = 0;
    return 1;
}
