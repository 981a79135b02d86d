/*
 * Lifts dark tones and lowers bright ones in a 16-bit image, either through one table or by
 * blending under masks. Run reads and limits the amounts, puts the source into the destination and
 * hands over to RunCurve or RunLocal. RunCurve sends all three colours through the table from
 * BuildCurve. RunLocal turns luminance into two masks, blurs them and mixes in the tables from
 * BuildGainTables by mask strength. Source and destination may be one buffer, so both masks must
 * be complete before the first output row is written.
 */
#include "algorithms/tone/CEnhanceDynamic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/tone/ToneColorCommon.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

// (3R + 6G + B) / 10 of a blue, green, red triple.
inline int32_t Luminance(const uint16_t* p) { return (3 * p[2] + 6 * p[1] + p[0]) / 10; }

}  // namespace

void CEnhanceDynamic::Sanitise(EnhanceDynamicParams& p)
{
    p.shadows = std::clamp(p.shadows, 0, 100);
    p.highlights = std::clamp(p.highlights, 0, 100);
}

void CEnhanceDynamic::BuildCurve(int32_t shadows, int32_t highlights, ToneTable& table)
{
    shadows = std::clamp(shadows, 0, 100);
    highlights = std::clamp(highlights, 0, 100);
    // Shadows 50 gives c = 130 * 8000 / 80 = 13000, and highlights 50 gives d = 65536 - 13000 =
    // 52536. At amount 0 they are 8000 and 57536.
    const int32_t c = (shadows + 80) * 8000 / 80;
    const int32_t d = 65536 - (highlights + 80) * 8000 / 80;
    // The fourth point stands at 57355 but takes the value d, which is
    // 57536 - 100 x highlights: stored steps replay with this curve.
    const int32_t x[5] = {0, 8000, 32768, 57355, 65535};
    const double y[5] = {0.0, static_cast<double>(c), 32768.0, static_cast<double>(d), 65535.0};
    // Slopes at the five points. An end is twice as steep as the chord to its neighbour (shadows
    // 50: 13000 * 2 / 8000 = 3.25), or 1 when its amount is 0. The middle slope is the chord from
    // the second point to the fourth, which lie 57355 - 8000 = 49355 apart.
    const double m[5] = {shadows != 0 ? c * 2.0 / 8000.0 : 1.0, 1.0, (d - c) / 49355.0, 1.0,
                         highlights != 0 ? (65535 - d) * 2.0 / 8180.0 : 1.0};
    for (int k = 0; k < 4; ++k) {
        const double h = x[k + 1] - x[k];
        // Both ends are included, so an inner point is written by two segments. At t = 1 and at t
        // = 0 the formula gives exactly the same y, so the second write changes nothing.
        for (int32_t j = x[k]; j <= x[k + 1]; ++j) {
            const double t = (j - x[k]) / h;
            const double u = 1.0 - t;
            // The slopes are per table entry while t runs from 0 to 1, which is why each slope
            // term is multiplied by the segment length h.
            const double v = (1 + 2 * t) * u * u * y[k] + t * u * u * h * m[k] + (3 - 2 * t) * t * t * y[k + 1] +
                             t * t * (t - 1) * h * m[k + 1];
            // Truncated toward zero, then kept within 16 bits (an overshoot
            // never wraps).
            table[static_cast<size_t>(j)] = tonecolor::Clamp16(static_cast<int64_t>(v));
        }
    }
}

uint8_t CEnhanceDynamic::ShadowWeight(int32_t luminance)
{
    if (luminance < 5000) return 255;
    // Luminance 10000 gives 255 * 5000 / 10000 = 127.
    if (luminance < 15000) return static_cast<uint8_t>(255 * (15000 - luminance) / 10000);
    return 0;
}

uint8_t CEnhanceDynamic::HighlightWeight(int32_t luminance)
{
    if (luminance < 25000) return 0;
    // Luminance 35000 gives 127. Between 15000 and 25000 both weights are 0, so such midtones
    // change only by what the blur spreads into them.
    if (luminance < 45000) return static_cast<uint8_t>(255 * (luminance - 25000) / 20000);
    return 255;
}

void CEnhanceDynamic::BuildGainTables(int32_t shadows, int32_t highlights, ToneTable& shadowTable,
                                      ToneTable& highlightTable)
{
    shadows = std::clamp(shadows, 0, 100);
    highlights = std::clamp(highlights, 0, 100);
    tonecolor::ShapedTable(shadowTable, TONE_GAIN, shadows / 20.0, 50000);
    // The highlight factor is 1 at amount 0, 0.5 at 25 and 0.2 at 100; the limit above keeps the
    // divisor at 25 or more.
    tonecolor::ShapedTable(highlightTable, TONE_GAIN, 25.0 / (highlights + 25.0), 32768);
}

