#pragma once
// The frame of a run that leaves nothing half done: the algorithm works from
// its source (a private copy when the source is also the destination), and
// a failed or cancelled run leaves the destination a copy of the source and
// gives 0.
#include <functional>

#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

// Runs work(source, destination) for the algorithm's images; `own` holds
// the private copy for the length of the run.  0 without a destination or
// source pixels, when work gives 0, or when the run was cancelled; 1 (with
// progress 100) otherwise.
inline int KeepSourceRun(CAlgorithm& a, PixelBuffer16& own,
                         const std::function<int(const PixelBuffer16& src, PixelBuffer16& dst)>& work)
{
    PixelBuffer16* dst = a.Destination();
    if (!dst) return 0;
    PixelBuffer16* given = a.Source();
    PixelBuffer16* src = given ? given : dst;
    if (!src->HasPixels()) return 0;
    if (src == dst) {
        if (!own.CopyFrom(*src)) return 0;
        src = &own;
    }
    a.SetSource(src);
    const int ok = work(*src, *dst);
    if (!ok) a.CheckCancel();  // records a cancel that ended a nested pass
    const bool failed = !ok || a.WasCancelled();
    if (failed) dst->CopyFrom(*src);
    a.SetSource(given);
    own.Free();
    if (failed) return 0;
    a.SetProgress(100);
    return 1;
}
