/*
 * Takes noise out of an image held as Y, Cb and Cr: luma by averaging similar patches nearby,
 * chroma by averaging similar pixels of a half-size copy. Run converts the source into m_work, and
 * Prepare then smooths the luma along edges and puts an edge value into m_work's fourth channel.
 * BuildSearchPlane freezes luma and edge values into m_pairs, which FilterAt searches while it
 * rewrites m_work's luma in place. The chroma pass has to follow the luma pass, as it replaces
 * both m_luma and m_work. Two separate functions estimate an image's noise and turn it into a
 * strength.
 */
#include "algorithms/repair/CNoiseReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithms/geometry/CImageSize.h"
#include "core/pixels/ColorTables.h"

namespace {

// The patch side in pixels. RowDistance is written for exactly five pixels of two values each, so
// this number cannot change without it.
constexpr int32_t kPatch = 5;
// Above any patch distance, which is at most 5 rows x 10 values x 65535 = 3,276,750, so nothing is
// rejected until the candidate list is full.
constexpr uint32_t kNoBound = 0x7FFFFFFF;

// Halves a plane: every value the mean of its 2 x 2 block.
int HalvePlane(const PlaneBuffer16& src, PlaneBuffer16& dst)
{
    // An odd last column or row is dropped, so 2 * x + 1 and 2 * y + 1 stay inside the source.
    const int32_t w = src.width / 2, h = src.height / 2;
    if (!dst.Create(w, h)) return 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* a = src.Row(2 * y);
        const uint16_t* b = src.Row(2 * y + 1);
        uint16_t* out = dst.Row(y);
        for (int32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint16_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) >> 2);
    }
    return 1;
}

// The distance of one patch row: ten interleaved luma and edge values of
// the reference against those of a candidate.
inline uint32_t RowDistance(const uint16_t* ref, const uint16_t* cand)
{
#if defined(__SSE2__)
    // The vector part covers the first eight values and the last two are added one by one, so no
    // more than ten values are read from either row.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cand));
    // Saturating subtraction gives 0 where the result would be negative, so the OR of both
    // directions is the absolute difference of unsigned values.
    const __m128i d = _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    const __m128i z = _mm_setzero_si128();
    __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(d, z), _mm_unpackhi_epi16(d, z));
    // Folds the four 32-bit sums into the lowest one: first the halves are swapped and added, then
    // the neighbours.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum)) + static_cast<uint32_t>(std::abs(ref[8] - cand[8])) +
           static_cast<uint32_t>(std::abs(ref[9] - cand[9]));
#else
    uint32_t sum = 0;
    for (int i = 0; i < 10; ++i) sum += static_cast<uint32_t>(std::abs(ref[i] - cand[i]));
    return sum;
#endif
}

}  // namespace

// Brings the parameters into the range the filter works with: the length is fixed at 20 whatever
// was set, and a style other than 0 or 2 becomes 1.
void CNoiseReduction::Normalise(NoiseReductionParams& p)
{
    p.length = 20;
    p.strength = std::clamp(p.strength, 0, 100);
    if (p.style != 0 && p.style != 2) p.style = 1;
}

// Turns strength and style into the numbers the passes use. Strength 50 gives 6 candidates (if
// kMaxCandidates allows), chroma radius 6, chroma limit 10000 and edge strength 70. The strength
// is clamped here again, so the function does not depend on Normalise having run.
NoiseSettings CNoiseReduction::Derive(const NoiseReductionParams& p)
{
    const int32_t s = std::clamp(p.strength, 0, 100);
    NoiseSettings n;
    n.candidates = std::min(s / 10 + 1, kMaxCandidates);
    n.chromaRadius = s / 15 + 3;
    n.chromaLimit = s * 140 + 3000;
    n.edgeStrength = s * 60 / 100 + 40;
    // The exclusion is a city-block distance: 1 leaves out the patch itself and its four direct
    // neighbours, 0 only the patch itself. The tile margin is the rim of the 5 x 5 patch that is
    // compared but not written: 2 leaves the centre pixel, 1 the inner 3 x 3.
    switch (p.style) {
    case 0:
        n.searchRadius = 3;
        n.tileMargin = 2;
        n.exclusion = 1;
        n.halfPlanes = false;
        break;
    case 2:
        n.searchRadius = 2;
        n.tileMargin = 2;
        n.exclusion = 0;
        n.halfPlanes = true;
        break;
    default:
        n.searchRadius = 4;
        n.tileMargin = 1;
        n.exclusion = 1;
        n.halfPlanes = false;
        break;
    }
    return n;
}

