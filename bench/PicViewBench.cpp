// The picture view on a 24-megapixel photo: one full redraw of a 1,600 x
// 1,000 view at the best fit, at 100 % and at 400 %, for an 8-bit picture
// and a 16-bit working image (a redraw that shows what the last one showed
// reuses its reduced copy).
//
// Then the best fit on a 1920 x 1080 view, at 0 and 8 help threads, side by
// side in one run:
// - Fresh: the redraw as it was before the view kept its reduced copies (a
//   single-thread resize into newly allocated buffers on every frame);
// - Reduce: the first frame after a change of the picture (a reduction into
//   the view's kept storage on the help threads);
// - Kept: any later frame that shows the same part at the same zoom;
// - OpenCV's cv::resize of the same 8-bit photo to the same size, into a
//   kept matrix at the same thread count: INTER_LINEAR takes four taps per
//   output pixel as the view does, INTER_AREA averages the whole area.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "WorkingImage.h"
#include "core/kernels/ImageResample.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/views/CSPicView.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 6000, kH = 4000;

// A view without a window: drawing and its state only.
struct BenchView : CSPicView {
    int Frame()
    {
        wholeDirty = 1;
        return Draw(0);
    }
};

void Zoom(BenchView& view, double zoom)
{
    if (zoom > 0) {
        view.zoom = zoom;
        view.SetViewOrigin(2000, 1500);
    }
    view.labelDirty = 0;
}

void BM_PicView8(benchmark::State& state)
{
    static PixelBuffer8 picture;
    if (!picture.pixels) {
        picture.Create(kW, kH);
        for (int y = 0; y < kH; ++y) std::memset(picture.Row(y), y & 255, size_t(kW) * 4);
    }
    BenchView view;
    view.Create(nullptr, nullptr, 1, 1, Rect::FromSize(0, 0, 1608, 1039));
    view.SetBitmap(&picture, nullptr);
    Zoom(view, state.range(0) / 100.0);
    for (auto _ : state) benchmark::DoNotOptimize(view.Frame());
}
BENCHMARK(BM_PicView8)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_PicView16(benchmark::State& state)
{
    static PixelBuffer16 picture;
    if (!picture.pixels) {
        picture.Create(kW, kH);
        for (int y = 0; y < kH; ++y) std::fill_n(picture.Row(y), size_t(kW) * 4, uint16_t(y * 16));
    }
    BenchView view;
    view.Create(nullptr, nullptr, 1, 1, Rect::FromSize(0, 0, 1608, 1039));
    view.SetImage(&picture, nullptr);
    Zoom(view, state.range(0) / 100.0);
    for (auto _ : state) benchmark::DoNotOptimize(view.Frame());
}
BENCHMARK(BM_PicView16)->Arg(0)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// The 1920 x 1080 view at the best fit.
constexpr int kViewW = 1920, kViewH = 1080;

// A textured 24-megapixel photo, made once.
const PixelBuffer8& Photo8()
{
    static PixelBuffer8* photo = [] {
        auto* p = new PixelBuffer8;
        p->Create(kW, kH);
        uint32_t noise = 777;
        for (int y = 0; y < kH; ++y) {
            uint8_t* row = p->Row(y);
            for (int x = 0; x < kW; ++x, row += 4) {
                noise = noise * 1664525u + 1013904223u;
                row[0] = uint8_t(x / 24 + (noise >> 29));
                row[1] = uint8_t(y / 16 + (noise >> 28 & 7));
                row[2] = uint8_t((x + y) / 40);
                row[3] = 255;
            }
        }
        return p;
    }();
    return *photo;
}

