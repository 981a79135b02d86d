/*
 * Keys a backdrop colour out of an image: the destination receives cleaned colours and an alpha in
 * slot 3, while the passes read an unchanged source. Run prepares the buffers and calls Compute,
 * which picks the key colour and sends a nearly grey key down a short path based on colour
 * distance alone. Any other key goes through lookup tables, a rough alpha plane in m_alpha, a
 * banded pass that applies it, and then edge refinement, feathering, matting and an optional
 * curve. The order matters: the tables need the key, the alpha estimate needs the tables, and the
 * edge pass reads m_alpha as the banded pass left it.
 */
#include "algorithms/merge/CChromakey.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/merge/CLaplasianMattingOptimize.h"
#include "algorithms/base/MaskOperations.h"
#include "core/pixels/ColorTables.h"

namespace {

// (6G + 3R + B) / 10 of a blue, green, red triple.
inline int32_t Luminance(const uint16_t* p) { return (6 * p[1] + 3 * p[2] + p[0]) / 10; }

// The base of the hue weight curve (close to, but not, e).
constexpr double kHueBase = 2.7188282;

// Alphas at or below this are fully transparent in the alpha application.
constexpr int32_t kTransparentBelow = 256;

// Window classes of the edge refinement, on the alpha's high byte.
constexpr int kRefineAbove = 16;
// Alpha bytes from 64 to 200 count for neither side, so half-transparent pixels do not tint the
// mean background or foreground colour.
constexpr int kBackgroundBelow = 64;
constexpr int kForegroundAbove = 200;

// Images whose larger side plus the radius exceeds this seed every
// background window with the key colour.
constexpr int32_t kBigSide = 2000;

// Matting: pixels whose alpha byte is below or above these are fixed.
constexpr int kFixedBelow = 16;
constexpr int kFixedAbove = 240;
constexpr int32_t kMattingSweeps = 5;

// The hue (slot 2 of the HSL form) of one colour.
uint16_t HueOf(uint16_t b, uint16_t g, uint16_t r)
{
    uint16_t px[4] = {b, g, r, 0};
    ConvertRgbToHsl16(px, 1);
    return px[2];
}

}  // namespace

// Limits the parameters the later passes index or divide by: sampleCount bounds the reads of
// samples, a zero tolerance would be a zero sigma in BuildTables, and a lightness weight above 100
// would make the factor 100 - v in EstimateAlpha negative.
void CChromakey::Sanitise(ChromakeyParams& p)
{
    p.sampleCount = std::min<uint8_t>(p.sampleCount, ChromakeyParams::kMaxSamples);
    if (p.toleranceBelow == 0) p.toleranceBelow = 1;
    if (p.toleranceAbove == 0) p.toleranceAbove = 1;
    p.lightnessWeight = std::min<uint8_t>(p.lightnessWeight, 100);
}

// Distance of two blue, green, red triples after sRGB encoding, along two colour-difference axes
// and a halved luminance axis. The weights of p and of s each sum to 0, so a grey shift shows only
// in q: 10 more on all three encoded channels gives a distance of 5.
double CChromakey::ColourDistance(const uint16_t* a, const uint16_t* b)
{
    const double bA = SrgbEncodeTable[a[0]], gA = SrgbEncodeTable[a[1]], rA = SrgbEncodeTable[a[2]];
    const double bB = SrgbEncodeTable[b[0]], gB = SrgbEncodeTable[b[1]], rB = SrgbEncodeTable[b[2]];
    const double dr = rA - rB, dg = gA - gB, db = bA - bB;
    const double p = 0.33 * dr - 0.5 * dg + 0.17 * db;
    const double q = (0.2126 * dr + 0.7152 * dg + 0.0722 * db) / 2.0;
    const double s = 0.12 * dr + 0.38 * dg - 0.5 * db;
    return std::sqrt(p * p + q * q + s * s);
}

