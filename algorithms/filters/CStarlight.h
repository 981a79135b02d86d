#pragma once
// Starlight: star-shaped streaks on the bright points of a photo, as a
// cross-screen filter gives them.  Small isolated highlights are found on
// a copy whose longer side is 1024, a rotated star brush is stamped at each
// in the highlight's own colour and strength, and the streaks are added to
// the photo.  Not banded; the per-pixel passes are row passes.
#include <cstdint>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"

// In memory only; the shape belongs to the caller.
struct StarlightParams {
    int32_t radius = 16;     // brush radius d: the brush is 2d + 1 square (1..64)
    int32_t amount = 10;     // streaks added x amount / 10
    int32_t highlight = 50;  // 0..100: higher finds more stars
    double rotation = 0.0;   // radians
    int32_t colourful = 0;   // non-zero: the brush coloured by distance from its centre
    const MaskBuffer8* shape = nullptr;  // the star picture
};

struct StarPoint {
    uint16_t x = 0;  // full-size coordinates
    uint16_t y = 0;
    uint8_t strength = 0;
};

// Standard HSL on 0..255 values, rounded to the nearest.
void RgbToHsl8(int r, int g, int b, int* h, int* s, int* l);
void HslToRgb8(int h, int s, int l, int* r, int* g, int* b);

class CStarlight : public CAlgorithm {
public:
    StarlightParams params;
    std::vector<StarPoint> stars;  // of the last run

    // The destination becomes the source with the streaks added (alpha the
    // source's).  1, or 0 when the destination has another size, the shape is
    // missing, a step fails or the run is cancelled.
    int Run() override;

    // The suppression window's half side for a highlight setting.
    static int32_t SuppressionRadius(int32_t highlight);
    // Fills the star list from the reduced copy (fullW x fullH the photo).
    int FindHighlights(const PixelBuffer16& small, int32_t fullW, int32_t fullH);
    // The brush: the rotated shape reduced to (2d + 1) squared, coloured
    // when asked.  1 or 0.
    int BuildBrush(PixelBuffer8& brush) const;
    int DrawStreaks(PixelBuffer16& layer);
    void StampStar(PixelBuffer16& layer, int32_t x, int32_t y, int32_t strength, const PixelBuffer8& brush) const;
    int AddStreaks(const PixelBuffer16& layer);

private:
    int32_t Radius() const;
};
