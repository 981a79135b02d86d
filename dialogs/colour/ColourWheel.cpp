/*
 * Converts between positions and colours for a round hue and saturation picker and a vertical
 * lightness bar. Hit-testing and painting share the same formulas: Draw asks PointToHueSat for
 * each pixel's hue and saturation, and DrawLightnessBar repeats BarLightnessAt's scaling, so a
 * click reads back the value painted there. Both painters also report where the marker for the
 * current colour belongs, found by searching the pixels they visit.
 */
#include "dialogs/colour/ColourWheel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/DrawPrimitives.h"

namespace {

constexpr double kHalfTurn = 3.14159265;
constexpr double kQuarterTurn = 1.570796325;
constexpr double kFullTurn = 6.2831853;
constexpr uint32_t kFrameGrey = 0xE6E6E6;

}  // namespace

Colour16 RgbToHsl(const Colour16& rgb)
{
    Colour16 out = rgb;
    ConvertRgbToHsl16(out.data(), 1);
    return out;
}

Colour16 HslToRgb(const Colour16& hsl)
{
    Colour16 out = hsl;
    ConvertHslToRgb16(out.data(), 1);
    return out;
}

std::array<uint8_t, 4> ToScreen(const Colour16& rgb)
{
    const uint16_t px[4] = {rgb[0], rgb[1], rgb[2], 65535};
    std::array<uint8_t, 4> out{};
    ConvertPixel16To8(px, out.data());
    out[3] = 255;
    return out;
}

std::array<uint8_t, 4> ToChooserScreen(const Colour16& rgb)
{
    return {SrgbEncodeTable[rgb[0]], SrgbEncodeTable[rgb[1]], SrgbEncodeTable[rgb[2]], 255};
}

bool ColourWheel::PointToHueSat(int x, int y, int& hue, int& saturation, bool clamp) const
{
    if (radius <= 0) return false;
    const double dx = x - centreX;
    const double dy = centreY - y;  // upwards positive
    double d = std::sqrt(dx * dx + dy * dy);
    // Near misses snap to the rim: with radius 100, a distance of 103 counts as 100 and gives
    // saturation 65535, while 106 is refused.
    if (clamp) {
        if (d > radius + 5) return false;
        d = std::min(d, double(radius));
    } else if (d > radius) {
        return false;
    }
    saturation = std::clamp(int(d / radius * 65535), 0, 65535);
    double a;
    if (dx == 0) a = dy < 0 ? -kQuarterTurn : kQuarterTurn;
    else {
        a = std::atan(dy / dx);
        if (dx < 0) a += kHalfTurn;
    }
    // The arctangent plus the half turn covers minus a quarter to three quarters of a turn, so
    // 65536 is added before the modulo to keep the hue non-negative. Straight down gives -16383
    // and so 49153.
    hue = (65536 + int(a * 65535 / kFullTurn)) % 65536;
    return true;
}

void ColourWheel::Draw(PixelBuffer8& dest, int hue, int saturation, int* markerX, int* markerY) const
{
    if (!dest.pixels || radius <= 0) return;
    double best = 1000000;
    for (int y = centreY - radius; y < centreY + radius; ++y) {
        if (y < 0 || y >= int(dest.height)) continue;
        uint8_t* row = dest.Row(y);
        for (int x = centreX - radius; x < centreX + radius; ++x) {
            if (x < 0 || x >= int(dest.width)) continue;
            const double dx = x - centreX, dy = centreY - y;
            const double dist = std::sqrt(dx * dx + dy * dy);
            int h = 0, s = 0;
            std::array<uint8_t, 4> colour{0, 0, 0, 255};
            if (PointToHueSat(x, y, h, s, false)) {
                colour = ToChooserScreen(HslToRgb({32768, uint16_t(s), uint16_t(h), 65535}));
                // Scored before the coverage test, so a pixel exactly on the rim can hold the
                // marker although nothing is painted there.
                const double score = std::abs(h - hue) + std::abs(s - saturation);
                if (score < best) {
                    best = score;
                    if (markerX) *markerX = x;
                    if (markerY) *markerY = y;
                }
            }
            int coverage = 0;
            // The last pixel before the rim fades out: with radius 100, a distance of 99.25 gives
            // coverage 191.
            if (dist < radius - 1) coverage = 255;
            else if (dist < radius) coverage = int((radius - dist) * 255);
            if (coverage <= 0) continue;
            uint8_t* p = row + 4 * size_t(x);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (int(colour[size_t(c)]) - int(p[c])) * coverage / 255);
            p[3] = 255;
        }
    }
}

int BarLightnessAt(const Rect& bar, int y)
{
    // The two frame rows are left out, so the row below the top edge is lightness 0; a bar 102
    // high has a span of 100, and 50 rows further down gives 32767.
    const int span = bar.Height() - 2;
    if (span <= 0) return 32768;
    return std::clamp(int((int64_t(y) - bar.top - 1) * 65535 / span), 0, 65535);
}

void DrawLightnessBar(PixelBuffer8& dest, const Rect& bar, int hue, int saturation, int lightness, int* markerY)
{
    if (!dest.pixels || bar.Height() <= 2 || bar.Width() <= 2) return;
    DrawFrameRect(dest, kFrameGrey, 255, bar.left, bar.top, bar.right, bar.bottom);
    int best = 1 << 30;
    for (int i = bar.top + 1; i <= bar.bottom - 2; ++i) {
        const int l = int(int64_t(i - bar.top - 1) * 65535 / (bar.Height() - 2));
        const auto c = ToChooserScreen(HslToRgb({uint16_t(l), uint16_t(saturation), uint16_t(hue), 65535}));
        const uint32_t rgb = uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
        FillRect(dest, bar.left + 1, i, bar.right - 1, i + 1, rgb, 255);
        if (std::abs(l - lightness) < best) {
            best = std::abs(l - lightness);
            if (markerY) *markerY = i;
        }
    }
}