void CNoiseReduction::SetPatchState(const NoiseSettings& s, PixelBuffer16&& work, PlaneBuffer16&& luma,
                                    PlaneBuffer16&& edge)
{
    m_settings = s;
    m_work = std::move(work);
    m_luma = std::move(luma);
    m_edge = std::move(edge);
    BuildSearchPlane();
}

// Interleaves luma and edge into one plane of double width, so the patch row at column x starts at
// 2 * x and RowDistance can read it in one piece. It is a snapshot: it has to be built again
// whenever m_luma or m_edge changes.
int CNoiseReduction::BuildSearchPlane()
{
    const int32_t w = m_luma.width, h = m_luma.height;
    if (m_edge.width != w || m_edge.height != h || !m_pairs.Create(2 * w, h)) return 0;
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
            const uint16_t* l = m_luma.Row(y);
            const uint16_t* e = m_edge.Row(y);
            uint16_t* p = m_pairs.Row(y);
            for (int32_t x = 0; x < w; ++x) {
                p[2 * x] = l[x];
                p[2 * x + 1] = e[x];
            }
        }
        return 1;
    }, 16);
}

// Runs the whole filter on m_work and writes to the destination only at the end, so the source can
// still supply the alpha. Returns 1 when filtered or merely copied, 0 on failure or cancel.
int CNoiseReduction::Run()
{
    ReadBlock();
    Normalise(params);
    SetProgress(1);
    m_settings = Derive(params);

    PixelBuffer16* dst = InPlaceImages();
    if (!dst) return 0;
    const PixelBuffer16& src = *Source();
    // Filtering needs both sides to reach kMinSide and at least one to reach kMinFilteredSide; a
    // smaller image is passed on unchanged and counts as a success.
    if ((src.width < kMinFilteredSide && src.height < kMinFilteredSide) || src.width < kMinSide ||
        src.height < kMinSide)
        return dst == &src || dst->CopyFrom(src) ? 1 : 0;

    // A failed or cancelled run leaves the destination the source's copy.
    const auto stopped = [&] {
        CheckCancel();  // records a cancel that ended a nested pass
        if (dst != &src) dst->CopyFrom(src);
        return 0;
    };
    const size_t w = static_cast<size_t>(src.width);
    // The working image and its luma plane.
    if (!m_work.Create(src.width, src.height) || !m_luma.Create(src.width, src.height)) return stopped();
    // After the conversion channel 0 holds Cr, channel 1 Cb and channel 2 Y. The copied alpha in
    // channel 3 is soon overwritten with edge values by Prepare.
    if (!RunRows(this, src.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint16_t* p = m_work.Row(y);
                std::memcpy(p, src.Row(y), w * PixelBuffer16::kBytesPerPixel);
                ConvertToYCbCr16(p, w);
                uint16_t* l = m_luma.Row(y);
                for (size_t x = 0; x < w; ++x) l[x] = p[4 * x + 2];
            }
            return 1;
        }, 16))
        return stopped();

    if (!Prepare(m_luma, m_edge)) return stopped();
    // Only the planes that are searched get halved. m_work keeps its full-size luma and edge
    // values, so full-size reference patches are compared with patches of the calmer, averaged
    // planes.
    if (m_settings.halfPlanes) {
        PlaneBuffer16 halfLuma, halfEdge;
        if (!HalvePlane(m_luma, halfLuma) || !HalvePlane(m_edge, halfEdge)) return stopped();
        m_luma = std::move(halfLuma);
        m_edge = std::move(halfEdge);
    }
    if (!BuildSearchPlane() || CheckCancel()) return stopped();
    SetProgress(5);

    // With skipLuma set the luma still comes out averaged along its edges, because Prepare has
    // already written it into m_work.
    if (!params.skipLuma) {
        PushProgressRange(5, params.chroma ? 60 : 90);
        const int ok = LumaPass();
        PopProgressRange();
        if (!ok) return stopped();
    }
    if (params.chroma) {
        SetProgress(60);
        if (!ChromaPass()) return stopped();
    }

    // The result: Y, Cb and Cr back to RGB into the destination, whose
    // alpha is the source's.
    if (dst != &src && !dst->Create(src.width, src.height)) return stopped();
    if (!RunRows(this, src.height, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                const uint16_t* s = m_work.Row(y);
                const uint16_t* a = src.Row(y);
                uint16_t* d = dst->Row(y);
                for (size_t x = 0; x < w; ++x) {
                    d[4 * x] = s[4 * x];
                    d[4 * x + 1] = s[4 * x + 1];
                    d[4 * x + 2] = s[4 * x + 2];
                    // The fourth channel of m_work no longer holds the alpha, so it is taken from
                    // the source. In place both pointers meet at the same pixel, and the value is
                    // simply kept.
                    d[4 * x + 3] = a[4 * x + 3];
                }
                ConvertFromYCbCr16(d, w);
            }
            return 1;
        }, 16))
        return stopped();
    SetProgress(100);
    return 1;
}

