// Free rotation and barrel correction against OpenCV and libvips, on the
// 24-megapixel working image:
// - rotation by 3 degrees onto the enlarged canvas that holds the whole
//   turned image, bilinear: ours against cv::warpAffine with the same
//   inverse map and vips_rotate (whose canvas and turning direction are its
//   own: time only); the warpAffine case reports its PSNR against ours;
// - barrel correction (k = 0.2) against cv::remap with the same radial map,
//   the map built inside the timing since ours computes it per pixel; the
//   remap case reports its PSNR against ours;
// - the same rotation beside vips_similarity (angle 3, bilinear) at one
//   thread count each (args: peer, threads): ours on the calling thread and
//   threads - 1 help threads, libvips with vips_concurrency_set to the same
//   count and its operation cache off; the result written into memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/geometry/CBarrelDistort.h"
#include "algorithms/geometry/CRotate.h"
#include "algorithms/base/ParamBlock.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>

#include "VipsThumbnailPeer.h"
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr double kAngle = 3.0 * 3.14159265358979323846 / 180.0;
constexpr double kBarrel = 0.2;

template <class A, class P> void RunOurs(const P& p, PixelBuffer16& out)
{
    const std::vector<uint8_t> block = WriteParamBlock(p);
    A a;
    a.SetImages(const_cast<PixelBuffer16*>(&BenchWorkingImage()), &out, nullptr);
    a.SetParameterBlock(block.data(), block.size());
    a.Run();
}

const PixelBuffer16& OurRotation()
{
    static PixelBuffer16* out = [] {
        auto* o = new PixelBuffer16;
        RunOurs<CRotate>(RotateParams{24, kAngle, 0}, *o);
        return o;
    }();
    return *out;
}

const PixelBuffer16& OurBarrel()
{
    static PixelBuffer16* out = [] {
        auto* o = new PixelBuffer16;
        RunOurs<CBarrelDistort>(BarrelParams{24, kBarrel, 0}, *o);
        return o;
    }();
    return *out;
}

void BM_FreeRotate_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    BenchWorkingImage();
    PixelBuffer16 out;
    for (auto _ : state) {
        RunOurs<CRotate>(RotateParams{24, kAngle, 0}, out);
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_FreeRotate_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Barrel_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    BenchWorkingImage();
    PixelBuffer16 out;
    for (auto _ : state) {
        RunOurs<CBarrelDistort>(BarrelParams{24, kBarrel, 0}, out);
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_Barrel_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
cv::Mat Source()
{
    const PixelBuffer16& s = BenchWorkingImage();
    return cv::Mat(s.height, s.width, CV_16UC4, const_cast<uint16_t*>(s.pixels));
}

// PSNR of the colour channels of a against ours.
double Psnr(const cv::Mat& a, const PixelBuffer16& ours)
{
    if (a.rows != ours.height || a.cols != ours.width) return 0;
    return ColourPsnr(a.ptr<uint16_t>(), 4, ours.pixels, 4, ours.count, 65535.0);
}

void BM_FreeRotate_OpenCvWarpAffine(benchmark::State& state)
{
    const cv::Mat src = Source();
    int32_t W = 0, H = 0;
    CRotate::CanvasSize(src.cols, src.rows, kAngle, &W, &H);
    const double s = std::sin(kAngle), c = std::cos(kAngle);
    const double scx = src.cols / 2, scy = src.rows / 2, dcx = W / 2, dcy = H / 2;
    // Output (X, Y) reads the source at (dx c + dy s + scx, -dx s + dy c + scy).
    const cv::Mat m = (cv::Mat_<double>(2, 3) << c, s, scx - c * dcx - s * dcy, -s, c, scy + s * dcx - c * dcy);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpAffine(src, out, m, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["psnr_vs_ours_dB"] = Psnr(out, OurRotation());
}
BENCHMARK(BM_FreeRotate_OpenCvWarpAffine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Barrel_OpenCvRemap(benchmark::State& state)
{
    const cv::Mat src = Source();
    const int w = src.cols, h = src.rows;
    const double D = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h), hw = w / 2.0, hh = h / 2.0;
    cv::Mat mapX(h, w, CV_32FC1), mapY(h, w, CV_32FC1), out;
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
            for (int Y = rows.start; Y < rows.end; ++Y) {
                float* mx = mapX.ptr<float>(Y);
                float* my = mapY.ptr<float>(Y);
                const double v = (Y - hh) / D;
                for (int X = 0; X < w; ++X) {
                    const double u = (X - hw) / D;
                    const double f = (1 + kBarrel * (u * u + v * v)) * (1 - kBarrel / 5) * D;
                    mx[X] = static_cast<float>(u * f + hw);
                    my[X] = static_cast<float>(v * f + hh);
                }
            }
        });
        cv::remap(src, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["psnr_vs_ours_dB"] = Psnr(out, OurBarrel());
}
BENCHMARK(BM_Barrel_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

#ifdef BV_HAVE_VIPS
void BM_FreeRotate_VipsRotate(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const PixelBuffer16& src = BenchWorkingImage();
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
        if (vips_rotate(in, &out, 3.0, "interpolate", bilinear, nullptr) || vips_image_write(out, mem))
            state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(mem);
        g_object_unref(bilinear);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
}
BENCHMARK(BM_FreeRotate_VipsRotate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// Args: 0 ours, 1 libvips' similarity; the thread count.
void BM_FreeRotateAtThreads(benchmark::State& state)
{
    const int peer = int(state.range(0)), threads = int(state.range(1));
    const PixelBuffer16& src = BenchWorkingImage();
    ScopedHelpThreads helpers(peer == 0 ? threads - 1 : 0);
    if (peer == 0) {
        PixelBuffer16 out;
        for (auto _ : state) {
            RunOurs<CRotate>(RotateParams{24, kAngle, 0}, out);
            benchmark::DoNotOptimize(out.pixels);
        }
        state.SetLabel("ours, " + std::to_string(threads) + " threads");
        return;
    }
#ifdef BV_HAVE_VIPS
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("vips did not start");
        return;
    }
    VipsThreads vipsThreads(threads);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
        size_t length = 0;
        void* pixels = nullptr;
        if (vips_similarity(in, &out, "angle", 3.0, "interpolate", bilinear, nullptr) ||
            !(pixels = vips_image_write_to_memory(out, &length)))
            state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(bilinear);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
    state.SetLabel("vips_similarity, " + std::to_string(threads) + " threads");
#else
    state.SkipWithError("built without libvips");
#endif
}
BENCHMARK(BM_FreeRotateAtThreads)
    ->Args({0, 1})->Args({1, 1})->Args({0, 4})->Args({1, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
