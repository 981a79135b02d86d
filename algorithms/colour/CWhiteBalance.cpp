/*
 * Removes a colour cast by scaling blue, green and red toward the weighted grey of a reference
 * colour. In the automatic modes Run first levels the source into the destination, estimates the
 * reference there, and then corrects the destination in place; otherwise it corrects straight from
 * the source with the colour in the block. The estimate is written into params, which
 * ApplyReference then reads, so the order of these steps matters.
 */
#include "algorithms/colour/CWhiteBalance.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/tone/ToneColorCommon.h"
#include "core/pixels/ColorTables.h"

using tonecolor::ShapedTable;

namespace {

// Sums from 38001 to 152999 are judged, a channel mean of about 12667 to 51000.
constexpr int64_t kDarkest = 38001;   // R + G + B below this is too dark to judge
constexpr int64_t kRange = 114998;    // ... and more than this above it too bright
constexpr uint8_t kExcluded = 255;

// Without classes it averages the whole image. If no pixel qualifies, ref keeps its earlier
// colour.
void MeanColour(const PixelBuffer16& img, const std::vector<uint8_t>* classes, int limit, WhiteBalanceParams& ref)
{
    uint64_t sb = 0, sg = 0, sr = 0, n = 0;
    const uint16_t* p = img.pixels;
    for (size_t i = 0; i < img.count; ++i, p += 4) {
        if (classes && (*classes)[i] > limit) continue;
        sb += p[0];
        sg += p[1];
        sr += p[2];
        ++n;
    }
    if (n == 0) return;
    ref.blue = static_cast<uint16_t>(sb / n);
    ref.green = static_cast<uint16_t>(sg / n);
    ref.red = static_cast<uint16_t>(sr / n);
}

}  // namespace

bool CWhiteBalance::EstimateReference(const PixelBuffer16& img, WhiteBalanceParams& ref)
{
    if (!img.HasPixels()) return false;
    std::vector<uint8_t> classes;
    try {
        classes.resize(img.count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t histogram[256] = {};
    uint64_t counted = 0;
    const uint16_t* p = img.pixels;
    for (size_t i = 0; i < img.count; ++i, p += 4) {
        const int64_t b = p[0], g = p[1], r = p[2];
        const int64_t s = r + g + b;
        if (s < kDarkest || s - kDarkest > kRange) {
            classes[i] = kExcluded;
            continue;
        }
        // Shares of 256 make the measure independent of lightness: grey gives 0, while red 30000,
        // green 20000, blue 10000 give 128, 85, 42 and so class 172 / 2 = 86.
        const int64_t rr = r * 256 / s, gg = g * 256 / s, bb = b * 256 / s;
        const int64_t o = std::llabs(gg - bb) + std::llabs(rr - gg) + std::llabs(bb - rr);
        // A pure primary reaches 512, whose half would wrap to 0 in a byte and pass as perfectly
        // neutral.
        const uint8_t c = o >= 512 ? 255 : static_cast<uint8_t>(o / 2);
        classes[i] = c;
        ++histogram[c];
        ++counted;
    }
    // The plain mean supplies the hue below and stays as the reference when 12 pixels or fewer
    // could be judged.
    MeanColour(img, nullptr, 0, ref);
    if (counted > 12) {
        uint16_t mean[4] = {ref.blue, ref.green, ref.red, 65535};
        ConvertRgbToHsl16(mean, 1);
        const int hue = mean[2];
        // Mean hues of 65 to 113 halve the share of pixels used: of 1200 judged, 100 instead of
        // 200. More than 12 judged keeps the quota at 1 or above.
        const uint64_t quota = (hue >= 65 && hue <= 113) ? counted / 12 : counted / 6;
        uint64_t sum = 0;
        int bins = 0;
        while (bins < 256 && sum < quota) sum += histogram[bins++];
        MeanColour(img, &classes, bins, ref);
    }
    return true;
}

int CWhiteBalance::ApplyReference(CAlgorithm* algorithm, const PixelBuffer16& src, PixelBuffer16& dst,
                                  const WhiteBalanceParams& given, const PixelBuffer16* fallback)
{
    int64_t c[3] = {given.blue, given.green, given.red};
    // Lifts dark channels, 0 to 256 and 2048 to 2176, which keeps the divisor of the gains above
    // zero.
    for (int64_t& v : c)
        if (v < 4096) v += ((4096 - v) * 256) / 4096;
    // Halving all three together keeps their ratios, so the gains change by no more than rounding.
    if (c[0] > 58000 || c[1] > 58000 || c[2] > 58000)
        for (int64_t& v : c) v /= 2;
    // Blue 20000, green 30000, red 40000 give 32000, hence gains of 1.6, 1.07 and 0.8 at exponent
    // 1.
    int64_t y = (c[0] + 3 * c[2] + 6 * c[1]) / 10;
    if (y == 0) y = 1;
    const double exponent = given.mode == WhiteBalanceParams::kAutomaticStrong ? 1.4 : 1.0;
    auto tables = std::unique_ptr<ToneTable[]>(new (std::nothrow) ToneTable[3]);
    if (!tables) return 0;
    for (int k = 0; k < 3; ++k)
        ShapedTable(tables[k], TONE_GAIN, std::pow(static_cast<double>(y) / static_cast<double>(c[k]), exponent), 20000);
    return tonecolor::MapRows(algorithm, src, dst, &tables[0], &tables[1], &tables[2], fallback);
}

int CWhiteBalance::Run()
{
    ReadBlock();
    if (params.mode == WhiteBalanceParams::kNothing) {
        SetProgress(100);
        return 1;
    }
    if (!tonecolor::PrepareDestination(*this)) return 0;
    const PixelBuffer16& src = *Source();
    PixelBuffer16& dst = *Destination();
    const bool automatic =
        params.mode == WhiteBalanceParams::kAutomatic || params.mode == WhiteBalanceParams::kAutomaticStrong;
    const PixelBuffer16* from = &src;
    if (automatic) {
        // If levelling fails without a cancel, the source is corrected with the colour read from
        // the block.
        if (AutoLevelGamma(0, &src, &dst)) {
            from = &dst;
            EstimateReference(dst, params);
            if (params.mode == WhiteBalanceParams::kAutomaticStrong) {
                // Moves red and blue halfway to the weighted grey and leaves green: red 40000,
                // green 30000, blue 20000 become 36000, 30000, 26000.
                const int32_t y = (3 * params.red + 6 * params.green + params.blue) / 10;
                params.red = static_cast<uint16_t>((y + params.red) / 2);
                params.blue = static_cast<uint16_t>((y + params.blue) / 2);
            }
        } else if (CheckCancel()) {
            if (&src != &dst) dst.CopyFrom(src);  // no half-levelled rows
            return 0;
        }
    }
    // Rows a cancel skips keep the source, never the levelled copy alone.
    if (!ApplyReference(this, *from, dst, params, &src)) return 0;
    SetProgress(100);
    return 1;
}
