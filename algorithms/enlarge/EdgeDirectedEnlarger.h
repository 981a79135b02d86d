#pragma once
// The main program's enlarger for the resize step (the ImageEnlarger seam of
// algorithms/geometry/CImageSize.h): the best-quality method above 1x runs
// strips of the source through the 3x enlarger, brings them to the target
// size bilinearly and, with clear edges, tightens them by the edge shrink;
// exact doubling runs the 2x enlargement.  Both report into the owner's
// current progress range and stop on its cancel.  The step reaches the one
// instance through EdgeDirectedImageEnlarger() when the edition answers no
// enlarger of its own.
#include <cstdint>

#include "algorithms/geometry/CImageSize.h"

class EdgeDirectedEnlarger : public ImageEnlarger {
public:
    // Strips of 100 source rows enlarged three times, brought to W x H.  0
    // on failure or cancel (dst is then unchanged).
    int Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                int32_t H) const override;
    // The 2x enlargement in bands of 128 rows.  0 on failure or cancel (dst
    // is then unchanged).
    int Double(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst) const override;
};
