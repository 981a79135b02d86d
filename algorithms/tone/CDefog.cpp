/*
 * Removes haze by stretching every pixel between a black and a white point that follow the
 * brightness around it. Run first makes an estimate on a reduced copy: luminance, blur, then the
 * brightest and darkest value in a window. The bands enlarge that estimate to image size, derive
 * the two points per pixel and stretch in sRGB-encoded values. Estimate must finish before the
 * bands start, because they read the members it fills.
 */
#include "algorithms/tone/CDefog.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/tone/ToneColorCommon.h"

namespace {

double DefogEncodeSrgb(double x)
{
    return x < 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// The sRGB encoding of every 16-bit value (divided by 65535), and for
// every step b of 1 / 65535 in the encoded range the largest value whose
// encoding is at most b / 65535.
struct SrgbTables {
    std::vector<double> encoded;
    std::vector<uint16_t> below;
};

const SrgbTables& Tables()
{
    static const SrgbTables tables = [] {
        SrgbTables t;
        t.encoded.resize(65536);
        for (size_t v = 0; v < t.encoded.size(); ++v) t.encoded[v] = DefogEncodeSrgb(static_cast<double>(v) / 65535.0);
        t.below.resize(65536);
        size_t n = 0;
        // Both g and the encoding rise steadily, so n never has to go back and one sweep fills the
        // table.
        for (size_t b = 0; b < t.below.size(); ++b) {
            const double g = static_cast<double>(b) / 65535.0;
            while (n < 65535 && t.encoded[n + 1] <= g) ++n;
            t.below[b] = static_cast<uint16_t>(n);
        }
        return t;
    }();
    return tables;
}

// The 16-bit value of an encoded g in 0..1: the integer part of 65535 times
// its sRGB decoding, found as the largest value whose encoding is at most g
// (so an encoded value decodes back to itself exactly).
inline uint16_t DecodeToValue(const SrgbTables& t, double g)
{
    // The table answers for g rounded down to a step of 1 / 65535. The first loop climbs the
    // remainder, the second steps back if rounding in the product chose an entry too high. g must
    // lie in 0..1 to stay inside the table.
    size_t n = t.below[static_cast<size_t>(g * 65535.0)];
    while (n < 65535 && t.encoded[n + 1] <= g) ++n;
    while (n > 0 && t.encoded[n] > g) --n;
    return static_cast<uint16_t>(n);
}

inline uint16_t StretchEncoded(const SrgbTables& t, double v, double k, double w)
{
    double g = (v - k) / (w - k);
    // Written as a negation so that a NaN, which 0 / 0 gives when v, k and w coincide, also
    // becomes 0.
    if (!(g > 0)) g = 0;
    if (g > 1) g = 1;
    return DecodeToValue(t, g);
}

// (3R + 6G + B) / 10 of a blue, green, red triple.
inline uint16_t DefogLuminance(const uint16_t* p) { return static_cast<uint16_t>((3 * p[2] + 6 * p[1] + p[0]) / 10); }

}  // namespace

void CDefog::Sanitise(DefogParams& p)
{
    // A window of at least 2 makes the radius in Estimate at least 1; with radius 0 its ranges
    // would be empty. The upper bound on the amount keeps the points in StretchRows inside the
    // encoding table.
    p.window = std::clamp(p.window, 2, 200);
    p.amount = std::clamp(p.amount, 0, 100);
}

void CDefog::ReducedSize(int32_t width, int32_t height, int32_t* reducedWidth, int32_t* reducedHeight)
{
    // The longer side becomes kReducedSide and the other keeps the proportion: 6000 by 4000 ends
    // up two thirds as high as wide. Small images are enlarged by this, a case Estimate treats
    // separately. Very long strips keep at least one pixel across.
    const int64_t w = std::max(width, 1), h = std::max(height, 1);
    int64_t rw = kReducedSide, rh = kReducedSide;
    if (h < w)
        rh = h * kReducedSide / w;
    else
        rw = w * kReducedSide / h;
    *reducedWidth = static_cast<int32_t>(std::max<int64_t>(rw, 1));
    *reducedHeight = static_cast<int32_t>(std::max<int64_t>(rh, 1));
}

int32_t CDefog::PlaceWeight(int32_t v)
{
    if (v < 10000) return 100;
    // A value of 20000 gives 150. Results stay within 100..200, so neither h nor 300 - h can be
    // zero as a divisor.
    if (v < 30000) return (v - 10000) / 200 + 100;
    return 200;
}

void CDefog::Points(int32_t brightest, int32_t darkest, int32_t amount, int32_t* black, int32_t* white)
{
    // Dark surroundings (100) move the white point by the full amount and the black point by half,
    // bright ones (200) the reverse. With brightest 50000, darkest 10000 and amount 50, h is 200,
    // white 61651 and black 5000. Amount 0 gives 65535 and 0, which changes nothing.
    const int64_t h = PlaceWeight((brightest + darkest) / 2);
    const int64_t s = amount;
    *white = static_cast<int32_t>((s * (brightest - 65535) + 65535 * h) / h);
    *black = static_cast<int32_t>(s * darkest / (300 - h));
}

uint16_t CDefog::Stretch(uint16_t v, int32_t black, int32_t white)
{
    const SrgbTables& t = Tables();
    // The points come from the caller here, so they are clamped before they index the table.
    const auto at = [&](int32_t x) { return t.encoded[static_cast<size_t>(std::clamp(x, 0, 65535))]; };
    return StretchEncoded(t, t.encoded[v], at(black), at(white));
}

int CDefog::Run()
{
    ReadBlock();
    Sanitise(params);
    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    const PixelBuffer16* src = Source();
    // A failed or cancelled run leaves whole rows of the source behind.
    const auto fail = [&] {
        CheckCancel();
        if (src != dst) dst->CopyFrom(*src);
        return 0;
    };
    try {
        m_weight.resize(65536);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    // Weights are at most 200 and fit a byte; the table spares the bands a branch per pixel.
    for (size_t v = 0; v < m_weight.size(); ++v) m_weight[v] = static_cast<uint8_t>(PlaceWeight(static_cast<int32_t>(v)));
    // Builds the shared tables now, so that the bands find them ready.
    Tables();

    if (!Estimate(*src)) return fail();
    if (!tonecolor::PrepareDestination(*this)) return fail();
    PushProgressRange(50, 100);
    const int ok = PrepareBands(0, 0) && RunBands(this);
    // The range is popped before the result is looked at, so both ways out leave the progress
    // stack balanced.
    PopProgressRange();
    if (!ok || WasCancelled()) {
        // Skipped bands already hold the source's rows.
        CheckCancel();
        return 0;
    }
    return 1;
}

int CDefog::Estimate(const PixelBuffer16& src)
{
    int32_t rw = 0, rh = 0;
    ReducedSize(src.width, src.height, &rw, &rh);
    m_width = src.width;
    m_height = src.height;
    // StretchRows uses this map whenever it has pixels, so one left from an earlier run must go
    // first.
    m_hazeMap.Free();
    PixelBuffer16 reduced;
    {
        CImageSize size;
        size.SetParent(this, 0, 10);
        if (!size.ResizeBCSpline(&src, &reduced, rw, rh, CImageSize::kSplineB, CImageSize::kSplineC)) return 0;
    }
    SetProgress(10);
    if (!RunRows(this, rh, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint16_t* p = reduced.Row(y);
                // The luminance is computed from all three channels before the first of them is
                // overwritten.
                for (int32_t x = 0; x < rw; ++x, p += 4) p[0] = p[1] = p[2] = DefogLuminance(p);
            }
            return 1;
        }))
        return 0;
    PixelBuffer16 blurred;
    {
        CGaussBlur blur;
        blur.SetParent(this, 10, 20);
        if (!blur.Blur(kMapSigma, &reduced, &blurred)) return 0;
    }
    if (CheckCancel()) return 0;

