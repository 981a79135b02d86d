// Skin smoothing and the lens mode of purple fringe removal against OpenCV.
//
// Skin smoothing of a 12-megapixel portrait-like photo made here (a face of
// shaded, pored skin with eyes, lips and hair over a backdrop), both paths
// (the skin-weighted Gaussian filter and the nested noise reduction),
// against cv::bilateralFilter (radius 6, sigma colour 30, sigma space 4)
// and cv::edgePreservingFilter (recursive, sigma s 60, sigma r 0.4).  All
// start from the same 8-bit sRGB photo and end in 8 bits: our conversions
// to and from the working image are timed with us.  The peers do other
// work: they smooth the whole picture by colour likeness and know no skin
// mask, while ours finds the skin, brightens and cools it and smooths only
// there.  With BV_BENCH_OUT naming a folder, a crop across eye and cheek
// of the source, our two results and the two peers' is written there side
// by side (in that order) as one PNG.
//
// The lens mode (red scaled by +0.6 %, blue by -0.4 % at the corners'
// r^0.6) on a smooth 24-megapixel 16-bit picture against cv::remap of the
// red and blue channels with the same radial maps, bilinear, edges
// replicated; the maps are built inside the timing (over cv::parallel_for_,
// as ours spread over the help threads), and the channels taken out of and
// put back into a copy of the picture.  Ours also greys the strongest edges
// afterwards (extra work the peer does not do; the share of pixels it
// greys is reported).  Reported beside each time: the PSNR of the red and
// blue channels against an exact double-precision bilinear resampling
// at the same maps (OpenCV interpolates at 1/32 pixel, ours at 1/256), and
// for ours also of the resampling alone, before the greying.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/colour/CPurpleFringe.h"
#include "algorithms/colour/CSkinClean.h"
#include "algorithms/base/ParamBlock.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef BV_HAVE_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif

namespace {

// --- the portrait ---

constexpr int kPortraitW = 4000;
constexpr int kPortraitH = 3000;

inline bool InEllipse(double x, double y, double cx, double cy, double rx, double ry)
{
    const double a = (x - cx) / rx, b = (y - cy) / ry;
    return a * a + b * b <= 1.0;
}

const PixelBuffer8& Portrait8()
{
    static PixelBuffer8* img = [] {
        EnsureHelpThreads();
        auto* p = new PixelBuffer8;
        p->Create(kPortraitW, kPortraitH);
        uint32_t s = 2024;
        for (int y = 0; y < kPortraitH; ++y) {
            uint8_t* row = p->Row(y);
            for (int x = 0; x < kPortraitW; ++x, row += 4) {
                s = s * 1664525u + 1013904223u;
                const int grain = static_cast<int>((s >> 24) & 0x1F) - 16;  // pores and sensor noise
                double r = 95 + 25.0 * y / kPortraitH, g = 125 + 30.0 * x / kPortraitW, b = 170 + 25.0 * y / kPortraitH;
                int noise = grain / 4;
                if (InEllipse(x, y, 2000, 1500, 900, 1200)) {
                    // Skin, lit from the upper left.
                    const double light = 0.8 + 0.2 * std::cos((x - 1600) / 1400.0) * std::cos((y - 1100) / 1600.0);
                    r = 226 * light;
                    g = 174 * light;
                    b = 142 * light;
                    noise = grain;
                    if (y < 700 && !InEllipse(x, y, 2000, 1500, 860, 1100)) r = 60, g = 42, b = 30;  // hairline
                    if (InEllipse(x, y, 1650, 1250, 130, 60) || InEllipse(x, y, 2350, 1250, 130, 60))
                        r = 55, g = 40, b = 38, noise = grain / 4;  // eyes
                    if (InEllipse(x, y, 2000, 2150, 260, 90)) r = 185, g = 80, b = 90, noise = grain / 2;  // lips
                } else if (y < 1000 && InEllipse(x, y, 2000, 1300, 1050, 1100)) {
                    r = 58, g = 40, b = 28;  // hair
                }
                row[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(b) + noise, 0, 255));
                row[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(g) + noise, 0, 255));
                row[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(r) + noise, 0, 255));
                row[3] = 255;
            }
        }
        return p;
    }();
    return *img;
}

