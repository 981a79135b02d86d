// Noise reduction and inpainting against OpenCV doing the same work.
//
// Time: noise reduction of the 24-megapixel bench photo at strength 50
// (styles 1 and 2) against cv::fastNlMeansDenoisingColored with a 5 x 5
// template and a 9 x 9 search window (our search radius 4).  OpenCV works
// on 8-bit sRGB only, so both start from the same 8-bit photo and end in
// 8 bits: our conversions to and from the working image are timed with us.
// OpenCV filters every pixel against all 81 positions; we filter 3 x 3
// tiles (style 1) or single pixels of half-size planes (style 2) with the
// early-exit bound.
//
// Inpainting of a 12-megapixel textured photo with a disc of about 2 % cut
// out: time, and PSNR inside the hole against the uncut photo, for ours
// (patch size from EstimatePatchSize), the patch-based
// cv::xphoto::inpaint (FSR_FAST) and cv::inpaint (Telea, a diffusion, for
// reference).  With BV_BENCH_OUT set the three results are written there.
// The smart erase of a 200 x 200 square of the 24-megapixel photo, ours
// against cv::inpaint (Telea) on the same square in 8 bits.
//
// Quality of the noise reduction: BM_NoiseQuality_* reads the photos named
// in BV_QUALITY_PHOTOS (':'-separated 8-bit files), adds Gaussian noise of
// sigma BV_QUALITY_SIGMA (8-bit levels, default 15), and reports PSNR for
// ours at the strength EstimateNoiseStrength suggests and for OpenCV at
// h = sigma; with BV_BENCH_OUT set it writes clean, noisy and both results
// there as PPM files.  bench/noise_quality.py runs these cases and adds
// skimage's denoise_nl_means and SSIM for all three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/repair/CImageInpainting.h"
#include "algorithms/repair/CNoiseReduction.h"
#include "algorithms/base/ParamBlock.h"
#include "core/codec/ImageFile.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef BV_HAVE_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif
#ifdef BV_HAVE_OPENCV_XPHOTO
#include <opencv2/xphoto/inpainting.hpp>
#endif

namespace {

// --- noise reduction time ---

const PixelBuffer8& Photo8()
{
    static PixelBuffer8* img = [] {
        EnsureHelpThreads();
        auto* p = new PixelBuffer8;
        BenchWorkingImage().ConvertTo8(p);
        return p;
    }();
    return *img;
}

int RunNoiseReduction(const PixelBuffer16& src, PixelBuffer16& dst, int32_t strength, uint8_t style, int32_t chroma)
{
    const std::vector<uint8_t> block = WriteParamBlock(NoiseReductionParams{20, strength, chroma, 0, style});
    CNoiseReduction nr;
    nr.SetParameterBlock(block.data(), block.size());
    nr.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nr.Parameters());
    return nr.Run();
}