// Works in two passes over the rows. The first finds for each inner pixel the strongest of four
// brightness differences and its direction; the second averages along that direction. They cannot
// be merged, since the second reads direction codes of neighbouring rows, which another thread may
// handle.
int CNoiseReduction::Prepare(PlaneBuffer16& luma, PlaneBuffer16& edge)
{
    const int32_t w = luma.width, h = luma.height;
    // The averages are read from this copy, so a pixel already smoothed does not feed into the
    // next one and the order of the rows does not matter.
    PlaneBuffer16 copy;
    if (!copy.CopyFrom(luma) || !edge.Create(w, h)) return 0;
    std::vector<uint8_t> code;
    try {
        code.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Results also go into m_work, but only when the plane has its size, since the same
    // coordinates are used for both.
    const bool intoWork = m_work.width == w && m_work.height == h;
    const auto codeAt = [&](int32_t x, int32_t y) { return code[static_cast<size_t>(y) * w + x]; };

    // Edge values and direction codes; the frame gets edge 0 and no code.
    if (!RunRows(this, h, [&](int32_t first, int32_t end) {
            for (int32_t y = first; y < end; ++y) {
                uint16_t* e = edge.Row(y);
                if (y == 0 || y == h - 1) {
                    std::memset(e, 0, static_cast<size_t>(w) * 2);
                    if (intoWork)
                        for (int32_t x = 0; x < w; ++x) m_work.At(x, y)[3] = 0;
                    continue;
                }
                const uint16_t* up = copy.Row(y - 1);
                const uint16_t* mid = copy.Row(y);
                const uint16_t* dn = copy.Row(y + 1);
                uint8_t* c = &code[static_cast<size_t>(y) * w];
                e[0] = e[w - 1] = 0;
                for (int32_t x = 1; x < w - 1; ++x) {
                    const int32_t TL = up[x - 1], T = up[x], TR = up[x + 1];
                    const int32_t L = mid[x - 1], R = mid[x + 1];
                    const int32_t BL = dn[x - 1], B = dn[x], BR = dn[x + 1];
                    // The differences across the pixel: top against bottom, left against right,
                    // and the two diagonals. The largest one crosses the edge, so the edge runs at
                    // right angles to it: a strong top-bottom difference means a horizontal edge,
                    // code 1.
                    const int32_t d[4] = {std::abs((TL + T + TR) - (BL + B + BR)), std::abs((TL + L + BL) - (TR + R + BR)),
                                          std::abs((L + TL + T) - (R + BR + B)), std::abs((R + TR + T) - (L + BL + B))};
                    int32_t best = 0;
                    // A tie keeps the lower code, so a flat area gets code 1 with edge value 0.
                    // Inner pixels thus have a code from 1 to 4, and 0 marks the frame.
                    for (int32_t k = 1; k < 4; ++k)
                        if (d[k] > d[best]) best = k;
                    // A difference of three-pixel sums can reach 3 x 65535 = 196605 and has to be
                    // cut to fit 16 bits.
                    e[x] = static_cast<uint16_t>(std::min(65535, d[best]));
                    c[x] = static_cast<uint8_t>(best + 1);
                }
                if (intoWork) {
                    uint16_t* p = m_work.Row(y);
                    for (int32_t x = 0; x < w; ++x) p[4 * x + 3] = e[x];
                }
            }
            return 1;
        }, 8))
        return 0;

    // Each inner pixel averaged with its neighbours along the edge, leaving
    // out a neighbour whose own direction crosses this one.
    static constexpr int32_t kAlong[5][4] = {
        {0, 0, 0, 0},     // no code
        {-1, 0, 1, 0},    // code 1: left and right
        {0, -1, 0, 1},    // code 2: above and below
        {1, -1, -1, 1},   // code 3: above-right and below-left
        {-1, -1, 1, 1},   // code 4: above-left and below-right
    };
    // The direction at right angles to each code. A neighbour on the frame has code 0, which
    // matches none of these for codes 1 to 4, so it is included in the average.
    static constexpr uint8_t kCrossing[5] = {255, 2, 1, 4, 3};
    return RunRows(this, h, [&](int32_t first, int32_t end) {
        for (int32_t y = std::max(first, 1); y < std::min(end, h - 1); ++y) {
            uint16_t* out = luma.Row(y);
            for (int32_t x = 1; x < w - 1; ++x) {
                const uint8_t c = codeAt(x, y);
                int32_t sum = copy.Row(y)[x], n = 1;
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t nx = x + kAlong[c][2 * k], ny = y + kAlong[c][2 * k + 1];
                    if (c == 0 || codeAt(nx, ny) == kCrossing[c]) continue;
                    sum += copy.Row(ny)[nx];
                    ++n;
                }
                out[x] = static_cast<uint16_t>(sum / n);
                if (intoWork) m_work.At(x, y)[2] = out[x];
            }
        }
        return 1;
    }, 8);
}

