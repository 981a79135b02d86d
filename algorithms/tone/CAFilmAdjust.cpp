/*
 * Renders a film look from tone tables that are built once per run and then shared, read-only, by
 * the bands. Within a band the order is fixed: channel tables, chroma tables in YCbCr, sharpening
 * or softening, and grain last, so the grain is never sharpened. Sharpening and grain both look at
 * neighbouring rows, which is why the bands overlap.
 */
#include "algorithms/tone/CAFilmAdjust.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "algorithms/tone/ToneColorCommon.h"
#include "core/kernels/IntKernel.h"
#include "core/algorithm/SeededRandom.h"

using tonecolor::Clamp16;

namespace {

// The weights add up to 20, the number passed with them to IntKernel in ProcessBand; change the
// two together.
constexpr int32_t kSoftKernel[25] = {
    0, 0, 1, 0, 0,  //
    0, 1, 2, 1, 0,  //
    1, 2, 4, 2, 1,  //
    0, 1, 2, 1, 0,  //
    0, 0, 1, 0, 0,
};

}  // namespace

bool CAFilmAdjust::BuildTables(const FilmAdjustParams& p, ToneTable* t)
{
    if (!t) return false;
    // Every table starts as the identity because the calls below build on what the table already
    // holds: temperature, then exposure, then dynamic range.
    for (int i = 0; i < kTableCount; ++i) BuildToneTable(t[i], TONE_IDENTITY, 0, 0, 0);

    // Colour temperature: red and blue pulled apart.
    const double k = static_cast<double>(std::llabs(static_cast<int64_t>(p.colorTemperature)) / 4 + 1000);
    // A setting of 1000 gives k = 1250, so red is multiplied by 0.8 and blue by 1.25; -1000 swaps
    // the two. The integer division by 4 makes settings from -3 to 3 neutral.
    if (p.colorTemperature <= 0) {
        BuildToneTable(t[kBlue], TONE_GAIN, 0, 1000.0 / k, 40000);
        BuildToneTable(t[kRed], TONE_GAIN, 0, k / 1000.0, 40000);
    } else {
        BuildToneTable(t[kRed], TONE_GAIN, 0, 1000.0 / k, 40000);
        BuildToneTable(t[kBlue], TONE_GAIN, 0, k / 1000.0, 40000);
    }
    // Exposure.
    const double g = std::pow(2.69, static_cast<double>(p.exposure) / 10.0);
    for (int c : {kBlue, kGreen, kRed}) BuildToneTable(t[c], TONE_GAIN, 0, g, 50000);
    // Dynamic range.
    const double x = -static_cast<double>(p.dynamicRange) / 150.0;
    // Expansion uses half the exponent of compression: a range of 30 gives a factor of about 0.82,
    // while -30 gives about 1.10 and not 1.22.
    const double f = x > 0 ? std::pow(2.69, x / 2.0) : std::pow(2.69, x);
    const double rolloff = p.dynamicRange <= 0 ? 5000 : 20000;
    for (int c : {kBlue, kGreen, kRed}) BuildToneTable(t[c], TONE_CONTRAST, 0, f, rolloff);
    // Colour boost on the chroma.
    const double c = p.colorBoost;
    // A boost of -25 halves the chroma contrast and -50 brings the factor to 0. Positive values
    // take the sine shape instead, 20 giving an amount of -0.05.
    for (int ch : {kCb, kCr}) {
        if (p.colorBoost < 0)
            BuildToneTable(t[ch], TONE_CONTRAST, 0, (c + 50.0) / 50.0, 1000);
        else
            BuildToneTable(t[ch], TONE_SINE, 0, -c / 400.0, 0);
    }
    return true;
}

int CAFilmAdjust::Run()
{
    ReadBlock();
    if (params.Neutral()) {
        SetProgress(100);
        return tonecolor::CopySourceToDestination(*this);
    }
    if (!tonecolor::PrepareDestination(*this)) return 0;
    // A failed allocation fails the run: nothing unprocessed is reported done.
    m_tables.reset(new (std::nothrow) ToneTable[kTableCount]);
    if (!m_tables) return 0;
    BuildTables(params, m_tables.get());
    // Two overlap rows match the reach of the 5 by 5 kernel on either side of its centre.
    int ok = PrepareBands(2, 0);
    if (ok) ok = tonecolor::PassResult(*this, RunBands(this));
    m_tables.reset();
    return ok;
}

