// The Gaussian blur against libvips and OpenCV, and a tone curve against a
// plain lookup loop, all on one 24-megapixel 16-bit working image.
//
// Like for like: at sigma 2 ours convolves directly, against vips at
// min_ampl 0.001 (the same reach) and OpenCV with our kernel width.  At
// sigma 10 and 50 ours reduces by an integer factor k, blurs at sigma / k
// and enlarges bilinearly; the *Reduced peers do exactly that work.  The
// full-size peer blurs (a much larger job) stay for reference, and every
// result of ours and of the reduced peers carries its PSNR against
// OpenCV's full-size blur (what the reduction costs).  Also: the cancel
// checks' cost (OursOnAlgorithmThread against Ours) and the time from a
// raised cancel to an idle algorithm thread (CancelToIdle).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "algorithms/tone/CCurve.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/GaussKernel.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/tone/ToneTable.h"
#include "core/algorithm/CAlgorithmThread.h"
#include "core/pixels/PixelBuffer16.h"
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

// The blur runs as the program runs it: the algorithm thread is up with 8
// help threads and the blur is started from another thread while it idles.
using HelpThreads = ScopedHelpThreads;

// Reduction factor and kernel width (2 taps - 1) of our blur at a sigma.
int OurFactor(double sigma)
{
    double working = 0;
    return CGaussBlur::FactorFor(sigma, &working);
}
int OurKernelWidth(double sigma)
{
    double working = 0;
    CGaussBlur::FactorFor(sigma, &working);
    return 2 * BuildGaussKernel(working).taps - 1;
}

double Psnr(const PixelBuffer16& a, const uint16_t* b)
{
    double sum = 0;
    const size_t n = a.count * 4;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a.pixels[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(n);
    return mse == 0 ? 999.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
}

#ifdef BV_HAVE_OPENCV
// OpenCV's full-size blur at a sigma (edges repeated, as ours), computed
// once: the reference the PSNR counters compare against.
const cv::Mat& OpenCVFullBlur(double sigma)
{
    static std::map<double, cv::Mat> done;
    auto it = done.find(sigma);
    if (it != done.end()) return it->second;
    const PixelBuffer16& src = Image();
    cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat out;
    cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return done.emplace(sigma, out).first->second;
}
void SetPsnrCounter(benchmark::State& state, double sigma, const PixelBuffer16& result)
{
    const cv::Mat& ref = OpenCVFullBlur(sigma);
    state.counters["psnr_vs_cv_full_dB"] = Psnr(result, reinterpret_cast<const uint16_t*>(ref.data));
}
void SetPsnrCounter(benchmark::State& state, double sigma, const uint16_t* result, int w, int h)
{
    if (w != Image().width || h != Image().height) return;
    PixelBuffer16 copy;
    copy.Create(w, h);
    std::memcpy(copy.pixels, result, copy.size);
    SetPsnrCounter(state, sigma, copy);
}
#else
void SetPsnrCounter(benchmark::State&, double, const PixelBuffer16&) {}
void SetPsnrCounter(benchmark::State&, double, const uint16_t*, int, int) {}
#endif

void BM_GaussBlur_Ours(benchmark::State& state)
{
    HelpThreads helpers(8);
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    PixelBuffer16 dst;
    for (auto _ : state) {
        CGaussBlur g;
        g.Blur(sigma, &src, &dst);
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
    state.counters["factor"] = OurFactor(sigma);
    SetPsnrCounter(state, sigma, dst);
}
BENCHMARK(BM_GaussBlur_Ours)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts the blur of the shared image as a run of the algorithm thread.
void StartBlurRun(CGaussBlur& g, const std::vector<uint8_t>& block, PixelBuffer16& dst)
{
    g.SetParameterBlock(block.data(), block.size());
    StartAlgorithm(&g, const_cast<PixelBuffer16*>(&Image()), &dst, g.Parameters(), 0);
}

// The same blur started as a run of the algorithm thread, where every chunk
// is handed out only after the cancel check; the blur above, started from
// this thread, makes no check.  The difference is what the checks cost.
void BM_GaussBlur_OursOnAlgorithmThread(benchmark::State& state)
{
    HelpThreads helpers(8);
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    PixelBuffer16 dst;
    const std::vector<uint8_t> block = WriteParamBlock(GaussBlurParams{sigma});
    for (auto _ : state) {
        CGaussBlur g;
        StartBlurRun(g, block, dst);
        GetAlgorithmThread().WaitWhileBusy();
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_GaussBlur_OursOnAlgorithmThread)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a raised cancel to an idle algorithm thread while the blur runs.
// Args: sigma, and the chunk of the run at whose hand-out the cancel comes
// (2 falls in the reduction; at sigma 10, 40 in the convolution and 70 in
// the enlargement, whose skipped rows then get the source's; at sigma 50,
// 31 and 45).
// The chunk at whose hand-out the observer raises the cancel, and when.
std::atomic<int> g_chunksSeen{0};
std::atomic<int> g_cancelAt{0};
std::atomic<int64_t> g_cancelledAtNs{0};
void CancelAtChunk(CAlgorithm*, int32_t, int32_t)
{
    if (++g_chunksSeen != g_cancelAt.load()) return;
    g_cancelledAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
    GetAlgorithmThread().Cancel();
}

void BM_GaussBlur_CancelToIdle(benchmark::State& state)
{
    HelpThreads helpers(8);
    const double sigma = static_cast<double>(state.range(0));
    const std::vector<uint8_t> block = WriteParamBlock(GaussBlurParams{sigma});
    g_cancelAt = static_cast<int>(state.range(1));
    SetChunkObserver(CancelAtChunk);
    int cancelled = 0;
    for (auto _ : state) {
        // A fresh destination each time: one of the source's size would
        // first get the source copied back whole.
        PixelBuffer16 dst;
        CGaussBlur g;
        g_chunksSeen = 0;
        g_cancelledAtNs = 0;
        StartBlurRun(g, block, dst);
        GetAlgorithmThread().WaitWhileBusy();
        const int64_t idleNs = std::chrono::steady_clock::now().time_since_epoch().count();
        const int64_t raisedNs = g_cancelledAtNs.load();
        state.SetIterationTime(raisedNs ? static_cast<double>(idleNs - raisedNs) * 1e-9 : 0.0);
        cancelled += g.WasCancelled();
    }
    SetChunkObserver(nullptr);
    state.counters["cancelled_runs"] = cancelled;
}
BENCHMARK(BM_GaussBlur_CancelToIdle)
    ->Args({10, 2})
    ->Args({10, 40})
    ->Args({10, 70})
    ->Args({50, 2})
    ->Args({50, 31})
    ->Args({50, 45})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

#ifdef BV_HAVE_VIPS
bool StartVips()
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    return started;
}

// Full-size vips blur.  min_ampl 0.001 (its lowest) reaches about as far as
// our kernel; the default (0.2) cuts it much shorter.
void VipsBlur(benchmark::State& state, double minAmpl)
{
    if (!StartVips()) {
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

// The work ours does at sigma 10 and 50: shrink by our factor (box mean),
// blur at sigma / k with our reach, enlarge back bilinearly.
void BM_GaussBlur_VipsReduced(benchmark::State& state)
{
    if (!StartVips()) {
        state.SkipWithError("vips did not start");
        return;
    }
    const double sigma = static_cast<double>(state.range(0));
    const int k = OurFactor(sigma);
    const PixelBuffer16& src = Image();
    std::vector<uint16_t> last;
    int lastW = 0, lastH = 0;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage *small = nullptr, *blurred = nullptr, *out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        if (vips_shrink(in, &small, k, k, nullptr) ||
            vips_gaussblur(small, &blurred, sigma / k, "min_ampl", 0.001, nullptr) ||
            vips_resize(blurred, &out, static_cast<double>(k), "kernel", VIPS_KERNEL_LINEAR, nullptr) ||
            vips_image_write(out, mem)) {
            state.SkipWithError(vips_error_buffer());
        }
        benchmark::DoNotOptimize(mem);
        if (last.empty()) {
            const auto* p = static_cast<const uint16_t*>(vips_image_get_data(mem));
            lastW = vips_image_get_width(mem);
            lastH = vips_image_get_height(mem);
            if (p && lastW == Image().width && lastH == Image().height) last.assign(p, p + static_cast<size_t>(lastW) * lastH * 4);
        }
        g_object_unref(mem);
        for (VipsImage* v : {out, blurred, small})
            if (v) g_object_unref(v);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
    state.counters["factor"] = k;
    if (!last.empty()) SetPsnrCounter(state, sigma, last.data(), lastW, lastH);
}
BENCHMARK(BM_GaussBlur_VipsReduced)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef BV_HAVE_OPENCV
// Full-size OpenCV blur: at sigma 2 with our kernel width (like for like),
// at 10 and 50 with its own width (a different, much larger job).
void BM_GaussBlur_OpenCV(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const PixelBuffer16& src = Image();
    cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat out;
    const int width = OurFactor(sigma) == 1 ? OurKernelWidth(sigma) : 0;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(width, width), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
    state.counters["kernel_width"] = width;  // 0: OpenCV's own
}
BENCHMARK(BM_GaussBlur_OpenCV)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work ours does at sigma 10 and 50 (see BM_GaussBlur_VipsReduced).
void BM_GaussBlur_OpenCVReduced(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const int k = OurFactor(sigma);
    const int width = OurKernelWidth(sigma);
    const PixelBuffer16& src = Image();
    cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat small, blurred, out;
    for (auto _ : state) {
        cv::resize(in, small, cv::Size(src.width / k, src.height / k), 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(small, blurred, cv::Size(width, width), sigma / k, sigma / k, cv::BORDER_REPLICATE);
        cv::resize(blurred, out, cv::Size(src.width, src.height), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
    state.counters["factor"] = k;
    SetPsnrCounter(state, sigma, reinterpret_cast<const uint16_t*>(out.data), out.cols, out.rows);
}
BENCHMARK(BM_GaussBlur_OpenCVReduced)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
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
    ScopedHelpThreads threads(helpers);
    PixelBuffer16 src, dst;
    src.CopyFrom(Image());
    for (auto _ : state) {
        CCurve c;
        c.SetImages(&src, &dst, nullptr);
        c.SetCurves(CCurve::MODE_ALL, &Curve());
        c.Run();
        benchmark::DoNotOptimize(dst.pixels);
    }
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
