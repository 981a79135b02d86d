#include "algorithms/enlarge/C2XEnlarge.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "algorithms/geometry/CImageSize.h"
#include "algorithms/enlarge/CX3Enlarge.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/ByteCopy.h"

namespace {

// Backs rows first .. end - 1 of a buffer with memory in one call before
// they are written.  Where every first touch of a page traps on its own
// (on some virtual machines about 14 us a page: 0.7 s for the 192 MB result
// of a 3000 x 2000 picture), the kernel then backs the span without the
// traps (0.05 s for the same 192 MB).  Pages already present keep their
// bytes, so the spans of neighbouring bands may share a page.
void BackRows(PixelBuffer16& img, int32_t first, int32_t end)
{
    if (!img.HasPixels() || first < 0 || end > img.height || first >= end) return;
    uint8_t* from = reinterpret_cast<uint8_t*>(img.Row(first));
    const uint8_t* to = reinterpret_cast<const uint8_t*>(img.Row(end - 1)) +
                        static_cast<size_t>(img.width) * PixelBuffer16::kBytesPerPixel;
    PrefaultBytes(from, static_cast<size_t>(to - from));
}

}  // namespace

int C2XEnlarge::Run()
{
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels()) return 0;
    if (src->width > INT32_MAX / 6 || src->height > INT32_MAX / 6) return 0;
    PixelBuffer16 result;
    if (!result.Create(2 * src->width, 2 * src->height)) return 0;
    // The bands write the result; the destination changes only on success.
    SetDestination(&result);
    int ok = PrepareBands(kOverlapRows, kBandRows);
    const std::vector<BandTask> tasks = ok ? BandTasks() : std::vector<BandTask>();
    const int32_t count = static_cast<int32_t>(tasks.size());
    std::atomic<int32_t> next{0}, failed{0};
    const int32_t laneCount =
        std::clamp<int32_t>(std::min({lanes, count, LanesFor(GetAlgorithmThread().HelpThreadCount())}), 1, kMaxLanes);
    if (!m_deblurWork && !(m_deblurWork = CIterAntiBlur::MakeWork())) ok = 0;
    for (Lane& lane : m_lanes) lane.x3.ShareDeconvolution(m_deblurWork, &m_deblurLock);
    if (ok && laneCount == 1) {
        ok = WorkLane(m_lanes[0], tasks, next, failed);
    } else if (ok) {
        // One chunk a lane: the calling thread takes one, help threads the
        // others (the calling thread the rest when no help thread is free:
        // its first lane then takes every band).  Each lane spreads its
        // passes over the help threads left idle.
        ok = RunRows(this, laneCount, [&](int32_t l0, int32_t l1) {
            SpreadPassesFromHelpThread spread;
            int laneOk = 1;
            for (int32_t l = l0; l < l1; ++l)
                if (!WorkLane(m_lanes[l], tasks, next, failed)) laneOk = 0;
            return laneOk;
        }, 1);
    }
    ok = ok && failed.load() == 0 && !WasCancelled();
    SetDestination(dst);
    if (!ok) return 0;
    dst->Swap(result);
    return 1;
}

int32_t C2XEnlarge::LanesFor(int32_t helpThreads)
{
    return std::clamp<int32_t>((helpThreads + 1) / 2, 2, kMaxLanes);
}

int C2XEnlarge::WorkLane(Lane& lane, const std::vector<BandTask>& tasks, std::atomic<int32_t>& next,
                         std::atomic<int32_t>& failed)
{
    const PixelBuffer16* src = Source();
    for (;;) {
        if (failed.load() != 0) return 0;
        if (CheckCancel()) {
            failed.store(1);
            return 0;
        }
        const int32_t index = next.fetch_add(1);
        if (index >= static_cast<int32_t>(tasks.size())) return 1;
        BandTask task = tasks[static_cast<size_t>(index)];
        if (task.sourceBand != src) {
            const int32_t n = task.outerEnd - task.outerFirst;
            if (!lane.rows.CreateWorking(src->width, n)) {
                failed.store(1);
                return 0;
            }
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(lane.rows.Row(i), src->Row(EdgeSourceRow(task.outerFirst + i, src->height, EDGE_CLAMP)),
                            size_t(src->width) * PixelBuffer16::kBytesPerPixel);
            task.sourceBand = &lane.rows;
        }
        task.destBand = nullptr;
        if (!ProcessBandIn(lane, &task)) {
            failed.store(1);
            return 0;
        }
    }
}

int C2XEnlarge::ProcessBand(BandTask* task) { return ProcessBandIn(m_lanes[0], task); }

int C2XEnlarge::ProcessBandIn(Lane& lane, BandTask* task)
{
    if (!task || !task->sourceBand) return 0;
    const PixelBuffer16& band = *task->sourceBand;
    PixelBuffer16* dst = Destination();
    if (!dst || !band.HasPixels()) return 0;
    const int32_t w = band.width, r = band.height;

    CX3Enlarge& x3 = lane.x3;
    x3.params = X3EnlargeParams();
    x3.params.grain = 40;
    x3.params.deconvolution = 100;
    x3.params.detail = 1;
    x3.params.contrast = 1;
    x3.params.smoothing = 0;
    x3.SetParent(this, 0, 0);
    x3.SetRandomSeed(RowSeed(0));
    x3.grainFirstRow = 3 * task->outerFirst;
    // The 3x band is never written whole: the average joins each of its
    // rows (the deconvolved colour planes, alpha and the grain) as it reads
    // them, so the 29 MB of a 3000-pixel band are neither touched nor held.
    if (!x3.EnlargeToPlanes(band) || x3.JoinedWidth() != 3 * w || x3.JoinedHeight() != 3 * r) return 0;
    // The inner rows only, averaged down to twice the size and sharpened
    // straight into the result; the overlap rows are dropped.
    const int32_t a = task->innerFirst, b = task->innerEnd, o = task->outerFirst;
    if (dst->width != 2 * w || 2 * b > dst->height) return 0;
    // The band's rows of the fresh result, faulted in at once.
    BackRows(*dst, 2 * a, 2 * b);
    CImageSize reduce;
    reduce.block.detail = 100;
    reduce.block.sharpen = 50;
    reduce.SetParent(this, 0, 0);
    const auto joined = [&x3](int32_t y, uint16_t* scratch) -> const uint16_t* {
        return x3.JoinedRow(y, scratch) ? scratch : nullptr;
    };
    if (!reduce.AreaAverageRows(3 * w, 3 * r, joined, 2 * w, 2 * r, 2 * (a - o), 2 * (b - o), *dst, 2 * a)) return 0;
    if (task->destBand && task->destBand != dst) task->destBand->Free();
    return 1;
}
