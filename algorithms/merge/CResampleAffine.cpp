/*
 * Averages a set of aligned shots into one picture. Run loads the shots one by one and hands each
 * to ResampleAffine, which adds its samples to a shared accumulator by a plain copy loop for
 * whole-pixel moves and a bilinear loop otherwise. Each pixel carries its own sample count, so
 * areas that only some shots cover are still averaged correctly. FinishMerge comes last and
 * divides the sums by those counts, row by row. Row passes split the work by accumulator rows, and
 * a chunk writes only its own rows.
 */
#include "algorithms/merge/CResampleAffine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/pixels/ColorTables.h"

namespace {

// Rows a chunk of the passes holds at least.
constexpr int32_t kMinChunkRows = 8;

// A transform that moves by whole pixels only: its offsets, else false.
bool WholePixelShift(const AlignTransform& t, int32_t* dx, int32_t* dy)
{
    const double* m = t.t;
    if (m[0] != 1.0 || m[1] != 0.0 || m[3] != 0.0 || m[4] != 1.0) return false;
    // The bound keeps the casts below within int32_t, and its negated form also turns NaN offsets
    // away.
    if (!(std::fabs(m[2]) < 1e9) || !(std::fabs(m[5]) < 1e9)) return false;
    if (m[2] != std::floor(m[2]) || m[5] != std::floor(m[5])) return false;
    *dx = static_cast<int32_t>(m[2]);
    *dy = static_cast<int32_t>(m[5]);
    return true;
}

// A NaN or infinite coefficient would put every pixel outside the shot, so nothing would be added
// and yet the shot would count as merged; ResampleAffine refuses it first.
bool FiniteTransform(const AlignTransform& t)
{
    for (const double v : t.t)
        if (!std::isfinite(v)) return false;
    return true;
}

// Adds the shot moved by whole pixels to rows first .. end - 1: each sample
// is the shot's pixel itself (the bilinear blend with zero fractions).
void AddShiftedRows(MergeAccumulator& acc, const PixelBuffer8& image, int32_t dx, int32_t dy, int32_t first,
                    int32_t end)
{
    const int64_t w = image.width, h = image.height;
    // Reference columns x with 0 <= x + dx <= w - 1.
    const int64_t x0 = std::max<int64_t>(0, -static_cast<int64_t>(dx));
    // With w = 100, dx = 3 gives columns 0 to 96 and dx = -3 gives 3 to 99. A shift of the full
    // width or more leaves x0 >= x1 and adds nothing. The 64-bit types keep -dx and w - dx from
    // overflowing.
    const int64_t x1 = std::min<int64_t>(acc.width, w - dx);
    if (x0 >= x1) return;
    for (int32_t y = first; y < end; ++y) {
        const int64_t sy = static_cast<int64_t>(y) + dy;
        if (sy < 0 || sy >= h) continue;
        uint32_t* out = acc.At(static_cast<int32_t>(x0), y);
        const uint8_t* in = image.At(static_cast<int32_t>(x0 + dx), static_cast<int32_t>(sy));
        const int64_t n = x1 - x0;
        for (int64_t i = 0; i < n; ++i, out += 4, in += 4) {
            out[0] += in[0];
            out[1] += in[1];
            out[2] += in[2];
            out[3] += 1;
        }
    }
}

// Adds the shot through a general transform to rows first .. end - 1.
void AddTransformedRows(MergeAccumulator& acc, const PixelBuffer8& image, const AlignTransform& transform,
                        int32_t first, int32_t end)
{
    const double* t = transform.t;
    const int32_t w = image.width, h = image.height;
    const double maxX = w - 1.0, maxY = h - 1.0;
    for (int32_t y = first; y < end; ++y) {
        // Computed afresh from y rather than stepped from the row above, so a row's samples do not
        // depend on where its chunk starts.
        const double baseX = t[1] * y + t[2], baseY = t[4] * y + t[5];
        uint32_t* out = acc.At(0, y);
        for (int32_t x = 0; x < acc.width; ++x, out += 4) {
            const double X = t[0] * x + baseX;
            const double Y = t[3] * x + baseY;
            // Written so that a NaN counts as outside.
            if (!(X >= 0.0) || !(X <= maxX) || !(Y >= 0.0) || !(Y <= maxY)) continue;
            // X and Y are not negative here, so the cast is a floor and ix, iy lie inside the
            // shot. X = 2.75 gives ix = 2 and fx = 192.
            const int32_t ix = static_cast<int32_t>(X), iy = static_cast<int32_t>(Y);
            const uint32_t fx = static_cast<uint32_t>((X - ix) * 256.0);
            const uint32_t fy = static_cast<uint32_t>((Y - iy) * 256.0);
            // The last column and row blend with themselves.
            const int32_t ix1 = ix + 1 < w ? ix + 1 : ix, iy1 = iy + 1 < h ? iy + 1 : iy;
            const uint8_t* p00 = image.At(ix, iy);
            const uint8_t* p10 = image.At(ix1, iy);
            const uint8_t* p01 = image.At(ix, iy1);
            const uint8_t* p11 = image.At(ix1, iy1);
            // All four lanes at once (the alpha lane is thrown away).
            uint32_t v[4];
            for (int c = 0; c < 4; ++c) {
                // The two weights sum to 256, so a blend never exceeds 255. For 100 and 200 with
                // fx = 192: (6400 + 38400) >> 8 = 175. Each shift rounds down.
                const uint32_t top = (p00[c] * (256u - fx) + p10[c] * fx) >> 8;
                const uint32_t bottom = (p01[c] * (256u - fx) + p11[c] * fx) >> 8;
                v[c] = (top * (256u - fy) + bottom * fy) >> 8;
            }
            out[0] += v[0];
            out[1] += v[1];
            out[2] += v[2];
            out[3] += 1;
        }
    }
}

}  // namespace

