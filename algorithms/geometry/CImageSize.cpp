#include "algorithms/geometry/CImageSize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "algorithms/geometry/Resampling.h"
#include "core/kernels/BoxShrink.h"
#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/pixels/HotKernel.h"
#include "core/kernels/ImageResample.h"

// ------------------------------------------------------------ scheme sizes

bool SchemeTargetSize(const ImageSizeParams& p, int32_t w, int32_t h, int32_t* outW, int32_t* outH)
{
    if (w < 1 || h < 1) return false;
    const int64_t W = p.width, H = p.height;
    int64_t tw = 0, th = 0;
    switch (p.batchRule) {
    case SIZE_RULE_WIDTH:
        if (W < 1 || W > kMaxResizeSide) return false;
        tw = W;
        th = h * W / w;
        break;
    case SIZE_RULE_HEIGHT:
        if (H < 1 || H > kMaxResizeSide) return false;
        th = H;
        tw = w * H / h;
        break;
    case SIZE_RULE_LONGER_SIDE: {
        const int64_t e = std::max(W, H);
        if (e < 1 || e > kMaxResizeSide) return false;
        if (h < w) {
            tw = e;
            th = h * e / w;
        } else {
            tw = w * e / h;
            th = e;
        }
        break;
    }
    case SIZE_RULE_AREA: {
        if (W < 1 || H < 1 || W > kMaxResizeSide || H > kMaxResizeSide) return false;
        // Each side scaled by sqrt(W x H / (w x h)): the asked pixel count
        // in the image's own proportions.
        const double scale = std::sqrt(static_cast<double>(W) * static_cast<double>(H) /
                                       (static_cast<double>(w) * static_cast<double>(h)));
        tw = std::max<int64_t>(1, std::llround(static_cast<double>(w) * scale));
        th = std::max<int64_t>(1, std::llround(static_cast<double>(h) * scale));
        break;
    }
    default:
        return false;
    }
    if (tw < 1 || th < 1 || tw > kMaxResizeSide || th > kMaxResizeSide) return false;
    *outW = static_cast<int32_t>(tw);
    *outH = static_cast<int32_t>(th);
    return true;
}

// ------------------------------------------------------------ enlarger seam

namespace {

class SplineEnlarger : public ImageEnlarger {
public:
    int Enlarge(CImageSize& owner, const PixelBuffer16& src, PixelBuffer16& dst, int32_t W,
                int32_t H) const override
    {
        return owner.ResizeBCSpline(&src, &dst, W, H, CImageSize::kSplineB, CImageSize::kSplineC);
    }
};

const SplineEnlarger g_splineEnlarger;

// round(): add 0.5 and truncate, kept within a range that fits.
int32_t RoundScaled(double v)
{
    const double r = std::trunc(v + 0.5);
    return static_cast<int32_t>(std::clamp(r, -1.0e9, 1.0e9));
}

// Hands a finished result to the destination; a pass that failed or was
// cancelled leaves the destination as it was.
int Commit(int ok, PixelBuffer16& result, PixelBuffer16* dst)
{
    if (!ok) return 0;
    dst->Swap(result);
    return 1;
}

// The image to read when writing into dst: src itself, or a copy of it
// when the two are one image (null when the copy cannot be had).
const PixelBuffer16* Unaliased(const PixelBuffer16* src, const PixelBuffer16* dst, PixelBuffer16& copy)
{
    if (src != dst) return src;
    return copy.CopyFrom(src) ? &copy : nullptr;
}

}  // namespace

const ImageEnlarger& SplineImageEnlarger() { return g_splineEnlarger; }

const ImageEnlarger& CurrentImageEnlarger()
{
    const ImageEnlarger* e = CurrentEdition().Enlarger();
    return e ? *e : EdgeDirectedImageEnlarger();
}

// ------------------------------------------------------------ the step

CImageSize::CImageSize() = default;

void CImageSize::ReportRange(int64_t numerator, int64_t denominator)
{
    if (denominator <= 0) return;
    SetProgress(static_cast<int32_t>(rangeLow + (static_cast<int64_t>(rangeHigh) - rangeLow) * numerator / denominator));
}

int CImageSize::RowCheckpoint(std::atomic<int32_t>& done, int32_t total, int32_t low, int32_t high, bool testCancel)
{
    if (total > 0) SetProgress(static_cast<int32_t>(low + (static_cast<int64_t>(high) - low) * done.load() / total));
    return testCancel && CheckCancel() ? 0 : 1;
}

int CImageSize::Run()
{
    ImageSizeParams p;
    m_blockSource.Read(p, Parameters());
    p.length = 40;
    block = p;
    rangeLow = 0;
    rangeHigh = 100;
    if (m_document) return ResizeDocument(p);
    if (p.method != RESIZE_DOUBLE &&
        (p.width < 1 || p.height < 1 || p.width > kMaxResizeSide || p.height > kMaxResizeSide))
        return 0;
    return Resize(Source(), Destination(), p.width, p.height);
}

int CImageSize::Resize(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    switch (block.method) {
    case RESIZE_NEAREST:
        return ResizeNearest(src, dst, W, H);
    case RESIZE_BILINEAR:
        return ResizeBilinear(src, dst, W, H);
    case RESIZE_BCSPLINE:
        return ResizeBCSpline(src, dst, W, H, kSplineB, kSplineC);
    case RESIZE_BEST:
        return ResizeBest(src, dst, W, H);
    case RESIZE_DOUBLE:
        return ResizeDouble(src, dst);
    default:
        return 0;
    }
}

