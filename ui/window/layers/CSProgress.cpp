/*
 * Draws a turning busy indicator with a percentage at its centre. Draw repaints the buffer for the
 * current tick: RingSample gives the coverage of the white pattern at a point, and the stored
 * number image is blended over it. SetPercent builds that image from a digit strip when the value
 * changes, so turning the rings needs no digit work. Hiding the ring drops both the number and the
 * remembered value, so the next run renders its first percentage even if it equals the last one
 * shown.
 */
#include "ui/window/layers/CSProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/pixels/ImageList.h"
#include "core/kernels/ImageResample.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

int CSProgress::RingSample(uint32_t spin, uint32_t turn, double x, double y, int radius)
{
    const double r = std::sqrt(x * x + y * y);
    // The angle of the ratio, not of the quadrant: the pattern repeats every
    // 180 degrees.  At x == 0 the ratio is infinite.
    const double ratio = x == 0 ? (y >= 0 ? INFINITY : -INFINITY) : y / x;
    // atan spans -90 to 90 degrees, so a lies in 90 to 270 and a - t + 360 stays positive for a
    // turn below 360. For a = 200 and t = 350 it is 210, and 210 % 180 = 30 lies outside the gap
    // of 0 to 10.
    const int a = static_cast<int>((std::atan(ratio) + M_PI) * 180.0 / M_PI);
    const double R = radius;
    const int t = static_cast<int>(turn), s = static_cast<int>(spin % 180);
    if (r > 0.37 * R && r < 0.4 * R) return ((a - t + 360) % 180 <= 10) ? 0 : 192;
    if (r >= 0.5 * R && r < 0.75 * R) {
        // Adding s where the other two rings subtract t turns this ring the opposite way.
        const int m = (s + a) % 180;
        return (m >= 11 && m <= 169) ? 144 : 0;
    }
    if (r > 0.8 * R && r < R) return ((a - t + 360) % 180 <= 10) ? 0 : 96;
    return 0;
}

int CSProgress::Draw(uint32_t tick)
{
    if (!backBuffer.pixels) return 0;
    const int R = std::min(backBuffer.width, backBuffer.height) / 2;
    const uint32_t spin = tick / 100, turn = (tick / 50) % 360;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    for (int i = 0; i < 2 * R; ++i) {
        uint8_t* row = backBuffer.Row(i);
        for (int j = 0; j < 2 * R; ++j) {
            const double x = j - R, y = i - R;
            // Four samples half a pixel apart soften the edges: two hits of 144 and two misses
            // give 72.
            const int cov = (RingSample(spin, turn, x + 0.5, y + 0.5, R) + RingSample(spin, turn, x, y + 0.5, R) +
                             RingSample(spin, turn, x + 0.5, y, R) + RingSample(spin, turn, x, y, R)) / 4;
            uint8_t* p = row + 4 * j;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<uint8_t>(cov);
        }
    }
    if (numberImage.pixels) {
        const int ox = (2 * R - numberImage.width) / 2, oy = (2 * R - numberImage.height) / 2;
        for (int y = 0; y < numberImage.height; ++y) {
            const int dy = oy + y;
            if (dy < 0 || dy >= backBuffer.height) continue;
            for (int x = 0; x < numberImage.width; ++x) {
                const int dx = ox + x;
                if (dx < 0 || dx >= backBuffer.width) continue;
                const uint8_t* s = numberImage.At(x, y);
                uint8_t* d = backBuffer.At(dx, dy);
                const int a = s[3];
                // Over the white fill, a digit pixel of grey 220 with alpha 128 becomes 237. The
                // larger alpha is kept, so the number also shows where the pattern has no
                // coverage.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a)) / 255);
                d[3] = static_cast<uint8_t>(std::max<int>(d[3], a));
            }
        }
    }
    InvalidateAll();
    return 1;
}

int CSProgress::SetPercent(int percent)
{
    // A value that arrives while the ring is hidden is not recorded, so it can still be rendered
    // once the ring shows.
    if (percent == shownPercent || !visible) return 0;
    numberImage.Free();
    shownPercent = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%02d", percent);
    // Everything below in pixels of the ring's density.
    const int dens = density > 1 ? density : 1;
    PixelBuffer8 img;
    if (!img.Create(42 * dens, 27 * dens)) return 0;
    std::memset(img.pixels, 0, img.size);
    // The painter's large digit strip unless the owner gave another.
    const ImageList* digits = digits_ ? digits_ : &UIResource().Painter().Shared(dens).digitStrip;
    if (digits) {
        int x = 0;
        for (const char* c = text; *c; ++c) {
            int digit = -1;
            if (*c == '+') digit = 10;
            if (*c >= '0' && *c <= '9') digit = *c - '0';
            if (digit < 0) continue;
            const PixelBuffer8* d = digits->Get(digit);
            PixelBuffer8 enlarged;
            // Only the owner's strip is enlarged, as the painter's has the ring's density. A digit
            // that cannot be enlarged stays blank, but x still advances.
            if (d && digits_ && dens > 1) d = EnlargeImage(*d, dens, enlarged) ? &enlarged : nullptr;
            if (d) {
                // The digit's alpha is a mask for opaque grey 220.
                for (int yy = 0; d && d->pixels && yy < std::min(d->height, img.height); ++yy)
                    for (int xx = 0; xx < d->width && x + xx < img.width; ++xx) {
                        uint8_t* p = img.At(x + xx, yy);
                        const uint8_t a = d->At(xx, yy)[3];
                        if (!a) continue;
                        p[0] = p[1] = p[2] = 220;
                        p[3] = a;
                    }
            }
            x += 20 * dens;
        }
    }
    CriticalLock g(lock);
    // In units: a 200-unit ring gives s = 32, so at density 2 the number is 64 x 32 pixels. From
    // 338 units s reaches 54 and the image keeps its built size.
    const int s = std::min(Width(), Height()) * 16 / 100;
    if (s < 54) {
        if (!ResizeImage8(img, numberImage, s * dens, s * dens / 2, 2)) return 0;
    } else {
        numberImage = std::move(img);
    }
    wholeDirty = 1;
    return 1;
}

void CSProgress::ShowRing(bool shown)
{
    if (!shown) numberImage.Free();
    if (!shown) shownPercent = -1;
    CSprite::Show(shown);
}

void CSProgress::Release(int flag)
{
    numberImage.Free();
    CDialogControl::Release(flag);
}
