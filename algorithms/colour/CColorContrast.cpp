/*
 * Sharpens an image's saturation against a wide blur of itself, band by band. Run takes the blur's
 * sigma from the whole image and derives the band overlap from it; ProcessBand then turns its band
 * into hue, saturation and lightness in place, blurs that into a second buffer, pushes the
 * saturation away from the blurred value and converts back. The sigma member must be set before
 * the bands start, since they blur with it.
 */
#include "algorithms/colour/CColorContrast.h"

#include <algorithm>

#include "algorithms/base/CGaussBlur.h"
#include "core/pixels/ColorTables.h"

double CColorContrast::SigmaFor(int32_t width, int32_t height)
{
    return static_cast<double>(std::min(width, height)) / 50.0;
}

int32_t CColorContrast::OverlapFor(double s)
{
    double working = 0;
    const int k = CGaussBlur::FactorFor(s, &working);
    // With s = 60 and a factor k of 4 the overlap is 4 x 60 + 1 - 4 = 237 rows; a negative result
    // becomes 0.
    const double overlap = 4.0 * s + 1.0 - k;
    return overlap > 0 ? static_cast<int32_t>(overlap) : 0;
}

int CColorContrast::Run()
{
    ReadBlock();
    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    const PixelBuffer16* src = Source();
    if (params.amount == 0) {
        SetProgress(100);
        return src == dst ? 1 : dst->CopyFrom(src);
    }
    sigma = SigmaFor(src->width, src->height);
    if (!PrepareBands(OverlapFor(sigma), 0)) return 0;
    m_singleBand = BandTasks().size() == 1;
    return RunBands(this) && !WasCancelled() ? 1 : 0;
}

int CColorContrast::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    PixelBuffer16& band = *task->destBand;
    if (task->destBand != task->sourceBand && !band.CopyFrom(task->sourceBand)) return 0;
    auto progress = [&](int p) {
        // Several bands would each report their own position, so only a lone band does.
        if (m_singleBand) SetProgress(p);
    };
    progress(1);
    const size_t w = static_cast<size_t>(band.width);
    // The per-pixel passes are row passes: inside a band they stay on the
    // band's thread; a single band on the algorithm thread spreads.
    auto hsl = [&](bool toHsl) {
        return RunRows(this, band.height, [&](int32_t first, int32_t end) {
            const size_t n = static_cast<size_t>(end - first) * w;
            if (toHsl)
                ConvertRgbToHsl16(band.Row(first), n);
            else
                ConvertHslToRgb16(band.Row(first), n);
            return 1;
        }, 16);
    };
    if (!hsl(true)) return 0;
    progress(5);
    PixelBuffer16 blurred;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.Blur(sigma, &band, &blurred)) return 0;
    progress(80);
    const int64_t a = params.amount;
    const int ok = RunRows(this, band.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* p = band.Row(y);
            const uint16_t* b = blurred.Row(y);
            for (size_t x = 0; x < w; ++x, p += 4, b += 4) {
                const int64_t s = p[1], sb = b[1];
                // The gain falls from a at s = 0 to about a / 2 at full saturation, so strong
                // colours are pushed less. With a = 50, s = 32768 and sb = 28768, k is (50 + 25) /
                // 2 = 37 and the saturation rises by 37 x 4000 / 100 = 1480.
                const int64_t k = (a + (((65536 - s) * a) >> 16)) / 2;
                p[1] = static_cast<uint16_t>(std::clamp<int64_t>(s + (k * (s - sb)) / 100, 0, 65535));
            }
        }
        return 1;
    }, 16);
    if (!ok) return 0;
    progress(95);
    if (!hsl(false)) return 0;
    progress(100);
    return 1;
}
