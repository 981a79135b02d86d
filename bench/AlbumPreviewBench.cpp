// The album preview: a step to the next 24-megapixel JPEG (6000 x 4000)
// with nothing decoded ahead, until its fitted 1920 x 1080 frame is drawn
// (the DCT-reduced decode, then the area reduction to the exact fit),
// against vips_thumbnail of the same file to the same box (what
// `vipsthumbnail --size 1920x1080` runs); and one drawn frame at zoom 1 and
// at the fit.
#include <benchmark/benchmark.h>

#include "BenchPhotoFolder.h"

#include <string>

#include "core/pixels/PixelBuffer8.h"
#include "platform/system/WideString.h"
#include "shell/album/CSAlbumPreview.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;
constexpr int kViewW = 1920, kViewH = 1080;

BenchPhotoFolder& Folder()
{
    static BenchPhotoFolder folder("previewbench", 2, kWidth, kHeight, 90);
    return folder;
}

// A preview of the view's size over the two photos, showing the first.
struct Preview {
    CSAlbumPreview view;
    PixelBuffer8 frame;
    Preview()
    {
        for (const std::string& f : Folder().files) view.AddPath(FromUtf8(f));
        view.SetPosition(0, 0, kViewW, kViewH);
        frame.Create(kViewW, kViewH);
    }
};

void BM_PreviewStepToFittedFrame(benchmark::State& state)
{
    Preview p;
    for (auto _ : state) {
        // The other photo, decoded here (the decoder thread is not asked).
        p.view.current = 1 - p.view.current;
        if (!p.view.LoadCurrent()) state.SkipWithError("load failed");
        p.view.FitZoom();
        if (!p.view.DrawImage(p.frame)) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(p.frame.pixels);
    }
}
BENCHMARK(BM_PreviewStepToFittedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef BV_HAVE_VIPS
void BM_VipsThumbnailToFittedFrame(benchmark::State& state)
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const std::string& file = Folder().files[1];
    for (auto _ : state) {
        VipsImage* out = nullptr;
        if (vips_thumbnail(file.c_str(), &out, kViewW, "height", kViewH, nullptr) != 0) {
            state.SkipWithError("vips_thumbnail failed");
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(out);
    }
}
BENCHMARK(BM_VipsThumbnailToFittedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif

// One frame of the shown photo: at the fit (the view one pixel narrower
// every other frame, so the kept reduction is made afresh) and at zoom 1
// (the visible part moved every frame).
void BM_PreviewFrameAtFit(benchmark::State& state)
{
    Preview p;
    if (!p.view.LoadCurrent()) state.SkipWithError("load failed");
    int n = 0;
    for (auto _ : state) {
        p.view.SetPosition(0, 0, kViewW - (++n & 1), kViewH);
        p.view.FitZoom();
        if (!p.view.DrawImage(p.frame)) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(p.frame.pixels);
    }
}
BENCHMARK(BM_PreviewFrameAtFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PreviewFrameAtZoom1(benchmark::State& state)
{
    Preview p;
    if (!p.view.LoadCurrent()) state.SkipWithError("load failed");
    p.view.zoom = 1;
    if (!p.view.LoadPixelsForZoom()) state.SkipWithError("whole decode failed");
    int n = 0;
    for (auto _ : state) {
        p.view.SetViewOrigin((++n & 1) ? 1000 : 1001, 1000);
        if (!p.view.DrawImage(p.frame)) state.SkipWithError("draw failed");
        benchmark::DoNotOptimize(p.frame.pixels);
    }
}
BENCHMARK(BM_PreviewFrameAtZoom1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
