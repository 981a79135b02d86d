// Resizing, quarter turns and flips of the 24-megapixel 16-bit working
// image against libvips and OpenCV doing the same work.
//
// Arg: 0 halve, 1 reduce to a quarter, 2 enlarge by 1.5.  Reductions are
// compared with vips_reduce (kernel resampling without the box pre-shrink
// that vips_resize adds), the enlargement with vips_resize; our area average
// with vips_shrink and OpenCV's INTER_AREA.  Our BC-spline widens its support
// when reducing, OpenCV's cubic keeps four taps: those reductions are not
// like for like.  libvips's mitchell kernel is B = C = 1/3, ours B = 0.33,
// C = 0.73.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "WorkingImage.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "core/pixels/PixelBuffer16.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Turns a benchmark's argument into the target width and height, for our resizes and OpenCV's
// alike, so both produce exactly the same size. Integer division drops the fraction: a width of
// 6001 gives 3000, 1500 or 9001.
void TargetSize(int64_t which, int32_t* w, int32_t* h)
{
    // The help threads are started here, ahead of the timed loop, so callers that go through this
    // function need no call of their own.
    EnsureHelpThreads();
    const int32_t W = kBenchImageWidth, H = kBenchImageHeight;
    switch (which) {
    case 0: *w = W / 2, *h = H / 2; break;
    case 1: *w = W / 4, *h = H / 4; break;
    // Every value but 0 and 1 enlarges. The multiplication has to come first, since 3 / 2 alone is
    // 1 in integers and would leave the size as it was.
    default: *w = W * 3 / 2, *h = H * 3 / 2; break;
    }
}

// Counts pixels of the source, whatever the target size, so the rates of the halving, quartering
// and enlarging runs all mean source pixels a second. The cast makes the whole product 64 bits
// wide.
void Items(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * int64_t(kBenchImageWidth) * kBenchImageHeight);
}

// ------------------------------------------------------------ ours

