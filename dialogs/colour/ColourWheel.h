#pragma once
// The drawing and hit-testing of the colour picker's hue and saturation
// wheel and its lightness bar.  Colours are four 16-bit words of linear
// light (blue, green, red, alpha); the HSL form keeps lightness, saturation
// and hue in the first three words (core/pixels/ColorTables).
//
// The angle constants are the picker's own (3.14159265, 1.570796325 and
// 6.2831853, not full-precision pi): hue 0 lies to the right of the centre
// and grows counter-clockwise, a quarter turn up is 16383, half a turn 32767.
#include <array>
#include <cstdint>

#include "core/pixels/Rect.h"

class PixelBuffer8;

using Colour16 = std::array<uint16_t, 4>;

// B, G, R, A words to L, S, H, A and back (alpha untouched).
Colour16 RgbToHsl(const Colour16& rgb);
Colour16 HslToRgb(const Colour16& hsl);
// The colour in 8-bit sRGB (B, G, R, A bytes), alpha 255.
std::array<uint8_t, 4> ToScreen(const Colour16& rgb);
// The wheel's and the lightness bar's pixels: each channel sRGB-encoded on
// its own, without the move to the screen's primaries, which clips the
// saturated greens and cyans of the wheel (the clipped part stood out as a
// lighter wedge); every pixel keeps the lightness it is drawn at.
std::array<uint8_t, 4> ToChooserScreen(const Colour16& rgb);

struct ColourWheel {
    int centreX = 0;
    int centreY = 0;
    int radius = 0;

    // The hue and saturation at a point.  false when the point misses the
    // wheel: beyond the radius, or with `clamp` beyond radius + 5 (nearer
    // points count as on the edge, full saturation).
    bool PointToHueSat(int x, int y, int& hue, int& saturation, bool clamp) const;

    // The wheel scaled by `density` (device pixels of a unit).
    ColourWheel Scaled(int density) const { return {centreX * density, centreY * density, radius * density}; }

    // Blends the antialiased wheel (lightness 32768) into `dest` at the
    // wheel's own coordinates; *markerX/Y get the pixel closest to the given
    // hue and saturation (untouched when the wheel has no pixel).
    void Draw(PixelBuffer8& dest, int hue, int saturation, int* markerX, int* markerY) const;
};

// The lightness bar: a light-grey frame around `bar`, each inner row the
// colour of hue and saturation at the row's lightness (dark at the top).
// *markerY gets the row closest to `lightness`.  All in dest's pixels.
void DrawLightnessBar(PixelBuffer8& dest, const Rect& bar, int hue, int saturation, int lightness, int* markerY);
// The lightness of a bar row (clamped to 0..65535); the bar is in the
// same coordinates as y.
int BarLightnessAt(const Rect& bar, int y);
