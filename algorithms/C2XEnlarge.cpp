#include "algorithms/C2XEnlarge.h"

#include <climits>
#include <cstring>
#include <vector>

#include "algorithms/CImageSize.h"
#include "algorithms/CX3Enlarge.h"

int C2XEnlarge::Run()
{
    const PixelBuffer16* src = Source();
    PixelBuffer16* dst = Destination();
    if (!src || !dst || !src->HasPixels()) return 0;
    if (src->width > INT32_MAX / 6 || src->height > INT32_MAX / 6) return 0;
    PixelBuffer16 result;
    if (!result.Create(2 * src->width, 2 * src->height)) return 0;
    // The bands write the result; the destination changes only on success.
    // They run one after another on this thread, each spreading its passes
    // over the help threads: one band at three times its size is held at a
    // time, whatever the number of cores, and the bytes are those of bands
    // run side by side (every pass cuts its rows the same way).
    SetDestination(&result);
    int ok = PrepareBands(kOverlapRows, kBandRows);
    const std::vector<BandTask> tasks = ok ? BandTasks() : std::vector<BandTask>();
    PixelBuffer16 rows;
    for (const BandTask& planned : tasks) {
        if (!ok || CheckCancel()) {
            ok = 0;
            break;
        }
        BandTask task = planned;
        if (task.sourceBand != src) {
            const int32_t n = task.outerEnd - task.outerFirst;
            if (!rows.Create(src->width, n)) {
                ok = 0;
                break;
            }
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(rows.Row(i), src->Row(EdgeSourceRow(task.outerFirst + i, src->height, EDGE_CLAMP)),
                            size_t(src->width) * PixelBuffer16::kBytesPerPixel);
            task.sourceBand = &rows;
        }
        task.destBand = nullptr;
        ok = ProcessBand(&task);
    }
    ok = ok && !WasCancelled();
    SetDestination(dst);
    if (!ok) return 0;
    dst->Swap(result);
    return 1;
}

int C2XEnlarge::ProcessBand(BandTask* task)
{
    if (!task || !task->sourceBand) return 0;
    const PixelBuffer16& band = *task->sourceBand;
    PixelBuffer16* dst = Destination();
    if (!dst || !band.HasPixels()) return 0;
    const int32_t w = band.width, r = band.height;

    PixelBuffer16& big = m_big;
    PixelBuffer16 twice;
    {
        CX3Enlarge& x3 = m_x3;
        x3.params = X3EnlargeParams();
        x3.params.grain = 40;
        x3.params.deconvolution = 100;
        x3.params.detail = 1;
        x3.params.contrast = 1;
        x3.params.smoothing = 0;
        x3.SetParent(this, 0, 0);
        x3.SetRandomSeed(RowSeed(0));
        x3.grainFirstRow = 3 * task->outerFirst;
        if (!x3.Enlarge(band, big)) return 0;
    }
    {
        CImageSize reduce;
        reduce.block.detail = 100;
        reduce.block.sharpen = 50;
        reduce.SetParent(this, 0, 0);
        if (!reduce.ResizeAreaAverage(&big, &twice, 2 * w, 2 * r)) return 0;
    }
    // The inner rows only; the overlap rows are dropped.
    const int32_t a = task->innerFirst, b = task->innerEnd, o = task->outerFirst;
    if (dst->width != 2 * w || 2 * b > dst->height) return 0;
    // Copied as a row pass: the result's fresh pages are first touched on
    // every thread.
    const size_t rowBytes = size_t(2 * w) * PixelBuffer16::kBytesPerPixel;
    if (!RunRows(this, 2 * (b - a), [&](int32_t y0, int32_t y1) {
            std::memcpy(dst->Row(2 * a + y0), twice.Row(2 * (a - o) + y0), rowBytes * size_t(y1 - y0));
            return 1;
        }, 16))
        return 0;
    if (task->destBand && task->destBand != dst) task->destBand->Free();
    return 1;
}
