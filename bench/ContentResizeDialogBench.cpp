// The content-aware resize dialog on a 24-megapixel working image, from a
// corner release to the preview ready to show: the build of the target from
// the seam orders (the analysis done once beforehand, as the dialog does on
// opening) and the working image brought to the preview's 1000 x 667 device
// pixels (2 x 2 samples, as the dialog draws it).
// Peer: the same release with a plain resample in place of the seam build
// (the smooth resampler the image size dialog's bilinear method uses, to
// the same target) and the same preview step: what content awareness costs
// over a plain narrowing at each release.
#include <benchmark/benchmark.h>

#include "WorkingImage.h"
#include "algorithms/geometry/CContentAwareScale.h"
#include "algorithms/geometry/CImageSize.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

namespace {

constexpr int kPreviewW = 1000, kPreviewH = 667;

int TargetWidth(const PixelBuffer16& src, int percent) { return src.width * percent / 100; }

// The preview rectangle of a target, at the scale the source fills 1000 px.
void ShowPreview(const PixelBuffer16& working, const PixelBuffer16& src, PixelBuffer8& shown)
{
    const int w = static_cast<int>(int64_t{working.width} * kPreviewW / src.width);
    const int h = static_cast<int>(int64_t{working.height} * kPreviewH / src.height);
    ResizeImage16To8(working, shown, w, h, 2);
}

void BM_ContentResizeRelease_Ours(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = BenchWorkingImage();
    CContentAwareScale c;
    c.params.width = src.width;
    c.params.height = src.height;
    c.params.analyseOnly = 1;
    PixelBuffer16 unused;
    c.SetImages(const_cast<PixelBuffer16*>(&src), &unused, nullptr);
    if (!c.Run()) {
        state.SkipWithError("analysis failed");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        PixelBuffer16 working;
        c.params.width = TargetWidth(src, turn++ % 2 ? 80 : 70);
        c.params.height = src.height;
        c.params.analyseOnly = 0;
        c.SetImages(const_cast<PixelBuffer16*>(&src), &working, nullptr);
        if (!c.Run()) {
            state.SkipWithError("build failed");
            return;
        }
        PixelBuffer8 shown;
        ShowPreview(working, src, shown);
        benchmark::DoNotOptimize(shown.pixels);
    }
}

void BM_ContentResizeRelease_PeerPlainResample(benchmark::State& state)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = BenchWorkingImage();
    CImageSize resize;
    resize.rangeLow = -1;
    int turn = 0;
    for (auto _ : state) {
        PixelBuffer16 working;
        if (!resize.ResizeSmooth(&src, &working, TargetWidth(src, turn++ % 2 ? 80 : 70), src.height)) {
            state.SkipWithError("resample failed");
            return;
        }
        PixelBuffer8 shown;
        ShowPreview(working, src, shown);
        benchmark::DoNotOptimize(shown.pixels);
    }
}

BENCHMARK(BM_ContentResizeRelease_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_ContentResizeRelease_PeerPlainResample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace
