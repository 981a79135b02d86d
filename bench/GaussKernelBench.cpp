// The blur's convolution kernels against OpenCV's cv::GaussianBlur (and
// libvips' gaussblur) on the 24-megapixel image, like for like:
// - the same sigma and a kernel covering the same support: OpenCV gets our
//   kernel's width (2 taps - 1), vips min_ampl 0.001 (about our reach);
// - the same thread count: `threads` is the total on both sides (ours: the
//   calling thread and threads - 1 help threads; cv::setNumThreads, whose
//   TBB arena counts the caller; vips_concurrency_set);
// - the same buffers: each side writes into an output it has written
//   before (a first, untimed run), so neither pays for fresh memory.
// Ours is timed on the path the processor chooses and on the portable
// loops and AVX2 alone.  Args: sigma, threads (and path: 0 the chosen one,
// 1 portable, 2 AVX2).
//
// At sigma 10 the blur itself reduces first (CGaussBlur::Blur); the kernels
// here convolve directly with the 16-tap kernel (31 wide), which is what
// BM_BlurKernel*_OpenCV/10 does too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algorithms/base/CGaussBlur.h"
#include "algorithms/base/GaussKernel.h"
#include "core/pixels/PixelBuffer16.h"
#include "WorkingImage.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

// The 16-bit working image, and the same picture in 8 bits (high bytes)
// with four channels and with one (a mask: its green channel).
const std::vector<uint8_t>& Image8(int channels)
{
    static const std::vector<uint8_t> four = [] {
        const PixelBuffer16& src = BenchWorkingImage();
        std::vector<uint8_t> v(src.count * 4);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(src.pixels[i] >> 8);
        return v;
    }();
    static const std::vector<uint8_t> one = [] {
        std::vector<uint8_t> v(four.size() / 4);
        for (size_t i = 0; i < v.size(); ++i) v[i] = four[4 * i + 1];
        return v;
    }();
    return channels == 1 ? one : four;
}

GaussKernelPath PathArg(const benchmark::State& state)
{
    static const GaussKernelPath paths[] = {GaussKernelPath::Best, GaussKernelPath::Portable, GaussKernelPath::Avx2};
    return paths[state.range(2)];
}

void Label(benchmark::State& state, const GaussKernel& k, GaussKernelPath path)
{
    static const char* names[] = {"best", "portable", "avx2", "avx512"};
    state.SetLabel(names[static_cast<int>(SumKernelInUse(path))]);
    state.counters["kernel_width"] = 2 * k.taps - 1;
}

