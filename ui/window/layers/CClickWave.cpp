/*
 * Draws a widening, fading ring by rewriting the whole back buffer at each Render. Start fixes the
 * first and last tick before it creates the sprite; Render turns the current tick into one fade
 * value, from which both radius and opacity follow, and takes the layer off its window once the
 * time is up.
 */
#include "ui/window/layers/CClickWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/system/SystemInfo.h"
#include "ui/window/window/CRenderWindow.h"

int CClickWave::Start(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                      int bottom, int zLevel)
{
    CRenderWindow* w = win ? win : (parentSprite ? parentSprite->window : nullptr);
    startTick = w && w->Backend() ? w->Backend()->NowMs() : GetTickCountMs();
    endTick = startTick + kDurationMs;
    return Create(parentSprite, win, spriteId, zLevel, Rect(left, top, right, bottom));
}

int CClickWave::Render(uint32_t tick)
{
    bool finished = false;
    {
        CriticalLock g(lock);
        if (!AllocBuffers()) return 0;
        int a = 0;
        // The signed difference keeps the order right when the 32-bit tick wraps; the clamp below
        // covers a tick earlier than startTick.
        if (static_cast<int32_t>(tick - endTick) < 0) {
            const double f = std::clamp(static_cast<double>(static_cast<int32_t>(tick - startTick)) /
                                            static_cast<double>(endTick - startTick),
                                        0.0, 1.0);
            // Falls from 255 to 0. Halfway, f = 0.5 gives 255 - 128 = 127, so the radius is 128 *
            // 90 / 256 + 10 = 55 units and the alpha 127 / 4 = 31.
            a = (255 - static_cast<int>(f * 256)) & 0xFF;
        } else {
            // The fade value stays 0 here, so the last pass clears the buffer.
            finished = true;
        }
        // Radius and ring width in device pixels.
        const int dens = density > 1 ? density : 1;
        const double r = ((255 - a) * 90 / 256 + 10) * dens;
        const double ring = kRingWidth * dens;
        const double cx = backBuffer.width / 2, cy = backBuffer.height / 2;
        const uint8_t alpha = static_cast<uint8_t>(a / 4);
        for (int y = 0; y < backBuffer.height; ++y) {
            uint8_t* p = backBuffer.Row(y);
            for (int x = 0; x < backBuffer.width; ++x, p += 4) {
                const double d = std::hypot(x - cx, y - cy);
                if (alpha && d > r - ring && d < r) {
                    p[0] = p[1] = p[2] = 255;
                    p[3] = alpha;
                } else {
                    std::memset(p, 0, 4);
                }
            }
        }
        InvalidateAll();
    }
    // Outside the sprite's own lock: the window's lock comes first.
    if (finished && window) window->RemoveLayer(this);
    return 1;
}