void BM_NoiseReduction_Ours(benchmark::State& state)
{
    const PixelBuffer8& photo = Photo8();
    const uint8_t style = static_cast<uint8_t>(state.range(0));
    PixelBuffer16 work, out;
    PixelBuffer8 result;
    for (auto _ : state) {
        work.FromImage8(&photo, 1);
        if (!RunNoiseReduction(work, out, 50, style, 0)) state.SkipWithError("noise reduction failed");
        out.ConvertTo8(&result);
        benchmark::DoNotOptimize(result.pixels);
    }
}
BENCHMARK(BM_NoiseReduction_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef BV_HAVE_OPENCV_PHOTO
cv::Mat Bgr(const PixelBuffer8& img)
{
    cv::Mat bgra(img.height, img.width, CV_8UC4, const_cast<uint8_t*>(img.pixels)), bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

void BM_NoiseReduction_OpenCv(benchmark::State& state)
{
    const cv::Mat src = Bgr(Photo8());
    cv::Mat out;
    for (auto _ : state) {
        cv::fastNlMeansDenoisingColored(src, out, 10.0f, 10.0f, 5, 9);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_NoiseReduction_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

// --- noise reduction quality ---

struct QualityPhoto {
    std::string name;
    PixelBuffer8 clean;
    PixelBuffer8 noisy;
};

std::vector<QualityPhoto>& QualityPhotos()
{
    static std::vector<QualityPhoto>* photos = [] {
        auto* v = new std::vector<QualityPhoto>;
        const char* list = std::getenv("BV_QUALITY_PHOTOS");
        const char* sigmaText = std::getenv("BV_QUALITY_SIGMA");
        const double sigma = sigmaText ? std::atof(sigmaText) : 15.0;
        std::string rest = list ? list : "";
        uint32_t seed = 1;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string path = rest.substr(0, colon);
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
            QualityPhoto q;
            q.name = path.substr(path.find_last_of('/') + 1);
            if (!LoadImageFile(FromUtf8(path), &q.clean) || !q.noisy.CopyFrom(q.clean)) continue;
            std::mt19937 rng(seed++);
            std::normal_distribution<double> n(0.0, sigma);
            for (size_t i = 0; i < q.noisy.count; ++i)
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v8 = q.noisy.pixels[4 * i + c];
                    v8 = static_cast<uint8_t>(std::clamp(std::lround(v8 + n(rng)), 0L, 255L));
                }
            v->push_back(std::move(q));
        }
        return v;
    }();
    return *photos;
}

double Psnr8(const PixelBuffer8& a, const PixelBuffer8& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(a.pixels[4 * i + c]) - b.pixels[4 * i + c];
            sum += d * d;
        }
    const double mse = sum / (3.0 * static_cast<double>(a.count));
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// A binary PPM of the colour channels.
void WritePpm(const PixelBuffer8& img, const std::string& name)
{
    const char* dir = std::getenv("BV_BENCH_OUT");
    if (!dir) return;
    FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    std::vector<uint8_t> row(static_cast<size_t>(img.width) * 3);
    for (int32_t y = 0; y < img.height; ++y) {
        const uint8_t* p = img.Row(y);
        for (int32_t x = 0; x < img.width; ++x) {
            row[3 * x] = p[4 * x + 2];
            row[3 * x + 1] = p[4 * x + 1];
            row[3 * x + 2] = p[4 * x];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

void BM_NoiseQuality_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const uint8_t style = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        for (QualityPhoto& q : QualityPhotos()) {
            PixelBuffer16 work, out;
            PixelBuffer8 result;
            work.FromImage8(&q.noisy, 1);
            const int32_t strength = EstimateNoiseStrength(work);
            RunNoiseReduction(work, out, strength, style, 1);
            out.ConvertTo8(&result);
            state.counters[q.name + " PSNR"] = Psnr8(result, q.clean);
            state.counters[q.name + " noisy PSNR"] = Psnr8(q.noisy, q.clean);
            state.counters[q.name + " strength"] = strength;
            WritePpm(q.clean, q.name + ".clean.ppm");
            WritePpm(q.noisy, q.name + ".noisy.ppm");
            WritePpm(result, q.name + ".ours" + std::to_string(style) + ".ppm");
        }
    }
}
BENCHMARK(BM_NoiseQuality_Ours)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef BV_HAVE_OPENCV_PHOTO
void BM_NoiseQuality_OpenCv(benchmark::State& state)
{
    const char* sigmaText = std::getenv("BV_QUALITY_SIGMA");
    const float h = sigmaText ? static_cast<float>(std::atof(sigmaText)) : 15.0f;
    for (auto _ : state) {
        for (QualityPhoto& q : QualityPhotos()) {
            cv::Mat out, bgra;
            cv::fastNlMeansDenoisingColored(Bgr(q.noisy), out, h, h, 5, 9);
            cv::cvtColor(out, bgra, cv::COLOR_BGR2BGRA);
            PixelBuffer8 result;
            result.Create(q.noisy.width, q.noisy.height);
            std::memcpy(result.pixels, bgra.data, result.size);
            state.counters[q.name + " PSNR"] = Psnr8(result, q.clean);
            WritePpm(result, q.name + ".opencv.ppm");
        }
    }
}
BENCHMARK(BM_NoiseQuality_OpenCv)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// --- inpainting ---

constexpr int kInpaintW = 4000;
constexpr int kInpaintH = 3000;

// Brick courses with mortar, shading and a little grain: a texture that
// continues through the hole.
const PixelBuffer8& Wall8()
{
    static PixelBuffer8* img = [] {
        auto* p = new PixelBuffer8;
        p->Create(kInpaintW, kInpaintH);
        uint32_t noise = 777;
        for (int y = 0; y < kInpaintH; ++y) {
            uint8_t* row = p->Row(y);
            const int course = y / 40;
            for (int x = 0; x < kInpaintW; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int grain = static_cast<int>((noise >> 27) & 7) - 4;
                const int bx = (x + (course & 1) * 45) % 90;
                const bool mortar = y % 40 < 5 || bx < 5;
                const int shade = (x + y) / 80;
                const int base = mortar ? 200 : 110 + ((bx * 7 + course * 13) % 30);
                row[4 * x + 0] = static_cast<uint8_t>(std::clamp(base - 50 + grain, 0, 255));
                row[4 * x + 1] = static_cast<uint8_t>(std::clamp(base - 30 + grain + shade / 4, 0, 255));
                row[4 * x + 2] = static_cast<uint8_t>(std::clamp(base + grain + shade / 3, 0, 255));
                row[4 * x + 3] = 255;
            }
        }
        return p;
    }();
    return *img;
}

// A disc of 2 % of the image, off-centre.
const MaskBuffer8& Hole()
{
    static MaskBuffer8* m = [] {
        auto* mask = new MaskBuffer8;
        mask->Create(kInpaintW, kInpaintH);
        const double r = std::sqrt(0.02 * kInpaintW * kInpaintH / 3.14159265);
        for (int y = 0; y < kInpaintH; ++y)
            for (int x = 0; x < kInpaintW; ++x)
                mask->Row(y)[x] = std::hypot(x - 1700.0, y - 1400.0) <= r ? 255 : 0;
        return mask;
    }();
    return *m;
}

double PsnrInHole(const PixelBuffer8& result)
{
    const PixelBuffer8& clean = Wall8();
    const MaskBuffer8& hole = Hole();
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < clean.count; ++i) {
        if (!hole.pixels[i]) continue;
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(result.pixels[4 * i + c]) - clean.pixels[4 * i + c];
            sum += d * d;
        }
        n += 3;
    }
    return sum > 0 ? 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum) : 99.0;
}

