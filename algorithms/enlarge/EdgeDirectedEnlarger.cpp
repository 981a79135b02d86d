#include "algorithms/enlarge/EdgeDirectedEnlarger.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "algorithms/enlarge/C2XEnlarge.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "algorithms/filters/CResEnhance.h"

namespace {

const EdgeDirectedEnlarger g_edgeDirectedEnlarger;

// The image to read when writing into dst: src itself, or a copy of it
// when the two are one image (null when the copy cannot be had).
const PixelBuffer16* Unaliased(const PixelBuffer16& src, const PixelBuffer16& dst, PixelBuffer16& copy)
{
    if (&src != &dst) return &src;
    return copy.CopyFrom(&src) ? &copy : nullptr;
}

}  // namespace

const ImageEnlarger& EdgeDirectedImageEnlarger() { return g_edgeDirectedEnlarger; }

int EdgeDirectedEnlarger::Double(CImageSize& owner, const PixelBuffer16& source, PixelBuffer16& destination) const
{
    if (!source.HasPixels()) return 0;
    PixelBuffer16 copy;
    const PixelBuffer16* src = Unaliased(source, destination, copy);
    if (!src) return 0;
    PixelBuffer16* dst = &destination;
    C2XEnlarge twice;
    twice.SetParent(&owner, owner.rangeLow, owner.rangeHigh);
    twice.SetRandomSeed(owner.RowSeed(0));
    twice.SetImages(const_cast<PixelBuffer16*>(src), dst, nullptr);
    return twice.Run() && !twice.WasCancelled() ? 1 : 0;
}

int EdgeDirectedEnlarger::Enlarge(CImageSize& owner, const PixelBuffer16& source, PixelBuffer16& destination,
                                  int32_t W, int32_t H) const
{
    if (!source.HasPixels() || W < 1 || H < 1) return 0;
    PixelBuffer16 copy;
    const PixelBuffer16* src = Unaliased(source, destination, copy);
    if (!src) return 0;
    PixelBuffer16* dst = &destination;
    const int32_t sw = src->width, sh = src->height;
    if (sw > INT32_MAX / 3 - 6) return 0;
    const double d = std::max(static_cast<double>(W) / sw, static_cast<double>(H) / sh);
    constexpr int32_t kStripRows = 100, kContext = 3;
    PixelBuffer16 result, strip, big, cropped, part, unshrunk;
    if (!result.Create(W, H) || !strip.Create(sw + 2 * kContext, kStripRows + 2 * kContext)) return 0;
    // One enlarger serves every strip: no finishing steps but the
    // smoothing, which stands in for the edge shrink when that is off.
    CX3Enlarge x3;
    x3.params.grain = 0;
    x3.params.deconvolution = 0;
    x3.params.detail = 0;
    x3.params.contrast = 0;
    x3.params.smoothing = owner.block.clearEdges == 0 ? 1 : 0;
    x3.SetParent(&owner, 0, 0);
    const int64_t low = owner.rangeLow, span = static_cast<int64_t>(owner.rangeHigh) - owner.rangeLow;
    const size_t px = PixelBuffer16::kBytesPerPixel;
    for (int64_t l = kStripRows; l - kStripRows < sh; l += kStripRows) {
        if (owner.CheckCancel()) return 0;
        const int64_t first = l - kStripRows, end = std::min<int64_t>(l, sh);
        const int64_t start = low + first * span / sh;
        const int64_t e = std::min<int64_t>(owner.rangeHigh, low + span * l / sh);
        owner.SetProgress(static_cast<int32_t>(start));
        // Target rows of this strip; a strip that maps to none adds nothing
        // (it is a sliver of a strong reduction in the other direction).
        const int64_t c0 = static_cast<int64_t>(H) * first / sh, c1 = static_cast<int64_t>(H) * end / sh;
        if (c1 <= c0) continue;
        // The strip with three rows and columns of context on each side;
        // beyond the image its edge rows and columns repeat.
        for (int32_t i = 0; i < strip.height; ++i) {
            const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(first - kContext + i, 0, sh - 1));
            const uint16_t* in = src->Row(from);
            uint16_t* out = strip.Row(i);
            for (int32_t k = 0; k < kContext; ++k) {
                std::memcpy(out + static_cast<size_t>(k) * 4, in, px);
                std::memcpy(out + static_cast<size_t>(kContext + sw + k) * 4, in + static_cast<size_t>(sw - 1) * 4, px);
            }
            std::memcpy(out + static_cast<size_t>(kContext) * 4, in, static_cast<size_t>(sw) * px);
        }
        if (!x3.Enlarge(strip, big)) return 0;
        owner.SetProgress(static_cast<int32_t>((start + 2 * e) / 3));
        const int32_t rows = static_cast<int32_t>(end - first);
        if (!cropped.Create(3 * sw, 3 * rows)) return 0;
        for (int32_t y = 0; y < cropped.height; ++y)
            std::memcpy(cropped.Row(y), big.Row(3 * kContext + y) + static_cast<size_t>(3 * kContext) * 4,
                        static_cast<size_t>(cropped.width) * px);
        {
            CImageSize resize;
            resize.SetParent(&owner, 0, 0);
            if (!resize.ResizeBilinear(&cropped, &part, W, static_cast<int32_t>(c1 - c0))) return 0;
        }
        if (owner.block.clearEdges) {
            CResEnhance shrink;
            shrink.SetStrength(d * 0.66 + 0.33);
            if (!unshrunk.CopyFrom(part)) return 0;
            shrink.SetImages(&unshrunk, &part, nullptr);
            shrink.SetParent(&owner, 0, 0);
            if (!shrink.Run() || shrink.WasCancelled()) return 0;
        }
        std::memcpy(result.Row(static_cast<int32_t>(c0)), part.pixels, part.size);
        owner.SetProgress(static_cast<int32_t>(e));
    }
    if (owner.CheckCancel()) return 0;
    dst->Swap(result);
    return 1;
}
