// The document's heavy paths on a 12-megapixel (4000 x 3000) canvas:
// flattening four layers, and recording and undoing a whole-document step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/document/LayerBlend.h"

namespace {

constexpr int32_t kW = 4000, kH = 3000;

PixelBuffer16 Noise(int32_t w, int32_t h, uint32_t seed, bool withAlpha)
{
    PixelBuffer16 img;
    img.Create(w, h);
    uint32_t s = seed;
    for (size_t i = 0; i < img.count * 4; ++i) {
        s = s * 1103515245u + 12345u;
        img.pixels[i] = static_cast<uint16_t>(s >> 16);
        if (i % 4 == 3 && !withAlpha) img.pixels[i] = 65535;
    }
    return img;
}

// Background, a normal layer with alpha, a multiply layer at half opacity
// and a soft-light layer, the upper three offset so that they overlap the
// canvas edges.
void BuildDocument(CBVDoc* doc)
{
    doc->AddLayerFromImage(Noise(kW, kH, 1, false), u"background");
    CBVLayer* a = doc->AddLayerFromImage(Noise(3000, 2500, 2, true), u"alpha");
    a->x = -200;
    CBVLayer* b = doc->AddLayerFromImage(Noise(3500, 2000, 3, false), u"multiply");
    b->blendMode = kBlendMultiply;
    b->opacity = 128;
    CBVLayer* c = doc->AddLayerFromImage(Noise(2000, 3000, 4, false), u"soft");
    c->blendMode = kBlendSoftLight;
    c->x = 2500;
}

void BM_FlattenFourLayers12Mpx(benchmark::State& state)
{
    CBVDoc doc;
    BuildDocument(&doc);
    const uint16_t black[4] = {0, 0, 0, 65535};
    PixelBuffer16 out;
    for (auto _ : state) {
        doc.Flatten(&out, black);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}
BENCHMARK(BM_FlattenFourLayers12Mpx)->Unit(benchmark::kMillisecond);

void BM_RecordAndUndoDocumentStep12Mpx(benchmark::State& state)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Noise(kW, kH, 5, false), u"background");
    EditHistory history;
    history.Open(&doc);
    history.AddStep(kStepDocument, -1, u"hisopen", 0, 0, nullptr, 0);
    for (auto _ : state) {
        history.AddStep(kStepDocument, -1, u"hisstep", 0, 0, nullptr, 0);
        history.Undo();
    }
}
BENCHMARK(BM_RecordAndUndoDocumentStep12Mpx)->Unit(benchmark::kMillisecond);

}  // namespace