int CImageSize::ResizeDocument(const ImageSizeParams& p)
{
    CBVDoc* doc = m_document;
    if (doc->width == p.width && doc->height == p.height) return 1;
    if (p.method < RESIZE_NEAREST || p.method > RESIZE_DOUBLE) return 0;
    int32_t W = p.width, H = p.height;
    if (p.method == RESIZE_DOUBLE) {
        // Doubling ignores the block's size: the canvas doubles with it.
        W = doc->width * 2;
        H = doc->height * 2;
    } else if (W < 1 || H < 1 || W > kMaxResizeSide || H > kMaxResizeSide) {
        return 0;
    }
    const size_t L = doc->layers.size();
    if (L == 0 || doc->width < 1 || doc->height < 1) return 0;
    const double sx = static_cast<double>(W) / doc->width;
    const double sy = static_cast<double>(H) / doc->height;

    // Everything is resampled into new buffers first; the document changes
    // only when all of them have succeeded.
    std::vector<PixelBuffer16> images(L);
    std::vector<int32_t> xs(L), ys(L);
    const int32_t share = static_cast<int32_t>(80 / L);
    for (size_t e = 0; e < L; ++e) {
        CBVLayer* layer = doc->layers[e];
        rangeLow = static_cast<int32_t>(e) * share;
        rangeHigh = static_cast<int32_t>(e + 1) * share;
        int32_t tw = W, th = H;
        xs[e] = layer->x;
        ys[e] = layer->y;
        if (e > 0) {
            tw = std::max(1, RoundScaled(layer->image.width * sx));
            th = std::max(1, RoundScaled(layer->image.height * sy));
            xs[e] = RoundScaled(layer->x * sx);
            ys[e] = RoundScaled(layer->y * sy);
        }
        if (!layer->image.HasPixels()) continue;
        if (!Resize(&layer->image, &images[e], tw, th)) return 0;
    }
    SetProgress(80);

    MaskBuffer8 selection;
    if (doc->selection.HasPixels() && !ResizeMask8(doc->selection, selection, W, H)) return 0;
    SetProgress(90);

    const size_t M = doc->savedMasks.size();
    std::vector<MaskBuffer8> masks(M);
    for (size_t i = 0; i < M; ++i) {
        const SavedMask* m = doc->savedMasks[i];
        if (!m->mask.HasPixels()) continue;
        const int32_t mw = std::max(1, RoundScaled(m->mask.width * sx));
        const int32_t mh = std::max(1, RoundScaled(m->mask.height * sy));
        if (!ResizeMask8(m->mask, masks[i], mw, mh)) return 0;
    }

    CriticalLock hold(doc->lock);
    for (size_t e = 0; e < L; ++e) {
        CBVLayer* layer = doc->layers[e];
        CriticalLock holdLayer(layer->lock);
        if (images[e].HasPixels()) layer->image.Swap(images[e]);
        layer->x = xs[e];
        layer->y = ys[e];
    }
    if (selection.HasPixels()) doc->selection.Swap(selection);
    for (size_t i = 0; i < M; ++i) {
        SavedMask* m = doc->savedMasks[i];
        m->x = RoundScaled(m->x * sx);
        m->y = RoundScaled(m->y * sy);
        if (masks[i].HasPixels()) m->mask.Swap(masks[i]);
    }
    doc->width = W;
    doc->height = H;
    doc->changed = 1;
    return 1;
}

// ------------------------------------------------------------ resamplers

int CImageSize::ResizeNearest(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    PixelBuffer16 result;
    if (!result.Create(W, H)) return 0;
    const uint64_t sw = static_cast<uint64_t>(src->width), sh = static_cast<uint64_t>(src->height);
    std::vector<uint32_t> cols(static_cast<size_t>(W));
    for (int32_t x = 0; x < W; ++x) cols[static_cast<size_t>(x)] = static_cast<uint32_t>(static_cast<uint64_t>(x) * sw / W);
    std::atomic<int32_t> done{0};
    const int32_t low = rangeLow, high = rangeHigh;
    return Commit(::RunRows(this, H, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            if (y % 40 == 0) RowCheckpoint(done, H, low, high, false);
            const auto* in = reinterpret_cast<const uint64_t*>(src->Row(static_cast<int32_t>(static_cast<uint64_t>(y) * sh / H)));
            auto* out = reinterpret_cast<uint64_t*>(result.Row(y));
            for (int32_t x = 0; x < W; ++x) out[x] = in[cols[static_cast<size_t>(x)]];
            done.fetch_add(1);
        }
        return 1;
    }), result, dst);
}

int CImageSize::ResizeBilinear(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    const int32_t sw = src->width, sh = src->height;
    if (!(W > sw && H > sh)) return ResizeSmooth(src, dst, W, H);
    BilinearEnlarger enlarger;
    if (!enlarger.Prepare(*src, W, H)) return 0;
    // As in ResizeSmooth: a destination of the target size (not the
    // source) takes the rows in place.
    PixelBuffer16 own;
    const bool inPlace = src != dst && dst->HasPixels() && dst->width == W && dst->height == H;
    PixelBuffer16& result = inPlace ? *dst : own;
    if (!result.Create(W, H)) return 0;
    if (!::RunRows(this, H, [&](int32_t y0, int32_t y1) { return enlarger.Rows(y0, y1, result) ? 1 : 0; })) return 0;
    if (&result == &own) dst->Swap(own);
    return 1;
}

int CImageSize::ResizeWithKernel(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H,
                                 const double (&kernel)[5][5], double spacing, bool quiet)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    PixelBuffer16 result;
    if (!result.Create(W, H)) return 0;
    const double sw = src->width, sh = src->height;
    // The kernel's non-zero cells, in the order they are summed.
    std::vector<KernelCell> cells;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (kernel[i][j] != 0) cells.push_back({i, j, kernel[i][j]});
    std::vector<BilinearTap> colTaps(static_cast<size_t>(W) * 5);
    for (int32_t x = 0; x < W; ++x)
        for (int j = 0; j < 5; ++j)
            colTaps[static_cast<size_t>(x) * 5 + j] = BilinearTapAt(((j - 2) * spacing + x) * sw / W, src->width);
    std::atomic<int32_t> done{0};
    const int32_t low = rangeLow, high = rangeHigh;
    return Commit(::RunRows(this, H, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            if (!quiet && y % 40 == 10 && !RowCheckpoint(done, H, low, high, true)) return 0;
            BilinearTap rowTaps[5];
            for (int i = 0; i < 5; ++i) rowTaps[i] = BilinearTapAt(((i - 2) * spacing + y) * sh / H, src->height);
            FilterRow16(*src, cells, colTaps.data(), rowTaps, W, result.Row(y));
            done.fetch_add(1);
        }
        return 1;
    }), result, dst);
}

