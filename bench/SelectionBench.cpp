// Committing a round selection that covers a 6000 x 4000 canvas: the
// round tool's nine-samples-a-pixel ellipse against OpenCV filling the same
// anti-aliased ellipse into a mask of that size.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/Rect.h"
#include "editor/tools/selection/CSelectTool.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

void BM_RoundSelectionCommit(benchmark::State& state)
{
    const Rect box(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        MaskBuffer8 shape, selection;
        CRoundSelTool::RasterizeEllipse(box, kWidth, kHeight, shape);
        selection = std::move(shape);  // the commit of a new selection
        benchmark::DoNotOptimize(selection.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_RoundSelectionCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_RoundSelectionOpenCvPeer(benchmark::State& state)
{
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
        cv::ellipse(mask, cv::Point(kWidth / 2, kHeight / 2), cv::Size(kWidth / 2, kHeight / 2), 0, 0, 360,
                    cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        benchmark::DoNotOptimize(mask.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_RoundSelectionOpenCvPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
