#pragma once
// Merging aligned shots of one scene into their mean, for less noise.
// Every shot is carried onto the reference's frame through its alignment
// transform, sampled bilinearly and added into an accumulator that keeps,
// per pixel, 32-bit sums of the 8-bit blue, green and red values and the
// number of samples added (so any number of shots fits).  The mean becomes
// the 16-bit working form as an sRGB photo's pixels do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "algorithms/merge/CShakeMap.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

// The transform an alignment gives a shot: a reference point (x, y) lies at
// (t0 x + t1 y + t2, t3 x + t4 y + t5) in the shot.
using AlignTransform = AffineTransform;

// Sums of the samples added at each pixel: blue, green, red, count.
class MergeAccumulator {
public:
    // All zero at width x height; 0 when a size is not positive or the
    // memory cannot be had (the accumulator is then empty).
    int Create(int32_t w, int32_t h);
    void Free();
    bool HasPixels() const { return cells != nullptr; }
    uint32_t* At(int32_t x, int32_t y)
    {
        return cells.get() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
    const uint32_t* At(int32_t x, int32_t y) const
    {
        return cells.get() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }

    int32_t width = 0;
    int32_t height = 0;

private:
    struct Release {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    // 4 a pixel, rows top first.  Taken zeroed from the allocator: a large
    // block comes as fresh pages, so nothing is written before the first shot.
    std::unique_ptr<uint32_t[], Release> cells;
};

// Adds one shot: every accumulator pixel (x, y) whose source point lies
// inside the shot (0 <= sx <= width - 1, 0 <= sy <= height - 1) gets the
// bilinear blend of the four neighbours, with 8-bit fixed-point weights,
// the right and lower neighbours clamped at the shot's last column and row
// (so a shot under the identity covers the whole frame), and its count goes
// up by one.  The rows run as a row pass of `owner` (null: a pass of no
// algorithm).  1 when added; 0 when the shot is not the accumulator's size,
// the transform is not valid, or the pass was cancelled (some rows then
// hold the shot and others not).
int ResampleAffine(MergeAccumulator& accumulator, const PixelBuffer8& image, const AlignTransform& transform,
                   CAlgorithm* owner = nullptr);

// The merged picture: each pixel with n > 0 samples takes the 8-bit mean
// sum / n of each channel, decoded as an sRGB photo is when it opens (the
// sRGB decode table, then the working primaries); pixels with none stay
// black; alpha is opaque everywhere.  1, or 0 when the result cannot be allocated or the
// pass was cancelled.
int FinishMerge(const MergeAccumulator& accumulator, PixelBuffer16& merged, CAlgorithm* owner = nullptr);

// The whole merge as one algorithm run: the shots are loaded one at a time
// through the given loader (on the thread that runs the algorithm), the
// first loaded one fixes the size, shots of another size or with an invalid
// transform are left out, and the rest are added.  Progress: 90 x (i + 1) /
// count after shot i, the finishing pass to 100.  Cancel stops it between
// and inside the passes.
class CResampleAffine : public CAlgorithm {
public:
    // Loads shot `index` at full size; 1 or 0.
    using ShotLoader = std::function<int(size_t index, PixelBuffer8& image)>;

    enum class Status {
        kNotRun,
        kMerged,      // two or more shots went into the result
        kTooFew,      // fewer than two shots could be merged
        kLoadFailed,  // shot FailedIndex() could not be loaded
        kNoMemory,    // the accumulator or the result could not be allocated
        kCancelled,
    };

    // The transforms stay the caller's and must outlive Run.
    void SetJob(size_t count, ShotLoader loader, const AlignTransform* transforms);
    // 0 only when cancelled or out of memory; a load failure or too few
    // merged shots end the run with 1 and say so in Outcome().
    int Run() override;

    Status Outcome() const { return m_status; }
    size_t FailedIndex() const { return m_failedIndex; }
    size_t MergedCount() const { return m_merged; }
    // The merged picture (after kMerged); the caller may take it.
    PixelBuffer16& Merged() { return m_result; }

private:
    size_t m_count = 0;
    ShotLoader m_loader;
    const AlignTransform* m_transforms = nullptr;
    Status m_status = Status::kNotRun;
    size_t m_failedIndex = 0;
    size_t m_merged = 0;
    PixelBuffer16 m_result;
};
