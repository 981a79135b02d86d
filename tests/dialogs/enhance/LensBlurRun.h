// The lens blur run on its own, as the dialog's runs make it: the tests of
// its previews at scale compare the dialog's pictures with these.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "algorithms/filters/CLensBlur.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"

// `source` blurred through `aperture` (128 x 128 weights) with `radius`, the
// per-pixel diameters of `depth` when not null, turned by `rotation` radians
// and with highlights boosted by `highlight`.
inline PixelBuffer16 LensBlurOf(const PixelBuffer16& source, const MaskBuffer8& aperture, double radius,
                                const MaskBuffer8* depth, double rotation, int32_t highlight)
{
    PixelBuffer16 in, out;
    EXPECT_EQ(in.CopyFrom(source), 1);
    EXPECT_EQ(out.CopyFrom(source), 1);
    CLensBlur blur;
    blur.params.aperture = &aperture;
    blur.params.radius = radius;
    blur.params.depthMap = depth;
    blur.params.rotation = rotation;
    blur.params.highlight = highlight;
    blur.SetImages(&in, &out, nullptr);
    EXPECT_EQ(blur.Run(), 1);
    return out;
}
