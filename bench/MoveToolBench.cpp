// One drag step of the move tool on a 6000 x 4000 canvas: the saved
// selection shifted into the document's selection (ShiftMask) and the
// moved layer's offset set, against OpenCV clearing the same mask and
// copying the same region through a ROI (cv::Mat::copyTo).  Both run on one
// thread.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/document/CBVLayer.h"
#include "core/pixels/MaskBuffer8.h"
#include "editor/tools/transform/CMoveTool.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kDx = 37, kDy = 23;

// A selection of an ellipse filling most of the canvas.
void FillSelection(uint8_t* p, size_t stride)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double u = (x - kW / 2.0) / (kW * 0.45), v = (y - kH / 2.0) / (kH * 0.45);
            p[size_t(y) * stride + size_t(x)] = u * u + v * v < 1.0 ? 255 : 0;
        }
}

void BM_MoveToolDragStep(benchmark::State& state)
{
    MaskBuffer8 saved, shown;
    saved.Create(kW, kH);
    shown.Create(kW, kH);
    FillSelection(saved.pixels, size_t(kW));
    CBVLayer layer;
    int step = 0;
    for (auto _ : state) {
        // The pointer alternates between two points, as a drag's moves do.
        const int dx = (step & 1) ? kDx : kDx + 1, dy = (step & 1) ? kDy : kDy + 1;
        ++step;
        ShiftMask(saved, shown, dx, dy);
        layer.x = dx;
        layer.y = dy;
        benchmark::DoNotOptimize(shown.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_MoveToolDragStep)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_OpenCvRoiCopy(benchmark::State& state)
{
    cv::setNumThreads(1);
    cv::Mat saved(kH, kW, CV_8UC1), shown(kH, kW, CV_8UC1);
    FillSelection(saved.data, saved.step);
    int step = 0;
    for (auto _ : state) {
        const int dx = (step & 1) ? kDx : kDx + 1, dy = (step & 1) ? kDy : kDy + 1;
        ++step;
        shown.setTo(0);
        saved(cv::Rect(0, 0, kW - dx, kH - dy)).copyTo(shown(cv::Rect(dx, dy, kW - dx, kH - dy)));
        benchmark::DoNotOptimize(shown.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_OpenCvRoiCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
