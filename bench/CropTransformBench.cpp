// The crop and transform tools:
// - the transform preview of a 12-megapixel layer at zoom 0.25 (every 4th
//   pixel sampled, the rest copied) and the final transform, against
//   cv::warpPerspective of the same four corners (nearest for the preview,
//   bilinear for the final); time only, the mappings differ (ours is not a
//   homography);
// - the crop frame's drag search for a pointer jump past the image edge: the
//   bounded search against the full scan of every point between the two
//   positions (a 300-pixel jump at zoom 1), and the bounded search alone for
//   the worst case, 300 view pixels at zoom 0.1 (3,000 image pixels);
// - one veiled overlay redraw at 1920 x 1080 (each row as spans between the
//   frame's edges) against the per-pixel inside test over the same overlay.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/geometry/CShapeTransform.h"
#include "editor/tools/transform/CCropTool.h"

#ifdef BV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 4000, kH = 3000;
// Top-left, top-right, bottom-left, bottom-right of the frame.
constexpr int32_t kCorners[8] = {600, 200, 3400, 0, 0, 2999, 3999, 2850};

const PixelBuffer16& Layer12()
{
    static PixelBuffer16 image = [] {
        PixelBuffer16 p;
        p.Create(kW, kH);
        const PixelBuffer16& big = BenchWorkingImage();
        for (int y = 0; y < kH; ++y) std::memcpy(p.Row(y), big.Row(y), 8 * size_t(kW));
        return p;
    }();
    return image;
}

ShapeTransformParams Frame(uint8_t step)
{
    ShapeTransformParams p;
    for (int i = 0; i < 8; ++i) p.corners[static_cast<size_t>(i)] = kCorners[i];
    p.outputWidth = kW;
    p.outputHeight = kH;
    p.step = step;
    return p;
}

void TransformOurs(benchmark::State& state, uint8_t step)
{
    EnsureHelpThreads();
    const PixelBuffer16& src = Layer12();
    PixelBuffer16 out;
    for (auto _ : state) {
        CShapeTransform t;
        if (!t.Transform(src, out, Frame(step))) state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(out.pixels);
    }
}

void BM_TransformPreviewStep4_Ours(benchmark::State& state) { TransformOurs(state, 4); }
BENCHMARK(BM_TransformPreviewStep4_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
void BM_TransformFinal_Ours(benchmark::State& state) { TransformOurs(state, 1); }
BENCHMARK(BM_TransformFinal_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef BV_HAVE_OPENCV
void WarpPeer(benchmark::State& state, int interpolation)
{
    const PixelBuffer16& s = Layer12();
    const cv::Mat src(s.height, s.width, CV_16UC4, const_cast<uint16_t*>(s.pixels));
    const cv::Point2f from[4] = {{0, 0}, {kW - 1.0f, 0}, {0, kH - 1.0f}, {kW - 1.0f, kH - 1.0f}};
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(kCorners[2 * i]), float(kCorners[2 * i + 1]));
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    cv::Mat out;
    for (auto _ : state) {
        cv::warpPerspective(src, out, h, cv::Size(kW, kH), interpolation, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}
void BM_TransformPreviewStep4_OpenCvWarpPerspectiveNearest(benchmark::State& state)
{
    WarpPeer(state, cv::INTER_NEAREST);
}
BENCHMARK(BM_TransformPreviewStep4_OpenCvWarpPerspectiveNearest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
void BM_TransformFinal_OpenCvWarpPerspective(benchmark::State& state) { WarpPeer(state, cv::INTER_LINEAR); }
BENCHMARK(BM_TransformFinal_OpenCvWarpPerspective)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

// A crop tool over a canvas with a frame, its bottom-right corner pressed.
void PressedCorner(CCropTool& tool, int w, int h, double zoom)
{
    tool.testWidth = w;
    tool.testHeight = h;
    tool.testZoom = zoom;
    tool.Activate();
    tool.part = CCropTool::kPartDraw;
    tool.UpdateFrame(false, false, 100, 100, w - 200, h - 150, 0);
    tool.frameExists = true;
    tool.part = 3;
    tool.press = tool.pts[3];
    for (int i = 0; i < 4; ++i) tool.pressCorners[i] = tool.pts[i];
    tool.dragging = true;
}

void DragSearch(benchmark::State& state, bool full, int jump, double zoom)
{
    const int w = 6000, h = 4000;
    CCropTool tool;
    int calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PressedCorner(tool, w, h, zoom);
        const SPoint from = tool.pts[3];
        state.ResumeTiming();
        benchmark::DoNotOptimize(tool.SearchDragPoint(from, {from.x + jump, from.y + jump}, full, &calls));
    }
    state.counters["DragHandle calls"] = calls;
}

void BM_CropDragSearch300_Bounded(benchmark::State& state) { DragSearch(state, false, 300, 1.0); }
BENCHMARK(BM_CropDragSearch300_Bounded)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_CropDragSearch300_FullScan(benchmark::State& state) { DragSearch(state, true, 300, 1.0); }
BENCHMARK(BM_CropDragSearch300_FullScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_CropDragSearchWorstZoom01_Bounded(benchmark::State& state) { DragSearch(state, false, 3000, 0.1); }
BENCHMARK(BM_CropDragSearchWorstZoom01_Bounded)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame of a 1920 x 1080 overlay, turned a little.
CCropTool& OverlayTool()
{
    static CCropTool tool;
    static bool made = false;
    if (!made) {
        tool.testWidth = 1920;
        tool.testHeight = 1080;
        tool.Activate();
        tool.part = CCropTool::kPartDraw;
        tool.UpdateFrame(false, false, 300, 200, 1600, 900, 0);
        tool.frameExists = true;
        tool.part = CCropTool::kPartTurn;
        tool.press = {1800, tool.cy};
        tool.pressAngle = 0;
        tool.DragHandle(1800, tool.cy + 60);
        tool.part = CCropTool::kPartNone;
        tool.PublishFrame();
        made = true;
    }
    return tool;
}

void BM_VeiledOverlay1080p_Spans(benchmark::State& state)
{
    CCropTool& tool = OverlayTool();
    PixelBuffer8 overlay;
    overlay.Create(1920, 1080);
    for (auto _ : state) {
        std::memset(overlay.pixels, 0, overlay.size);
        tool.DrawOverlay(overlay, 0);
        benchmark::DoNotOptimize(overlay.pixels);
    }
}
BENCHMARK(BM_VeiledOverlay1080p_Spans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VeiledOverlay1080p_PerPixelInsideTest(benchmark::State& state)
{
    CCropTool& tool = OverlayTool();
    PixelBuffer8 overlay;
    overlay.Create(1920, 1080);
    for (auto _ : state) {
        std::memset(overlay.pixels, 0, overlay.size);
        for (int y = 0; y < 1080; ++y) {
            uint8_t* row = overlay.Row(y);
            for (int x = 0; x < 1920; ++x)
                if (!tool.Inside(x, y)) std::memcpy(row + 4 * size_t(x), "\xff\xff\xff\x40", 4);
        }
        benchmark::DoNotOptimize(overlay.pixels);
    }
}
BENCHMARK(BM_VeiledOverlay1080p_PerPixelInsideTest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