// Returns 1 on success and 0 on failure or cancellation. The source may be missing or the same
// buffer as the destination; the destination's own pixels are then the input.
int CChromakey::Run()
{
    ReadBlock();
    Sanitise(params);
    PixelBuffer16* dst = Destination();
    if (!dst) return 0;
    PixelBuffer16* given = Source();
    const PixelBuffer16* src = given ? given : dst;
    if (!src->HasPixels()) return 0;
    if (src == dst) {
        // The passes read the untouched source throughout.
        if (!m_ownSource.CopyFrom(*src)) return 0;
        src = &m_ownSource;
        SetSource(&m_ownSource);
    }
    // Gives the destination the source's size and colours. KeyGrey depends on this, since it
    // writes slot 3 only.
    if (!dst->CopyFrom(*src)) return 0;
    const int ok = Compute(*src, *dst);
    m_alpha.Free();
    m_hueWeight = {};
    m_alphaSquare = {};
    m_neutral = {};
    // A cancelled run counts as failed even if Compute returned 1, and the destination is then set
    // back to the source pixels so that no half-keyed image remains.
    const bool failed = !ok || WasCancelled();
    if (failed) dst->CopyFrom(*src);
    SetSource(given);
    m_ownSource.Free();
    if (failed) return 0;
    SetProgress(100);
    return 1;
}

// Runs the passes in their required order and stops at the first that fails. The grey path returns
// early, so edge radius, feathering, matting and curve have no effect on it.
int CChromakey::Compute(const PixelBuffer16& src, PixelBuffer16& dst)
{
    ChooseKey(src);
    // ChooseKey returns nothing, so a cancellation during its scan has to be caught here before
    // the key is used.
    if (CheckCancel()) return 0;
    const int32_t y = (m_key[0] + 3 * m_key[2] + 6 * m_key[1]) / 10;
    // A key this close to its own luminance has no dependable hue to match. Blue 30000, green
    // 30200, red 30100 gives y = 30150 and deviations 150 + 50 + 50 = 250, which is grey.
    m_greyKey = std::abs(m_key[0] - y) + std::abs(m_key[1] - y) + std::abs(m_key[2] - y) < 1000;
    if (m_greyKey) return KeyGrey(src, dst);

    if (!BuildTables()) return 0;
    if (!EstimateAlpha(src)) return 0;

    PushProgressRange(20, 80);
    int ok = PrepareBands(params.edgeRadius, 0) && RunBands(this);
    PopProgressRange();
    if (!ok || WasCancelled()) return 0;
    if (params.edgeRadius != 0 && !RefineEdges(src, dst)) return 0;
    SetProgress(80);
    if (!Feather(dst)) return 0;
    if (!RefineMatte(src, dst)) return 0;
    // The switch has two effects: it applies the curve here and makes ChooseKey take its starting
    // key from the image.
    if (params.curveSwitch) ApplyCurve(dst);
    return 1;
}

// Sets m_key in up to three steps: the first sample, then with the curve switch on the image pixel
// nearest to it, then any sample of lower luminance. The key therefore ends as the darkest
// candidate, and with a sample count of 0 the first sample slot is still used.
void CChromakey::ChooseKey(const PixelBuffer16& src)
{
    const ChromakeyParams& p = params;
    m_key = {p.samples[0][0], p.samples[0][1], p.samples[0][2], p.samples[0][3]};
    if (p.curveSwitch) {
        // The image colour nearest the first sample; the first in scan order
        // among equals, whichever chunk found it.
        struct Best {
            double distance = 0.0;
            size_t index = 0;
            bool found = false;
        };
        const int32_t w = src.width;
        // One slot per chunk lets the chunks store their results without a lock. The chunk height
        // 16 must be the same here, in RowChunkAt and in RunRows, or results would land in the
        // wrong slot or in none.
        std::vector<Best> best(static_cast<size_t>(RowChunkCount(src.height, 16)));
        const int ok = RunRows(this, src.height, [&](int32_t first, int32_t end) {
            Best b;
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* row = src.Row(y);
                for (int32_t x = 0; x < w; ++x) {
                    const double d = ColourDistance(row + 4 * static_cast<size_t>(x), m_key.data());
                    if (!b.found || d < b.distance) {
                        b = {d, static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x), true};
                    }
                }
            }
            // Chunks start at multiples of the chunk height.
            for (size_t c = 0; c < best.size(); ++c)
                if (RowChunkAt(src.height, static_cast<int32_t>(c), 16).first == first) best[c] = b;
            return 1;
        }, 16);
        if (!ok) return;
        Best winner;
        for (const Best& b : best)
            if (b.found && (!winner.found || b.distance < winner.distance)) winner = b;
        if (winner.found) {
            const uint16_t* px = src.pixels + 4 * winner.index;
            m_key = {px[0], px[1], px[2], px[3]};
        }
    }
    for (int i = 0; i < p.sampleCount; ++i) {
        const auto& s = p.samples[static_cast<size_t>(i)];
        // Compares with the key as updated so far; the strict test keeps the earlier colour when
        // luminances are equal.
        if (Luminance(s.data()) < Luminance(m_key.data())) m_key = s;
    }
}