    // The brightest and darkest blurred luminance of rows y - r .. y + r - 1
    // and columns x - r .. x + r - 1 (within the copy), row-wise first.
    const int32_t r = params.window / 2;
    PixelBuffer16 rows;
    if (!rows.Create(rw, rh) || !m_reduced.Create(rw, rh)) return 0;
    const auto rowWise = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* b = blurred.Row(y);
            uint16_t* o = rows.Row(y);
            for (int32_t x = 0; x < rw; ++x) {
                uint16_t hi = 0, lo = 65535;
                // The range is half open: radius 2 at x = 10 reads columns 8 to 11. An odd window
                // loses one, so 5 behaves like 4.
                for (int32_t i = std::max(0, x - r); i < std::min(rw, x + r); ++i) {
                    hi = std::max(hi, b[4 * i + 2]);
                    lo = std::min(lo, b[4 * i + 2]);
                }
                // The maximum goes to slot 2 and the minimum to slot 1; columnWise and StretchRows
                // read them from there.
                o[4 * x + 2] = hi;
                o[4 * x + 1] = lo;
            }
        }
        return 1;
    };
    const auto columnWise = [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* o = m_reduced.Row(y);
            for (int32_t x = 0; x < rw; ++x) {
                uint16_t hi = 0, lo = 65535;
                for (int32_t j = std::max(0, y - r); j < std::min(rh, y + r); ++j) {
                    const uint16_t* p = rows.Row(j) + 4 * x;
                    hi = std::max(hi, p[2]);
                    lo = std::min(lo, p[1]);
                }
                o[4 * x + 0] = 0;
                o[4 * x + 1] = lo;
                o[4 * x + 2] = hi;
                o[4 * x + 3] = 0;
            }
        }
        return 1;
    };
    // The extremes of a square are the extremes of its row extremes, so two passes suffice: a
    // window of 20 costs 40 reads per pixel rather than 400. The row pass must be complete first,
    // because the column pass reads rows above and below its own.
    if (!RunRows(this, rh, rowWise) || !RunRows(this, rh, columnWise)) return 0;
    SetProgress(30);
    // When both sides grow, only the interpolation taps are kept and each row is enlarged when
    // needed, which avoids a full-size map. Otherwise the whole map is made here.
    if (src.width > rw && src.height > rh) {
        try {
            m_columnTaps = BilinearAxisTaps(src.width, rw);
            m_rowTaps = BilinearAxisTaps(src.height, rh);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    } else if (!HazeMap(m_hazeMap)) {
        return 0;
    }
    if (CheckCancel()) return 0;
    SetProgress(50);
    return 1;
}

