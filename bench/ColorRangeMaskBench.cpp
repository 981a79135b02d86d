// The colour range selection's mask of a 24-megapixel layer (the blue range
// with midtones: hue, lightness weight, colourfulness and tone per pixel,
// over the help threads) against OpenCV's hard hue range: `cvtColor` to HLS,
// then `inRange`, on the same picture in 8 bits (made outside the timing).
// OpenCV gives a 0/255 mask without soft edges or tone weights; it is the
// nearest common peer of the same pass over the pixels.
#include <benchmark/benchmark.h>

#include "WorkingImage.h"
#include "core/document/CBVDoc.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/colour/ColorRangeMask.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const CBVDoc& BenchDocument()
{
    static CBVDoc* doc = [] {
        auto* d = new CBVDoc;
        d->AddLayerFromImage(BenchWorkingImage(), u"Background");
        return d;
    }();
    return *doc;
}

ColorRangeConditions BlueMidtones()
{
    const ColorRangePreset* blue = FindColorRangePreset(5);
    ColorRangeConditions k;
    k.hue = 1;
    k.midtone = 1;
    k.corners = blue->corners;
    k.hueOffset = blue->hueOffset;
    return k;
}

void BM_ColorRangeMask_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const CBVDoc& doc = BenchDocument();
    const ColorRangeConditions k = BlueMidtones();
    MaskBuffer8 mask;
    for (auto _ : state) {
        if (!BuildColorRangeMask(doc, k, mask)) state.SkipWithError("mask failed");
        benchmark::DoNotOptimize(mask.pixels);
    }
    size_t covered = 0;
    for (size_t i = 0; i < mask.size; ++i) covered += mask.pixels[i] > 127;
    state.counters["selected_%"] = 100.0 * double(covered) / double(mask.size ? mask.size : 1);
}
BENCHMARK(BM_ColorRangeMask_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
void BM_ColorRangeMask_OpenCvHlsInRange(benchmark::State& state)
{
    static PixelBuffer8* eight = [] {
        auto* p = new PixelBuffer8;
        BenchWorkingImage().ConvertTo8(p);
        return p;
    }();
    const cv::Mat bgra(eight->height, eight->width, CV_8UC4, eight->pixels);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::setNumThreads(cv::getNumberOfCPUs() < 8 ? cv::getNumberOfCPUs() : 8);
    cv::Mat hls, mask;
    for (auto _ : state) {
        cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS);
        // Blues with some colour in the midtones: hue 105..135 of 180.
        cv::inRange(hls, cv::Scalar(105, 40, 40), cv::Scalar(135, 200, 255), mask);
        benchmark::DoNotOptimize(mask.data);
    }
    state.counters["selected_%"] = 100.0 * double(cv::countNonZero(mask)) / double(mask.total());
}
BENCHMARK(BM_ColorRangeMask_OpenCvHlsInRange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