// Alpha from the plain distance to the key in 16-bit channel values: 0 below 5000, then a linear
// ramp of 200 x toleranceBelow, then opaque. With toleranceBelow 20 the ramp is 4000 long, so a
// distance of 7000 gives 2000 x 65535 / 4000 = 32767.
int CChromakey::KeyGrey(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int64_t scale = 200 * static_cast<int64_t>(params.toleranceBelow);
    const int32_t w = src.width;
    const int ok = RunRows(this, src.height, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = src.Row(y);
            uint16_t* d = dst.Row(y);
            for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
                const double db = s[0] - m_key[0], dg = s[1] - m_key[1], dr = s[2] - m_key[2];
                const int64_t dist = static_cast<int64_t>(std::sqrt(db * db + dg * dg + dr * dr));
                int64_t a;
                if (dist < 5000)
                    a = 0;
                else if (dist >= scale + 5000)
                    a = 65535;
                else
                    a = (dist - 5000) * 65535 / scale;
                d[3] = static_cast<uint16_t>(a);
            }
        }
        return 1;
    }, 16);
    return ok;
}

// Builds the lookup tables of the coloured path from m_key and the samples. The neutralising
// tables must come before the hue weights, because the sample hues are taken through them.
int CChromakey::BuildTables()
{
    const ChromakeyParams& p = params;
    try {
        m_alphaSquare.resize(65536);
        m_hueWeight.resize(65536);
        m_neutral.resize(3);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The square of alpha as a fraction, used by ProcessBand for partly transparent pixels: 32768
    // becomes 16384. The largest product, 65535 x 65535, still fits in 32 unsigned bits.
    for (uint32_t a = 0; a < 65536; ++a) m_alphaSquare[a] = static_cast<uint16_t>(a * a / 65536);

    // Neutralising: each channel scaled so the key's channel moves toward its
    // luminance.  A black key leaves nothing to scale by.
    const int32_t n = p.neutralise / 3;
    const int32_t y = (m_key[0] + 3 * m_key[2] + 6 * m_key[1]) / 10;
    for (int c = 0; c < 3; ++c) {
        ToneTable& t = m_neutral[static_cast<size_t>(c)];
        // The identity stays in force when there is nothing to neutralise or the key's luminance
        // is 0.
        BuildToneTable(t, TONE_IDENTITY, 0, 0, 0);
        if (n == 0 || y == 0) continue;
        // Mixes n percent of the key's channel with the luminance; dividing y by it lowers
        // channels above the luminance and raises those below. With n = 20, a key channel of 40000
        // and y = 20000, the denominator is 24000 and the gain about 0.83.
        const double denominator = (static_cast<double>(n) * m_key[c] + static_cast<double>(100 - n) * y) / 100.0;
        const double gain = y / denominator;
        BuildToneTable(t, TONE_GAIN, 0, gain, gain < 1.0 ? 3000.0 : 40000.0);
    }

    // Hue weights: a Gaussian of the distance to the nearest sample hue,
    // with its own sigma on each side.
    std::vector<int32_t> hues;
    // The samples pass through the same neutralising tables as the pixels in EstimateAlpha,
    // otherwise the two sets of hues could not be compared.
    for (int i = 0; i < p.sampleCount; ++i) {
        const auto& s = p.samples[static_cast<size_t>(i)];
        hues.push_back(HueOf(m_neutral[0][s[0]], m_neutral[1][s[1]], m_neutral[2][s[2]]));
    }
    const double below = p.toleranceBelow, above = p.toleranceAbove;
    for (int32_t h = 0; h < 65536; ++h) {
        int32_t b = 65535;
        bool any = false;
        for (int32_t s : hues) {
            // Hue is circular, so the signed distance is also taken the other way round and the
            // shorter one wins. For h = 65000 and s = 500, e is 64500 and f is -1035, so the hue
            // counts as 1035 below the sample and uses toleranceBelow.
            const int32_t e = h - s;
            const int32_t f = h < s ? e + 65535 : e - 65535;
            const int32_t candidate = std::abs(e) < std::abs(f) ? e : f;
            if (!any || std::abs(candidate) < std::abs(b)) b = candidate;
            any = true;
        }
        const double sigma = b < 0 ? below : above;
        const double bb = static_cast<double>(b);
        // The weight is full at a sample hue and falls to about 0.61 of that at a distance of one
        // sigma.
        const double weight = std::pow(kHueBase, -bb * bb / (2.0 * sigma * sigma)) * 65535.0;
        m_hueWeight[static_cast<size_t>(h)] = static_cast<uint16_t>(std::clamp(weight, 0.0, 65535.0));
    }
    return 1;
}

// Fills m_alpha in two passes: a first estimate from hue weight and colourfulness, counted in a
// histogram, then a stretch whose lower limit comes from that histogram. The second pass cannot
// start until all rows are counted.
int CChromakey::EstimateAlpha(const PixelBuffer16& src)
{
    const int32_t w = src.width, h = src.height;
    if (!m_alpha.Create(w, h)) return 0;
    std::vector<uint32_t> histogram;
    try {
        histogram.assign(65536, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::mutex merge;
    const double v = params.lightnessWeight;
    const int ok = RunRows(this, h, [&](int32_t first, int32_t end) {
        std::vector<uint16_t> hsl(static_cast<size_t>(w) * 4);
        std::vector<uint32_t> local(65536, 0);
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* s = src.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) hsl[4 * x + c] = m_neutral[static_cast<size_t>(c)][s[4 * x + c]];
                hsl[4 * x + 3] = 0;
            }
            ConvertRgbToHsl16(hsl.data(), static_cast<size_t>(w));
            uint16_t* out = m_alpha.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t* px = s + 4 * x;
                const uint16_t light = hsl[4 * x], hue = hsl[4 * x + 2];
                const uint32_t m = m_hueWeight[hue];
                uint16_t alpha = 65535;
                // A hue with no weight is foreground whatever its colourfulness, so it stays
                // opaque.
                if (m != 0) {
                    const double l8 = SrgbEncodeTable[light];
                    const double b8 = SrgbEncodeTable[px[0]], g8 = SrgbEncodeTable[px[1]], r8 = SrgbEncodeTable[px[2]];
                    // How far the original pixel lies from a grey of the neutralised lightness. A
                    // greyish pixel gets a small u and stays nearly opaque even when its hue
                    // matches the key.
                    const double u = std::sqrt((r8 - l8) * (r8 - l8) + (g8 - l8) * (g8 - l8) + (b8 - l8) * (b8 - l8));
                    // Mixes u with u relative to lightness, v percent of the latter, so dark
                    // colours can count as strongly as bright ones; the + 1 avoids dividing by
                    // zero on black. With u = 100, l8 = 99, v = 50 and full hue weight, spread is
                    // 177.5 and alpha (255 - 177) x 257 = 20046.
                    const double spread = ((u * 255.0 / (l8 + 1.0)) * v + (100.0 - v) * u) / 100.0 * m / 65535.0;
                    const int32_t wv = 255 - static_cast<int32_t>(spread);
                    alpha = static_cast<uint16_t>(std::max(wv, 0) * 257);
                }
                out[x] = alpha;
                ++local[alpha];
            }
        }
        // Each chunk counts into its own histogram and adds it under the lock once. Sums do not
        // depend on order, so the result is the same however the chunks are scheduled.
        std::lock_guard<std::mutex> lock(merge);
        for (size_t i = 0; i < local.size(); ++i) histogram[i] += local[i];
        return 1;
    }, 16);
    if (!ok) return 0;
    SetProgress(10);

    // Stretch: the darkest tenth of the pixels becomes transparent.
    const uint64_t count = m_alpha.count;
    uint64_t sum = 0;
    uint32_t lowest = 65536;
    for (uint32_t k = 0; k < 65536; ++k) {
        sum += histogram[k];
        if (sum * 10 >= count) {
            lowest = k + 1;
            break;
        }
    }
    // The cap keeps the divisor 65500 - o at 2500 or more, even when over nine tenths of the
    // pixels are fully opaque and the search ends at the top level.
    const uint32_t o = std::min<uint32_t>(lowest, 63000);
    const int ok2 = RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            uint16_t* row = m_alpha.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                // Levels up to o become 0, levels from 65500 become 65535, and those between are
                // spread in steps of 4. With o = 20046, a value of 40092 gives 20046 x 16384 /
                // 45454 = 7225, times 4 = 28900.
                const uint32_t m = row[x];
                if (m <= o)
                    row[x] = 0;
                else if (m >= 65500)
                    row[x] = 65535;
                else
                    row[x] = static_cast<uint16_t>(std::min<uint32_t>(((m - o) * 16384 / (65500 - o)) * 4, 65535));
            }
        }
        return 1;
    }, 16);
    if (!ok2) return 0;
    SetProgress(20);
    return 1;
}