// Filters one patch position, given in full-size coordinates. The reference comes from m_work and
// includes what earlier overlapping positions wrote, while the candidates come from the unchanging
// m_pairs and m_luma. The result therefore depends on the order of the positions, and two threads
// must not work on overlapping patches.
int CNoiseReduction::FilterAt(int32_t x, int32_t y)
{
    const NoiseSettings& s = m_settings;
    const int32_t u = s.halfPlanes ? x / 2 : x, v = s.halfPlanes ? y / 2 : y;
    const int32_t M = s.searchRadius;
    // The upper limits are exclusive, so a radius of 4 covers offsets -4 to 3: 64 positions away
    // from the borders, of which an exclusion of 1 leaves 59.
    const int32_t yLo = std::max(0, v - M), yHi = std::min(m_luma.height - kPatch, v + M);
    const int32_t xLo = std::max(0, u - M), xHi = std::min(m_luma.width - kPatch, u + M);

    // The reference patch as rows of interleaved luma and edge values
    // (padded so that a row reads as one 16-byte block).
    uint16_t ref[kPatch][16];
    for (int32_t k = 0; k < kPatch; ++k) {
        const uint16_t* p = m_work.At(x, y + k);
        for (int32_t i = 0; i < kPatch; ++i) {
            ref[k][2 * i] = p[4 * i + 2];
            ref[k][2 * i + 1] = p[4 * i + 3];
        }
    }

    const int32_t K = std::clamp(s.candidates, 1, kMaxCandidates);
    uint32_t dist[kMaxCandidates];
    int32_t at[kMaxCandidates][2];
    int32_t n = 0;
    uint32_t bound = kNoBound;
    // Keeps the K nearest patches sorted by distance. Once the list is full its last distance
    // becomes the bound, so a poor candidate is dropped after a few rows, and one that only equals
    // the bound does not replace an earlier find.
    for (int32_t cy = yLo; cy < yHi; ++cy) {
        for (int32_t cx = xLo; cx < xHi; ++cx) {
            if (std::abs(cx - u) + std::abs(cy - v) <= s.exclusion) continue;
            uint32_t d = 0;
            bool rejected = false;
            for (int32_t k = 0; k < kPatch && !rejected; ++k) {
                d += RowDistance(ref[k], m_pairs.Row(cy + k) + 2 * cx);
                rejected = d > bound;
            }
            if (rejected || d >= bound) continue;
            // After the entries of equal distance; an entry pushed past the
            // end drops out.
            int32_t pos = n;
            while (pos > 0 && dist[pos - 1] > d) --pos;
            if (pos >= K) continue;
            const int32_t last = std::min(n, K - 1);
            for (int32_t j = last; j > pos; --j) {
                dist[j] = dist[j - 1];
                at[j][0] = at[j - 1][0];
                at[j][1] = at[j - 1][1];
            }
            dist[pos] = d;
            at[pos][0] = cx;
            at[pos][1] = cy;
            if (n < K) ++n;
            if (n == K) bound = dist[K - 1];
        }
    }
    // No candidate fits, so the pixels stay as they are. With half planes this happens near the
    // right border: for a width of 100 and x = 94, u is 47 and both xLo and xHi are 45.
    if (n == 0) return 0;

    // Weights fall linearly with distance. For distances 1000 and 3000, T is 4001 and the weights
    // are 31 and 11. Since T exceeds the largest distance, each weight is at least 1 and the
    // division by W is valid.
    const int64_t T = static_cast<int64_t>(dist[0]) + dist[n - 1] + 1;
    int64_t weight[kMaxCandidates];
    int64_t W = 0;
    for (int32_t j = 0; j < n; ++j) {
        weight[j] = (T - dist[j]) / 100 + 1;
        W += weight[j];
    }
    // The pixel's own value counts as much as the best match; in the example above W becomes 31 +
    // 11 + 31 = 73.
    W += weight[0];
    const int64_t S = s.edgeStrength;
    const int32_t C = s.tileMargin;
    for (int32_t j = C; j <= kPatch - 1 - C; ++j) {
        uint16_t* row = m_work.Row(y + j);
        for (int32_t i = C; i <= kPatch - 1 - C; ++i) {
            uint16_t* p = row + 4 * static_cast<size_t>(x + i);
            const int64_t V = p[2], E = p[3];
            int64_t sum = V * weight[0];
            for (int32_t e = 0; e < n; ++e) sum += weight[e] * m_luma.Row(at[e][1] + j)[at[e][0] + i];
            const int64_t mean = static_cast<uint16_t>(sum / W);
            // Flat pixels take the full mean, and strong edges only S percent of the way to it.
            // With S = 70, E = 0 gives f = 100, E = 5120 gives k = 128 and f = 85, and from E =
            // 10240 on k is 0 and f is 70.
            const int64_t k = std::clamp<int64_t>(256 - E / 40, 0, 256);
            const int64_t f = ((256 - k) * S + 100 * k) >> 8;
            p[2] = static_cast<uint16_t>(std::clamp<int64_t>(V + f * (mean - V) / 100, 0, 65535));
        }
    }
    return 1;
}

