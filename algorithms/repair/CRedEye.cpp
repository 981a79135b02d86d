/*
 * Takes the red out of pupils inside a painted area. Three lookup tables score each pixel's hue,
 * saturation and lightness, and Run multiplies the scores with the mask value into a redness map
 * that covers just the bounds of the area. The map is blurred, and then decides how far each red
 * value moves. The destination stays unwritten until the map is finished, which is what lets a run
 * work in place.
 */
#include "algorithms/repair/CRedEye.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/ColorTables.h"

// Hue is circular, so 100 and 65436 are equally close to red. Full weight holds below a distance
// of 8000 and fades to zero at 12000; a distance of 10000 gives 255 - floor(127.5) = 128.
void CRedEye::BuildHueWeights(WeightTable& t)
{
    for (int32_t h = 0; h < 65536; ++h) {
        const int32_t b = std::min(h, 65536 - h);  // distance from red on the circle
        int32_t v = 0;
        if (b < 8000)
            v = 255;
        else if (b < 12000)
            v = 255 - static_cast<int32_t>(std::floor(255.0 * (b - 8000) / 4000.0));
        t[static_cast<size_t>(h)] = static_cast<uint8_t>(v);
    }
}

// Greyish pixels, below 12000, score nothing; full weight starts at 22000. For example, 17000
// gives 127.5, stored as 127.
void CRedEye::BuildSaturationWeights(WeightTable& t)
{
    for (int32_t s = 0; s < 65536; ++s) {
        const double v = s < 12000 ? 0.0 : 255.0 * std::min(1.0, (s - 12000) / 10000.0);
        t[static_cast<size_t>(s)] = static_cast<uint8_t>(std::trunc(v));
    }
}

void CRedEye::BuildLightnessWeights(WeightTable& t)
{
    for (int32_t l = 0; l < 65536; ++l) {
        double v;
        if (l < 1000)
            v = 0;
        else if (l < 3000)
            v = 255.0 * (l - 1000) / 3000.0;
        else if (l < 20000)
            v = 255;
        else
            v = 255.0 * std::max(0.0, (35000.0 - l) / 15000.0);
        t[static_cast<size_t>(l)] = static_cast<uint8_t>(std::trunc(v));
    }
}

int CRedEye::Run()
{
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    // Without a source the destination is corrected in place.
    if (!Source()) SetSource(dst);
    const PixelBuffer16& src = *Source();
    const MaskBuffer8* area = params.mask;
    if (!src.HasPixels() || !area || !area->HasPixels() || area->width != src.width || area->height != src.height)
        return 0;
    GetMaskBounds(&m_bounds, *area);
    const Rect b = m_bounds;
    if (b.Width() > src.width / 2 || b.Height() > src.height / 2 || b.Width() < kMinSide || b.Height() < kMinSide)
        return 0;
    if (!m_redness.Create(b.Width(), b.Height())) return 0;
    const auto tables = std::make_unique<std::array<WeightTable, 3>>();
    WeightTable& hueW = (*tables)[0];
    WeightTable& satW = (*tables)[1];
    WeightTable& lightW = (*tables)[2];
    BuildHueWeights(hueW);
    BuildSaturationWeights(satW);
    BuildLightnessWeights(lightW);

    // A cancelled run leaves the source's copy.
    const auto stopped = [&] {
        if (dst != &src) dst->CopyFrom(src);
        return 0;
    };
    for (int32_t y = b.top; y < b.bottom; ++y) {
        uint16_t hsl[4];
        uint8_t* out = m_redness.Row(y - b.top);
        const uint8_t* a = area->Row(y);
        for (int32_t x = b.left; x < b.right; ++x) {
            if (!a[x]) {
                out[x - b.left] = 0;
                continue;
            }
            std::copy_n(src.At(x, y), 4, hsl);
            ConvertRgbToHsl16(hsl, 1);
            // The divisor is 255 cubed, which brings the product of four bytes back to 0..255. The
            // cast comes first because 255 to the fourth power overflows a 32-bit int.
            const double r = static_cast<double>(lightW[hsl[0]]) * a[x] * hueW[hsl[2]] * satW[hsl[1]] / 16581375.0;
            out[x - b.left] = static_cast<uint8_t>(std::trunc(r));
        }
    }
    if (CheckCancel()) return stopped();

    SetProgress(20);
    MaskBuffer8 soft;
    CGaussBlur blur;
    blur.SetParent(this, 0, 0);
    if (!blur.BlurMask(1.0, &m_redness, &soft)) {
        // Cancelling restores the source's copy, while any other blur failure leaves the
        // destination as it was.
        if (CheckCancel() || WasCancelled()) return stopped();
        return 0;
    }
    m_redness.Swap(soft);

    SetProgress(60);
    if (dst != &src && !dst->CopyFrom(src)) return 0;
    for (int32_t y = b.top; y < b.bottom; ++y) {
        const uint8_t* red = m_redness.Row(y - b.top);
        for (int32_t x = b.left; x < b.right; ++x) {
            const int32_t r = red[x - b.left];
            if (r <= 0) continue;
            uint16_t* p = dst->At(x, y);
            // Redness of 128 or more replaces red completely. With redness 51, k is 102, so red
            // 40000 against a larger neighbour of 10000 becomes 28000.
            const int64_t k = std::min(2 * r, 255);
            const int64_t toward = std::max(p[1], p[0]);
            p[2] = static_cast<uint16_t>((toward * k + p[2] * (255 - k)) / 255);
        }
    }
    SetProgress(100);
    return 1;
}