// Applies the alpha plane to the inner rows of one band, writing colour and alpha, and stores the
// final alpha back into m_alpha for RefineEdges. That update is in place, so a row handled twice
// would have its partial alphas squared twice.
int CChromakey::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand || !task->destBand) return 0;
    const PixelBuffer16& src = *task->sourceBand;
    PixelBuffer16& dst = *task->destBand;
    const int32_t w = src.width;
    std::vector<uint16_t> hsl(static_cast<size_t>(w) * 4);
    const auto hueWeightHigh = [&](uint16_t b, uint16_t g, uint16_t r) {
        return static_cast<int64_t>(m_hueWeight[HueOf(b, g, r)] >> 8);
    };
    for (int32_t y = task->innerFirst; y < task->innerEnd; ++y) {
        // The band buffers start at outerFirst, while m_alpha covers the whole image and is
        // indexed by y itself.
        const int32_t row = y - task->outerFirst;
        const uint16_t* s = src.Row(row);
        uint16_t* d = dst.Row(row);
        std::memcpy(hsl.data(), s, hsl.size() * sizeof(uint16_t));
        ConvertRgbToHsl16(hsl.data(), static_cast<size_t>(w));
        uint16_t* plane = m_alpha.Row(y);
        for (int32_t x = 0; x < w; ++x, s += 4, d += 4) {
            const int64_t f = plane[x];
            // This limit also keeps a above 1/256 in the division further down.
            if (f <= kTransparentBelow) {
                d[0] = d[1] = d[2] = d[3] = 0;
            } else if (f == 65535) {
                // Opaque: only the backdrop's tint is taken out.
                const int64_t hw = m_hueWeight[hsl[4 * x + 2]] >> 8;
                const int64_t lum = (3 * s[2] + 6 * s[1] + s[0]) / 10;
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>((s[c] * (255 - hw) + hw * lum) / 255);
                d[3] = 65535;
            } else {
                // Partly transparent: the key's share is taken out first.
                const double a = static_cast<double>(f) / 65536.0;
                int64_t F[3];
                for (int c = 0; c < 3; ++c) {
                    // Solves s = a x F + (1 - a) x key for the foreground F. A source value of
                    // 30000 over a key of 20000 at half alpha gives 10000 / 0.5 + 20000 = 40000;
                    // results out of range are clamped.
                    const double v = (static_cast<double>(s[c]) - m_key[static_cast<size_t>(c)]) / a + m_key[static_cast<size_t>(c)];
                    F[c] = static_cast<int64_t>(std::clamp(v, 0.0, 65535.0));
                }
                const int64_t lum = (F[0] + 3 * F[2] + 6 * F[1]) / 10;
                // The hue is taken again from the recovered colour, since removing the key's share
                // can change it.
                const int64_t hw = hueWeightHigh(static_cast<uint16_t>(F[0]), static_cast<uint16_t>(F[1]),
                                                 static_cast<uint16_t>(F[2]));
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>((hw * lum + F[c] * (255 - hw)) / 255);
                d[3] = m_alphaSquare[static_cast<size_t>(f)];
            }
            plane[x] = d[3];
        }
    }
    return 1;
}