int CImageSize::ResizeSmooth(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    // Reductions of 2x or more shrink by whole boxes first, so that every
    // source pixel counts; the samples then take the remaining 1x to 2x.
    const int32_t kx = BoxShrinkFactor(src->width, W), ky = BoxShrinkFactor(src->height, H);
    const bool boxOnly = (kx > 1 || ky > 1) && BoxShrunkLength(src->width, kx) == W &&
                         BoxShrunkLength(src->height, ky) == H;
    // Every target pixel is written, so a destination that already has the
    // target size (and is not the source) takes the result in place: no
    // fresh memory.  A failed or cancelled call then leaves it unfinished
    // (callers drop it).  Any other destination gets a buffer of its own,
    // swapped in on success, and stays as it was on failure.
    PixelBuffer16 own;
    const bool inPlace = src != dst && dst->HasPixels() && dst->width == W && dst->height == H;
    PixelBuffer16& result = inPlace ? *dst : own;
    SmoothResampler sampler;
    if (!boxOnly && !sampler.Prepare(*src, W, H, kx, ky)) return 0;
    if (!result.Create(W, H)) return 0;
    const bool quiet = rangeLow == -1;
    const int32_t low = rangeLow, high = rangeHigh;
    std::atomic<int32_t> done{0};
    auto rowDone = [&](int32_t y) {
        done.fetch_add(1);
        return quiet || y % 40 != 10 || RowCheckpoint(done, H, low, high, true) != 0;
    };
    const int ok = ::RunRows(this, H, [&](int32_t y0, int32_t y1) {
        if (!boxOnly) return sampler.Rows(y0, y1, result, true, rowDone) ? 1 : 0;
        for (int32_t y = y0; y < y1; ++y)
            if (!BoxShrinkRow16(src->pixels, static_cast<size_t>(src->width) * 4, src->width, src->height, kx, ky, y,
                                result.Row(y)) ||
                !rowDone(y))
                return 0;
        return 1;
    });
    if (!ok) return 0;
    if (&result == &own) dst->Swap(own);
    return 1;
}

int CImageSize::ResizeFiltered(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    SampleKernel k;
    BuildShrinkKernel(k, block.sharpen);
    return ResizeWithKernel(src, dst, W, H, k, 0.666666 - block.detail * 0.00333333, false);
}

int CImageSize::ResizeBCSpline(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H, float B, float C)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    const int32_t sw = src->width, sh = src->height;
    std::vector<float> centres;
    PixelBuffer16 a, b;
    try {
        centres.resize(static_cast<size_t>(std::max(W, H)));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Vertical: sh rows to H rows, sw pixels each.
    if (!a.Create(sw, H)) return 0;
    BCSplineCentres(sh, H, centres.data());
    const size_t rowValues = static_cast<size_t>(sw) * 4;
    if (!::RunRows(this, H, [&](int32_t y0, int32_t y1) {
            return ResampleRowsBC(a.pixels, src->pixels, rowValues, rowValues, sh, H, B, C, centres.data(), y0, y1);
        }))
        return 0;
    ReportRange(4, 10);
    if (!Transpose(a, b)) return 0;
    ReportRange(5, 10);
    // Horizontal, as rows of the transposed image: sw rows to W rows of H pixels.
    if (!a.Create(H, W)) return 0;
    BCSplineCentres(sw, W, centres.data());
    const size_t colValues = static_cast<size_t>(H) * 4;
    if (!::RunRows(this, W, [&](int32_t x0, int32_t x1) {
            return ResampleRowsBC(a.pixels, b.pixels, colValues, colValues, sw, W, B, C, centres.data(), x0, x1);
        }))
        return 0;
    ReportRange(9, 10);
    if (!Transpose(a, b)) return 0;
    dst->Swap(b);
    ReportRange(1, 1);
    return 1;
}

int CImageSize::Transpose(const PixelBuffer16& src, PixelBuffer16& dst)
{
    if (!src.HasPixels() || &src == &dst || !dst.Create(src.height, src.width)) return 0;
    return ::RunRows(this, dst.height, [&](int32_t first, int32_t end) {
        TransposeRows16(src, dst, first, end);
        return 1;
    });
}

int CImageSize::ResizeDouble(const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels()) return 0;
    if (src->width > INT32_MAX / 2 || src->height > INT32_MAX / 2) return 0;
    PixelBuffer16 copy;
    if (!(src = Unaliased(src, dst, copy))) return 0;
    return CurrentImageEnlarger().Double(*this, *src, *dst);
}

int CImageSize::EnlargeDouble(const PixelBuffer16* src, PixelBuffer16* dst)
{
    if (!src || !dst || !src->HasPixels()) return 0;
    PixelBuffer16 copy;
    if (!(src = Unaliased(src, dst, copy))) return 0;
    return EdgeDirectedImageEnlarger().Double(*this, *src, *dst);
}

int CImageSize::EnlargeInStrips(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    PixelBuffer16 copy;
    if (!(src = Unaliased(src, dst, copy))) return 0;
    return EdgeDirectedImageEnlarger().Enlarge(*this, *src, *dst, W, H);
}

int CImageSize::ResizeBest(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    const int32_t sw = src->width, sh = src->height;
    const double dw = static_cast<double>(W) / sw, dh = static_cast<double>(H) / sh;
    const double d = std::max(dw, dh);
    if (W == sw && H == sh) return src == dst ? 1 : dst->CopyFrom(src);
    if (d > 1) {
        PixelBuffer16 copy;
        if (!(src = Unaliased(src, dst, copy))) return 0;
        return CurrentImageEnlarger().Enlarge(*this, *src, *dst, W, H);
    }
    if (d == 1) return ResizeSmooth(src, dst, W, H);
    if (dw <= 0.5) return ResizeAreaAverage(src, dst, W, H);
    return ResizeFiltered(src, dst, W, H);
}

