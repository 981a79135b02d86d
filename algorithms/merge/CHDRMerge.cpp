/*
 * Blends the slot images into the destination with weights looked up by guide brightness. Run
 * starts the destination as a copy of the source, has MakeGuidePlane reduce the guide to one
 * brightness value per pixel, then calls Merge, which turns that value into slot weights through
 * the tables of BuildWeightTables. The source is left unmodified until the end, since it supplies
 * alpha, the pixels no slot reaches and the image restored on failure.
 */
#include "algorithms/merge/CHDRMerge.h"

#include <algorithm>
#include <vector>

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/base/CGaussBlur.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"

namespace {

// Per mille clipped by the closing automatic contrast.
constexpr uint32_t kContrastClip = 1;

}  // namespace

void CHDRMerge::SetSlotImage(int slot, const PixelBuffer16* image)
{
    if (slot >= 0 && slot < 3) m_slots[static_cast<size_t>(slot)] = image;
}

// Both curves share the slope and the truncated term c, which is 0 at 32768; each buffer must hold
// 65536 bytes. With contrast 100 and both offsets 50, mid grey gives d 50 and e 206, so three
// slots weigh 50, 156 and 50. At 65535 c is 163, d is 213 and e is held at 255, giving 213, 42 and
// 1.
void CHDRMerge::BuildWeightTables(const HDRMergeParams& p, uint8_t* d, uint8_t* e)
{
    const double s = p.contrast / 20000.0;
    for (int32_t i = 0; i < 65536; ++i) {
        const int64_t c = static_cast<int64_t>(s * (i - 32768));
        d[i] = static_cast<uint8_t>(std::clamp<int64_t>(p.offsetA + c, 0, 255));
        e[i] = static_cast<uint8_t>(std::clamp<int64_t>(c - p.offsetB + 256, 0, 255));
    }
}

int CHDRMerge::Run()
{
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels()) return 0;
    if (!m_guide || !m_guide->HasPixels() || m_guide->width != src->width || m_guide->height != src->height)
        return 0;
    const bool three = params.count == 3;
    for (int j = 0; j < 3; ++j) {
        if (j == 1 && !three) continue;
        const PixelBuffer16* slot = m_slots[static_cast<size_t>(j)];
        if (!slot || !slot->HasPixels()) return 0;
    }
    if (src == dst) {
        // Merged in place: the source is read throughout and restored on
        // failure, so it is kept apart.
        if (!m_ownSource.CopyFrom(*src)) return 0;
        src = &m_ownSource;
    }
    if (!dst->CopyFrom(*src)) return 0;
    const int ok = MakeGuidePlane() && Merge(*src, *dst);
    if (!ok || WasCancelled()) {
        dst->CopyFrom(*src);
        m_ownSource.Free();
        return 0;
    }
    SetProgress(95);
    PixelBuffer16 stretched;
    if (AutoContrastGamma(dst, &stretched, kContrastClip)) std::swap(*dst, stretched);
    const bool cancelled = CheckCancel();
    // The kept source copy is freed only after this restore, because src may point to it.
    if (cancelled) dst->CopyFrom(*src);
    m_ownSource.Free();
    if (cancelled) return 0;
    SetProgress(100);
    return 1;
}

int CHDRMerge::MakeGuidePlane()
{
    const PixelBuffer16& g = *m_guide;
    MaskBuffer8 lum, blurred;
    if (!lum.Create(g.width, g.height)) return 0;
    for (size_t i = 0; i < g.count; ++i) {
        const uint16_t* p = g.pixels + 4 * i;
        // Red, green and blue count for 3, 6 and 1 tenths, so the index cannot exceed 65535.
        lum.pixels[i] = SrgbEncodeTable[(3u * p[2] + 6u * p[1] + p[0]) / 10u];
    }
    const MaskBuffer8* plane = &lum;
    if (params.guideSigma > 0) {
        CGaussBlur blur;
        blur.SetParent(this, 0, 0);
        if (!blur.BlurMask(params.guideSigma, &lum, &blurred)) return 0;
        plane = &blurred;
    }
    if (!m_guidePlane.Create(g.width, g.height)) return 0;
    for (size_t i = 0; i < g.count; ++i) m_guidePlane.pixels[i] = SrgbDecodeTable[plane->pixels[i]];
    SetProgress(5);
    return 1;
}

int CHDRMerge::Merge(const PixelBuffer16& src, PixelBuffer16& dst)
{
    std::vector<uint8_t> d(65536), e(65536);
    BuildWeightTables(params, d.data(), e.data());
    const bool three = params.count == 3;
    const int32_t w = dst.width;
    const int ok = RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* guide = m_guidePlane.Row(y);
            const uint16_t* s = src.Row(y);
            uint16_t* out = dst.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t m = guide[x];
                // With three slots the weights add up to 256. The middle one turns negative where
                // e lies below d.
                const int64_t weights[3] = {d[m], three ? int64_t{e[m]} - d[m] : 0, 256 - int64_t{e[m]}};
                int64_t sum[3] = {0, 0, 0}, total = 0;
                for (int j = 0; j < 3; ++j) {
                    if (j == 1 && !three) continue;
                    uint16_t px[4];
                    // A slot that yields no sample here is left out of both sum and total, so the
                    // remaining slots are renormalised.
                    if (!SampleAffineBilinear(y, x, params.transforms[static_cast<size_t>(j)],
                                              *m_slots[static_cast<size_t>(j)], px))
                        continue;
                    for (int c = 0; c < 3; ++c) sum[c] += weights[j] * px[c];
                    total += weights[j];
                }
                uint16_t* o = out + 4 * static_cast<size_t>(x);
                const uint16_t* si = s + 4 * static_cast<size_t>(x);
                // A negative middle weight can push the mean out of range, hence the clamp; a zero
                // total keeps the source colour.
                for (int c = 0; c < 3; ++c)
                    o[c] = total != 0 ? static_cast<uint16_t>(std::clamp<int64_t>(sum[c] / total, 0, 65535)) : si[c];
                o[3] = si[3];
            }
        }
        return 1;
    }, 16);
    if (ok) SetProgress(90);
    return ok;
}
