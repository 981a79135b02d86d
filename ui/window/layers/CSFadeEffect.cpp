/*
 * Fades out a lightened still, blurring it further at each step, then removes the layer.
 * SetSnapshot builds the still with a clear margin in a local buffer and moves it in under the
 * lock. Render lowers the opacity, replaces the still with its blurred form and copies that to the
 * back buffer.
 */
#include "ui/window/layers/CSFadeEffect.h"

#include <algorithm>
#include <cstring>

#include "core/kernels/GaussianBlur.h"
#include "core/kernels/ImageResample.h"
#include "ui/window/window/CRenderWindow.h"

void CSFadeEffect::SetSnapshot(const PixelBuffer8& image, bool opaque, int density)
{
    if (!image.pixels) return;
    // The margin leaves clear pixels around the picture for the blur to spread into.
    const int margin = kMargin * std::max(density, 1);
    PixelBuffer8 made;
    if (!made.Create(image.width + 2 * margin, image.height + 2 * margin)) return;
    std::memset(made.pixels, 0, made.size);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* s = image.Row(y);
        uint8_t* d = made.At(margin, y + margin);
        for (int x = 0; x < image.width; ++x, s += 4, d += 4) {
            // Moves each colour a quarter of the way to white: 0 becomes 63, 100 becomes 138 and
            // 255 stays.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((3 * s[c] + 255) / 4);
            d[3] = opaque ? 255 : s[3];
        }
    }
    CriticalLock g(lock);
    snapshot = std::move(made);
}

int CSFadeEffect::Render(uint32_t)
{
    bool finished = false;
    {
        CriticalLock g(lock);
        if (!AllocBuffers()) return 0;
        // 255 means the fade has not begun: the first step takes off only 1, later ones kFadeStep.
        if (opacity == 255) {
            opacity = 254;
        } else if (opacity - kFadeStep < 0 || frame > kLastFrame) {
            opacity = 0;
            finished = true;
        } else {
            opacity = opacity - kFadeStep;
        }
        if (!finished) {
            if (snapshot.pixels) {
                // Blur radii in units: `dens` device pixels each.
                const int dens = density > 1 ? density : 1;
                PixelBuffer8 next;
                bool made;
                if (frame == 0) {
                    // The blur keeps brightness, so the still only softens.
                    made = GaussianBlurImage8(snapshot, next, dens);
                } else {
                    PixelBuffer8 half, blurred;
                    // Blurring at half size widens the effect: a radius of 2 there covers about 4
                    // at full size. The max keeps a one-pixel still from shrinking to nothing.
                    made = ResizeImage8(snapshot, half, std::max(1, snapshot.width / 2),
                                        std::max(1, snapshot.height / 2), 1) &&
                           GaussianBlurImage8(half, blurred, 2 * dens);
                    made = made && ResizeImage8Bilinear(blurred, next, backBuffer.width, backBuffer.height);
                }
                // A failed blur keeps the previous still, and the fade goes on.
                if (made) snapshot = std::move(next);
                // The copy takes backBuffer.size bytes, so both sizes must agree. The first frame
                // keeps the still's own size; later ones scale it to the buffer.
                if (snapshot.width == backBuffer.width && snapshot.height == backBuffer.height)
                    std::memcpy(backBuffer.pixels, snapshot.pixels, backBuffer.size);
            }
            ++frame;
        }
        InvalidateAll();
    }
    if (finished && window) window->RemoveLayer(this);  // outside the sprite's own lock
    return 1;
}