namespace {

// The source pixels of one target pixel of an area average, along one axis.
struct AreaSpan {
    int32_t first = 0;
    int32_t last = 0;
    double firstWeight = 1;
    double lastWeight = 1;
    double total = 1;
};

// Source pixel i covers [i, i + 1).  Centred, target pixel k covers
// [k, k + 1) x s / n widened by `widen` target pixels each side, cut at the
// source's edges; otherwise the span starts half a target pixel earlier and
// stops short of the last source pixel.
std::vector<AreaSpan> AreaSpans(int32_t n, int32_t s, double widen, bool centred)
{
    std::vector<AreaSpan> spans(static_cast<size_t>(n));
    const double start = centred ? 0.0 : -0.5;
    const double end = centred ? static_cast<double>(s) : s - 1.0;
    for (int32_t k = 0; k < n; ++k) {
        const double a = std::max(0.0, (k + start - widen) * s / n);
        const double z = std::max(a, std::min(end, (k + start + 1 + widen) * s / n));
        AreaSpan& sp = spans[static_cast<size_t>(k)];
        sp.first = static_cast<int32_t>(a);
        sp.last = std::min(static_cast<int32_t>(z), s - 1);
        sp.firstWeight = 1 - (a - sp.first);
        sp.lastWeight = z - sp.last;
        double total = 0;
        for (int32_t i = sp.first; i <= sp.last; ++i)
            total += i == sp.last ? sp.lastWeight : i == sp.first ? sp.firstWeight : 1.0;
        sp.total = total;
        // A footprint that ends exactly on the pixel it starts in carries no
        // weight: that pixel stands for it.
        if (!(total > 0)) {
            sp.last = sp.first;
            sp.firstWeight = sp.lastWeight = sp.total = 1;
        }
    }
    return spans;
}

inline double SpanWeight(const AreaSpan& sp, int32_t i)
{
    return i == sp.last ? sp.lastWeight : i == sp.first ? sp.firstWeight : 1.0;
}

// The spans of one axis laid out for the loops: every span's taps padded to
// the same count with zero weights on a pixel it already reads (adding a
// zero product leaves a sum as it is), and whether every weight is a
// multiple of 2^-g for a small g.  Then every weighted sum of 16-bit values
// is exact, sum = S / 2^g with S an integer below 2^40, the total is T / 2^g,
// and trunc(sum / total) is floor(S / T): S / T is an integer or at least
// 1 / T from one, and the division's rounding moves it by far less.  The
// same floor comes from a multiply: y = (S + 1/2) / T lies at least 1 / (2T)
// inside (floor(S / T), floor(S / T) + 1), and (sum + 2^-(g+1)) * fl(1 /
// total) is y within a relative 2^-52, well short of that margin.
struct SpanTaps {
    int32_t taps = 1;
    bool exact = false;
    double bias = 0;                // 2^-(g+1) where exact
    std::vector<int32_t> index;     // taps per span: the source pixels
    // Unless whole (below):
    std::vector<double> weight;     // taps per span, in the sum's order
    std::vector<double> inverse;    // fl(1 / total) per span
    std::vector<double> total;      // per span
    // Where exact with every T = total 2^g below 2^15: the weights 2^g w as
    // integers (a sum S of them times 16-bit values fits 31 bits) and
    // fl(1 / T); trunc((S + 1/2) fl(1 / T)) is then the quotient.
    bool whole = false;
    std::vector<int32_t> wholeWeight;
    std::vector<double> wholeInverse;
    // wholeWeight of spans 2p and 2p + 1 side by side, tap by tap (spans
    // 2p, 2p + 1 < n; eight zeros after).
    std::vector<int32_t> pairWeight;
};

SpanTaps MakeSpanTaps(const std::vector<AreaSpan>& spans)
{
    SpanTaps t;
    for (const AreaSpan& sp : spans) t.taps = std::max(t.taps, sp.last - sp.first + 1);
    const size_t n = spans.size(), taps = static_cast<size_t>(t.taps);
    const auto weightAt = [&](size_t k, size_t j) {
        const AreaSpan& sp = spans[k];
        const int32_t i = sp.first + static_cast<int32_t>(j);
        return i <= sp.last ? SpanWeight(sp, i) : 0.0;
    };
    t.index.resize(n * taps);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < taps; ++j)
            t.index[k * taps + j] = std::min(spans[k].first + static_cast<int32_t>(j), spans[k].last);
    // The smallest g (up to 8) that makes every weight a whole multiple of
    // 2^-g, with the totals below 2^20 / 2^g.
    double scale = 1;
    for (int g = 0; g <= 8 && !t.exact; ++g) {
        scale = std::ldexp(1.0, g);
        bool whole = true;
        for (size_t k = 0; k < n && whole; ++k) {
            const double T = spans[k].total * scale;
            whole = T == std::floor(T) && T > 0 && T < 1048576.0;
            for (size_t j = 0; j < taps && whole; ++j) {
                const double w = weightAt(k, j) * scale;
                whole = w == std::floor(w) && w >= 0 && w <= 1048576.0;
            }
        }
        if (whole) {
            t.exact = true;
            t.bias = std::ldexp(1.0, -(g + 1));
            t.whole = true;
            for (size_t k = 0; k < n; ++k) t.whole = t.whole && spans[k].total * scale < 32768.0;
        }
    }
    // Only the tables the loops of this kind of span read: fresh memory
    // costs its page faults.
    if (t.whole) {
        t.wholeWeight.resize(n * taps);
        t.wholeInverse.resize(n);
        for (size_t k = 0; k < n; ++k) {
            for (size_t j = 0; j < taps; ++j) t.wholeWeight[k * taps + j] = static_cast<int32_t>(weightAt(k, j) * scale);
            t.wholeInverse[k] = 1.0 / (spans[k].total * scale);
        }
        t.pairWeight.assign(n / 2 * taps * 2 + 8, 0);
        for (size_t k = 0; k + 1 < n; k += 2)
            for (size_t j = 0; j < taps; ++j) {
                t.pairWeight[k * taps + 2 * j] = t.wholeWeight[k * taps + j];
                t.pairWeight[k * taps + 2 * j + 1] = t.wholeWeight[(k + 1) * taps + j];
            }
        return t;
    }
    t.weight.resize(n * taps);
    t.inverse.resize(n);
    t.total.resize(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t j = 0; j < taps; ++j) t.weight[k * taps + j] = weightAt(k, j);
        t.total[k] = spans[k].total;
        t.inverse[k] = 1.0 / spans[k].total;
    }
    return t;
}

}  // namespace

namespace {

#if defined(BV_X86_AVX2_KERNELS)
// AverageRowAcross with the four channels at once: the same double steps
// (AVX2 without fused multiply-add); where the weights are exact, the
// quotient by the multiply of SpanTaps.
template <int Taps>
__attribute__((target("avx2"))) void AverageRowAcrossAvx2(const uint16_t* in, uint16_t* out, const SpanTaps& t,
                                                          int32_t W)
{
    const int32_t taps = Taps > 0 ? Taps : t.taps;
    const int32_t* index = t.index.data();
    const double* weight = t.weight.data();
    const __m256d bias = _mm256_set1_pd(t.bias);
    for (int32_t x = 0; x < W; ++x, index += taps, weight += taps) {
        __m256d sum = _mm256_setzero_pd();
        for (int32_t j = 0; j < taps; ++j) {
            const __m128i p = _mm_cvtepu16_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(index[j]) * 4)));
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(weight[j]), _mm256_cvtepi32_pd(p)));
        }
        // The quotients lie in 0 .. 65535: packing keeps them as they are.
        const __m256d quotient =
            t.exact ? _mm256_mul_pd(_mm256_add_pd(sum, bias), _mm256_set1_pd(t.inverse[static_cast<size_t>(x)]))
                    : _mm256_div_pd(sum, _mm256_set1_pd(t.total[static_cast<size_t>(x)]));
        const __m128i q = _mm256_cvttpd_epi32(quotient);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm_packus_epi32(q, q));
    }
}

