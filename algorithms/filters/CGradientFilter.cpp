/*
 * Blends two adjusted versions of an image along a direction and mixes the result with the source.
 * Run limits the settings, has BuildVersions make both versions through nested algorithms, and
 * then lets the bands do the blend. The first version lives in a member and the second in the
 * destination image itself, so both must be complete before a band starts. Weights are worked out
 * from whole-image coordinates, which makes the gradient continue unbroken from band to band.
 */
#include "algorithms/filters/CGradientFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "algorithms/tone/CAFilmAdjust.h"
#include "algorithms/tone/CToneMaker.h"
#include "algorithms/base/KeepSourceRun.h"

namespace {

constexpr double kPi = 3.14159265359;

// The ramp of one run: where a pixel lies along the direction, in
// thousandths of the gradient's length, and its blend weight.
struct Ramp {
    // R is half the image diagonal, so offsets from the centre divided by R stay within -1..1 for
    // pixels of the image.
    double cx, cy, R, c, s;
    // Percent times 10, to match the 0..1000 scale of u in Weight.
    int64_t start, end;

    Ramp(int32_t width, int32_t height, int32_t angle, int32_t transitionStart, int32_t transitionEnd)
        : cx(width / 2.0), cy(height / 2.0), R(std::sqrt(cy * cy + cx * cx)), c(std::cos(angle * kPi / 180.0)),
          s(std::sin(angle * kPi / 180.0)), start(int64_t{transitionStart} * 10), end(int64_t{transitionEnd} * 10)
    {
    }
    // In a 600 x 800 image R is 500. At angle 0 the centre gives u = 500, and with a transition
    // from 40 to 60 percent (400..600) its weight is 100 * 255 / 200 = 127.
    int32_t Weight(int32_t x, int32_t y) const
    {
        const double a = std::clamp((y - cy) / R, -1.0, 1.0);
        const double b = std::clamp((x - cx) / R, -1.0, 1.0);
        const int64_t u = std::clamp<int64_t>(static_cast<int64_t>(std::trunc((a * c + b * s + 1.0) * 500.0)), 0, 1000);
        // Testing the end first keeps the division below valid: it is reached only with start < u
        // <= end, so end - start is positive. Equal or swapped limits turn into a hard step just
        // above end.
        if (u > end) return 255;
        if (u > start) return static_cast<int32_t>((u - start) * 255 / (end - start));
        return 0;
    }
};

}  // namespace

void CGradientFilter::Normalise(GradientParams& p)
{
    p.length = 48;
    p.mix = std::clamp(p.mix, 0, 100);
    // A clamp lets NaN through, so values that are not finite are replaced first.
    if (!std::isfinite(p.exposure)) p.exposure = 0.0;
    p.exposure = std::clamp(p.exposure, -kMaxExposure, kMaxExposure);
    p.transitionStart = std::clamp(p.transitionStart, -kMaxTransition, kMaxTransition);
    p.transitionEnd = std::clamp(p.transitionEnd, -kMaxTransition, kMaxTransition);
}

int32_t CGradientFilter::RampWeight(int32_t x, int32_t y, int32_t width, int32_t height, int32_t angle,
                                    int32_t transitionStart, int32_t transitionEnd)
{
    return Ramp(width, height, angle, transitionStart, transitionEnd).Weight(x, y);
}

int CGradientFilter::Run()
{
    ReadBlock();
    Normalise(params);
    const int ok = KeepSourceRun(*this, m_ownSource, [this](const PixelBuffer16& src, PixelBuffer16& dst) {
        if (!BuildVersions(src, dst) || WasCancelled()) return 0;
        // The nested runs were given 0 to 10 and 10 to 20 as their progress ranges; the bands take
        // the rest.
        PushProgressRange(20, 100);
        const int banded = PrepareBands(0, 0) && RunBands(this);
        PopProgressRange();
        return banded;
    });
    m_first.Free();
    return ok;
}

// Both versions start from src, not one from the other. Writing the second one into dst saves a
// third full image; ProcessBand later reads it there through Destination().
int CGradientFilter::BuildVersions(const PixelBuffer16& src, PixelBuffer16& dst)
{
    PixelBuffer16* targets[2] = {&m_first, &dst};
    for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> block;
        if (params.exposureMode) {
            FilmAdjustParams fp;
            // The film exposure is passed in tenths, one unit below and one above the setting: 0.5
            // gives -5 for the first version and 15 for the second.
            fp.exposure = static_cast<int32_t>(std::trunc((params.exposure + (k ? 1.0 : -1.0)) * 10.0));
            block = WriteParamBlock(fp);
            CAFilmAdjust film;
            film.SetParameterBlock(block.data(), block.size());
            film.SetParent(this, 10 * k, 10 * k + 10);
            film.SetImages(const_cast<PixelBuffer16*>(&src), targets[k], film.Parameters());
            if (!film.Run() || film.WasCancelled()) return 0;
        } else {
            const std::array<uint16_t, 4>& colour = k ? params.endColour : params.startColour;
            ToneMakerParams tp;
            tp.redWeight = 33;
            tp.greenWeight = 33;
            tp.blueWeight = 34;
            tp.monoShare = 0;
            tp.toneStrength = 50;
            // One colour serves shadows, midtones and highlights alike, so the tint does not shift
            // with brightness.
            tp.shadow = {colour[0], colour[1], colour[2]};
            tp.midtone = tp.shadow;
            tp.highlight = tp.shadow;
            block = WriteParamBlock(tp);
            CToneMaker tone;
            tone.SetParameterBlock(block.data(), block.size());
            tone.SetParent(this, 10 * k, 10 * k + 10);
            tone.SetImages(const_cast<PixelBuffer16*>(&src), targets[k], tone.Parameters());
            if (!tone.Run() || tone.WasCancelled()) return 0;
        }
    }
    // ProcessBand addresses both versions with the same x and y, so their sizes have to match the
    // source exactly.
    return m_first.width == src.width && m_first.height == src.height && dst.width == src.width &&
           dst.height == src.height;
}

int CGradientFilter::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const PixelBuffer16* second = Destination();
    const PixelBuffer16& in = *task->sourceBand;
    PixelBuffer16& out = *task->destBand;
    const int32_t W = m_first.width, H = m_first.height;
    const Ramp ramp(W, H, params.angle, params.transitionStart, params.transitionEnd);
    const int64_t mix = params.mix;
    for (int32_t y = task->innerFirst; y < task->innerEnd; ++y) {
        // y counts rows of the whole image, for the two versions and the ramp; row counts from the
        // top of the band's own buffers.
        const int32_t row = y - task->outerFirst;
        const uint16_t* s = in.Row(row);
        const uint16_t* a = m_first.Row(y);
        const uint16_t* b = second->Row(y);
        uint16_t* d = out.Row(row);
        for (int32_t x = 0; x < W; ++x, s += 4, a += 4, b += 4, d += 4) {
            const int64_t w = ramp.Weight(x, y);
            const uint16_t alpha = b[3];
            for (int ch = 0; ch < 3; ++ch) {
                // With a = 10000, b = 20000 and w = 127, g is 14980; a source value of 12000 at 50
                // percent mix then gives 13490. The values of b are read before d is written, so
                // the blend also holds where the destination band is the second version itself.
                const int64_t g = (a[ch] * (255 - w) + b[ch] * w) / 255;
                d[ch] = static_cast<uint16_t>((s[ch] * (100 - mix) + g * mix) / 100);
            }
            d[3] = alpha;
        }
        if ((y & 63) == 0 && CheckCancel()) return 0;
    }
    return 1;
}
