/*
 * Spreads a glow from the bright tones of an image: a tone-ramped copy is blurred and then mixed
 * with the untouched source. Run cleans the settings and fills the ramp table before it starts the
 * bands, which then read that table without changing it. A band goes through ramp, blur and mix in
 * that order, and its destination holds the ramped pixels until the mix overwrites them.
 */
#include "algorithms/filters/CDiffuseFilter.h"

#include <algorithm>
#include <cmath>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/filters/CSharpen.h"

void CDiffuseFilter::BuildRamp(const DiffuseParams& p, ToneTable& t)
{
    int64_t lo, hi, span;
    const int64_t h = p.highlight, s = p.shadow;
    // In this mode span equals hi - lo and the shadow setting has no effect. With h = 50 the ramp
    // runs from 50000 to 58500, so an input of 54250 lies halfway and gives 32767.
    if (p.highlightMode) {
        lo = 55000 - 100 * h;
        hi = 60000 - 30 * h;
        span = 5000 + 70 * h;
    } else {
        lo = 30 * s;
        hi = 65535 - 200 * h;
        span = hi - lo;
    }
    for (int64_t v = 0; v < 65536; ++v) {
        int64_t out;
        if (v < lo)
            out = 0;
        else if (v < hi && span > 0)
            out = (v - lo) * 65535 / span;
        else
            out = 65535;  // from hi on, and a ramp of no width is a hard step at lo
        t[static_cast<size_t>(v)] = static_cast<uint16_t>(std::clamp<int64_t>(out, 0, 65535));
    }
}

int CDiffuseFilter::Run()
{
    ReadBlock();
    if (!std::isfinite(params.radius) || params.radius < 0) params.radius = 0;
    params.radius = std::min(params.radius, CSharpen::kMaxRadius);
    params.amount = std::clamp(params.amount, 0, 100);
    BuildRamp(params, m_ramp);
    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    // The band overlap follows from the radius, so the radius has to be limited before this call.
    if (!PrepareBands(CSharpen::OverlapFor(params.radius), 0)) return 0;
    // Steps of 10 and 70 percent are true of the whole run when a single band covers it, so
    // ProcessBand reports them in that case alone.
    m_singleBand = BandTasks().size() == 1;
    const int ok = RunBands(this) && !WasCancelled();
    if (ok) SetProgress(100);
    return ok;
}

int CDiffuseFilter::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const PixelBuffer16& src = *task->sourceBand;
    PixelBuffer16& dst = *task->destBand;
    PixelBuffer16 original;
    const PixelBuffer16* s = &src;
    if (&src == &dst) {  // one task working in place
        // The ramp is about to overwrite dst, while Combine still needs the original tones and
        // alpha.
        if (!original.CopyFrom(src)) return 0;
        s = &original;
    }
    if (!BrightPass(*s, dst)) return 0;
    if (m_singleBand) SetProgress(10);
    PixelBuffer16 glow;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.Blur(params.radius, &dst, &glow)) return 0;
    if (m_singleBand) SetProgress(70);
    return Combine(*s, glow, dst);
}

int CDiffuseFilter::BrightPass(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (&src != &dst && !dst.CopyFrom(src)) return 0;
    const size_t w = static_cast<size_t>(src.width);
    return RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = dst.Row(y);
            for (size_t x = 0; x < w; ++x, p += 4)
                for (int c = 0; c < 3; ++c) p[c] = m_ramp[p[c]];
        }
        return 1;
    }, 16);
}

int CDiffuseFilter::Combine(const PixelBuffer16& src, const PixelBuffer16& glow, PixelBuffer16& dst)
{
    if (glow.width != src.width || glow.height != src.height || dst.width != src.width) return 0;
    const int64_t a = params.amount;
    const bool add = params.highlightMode != 0;
    const size_t w = static_cast<size_t>(src.width);
    return RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = src.Row(y);
            const uint16_t* g = glow.Row(y);
            uint16_t* d = dst.Row(y);
            for (size_t x = 0; x < w; ++x, s += 4, g += 4, d += 4) {
                for (int c = 0; c < 3; ++c) {
                    // With s = 20000, g = 40000 and a = 35, adding gives 34000 and blending gives
                    // 27000. The added sum can pass 65535, hence the clamp.
                    const int64_t v = add ? s[c] + g[c] * a / 100 : (g[c] * a + s[c] * (100 - a)) / 100;
                    d[c] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
                }
                d[3] = s[3];
            }
        }
        return 1;
    }, 16);
}
