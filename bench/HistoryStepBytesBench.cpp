// What one history step of each kind costs on a 24-megapixel photo: the
// bytes it adds to the page's swap file in the temporary folder (counter
// "swap_MB" a step) and the time it takes to record.  The kinds: the
// opening (the whole document), a quarter turn kept as the whole document
// (as every turn once was) and as a step done again from its id, a brush
// stroke's rectangle, a whole upper layer, the layers' attributes; and the
// page's own tab-switch file, written when another tab is shown.  And the
// opening step of a photo opened from a file, kept as its 8-bit picture:
// the time to list it and have it written (the waiting thread helps).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "PhotoLikePicture.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/document/ProjectFile.h"
#include "core/history/EditHistory.h"
#include "core/pixels/PixelBuffer16.h"
#include "editor/commands/DirectCommands.h"
#include "algorithms/steps/StepIds.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;  // 24 megapixels

// The photo as the editor holds it: 16 bits a channel from an 8-bit picture.
PixelBuffer16 Photo16()
{
    const PixelBuffer8 eight = MakePhotoLikePicture(kW, kH);
    PixelBuffer16 p;
    p.Create(kW, kH);
    for (size_t i = 0; i < p.count * 4; ++i) p.pixels[i] = static_cast<uint16_t>(eight.pixels[i] * 257);
    return p;
}

uint64_t FileBytes(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

enum StepCase { kOpening, kTurnWhole, kTurnReplayed, kStroke, kUpperLayer, kAttributes };

void BM_HistoryStepOn24Mpx(benchmark::State& state)
{
    const auto kind = static_cast<StepCase>(state.range(0));
    RegisterStepReplays();
    CBVDoc doc;
    doc.AddLayerFromImage(Photo16(), u"Background");
    if (kind == kUpperLayer || kind == kAttributes) doc.AddLayerFromImage(Photo16(), u"upper");
    doc.SetActiveLayer(doc.LayerCount() - 1);
    EditHistory history;
    if (!history.Open(&doc) || !history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0)) {
        state.SkipWithError("history");
        return;
    }
    uint64_t before = FileBytes(history.SwapPath()), steps = 0;
    for (auto _ : state) {
        int ok = 0;
        switch (kind) {
        case kOpening: ok = history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0); break;
        case kTurnWhole: ok = history.AddStep(kStepDocument, 0, u"hisRR", 1, STEP_ROTATE_RIGHT, nullptr, 0); break;
        case kTurnReplayed:
            ok = history.AddStep(kStepReplayed, 0, u"hisRR", 1, STEP_ROTATE_RIGHT, nullptr, 0);
            // Back to the opening (whole document): the next turn is again
            // one step after it, as the first turns of a photo are.
            state.PauseTiming();
            if (ok && history.steps.back().kind != kStepReplayed) state.SkipWithError("not replayed");
            history.GoToStep(0, 1);
            state.ResumeTiming();
            break;
        case kStroke: {
            const int32_t rect[4] = {2000, 1500, 2300, 1540};  // a stroke of a 40-pixel brush
            ok = history.AddStep(kStepRect, 0, u"hisFreePaint", 0, 10, rect, sizeof rect);
            break;
        }
        case kUpperLayer: ok = history.AddStep(kStepLayer, 1, u"hisFreePaint", 0, 0, nullptr, 0); break;
        case kAttributes: ok = history.AddStep(kStepAttributes, -1, u"hisMove", 0, 0, nullptr, 0); break;
        }
        if (!ok) {
            state.SkipWithError("step not recorded");
            break;
        }
        ++steps;
        if (kind == kTurnReplayed) {
            // The turned steps overwrite one another after the opening: the
            // swap file's growth is the last one's length.
            before = FileBytes(history.SwapPath()) - history.steps.back().length;
        }
    }
    const double added = kind == kTurnReplayed ? double(history.steps.back().length)
                                               : double(FileBytes(history.SwapPath()) - before) / double(steps);
    state.counters["swap_MB"] = added / (1024.0 * 1024.0);
    state.counters["swap_bytes"] = added;
}
BENCHMARK(BM_HistoryStepOn24Mpx)
    ->ArgName("kind")
    ->Arg(kOpening)
    ->Arg(kTurnWhole)
    ->Arg(kTurnReplayed)
    ->Arg(kStroke)
    ->Arg(kUpperLayer)
    ->Arg(kAttributes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The opening step of an opaque 24-megapixel photo as opened from a file:
// listed from its decoded 8-bit picture and written in parts.
void BM_OpeningPictureStepOn24Mpx(benchmark::State& state)
{
    const PixelBuffer8 eight = MakePhotoLikePicture(kW, kH);
    CBVDoc doc;
    doc.AddLayerFromImage(Photo16(), u"Background");
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto history = std::make_unique<EditHistory>();
        OpenedPicture opened;
        opened.opaque = true;
        if (!history->Open(&doc) || !opened.picture.Create(kW, kH)) {
            state.SkipWithError("history");
            break;
        }
        std::memcpy(opened.picture.pixels, eight.pixels, eight.size);
        state.ResumeTiming();
        if (!history->AddOpeningStep(u"hisopen", &opened) || !history->FinishPendingStep()) {
            state.SkipWithError("step not recorded");
            break;
        }
        state.PauseTiming();
        bytes = FileBytes(history->SwapPath());
        history.reset();
        state.ResumeTiming();
    }
    state.counters["swap_MB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpeningPictureStepOn24Mpx)->Unit(benchmark::kMillisecond)->Iterations(4);

// The tab-switch file of a hidden page of one 24-megapixel layer.
void BM_PageSwapFileOf24Mpx(benchmark::State& state)
{
    CBVDoc doc;
    doc.AddLayerFromImage(Photo16(), u"Background");
    const std::string file = tempfolder::CreateFile("pagemem");
    for (auto _ : state)
        if (!WriteDocumentSwapFile(file, doc)) state.SkipWithError("swap file");
    state.counters["swap_MB"] = double(FileBytes(file)) / (1024.0 * 1024.0);
    fsys::RemoveFile(file);
}
BENCHMARK(BM_PageSwapFileOf24Mpx)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