int MergeAccumulator::Create(int32_t w, int32_t h)
{
    Free();
    if (w <= 0 || h <= 0) return 0;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Checked before the multiplication by 4 below, which could otherwise wrap and yield a block
    // too small for the picture.
    if (pixels > SIZE_MAX / (4 * sizeof(uint32_t))) return 0;
    cells.reset(static_cast<uint32_t*>(std::calloc(pixels * 4, sizeof(uint32_t))));
    if (!cells) return 0;
    width = w;
    height = h;
    return 1;
}

void MergeAccumulator::Free()
{
    cells.reset();
    width = height = 0;
}

int ResampleAffine(MergeAccumulator& accumulator, const PixelBuffer8& image, const AlignTransform& transform,
                   CAlgorithm* owner)
{
    if (!accumulator.HasPixels() || !image.HasPixels()) return 0;
    if (image.width != accumulator.width || image.height != accumulator.height) return 0;
    if (!transform.valid || !FiniteTransform(transform)) return 0;
    int32_t dx = 0, dy = 0;
    // Decided once for all rows; dx and dy are meaningful only when this is true.
    const bool shift = WholePixelShift(transform, &dx, &dy);
    return RunRows(
        owner, accumulator.height,
        [&](int32_t first, int32_t end) {
            if (shift)
                AddShiftedRows(accumulator, image, dx, dy, first, end);
            else
                AddTransformedRows(accumulator, image, transform, first, end);
            return 1;
        },
        kMinChunkRows);
}