// AverageRowAcrossAvx2 where the weights are whole (SpanTaps::whole): the
// sums in 32-bit integers, two pixels at a time.
template <int Taps>
__attribute__((target("avx2"))) void AverageRowAcrossWholeAvx2(const uint16_t* in, uint16_t* out, const SpanTaps& t,
                                                               int32_t W)
{
    const int32_t taps = Taps > 0 ? Taps : t.taps;
    const int32_t* index = t.index.data();
    const int32_t* pairWeight = t.pairWeight.data();
    const double* inverse = t.wholeInverse.data();
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    int32_t x = 0;
    for (; x + 2 <= W; x += 2, index += 2 * taps, pairWeight += 2 * taps) {
        __m256i sum = _mm256_setzero_si256();
        for (int32_t j = 0; j < taps; ++j) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(index[j]) * 4));
            const __m128i ab = _mm_castpd_si128(_mm_loadh_pd(
                _mm_castsi128_pd(a), reinterpret_cast<const double*>(in + static_cast<size_t>(index[taps + j]) * 4)));
            const __m256i w = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairWeight + 2 * j))), spread);
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w, _mm256_cvtepu16_epi32(ab)));
        }
        const __m128i qa = _mm256_cvttpd_epi32(_mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sum)), half), _mm256_set1_pd(inverse[x])));
        const __m128i qb = _mm256_cvttpd_epi32(_mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sum, 1)), half), _mm256_set1_pd(inverse[x + 1])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm_packus_epi32(qa, qb));
    }
    if (x < W) {
        const int32_t* weight = t.wholeWeight.data() + static_cast<size_t>(x) * static_cast<size_t>(taps);
        __m128i sum = _mm_setzero_si128();
        for (int32_t j = 0; j < taps; ++j) {
            const __m128i v = _mm_cvtepu16_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(index[j]) * 4)));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_set1_epi32(weight[j]), v));
        }
        const __m128i q =
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(sum), half), _mm256_set1_pd(inverse[x])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 4), _mm_packus_epi32(q, q));
    }
}
#endif

// One row of the area average's horizontal pass: W pixels of `out` from a
// source row.
void AverageRowAcross(const uint16_t* in, uint16_t* out, const std::vector<AreaSpan>& cols, const SpanTaps& t,
                      int32_t W)
{
#if defined(BV_X86_AVX2_KERNELS)
    if (CpuHasAvx2() && t.whole) {
        switch (t.taps) {
        case 2: AverageRowAcrossWholeAvx2<2>(in, out, t, W); break;
        case 3: AverageRowAcrossWholeAvx2<3>(in, out, t, W); break;
        default: AverageRowAcrossWholeAvx2<0>(in, out, t, W); break;
        }
        return;
    }
    if (CpuHasAvx2()) {
        switch (t.taps) {
        case 2: AverageRowAcrossAvx2<2>(in, out, t, W); break;
        case 3: AverageRowAcrossAvx2<3>(in, out, t, W); break;
        case 4: AverageRowAcrossAvx2<4>(in, out, t, W); break;
        default: AverageRowAcrossAvx2<0>(in, out, t, W); break;
        }
        return;
    }
#endif
    for (int32_t x = 0; x < W; ++x) {
        const AreaSpan& sp = cols[static_cast<size_t>(x)];
#if defined(__SSE2__)
        // The four channels two at a time: the same double steps as one by
        // one (plain SSE2, no fused steps).
        __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
        for (int32_t i = sp.first; i <= sp.last; ++i) {
            const __m128d w = _mm_set1_pd(SpanWeight(sp, i));
            const __m128i p = _mm_unpacklo_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(i) * 4)), _mm_setzero_si128());
            lo = _mm_add_pd(lo, _mm_mul_pd(w, _mm_cvtepi32_pd(p)));
            hi = _mm_add_pd(hi, _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_srli_si128(p, 8))));
        }
        const __m128d total = _mm_set1_pd(sp.total);
        alignas(16) int32_t q[4];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_cvttpd_epi32(_mm_div_pd(lo, total)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 2), _mm_cvttpd_epi32(_mm_div_pd(hi, total)));
        for (int c = 0; c < 4; ++c) out[static_cast<size_t>(x) * 4 + c] = static_cast<uint16_t>(q[c]);
#else
        double sum[4] = {0, 0, 0, 0};
        for (int32_t i = sp.first; i <= sp.last; ++i) {
            const double w = SpanWeight(sp, i);
            const uint16_t* p = in + static_cast<size_t>(i) * 4;
            for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
        }
        for (int c = 0; c < 4; ++c) out[static_cast<size_t>(x) * 4 + c] = static_cast<uint16_t>(sum[c] / sp.total);
#endif
    }
}

// One row of the vertical pass: `values` values of `out` from the rows of
// the horizontal pass that span y of t covers (midRow(i) gives row i); sum
// is scratch of `values` doubles.
#if defined(BV_X86_AVX2_KERNELS)
// Four values at a time, every tap's product added in a register in the
// sum's order (AVX2 without fused multiply-add), the quotient as in
// AverageRowAcrossAvx2.  values is a multiple of 4.
__attribute__((target("avx2"), always_inline)) inline __m256d LoadFourValues(const uint16_t* p)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

__attribute__((target("avx2"), always_inline)) inline __m128i AreaQuotient(__m256d sum, const SpanTaps& t, __m256d bias,
                                                                          __m256d inverse, __m256d total)
{
    return _mm256_cvttpd_epi32(t.exact ? _mm256_mul_pd(_mm256_add_pd(sum, bias), inverse) : _mm256_div_pd(sum, total));
}