int CEnhanceDynamic::Run()
{
    ReadBlock();
    Sanitise(params);
    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    const PixelBuffer16* src = Source();
    // The copy comes first because an unknown method runs neither branch below and must still
    // deliver the source.
    if (src != dst && !dst->CopyFrom(*src)) return 0;
    // Even with both amounts at 0 the curve is not the identity (entry 57355 becomes 57536), so
    // leaving here is what keeps the copy exact.
    if (params.shadows == 0 && params.highlights == 0) {
        SetProgress(100);
        return 1;
    }
    int ok = 1;
    if (params.method == EnhanceDynamicParams::kCurve)
        ok = RunCurve(*src, *dst);
    else if (params.method == EnhanceDynamicParams::kLocal)
        ok = RunLocal(*src, *dst);
    if (!ok || WasCancelled()) {
        CheckCancel();  // records a cancel the failure came from
        return 0;
    }
    SetProgress(100);
    return 1;
}

int CEnhanceDynamic::RunCurve(const PixelBuffer16& src, PixelBuffer16& dst)
{
    auto table = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
    if (!table) return 0;
    BuildCurve(params.shadows, params.highlights, *table);
    return tonecolor::MapRows(this, src, dst, table.get(), table.get(), table.get(), &src);
}

int CEnhanceDynamic::RunLocal(const PixelBuffer16& src, PixelBuffer16& dst)
{
    auto shadowTable = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
    auto highlightTable = std::unique_ptr<ToneTable>(new (std::nothrow) ToneTable);
    if (!shadowTable || !highlightTable) return 0;
    BuildGainTables(params.shadows, params.highlights, *shadowTable, *highlightTable);
    std::vector<uint8_t> shadowWeight(65536), highlightWeight(65536);
    // Tabulating the weights leaves one lookup per mask and pixel. Luminance is at most (3 + 6 +
    // 1) * 65535 / 10 = 65535, so it is a valid index.
    for (int32_t v = 0; v < 65536; ++v) {
        shadowWeight[static_cast<size_t>(v)] = ShadowWeight(v);
        highlightWeight[static_cast<size_t>(v)] = HighlightWeight(v);
    }

    const int32_t width = src.width;
    MaskBuffer8 shadows, highlights;
    if (!shadows.Create(width, src.height) || !highlights.Create(width, src.height)) return 0;
    if (!RunRows(this, src.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* p = src.Row(y);
                uint8_t* s = shadows.Row(y);
                uint8_t* h = highlights.Row(y);
                for (int32_t x = 0; x < width; ++x, p += 4) {
                    const int32_t lum = Luminance(p);
                    s[x] = shadowWeight[static_cast<size_t>(lum)];
                    h[x] = highlightWeight[static_cast<size_t>(lum)];
                }
            }
            return 1;
        }, 16))
        return 0;
    SetProgress(20);

    // Both masks soften by the same Gaussian (the feathering of a selection
    // is this blur too); the blur follows this run's cancel.
    const double sigma = static_cast<double>(std::min(width, src.height)) / 15.0;
    MaskBuffer8 shadowMask, highlightMask;
    {
        CGaussBlur blur;
        blur.SetParent(this, 0, 0);
        if (!blur.BlurMask(sigma, &shadows, &shadowMask)) return 0;
        SetProgress(40);
        if (!blur.BlurMask(sigma, &highlights, &highlightMask)) return 0;
    }
    // The output pass reads just the blurred masks, so the two sharp ones give back their memory
    // before it starts.
    shadows.Free();
    highlights.Free();
    if (CheckCancel()) return 0;
    SetProgress(60);

    // A shadow amount of 0 leaves the shadows as they are (a gain of 0
    // would pull them to black).
    const bool liftShadows = params.shadows != 0;
    const ToneTable& st = *shadowTable;
    const ToneTable& ht = *highlightTable;
    return RunRows(
        this, src.height,
        [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* p = src.Row(y);
                uint16_t* o = dst.Row(y);
                const uint8_t* sm = shadowMask.Row(y);
                const uint8_t* hm = highlightMask.Row(y);
                for (int32_t x = 0; x < width; ++x, p += 4, o += 4) {
                    const int32_t s = liftShadows ? sm[x] : 0, h = hm[x];
                    for (int c = 0; c < 3; ++c) {
                        // Taken before o[c] is written, since p and o are the same pixel in an
                        // in-place run.
                        const int32_t c0 = p[c];
                        int32_t c1 = c0;
                        if (s > 0) c1 = c0 + (st[static_cast<size_t>(c0)] - c0) * s / 255;
                        int32_t c2 = c1;
                        // The highlight table is read at the original value but blended from the
                        // lifted one, so at h = 255 nothing of the lift remains. With c0 = 10000,
                        // a shadow entry of 20000 and s = 51, c1 is 12000; a highlight entry of
                        // 8000 and h = 51 then give 11200.
                        if (h > 0) c2 = c1 + (ht[static_cast<size_t>(c0)] - c1) * h / 255;
                        o[c] = tonecolor::Clamp16(c2);
                    }
                    o[3] = p[3];
                }
            }
            return 1;
        },
        16,
        [&](int32_t first, int32_t end) {
            tonecolor::CopyRows(src, dst, first, end);
            return 1;
        });
}