void OursResize(benchmark::State& state, int32_t method)
{
    const PixelBuffer16& src = BenchWorkingImage();
    int32_t w, h;
    TargetSize(state.range(0), &w, &h);
    // The destination outlives the iterations, while the CImageSize is built anew in each one and
    // its set-up is part of the time.
    PixelBuffer16 dst;
    for (auto _ : state) {
        CImageSize a;
        a.block.method = method;
        if (!a.Resize(&src, &dst, w, h)) state.SkipWithError("resize failed");
        benchmark::DoNotOptimize(dst.pixels);
    }
    Items(state);
}
void BM_Resize_OursNearest(benchmark::State& s) { OursResize(s, RESIZE_NEAREST); }
void BM_Resize_OursBilinear(benchmark::State& s) { OursResize(s, RESIZE_BILINEAR); }
void BM_Resize_OursBCSpline(benchmark::State& s) { OursResize(s, RESIZE_BCSPLINE); }
void BM_Resize_OursBest(benchmark::State& s) { OursResize(s, RESIZE_BEST); }
// Real time is what counts in these comparisons: the processor time of the calling thread alone
// would leave out work done on other threads.
BENCHMARK(BM_Resize_OursNearest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_OursBilinear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_OursBCSpline)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_OursBest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AreaAverage_Ours(benchmark::State& state)
{
    const PixelBuffer16& src = BenchWorkingImage();
    int32_t w, h;
    TargetSize(state.range(0), &w, &h);
    PixelBuffer16 dst;
    for (auto _ : state) {
        CImageSize a;
        a.ResizeAreaAverage(&src, &dst, w, h);
        benchmark::DoNotOptimize(dst.pixels);
    }
    Items(state);
#ifdef BV_HAVE_OPENCV
    // Quality counter: PSNR of the colour channels against INTER_AREA.
    const cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Mat ref;
    // This comes after the timed loop, so the reference costs the benchmark nothing. It is
    // compared with what the last iteration left in dst.
    cv::resize(in, ref, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    double se = 0;
    const auto* r = reinterpret_cast<const uint16_t*>(ref.data);
    // Both pictures are walked as one flat run of samples. That works for ref because a Mat that
    // OpenCV allocates itself has no padding between its rows.
    for (size_t i = 0; i < dst.count * 4; ++i) {
        if (i % 4 == 3) continue;
        const double d = double(dst.pixels[i]) - r[i];
        se += d * d;
    }
    // The mean is taken over three channels a pixel, matching the alpha samples skipped above. An
    // error of one level in every sample gives about 96.3 dB. An exact match is reported as 99,
    // because its ratio would divide by zero.
    state.counters["psnr_vs_opencv_area"] = se > 0 ? 10 * std::log10(65535.0 * 65535.0 / (se / (dst.count * 3.0))) : 99;
#endif
}
BENCHMARK(BM_AreaAverage_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 2x enlargement's closing step alone: the working image taken as a 3x
// one, averaged to two thirds and sharpened row range by row range as the
// enlargement does (detail 100, sharpen 50).
void BM_AreaAverageRows_ThreeToTwo(benchmark::State& state)
{
    // Called directly because this benchmark works out its own size and does not go through
    // TargetSize.
    EnsureHelpThreads();
    const PixelBuffer16& image = BenchWorkingImage();
    // Cut to whole multiples of 3 each way, as a 3x image is.
    PixelBuffer16 src, dst;
    // Dividing first makes both sizes even, so w / 2 * 3 is exact and the ratio is 3 to 2 without
    // remainder. A height of 4000 gives h = 2666 and a source of 3999 rows, leaving out the last
    // row.
    const int32_t w = image.width / 3 * 2, h = image.height / 3 * 2;
    if (!src.Create(w / 2 * 3, h / 2 * 3) || !dst.Create(w, h)) state.SkipWithError("no memory");
    // Copied row by row because the cut source can be narrower than the working image.
    for (int32_t y = 0; y < src.height; ++y)
        std::memcpy(src.Row(y), image.Row(y), static_cast<size_t>(src.width) * 4 * sizeof(uint16_t));
    for (auto _ : state) {
        CImageSize a;
        a.block.detail = 100;
        a.block.sharpen = 50;
        if (!a.AreaAverageRows(src, w, h, 0, h, dst, 0)) state.SkipWithError("average failed");
        benchmark::DoNotOptimize(dst.pixels);
    }
    Items(state);
}
BENCHMARK(BM_AreaAverageRows_ThreeToTwo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The operation changes its image in place, so each iteration starts from what the previous one
// left: quarter turns begin alternately from the upright and the sideways shape.
void OursTurn(benchmark::State& state, bool (*op)(PixelBuffer16&))
{
    EnsureHelpThreads();
    PixelBuffer16 img;
    // A copy is needed here, as the working image is shared with the other benchmarks and must
    // stay unaltered.
    img.CopyFrom(BenchWorkingImage());
    for (auto _ : state) {
        op(img);
        benchmark::DoNotOptimize(img.pixels);
    }
    Items(state);
}
void BM_Rotate90_Ours(benchmark::State& s) { OursTurn(s, RotateImageRight); }
void BM_FlipHorizontal_Ours(benchmark::State& s) { OursTurn(s, FlipImageHorizontal); }
BENCHMARK(BM_Rotate90_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlipHorizontal_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ libvips

#ifdef BV_HAVE_VIPS
// Runs one vips operation from the working image into memory.
void VipsRun(benchmark::State& state, const std::function<int(VipsImage*, VipsImage**)>& op)
{
    // The static runs the start-up once and keeps its outcome, so after a failure every later vips
    // benchmark here is skipped too.
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const PixelBuffer16& src = BenchWorkingImage();
    for (auto _ : state) {
        // This wraps the working image's pixels without copying them.
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        // libvips works on demand: op mostly sets up the pipeline, and writing to mem makes the
        // pixels, so both belong in the timing. If op fails, the write is not tried and out may
        // still be null, hence the test before its release.
        if (op(in, &out) || vips_image_write(out, mem)) state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(mem);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
    Items(state);
}

void VipsResize(benchmark::State& state, VipsKernel kernel)
{
    const int64_t which = state.range(0);
    VipsRun(state, [&](VipsImage* in, VipsImage** out) {
        // The two calls take opposite factors: vips_resize a scale, where 1.5 enlarges, and
        // vips_reduce a shrink, where 2.0 halves. The closing nullptr ends libvips' list of
        // optional arguments.
        if (which == 2) return vips_resize(in, out, 1.5, "kernel", kernel, nullptr);
        const double f = which == 0 ? 2.0 : 4.0;
        return vips_reduce(in, out, f, f, "kernel", kernel, nullptr);
    });
}
void BM_Resize_VipsNearest(benchmark::State& s) { VipsResize(s, VIPS_KERNEL_NEAREST); }
void BM_Resize_VipsLinear(benchmark::State& s) { VipsResize(s, VIPS_KERNEL_LINEAR); }
void BM_Resize_VipsMitchell(benchmark::State& s) { VipsResize(s, VIPS_KERNEL_MITCHELL); }
BENCHMARK(BM_Resize_VipsNearest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_VipsLinear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_VipsMitchell)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AreaAverage_VipsShrink(benchmark::State& state)
{
    // Any argument but 0 means a quarter here, so only 0 and 1 are registered.
    const double f = state.range(0) == 0 ? 2.0 : 4.0;
    VipsRun(state, [&](VipsImage* in, VipsImage** out) { return vips_shrink(in, out, f, f, nullptr); });
}
BENCHMARK(BM_AreaAverage_VipsShrink)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90_Vips(benchmark::State& state)
{
    VipsRun(state, [](VipsImage* in, VipsImage** out) { return vips_rot(in, out, VIPS_ANGLE_D90, nullptr); });
}
void BM_FlipHorizontal_Vips(benchmark::State& state)
{
    VipsRun(state, [](VipsImage* in, VipsImage** out) {
        return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr);
    });
}
BENCHMARK(BM_Rotate90_Vips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlipHorizontal_Vips)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ------------------------------------------------------------ OpenCV

#ifdef BV_HAVE_OPENCV
void OpenCVRun(benchmark::State& state, const std::function<void(const cv::Mat&, cv::Mat&)>& op)
{
    const PixelBuffer16& src = BenchWorkingImage();
    // The Mat is a header over the working image's own pixels. Its constructor wants a non-const
    // pointer, but the operations only read from it.
    const cv::Mat in(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    // OpenCV allocates the output in the first iteration and reuses it afterwards, as size and
    // type stay the same. VipsRun, in contrast, makes a new memory image each time.
    cv::Mat out;
    for (auto _ : state) {
        op(in, out);
        benchmark::DoNotOptimize(out.data);
    }
    Items(state);
}

void OpenCVResize(benchmark::State& state, int interpolation)
{
    int32_t w, h;
    TargetSize(state.range(0), &w, &h);
    // The zeros are the scale factors, which OpenCV derives from the given size.
    OpenCVRun(state, [&](const cv::Mat& in, cv::Mat& out) { cv::resize(in, out, cv::Size(w, h), 0, 0, interpolation); });
}
void BM_Resize_OpenCVNearest(benchmark::State& s) { OpenCVResize(s, cv::INTER_NEAREST); }
void BM_Resize_OpenCVLinear(benchmark::State& s) { OpenCVResize(s, cv::INTER_LINEAR); }
void BM_Resize_OpenCVCubic(benchmark::State& s) { OpenCVResize(s, cv::INTER_CUBIC); }
void BM_AreaAverage_OpenCV(benchmark::State& s) { OpenCVResize(s, cv::INTER_AREA); }
BENCHMARK(BM_Resize_OpenCVNearest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_OpenCVLinear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize_OpenCVCubic)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaAverage_OpenCV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90_OpenCV(benchmark::State& state)
{
    OpenCVRun(state, [](const cv::Mat& in, cv::Mat& out) { cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); });
}
void BM_FlipHorizontal_OpenCV(benchmark::State& state)
{
    // Flip code 1 mirrors left to right, the same as libvips' horizontal direction.
    OpenCVRun(state, [](const cv::Mat& in, cv::Mat& out) { cv::flip(in, out, 1); });
}
BENCHMARK(BM_Rotate90_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlipHorizontal_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
