#pragma once
// Automatic levels (a black and white point per colour channel) and
// automatic contrast (one pair from the luminance), each in a display
// variant (levels applied to sRGB-encoded values) and a linear one.  The
// histogram is taken on the calling thread, the tables are applied as a
// row pass; alpha never changes.  1, or 0 when the destination cannot be
// made a copy of the source, memory runs out, or the run is cancelled
// (rows not mapped then keep the source's values).
#include <cstdint>

#include "core/algorithm/CAlgorithm.h"

// The object callers run the four functions in; it adds nothing.
class CAutoLevel : public CAlgorithm {};

// clip: per mille of the pixels left out at each end.
int AutoLevelGamma(double clip, const PixelBuffer16* src, PixelBuffer16* dst);
int AutoLevelLinear(double clip, const PixelBuffer16* src, PixelBuffer16* dst);
int AutoContrastGamma(const PixelBuffer16* src, PixelBuffer16* dst, uint32_t clip);
// Always clips 2 per mille; the third argument is not read.
int AutoContrastLinear(const PixelBuffer16* src, PixelBuffer16* dst, uint32_t unused);

// The black and white point of a histogram of 65,536 bins: the first level
// from below (from above) at which the running sum exceeds `limit`, the
// black point no higher than 30000 and the white point no lower than 40000.
void FindLevelPoints(const uint32_t* histogram, uint64_t limit, int* black, int* white);
