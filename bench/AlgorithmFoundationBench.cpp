// The Gaussian blur against libvips and OpenCV, and a tone curve against a
// plain lookup loop, all on one 24-megapixel 16-bit working image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "algorithms/CCurve.h"
#include "algorithms/CGaussBlur.h"
#include "algorithms/ToneTable.h"
#include "core/CAlgorithmThread.h"
#include "core/PixelBuffer16.h"
#include "WorkingImage.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A photo-like image: smooth gradients with some texture.
const PixelBuffer16& Image() { return BenchWorkingImage(); }

void BM_GaussBlur_Ours(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    PixelBuffer16 dst;
    for (auto _ : state) {
        CGaussBlur g;
        g.Blur(sigma, &src, &dst);
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_GaussBlur_Ours)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
// min_ampl 0.001 (its lowest) reaches about as far as our kernel; the default
// (0.2) cuts it much shorter.
void VipsBlur(benchmark::State& state, double minAmpl)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        if (vips_gaussblur(in, &out, sigma, "min_ampl", minAmpl, nullptr) || vips_image_write(out, mem)) {
            state.SkipWithError(vips_error_buffer());
        }
        benchmark::DoNotOptimize(mem);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
void BM_GaussBlur_VipsSameReach(benchmark::State& state) { VipsBlur(state, 0.001); }
void BM_GaussBlur_VipsDefault(benchmark::State& state) { VipsBlur(state, 0.2); }
BENCHMARK(BM_GaussBlur_VipsSameReach)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaussBlur_VipsDefault)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef BV_HAVE_OPENCV
void BM_GaussBlur_OpenCV(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_GaussBlur_OpenCV)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const ToneTable& Curve()
{
    static auto* t = [] {
        auto* table = new ToneTable;
        BuildToneTable(*table, TONE_IDENTITY | TONE_SINE, 0, -0.08, 0);
        return table;
    }();
    return *t;
}

// Arg: help threads of the algorithm thread (0: none, one band on the caller).
void BM_ToneCurve_Ours(benchmark::State& state)
{
    const int helpers = static_cast<int>(state.range(0));
    if (helpers > 0) GetAlgorithmThread().Start(helpers);
    PixelBuffer16 src, dst;
    src.CopyFrom(Image());
    for (auto _ : state) {
        CCurve c;
        c.SetImages(&src, &dst, nullptr);
        c.SetCurves(CCurve::MODE_ALL, &Curve());
        c.Run();
        benchmark::DoNotOptimize(dst.pixels);
    }
    if (helpers > 0) GetAlgorithmThread().Stop();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_ToneCurve_Ours)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToneCurve_PlainLoop(benchmark::State& state)
{
    const PixelBuffer16& src = Image();
    PixelBuffer16 dst;
    dst.Create(src.width, src.height);
    const ToneTable& t = Curve();
    for (auto _ : state) {
        const uint16_t* s = src.pixels;
        uint16_t* d = dst.pixels;
        for (size_t i = 0; i < src.count; ++i, s += 4, d += 4) {
            d[0] = t[s[0]];
            d[1] = t[s[1]];
            d[2] = t[s[2]];
            d[3] = s[3];
        }
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_ToneCurve_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
