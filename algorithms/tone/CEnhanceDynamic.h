#pragma once
// Shadows and highlights: brightens the shadows and holds back the
// highlights, either through one global tone curve through five control
// points (method 0) or locally (method 1): two gain tables applied through
// soft luminance masks of the shadows and of the highlights, each mask
// blurred by a Gaussian of min(width, height) / 15.
//
// Every per-pixel pass is a row pass of the framework, so it spreads over
// the help threads and stops between chunks when the run is cancelled; a
// cancelled run gives 0, reports itself cancelled and leaves every row of
// the destination either the source's or the result's.
#include <cstddef>
#include <cstdint>

#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"

// The 16-byte stored block (step 35).  Both amounts are limited to 0..100
// when the block is read (see Sanitise).
struct EnhanceDynamicParams {
    static constexpr bool kLengthPrefixed = true;
    static constexpr int32_t kCurve = 0;
    static constexpr int32_t kLocal = 1;

    uint16_t length = 16;
    int32_t method = kCurve;  // 0 tone curve, 1 local; other values copy
    int32_t shadows = 0;      // 0..100: how far the shadows are lifted
    int32_t highlights = 0;   // 0..100: how far the highlights are held back

    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(method);
        v.Field(shadows);
        v.Field(highlights);
    }
};

class CEnhanceDynamic : public CBlockAlgorithm<EnhanceDynamicParams> {
public:
    // 1 on success (also for an unknown method, which copies); 0 when
    // memory runs out, the source is missing or the run is cancelled.
    int Run() override;

    // Amounts outside 0..100 are brought to the nearer end.
    static void Sanitise(EnhanceDynamicParams& p);
    // The curve of the tone curve method: a cubic Hermite spline through
    // (0, 0), (8000, c), (32768, 32768), (57355, d), (65535, 65535), each
    // entry truncated and kept within 0..65535.
    static void BuildCurve(int32_t shadows, int32_t highlights, ToneTable& table);
    // The local method's mask weights of a luminance: 255 in the deep
    // shadows falling to 0 at 15000, and 0 below 25000 rising to 255 at
    // 45000.
    static uint8_t ShadowWeight(int32_t luminance);
    static uint8_t HighlightWeight(int32_t luminance);
    // The local method's two gain tables for the amounts.
    static void BuildGainTables(int32_t shadows, int32_t highlights, ToneTable& shadowTable, ToneTable& highlightTable);

private:
    int RunCurve(const PixelBuffer16& src, PixelBuffer16& dst);
    int RunLocal(const PixelBuffer16& src, PixelBuffer16& dst);
};
