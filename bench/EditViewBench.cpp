// The edit view's composition of a 4-layer, 24-megapixel document (a
// background, a normal layer at part opacity, a multiply and a soft-light
// layer, each covering the canvas) into a 1,920 x 1,080 view: at zoom 1 (the
// view's part of every layer read once) and at the best fit (every view
// pixel reads a 2 x 2 block of each layer).  What one recomposition costs
// after an edit, a zoom step or a scroll, histogram and thumbnail included.
//
// The peer: libvips composing the same four layers, already at the view's
// size, with the same modes (over, multiply, soft light), from and to 16-bit
// memory images; vips runs its own worker threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench/StripedLayer.h"
#include "core/document/CBVDoc.h"
#include "core/document/LayerBlend.h"
#include "editor/page/CSEditView.h"

#ifdef BV_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int kW = 6000, kH = 4000;
constexpr int kViewW = 1920, kViewH = 1080 + CSEditView::kToolbarHeight;

void FillLayer(PixelBuffer16& image, int seed, uint16_t alpha) { FillStripedLayer(image, kW, kH, seed, alpha); }

// The document, made once: the four layers at the canvas size.
CBVDoc& Document()
{
    static std::unique_ptr<CBVDoc> doc;
    if (doc) return *doc;
    doc = std::make_unique<CBVDoc>();
    PixelBuffer16 image;
    FillLayer(image, 0, 65535);
    doc->AddLayerFromImage(image, u"background");
    struct Layer {
        uint8_t mode, opacity;
        uint16_t alpha;
    };
    const Layer layers[] = {{kBlendNormal, 160, 50000}, {kBlendMultiply, 255, 65535}, {kBlendSoftLight, 200, 65535}};
    int seed = 1;
    for (const Layer& l : layers) {
        FillLayer(image, seed++, l.alpha);
        CBVLayer* layer = doc->AddLayerFromImage(image, u"layer");
        layer->x = layer->y = 0;
        layer->blendMode = l.mode;
        layer->opacity = l.opacity;
    }
    return *doc;
}

// A view without a window: composition and its state only.
struct BenchView {
    BenchView(double zoom)
    {
        view.Attach(nullptr, &Document(), 0);
        view.Create(nullptr, nullptr, 1, 1, Rect::FromSize(0, 0, kViewW, kViewH));
        view.SetPosition(0, 0, kViewW, kViewH);
        if (zoom > 0) {
            view.zoom = zoom;
            view.SetScrollOrigin(2000, 1500);
        } else {
            view.BestFit();
        }
    }
    ~BenchView() { view.Release(0); }
    CSEditView view;
};

void BM_EditViewRecompose(benchmark::State& state)
{
    BenchView b(state.range(0) / 100.0);
    for (auto _ : state) {
        b.view.Recompose();
        benchmark::DoNotOptimize(b.view.composed.pixels);
    }
    state.counters["view_px"] = double(b.view.composed.count);
}
BENCHMARK(BM_EditViewRecompose)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef BV_HAVE_VIPS
bool StartVips()
{
    static const bool started = VIPS_INIT("bv_bench") == 0;
    return started;
}

// vips composite of the four layers cut to the size our view composes at
// that zoom (1,920 x 1,080 at zoom 1, 1,620 x 1,080 at the best fit).
void BM_EditViewRecompose_VipsComposite(benchmark::State& state)
{
    if (!StartVips()) {
        state.SkipWithError("vips did not start");
        return;
    }
    BenchView b(state.range(0) / 100.0);
    const int w = b.view.composed.width, h = b.view.composed.height;
    CBVDoc& doc = Document();
    // The layers at the view's size, made before the timing.
    std::vector<PixelBuffer16> parts(size_t(doc.LayerCount()));
    for (int i = 0; i < doc.LayerCount(); ++i) {
        parts[size_t(i)].Create(w, h);
        for (int y = 0; y < h; ++y)
            std::memcpy(parts[size_t(i)].Row(y), doc.GetLayer(i)->image.At(0, y), size_t(w) * 8);
    }
    int modes[3] = {VIPS_BLEND_MODE_OVER, VIPS_BLEND_MODE_MULTIPLY, VIPS_BLEND_MODE_SOFT_LIGHT};
    for (auto _ : state) {
        VipsImage* in[4] = {};
        for (int i = 0; i < 4; ++i) {
            VipsImage* raw = vips_image_new_from_memory(parts[size_t(i)].pixels, parts[size_t(i)].size, w, h, 4,
                                                        VIPS_FORMAT_USHORT);
            vips_copy(raw, &in[i], "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
            g_object_unref(raw);
        }
        VipsImage* out = nullptr;
        VipsImage* mem = vips_image_new_memory();
        if (vips_composite(in, &out, 4, modes, "compositing_space", VIPS_INTERPRETATION_RGB16, nullptr) ||
            vips_image_write(out, mem))
            state.SkipWithError(vips_error_buffer());
        benchmark::DoNotOptimize(mem);
        g_object_unref(mem);
        if (out) g_object_unref(out);
        for (VipsImage* i : in) g_object_unref(i);
    }
    state.counters["view_px"] = double(int64_t(w) * h);
}
BENCHMARK(BM_EditViewRecompose_VipsComposite)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
