/*
 * Adjusts exposure from one metered colour: the destination starts as a copy of the source, then
 * one gain table is applied in place to all three channels. Without a metered colour, automatic
 * levelling runs instead.
 */
#include "algorithms/CSpotMetering.h"

#include "algorithms/AutoLevels.h"
#include "algorithms/ToneColorCommon.h"

int32_t CSpotMetering::MeteredLuminance(const SpotMeteringParams& p)
{
    const int32_t y = (3 * p.red + 6 * p.green + p.blue) / 10;
    return static_cast<int32_t>(tonecolor::ClampRange(y, 10000, 50000));
}

int CSpotMetering::Run()
{
    params = SpotMeteringParams{};
    m_block.Read(params, Parameters());
    if (!tonecolor::CopySourceToDestination(*this)) return 0;
    PixelBuffer16* dst = Destination();
    if (params.metered) {
        ToneTable table;
        // A metered luminance of 16384 gives a gain of 2, and 32768 leaves the gain at 1.
        tonecolor::ShapedTable(table, TONE_GAIN, 32768.0 / MeteredLuminance(params), 40000);
        tonecolor::ApplyChannelTables(*dst, &table, &table, &table);
    } else {
        AutoLevelGamma(0, tonecolor::ReadImage(*this), dst);
    }
    SetProgress(100);
    return 1;
}