template <class T, class Convolve>
void OursKernel(benchmark::State& state, const T* src, int channels, Convolve convolve)
{
    const double sigma = static_cast<double>(state.range(0));
    ScopedHelpThreads helpers(static_cast<int>(state.range(1)) - 1);
    const GaussKernel k = BuildGaussKernel(sigma);
    const GaussKernelPath path = PathArg(state);
    const int w = kBenchImageWidth, h = kBenchImageHeight;
    std::vector<T> dst(static_cast<size_t>(w) * h * channels);
    convolve(k, src, dst.data(), w, h, channels, path);
    for (auto _ : state) {
        convolve(k, src, dst.data(), w, h, channels, path);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
    Label(state, k, path);
}

void BM_BlurKernel16_Ours(benchmark::State& state)
{
    OursKernel<uint16_t>(state, BenchWorkingImage().pixels, 4,
                         [](const GaussKernel& k, const uint16_t* s, uint16_t* d, int w, int h, int c,
                            GaussKernelPath p) { return GaussConvolve16(nullptr, k, s, d, w, h, c, p); });
}
void BM_BlurKernel8_Ours(benchmark::State& state)
{
    OursKernel<uint8_t>(state, Image8(4).data(), 4,
                        [](const GaussKernel& k, const uint8_t* s, uint8_t* d, int w, int h, int c,
                           GaussKernelPath p) { return GaussConvolve8(nullptr, k, s, d, w, h, c, p); });
}
void BM_BlurKernelMask_Ours(benchmark::State& state)
{
    OursKernel<uint8_t>(state, Image8(1).data(), 1,
                        [](const GaussKernel& k, const uint8_t* s, uint8_t* d, int w, int h, int c,
                           GaussKernelPath p) { return GaussConvolve8(nullptr, k, s, d, w, h, c, p); });
}
void OursArgs(benchmark::internal::Benchmark* b)
{
    for (int sigma : {2, 10})
        for (int threads : {1, 8}) b->Args({sigma, threads, 0});
    for (int path : {1, 2})
        for (int threads : {1, 8}) b->Args({2, threads, path});
}
BENCHMARK(BM_BlurKernel16_Ours)->Apply(OursArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurKernel8_Ours)->Apply(OursArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurKernelMask_Ours)->Apply(OursArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole blur as the program runs it (at sigma 10: reduce by 4, blur,
// enlarge), into a destination it has written before.  Its peers are
// OpenCV's full-size blur at the same sigma (BM_BlurWhole16_OpenCV, its own
// kernel width) and the same reduce-blur-enlarge work in OpenCV
// (BM_GaussBlur_OpenCVReduced in AlgorithmFoundationBench, eight threads).
void BM_BlurWhole16_Ours(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    ScopedHelpThreads helpers(static_cast<int>(state.range(1)) - 1);
    const PixelBuffer16& src = BenchWorkingImage();
    PixelBuffer16 dst;
    CGaussBlur first;
    first.Blur(sigma, &src, &dst);
    for (auto _ : state) {
        CGaussBlur g;
        g.Blur(sigma, &src, &dst);
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
    state.counters["factor"] = first.factor;
}

void PeerArgs(benchmark::internal::Benchmark* b)
{
    for (int sigma : {2, 10})
        for (int threads : {1, 8}) b->Args({sigma, threads});
}
BENCHMARK(BM_BlurWhole16_Ours)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void OpenCVKernel(benchmark::State& state, const void* src, int type)
{
    const double sigma = static_cast<double>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads);
    const int width = 2 * BuildGaussKernel(sigma).taps - 1;
    cv::Mat in(kBenchImageHeight, kBenchImageWidth, type, const_cast<void*>(src));
    cv::Mat out(kBenchImageHeight, kBenchImageWidth, type);
    cv::GaussianBlur(in, out, cv::Size(width, width), sigma, sigma, cv::BORDER_REPLICATE);
    const uchar* written = out.data;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(width, width), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    if (out.data != written) state.SkipWithError("OpenCV reallocated its output");
    cv::setNumThreads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBenchImageWidth) * kBenchImageHeight);
    state.counters["kernel_width"] = width;
}
void BM_BlurKernel16_OpenCV(benchmark::State& state) { OpenCVKernel(state, BenchWorkingImage().pixels, CV_16UC4); }
void BM_BlurKernel8_OpenCV(benchmark::State& state) { OpenCVKernel(state, Image8(4).data(), CV_8UC4); }
void BM_BlurKernelMask_OpenCV(benchmark::State& state) { OpenCVKernel(state, Image8(1).data(), CV_8UC1); }
void BM_BlurWhole16_OpenCV(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const int saved = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const PixelBuffer16& src = BenchWorkingImage();
    cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat out(src.height, src.width, CV_16UC4);
    cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_BlurWhole16_OpenCV)->Args({10, 1})->Args({10, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurKernel16_OpenCV)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurKernel8_OpenCV)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurKernelMask_OpenCV)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef BV_HAVE_VIPS
// vips writes into a memory image wrapped around a buffer it has written
// before.
void BM_BlurKernel16_Vips(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const double sigma = static_cast<double>(state.range(0));
    vips_concurrency_set(static_cast<int>(state.range(1)));
    const PixelBuffer16& src = BenchWorkingImage();
    std::vector<uint16_t> dst(src.count * 4);
    const auto once = [&] {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* target = vips_image_new_from_memory(dst.data(), dst.size() * 2, src.width, src.height, 4,
                                                       VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        const bool ok = vips_gaussblur(in, &out, sigma, "min_ampl", 0.001, nullptr) == 0 &&
                        vips_image_write(out, target) == 0;
        for (VipsImage* v : {out, target, in})
            if (v) g_object_unref(v);
        return ok;
    };
    if (!once()) {
        state.SkipWithError(vips_error_buffer());
        return;
    }
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(dst.data());
    }
    vips_concurrency_set(0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(src.count));
}
BENCHMARK(BM_BlurKernel16_Vips)->Apply(PeerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
