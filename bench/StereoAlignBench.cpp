// The 3D merge's block matching on a 24-megapixel pair (6000 x 4000) at the
// full search radius (375 px each way, a 60 x 60 window sampled whole):
// about 6 x 10^9 absolute differences.  Peer: OpenCV's matchTemplate
// (TM_SQDIFF, three channels) over the same window and the same candidate
// area, in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "WorkingImage.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/merge/C3DMergeDlg.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kW = 6000, kH = 4000;

struct Pair {
    PixelBuffer8 left, right;
    C3DMergeDlg::Window window;
    int32_t margin = 0;
    Pair()
    {
        left.Create(kW, kH);
        right.Create(kW, kH);
        std::mt19937 rng(3);
        for (int32_t y = 0; y < kH; ++y) {
            uint8_t* a = left.Row(y);
            for (int32_t x = 0; x < kW * 4; ++x) a[x] = uint8_t(rng());
        }
        // The right view: the left one moved 17 px left and 9 px down.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const int32_t sx = std::min(kW - 1, x + 17), sy = std::max(0, y - 9);
                const uint8_t* s = left.At(sx, sy);
                uint8_t* d = right.At(x, y);
                for (int c = 0; c < 4; ++c) d[c] = s[c];
            }
        margin = C3DMergeDlg::MarginOf(kW, kH);
        window = C3DMergeDlg::Window{kW / 2 - margin, kH / 2 - margin, kW / 2 + margin, kH / 2 + margin};
    }
};

const Pair& ThePair()
{
    static const Pair pair;
    return pair;
}

void BM_StereoFindAlignment(benchmark::State& state)
{
    const Pair& p = ThePair();
    EnsureHelpThreads();
    for (auto _ : state) {
        C3DMergeDlg::Offset o;
        C3DMergeDlg::FindAlignment(p.left, p.right, p.window, p.margin, &o);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_StereoFindAlignment)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same search on the calling thread alone.
void BM_StereoFindAlignmentOneThread(benchmark::State& state)
{
    const Pair& p = ThePair();
    ScopedHelpThreads none(0);
    for (auto _ : state) {
        C3DMergeDlg::Offset o;
        C3DMergeDlg::FindAlignment(p.left, p.right, p.window, p.margin, &o);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_StereoFindAlignmentOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_OpenCvMatchTemplateSqDiff(benchmark::State& state)
{
    const Pair& p = ThePair();
    const int radius = kW / 16, side = 2 * p.margin;
    cv::Mat left(kH, kW, CV_8UC4, const_cast<uint8_t*>(p.left.Bytes()));
    cv::Mat right(kH, kW, CV_8UC4, const_cast<uint8_t*>(p.right.Bytes()));
    cv::Mat templ, area;
    cv::cvtColor(left(cv::Rect(p.window.left, p.window.top, side, side)), templ, cv::COLOR_BGRA2BGR);
    // Candidates from window - radius to below window + radius.
    cv::cvtColor(right(cv::Rect(p.window.left - radius, p.window.top - radius, 2 * radius + side - 1,
                                2 * radius + side - 1)),
                 area, cv::COLOR_BGRA2BGR);
    for (auto _ : state) {
        cv::Mat result;
        cv::matchTemplate(area, templ, result, cv::TM_SQDIFF);
        double minVal = 0;
        cv::Point at;
        cv::minMaxLoc(result, &minVal, nullptr, &at, nullptr);
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_OpenCvMatchTemplateSqDiff)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
#endif

}  // namespace
