#pragma once
// Haze removal.  The haze is estimated locally on a copy reduced to 200
// pixels on the longer side: the luminance of that copy is softened by a
// wide Gaussian, and every place records the brightest and the darkest
// softened luminance in a window around it.  That haze map is enlarged
// bilinearly to the image, and each pixel is then stretched between a black
// point raised towards the local darkest value and a white point lowered
// towards the local brightest value, both moved by the amount and by how
// bright the place is; the stretch works on sRGB-encoded values.
//
// The stretch runs in bands on the help threads (a single band spreads its
// rows over them).  Every pixel of the destination is written, also where
// the black point does not lie below the white point (the pixel keeps the
// source's value), so nothing of an earlier destination or of a band's
// uninitialised buffer survives.  A failed or cancelled run gives 0 and
// leaves each row of the destination the source's or the result's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "algorithms/geometry/Resampling.h"
#include "algorithms/base/CBlockAlgorithm.h"
#include "algorithms/base/ParamBlock.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

// The 12-byte stored block (step 30).  The window is limited to 2..200
// and the amount to 0..100 when the block is read (see Sanitise).
struct DefogParams {
    static constexpr bool kLengthPrefixed = true;
    uint16_t length = 12;
    int32_t window = 40;  // window side, in pixels of the reduced copy
    int32_t amount = 50;  // strength, 0..100
    template <class V> void Fields(V& v)
    {
        v.Length(length);
        v.Spare(2);
        v.Field(window);
        v.Field(amount);
    }
};

class CDefog : public CBlockAlgorithm<DefogParams> {
public:
    static constexpr int32_t kReducedSide = 200;
    static constexpr double kMapSigma = 12.0;

    // 1 when every band succeeded; 0 when the source is missing, a resize,
    // the blur or an allocation fails, or the run is cancelled.
    int Run() override;
    // The stretch of one band's rows.
    int ProcessBand(BandTask* task) override;

    static void Sanitise(DefogParams& p);
    // The size of the copy the haze is estimated on: 200 on the longer
    // side, the other side in proportion (at least 1).
    static void ReducedSize(int32_t width, int32_t height, int32_t* reducedWidth, int32_t* reducedHeight);
    // How bright a place is, from the mean of its brightest and darkest
    // values: 100 up to 10000, rising to 200 at 30000.
    static int32_t PlaceWeight(int32_t value);
    // The black point K and the white point W of a place.
    static void Points(int32_t brightest, int32_t darkest, int32_t amount, int32_t* black, int32_t* white);
    // v stretched from K..W to the full range on sRGB-encoded values.
    static uint16_t Stretch(uint16_t v, int32_t black, int32_t white);

    // After a run: the haze map at the image size (R slot: brightest,
    // G slot: darkest), enlarged from the estimate into `map`; 1 or 0.  And
    // the size of the copy it was estimated on.
    int HazeMap(PixelBuffer16& map);
    int32_t ReducedWidth() const { return m_reduced.width; }
    int32_t ReducedHeight() const { return m_reduced.height; }

private:
    int Estimate(const PixelBuffer16& src);
    int StretchRows(const PixelBuffer16& src, PixelBuffer16& dst, int32_t imageFirst, int32_t first, int32_t end);

    // The haze map as estimated on the reduced copy.  An image larger than
    // that copy both ways enlarges it bilinearly a row at a time as the
    // stretch needs it (the whole map would take 8 bytes a pixel more);
    // a smaller one holds the map at its own size.
    PixelBuffer16 m_reduced;
    PixelBuffer16 m_hazeMap;
    std::vector<BilinearTap> m_rowTaps, m_columnTaps;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_weight;  // PlaceWeight of every 16-bit value
};