int CNoiseReduction::LoadBand(BandTask*, PixelBuffer16* sourceBand, PixelBuffer16* destBand)
{
    // A token buffer: the band reads and writes the working image itself.
    return sourceBand && destBand && sourceBand->Create(1, 1) ? 1 : 0;
}

// Nothing is left to store, because FilterAt has written its results straight into m_work.
void CNoiseReduction::StoreBand(PixelBuffer16*, int32_t, int32_t, int32_t) {}

// Filters the positions whose whole patch lies within the band, so bands running at once neither
// read nor write each other's rows of m_work. With a step of 3 and a band of rows 0 to 99, the
// last position is row 93; row 96 would reach row 100 and is left to LumaPass.
int CNoiseReduction::ProcessBand(BandTask* task)
{
    if (!task) return 0;
    const int32_t P = Step();
    const int32_t last = m_work.height - kPatch;  // positions lie above it
    const int32_t xEnd = m_work.width - kPatch;
    for (int32_t y = task->innerFirst; y < task->innerEnd && y < last; y += P) {
        if (y + kPatch > task->innerEnd) break;  // straddles the seam: after the bands
        for (int32_t x = 0; x < xEnd; x += P) FilterAt(x, y);
        if (CheckCancel()) return 0;
    }
    return 1;
}

// Runs the bands first and then the positions left over at their seams, whose patches reach into
// the rows of the next band and so have to wait until that band is finished.
int CNoiseReduction::LumaPass()
{
    if (!PrepareBands(6, 0)) return 0;
    const std::vector<BandTask> bands = BandTasks();
    if (!RunBands(this) || WasCancelled()) return 0;

    // The positions whose patch crosses the end of a band, band by band.
    // Each seam's positions run in row order; seams lie far apart (a band
    // is many rows high), so they touch disjoint rows and may run at once.
    const int32_t P = Step();
    const int32_t last = m_work.height - kPatch;
    const int32_t xEnd = m_work.width - kPatch;
    std::vector<int32_t> seams;  // pairs: first position row across the seam, end of the band
    for (const BandTask& b : bands) {
        // Has to walk the same positions as ProcessBand, with the same start, step and limit;
        // otherwise some would be filtered twice or not at all.
        for (int32_t y = b.innerFirst; y < b.innerEnd && y < last; y += P) {
            if (y + kPatch <= b.innerEnd) continue;
            seams.push_back(y);
            seams.push_back(b.innerEnd);
            break;
        }
    }
    const int32_t count = static_cast<int32_t>(seams.size() / 2);
    return RunRows(this, count, [&](int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i) {
            const int32_t bandEnd = seams[2 * static_cast<size_t>(i) + 1];
            for (int32_t y = seams[2 * static_cast<size_t>(i)]; y < bandEnd && y < last; y += P)
                for (int32_t x = 0; x < xEnd; x += P) FilterAt(x, y);
        }
        return 1;
    });
}

