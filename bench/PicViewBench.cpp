// The picture view on a 24-megapixel photo: one full redraw of a 1,600 x
// 1,000 view (what every pan step and zoom step costs on the render thread)
// at the best fit, at 100 % and at 400 %, for an 8-bit picture and a 16-bit
// working image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "core/PixelBuffer16.h"
#include "core/PixelBuffer8.h"
#include "ui/views/CSPicView.h"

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

}  // namespace