void CAFilmAdjust::Sharpen(PixelBuffer16& band, const PixelBuffer16& original, int64_t s) const
{
    // band holds the blurred rows; rows within 2 of the band's edge keep
    // their value from before the blur.
    for (int32_t y = 0; y < band.height; ++y) {
        uint16_t* out = band.Row(y);
        const uint16_t* o = original.Row(y);
        // In a band of four rows or fewer no row qualifies, and the blur is undone everywhere.
        const bool processed = y >= 2 && y <= band.height - 3;
        for (int32_t x = 0; x < band.width; ++x, out += 4, o += 4) {
            for (int ch = 0; ch < 3; ++ch) {
                if (!processed) {
                    out[ch] = o[ch];
                    continue;
                }
                const int64_t ov = o[ch];
                const int64_t b = out[ch];
                // With an original of 1000 and a blurred value of 900, an amount of 30 gives 1100,
                // -15 gives 950 and -30 gives the blurred value itself.
                out[ch] = Clamp16(ov + s * (ov - b) / 30);
            }
            out[3] = o[3];
        }
    }
}

void CAFilmAdjust::AddGrain(PixelBuffer16& band, int32_t firstImageRow) const
{
    const int64_t g = params.grain;
    const int32_t w = band.width, h = band.height;
    // A positive grain also keeps the modulus below from being zero.
    if (g <= 0 || w < 3 || h < 3) return;
    std::vector<uint8_t> noise;
    try {
        noise.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    } catch (const std::bad_alloc&) {
        return;  // no grain rather than no picture
    }
    // The noise of an image row depends only on the run's seed and the row,
    // so the grain is the same however the image is banded.
    const uint64_t modulus = static_cast<uint64_t>(2 * g);
    for (int32_t y = 0; y < h; ++y) {
        SeededRandom rnd(RowSeed(firstImageRow + y));
        uint8_t* row = noise.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x) {
            const uint64_t r1 = rnd.Next32();
            const uint64_t r2 = rnd.Next32();
            // Grain 50 gives remainders 0 to 99 and so sizes 0 to 9. The square root favours the
            // large ones: 9 comes from 19 remainders, 0 from just one.
            int64_t n = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(r1 % modulus))));
            if (r2 & 1) n = -n;
            // The offset of 128 lets signed noise fit a byte; it is taken off again after the
            // smoothing.
            row[x] = static_cast<uint8_t>(tonecolor::ClampRange(n + 128, 0, 255));
        }
    }
    auto at = [&](int32_t x, int32_t y) -> int64_t {
        return noise[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    // The outermost pixels of the band get no grain, as they lack a full ring of eight neighbours.
    for (int32_t y = 1; y < h - 1; ++y) {
        uint16_t* p = band.At(1, y);
        for (int32_t x = 1; x < w - 1; ++x, p += 4) {
            const int64_t ring = at(x - 1, y - 1) + at(x, y - 1) + at(x + 1, y - 1) + at(x - 1, y) + at(x + 1, y) +
                                 at(x - 1, y + 1) + at(x, y + 1) + at(x + 1, y + 1);
            // Eight neighbours plus twelve times the centre make 20 parts, so noise of 128
            // throughout gives exactly 0.
            const int64_t s = (ring + 12 * at(x, y)) / 20 - 128;
            // The weight runs from 65535 on black to 32768 on white, so highlights get half the
            // grain: s = 5 adds 1285 to black but takes 642 as its step near white. One v for all
            // three channels keeps the grain free of colour.
            const int64_t weight = 65535 - (p[0] + 3 * static_cast<int64_t>(p[2]) + 6 * static_cast<int64_t>(p[1])) / 20;
            const int64_t v = s * weight / 255;
            for (int ch = 0; ch < 3; ++ch) p[ch] = Clamp16(p[ch] + v);
        }
    }
}

int CAFilmAdjust::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    // Without tables the band counts as done though nothing was rendered, so Run must build them
    // before it starts the bands.
    if (!m_tables) return 1;
    PixelBuffer16& band = *task->destBand;
    if (!band.CopyFrom(task->sourceBand)) return 0;
    tonecolor::ApplyChannelTables(band, &m_tables[kBlue], &m_tables[kGreen], &m_tables[kRed]);
    if (params.colorBoost != 0) {
        band.ConvertToYCbCr();
        uint16_t* p = band.pixels;
        for (size_t i = 0; i < band.count; ++i, p += 4) {
            p[0] = m_tables[kCr][p[0]];  // Cr sits in the blue slot
            p[1] = m_tables[kCb][p[1]];  // Cb in the green slot
        }
        band.ConvertFromYCbCr();
    }
    if (params.sharpness != 0) {
        // The unblurred copy is both the kernel's input and what Sharpen measures the blur
        // against.
        PixelBuffer16 original;
        if (!original.CopyFrom(band)) return 0;
        const IntKernel kernel{kSoftKernel, 20, 5, 5, 2, 2};
        if (!kernel.Apply16(original, band)) return 0;
        Sharpen(band, original, params.sharpness);
    }
    AddGrain(band, task->outerFirst);
    return 1;
}
