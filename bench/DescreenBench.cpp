// Descreen of a 24-megapixel scan-like picture: a smooth photo screened by
// ImageMagick's `-ordered-dither h8x8o` (8-pixel halftone cells, each
// channel apart).  Ours (big screen, full strength, colour channels)
// against an OpenCV Gaussian blur of matched radius.
// Quality: PSNR of each result's 8-bit sRGB form against the unscreened
// photo.  The screening itself is made once, outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "WorkingImage.h"
#include "algorithms/frequency/CDescreen.h"
#include "algorithms/base/ParamBlock.h"
#include "core/pixels/PixelBuffer8.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = kBenchImageWidth, kH = kBenchImageHeight;

struct Screened {
    PixelBuffer8 photo;     // the unscreened photo
    PixelBuffer8 screened;  // as a scanner reads the print
    bool ok = false;
    Screened()
    {
        photo.Create(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t* p = photo.At(x, y);
                const double a = std::sin(x * 0.0021) * std::cos(y * 0.0017), b = std::sin((x + 2 * y) * 0.0009);
                p[0] = static_cast<uint8_t>(128 + 90 * a);
                p[1] = static_cast<uint8_t>(128 + 80 * b);
                p[2] = static_cast<uint8_t>(128 + 60 * a * b + 40 * std::sin(y * 0.004));
                p[3] = 255;
            }
        char name[] = "/tmp/bv-descreen-XXXXXX";
        if (!mkdtemp(name)) return;
        const std::string dir = name, in = dir + "/photo.png", out = dir + "/screened.png";
        if (!photo.SaveFile(std::u16string(in.begin(), in.end()), false)) return;
        const std::string cmd = "convert " + in + " -ordered-dither h8x8o " + out + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return;
        ok = screened.LoadFile(std::u16string(out.begin(), out.end())) && screened.width == kW && screened.height == kH;
        std::remove(in.c_str());
        std::remove(out.c_str());
        rmdir(name);
    }
};

const Screened& Scan()
{
    static const Screened* s = new Screened;
    return *s;
}

// PSNR of the colour channels of `bytes` (BGRA or BGR, `channels` a pixel)
// against the photo.
double Psnr(const uint8_t* bytes, int channels)
{
    const PixelBuffer8& ref = Scan().photo;
    return ColourPsnr(bytes, channels, ref.pixels, 4, ref.count, 255.0);
}

void BM_Descreen_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    if (!Scan().ok) {
        state.SkipWithError("no screened picture (ImageMagick convert)");
        return;
    }
    PixelBuffer16 src, out;
    src.FromImage8(&Scan().screened, 1);
    DescreenParams p;
    p.screen = 2;
    p.strength = 100;
    p.luminance = 0;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    for (auto _ : state) {
        CDescreen d;
        d.SetImages(&src, &out, nullptr);
        d.SetParameterBlock(block.data(), block.size());
        if (!d.Run()) state.SkipWithError("descreen failed");
    }
    PixelBuffer8 eight;
    out.ConvertTo8(&eight);
    state.counters["psnr_dB"] = Psnr(eight.pixels, 4);
    state.counters["psnr_screened_dB"] = Psnr(Scan().screened.pixels, 4);
}
BENCHMARK(BM_Descreen_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef BV_HAVE_OPENCV
// A Gaussian blur whose sigma (3 pixels) just clears the 8-pixel screen.
void BM_Descreen_OpenCvGaussianBlur(benchmark::State& state)
{
    if (!Scan().ok) {
        state.SkipWithError("no screened picture");
        return;
    }
    const PixelBuffer8& s = Scan().screened;
    const cv::Mat in(s.height, s.width, CV_8UC4, const_cast<uint8_t*>(s.pixels));
    cv::Mat out;
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), 3.0);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["psnr_dB"] = Psnr(out.data, 4);
}
BENCHMARK(BM_Descreen_OpenCvGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

#ifdef BV_HAVE_VIPS
// An FFT notch in libvips: vips_freqmult with a mask (in vips's unrotated
// layout, the zero frequency at the corner) that is 1 - exp(-d^2 / 2 s^2),
// s the argument in bins, around every harmonic of the 8-pixel cell but the zero
// frequency, so the screen's peaks go and the photo's own spectrum stays;
// then cast back to bytes.  Each of the four bands is transformed.
void BM_Descreen_VipsFftNotch(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started || !Scan().ok) {
        state.SkipWithError(started ? "no screened picture" : "vips did not start");
        return;
    }
    const PixelBuffer8& s = Scan().screened;
    const int w = s.width, h = s.height;
    std::vector<float> mask(static_cast<size_t>(w) * h);
    const double cellW = w / 8.0, cellH = h / 8.0, sigma = static_cast<double>(state.range(0));
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const long ku = std::lround(u / cellW), kv = std::lround(v / cellH);
            const double du = u - ku * cellW, dv = v - kv * cellH;
            const bool zero = ku % 8 == 0 && kv % 8 == 0;
            mask[static_cast<size_t>(v) * w + u] =
                zero ? 1.0f : static_cast<float>(1 - std::exp(-(du * du + dv * dv) / (2 * sigma * sigma)));
        }
    std::vector<uint8_t> result;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(s.pixels, s.size, w, h, 4, VIPS_FORMAT_UCHAR);
        VipsImage* m = vips_image_new_from_memory(mask.data(), mask.size() * sizeof(float), w, h, 1, VIPS_FORMAT_FLOAT);
        VipsImage *filtered = nullptr, *bytes = nullptr;
        size_t length = 0;
        void* data = nullptr;
        if (vips_freqmult(in, m, &filtered, nullptr) || vips_cast_uchar(filtered, &bytes, nullptr) ||
            !(data = vips_image_write_to_memory(bytes, &length)))
            state.SkipWithError(vips_error_buffer());
        else
            result.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
        g_free(data);
        if (bytes) g_object_unref(bytes);
        if (filtered) g_object_unref(filtered);
        g_object_unref(m);
        g_object_unref(in);
    }
    if (result.size() == s.size) state.counters["psnr_dB"] = Psnr(result.data(), 4);
}
BENCHMARK(BM_Descreen_VipsFftNotch)->Arg(12)->Arg(48)->Arg(150)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

}  // namespace