__attribute__((target("avx2"))) void AverageRowDownAvx2(const uint16_t* const* src, const double* weight, int32_t taps,
                                                        const SpanTaps& t, size_t y, uint16_t* out, size_t values)
{
    const __m256d bias = _mm256_set1_pd(t.bias), inverse = _mm256_set1_pd(t.inverse[y]),
                  total = _mm256_set1_pd(t.total[y]);
    size_t k = 0;
    for (; k + 8 <= values; k += 8) {
        __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
        for (int32_t j = 0; j < taps; ++j) {
            const __m256d w = _mm256_set1_pd(weight[j]);
            a = _mm256_add_pd(a, _mm256_mul_pd(w, LoadFourValues(src[j] + k)));
            b = _mm256_add_pd(b, _mm256_mul_pd(w, LoadFourValues(src[j] + k + 4)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(AreaQuotient(a, t, bias, inverse, total), AreaQuotient(b, t, bias, inverse, total)));
    }
    for (; k < values; k += 4) {
        __m256d a = _mm256_setzero_pd();
        for (int32_t j = 0; j < taps; ++j) a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(weight[j]), LoadFourValues(src[j] + k)));
        const __m128i q = AreaQuotient(a, t, bias, inverse, total);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(q, q));
    }
}

// AverageRowDownAvx2 where the weights are whole (SpanTaps::whole): the
// sums in 32-bit integers, eight values at a time.
__attribute__((target("avx2"))) void AverageRowDownWholeAvx2(const uint16_t* const* src, const int32_t* weight,
                                                             int32_t taps, double inverse, uint16_t* out, size_t values)
{
    const __m256d half = _mm256_set1_pd(0.5), inv = _mm256_set1_pd(inverse);
    size_t k = 0;
    for (; k + 8 <= values; k += 8) {
        __m256i sum = _mm256_setzero_si256();
        for (int32_t j = 0; j < taps; ++j) {
            const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src[j] + k)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_set1_epi32(weight[j]), v));
        }
        const __m128i lo = _mm256_cvttpd_epi32(
            _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sum)), half), inv));
        const __m128i hi = _mm256_cvttpd_epi32(
            _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sum, 1)), half), inv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(lo, hi));
    }
    for (; k < values; k += 4) {
        __m128i sum = _mm_setzero_si128();
        for (int32_t j = 0; j < taps; ++j) {
            const __m128i v = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[j] + k)));
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_set1_epi32(weight[j]), v));
        }
        const __m128i q = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(sum), half), inv));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi32(q, q));
    }
}
#endif

template <class MidRow>
void AverageRowDown(const SpanTaps& t, const std::vector<AreaSpan>& rows, size_t y, const MidRow& midRow, uint16_t* out,
                    double* sum, size_t values)
{
    const AreaSpan& sp = rows[y];
#if defined(BV_X86_AVX2_KERNELS)
    if (CpuHasAvx2() && values % 4 == 0) {
        const uint16_t* src[16];
        const size_t taps = static_cast<size_t>(t.taps);
        if (taps <= 16) {
            for (size_t j = 0; j < taps; ++j) src[j] = midRow(t.index[y * taps + j]);
            if (t.whole) {
                AverageRowDownWholeAvx2(src, t.wholeWeight.data() + y * taps, t.taps, t.wholeInverse[y], out, values);
                return;
            }
            AverageRowDownAvx2(src, t.weight.data() + y * taps, t.taps, t, y, out, values);
            return;
        }
    }
#endif
    std::fill(sum, sum + values, 0.0);
    for (int32_t i = sp.first; i <= sp.last; ++i) {
        const double w = SpanWeight(sp, i);
        const uint16_t* p = midRow(i);
        for (size_t k = 0; k < values; ++k) sum[k] += w * p[k];
    }
    for (size_t k = 0; k < values; ++k) out[k] = static_cast<uint16_t>(sum[k] / sp.total);
}

// The sharpening of n values (whole pixels) in 32-bit steps, for amounts
// 0..32767: the same values as in 64 bits; every fourth value (alpha) kept.
BV_HOT_KERNEL void SharpenValues(uint16_t* __restrict row, const uint16_t* __restrict blur, int32_t amount, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = row[k], diff = v - int32_t(blur[k]);
        const int32_t mag = (diff < 0 ? -diff : diff) * amount / 100;
        const int32_t s = diff >= 0 ? v + mag : v - mag / 2;
        row[k] = static_cast<uint16_t>((k & 3) == 3 ? v : std::clamp(s, 0, 65535));
    }
}

// The 4 6 4 / 6 8 6 / 4 6 4 blur (over 48) of values 4 .. n - 1 of a row
// from it and the rows above and below.
BV_HOT_KERNEL void BlurRow(const uint16_t* __restrict a, const uint16_t* __restrict m, const uint16_t* __restrict b,
                           uint16_t* __restrict out, size_t n)
{
    for (size_t k = 4; k < n; ++k) {
        const int32_t corners = int32_t(a[k - 4]) + a[k + 4] + b[k - 4] + b[k + 4];
        const int32_t sides = int32_t(a[k]) + b[k] + m[k - 4] + m[k + 4];
        out[k] = static_cast<uint16_t>((4 * corners + 6 * sides + 8 * int32_t(m[k])) / 48);
    }
}

#if defined(BV_X86_AVX2_KERNELS)
__attribute__((target("avx2"), always_inline)) inline __m256i LoadEightValues(const uint16_t* p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// BlurSharpenValues' float-product steps eight values (two pixels) at a
// time from value 4 on; returns the first value it left.
__attribute__((target("avx2"))) size_t BlurSharpenFloatAvx2(const uint16_t* a, const uint16_t* m, const uint16_t* b,
                                                            uint16_t* out, int32_t amount, float over24, float over100,
                                                            size_t n)
{
    const __m256 inv24 = _mm256_set1_ps(over24), inv100 = _mm256_set1_ps(over100);
    const __m256i amounts = _mm256_setr_epi32(amount, amount, amount, 0, amount, amount, amount, 0);
    size_t k = 4;
    for (; k + 8 <= n; k += 8) {
        const __m256i corners = _mm256_add_epi32(_mm256_add_epi32(LoadEightValues(a + k - 4), LoadEightValues(a + k + 4)),
                                                 _mm256_add_epi32(LoadEightValues(b + k - 4), LoadEightValues(b + k + 4)));
        const __m256i sides = _mm256_add_epi32(_mm256_add_epi32(LoadEightValues(a + k), LoadEightValues(b + k)),
                                               _mm256_add_epi32(LoadEightValues(m + k - 4), LoadEightValues(m + k + 4)));
        const __m256i v = LoadEightValues(m + k);
        const __m256i x = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(corners, 1), _mm256_slli_epi32(v, 2)),
                                           _mm256_add_epi32(sides, _mm256_slli_epi32(sides, 1)));
        const __m256i blur = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), inv24));
        const __m256i diff = _mm256_sub_epi32(v, blur);
        const __m256i product = _mm256_mullo_epi32(_mm256_abs_epi32(diff), amounts);
        const __m256i mag = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(product), inv100));
        const __m256i down = _mm256_cmpgt_epi32(_mm256_setzero_si256(), diff);
        const __m256i s = _mm256_blendv_epi8(_mm256_add_epi32(v, mag), _mm256_sub_epi32(v, _mm256_srli_epi32(mag, 1)), down);
        // Signed 32 bits to unsigned 16 with saturation: the limits to 0..65535.
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), packed);
    }
    return k;
}
#endif