// The photo with the hole painted black.
const PixelBuffer8& Cut8()
{
    static PixelBuffer8* img = [] {
        auto* p = new PixelBuffer8;
        p->CopyFrom(Wall8());
        for (size_t i = 0; i < p->count; ++i)
            if (Hole().pixels[i]) p->pixels[4 * i] = p->pixels[4 * i + 1] = p->pixels[4 * i + 2] = 0;
        return p;
    }();
    return *img;
}

void BM_Inpaint_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer8& cut = Cut8();
    MaskBuffer8 mask;
    mask.CopyFrom(Hole());
    const int32_t P = EstimatePatchSize(mask);
    PixelBuffer16 work, out;
    PixelBuffer8 result;
    for (auto _ : state) {
        work.FromImage8(&cut, 1);
        CImageInpainting a;
        a.params.mask = &mask;
        a.params.patchSize = P;
        a.SetImages(&work, &out, nullptr);
        if (!a.Run()) state.SkipWithError("inpainting failed");
        out.ConvertTo8(&result);
    }
    state.counters["PSNR in hole"] = PsnrInHole(result);
    state.counters["patch size"] = P;
    WritePpm(result, "inpaint.ours.ppm");
}
BENCHMARK(BM_Inpaint_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// --- smart erase on the 24-megapixel photo ---

// A 200 x 200 selection near the middle of the 24-megapixel bench photo.
const MaskBuffer8& Square24()
{
    static MaskBuffer8* m = [] {
        auto* mask = new MaskBuffer8;
        const PixelBuffer8& photo = Photo8();
        mask->Create(photo.width, photo.height);
        std::memset(mask->pixels, 0, mask->size);
        for (int y = 1900; y < 2100; ++y) std::memset(mask->Row(y) + 2900, 255, 200);
        return mask;
    }();
    return *m;
}

// As the editor's smart erase runs it: the patch size from the estimate,
// the mask feathered; the copy of the photo into the destination counts.
void BM_SmartErase24Mp_Ours(benchmark::State& state)
{
    const PixelBuffer8& photo = Photo8();
    const int32_t P = EstimatePatchSize(Square24());
    PixelBuffer16 work, out;
    MaskBuffer8 mask;
    for (auto _ : state) {
        state.PauseTiming();
        work.FromImage8(&photo, 1);
        mask.CopyFrom(Square24());
        state.ResumeTiming();
        CImageInpainting a;
        a.params.mask = &mask;
        a.params.patchSize = P;
        a.params.feather = 1;
        a.SetImages(&work, &out, nullptr);
        if (!a.Run()) state.SkipWithError("inpainting failed");
    }
    state.counters["patch size"] = P;
}
BENCHMARK(BM_SmartErase24Mp_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#if defined(BV_HAVE_OPENCV_PHOTO) && defined(BV_HAVE_OPENCV_XPHOTO)
PixelBuffer8 FromBgr(const cv::Mat& bgr)
{
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    PixelBuffer8 out;
    out.Create(bgr.cols, bgr.rows);
    std::memcpy(out.pixels, bgra.data, out.size);
    return out;
}

cv::Mat HoleMat(bool knownNonZero)
{
    cv::Mat m(kInpaintH, kInpaintW, CV_8UC1, const_cast<uint8_t*>(Hole().pixels));
    if (!knownNonZero) return m.clone();
    cv::Mat known;
    cv::bitwise_not(m, known);
    return known;
}

void BM_Inpaint_OpenCvFsrFast(benchmark::State& state)
{
    const cv::Mat src = Bgr(Cut8()), known = HoleMat(true);
    cv::Mat out;
    for (auto _ : state) cv::xphoto::inpaint(src, known, out, cv::xphoto::INPAINT_FSR_FAST);
    state.counters["PSNR in hole"] = PsnrInHole(FromBgr(out));
    WritePpm(FromBgr(out), "inpaint.fsr.ppm");
}
BENCHMARK(BM_Inpaint_OpenCvFsrFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Inpaint_OpenCvTelea(benchmark::State& state)
{
    const cv::Mat src = Bgr(Cut8()), hole = HoleMat(false);
    cv::Mat out;
    for (auto _ : state) cv::inpaint(src, hole, out, 3, cv::INPAINT_TELEA);
    state.counters["PSNR in hole"] = PsnrInHole(FromBgr(out));
    WritePpm(FromBgr(out), "inpaint.telea.ppm");
}
BENCHMARK(BM_Inpaint_OpenCvTelea)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same square of the same photo in 8 bits.
void BM_SmartErase24Mp_OpenCvTelea(benchmark::State& state)
{
    const cv::Mat src = Bgr(Photo8());
    cv::Mat hole(src.rows, src.cols, CV_8UC1, const_cast<uint8_t*>(Square24().pixels));
    cv::Mat out;
    for (auto _ : state) cv::inpaint(src, hole, out, 3, cv::INPAINT_TELEA);
}
BENCHMARK(BM_SmartErase24Mp_OpenCvTelea)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
