// The edits of a 24-megapixel photo (6000 x 4000, 16 bits a channel, as the
// editor holds it) against libvips on the same pixels held in memory, in
// one run, both at 8 threads (our help threads, libvips' workers):
// - a quarter turn right and a flip, each with its history step, against
//   vips_rot (90 degrees) and vips_flip written to memory;
// - a crop to 5400 x 3600 with its whole-document step, against vips_crop
//   written to memory;
// - a paste of a 6000 x 4000 picture as a new layer with its step, against
//   vips_insert of the same picture onto the photo written to memory.
// Our time runs until the step's data is in the swap file (counter
// "ui_ms": until the command gave the UI thread back, the rest of the
// step's write running behind it).  Between iterations the page goes back
// to its opening step (not timed), as a user's first edit of a photo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "WorkingImage.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/commands/CSEditPageClipboard.h"
#include "editor/commands/CSEditPageDirect.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/transform/CCropTool.h"

#ifdef BV_HAVE_VIPS
#include "VipsThumbnailPeer.h"
#endif

namespace {

constexpr int kThreads = 8;
constexpr int32_t kCropX = 300, kCropY = 200, kCropW = 5400, kCropH = 3600;

// A page's document of the photo and its history at the opening step.
struct OpenedPage {
    CBVDoc doc;
    EditHistory history;
    bool ok = false;
    OpenedPage()
    {
        RegisterStepReplays();
        ok = doc.AddLayerFromImage(BenchWorkingImage(), u"Background") && history.Open(&doc) &&
             history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0);
    }
};

enum EditCase { kTurnRight, kFlipHorizontal, kCrop, kPaste };

void BM_Edit24Mp_Ours(benchmark::State& state)
{
    const auto edit = static_cast<EditCase>(state.range(0));
    ScopedHelpThreads threads(kThreads);
    OpenedPage page;
    if (!page.ok) {
        state.SkipWithError("page");
        return;
    }
    // The pasted picture, as the clipboard read hands it over (made again
    // before each paste, untimed: the layer takes its pixels).
    PixelBuffer16 pasted;
    const SPoint corners[4] = {{kCropX, kCropY},
                               {kCropX + kCropW - 1, kCropY},
                               {kCropX, kCropY + kCropH - 1},
                               {kCropX + kCropW - 1, kCropY + kCropH - 1}};
    double uiSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (edit == kPaste) pasted.CopyFrom(BenchWorkingImage());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        switch (edit) {
        case kTurnRight: done = TurnWholeDocument(page.doc, page.history, CMD_ROTATE_RIGHT); break;
        case kFlipHorizontal: done = TurnWholeDocument(page.doc, page.history, CMD_FLIP_HORIZONTAL); break;
        case kCrop: done = CropAndRecord(page.doc, &page.history, corners, 0); break;
        case kPaste: done = AddPastedLayer(page.doc, page.history, pasted, u"pasted"); break;
        }
        uiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        page.history.FinishPendingStep();
        state.PauseTiming();
        if (!done || page.history.current != 1) state.SkipWithError("edit or step failed");
        page.history.GoToStep(0, 1);
        state.ResumeTiming();
    }
    state.counters["ui_ms"] = 1000.0 * uiSeconds / double(state.iterations());
}
BENCHMARK(BM_Edit24Mp_Ours)
    ->ArgName("edit")
    ->Arg(kTurnRight)
    ->Arg(kFlipHorizontal)
    ->Arg(kCrop)
    ->Arg(kPaste)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

#ifdef BV_HAVE_VIPS
void BM_Edit24Mp_Vips(benchmark::State& state)
{
    const auto edit = static_cast<EditCase>(state.range(0));
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("vips");
        return;
    }
    VipsThreads threads(kThreads);
    const PixelBuffer16& photo = BenchWorkingImage();
    const size_t bytes = photo.count * 8;
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(photo.pixels, bytes, photo.width, photo.height, 4,
                                                   VIPS_FORMAT_USHORT);
        VipsImage* out = nullptr;
        int r = -1;
        switch (edit) {
        case kTurnRight: r = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr); break;
        case kFlipHorizontal: r = vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr); break;
        case kCrop: r = vips_crop(in, &out, kCropX, kCropY, kCropW, kCropH, nullptr); break;
        case kPaste: r = vips_insert(in, in, &out, 0, 0, nullptr); break;
        }
        size_t length = 0;
        void* result = r == 0 ? vips_image_write_to_memory(out, &length) : nullptr;
        if (!result) state.SkipWithError("vips failed");
        benchmark::DoNotOptimize(result);
        g_free(result);
        if (out) g_object_unref(out);
        g_object_unref(in);
    }
}
BENCHMARK(BM_Edit24Mp_Vips)
    ->ArgName("edit")
    ->Arg(kTurnRight)
    ->Arg(kFlipHorizontal)
    ->Arg(kCrop)
    ->Arg(kPaste)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
#endif

}  // namespace
