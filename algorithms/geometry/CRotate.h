#pragma once
// Free rotation: the image turned by any angle onto a canvas large enough
// to hold all of it, sampled bilinearly.  The same sampler serves the
// barrel correction; both may crop their result to the largest centred
// rectangle of the image's proportions without a transparent corner.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

// The 24-byte block of a free rotation.
struct RotateParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 24;
    double angle = 0;      // radians; positive turns the picture clockwise
    int32_t autoCrop = 0;  // nonzero: AutoCropOpaque afterwards
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Spare(4);
        v.Field(angle);
        v.Field(autoCrop);
        v.Spare(4);
    }
};

// One pixel (all four channels) at source position (x, y): the two
// neighbours along each axis are the truncated position and the next one
// away from 0; neighbours outside the source count 0; 8-bit weights.
void SampleBilinearOutsideZero(const PixelBuffer16& src, double x, double y, uint16_t* out);

// Crops img in place to the largest centred rectangle of its proportions
// whose four corner pixels are not transparent (a bisection on the
// half-diagonal).  Only a rectangle that passed is taken; when none does,
// the image stays as it is.  1, or 0 when memory runs out.
int AutoCropOpaque(PixelBuffer16& img);

class CRotate : public CBlockAlgorithm<RotateParams> {
public:
    // 1; 0 when the canvas cannot be had or the run is cancelled (the
    // destination then stays as it was).  An angle of 0 copies the source.
    int Run() override;
    // Fills the already allocated dst (of the turned canvas's size) from
    // src with the working values of the run.  1, or 0 when cancelled.
    int RotateImage(const PixelBuffer16& src, PixelBuffer16& dst);

    // The turned canvas's size for an image of w x h.
    static void CanvasSize(int32_t w, int32_t h, double angle, int32_t* W, int32_t* H);

private:
    double m_sin = 0, m_cos = 1;
    int32_t m_srcCX = 0, m_srcCY = 0, m_dstCX = 0, m_dstCY = 0;
};
