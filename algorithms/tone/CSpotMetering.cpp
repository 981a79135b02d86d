/*
 * Applies one gain table to all three colours when a spot was metered, and automatic levels
 * otherwise; the destination is prepared first, and the source is copied again if the levels fail.
 */
#include "algorithms/tone/CSpotMetering.h"

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/ToneColorCommon.h"

#include <memory>
#include <new>

int32_t CSpotMetering::MeteredLuminance(const SpotMeteringParams& p)
{
    const int32_t y = (3 * p.red + 6 * p.green + p.blue) / 10;
    return static_cast<int32_t>(tonecolor::ClampRange(y, 10000, 50000));
}

int CSpotMetering::Run()
{
    ReadBlock();
    if (!tonecolor::PrepareDestination(*this)) return 0;
    const PixelBuffer16& src = *Source();
    PixelBuffer16* dst = Destination();
    int ok;
    if (params.metered) {
        auto table = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
        if (!table) return 0;
        // The luminance limits keep the gain between 32768 / 50000 = 0.66 and 32768 / 10000 =
        // 3.28; a spot of 16384 gives 2.
        tonecolor::ShapedTable(*table, TONE_GAIN, 32768.0 / MeteredLuminance(params), 40000);
        ok = tonecolor::MapRows(this, src, *dst, table.get(), table.get(), table.get(), &src);
    } else {
        // A failure of the levels other than a cancel leaves the copy.
        ok = AutoLevelGamma(0, &src, dst);
        if (!ok && !CheckCancel()) ok = tonecolor::CopySourceToDestination(*this);
        if (!ok && WasCancelled() && &src != dst) dst->CopyFrom(src);
    }
    if (ok) SetProgress(100);
    return ok;
}