// Smooths Cb and Cr at half size, where the window covers more of the picture for less work, then
// scales them up and puts the full-size luma back. It uses up the state of the luma pass: FilterAt
// cannot run afterwards without new planes.
int CNoiseReduction::ChromaPass()
{
    const int32_t W2 = m_work.width / 2, H2 = m_work.height / 2;
    CImageSize resize;
    resize.SetParent(this, 0, 0);
    PixelBuffer16 half;
    if (!resize.ResizeBCSpline(&m_work, &half, W2, H2, CImageSize::kSplineB, CImageSize::kSplineC)) return 0;
    if (CheckCancel()) return 0;
    SetProgress(70);
    // The filtered luma is saved here because scaling up later overwrites m_work. The Cb and Cr
    // copies keep the unfiltered values, so the loop can write into half while other rows still
    // read their neighbours; the luma in half is not changed.
    if (!m_luma.FromChannel(m_work, 2) || !m_cb.FromChannel(half, 1) || !m_cr.FromChannel(half, 0)) return 0;

    const int32_t R = m_settings.chromaRadius;
    const int32_t limit = m_settings.chromaLimit;
    if (!RunRows(this, H2, [&](int32_t first, int32_t end) {
            for (int32_t row = first; row < end; ++row) {
                uint16_t* out = half.Row(row);
                const int32_t r0 = std::max(0, row - R), r1 = std::min(H2, row + R + 1);
                for (int32_t col = 0; col < W2; ++col) {
                    uint16_t* p = out + 4 * static_cast<size_t>(col);
                    const int32_t Y = p[2], cb = p[1], cr = p[0];
                    // A nearly grey pixel is compared as if it were exactly neutral, so a slight
                    // colour cast from noise does not draw in neighbours with the same cast.
                    const int32_t refCb = std::abs(cb - 32768) < 2000 ? 32768 : cb;
                    const int32_t refCr = std::abs(cr - 32768) < 2000 ? 32768 : cr;
                    // Neighbours must lie within 5 percent of the pixel's luma. Below a luma of 20
                    // this is 0, no neighbour passes, and the pixel keeps its chroma.
                    const int32_t near = Y / 20;
                    // The count starts at 1 with the pixel itself, so the division below is valid
                    // even when no neighbour passes.
                    int64_t sumCb = cb, sumCr = cr, count = 1;
                    const int32_t c0 = std::max(0, col - R), c1 = std::min(W2, col + R + 1);
                    // Every second row and column is sampled, a quarter of the work: a radius of 6
                    // takes 7 x 7 = 49 samples away from the borders.
                    for (int32_t wy = r0; wy < r1; wy += 2) {
                        const uint16_t* hy = half.Row(wy);
                        const uint16_t* wcb = m_cb.Row(wy);
                        const uint16_t* wcr = m_cr.Row(wy);
                        for (int32_t wx = c0; wx < c1; wx += 2) {
                            if (std::abs(hy[4 * static_cast<size_t>(wx) + 2] - Y) >= near) continue;
                            if (std::abs(wcr[wx] - refCr) + std::abs(wcb[wx] - refCb) >= limit) continue;
                            sumCb += wcb[wx];
                            sumCr += wcr[wx];
                            ++count;
                        }
                    }
                    p[1] = static_cast<uint16_t>(sumCb / count);
                    p[0] = static_cast<uint16_t>(sumCr / count);
                }
            }
            return 1;
        }, 8))
        return 0;

    SetProgress(90);
    if (!resize.ResizeBilinear(&half, &m_work, m_work.width, m_work.height)) return 0;
    const size_t w = static_cast<size_t>(m_work.width);
    // Only the chroma of the enlarged image is wanted; its luma went through half size and lost
    // detail, so the saved full-size luma replaces it.
    for (int32_t y = 0; y < m_work.height; ++y) {
        uint16_t* p = m_work.Row(y);
        const uint16_t* l = m_luma.Row(y);
        for (size_t x = 0; x < w; ++x) p[4 * x + 2] = l[x];
    }
    return 1;
}

