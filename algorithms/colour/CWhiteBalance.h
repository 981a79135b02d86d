#pragma once
// White balance: neutralises a colour cast with one gain table per colour
// channel, from a reference colour the caller gives or one estimated from
// the most neutral pixels of the image.  Runs on the calling thread.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"

// The 8-byte block (no length field): the reference colour and the mode.
struct WhiteBalanceParams {
    static constexpr bool kLengthPrefixed = false;
    static constexpr uint16_t kAutomatic = 0;
    static constexpr uint16_t kAutomaticStrong = 1;  // pulled toward neutral, exponent 1.4
    static constexpr uint16_t kNothing = 2;
    static constexpr uint16_t kGiven = 0xFFFF;  // any other value: the given reference
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t mode = kAutomatic;
    template <class V> void Fields(V& v)
    {
        v.Field(blue);
        v.Field(green);
        v.Field(red);
        v.Field(mode);
    }
};

class CWhiteBalance : public CBlockAlgorithm<WhiteBalanceParams> {
public:
    // params hold the block of the last run (the estimate overwrites the
    // colour).
    // Mode 2 leaves the destination untouched; the others make it a
    // corrected copy of the source.  0 when the copy fails.
    int Run() override;

    // The automatic estimate over an image already levelled; false when it
    // could not be made (the reference then stays as it was).
    static bool EstimateReference(const PixelBuffer16& levelled, WhiteBalanceParams& ref);
    // Applies a reference from src into dst (one image or two of one size;
    // exponent 1.4 for the strong mode) as a row pass of the algorithm;
    // rows a cancel skips get fallback's.  1, or 0 when cancelled.
    static int ApplyReference(CAlgorithm* algorithm, const PixelBuffer16& src, PixelBuffer16& dst,
                              const WhiteBalanceParams& ref, const PixelBuffer16* fallback);
};