SkinCleanParams SkinSettings(bool noiseReduction)
{
    SkinCleanParams p;
    p.radius = 4;
    p.strength = 80;
    p.brightness = 2;
    p.whiten = 30;
    p.useNoiseReduction = noiseReduction ? 1 : 0;
    // The face's own colour, as the dialog's picker would take it.
    const uint8_t skin[4] = {142, 174, 226, 255};
    PixelBuffer8 one;
    one.Create(1, 1);
    std::memcpy(one.pixels, skin, 4);
    PixelBuffer16 w;
    w.FromImage8(&one, 1);
    p.skinColour = {w.pixels[0], w.pixels[1], w.pixels[2], 0};
    return p;
}

int RunSkin(PixelBuffer16& src, PixelBuffer16& dst, bool noiseReduction)
{
    const std::vector<uint8_t> block = WriteParamBlock(SkinSettings(noiseReduction));
    CSkinClean skin;
    skin.SetParameterBlock(block.data(), block.size());
    skin.SetImages(&src, &dst, skin.Parameters());
    return skin.Run();
}

// Arg 0: the Gaussian path, 1: the noise-reduction path.
void BM_SkinSmoothing_Ours(benchmark::State& state)
{
    const PixelBuffer8& photo = Portrait8();
    PixelBuffer16 work, out;
    PixelBuffer8 result;
    for (auto _ : state) {
        work.FromImage8(&photo, 1);
        if (!RunSkin(work, out, state.range(0) != 0)) state.SkipWithError("skin smoothing failed");
        out.ConvertTo8(&result);
        benchmark::DoNotOptimize(result.pixels);
    }
    state.SetLabel(state.range(0) ? "noise-reduction path; skin mask, brightening and cooling included"
                                  : "Gaussian path; skin mask, brightening and cooling included");
}
BENCHMARK(BM_SkinSmoothing_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef BV_HAVE_OPENCV
cv::Mat Bgr(const PixelBuffer8& img)
{
    cv::Mat bgra(img.height, img.width, CV_8UC4, const_cast<uint8_t*>(img.pixels)), bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

void BM_SkinSmoothing_OpenCvBilateral(benchmark::State& state)
{
    const cv::Mat src = Bgr(Portrait8());
    cv::Mat out;
    for (auto _ : state) {
        cv::bilateralFilter(src, out, -1, 30.0, 4.0);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetLabel("other work: the whole picture by colour likeness, no skin mask");
}
BENCHMARK(BM_SkinSmoothing_OpenCvBilateral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

#ifdef BV_HAVE_OPENCV_PHOTO
void BM_SkinSmoothing_OpenCvEdgePreserving(benchmark::State& state)
{
    const cv::Mat src = Bgr(Portrait8());
    cv::Mat out;
    for (auto _ : state) {
        cv::edgePreservingFilter(src, out, cv::RECURS_FILTER, 60.0f, 0.4f);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetLabel("other work: the whole picture by colour likeness, no skin mask");
}
BENCHMARK(BM_SkinSmoothing_OpenCvEdgePreserving)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The crop across eye and cheek of the source, ours (Gaussian, noise
// reduction) and the peers' (bilateral, edge-preserving), side by side.
void BM_SkinSmoothing_SaveSideBySide(benchmark::State& state)
{
    const char* folder = std::getenv("BV_BENCH_OUT");
    for (auto _ : state) {
        if (!folder || !*folder) continue;
        const PixelBuffer8& photo = Portrait8();
        std::vector<PixelBuffer8> panels(5);
        panels[0].CopyFrom(photo);
        for (int k = 0; k < 2; ++k) {
            PixelBuffer16 work, out;
            work.FromImage8(&photo, 1);
            RunSkin(work, out, k != 0);
            out.ConvertTo8(&panels[static_cast<size_t>(1 + k)]);
        }
        const cv::Mat src = Bgr(photo);
        cv::Mat bilateral, edge;
        cv::bilateralFilter(src, bilateral, -1, 30.0, 4.0);
        cv::edgePreservingFilter(src, edge, cv::RECURS_FILTER, 60.0f, 0.4f);
        for (const auto& [m, i] : {std::pair{&bilateral, 3}, std::pair{&edge, 4}}) {
            cv::Mat bgra;
            cv::cvtColor(*m, bgra, cv::COLOR_BGR2BGRA);
            panels[static_cast<size_t>(i)].Create(photo.width, photo.height);
            std::memcpy(panels[static_cast<size_t>(i)].pixels, bgra.data, panels[static_cast<size_t>(i)].size);
        }
        constexpr int kLeft = 1350, kTop = 1000, kSide = 800, kGap = 16;
        PixelBuffer8 both;
        both.Create(5 * kSide + 4 * kGap, kSide);
        std::memset(both.pixels, 255, both.size);
        for (int i = 0; i < 5; ++i)
            for (int y = 0; y < kSide; ++y)
                std::memcpy(both.Row(y) + 4 * static_cast<size_t>(i * (kSide + kGap)),
                            panels[static_cast<size_t>(i)].Row(kTop + y) + 4 * kLeft, 4 * static_cast<size_t>(kSide));
        const std::string path = std::string(folder) + "/skin-source-ours-nr-bilateral-edgepreserving.png";
        if (both.SaveFile(FromUtf8(path), false)) state.SetLabel(path);
    }
}
BENCHMARK(BM_SkinSmoothing_SaveSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// --- the lens mode ---

constexpr int kLensW = 6000;
constexpr int kLensH = 4000;
constexpr int32_t kRedScale = 60;
constexpr int32_t kBlueScale = -40;

// Smooth colour waves with a little detail: next to no edge reaches the
// greying, so the two results compare as resamplings.
const PixelBuffer16& LensPicture()
{
    static PixelBuffer16* img = [] {
        EnsureHelpThreads();
        auto* p = new PixelBuffer16;
        p->Create(kLensW, kLensH);
        for (int y = 0; y < kLensH; ++y) {
            uint16_t* row = p->Row(y);
            for (int x = 0; x < kLensW; ++x, row += 4) {
                row[0] = static_cast<uint16_t>(30000 + 12000 * std::sin(x / 37.0) * std::cos(y / 53.0));
                row[1] = static_cast<uint16_t>(30000 + 9000 * std::sin((x + y) / 71.0));
                row[2] = static_cast<uint16_t>(30000 + 12000 * std::cos(x / 41.0 - y / 29.0));
                row[3] = 65535;
            }
        }
        return p;
    }();
    return *img;
}

// Exact bilinear resampling of one channel at the lens map, edges clamped.
double ExactSample(const PixelBuffer16& img, int channel, double sx, double sy)
{
    sx = std::clamp(sx, 0.0, img.width - 1.0);
    sy = std::clamp(sy, 0.0, img.height - 1.0);
    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    const int x1 = std::min(x0 + 1, img.width - 1), y1 = std::min(y0 + 1, img.height - 1);
    const double fx = sx - x0, fy = sy - y0;
    const double top = img.At(x0, y0)[channel] * (1 - fx) + img.At(x1, y0)[channel] * fx;
    const double bottom = img.At(x0, y1)[channel] * (1 - fx) + img.At(x1, y1)[channel] * fx;
    return top * (1 - fy) + bottom * fy;
}

// PSNR of the red and blue channels of a result (4 values a pixel) against
// the exact resampling, on every 7th row.  A null result measures our
// resampling alone (CPurpleFringe::LensSample, without the greying).
double LensPsnr(const uint16_t* result)
{
    const PixelBuffer16& src = LensPicture();
    double se = 0;
    size_t n = 0;
    for (int y = 0; y < kLensH; y += 7)
        for (int x = 0; x < kLensW; ++x) {
            const uint16_t* p = result ? result + 4 * (static_cast<size_t>(y) * kLensW + x) : nullptr;
            double sx, sy;
            CPurpleFringe::LensSourcePoint(kLensW, kLensH, x, y, kRedScale, &sx, &sy);
            const double dr = (p ? p[2] : CPurpleFringe::LensSample(src, 2, sx, sy)) - ExactSample(src, 2, sx, sy);
            CPurpleFringe::LensSourcePoint(kLensW, kLensH, x, y, kBlueScale, &sx, &sy);
            const double db = (p ? p[0] : CPurpleFringe::LensSample(src, 0, sx, sy)) - ExactSample(src, 0, sx, sy);
            se += dr * dr + db * db;
            n += 2;
        }
    const double mse = se / static_cast<double>(n);
    return mse > 0 ? 10 * std::log10(65535.0 * 65535.0 / mse) : 200;
}

void BM_LensMode_Ours(benchmark::State& state)
{
    PixelBuffer16& src = const_cast<PixelBuffer16&>(LensPicture());
    PurpleFringeParams p;
    p.lensMode = 1;
    p.redScale = kRedScale;
    p.blueScale = kBlueScale;
    const std::vector<uint8_t> block = WriteParamBlock(p);
    PixelBuffer16 out;
    for (auto _ : state) {
        CPurpleFringe lens;
        lens.SetParameterBlock(block.data(), block.size());
        lens.SetImages(&src, &out, lens.Parameters());
        if (!lens.Run()) state.SkipWithError("lens mode failed");
        benchmark::DoNotOptimize(out.pixels);
    }
    state.counters["PSNR red+blue"] = LensPsnr(out.pixels);
    state.counters["PSNR resampling alone"] = LensPsnr(nullptr);
    // The share of pixels the greying touched (green moves only there).
    size_t greyed = 0;
    for (size_t i = 0; i < out.count; ++i) greyed += out.pixels[4 * i + 1] != src.pixels[4 * i + 1];
    state.counters["greyed %"] = 100.0 * static_cast<double>(greyed) / static_cast<double>(out.count);
    state.SetLabel("edge greying included (extra work)");
}
BENCHMARK(BM_LensMode_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
// The lens map of one scale amount, as remap takes it.
void BuildLensMap(int32_t scale, cv::Mat& mapX, cv::Mat& mapY)
{
    mapX.create(kLensH, kLensW, CV_32FC1);
    mapY.create(kLensH, kLensW, CV_32FC1);
    cv::parallel_for_(cv::Range(0, kLensH), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            float* mx = mapX.ptr<float>(y);
            float* my = mapY.ptr<float>(y);
            for (int x = 0; x < kLensW; ++x) {
                double sx, sy;
                CPurpleFringe::LensSourcePoint(kLensW, kLensH, x, y, scale, &sx, &sy);
                mx[x] = static_cast<float>(sx);
                my[x] = static_cast<float>(sy);
            }
        }
    });
}

void BM_LensMode_OpenCvRemap(benchmark::State& state)
{
    const PixelBuffer16& img = LensPicture();
    const cv::Mat src(kLensH, kLensW, CV_16UC4, const_cast<uint16_t*>(img.pixels));
    cv::Mat dst, red, blue, redOut, blueOut, mapX, mapY;
    for (auto _ : state) {
        dst = src.clone();
        cv::extractChannel(src, red, 2);
        cv::extractChannel(src, blue, 0);
        BuildLensMap(kRedScale, mapX, mapY);
        cv::remap(red, redOut, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        BuildLensMap(kBlueScale, mapX, mapY);
        cv::remap(blue, blueOut, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::insertChannel(redOut, dst, 2);
        cv::insertChannel(blueOut, dst, 0);
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["PSNR red+blue"] = LensPsnr(dst.ptr<uint16_t>(0));
}
BENCHMARK(BM_LensMode_OpenCvRemap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