// Recomputes colour and alpha near edges from mean foreground and background colours in a window
// of 2r + 1 pixels a side. Sliding column sums make the cost per pixel independent of the radius.
// Colours come from src and classes from m_alpha, so pixels already rewritten in dst do not
// influence their neighbours.
int CChromakey::RefineEdges(const PixelBuffer16& src, PixelBuffer16& dst)
{
    const int32_t w = src.width, h = src.height, r = params.edgeRadius;
    MaskBuffer8 a8, e8;
    if (!a8.Create(w, h)) return 0;
    for (size_t i = 0; i < a8.size; ++i) a8.pixels[i] = static_cast<uint8_t>(m_alpha.pixels[i] >> 8);
    if (!ShrinkMask(&a8, &e8, 1, false)) return 0;
    // An empty result becomes an all-zero mask. Every foreground weight is then 0 and no pixel is
    // changed.
    if (!e8.HasPixels()) {
        if (!e8.Create(w, h)) return 0;
        std::memset(e8.pixels, 0, e8.size);
    }
    if (w < 2 * r + 1) return 1;  // no pixel lies r away from both sides
    const uint64_t big = std::max(w, h) + r > kBigSide ? 1 : 0;
    const size_t n = static_cast<size_t>(w);

    return RunRows(this, h, [&](int32_t first, int32_t end) {
        // Column sums over the window's rows: background count and colour,
        // foreground weight and weighted colour.
        std::vector<uint64_t> col(n * 8, 0);
        // Adds or removes one image row in the column sums. Rows beyond the image are clamped to
        // the border row, which then counts several times: at y = 0 with r = 3, row 0 is added
        // four times. Removal clamps the same way, so exactly what was added comes out again.
        const auto addRow = [&](int32_t row, bool add) {
            const int32_t yy = std::clamp(row, 0, h - 1);
            const uint8_t* a = a8.Row(yy);
            const uint8_t* e = e8.Row(yy);
            const uint16_t* s = src.Row(yy);
            for (size_t x = 0; x < n; ++x) {
                uint64_t* c = col.data() + 8 * x;
                const uint16_t* px = s + 4 * x;
                uint64_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                if (a[x] < kBackgroundBelow) {
                    v[0] = 1;
                    v[1] = px[0];
                    v[2] = px[1];
                    v[3] = px[2];
                }
                if (a[x] > kForegroundAbove) {
                    v[4] = e[x];
                    v[5] = static_cast<uint64_t>(e[x]) * px[0];
                    v[6] = static_cast<uint64_t>(e[x]) * px[1];
                    v[7] = static_cast<uint64_t>(e[x]) * px[2];
                }
                for (int k = 0; k < 8; ++k) c[k] = add ? c[k] + v[k] : c[k] - v[k];
            }
        };
        // Each chunk sums its first window afresh, so chunks do not depend on one another.
        for (int32_t k = first - r; k <= first + r; ++k) addRow(k, true);
        for (int32_t y = first; y < end; ++y) {
            if (y > first) {
                addRow(y - r - 1, false);
                addRow(y + r, true);
            }
            uint64_t win[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            // The first window is centred on x = r. Columns are not clamped as rows are, so pixels
            // within r of the left or right side keep their values from the banded pass.
            for (int32_t x = 0; x < 2 * r + 1; ++x)
                for (int k = 0; k < 8; ++k) win[k] += col[8 * static_cast<size_t>(x) + k];
            const uint8_t* a = a8.Row(y);
            const uint16_t* s = src.Row(y);
            uint16_t* d = dst.Row(y);
            for (int32_t x = r; x < w - r; ++x) {
                // Slides the window by one column. The unsigned difference may wrap round, but the
                // sum is still right because the wrap cancels in the addition.
                if (x > r)
                    for (int k = 0; k < 8; ++k)
                        win[k] += col[8 * static_cast<size_t>(x + r) + k] - col[8 * static_cast<size_t>(x - r - 1) + k];
                if (a[x] <= kRefineAbove) continue;
                const uint64_t bgCount = big + win[0];
                const uint64_t fgWeight = win[4];
                // Needs some foreground weight and at least one real background pixel; the seeded
                // key colour alone is not enough.
                if (fgWeight <= 1 || bgCount <= big) continue;
                uint16_t fg[3], bg[3];
                for (int c = 0; c < 3; ++c) {
                    fg[c] = static_cast<uint16_t>(win[5 + c] / fgWeight);
                    bg[c] = static_cast<uint16_t>((big * m_key[static_cast<size_t>(c)] + win[1 + c]) / bgCount);
                }
                const uint16_t* px = s + 4 * static_cast<size_t>(x);
                const double O = ColourDistance(fg, bg);
                const double U = ColourDistance(px, bg);
                const double S = ColourDistance(px, fg);
                double p = 0.0;
                if (O >= 0.01 && U >= 0.01) {
                    // By the law of cosines, W is the cosine of the angle at bg between the
                    // directions to fg and to the pixel. It is 1 when the pixel lies straight
                    // between them.
                    const double W = (U * U + O * O - S * S) / (2.0 * O * U);
                    // Blends the projected position on the line from bg to fg with the plain ratio
                    // U / O, then stretches it by 1.3 about the middle. With O = 100, U = 80 and S
                    // = 20, W is 1 and p = 0.3 x 1.3 + 0.5 = 0.89. Blended values below about
                    // 0.115 end at 0, those above about 0.885 at 1.
                    p = ((W * U * W) / O + (1.0 - W) * U / O - 0.5) * 1.3 + 0.5;
                    p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
                }
                uint16_t* out = d + 4 * static_cast<size_t>(x);
                for (int c = 0; c < 3; ++c) out[c] = fg[c];
                // Alpha can only fall here, whereas the colour is replaced by the foreground mean
                // in either case.
                out[3] = std::min<uint16_t>(out[3], static_cast<uint16_t>(p * 65535.0));
            }
        }
        return 1;
    }, 16);
}

// Blurs a copy of the whole image but takes back only its alpha, so the colours stay sharp. A
// sigma of 0 skips the step.
int CChromakey::Feather(PixelBuffer16& dst)
{
    if (params.featherSigma == 0) return 1;
    PixelBuffer16 blurred;
    CGaussBlur blur;
    blur.SetParent(this, 80, 100);
    if (!blur.Blur(params.featherSigma, &dst, &blurred) || blurred.count != dst.count) return 0;
    for (size_t i = 0; i < dst.count; ++i) dst.pixels[4 * i + 3] = blurred.pixels[4 * i + 3];
    return 1;
}

// Hands the alpha to the matting step as bytes, with the nearly transparent and nearly opaque
// pixels marked as fixed, and reads the result from the same mask. The low byte is lost on the
// way: an alpha of 30000 goes in as 117 and, if left unchanged, returns as 117 x 257 = 30069.
int CChromakey::RefineMatte(const PixelBuffer16& src, PixelBuffer16& dst)
{
    MaskBuffer8 alpha, fixed;
    if (!alpha.Create(dst.width, dst.height) || !fixed.Create(dst.width, dst.height)) return 0;
    for (size_t i = 0; i < dst.count; ++i) {
        const uint8_t a = static_cast<uint8_t>(dst.pixels[4 * i + 3] >> 8);
        alpha.pixels[i] = a;
        fixed.pixels[i] = a < kFixedBelow || a > kFixedAbove ? 255 : 0;
    }
    CLaplasianMattingOptimize matting;
    matting.SetParent(this, 0, 0);
    matting.params.image = &src;
    matting.params.smallWindows = 0;
    matting.params.alpha = &alpha;
    matting.params.fixed = &fixed;
    matting.params.sweeps = kMattingSweeps;
    if (!matting.Run()) return 0;
    for (size_t i = 0; i < dst.count; ++i) dst.pixels[4 * i + 3] = static_cast<uint16_t>(alpha.pixels[i] * 257);
    return 1;
}

// Expands the 256 curve points to a table for all 16-bit alphas by linear interpolation, with
// points 257 apart so that point 255 falls on 65535. The two weights sum to 257, which also scales
// the value to 16 bits: points 100 and 102 at indices 100 and 101 give 100 x 129 + 102 x 128 =
// 25956 at k = 25828.
void CChromakey::ApplyCurve(PixelBuffer16& dst)
{
    std::vector<uint16_t> table(65536);
    const auto& c = params.curve;
    for (int32_t i = 0; i < 255; ++i) {
        // Neighbouring spans both write their shared end point, with the same value.
        for (int32_t k = 257 * i; k <= 257 * (i + 1); ++k) {
            const int64_t v = static_cast<int64_t>(c[static_cast<size_t>(i)]) * (257 * (i + 1) - k) +
                              static_cast<int64_t>(c[static_cast<size_t>(i) + 1]) * (k - 257 * i);
            table[static_cast<size_t>(k)] = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535));
        }
    }
    for (size_t i = 0; i < dst.count; ++i) dst.pixels[4 * i + 3] = table[dst.pixels[4 * i + 3]];
}
