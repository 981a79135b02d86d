// Sharpen, edge shrink, threshold, diffuse glow, lens blur and starlight
// against OpenCV and libvips doing the same work, on the 24-megapixel
// working image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "MagickCommand.h"
#include "WorkingImage.h"
#include "algorithms/filters/CDiffuseFilter.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/filters/CLensBlur.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/filters/CSharpen.h"
#include "algorithms/filters/CStarlight.h"
#include "algorithms/tone/CThreshold.h"
#include "core/pixels/MaskBuffer8.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

const PixelBuffer16& Img()
{
    EnsureHelpThreads();
    return BenchWorkingImage();
}

template <class F> void Time(benchmark::State& state, F&& run)
{
    Img();
    for (auto _ : state) run();
}

#ifdef BV_HAVE_OPENCV
cv::Mat CvImage() { return cv::Mat(kBenchImageHeight, kBenchImageWidth, CV_16UC4, const_cast<uint16_t*>(Img().pixels)); }

// The halo an unsharp mask leaves at a step edge: how far the brighter side
// overshoots, in levels.
#endif

// --- Sharpen at radius 0.8 and 10 ---

void BM_Sharpen_Ours(benchmark::State& state)
{
    const double radius = state.range(0) / 10.0;
    PixelBuffer16 dst;
    Time(state, [&] {
        CSharpen s;
        s.params.radius = radius;
        s.params.amount = 50;
        s.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        s.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
}
BENCHMARK(BM_Sharpen_Ours)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
// GaussianBlur plus addWeighted: dst = 2 src - blur.  At radius 10 the blur
// is done as ours does it (reduced by 4, blurred at 2.5, enlarged).
void BM_Sharpen_OpenCv(benchmark::State& state)
{
    const double radius = state.range(0) / 10.0;
    cv::Mat src = CvImage(), blur, small, smallBlur, out;
    Time(state, [&] {
        if (radius > 2.5) {
            cv::resize(src, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
            cv::GaussianBlur(small, smallBlur, cv::Size(0, 0), radius / 4);
            cv::resize(smallBlur, blur, src.size(), 0, 0, cv::INTER_LINEAR);
        } else {
            cv::GaussianBlur(src, blur, cv::Size(0, 0), radius);
        }
        cv::addWeighted(src, 2.0, blur, -1.0, 0, out);
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_Sharpen_OpenCv)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef BV_HAVE_VIPS
// libvips vips_sharpen at the same sigma (it sharpens the L of LabS, the
// image taken as 16-bit RGB with alpha), written to memory.
void BM_Sharpen_Vips(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const double radius = state.range(0) / 10.0;
    const PixelBuffer16& src = Img();
    Time(state, [&] {
        VipsImage* in = vips_image_new_from_memory(src.pixels, src.size, src.width, src.height, 4, VIPS_FORMAT_USHORT);
        VipsImage *rgb = nullptr, *out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        if (vips_copy(in, &rgb, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr) ||
            vips_sharpen(rgb, &out, "sigma", radius, "m2", 1.0, nullptr) || vips_image_write(out, mem))
            state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(mem);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        if (rgb) g_object_unref(rgb);
        g_object_unref(in);
    });
}
BENCHMARK(BM_Sharpen_Vips)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// ImageMagick `convert -unsharp 0x<sigma>+0.5+0` as a command on a 16-bit
// PPM of the image (all its OpenMP threads); Arg 0 is the plain read and
// write, to be taken off the others.
void BM_Sharpen_MagickCommand(benchmark::State& state)
{
    if (!HaveConvert()) {
        state.SkipWithError("no ImageMagick convert");
        return;
    }
    static MagickFolder folder;
    static const std::string in = folder.File("in.ppm"), out = folder.File("out.ppm");
    static const bool written = folder.ok() && folder.WritePpm16(in, Img());
    if (!written) {
        state.SkipWithError("could not write the picture");
        return;
    }
    const double radius = state.range(0) / 10.0;
    const std::string op = radius > 0 ? " -unsharp 0x" + std::to_string(radius) + "+0.5+0" : "";
    for (auto _ : state)
        if (!RunQuietly("convert " + in + op + " " + out)) state.SkipWithError("convert failed");
}
BENCHMARK(BM_Sharpen_MagickCommand)->Arg(0)->Arg(8)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV

// --- Edge shrink: the window minimum and maximum it rests on ---

void BM_EdgeShrink_Ours(benchmark::State& state)
{
    PixelBuffer16 dst;
    Time(state, [&] {
        CResEnhance e;
        e.SetStrength(2.0);
        e.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        e.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
}
BENCHMARK(BM_EdgeShrink_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeShrink_OpenCvErodeDilate(benchmark::State& state)
{
    cv::Mat src = CvImage(), lo, hi;
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    Time(state, [&] {
        cv::erode(src, lo, k);
        cv::dilate(src, hi, k);
        benchmark::DoNotOptimize(lo.data);
        benchmark::DoNotOptimize(hi.data);
    });
}
BENCHMARK(BM_EdgeShrink_OpenCvErodeDilate)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Threshold: soft and adaptive against OpenCV ---

void BM_Threshold_Ours(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const std::vector<uint8_t> block = WriteParamBlock(ThresholdParams{20, method, 50, 0, 50});
    PixelBuffer16 dst;
    Time(state, [&] {
        CThreshold t;
        t.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        t.SetParameterBlock(block.data(), block.size());
        t.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
}
BENCHMARK(BM_Threshold_Ours)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
// The luminance from the colours, then cv::threshold (soft 0) or
// cv::adaptiveThreshold over a window of our size (our method estimates the
// range on a 100-pixel thumbnail instead).
void BM_Threshold_OpenCv(benchmark::State& state)
{
    const bool adaptive = state.range(0) == 1;
    cv::Mat src = CvImage(), grey, grey8, out;
    Time(state, [&] {
        cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
        if (adaptive) {
            grey.convertTo(grey8, CV_8U, 1.0 / 256);
            cv::adaptiveThreshold(grey8, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 2 * (6000 / 100 * 11) + 1, 0);
        } else {
            cv::threshold(grey, out, 32767, 65535, cv::THRESH_BINARY);
        }
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_Threshold_OpenCv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Diffuse glow at a small and a large radius ---

void BM_Diffuse_Ours(benchmark::State& state)
{
    const std::vector<uint8_t> block = WriteParamBlock(DiffuseParams{32, 0, static_cast<double>(state.range(0)), 35, 10, 10});
    PixelBuffer16 dst;
    Time(state, [&] {
        CDiffuseFilter f;
        f.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        f.SetParameterBlock(block.data(), block.size());
        f.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
}
BENCHMARK(BM_Diffuse_Ours)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
// The same steps in libvips: the ramp through vips_maplut, the blur (at the
// large radius reduced by our factor, blurred, enlarged bilinearly), the blend.
void BM_Diffuse_VipsPipeline(benchmark::State& state)
{
    const double radius = static_cast<double>(state.range(0));
    ToneTable ramp;
    CDiffuseFilter::BuildRamp(DiffuseParams{32, 0, radius, 35, 10, 10}, ramp);
    VIPS_INIT("bench");
    VipsImage* in = vips_image_new_from_memory(Img().pixels, Img().size, kBenchImageWidth, kBenchImageHeight, 4, VIPS_FORMAT_USHORT);
    VipsImage* lut = vips_image_new_from_memory_copy(ramp.data(), ramp.size() * 2, 65536, 1, 1, VIPS_FORMAT_USHORT);
    double working = 0;
    const int k = CGaussBlur::FactorFor(radius, &working);
    Time(state, [&] {
        VipsImage *rgb = nullptr, *bright = nullptr, *small = nullptr, *blur = nullptr, *big = nullptr, *a = nullptr,
                  *b = nullptr, *sum = nullptr, *cast = nullptr;
        vips_extract_band(in, &rgb, 0, "n", 3, nullptr);
        vips_maplut(rgb, &bright, lut, nullptr);
        if (k > 1) {
            vips_shrink(bright, &small, k, k, nullptr);
            vips_gaussblur(small, &blur, working, "min_ampl", 0.001, nullptr);
            vips_resize(blur, &big, k, "kernel", VIPS_KERNEL_LINEAR, nullptr);
        } else {
            vips_gaussblur(bright, &big, radius, "min_ampl", 0.001, nullptr);
        }
        const double wa = 0.35, wb = 0.65, z = 0;
        vips_linear(big, &a, const_cast<double*>(&wa), const_cast<double*>(&z), 1, nullptr);
        vips_linear(rgb, &b, const_cast<double*>(&wb), const_cast<double*>(&z), 1, nullptr);
        vips_add(a, b, &sum, nullptr);
        vips_cast(sum, &cast, VIPS_FORMAT_USHORT, nullptr);
        size_t len = 0;
        void* mem = vips_image_write_to_memory(cast, &len);
        benchmark::DoNotOptimize(mem);
        g_free(mem);
        for (VipsImage* i : {rgb, bright, small, blur, big, a, b, sum, cast})
            if (i) g_object_unref(i);
    });
    g_object_unref(lut);
    g_object_unref(in);
}
BENCHMARK(BM_Diffuse_VipsPipeline)->Arg(2)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Lens blur with a disc against filter2D with the same normalised disc ---

const MaskBuffer8& Disc()
{
    static MaskBuffer8* m = [] {
        auto* d = new MaskBuffer8;
        d->Create(128, 128);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) d->Row(y)[x] = (x - 64) * (x - 64) + (y - 64) * (y - 64) < 63 * 63 ? 255 : 0;
        return d;
    }();
    return *m;
}

// The last result of each form (shortcut, every pixel) and its diameter.
struct LensBlurResult {
    PixelBuffer16 image;
    int diameter = 0;
};
LensBlurResult g_lensBlurKept[2];

// Our blur at a diameter, every pixel or with the shortcut: the kept
// result of the timed run, or one run now.
const PixelBuffer16& LensBlurOnce(int diameter, bool everyPixel)
{
    LensBlurResult& kept = g_lensBlurKept[everyPixel ? 1 : 0];
    if (kept.diameter != diameter) {
        CLensBlur l;
        l.params.aperture = &Disc();
        l.params.radius = diameter / 2.0;
        l.everyPixel = everyPixel;
        l.SetImages(const_cast<PixelBuffer16*>(&Img()), &kept.image, nullptr);
        l.Run();
        kept.diameter = diameter;
    }
    return kept.image;
}

void LensBlurOurs(benchmark::State& state, bool everyPixel)
{
    const int diameter = static_cast<int>(state.range(0));
    PixelBuffer16 dst;
    Time(state, [&] {
        CLensBlur l;
        l.params.aperture = &Disc();
        l.params.radius = diameter / 2.0;
        l.everyPixel = everyPixel;
        l.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        l.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
    LensBlurResult& kept = g_lensBlurKept[everyPixel ? 1 : 0];
    kept.image.Swap(dst);
    kept.diameter = diameter;
}
void BM_LensBlur_Ours(benchmark::State& state) { LensBlurOurs(state, false); }
// Every pixel computed; the counter is the PSNR (16-bit, colour channels,
// highlight boost 0) of the one-in-four shortcut's result against it.
void BM_LensBlur_OursEveryPixel(benchmark::State& state)
{
    LensBlurOurs(state, true);
    const int diameter = static_cast<int>(state.range(0));
    const PixelBuffer16& every = LensBlurOnce(diameter, true);
    const PixelBuffer16& shortcut = LensBlurOnce(diameter, false);
    if (every.count == shortcut.count && every.count)
        state.counters["shortcut_psnr_dB"] = ColourPsnr(shortcut.pixels, 4, every.pixels, 4, every.count, 65535.0);
}
BENCHMARK(BM_LensBlur_Ours)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensBlur_OursEveryPixel)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_LensBlur_OpenCvFilter2D(benchmark::State& state)
{
    const int d = static_cast<int>(state.range(0));
    cv::Mat kernel(d, d, CV_32F, cv::Scalar(0));
    float sum = 0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            const float v = (x - d / 2.0f + 0.5f) * (x - d / 2.0f + 0.5f) + (y - d / 2.0f + 0.5f) * (y - d / 2.0f + 0.5f) <
                                    (d / 2.0f) * (d / 2.0f)
                                ? 1.0f
                                : 0.0f;
            kernel.at<float>(y, x) = v;
            sum += v;
        }
    kernel /= sum;
    cv::Mat src = CvImage(), out;
    Time(state, [&] {
        cv::filter2D(src, out, -1, kernel);
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_LensBlur_OpenCvFilter2D)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// --- Starlight, timed alone (no library computes it) ---

void BM_Starlight_Ours(benchmark::State& state)
{
    PixelBuffer16 dst;
    Time(state, [&] {
        CStarlight s;
        s.params.shape = &Disc();
        s.params.radius = 24;
        s.SetImages(const_cast<PixelBuffer16*>(&Img()), &dst, nullptr);
        s.Run();
        benchmark::DoNotOptimize(dst.pixels);
    });
}
BENCHMARK(BM_Starlight_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