int FinishMerge(const MergeAccumulator& accumulator, PixelBuffer16& merged, CAlgorithm* owner)
{
    if (!accumulator.HasPixels() || !merged.Create(accumulator.width, accumulator.height)) return 0;
    return RunRows(
        owner, accumulator.height,
        [&](int32_t first, int32_t end) {
            // One row of 8-bit means, local to the chunk so that chunks share no scratch memory.
            std::vector<uint8_t> mean(static_cast<size_t>(accumulator.width) * 4);
            // floor(sum / n) as (sum x r) >> 48 with r = ceil(2^48 / n): exact
            // while sum x n < 2^48, which sums of 8-bit values (at most 255 n)
            // keep for n below 2^20; larger counts divide.  Neighbours mostly
            // share their count, so r is made again only when n changes.
            uint32_t lastCount = 0;
            uint64_t reciprocal = 0;
            for (int32_t y = first; y < end; ++y) {
                const uint32_t* in = accumulator.At(0, y);
                uint8_t* m = mean.data();
                for (int32_t x = 0; x < accumulator.width; ++x, in += 4, m += 4) {
                    const uint32_t n = in[3];
                    // Set ahead of the empty-pixel branch, so pixels without samples are opaque
                    // too.
                    m[3] = 255;
                    if (n == 0) {
                        m[0] = m[1] = m[2] = 0;
                        continue;
                    }
                    if (n >= (1u << 20)) {
                        for (int c = 0; c < 3; ++c) m[c] = static_cast<uint8_t>(std::min(in[c] / n, 255u));
                        continue;
                    }
                    // The initial lastCount of 0 cannot match here, since n == 0 has already been
                    // handled; the first covered pixel therefore sets the reciprocal.
                    if (n != lastCount) {
                        lastCount = n;
                        // Rounding up matters for exact multiples: with n = 3 and a sum of 9, a
                        // reciprocal rounded down would give 2 instead of 3.
                        reciprocal = ((uint64_t{1} << 48) + n - 1) / n;
                    }
                    for (int c = 0; c < 3; ++c)
                        m[c] = static_cast<uint8_t>(std::min<uint64_t>((in[c] * reciprocal) >> 48, 255u));
                }
                // The decode of an sRGB photo, as the shots themselves open.
                ConvertPixels8To16FromSrgb(mean.data(), merged.Row(y), static_cast<size_t>(accumulator.width));
            }
            return 1;
        },
        kMinChunkRows);
}

void CResampleAffine::SetJob(size_t count, ShotLoader loader, const AlignTransform* transforms)
{
    // Without transforms the count becomes 0, so Run reads none and ends as kTooFew.
    m_count = transforms ? count : 0;
    m_loader = std::move(loader);
    m_transforms = transforms;
}

int CResampleAffine::Run()
{
    // Clears what an earlier run left, so the object can be run again.
    m_status = Status::kNotRun;
    m_failedIndex = 0;
    m_merged = 0;
    m_result.Free();
    MergeAccumulator accumulator;
    for (size_t i = 0; i < m_count; ++i) {
        if (CheckCancel()) {
            m_status = Status::kCancelled;
            return 0;
        }
        PixelBuffer8 shot;
        if (!m_loader || !m_loader(i, shot) || !shot.HasPixels()) {
            m_status = Status::kLoadFailed;
            m_failedIndex = i;
            return 1;
        }
        // The first loaded shot sets the size even if its own transform is invalid and it is then
        // left out.
        if (!accumulator.HasPixels() && !accumulator.Create(shot.width, shot.height)) {
            m_status = Status::kNoMemory;
            return 0;
        }
        if (shot.width == accumulator.width && shot.height == accumulator.height && m_transforms[i].valid) {
            if (!ResampleAffine(accumulator, shot, m_transforms[i], this)) {
                // ResampleAffine returns 0 for a refusal as well as for a cancel. After a cancel
                // some rows may already hold the shot, so the whole accumulator is dropped; a
                // refused transform has touched no row.
                if (WasCancelled()) {
                    m_status = Status::kCancelled;
                    return 0;
                }
                continue;  // a transform that cannot be used leaves the shot out
            }
            ++m_merged;
        }
        // Four shots report 22, 45, 67 and 90.
        SetProgress(static_cast<int32_t>(90 * (i + 1) / m_count));
    }
    // Tested before FinishMerge, which would fail on an accumulator that was never created and be
    // reported as kNoMemory.
    if (m_merged < 2) {
        m_status = Status::kTooFew;
        return 1;
    }
    if (!FinishMerge(accumulator, m_result, this)) {
        m_status = WasCancelled() ? Status::kCancelled : Status::kNoMemory;
        // A cancelled pass may have filled only some rows, so no partial picture is kept.
        m_result.Free();
        return 0;
    }
    SetProgress(100);
    m_status = Status::kMerged;
    return 1;
}
