#pragma once
// 2x enlargement with the quality of the edge-directed 3x enlarger: each
// band of 128 rows (3 rows of overlap) is enlarged three times, with all
// its finishing steps but the smoothing, then brought to twice the size by
// area averaging with a mild sharpening (which joins the 3x rows from the
// enlarger's planes as it reads them).  Bands run side by side, one lane
// for every two threads (two at least, four at most: one on the calling
// thread, the others on help threads, each spreading its passes over the
// idle help threads), each lane in storage of its own, so two to four
// bands at three times their size are held at a time (they take turns at
// the deconvolution, whose planes they share); every band's bytes are
// those of the band run alone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "algorithms/enlarge/CX3Enlarge.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/pixels/PixelBuffer16.h"

class C2XEnlarge : public CAlgorithm {
public:
    static constexpr int32_t kBandRows = 128;
    static constexpr int32_t kOverlapRows = 3;
    // The most bands worked at once.
    static constexpr int32_t kMaxLanes = 4;
    // The most bands worked at once in this run, 1..kMaxLanes (1: one
    // after another); fewer than that with fewer than eight threads.
    int32_t lanes = kMaxLanes;
    // Lanes for a run with this many help threads beside the calling
    // thread: one for every two threads, two at least, kMaxLanes at most.
    static int32_t LanesFor(int32_t helpThreads);

    // The destination becomes 2w x 2h.  1 on success; 0 on failure or
    // cancel, the destination then left as it was.
    int Run() override;
    int ProcessBand(BandTask* task) override;

private:
    // Storage one lane keeps from band to band (the bands are of one size
    // but the last), so it is not made afresh for every band.
    struct Lane {
        CX3Enlarge x3;
        PixelBuffer16 rows;
    };
    int ProcessBandIn(Lane& lane, BandTask* task);
    // One lane's share: the bands it takes in turn until none is left.
    int WorkLane(Lane& lane, const std::vector<BandTask>& tasks, std::atomic<int32_t>& next,
                 std::atomic<int32_t>& failed);

    Lane m_lanes[kMaxLanes];
    // The lanes take turns at the deconvolution, with one set of its planes.
    std::mutex m_deblurLock;
    std::shared_ptr<CIterAntiBlur::Work> m_deblurWork;
};