// The redraw as it was: the whole back buffer cleared and the visible part
// resized into new buffers on each frame.
struct FreshView : BenchView {
    void UpdateScaledImage() override
    {
        std::memset(backBuffer.pixels, 0, backBuffer.size);
        unclearedPixels = {};
        const PixelBuffer8* p8 = picture8;
        const PixelBuffer16* p16 = picture16;
        const int w = std::max(1, static_cast<int>(visiblePart.Width() * zoom + 0.5));
        const int h = std::max(1, static_cast<int>(visiblePart.Height() * zoom + 0.5));
        PixelBuffer8 scaled;
        const Rect& v = visiblePart;
        const int ok = p8 ? ResizeImage8(*p8, scaled, w, h, 2, v.left, v.top, v.right, v.bottom)
                          : ResizeImage16To8(*p16, scaled, w, h, 2, v.left, v.top, v.right, v.bottom);
        if (!ok) return;
        drawnRect = Rect::FromSize(viewArea.left + (viewArea.Width() - w) / 2,
                                   viewArea.top + (viewArea.Height() - h) / 2, w, h);
        AlphaBlendImage(backBuffer, scaled, drawnRect.left, drawnRect.top, 1);
    }
};

enum Mode { kFresh, kReduce, kKept };

void FitFrames(benchmark::State& state, bool deep, Mode mode)
{
    const PixelBuffer8& photo8 = Photo8();
    const PixelBuffer16& photo16 = BenchWorkingImage();
    ScopedHelpThreads helpers(int(state.range(0)));
    FreshView fresh;
    BenchView kept;
    BenchView& view = mode == kFresh ? fresh : kept;
    // The view's tool strip loads the skin's images (app-data, built with the
    // program's assets).
    if (view.Create(nullptr, nullptr, 1, 1, Rect::FromSize(0, 0, kViewW, kViewH)) != 1)
        return state.SkipWithError("the view cannot be made: are the program's assets built?");
    if (deep) view.SetImage(const_cast<PixelBuffer16*>(&photo16), nullptr);
    else view.SetBitmap(const_cast<PixelBuffer8*>(&photo8), nullptr);
    view.labelDirty = 0;
    view.Frame();
    for (auto _ : state) {
        if (mode == kReduce) view.ChangePicture(nullptr);
        benchmark::DoNotOptimize(view.Frame());
    }
    state.counters["w"] = view.drawnRect.Width();
    state.counters["h"] = view.drawnRect.Height();
}

void BM_PicViewFit1080_8Fresh(benchmark::State& state) { FitFrames(state, false, kFresh); }
void BM_PicViewFit1080_8Reduce(benchmark::State& state) { FitFrames(state, false, kReduce); }
void BM_PicViewFit1080_8Kept(benchmark::State& state) { FitFrames(state, false, kKept); }
void BM_PicViewFit1080_16Fresh(benchmark::State& state) { FitFrames(state, true, kFresh); }
void BM_PicViewFit1080_16Reduce(benchmark::State& state) { FitFrames(state, true, kReduce); }
void BM_PicViewFit1080_16Kept(benchmark::State& state) { FitFrames(state, true, kKept); }
BENCHMARK(BM_PicViewFit1080_8Fresh)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_8Reduce)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_8Kept)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_16Fresh)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_16Reduce)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_16Kept)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
// The same photo to the size the view draws it at the fit (1,041 rows of
// the 1,912 x 1,041 view area), 1 or 8 threads.
void OpenCvFit(benchmark::State& state, int interpolation)
{
    const PixelBuffer8& photo = Photo8();
    const int before = cv::getNumThreads();
    cv::setNumThreads(int(state.range(0)));
    const int h = kViewH - 39;
    const int w = static_cast<int>(kW * (double(h) / kH) + 0.5);
    const cv::Mat src(kH, kW, CV_8UC4, const_cast<uint8_t*>(photo.pixels));
    cv::Mat dst(h, w, CV_8UC4);
    for (auto _ : state) {
        cv::resize(src, dst, cv::Size(w, h), 0, 0, interpolation);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(before);
    state.counters["w"] = w;
    state.counters["h"] = h;
}
void BM_PicViewFit1080_OpenCvLinear(benchmark::State& state) { OpenCvFit(state, cv::INTER_LINEAR); }
void BM_PicViewFit1080_OpenCvArea(benchmark::State& state) { OpenCvFit(state, cv::INTER_AREA); }
BENCHMARK(BM_PicViewFit1080_OpenCvLinear)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicViewFit1080_OpenCvArea)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
