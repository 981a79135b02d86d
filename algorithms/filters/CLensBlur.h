#pragma once
// Lens blur: every pixel becomes the weighted mean of its neighbourhood
// under an aperture shape (a disc, a polygon, any 8-bit picture), turned by
// a rotation, after the highlights were boosted so that bright points
// spread into bright shapes.  A depth map may give each pixel its own
// diameter.  Bands without overlap, reading one shared boosted image.
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/MaskBuffer8.h"

// The shape turned about its centre by `angle` radians: target pixel
// (x, y) takes the shape at the rotated position, interpolated bilinearly;
// positions outside the shape count 0.  The target gets the shape's size.
int RotateApertureShape(const MaskBuffer8& shape, MaskBuffer8& target, double angle);

// In memory only; the images belong to the caller.
struct LensBlurParams {
    const MaskBuffer8* depthMap = nullptr;  // per-pixel diameters, the image's size; null: one diameter
    const MaskBuffer8* aperture = nullptr;  // 128 x 128 weights
    double radius = 8.0;                    // pixels; the diameter is limited to 128
    double rotation = 0.0;                  // radians
    int32_t highlight = 0;                  // boost strength
};

class CLensBlur : public CAlgorithm {
public:
    static constexpr int32_t kTile = 128;

    LensBlurParams params;
    // Computes every pixel even at large diameters (the one-in-four
    // shortcut off); for comparisons.
    bool everyPixel = false;

    // 0 when the aperture is missing or not 128 x 128, the depth map has
    // another size than the image, memory runs out, or the run is cancelled.
    int Run() override;
    int ProcessBand(BandTask* task) override;

    // The rotated, scaled kernels: one 128 x 128 tile, or one per even
    // diameter from the largest down with a depth map.  1 or 0.
    int BuildKernels();
    int32_t LargestDiameter() const { return m_largest; }
    const MaskBuffer8& Kernels() const { return m_kernels; }
    // The highlight boost of input v.
    static uint16_t Boost(int64_t v, int32_t highlight);

private:
    int BlurPixel(int32_t x, int32_t y, int32_t l, uint16_t* out) const;

    MaskBuffer8 m_kernels;
    int32_t m_largest = 0;
    PixelBuffer16 m_boosted;
};
