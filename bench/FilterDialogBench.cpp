// What a filter dialog does after every run: the result blended over the
// unaltered layer at opacity 50 and limited to a selection, on the
// 24-megapixel 16-bit working image, against OpenCV's blendLinear with the
// same per-pixel weights (opacity x mask) on float images.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "WorkingImage.h"
#include "core/document/LayerBlend.h"
#include "core/pixels/MaskBuffer8.h"
#include "dialogs/base/CFilterDialog.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A soft-edged selection: a disc with a 200-px ramp.
const MaskBuffer8& Selection()
{
    static MaskBuffer8* mask = [] {
        auto* m = new MaskBuffer8;
        m->Create(kBenchImageWidth, kBenchImageHeight);
        const double cx = kBenchImageWidth / 2.0, cy = kBenchImageHeight / 2.0, r = 1500;
        for (int y = 0; y < kBenchImageHeight; ++y)
            for (int x = 0; x < kBenchImageWidth; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                const double v = d < r ? 255 : d > r + 200 ? 0 : 255 * (r + 200 - d) / 200;
                m->Row(y)[x] = static_cast<uint8_t>(v);
            }
        return m;
    }();
    return *mask;
}

// The run's result: the working image, brighter.
const PixelBuffer16& Result()
{
    static PixelBuffer16* result = [] {
        auto* r = new PixelBuffer16;
        r->CopyFrom(BenchWorkingImage());
        for (size_t i = 0; i < r->count * 4; ++i)
            if ((i & 3) != 3) r->pixels[i] = static_cast<uint16_t>(std::min(65535, r->pixels[i] * 3 / 2));
        return r;
    }();
    return *result;
}

void BM_FilterBlendAndMask_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& before = BenchWorkingImage();
    const MaskBuffer8& mask = Selection();
    PixelBuffer16 work;
    work.CopyFrom(Result());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.pixels, Result().pixels, work.size);
        state.ResumeTiming();
        BlendAndMaskRows(before, work, kBlendNormal, 50, true, &mask, SPoint{0, 0});
        benchmark::DoNotOptimize(work.pixels);
    }
}
BENCHMARK(BM_FilterBlendAndMask_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_FilterBlendAndMask_OpenCVBlendLinear(benchmark::State& state)
{
    EnsureHelpThreads();
    cv::setNumThreads(static_cast<int>(GetAlgorithmThread().HelpThreadCount()) + 1);
    cv::Mat before, result, w1, w2, out;
    cv::Mat(kBenchImageHeight, kBenchImageWidth, CV_16UC4, const_cast<uint16_t*>(BenchWorkingImage().pixels))
        .convertTo(before, CV_32FC4);
    cv::Mat(kBenchImageHeight, kBenchImageWidth, CV_16UC4, const_cast<uint16_t*>(Result().pixels))
        .convertTo(result, CV_32FC4);
    cv::Mat(kBenchImageHeight, kBenchImageWidth, CV_8UC1, Selection().pixels).convertTo(w1, CV_32FC1, 0.5 / 255.0);
    cv::subtract(cv::Scalar(1.0), w1, w2);
    for (auto _ : state) {
        cv::blendLinear(result, before, w1, w2, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_FilterBlendAndMask_OpenCVBlendLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
