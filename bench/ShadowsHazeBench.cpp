// Shadows and highlights (the local method) and haze removal against
// OpenCV's contrast-limited adaptive histogram equalisation (CLAHE), all on
// the bench's 24-megapixel 16-bit working image.
//
// The peer does other work: CLAHE equalises the histogram of 8 x 8 tiles of
// the 16-bit luminance (3R + 6G + B) / 10 and interpolates between tiles,
// where the local method blends two gain tables through luminance masks
// blurred at min(w, h) / 15, and haze removal stretches every pixel in sRGB
// between black and white points taken from a haze map estimated on a
// 200-pixel copy.  All three give a full-colour result: CLAHE's timing
// includes taking the luminance out and scaling the colours by the ratio
// of new to old luminance.  Ours run on the help threads (one per processor,
// at most 8); OpenCV on its own thread pool (reported as opencv threads).
//
// The source and the three results are written side by side (each reduced
// four times, 8-bit sRGB) to shadows_haze_side_by_side.ppm in BV_BENCH_OUT,
// or in the temporary folder when that is not set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/tone/CDefog.h"
#include "algorithms/tone/CEnhanceDynamic.h"
#include "algorithms/base/ParamBlock.h"
#include "core/pixels/PixelBuffer8.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kReduce = 4;

// The results kept for the side-by-side picture, in panel order.
enum Panel { kSource, kLocal, kHaze, kClahe, kPanels };
PixelBuffer16& Result(Panel p)
{
    static PixelBuffer16 results[kPanels];
    return results[p];
}

void WriteSideBySide()
{
    for (int p = 0; p < kPanels; ++p)
        if (!Result(static_cast<Panel>(p)).HasPixels()) return;
    const char* env = std::getenv("BV_BENCH_OUT");
    const std::filesystem::path dir = env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
    const std::string path = (dir / "shadows_haze_side_by_side.ppm").string();
    const int w = kBenchImageWidth / kReduce, h = kBenchImageHeight / kReduce;
    std::vector<PixelBuffer8> eight(kPanels);
    for (int p = 0; p < kPanels; ++p) Result(static_cast<Panel>(p)).ConvertTo8(&eight[static_cast<size_t>(p)]);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w * kPanels, h);
    std::vector<uint8_t> row(static_cast<size_t>(w) * kPanels * 3);
    for (int y = 0; y < h; ++y) {
        size_t o = 0;
        for (int p = 0; p < kPanels; ++p) {
            const uint8_t* in = eight[static_cast<size_t>(p)].Row(y * kReduce);
            for (int x = 0; x < w; ++x, o += 3) {
                const uint8_t* px = in + 4 * x * kReduce;
                row[o] = px[2];
                row[o + 1] = px[1];
                row[o + 2] = px[0];
            }
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
    std::fprintf(stderr, "side by side (source, local shadows/highlights, haze removal, CLAHE): %s\n", path.c_str());
}

template <class Alg, class P> void RunOurs(benchmark::State& state, const P& p, Panel panel)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = BenchWorkingImage();
    if (!Result(kSource).HasPixels()) Result(kSource).CopyFrom(src);
    const std::vector<uint8_t> block = WriteParamBlock(p);
    PixelBuffer16& dst = Result(panel);
    dst.Create(src.width, src.height);
    for (auto _ : state) {
        Alg a;
        a.SetImages(const_cast<PixelBuffer16*>(&src), &dst, nullptr);
        a.SetParameterBlock(block.data(), block.size());
        if (!a.Run()) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(dst.pixels);
    }
    state.counters["help threads"] = GetAlgorithmThread().HelpThreadCount();
    WriteSideBySide();
}

void BM_ShadowsHighlightsLocal_Ours(benchmark::State& state)
{
    EnhanceDynamicParams p;
    p.method = EnhanceDynamicParams::kLocal;
    p.shadows = 50;
    p.highlights = 30;
    RunOurs<CEnhanceDynamic>(state, p, kLocal);
}
BENCHMARK(BM_ShadowsHighlightsLocal_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HazeRemoval_Ours(benchmark::State& state)
{
    DefogParams p;
    p.window = 40;
    p.amount = 50;
    RunOurs<CDefog>(state, p, kHaze);
}
BENCHMARK(BM_HazeRemoval_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
void BM_Clahe16_OpenCv(benchmark::State& state)
{
    const PixelBuffer16& src = BenchWorkingImage();
    if (!Result(kSource).HasPixels()) Result(kSource).CopyFrom(src);
    const cv::Mat bgra(src.height, src.width, CV_16UC4, const_cast<uint16_t*>(src.pixels));
    cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
    cv::Mat lum(src.height, src.width, CV_16UC1), out, result(src.height, src.width, CV_16UC4);
    for (auto _ : state) {
        cv::parallel_for_(cv::Range(0, src.height), [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) {
                const uint16_t* p = bgra.ptr<uint16_t>(y);
                uint16_t* l = lum.ptr<uint16_t>(y);
                for (int x = 0; x < src.width; ++x, p += 4) l[x] = static_cast<uint16_t>((3 * p[2] + 6 * p[1] + p[0]) / 10);
            }
        });
        clahe->apply(lum, out);
        cv::parallel_for_(cv::Range(0, src.height), [&](const cv::Range& r) {
            for (int y = r.start; y < r.end; ++y) {
                const uint16_t* p = bgra.ptr<uint16_t>(y);
                const uint16_t* l = lum.ptr<uint16_t>(y);
                const uint16_t* e = out.ptr<uint16_t>(y);
                uint16_t* o = result.ptr<uint16_t>(y);
                for (int x = 0; x < src.width; ++x, p += 4, o += 4) {
                    const double k = l[x] ? static_cast<double>(e[x]) / l[x] : 1.0;
                    for (int c = 0; c < 3; ++c) o[c] = cv::saturate_cast<uint16_t>(p[c] * k);
                    o[3] = p[3];
                }
            }
        });
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["opencv threads"] = cv::getNumThreads();
    PixelBuffer16& keep = Result(kClahe);
    keep.Create(src.width, src.height);
    for (int y = 0; y < src.height; ++y)
        std::copy_n(result.ptr<uint16_t>(y), static_cast<size_t>(src.width) * 4, keep.Row(y));
    WriteSideBySide();
}
BENCHMARK(BM_Clahe16_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
