#pragma once
// Small pieces shared by the tone and colour adjustments: clamping, a
// table pass over the colour channels, and the source a run reads.
#include <cstdint>

#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

namespace tonecolor {


inline uint16_t Clamp16(int64_t v)
{
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

inline int64_t ClampRange(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A fresh identity table reshaped once.
inline void ShapedTable(ToneTable& t, uint32_t shape, double a, double b)
{
    BuildToneTable(t, TONE_IDENTITY | shape, 0, a, b);
}

// Blue, green and red of every pixel through their tables (a null table
// leaves that channel); alpha never changes.
void ApplyChannelTables(PixelBuffer16& img, const ToneTable* blue, const ToneTable* green, const ToneTable* red);

// Blue, green and red of the source's rows through their tables into the
// destination's (same size; they may be one image), alpha copied, as a row
// pass of the algorithm (null: a free pass).  Rows of chunks a cancel
// skipped get `fallback`'s rows (when it is another image of that size).
// 1, or 0 when cancelled.
int MapRows(CAlgorithm* algorithm, const PixelBuffer16& src, PixelBuffer16& dst, const ToneTable* blue,
            const ToneTable* green, const ToneTable* red, const PixelBuffer16* fallback);

// Copies rows first .. end - 1 of one image into another of its size.
void CopyRows(const PixelBuffer16& from, PixelBuffer16& to, int32_t first, int32_t end);

// The image a run reads: its source, or its destination when it has none.
inline const PixelBuffer16* ReadImage(const CAlgorithm& a)
{
    return a.Source() ? a.Source() : a.Destination();
}

// Makes the destination a copy of the source (nothing to do when they are
// one image).  1 or 0.
int CopySourceToDestination(CAlgorithm& a);

// Sizes the destination like the source for a banded pass (its contents
// are written by the bands).  1 or 0.
int PrepareDestination(CAlgorithm& a);

// The result of a finished band pass: 0 when a band failed or the run was
// cancelled part way.
inline int PassResult(CAlgorithm& a, int bandsResult) { return bandsResult && !a.WasCancelled() ? 1 : 0; }

}  // namespace tonecolor
