// The deconvolution of one band of the 2x enlargement on its own: a 3x band
// of a 6-megapixel photo (9000 x 402, the 128 rows of a band and their
// overlap, at three times their size) with the finishing step's 5 x 5
// kernel, 3 pre-iterations and the tight bounds, run as the enlarger runs
// it (one band, work planes kept from run to run, touched once before the
// timing), with 1, 2 and 8 threads (0, 1 and 7 help threads).
// BM_DeconvolutionBandEightWide: the same with the loops narrowed to eight
// floats (what a processor without AVX-512 runs), beside the widest ones.
// Under BRISVANE_MAX_VECTOR=avx2 every case runs what such a processor runs.
//
// Peer in the same run: OpenCV's filter2D with the same kernel, as many
// passes as the deconvolution's kernel passes (45: 23 on luma, 11 on each
// chroma plane) over three 16-bit planes of the band, at the same thread
// counts: the cost of the kernel passes alone, without the bounds, the
// residuals and the halo suppression.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "PhotoLikePicture.h"
#include "ProcessorNote.h"
#include "WorkingImage.h"
#include "algorithms/enlarge/CIterAntiBlur.h"
#include "algorithms/base/KernelVectors.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PlaneBuffer16.h"

namespace {

PixelBuffer16& BandPicture()
{
    static PixelBuffer16 band = [] {
        const PixelBuffer8 photo = MakePhotoLikePicture(9000, 402);
        PixelBuffer16 out;
        out.Create(photo.width, photo.height);
        ConvertImage8To16FromSrgb(photo, out);
        return out;
    }();
    return band;
}

void DeconvolveBand(benchmark::State& state, KernelVectors widest)
{
    ScopedHelpThreads helpers(int(state.range(0)) - 1);
    LimitKernelVectors(widest);
    PixelBuffer16& band = BandPicture();
    CIterAntiBlur a;
    a.params = BinomialDeblurParams(3);
    a.keptWork = CIterAntiBlur::MakeWork();
    PixelBuffer16 out;
    // A first run outside the timing: the enlarger keeps these planes from
    // band to band, so their first touch is not a band's cost.
    a.SetImages(&band, &out, nullptr);
    a.Run();
    for (auto _ : state) {
        a.SetImages(&band, &out, nullptr);
        if (!a.Run()) {
            LimitKernelVectors(KernelVectors::Avx512);
            state.SkipWithError("deconvolution failed");
            return;
        }
        benchmark::DoNotOptimize(out.pixels);
    }
    const std::string loops = CIterAntiBlur::MirroredRowsName();
    LimitKernelVectors(KernelVectors::Avx512);
    state.SetLabel("ours, one 3x band, 9000 x 402, " + std::to_string(state.range(0)) + " threads, " + loops + "; " +
                   ProcessorNote());
}

void BM_DeconvolutionBand(benchmark::State& state) { DeconvolveBand(state, KernelVectors::Avx512); }
void BM_DeconvolutionBandEightWide(benchmark::State& state) { DeconvolveBand(state, KernelVectors::Avx2); }
BENCHMARK(BM_DeconvolutionBandEightWide)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DeconvolutionBand)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

#ifdef BV_HAVE_OPENCV
void BM_DeconvolutionBandPeerPasses(benchmark::State& state)
{
    const int before = cv::getNumThreads();
    cv::setNumThreads(int(state.range(0)));
    const PixelBuffer16& band = BandPicture();
    cv::Mat planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c].create(band.height, band.width, CV_16UC1);
        for (int32_t y = 0; y < band.height; ++y)
            for (int32_t x = 0; x < band.width; ++x) planes[c].at<uint16_t>(y, x) = band.At(x, y)[c];
    }
    const float k[25] = {0, 1, 2, 1, 0, 1, 4, 6, 4, 1, 2, 6, 9, 6, 2, 1, 4, 6, 4, 1, 0, 1, 2, 1, 0};
    const cv::Mat kernel = cv::Mat(5, 5, CV_32F, const_cast<float*>(k)) / 65.0f;
    cv::Mat a, b;
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) {
            planes[c].copyTo(a);
            for (int pass = 0; pass < (c == 0 ? 23 : 11); ++pass) {
                cv::filter2D(a, b, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
                cv::swap(a, b);
            }
        }
        benchmark::DoNotOptimize(a.data);
    }
    cv::setNumThreads(before);
    state.SetLabel("OpenCV filter2D, 45 passes over the band's three planes, " + std::to_string(state.range(0)) +
                   " threads");
}
BENCHMARK(BM_DeconvolutionBandPeerPasses)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
#endif

}  // namespace

// BM_ConstraintMap: the deconvolution's constraint map (edge strengths, their
// threshold, the bounds of each pixel's window) of one plane of that band,
// the first channel as it comes, with 1 thread; the work planes kept.
void BM_ConstraintMap(benchmark::State& state)
{
    ScopedHelpThreads helpers(int(state.range(0)) - 1);
    const PixelBuffer16& band = BandPicture();
    PlaneBuffer16 g, bounds;
    g.Create(band.width, band.height);
    for (int32_t y = 0; y < band.height; ++y)
        for (int32_t x = 0; x < band.width; ++x) g.pixels[size_t(y) * size_t(band.width) + size_t(x)] = band.At(x, y)[0];
    CIterAntiBlur a;
    a.params = BinomialDeblurParams(3);
    a.MirrorKernel();
    auto work = CIterAntiBlur::MakeWork();
    if (!a.BuildConstraintMap(g, bounds, work.get())) {
        state.SkipWithError("constraint map failed");
        return;
    }
    for (auto _ : state) {
        a.BuildConstraintMap(g, bounds, work.get());
        benchmark::DoNotOptimize(bounds.pixels);
    }
    state.SetLabel("ours, one plane of the band, " + std::to_string(state.range(0)) + " threads");
}
BENCHMARK(BM_ConstraintMap)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
