// A free paint stroke on a 24-megapixel layer (6,000 x 4,000): 100 segments
// of 20 pixels along a diagonal, each stamped into the stroke mask and then
// rendered into the layer's box of that segment, with brushes of 64 pixels
// (the radial profile) and 1,200 pixels (dab by dab).  Taking the stroke's
// copy of the layer and clearing the mask happen once a stroke, outside the
// timing on both sides.
//
// The peer: OpenCV stamping the same path into a canvas-sized mask
// (cv::circle, LINE_AA, one disc per brush-spacing step into the segment's
// box, cv::max into the stroke mask) and blending the same box of the 16-bit
// layer from the stroke's copy towards the colour by the mask.
//
// And one segment's recompose of the view at best fit (four 24-megapixel
// layers into 1,920 x 1,080): only the picture rows showing the segment's box
// against the whole view, as every other change does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/StripedLayer.h"
#include "core/document/CBVDoc.h"
#include "core/document/LayerBlend.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/paint/CFreePaintTool.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kViewW = 1920, kViewH = 1080 + CSEditView::kToolbarHeight;
constexpr int kSegments = 100, kStepX = 16, kStepY = 12;  // 20 px a segment
constexpr int kStartX = 1500, kStartY = 1200;

void FillLayer(PixelBuffer16& image, int seed, uint16_t alpha) { FillStripedLayer(image, kW, kH, seed, alpha); }

// Four layers at the canvas size (the last one is painted on), made once.
CBVDoc& Document()
{
    static std::unique_ptr<CBVDoc> doc;
    if (doc) return *doc;
    doc = std::make_unique<CBVDoc>();
    PixelBuffer16 image;
    FillLayer(image, 0, 65535);
    doc->AddLayerFromImage(image, u"background");
    const uint8_t modes[] = {kBlendNormal, kBlendMultiply, kBlendSoftLight};
    int seed = 1;
    for (const uint8_t mode : modes) {
        FillLayer(image, seed++, 65535);
        CBVLayer* layer = doc->AddLayerFromImage(image, u"layer");
        layer->x = layer->y = 0;
        layer->blendMode = mode;
        layer->opacity = 200;
    }
    doc->activeLayer = doc->LayerCount() - 1;
    return *doc;
}

// A view without a window, at best fit.
struct BenchView {
    BenchView()
    {
        view.Attach(nullptr, &Document(), 0);
        view.Create(nullptr, nullptr, 1, 1, Rect::FromSize(0, 0, kViewW, kViewH));
        view.SetPosition(0, 0, kViewW, kViewH);
        view.BestFit();
        view.Recompose();
    }
    ~BenchView() { view.Release(0); }
    CSEditView view;
};

BenchView& View()
{
    static BenchView b;
    return b;
}

void BM_BrushStroke(benchmark::State& state)
{
    CSEditView& view = View().view;
    CFreePaintTool tool;  // no settings name: nothing is read or written
    tool.view = &view;
    if (!tool.Activate()) {
        state.SkipWithError("the tool refused the document");
        return;
    }
    tool.brush.size = int(state.range(0));
    tool.brush.softness = 50;
    tool.brush.opacity = 100;
    tool.brush.BuildMask();
    for (auto _ : state) {
        state.PauseTiming();
        tool.BeginStroke();
        state.ResumeTiming();
        int x = kStartX, y = kStartY;
        for (int i = 0; i < kSegments; ++i, x += kStepX, y += kStepY) tool.StampSegment(x, y, x + kStepX, y + kStepY);
        tool.strokeActive = 0;
    }
    state.counters["mask_side"] = tool.brush.brushMask.width;
    // The layer goes back as it was for the benches after this one.
    CBVLayer* layer = Document().GetLayer(Document().activeLayer);
    layer->image.CopyFrom(tool.layerBackup);
}
BENCHMARK(BM_BrushStroke)->Arg(64)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_OPENCV
void BM_BrushStroke_OpenCV(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int radius = size / 2, spacing = std::max(1, size / 8);
    CBVLayer* layer = Document().GetLayer(Document().activeLayer);
    cv::Mat image(kH, kW, CV_16UC4, layer->image.pixels);
    cv::Mat backup, mask(kH, kW, CV_8U), dab(kH, kW, CV_8U);
    const cv::Scalar colour(65535, 65535, 65535, 65535);
    for (auto _ : state) {
        state.PauseTiming();
        image.copyTo(backup);
        mask.setTo(0);
        state.ResumeTiming();
        int x = kStartX, y = kStartY;
        for (int i = 0; i < kSegments; ++i, x += kStepX, y += kStepY) {
            const cv::Rect box =
                cv::Rect(x - radius - 1, y - radius - 1, kStepX + size + 3, kStepY + size + 3) & cv::Rect(0, 0, kW, kH);
            cv::Mat d = dab(box);
            d.setTo(0);
            for (int s = 0; s <= 20; s += spacing)
                cv::circle(dab, cv::Point(x + kStepX * s / 20, y + kStepY * s / 20), radius, cv::Scalar(255),
                           cv::FILLED, cv::LINE_AA);
            cv::Mat m = mask(box);
            cv::max(m, d, m);
            // layer = backup + (colour - backup) x mask / 255, in float.
            cv::Mat mf, m4, from, to;
            m.convertTo(mf, CV_32F, 1.0 / 255.0);
            cv::merge(std::vector<cv::Mat>{mf, mf, mf, mf}, m4);
            backup(box).convertTo(from, CV_32FC4);
            cv::subtract(colour, from, to);
            cv::multiply(to, m4, to);
            cv::add(from, to, to);
            to.convertTo(image(box), CV_16UC4);
        }
        benchmark::DoNotOptimize(layer->image.pixels);
    }
    backup.copyTo(image);
}
BENCHMARK(BM_BrushStroke_OpenCV)->Arg(64)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// One segment of a 64-pixel brush: its box, recomposed alone.
void BM_SegmentRecompose_Partial(benchmark::State& state)
{
    CSEditView& view = View().view;
    const Rect box(kStartX - 33, kStartY - 33, kStartX + kStepX + 33, kStartY + kStepY + 33);
    for (auto _ : state) {
        view.RecomposeRect(box);
        benchmark::DoNotOptimize(view.composed.pixels);
    }
}
BENCHMARK(BM_SegmentRecompose_Partial)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SegmentRecompose_Whole(benchmark::State& state)
{
    CSEditView& view = View().view;
    for (auto _ : state) {
        view.Recompose();
        benchmark::DoNotOptimize(view.composed.pixels);
    }
}
BENCHMARK(BM_SegmentRecompose_Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
