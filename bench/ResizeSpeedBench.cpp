// Reducing a 24-megapixel photo, 8-bit (ResizeImage8Bilinear) and 16-bit
// (CImageSize::ResizeBilinear, the smooth resampler when reducing), beside
// OpenCV's cv::resize of the same pixels: INTER_LINEAR (which halves by
// 2 x 2 means) and INTER_AREA (area means, the peer of our whole-box
// reduction and the smooth step after it).
//
// Arguments: threads (ours: 0 the calling thread alone, 8 help threads;
// OpenCV: cv::setNumThreads 1 or 8), the reduction in tenths (20 halving,
// 24 to 2500 x 1667) and the output's state: 0 one buffer reused by every
// call, 1 a new buffer each call, freed after it (ours through the raster
// allocator, which keeps freed large blocks; OpenCV's through malloc, which
// keeps a freed block of this size in its heap), 2 (ours only) a new buffer
// each call with the allocator keeping nothing, so every call maps and
// touches fresh pages.  OpenCV adds the interpolation: 0 INTER_LINEAR,
// 1 INTER_AREA.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "WorkingImage.h"
#include "algorithms/geometry/CImageSize.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/RasterBlockCache.h"

#if BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kW = kBenchImageWidth, kH = kBenchImageHeight;

const PixelBuffer16& Photo16() { return BenchWorkingImage(); }

// The working image in 8-bit sRGB.
const PixelBuffer8& Photo8()
{
    static PixelBuffer8 img = [] {
        PixelBuffer8 p;
        Photo16().ConvertTo8(&p);
        return p;
    }();
    return img;
}

int32_t Target(int64_t side, int64_t tenths) { return static_cast<int32_t>(side * 10 / tenths); }

// Output state 2: the allocator keeps no freed block while it lasts.
struct KeepNoBlocks {
    explicit KeepNoBlocks(bool on) : on(on), limit(RasterBlockCache::Instance().Limit())
    {
        if (on) RasterBlockCache::Instance().SetLimit(0);
    }
    ~KeepNoBlocks()
    {
        if (on) RasterBlockCache::Instance().SetLimit(limit);
    }
    bool on;
    size_t limit;
};

template <typename Step>
void Time(benchmark::State& state, Step step)
{
    Photo8();
    step();
    for (auto _ : state) benchmark::DoNotOptimize(step());
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_ResizeOurs8(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int32_t w = Target(kW, state.range(1)), h = Target(kH, state.range(1));
    const bool fresh = state.range(2) != 0;
    KeepNoBlocks keepNone(state.range(2) == 2);
    PixelBuffer8 kept;
    Time(state, [&] {
        if (!fresh) return ResizeImage8Bilinear(Photo8(), kept, w, h);
        PixelBuffer8 out;
        return ResizeImage8Bilinear(Photo8(), out, w, h);
    });
}
BENCHMARK(BM_ResizeOurs8)->ArgsProduct({{0, 8}, {20, 24}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeOurs16(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    const int32_t w = Target(kW, state.range(1)), h = Target(kH, state.range(1));
    const bool fresh = state.range(2) != 0;
    KeepNoBlocks keepNone(state.range(2) == 2);
    PixelBuffer16 kept;
    CImageSize a;
    Time(state, [&] {
        if (!fresh) return a.ResizeBilinear(&Photo16(), &kept, w, h);
        PixelBuffer16 out;
        return a.ResizeBilinear(&Photo16(), &out, w, h);
    });
}
BENCHMARK(BM_ResizeOurs16)->ArgsProduct({{0, 8}, {20, 24}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime();

#if BV_HAVE_OPENCV
void OpenCvResize(benchmark::State& state, int type, void* pixels)
{
    const int before = cv::getNumThreads();
    cv::setNumThreads(std::max(1, int(state.range(0))));
    const cv::Mat in(kH, kW, type, pixels);
    const cv::Size size(Target(kW, state.range(1)), Target(kH, state.range(1)));
    const bool fresh = state.range(2) != 0;
    const int interpolation = state.range(3) ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::Mat kept(size, type);
    Time(state, [&] {
        if (!fresh) {
            cv::resize(in, kept, size, 0, 0, interpolation);
            return kept.data;
        }
        cv::Mat out;
        cv::resize(in, out, size, 0, 0, interpolation);
        return out.data;
    });
    cv::setNumThreads(before);
}

void BM_ResizeOpenCv8(benchmark::State& state)
{
    OpenCvResize(state, CV_8UC4, const_cast<uint8_t*>(Photo8().pixels));
}
BENCHMARK(BM_ResizeOpenCv8)->ArgsProduct({{1, 8}, {20, 24}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeOpenCv16(benchmark::State& state)
{
    OpenCvResize(state, CV_16UC4, const_cast<uint16_t*>(Photo16().pixels));
}
BENCHMARK(BM_ResizeOpenCv16)->ArgsProduct({{1, 8}, {20, 24}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

// Enlarging the 16-bit photo by 1.5 on each side (9000 x 6000, 432 MB out),
// bilinear, into an output written before: ours (threads as above) beside
// cv::resize INTER_LINEAR at 1 and 8 threads.
void BM_Enlarge15Ours16(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)));
    PixelBuffer16 kept;
    CImageSize a;
    Time(state, [&] { return a.ResizeBilinear(&Photo16(), &kept, kW * 3 / 2, kH * 3 / 2); });
}
BENCHMARK(BM_Enlarge15Ours16)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

#if BV_HAVE_OPENCV
void BM_Enlarge15OpenCv16(benchmark::State& state)
{
    const int before = cv::getNumThreads();
    cv::setNumThreads(std::max(1, int(state.range(0))));
    const cv::Mat in(kH, kW, CV_16UC4, const_cast<uint16_t*>(Photo16().pixels));
    const cv::Size size(kW * 3 / 2, kH * 3 / 2);
    cv::Mat kept(size, CV_16UC4);
    Time(state, [&] {
        cv::resize(in, kept, size, 0, 0, cv::INTER_LINEAR);
        return kept.data;
    });
    cv::setNumThreads(before);
}
BENCHMARK(BM_Enlarge15OpenCv16)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