int CDefog::HazeMap(PixelBuffer16& map)
{
    if (!m_reduced.HasPixels()) return 0;
    CImageSize size;
    size.SetParent(this, 0, 0);
    return size.ResizeBilinear(&m_reduced, &map, m_width, m_height);
}

int CDefog::StretchRows(const PixelBuffer16& src, PixelBuffer16& dst, int32_t imageFirst, int32_t first, int32_t end)
{
    const SrgbTables& t = Tables();
    const std::vector<double>& e = t.encoded;
    const int64_t s = params.amount;
    const size_t w = static_cast<size_t>(src.width);
    std::vector<uint16_t> mapRow;
    // Each call has its own row buffer, so row ranges running side by side do not share one.
    if (!m_hazeMap.HasPixels()) {
        try {
            mapRow.resize(4 * w);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    for (int32_t y = first; y < end; ++y) {
        const uint16_t* in = src.Row(y);
        uint16_t* out = dst.Row(y);
        const uint16_t* haze;
        if (m_hazeMap.HasPixels()) {
            haze = m_hazeMap.Row(imageFirst + y);
        } else {
            BilinearEnlargeRow(m_reduced, m_rowTaps[static_cast<size_t>(imageFirst + y)], m_columnTaps, mapRow.data());
            haze = mapRow.data();
        }
        for (size_t x = 0; x < w; ++x, in += 4, out += 4, haze += 4) {
            const int64_t bright = haze[2], dark = haze[1];
            const int64_t h = m_weight[static_cast<size_t>((bright + dark) / 2)];
            // The same formulas as in Points; keep the two in step. Since s is at most 100 and h
            // at least 100, white is never below bright and black never above dark, so both are
            // valid indices.
            const int64_t white = (s * (bright - 65535) + 65535 * h) / h;
            const int64_t black = s * dark / (300 - h);
            // The points can meet: on pure white with amount 100 both are 65535. There is then no
            // range to stretch, and the pixel is kept.
            if (black < white) {
                const double k = e[static_cast<size_t>(black)], wp = e[static_cast<size_t>(white)];
                out[0] = StretchEncoded(t, e[in[0]], k, wp);
                out[1] = StretchEncoded(t, e[in[1]], k, wp);
                out[2] = StretchEncoded(t, e[in[2]], k, wp);
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            out[3] = in[3];
        }
    }
    return 1;
}

int CDefog::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const PixelBuffer16& src = *task->sourceBand;
    PixelBuffer16& dst = *task->destBand;
    // No overlap: the band's first row is image row outerFirst.
    const int32_t imageFirst = task->outerFirst;
    // Image rows index the row taps or the map, so a band that does not fit the estimated image is
    // refused before any row is read.
    if (src.width != m_width || dst.width != src.width || dst.height < src.height || imageFirst < 0 ||
        imageFirst + src.height > m_height)
        return 0;
    return RunRows(
        this, src.height, [&](int32_t first, int32_t end) { return StretchRows(src, dst, imageFirst, first, end); }, 16,
        [&](int32_t first, int32_t end) {
            tonecolor::CopyRows(src, dst, first, end);
            return 1;
        });
}
