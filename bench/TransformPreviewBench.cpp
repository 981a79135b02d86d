// The transform tool's preview while a corner is dragged over a
// 24-megapixel layer (6000 x 4000, 16 bits a channel) seen at zoom 0.2, so
// the preview samples every 5th pixel of every 5th row:
// - "UIThreadPerDragFrame": what one pointer move costs the UI thread (the
//   corner moved, a preview asked for, a finished one taken into the layer),
//   with the preview made at once on the calling thread ("AtOnce", the tool
//   without a window to wake) and with the tool's preview job ("Job", as in
//   the program).  Counter "previews_per_frame": previews the layer took.
// - "UIThreadTakesAPreview": the UI thread's part when a preview of the job
//   is finished: the layer takes it and lets its last one go (the wait for
//   the job not timed).
// - "Compute": one preview alone, as the job's thread makes it (one thread);
//   the time from the pointer's rest to the picture.
// - the peer, libvips on the same pixels in memory, one worker: vips_affine
//   (nearest) of the layer into the 1200 x 800 pixels the view shows,
//   written to memory, the same view made at screen resolution.
// The first three are the tool without a view picture, where the layer
// takes a sampled preview of its full size.  With a view the preview is made
// for the view's picture alone:
// - "ForView/threads": one preview of the layer as the view shows it whole
//   at zoom 0.2, 1200 x 800 bilinear samples of the same frame
//   (`CShapeTransform::TransformAt` at the view's sample positions), on 1 or
//   6 threads (the calling thread and 0 or 5 help threads);
// - "VipsAffineViewBilinear/threads": the peer, vips_affine (bilinear) of
//   the layer into the same 1200 x 800 pixels, with as many workers;
// - "UIThreadComposesThePreview": the view's composition of the background
//   and the preview in the layer's place (1200 x 800, the help threads), the
//   UI thread's part for every preview shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "WorkingImage.h"
#include "algorithms/geometry/CShapeTransform.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "editor/page/CSEditView.h"
#include "editor/tools/transform/CTransTool.h"

#ifdef BV_HAVE_VIPS
#include "VipsThumbnailPeer.h"
#endif