// Returns the noise sigma on the 8-bit scale, or -1 when there is no estimate: no pixels, a side
// under 96, or a channel in which each sampled window touches black or white.
double EstimateNoiseSigma(const PixelBuffer16& image)
{
    // Each colour channel, as the 8-bit sRGB values a photo is seen in, is
    // filtered with the 3 x 3 mask 1 -2 1 / -2 4 -2 / 1 -2 1, which takes
    // out flat areas and ramps and leaves noise of sigma s with a spread of
    // 6s.  The median of its magnitudes is 0.6745 x 6s for Gaussian noise
    // and, being a median, is hardly moved by the edges and texture of the
    // other half of the pixels (a plain mean over the picture's flattest
    // windows read the picture's own shading as noise).  Windows that touch
    // black or white are left out: clipped noise is no longer Gaussian.  The
    // result is the middle one of the three channels' estimates.
    const int32_t w = image.width, h = image.height;
    if (!image.HasPixels() || w < 96 || h < 96) return -1.0;
    // Limits the work to about two million windows per channel: a 6000 x 4000 image gives a step
    // of 12 rows.
    const int32_t rowStep = static_cast<int32_t>(
        std::max<int64_t>(1, static_cast<int64_t>(w) * static_cast<int64_t>(h) / 2000000));
    // The mask's coefficients add up to 16 in magnitude, so a response cannot exceed 16 x 255 and
    // fits the histogram.
    constexpr int32_t kBins = 16 * 255 + 1;
    std::vector<uint8_t> rows[3];
    double sigma[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<uint32_t> histogram(kBins, 0);
        uint64_t total = 0;
        for (auto& r : rows) r.resize(static_cast<size_t>(w));
        for (int32_t y = 1; y + 1 < h; y += rowStep) {
            for (int k = 0; k < 3; ++k) {
                const uint16_t* p = image.Row(y - 1 + k) + c;
                for (int32_t x = 0; x < w; ++x) rows[k][static_cast<size_t>(x)] = SrgbEncodeTable[p[4 * x]];
            }
            const uint8_t *a = rows[0].data(), *b = rows[1].data(), *d = rows[2].data();
            for (int32_t x = 1; x + 1 < w; ++x) {
                const int lo = std::min({a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], d[x - 1], d[x], d[x + 1]});
                const int hi = std::max({a[x - 1], a[x], a[x + 1], b[x - 1], b[x], b[x + 1], d[x - 1], d[x], d[x + 1]});
                if (lo == 0 || hi == 255) continue;
                const int v = a[x - 1] + a[x + 1] + d[x - 1] + d[x + 1] - 2 * (a[x] + d[x] + b[x - 1] + b[x + 1]) + 4 * b[x];
                ++histogram[static_cast<size_t>(std::abs(v))];
                ++total;
            }
        }
        if (total == 0) return -1.0;
        // The median magnitude, between the two middle values' bins.
        uint64_t seen = 0;
        // Stops at the first bin where the running count passes half the total: counts of 3, 4 and
        // 3 give bin 1. A bin of 20 then means a sigma of 20 / 4.047, about 4.9.
        int32_t bin = 0;
        while (bin < kBins - 1 && seen + histogram[static_cast<size_t>(bin)] <= total / 2)
            seen += histogram[static_cast<size_t>(bin++)];
        sigma[c] = bin / (0.6745 * 6.0);
    }
    std::sort(sigma, sigma + 3);
    return sigma[1];
}

int32_t EstimateNoiseStrength(const PixelBuffer16& image)
{
    // The strength that gave the best PSNR on photographs with Gaussian
    // noise: about 8 (the least) at sigma 5, 35 at sigma 15, 75 at sigma 30.
    const double sigma = EstimateNoiseSigma(image);
    // Without an estimate a middle strength is used. Otherwise a sigma of 10 gives 22, and an
    // image with no measurable noise still gets 8.
    if (sigma < 0) return 50;
    return std::clamp(static_cast<int32_t>(std::lround(2.8 * sigma - 6.0)), 8, 100);
}
