// The edit view's full histogram of a 24-megapixel 16-bit layer (every
// pixel counted into 128 bins of blue, green, red and luma, transparent
// pixels left out, then the 128-column picture drawn) against OpenCV's
// `calcHist` making the same four histograms: the alpha mask, blue, green
// and red through one call each with that mask, and the luma channel
// (B + 6G + 3R over 10) made with `transform` first.  It runs on the UI
// thread after every edit.
#include <algorithm>

#include <benchmark/benchmark.h>

#include "WorkingImage.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/page/CSEditView.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const PixelBuffer16& Layer() { return BenchWorkingImage(); }

void BM_FullHistogram_Ours(benchmark::State& state)
{
    const PixelBuffer16& image = Layer();
    for (auto _ : state) {
        PixelBuffer8 pic = CSEditView::HistogramPicture(&image, 38, true);
        benchmark::DoNotOptimize(pic.pixels);
    }
    state.counters["megapixels"] = double(image.count) / 1e6;
}
BENCHMARK(BM_FullHistogram_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The sampled histogram the program's own edition draws when a page opens
// and after every edit: some 300,000 pixels at a stride (80 pixels apart in
// this layer, each in a cache line of its own).
void BM_SampledHistogram_Ours(benchmark::State& state)
{
    const PixelBuffer16& image = Layer();
    for (auto _ : state) {
        PixelBuffer8 pic = CSEditView::HistogramPicture(&image, 38, false);
        benchmark::DoNotOptimize(pic.pixels);
    }
}
BENCHMARK(BM_SampledHistogram_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

#ifdef BV_HAVE_OPENCV
// The four histograms the view draws (blue, green, red and luma, 128 bins,
// pixels with alpha only) of `bgra`, once an iteration.
void TimeOpenCvHistograms(benchmark::State& state, const cv::Mat& bgra)
{
    const int bins = 128;
    const float range[] = {0, 65536};
    const float* ranges[] = {range};
    const cv::Matx34f lumaRow(0.1f, 0.6f, 0.3f, 0.0f);
    for (auto _ : state) {
        cv::Mat alpha, mask, luma, histograms[4];
        cv::extractChannel(bgra, alpha, 3);
        cv::compare(alpha, 0, mask, cv::CMP_GT);
        for (int c = 0; c < 3; ++c) cv::calcHist(&bgra, 1, &c, mask, histograms[c], 1, &bins, ranges);
        cv::transform(bgra, luma, lumaRow);
        const int zero = 0;
        cv::calcHist(&luma, 1, &zero, mask, histograms[3], 1, &bins, ranges);
        benchmark::DoNotOptimize(histograms[3].data);
    }
}

void BM_FullHistogram_OpenCvCalcHist(benchmark::State& state)
{
    const PixelBuffer16& image = Layer();
    const cv::Mat bgra(image.height, image.width, CV_16UC4, const_cast<uint16_t*>(image.pixels));
    TimeOpenCvHistograms(state, bgra);
}
BENCHMARK(BM_FullHistogram_OpenCvCalcHist)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The same samples for OpenCV: a one-column matrix whose rows lie the
// sampling stride apart in the layer.
void BM_SampledHistogram_OpenCvCalcHist(benchmark::State& state)
{
    const PixelBuffer16& image = Layer();
    const size_t step = std::max<size_t>(1, image.count / 300000);
    const int samples = static_cast<int>((image.count + step - 1) / step);
    const cv::Mat bgra(samples, 1, CV_16UC4, const_cast<uint16_t*>(image.pixels), step * 8);
    TimeOpenCvHistograms(state, bgra);
}
BENCHMARK(BM_SampledHistogram_OpenCvCalcHist)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
#endif

}  // namespace