// Row m (W pixels, at least 3) sharpened into out against the 4 6 4 / 6 8 6
// / 4 6 4 blur of it and rows a and b, in one pass: BlurRow then
// SharpenValues on values 4 .. n - 1 (n = (W - 1) * 4), for amounts
// 0..32767; the end pixels and alpha copied.
BV_HOT_KERNEL void BlurSharpenValues(const uint16_t* __restrict a, const uint16_t* __restrict m,
                                     const uint16_t* __restrict b, uint16_t* __restrict out, int32_t amount, size_t n)
{
    if (amount >= 0 && amount <= CImageSize::kFloatSharpenAmounts) {
        // The quotients as float products: (4 c + 6 s + 8 m) / 48 is
        // (2 c + 3 s + 4 m) / 24, below 24 x 65536, and |diff| x amount stays
        // at most 65535 x kFloatSharpenAmounts, where each product with the
        // smallest float not below 1 / d, truncated, is the integer quotient
        // (ImageSize.SharpeningQuotientsAsFloatProductsAreExact checks every
        // dividend).  Alpha, every fourth value, takes a zero amount.
        const float over24 = CImageSize::InverseNotBelow(24), over100 = CImageSize::InverseNotBelow(100);
        size_t k = 4;
#if defined(BV_X86_AVX2_KERNELS)
        if (CpuHasAvx2()) k = BlurSharpenFloatAvx2(a, m, b, out, amount, over24, over100, n);
#endif
        for (; k < n; ++k) {
            const int32_t corners = int32_t(a[k - 4]) + a[k + 4] + b[k - 4] + b[k + 4];
            const int32_t sides = int32_t(a[k]) + b[k] + m[k - 4] + m[k + 4];
            const int32_t blur = static_cast<int32_t>(static_cast<float>(2 * corners + 3 * sides + 4 * int32_t(m[k])) * over24);
            const int32_t v = m[k], diff = v - blur;
            const int32_t product = (diff < 0 ? -diff : diff) * ((k & 3) == 3 ? 0 : amount);
            const int32_t mag = static_cast<int32_t>(static_cast<float>(product) * over100);
            const int32_t s = diff >= 0 ? v + mag : v - mag / 2;
            out[k] = static_cast<uint16_t>(std::clamp(s, 0, 65535));
        }
        return;
    }
    // Pixel by pixel, alpha with a zero amount: pushed by nothing, kept.
    const int32_t amounts[4] = {amount, amount, amount, 0};
    for (size_t p = 4; p < n; p += 4) {
        for (size_t c = 0; c < 4; ++c) {
            const size_t k = p + c;
            const int32_t corners = int32_t(a[k - 4]) + a[k + 4] + b[k - 4] + b[k + 4];
            const int32_t sides = int32_t(a[k]) + b[k] + m[k - 4] + m[k + 4];
            const int32_t blur = (4 * corners + 6 * sides + 8 * int32_t(m[k])) / 48;
            const int32_t v = m[k], diff = v - blur;
            const int32_t mag = (diff < 0 ? -diff : diff) * amounts[c] / 100;
            const int32_t s = diff >= 0 ? v + mag : v - mag / 2;
            out[k] = static_cast<uint16_t>(std::clamp(s, 0, 65535));
        }
    }
}

// A row (W pixels, at least 3) sharpened against its blur: its inner pixels
// pushed away from the blur by the amount, alpha and the end pixels kept.
void SharpenRow(uint16_t* row, const uint16_t* blur, int32_t amount, int32_t W)
{
    if (amount >= 0 && amount <= 32767) {  // every product fits in 32 bits
        SharpenValues(row + 4, blur + 4, amount, static_cast<size_t>(W - 2) * 4);
        return;
    }
    for (size_t k = 4; k < static_cast<size_t>(W - 1) * 4; ++k) {
        if ((k & 3) == 3) continue;
        const int64_t diff = static_cast<int64_t>(row[k]) - blur[k];
        const int64_t mag = (diff < 0 ? -diff : diff) * amount / 100;
        const int64_t v = diff >= 0 ? row[k] + mag : row[k] - mag / 2;
        row[k] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
    }
}

}  // namespace

float CImageSize::InverseNotBelow(int32_t d)
{
    float inverse = 1.0f / static_cast<float>(d);
    if (double(inverse) * d < 1.0) inverse = std::nextafter(inverse, 1.0f);
    return inverse;
}

int CImageSize::ResizeAreaAverage(const PixelBuffer16* src, PixelBuffer16* dst, int32_t W, int32_t H)
{
    if (!src || !dst || !src->HasPixels() || W < 1 || H < 1) return 0;
    const int32_t sw = src->width, sh = src->height;
    const double widen = (100 - block.detail) / 400.0;
    std::vector<AreaSpan> cols, rows;
    SpanTaps colTaps, rowTaps;
    PixelBuffer16 mid;
    try {
        cols = AreaSpans(W, sw, widen, centredGrid);
        rows = AreaSpans(H, sh, widen, centredGrid);
        colTaps = MakeSpanTaps(cols);
        rowTaps = MakeSpanTaps(rows);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!mid.Create(W, sh)) return 0;
    const int32_t low = rangeLow, high = rangeHigh;
    const int32_t midpoint = static_cast<int32_t>(low + (static_cast<int64_t>(high) - low) / 2);
    std::atomic<int32_t> done{0};
    if (!::RunRows(this, sh, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) {
                if (y % 100 == 10) RowCheckpoint(done, 2 * sh, low, high, false);
                AverageRowAcross(src->Row(y), mid.Row(y), cols, colTaps, W);
                done.fetch_add(1);
            }
            return 1;
        }))
        return 0;
    SetProgress(midpoint);
    PixelBuffer16 result;
    if (!result.Create(W, H)) return 0;
    done.store(0);
    const size_t values = static_cast<size_t>(W) * 4;
    if (!::RunRows(this, H, [&](int32_t y0, int32_t y1) {
            std::vector<double> sum(values);
            for (int32_t y = y0; y < y1; ++y) {
                if (y % 100 == 10) RowCheckpoint(done, H, midpoint, high, false);
                AverageRowDown(rowTaps, rows, static_cast<size_t>(y), [&](int32_t i) { return mid.Row(i); }, result.Row(y),
                               sum.data(), values);
                done.fetch_add(1);
            }
            return 1;
        }))
        return 0;
    if (block.sharpen != 0 && !Sharpen(&result, block.sharpen)) return 0;
    dst->Swap(result);
    SetProgress(high);
    return 1;
}