namespace {

constexpr double kZoom = 0.2;

// A document of the working photo with the photo again as its active
// layer, and the transform tool on that layer, corner 3 pressed.
struct DragRig {
    CBVDoc doc;
    CTransTool tool;
    CBVLayer* layer = nullptr;
    int frames = 0;
    bool Make()
    {
        const PixelBuffer16& photo = BenchWorkingImage();
        if (!doc.AddLayerFromImage(photo, u"Background")) return false;
        layer = doc.AddLayerFromImage(photo, u"layer");
        if (!layer || !tool.savedImage.CopyFrom(photo)) return false;
        doc.SetActiveLayer(1);
        tool.testWidth = photo.width;
        tool.testHeight = photo.height;
        tool.testZoom = kZoom;
        tool.CCropTool::Activate();
        tool.document = &doc;
        tool.layer = layer;
        tool.savedOffset = {0, 0};
        tool.part = CCropTool::kPartNone;
        tool.UpdateFrame(false, false, 0, 0, photo.width - 1, photo.height - 1, 0);
        tool.frameExists = true;
        tool.startRect = Rect(0, 0, photo.width, photo.height);
        tool.SetMode(CTransTool::kModeFree);
        tool.part = 3;
        tool.press = tool.pts[3];
        for (int i = 0; i < 4; ++i) tool.pressCorners[i] = tool.pts[i];
        tool.dragging = true;
        return true;
    }
    // One pointer move: the corner goes 40 image pixels (8 view pixels) in
    // and back out by turns.
    void Frame()
    {
        const int d = (frames++ % 2) ? 40 : -40;
        tool.SearchDragPoint(tool.pts[3], {tool.pts[3].x + d, tool.pts[3].y + d});
        tool.UpdatePreview();
        tool.OnWorkDone();
    }
};

void DragFrames(benchmark::State& state, bool job)
{
    EnsureHelpThreads();
    DragRig rig;
    if (!rig.Make()) {
        state.SkipWithError("no rig");
        return;
    }
    if (job) rig.tool.previewJob.SetWake([] {});
    for (auto _ : state) rig.Frame();
    state.counters["previews_per_frame"] = double(rig.tool.previews) / std::max(1, rig.frames);
    rig.tool.previewJob.Cancel();
}

void BM_TransformPreview24Mp_UIThreadPerDragFrame_AtOnce(benchmark::State& state) { DragFrames(state, false); }
BENCHMARK(BM_TransformPreview24Mp_UIThreadPerDragFrame_AtOnce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
void BM_TransformPreview24Mp_UIThreadPerDragFrame_Job(benchmark::State& state) { DragFrames(state, true); }
BENCHMARK(BM_TransformPreview24Mp_UIThreadPerDragFrame_Job)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

void BM_TransformPreview24Mp_UIThreadTakesAPreview(benchmark::State& state)
{
    EnsureHelpThreads();
    DragRig rig;
    if (!rig.Make()) {
        state.SkipWithError("no rig");
        return;
    }
    rig.tool.previewJob.SetWake([] {});
    for (auto _ : state) {
        state.PauseTiming();
        const int d = (rig.frames++ % 2) ? 40 : -40;
        rig.tool.SearchDragPoint(rig.tool.pts[3], {rig.tool.pts[3].x + d, rig.tool.pts[3].y + d});
        rig.tool.UpdatePreview();
        while (rig.tool.previewJob.Finished() < uint64_t(rig.frames)) std::this_thread::yield();
        state.ResumeTiming();
        rig.tool.OnWorkDone();
    }
    state.counters["previews_per_frame"] = double(rig.tool.previews) / std::max(1, rig.frames);
}
BENCHMARK(BM_TransformPreview24Mp_UIThreadTakesAPreview)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

void BM_TransformPreview24Mp_Compute(benchmark::State& state)
{
    DragRig rig;
    if (!rig.Make()) {
        state.SkipWithError("no rig");
        return;
    }
    rig.tool.SearchDragPoint(rig.tool.pts[3], {rig.tool.pts[3].x - 40, rig.tool.pts[3].y - 40});
    ShapeTransformParams p;
    SPoint place;
    if (!rig.tool.FrameTransform(false, p, place)) {
        state.SkipWithError("no frame");
        return;
    }
    PixelBuffer16 out;
    for (auto _ : state) {
        CShapeTransform t;
        if (!t.Transform(rig.tool.savedImage, out, p)) state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(out.pixels);
    }
}
BENCHMARK(BM_TransformPreview24Mp_Compute)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The preview of the rig's frame as a view shows the whole layer at the
// zoom: the shown part, the view's sample positions and the frame's block.
struct ViewPreviewRig {
    DragRig rig;
    ShapeTransformParams params;
    SPoint place;
    Rect source;
    std::vector<double> columns, rows;
    bool Make()
    {
        if (!rig.Make()) return false;
        rig.tool.SearchDragPoint(rig.tool.pts[3], {rig.tool.pts[3].x - 40, rig.tool.pts[3].y - 40});
        if (!rig.tool.FrameTransform(false, params, place)) return false;
        const PixelBuffer16& photo = BenchWorkingImage();
        source = Rect(0, 0, photo.width, photo.height);
        const int w = int(photo.width * kZoom + 0.5), h = int(photo.height * kZoom + 0.5);
        columns = CSEditView::LayerSamplePositions(w, source.Width(), 0, place.x, params.outputWidth, kZoom, 0.125);
        rows = CSEditView::LayerSamplePositions(h, source.Height(), 0, place.y, params.outputHeight, kZoom, 0.125);
        return true;
    }
};

void BM_TransformPreview24Mp_ForView(benchmark::State& state)
{
    const int threads = int(state.range(0));
    ScopedHelpThreads helpers(threads - 1);
    ViewPreviewRig view;
    if (!view.Make()) {
        state.SkipWithError("no rig");
        return;
    }
    PixelBuffer16 out;
    for (auto _ : state) {
        CShapeTransform t;
        if (!t.TransformAt(view.rig.tool.savedImage, out, view.params, view.columns, view.rows))
            state.SkipWithError("transform failed");
        benchmark::DoNotOptimize(out.pixels);
    }
    state.counters["width"] = out.width;
    state.counters["height"] = out.height;
}
BENCHMARK(BM_TransformPreview24Mp_ForView)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_TransformPreview24Mp_UIThreadComposesThePreview(benchmark::State& state)
{
    EnsureHelpThreads();
    ViewPreviewRig view;
    if (!view.Make()) {
        state.SkipWithError("no rig");
        return;
    }
    CSEditView::LayerStandIn standIn;
    standIn.layer = view.rig.layer;
    standIn.source = view.source;
    standIn.zoom = kZoom;
    CShapeTransform t;
    if (!t.TransformAt(view.rig.tool.savedImage, standIn.picture, view.params, view.columns, view.rows)) {
        state.SkipWithError("transform failed");
        return;
    }
    const std::vector<const CBVLayer*> layers = {view.rig.doc.GetLayer(0), view.rig.layer};
    PixelBuffer16 buffer;
    PixelBuffer8 picture;
    for (auto _ : state) {
        if (!buffer.Create(standIn.picture.width, standIn.picture.height) ||
            !picture.Create(standIn.picture.width, standIn.picture.height)) {
            state.SkipWithError("memory");
            break;
        }
        CSEditView::ComposeLayers(buffer, layers, view.source, kZoom, 0, &picture, &standIn);
        benchmark::DoNotOptimize(picture.pixels);
    }
}
BENCHMARK(BM_TransformPreview24Mp_UIThreadComposesThePreview)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

#ifdef BV_HAVE_VIPS
// vips_affine of the layer into the view's pixels with `workers` workers:
// the layer scaled to the view, its bottom edge pulled in a little (a
// sheared frame), written to memory.
void VipsAffineView(benchmark::State& state, bool bilinear, int workers)
{
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("vips");
        return;
    }
    VipsThreads threads(workers);
    const PixelBuffer16& photo = BenchWorkingImage();
    const int viewW = int(photo.width * kZoom + 0.5), viewH = int(photo.height * kZoom + 0.5);
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(photo.pixels, photo.count * 8, photo.width, photo.height, 4,
                                                   VIPS_FORMAT_USHORT);
        VipsInterpolate* interpolate = bilinear ? vips_interpolate_bilinear_static() : vips_interpolate_nearest_static();
        VipsImage* out = nullptr;
        VipsArrayInt* area = vips_array_int_newv(4, 0, 0, viewW, viewH);
        const int r = vips_affine(in, &out, kZoom, -0.02, 0.0, kZoom * 0.96, "interpolate", interpolate, "oarea",
                                  area, nullptr);
        vips_area_unref(VIPS_AREA(area));
        size_t length = 0;
        void* result = r == 0 ? vips_image_write_to_memory(out, &length) : nullptr;
        if (!result) state.SkipWithError("vips_affine");
        benchmark::DoNotOptimize(result);
        g_free(result);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
}

void BM_TransformPreview24Mp_VipsAffineViewBilinear(benchmark::State& state)
{
    VipsAffineView(state, true, int(state.range(0)));
}
BENCHMARK(BM_TransformPreview24Mp_VipsAffineViewBilinear)
    ->Arg(1)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

void BM_TransformPreview24Mp_VipsAffineViewNearest(benchmark::State& state) { VipsAffineView(state, false, 1); }
BENCHMARK(BM_TransformPreview24Mp_VipsAffineViewNearest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
#endif

}  // namespace