int CImageSize::AreaAverageRows(const PixelBuffer16& src, int32_t W, int32_t H, int32_t first, int32_t end,
                                PixelBuffer16& out, int32_t outFirst)
{
    if (!src.HasPixels()) return 0;
    return AreaAverageRows(src.width, src.height, [&](int32_t y, uint16_t*) -> const uint16_t* { return src.Row(y); }, W,
                           H, first, end, out, outFirst);
}

int CImageSize::AreaAverageRows(int32_t sw, int32_t sh, const SourceRow& sourceRow, int32_t W, int32_t H, int32_t first,
                                int32_t end, PixelBuffer16& out, int32_t outFirst)
{
    if (sw < 1 || sh < 1 || W < 1 || H < 1 || first < 0 || end > H || first >= end) return 0;
    if (out.width != W || outFirst < 0 || outFirst > out.height - (end - first)) return 0;
    const double widen = (100 - block.detail) / 400.0;
    const int32_t amount = block.sharpen;
    const bool sharpen = amount != 0 && W >= 3 && H >= 3;
    std::vector<AreaSpan> cols, rows;
    SpanTaps colTaps, rowTaps;
    try {
        cols = AreaSpans(W, sw, widen, centredGrid);
        rows = AreaSpans(H, sh, widen, centredGrid);
        colTaps = MakeSpanTaps(cols);
        rowTaps = MakeSpanTaps(rows);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const size_t values = static_cast<size_t>(W) * 4;
    const size_t rowBytes = values * sizeof(uint16_t);
    // Chunk by chunk: its unsharpened rows (one more each side where they
    // are sharpened), each from the rows of the horizontal pass it covers,
    // then the rows sharpened into out.  The scratch rows are kept by the
    // thread from pass to pass: made afresh for every chunk they would be
    // faulted in and cleared every time.
    return ::RunRows(this, end - first, [&](int32_t i0, int32_t i1) {
        const int32_t y0 = first + i0, y1 = first + i1;
        const int32_t u0 = sharpen ? std::max(0, y0 - 1) : y0, u1 = sharpen ? std::min(H, y1 + 1) : y1;
        int32_t m0 = INT32_MAX, m1 = 0;
        for (int32_t y = u0; y < u1; ++y) {
            m0 = std::min(m0, rows[static_cast<size_t>(y)].first);
            m1 = std::max(m1, rows[static_cast<size_t>(y)].last + 1);
        }
        thread_local std::vector<uint16_t> mid, unsharpened, blur, source;
        thread_local std::vector<double> sum;
        try {
            if (source.size() < static_cast<size_t>(sw) * 4) source.resize(static_cast<size_t>(sw) * 4);
            if (mid.size() < static_cast<size_t>(m1 - m0) * values) mid.resize(static_cast<size_t>(m1 - m0) * values);
            if (unsharpened.size() < static_cast<size_t>(u1 - u0) * values)
                unsharpened.resize(static_cast<size_t>(u1 - u0) * values);
            if (blur.size() < values) blur.resize(values);
            if (sum.size() < values) sum.resize(values);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        for (int32_t i = m0; i < m1; ++i) {
            const uint16_t* in = sourceRow(i, source.data());
            if (!in) return 0;
            AverageRowAcross(in, mid.data() + size_t(i - m0) * values, cols, colTaps, W);
        }
        const auto midRow = [&](int32_t i) { return mid.data() + size_t(i - m0) * values; };
        const auto unsharpenedRow = [&](int32_t y) { return unsharpened.data() + size_t(y - u0) * values; };
        for (int32_t y = u0; y < u1; ++y)
            AverageRowDown(rowTaps, rows, static_cast<size_t>(y), midRow, unsharpenedRow(y), sum.data(), values);
        // Sharpened where the whole image's sharpening reaches (not its
        // first and last rows).
        for (int32_t y = y0; y < y1; ++y) {
            uint16_t* to = out.Row(outFirst + (y - first));
            if (sharpen && y >= 1 && y <= H - 2 && amount > 0 && amount <= 32767) {
                const size_t n = static_cast<size_t>(W - 1) * 4;
                std::memcpy(to, unsharpenedRow(y), 4 * sizeof(uint16_t));
                std::memcpy(to + n, unsharpenedRow(y) + n, 4 * sizeof(uint16_t));
                BlurSharpenValues(unsharpenedRow(y - 1), unsharpenedRow(y), unsharpenedRow(y + 1), to, amount, n);
                continue;
            }
            std::memcpy(to, unsharpenedRow(y), rowBytes);
            if (!sharpen || y < 1 || y > H - 2) continue;
            BlurRow(unsharpenedRow(y - 1), unsharpenedRow(y), unsharpenedRow(y + 1), blur.data(), static_cast<size_t>(W - 1) * 4);
            SharpenRow(to, blur.data(), amount, W);
        }
        return 1;
    }, 16);
}

int CImageSize::Sharpen(PixelBuffer16* dst, int32_t amount)
{
    // The 4 6 4 / 6 8 6 / 4 6 4 blur (over 48) of the inner pixels, the
    // only ones sharpened, taken from the unsharpened image as a row pass.
    const int32_t W = dst->width, H = dst->height;
    if (!dst->HasPixels()) return 0;
    if (W < 3 || H < 3) return 1;
    PixelBuffer16 blurred;
    if (!blurred.Create(W, H)) return 0;
    if (!::RunRows(this, H - 2, [&](int32_t r0, int32_t r1) {
            const size_t n = static_cast<size_t>(W - 1) * 4;
            for (int32_t y = r0 + 1; y < r1 + 1; ++y) BlurRow(dst->Row(y - 1), dst->Row(y), dst->Row(y + 1), blurred.Row(y), n);
            return 1;
        }, 8))
        return 0;
    return ::RunRows(this, H - 2, [&](int32_t r0, int32_t r1) {
        for (int32_t y = r0 + 1; y < r1 + 1; ++y) SharpenRow(dst->Row(y), blurred.Row(y), amount, W);
        return 1;
    });
}
