// The edits of a 24-megapixel photo (6000 x 4000, 16 bits a channel, as the
// editor holds it) against libvips on the same pixels held in memory, in
// one run, both at 8 threads (our help threads, libvips' workers):
// - a quarter turn right and a flip, each with its history step, against
//   vips_rot (90 degrees) and vips_flip written to memory;
// - a crop to 5400 x 3600 with its step (done again from its rectangle),
//   against vips_crop written to memory;
// - a paste of a 6000 x 4000 picture as a new layer with its step, against
//   vips_insert of the same picture onto the photo written to memory;
// - the free crop of a skewed quadrilateral into a 5400 x 3600 upright
//   image with its step, against vips_mapim (bilinear) of the same
//   bilinear map of the corners written to memory;
// - Delete of a soft-edged selection on the background (blended toward the
//   fill colour) with its step, against vips_ifthenelse blending a colour
//   image into the photo through the same mask written to memory;
// - the colour range dialog's preview (the Red preset with midtones: the
//   canvas-sized membership and the grey preview picture), and its OK's
//   selection (the same membership put into the selection); libvips has no
//   such selection, so these have our time only;
// - the automatic levels with its step, against a per-band vips_percent at
//   0.2 and 99.8 % and vips_linear stretching between them written to
//   memory;
// - the automatic colour (white balance) with its step: our time only;
// - the copy's picture (the layer in 8 bits, dithered), against vips_rshift
//   by 8 and vips_cast_uchar written to memory (no dithering there).
// Our time runs until the step's data is in the swap file (counter
// "ui_ms": until the command gave the calling thread back, a write still
// running behind it not counted; counter "step_MB": the bytes the step keeps
// in the swap file).  Between iterations the page goes back to
// its opening step (not timed), as a user's first edit of a photo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "WorkingImage.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "dialogs/colour/ColorRangeMask.h"
#include "editor/commands/ClipboardCommands.h"
#include "editor/commands/DirectCommands.h"
#include "editor/page/EditorCommands.h"
#include "editor/tools/transform/CCropTool.h"

#ifdef BV_HAVE_VIPS
#include "VipsThumbnailPeer.h"
#endif

namespace {

constexpr int kThreads = 8;
constexpr int32_t kCropX = 300, kCropY = 200, kCropW = 5400, kCropH = 3600;
// The free crop's corners (top-left, top-right, bottom-left, bottom-right):
// a skewed frame whose sides average 5400 x 3600.
constexpr int32_t kSkew[8] = {400, 150, 5700, 350, 250, 3850, 5750, 3650};
// The fill colour of Delete on the background (blue, green, red).
constexpr uint16_t kFill[3] = {52000, 30000, 9000};

enum EditCase {
    kTurnRight,
    kFlipHorizontal,
    kCrop,
    kPaste,
    kFreeCrop,
    kDeleteFill,
    kColorRangePreview,
    kColorRangeOk,
    kAutoLevels,
    kAutoColour,
    kCopy,
};

// The cases that record no step.
bool LeavesNoStep(EditCase edit) { return edit == kColorRangePreview || edit == kColorRangeOk || edit == kCopy; }

// The selection Delete works on: 255 inside a 3000 x 2000 box in the middle
// of the photo, falling to 0 over 64 pixels around it.
const MaskBuffer8& BenchSelection()
{
    static MaskBuffer8* mask = [] {
        auto* m = new MaskBuffer8;
        m->CreateZeroed(kBenchImageWidth, kBenchImageHeight);
        constexpr int kLeft = 1500, kTop = 1000, kRight = 4500, kBottom = 3000, kRamp = 64;
        for (int y = 0; y < m->height; ++y) {
            const int dy = std::max({0, kTop - y, y - (kBottom - 1)});
            for (int x = 0; x < m->width; ++x) {
                const int dx = std::max({0, kLeft - x, x - (kRight - 1)});
                const int d = std::max(dx, dy);
                m->Row(y)[x] = d >= kRamp ? 0 : static_cast<uint8_t>(255 - d * 255 / kRamp);
            }
        }
        return m;
    }();
    return *mask;
}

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

// Times `run` over the iterations: `prepare` before each and `reset` after
// each run outside the timing.  run returns false when the edit failed.
template <class Prepare, class Run, class Reset>
void TimeEach(benchmark::State& state, Prepare prepare, Run run, Reset reset)
{
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const bool done = run();
        state.PauseTiming();
        if (!done) state.SkipWithError("edit failed");
        reset();
        state.ResumeTiming();
    }
}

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
    const SPoint skewed[4] = {{kSkew[0], kSkew[1]}, {kSkew[2], kSkew[3]}, {kSkew[4], kSkew[5]}, {kSkew[6], kSkew[7]}};
    ColorRangeConditions range;
    if (const ColorRangePreset* red = FindColorRangePreset(1)) {
        range.hue = 1;
        range.midtone = 1;
        range.corners = red->corners;
        range.hueOffset = red->hueOffset;
    }
    MaskBuffer8 rangeMask;
    PixelBuffer8 preview;
    double uiSeconds = 0;
    uint64_t stepBytes = 0;
    const auto prepare = [&] {
        if (edit == kPaste) pasted.CopyFrom(BenchWorkingImage());
        if (edit == kDeleteFill) page.doc.selection.CopyFrom(BenchSelection());
    };
    const auto run = [&] {
        const auto start = std::chrono::steady_clock::now();
        bool done = false;
        switch (edit) {
        case kTurnRight: done = TurnWholeDocument(page.doc, page.history, CMD_ROTATE_RIGHT); break;
        case kFlipHorizontal: done = TurnWholeDocument(page.doc, page.history, CMD_FLIP_HORIZONTAL); break;
        case kCrop: done = CropAndRecord(page.doc, &page.history, corners, 0); break;
        case kPaste: done = AddPastedLayer(page.doc, page.history, pasted, u"pasted"); break;
        case kFreeCrop: done = FreeCropAndRecord(page.doc, &page.history, skewed); break;
        case kDeleteFill: done = DeleteSelectedAndRecord(page.doc, page.history, kFill); break;
        case kColorRangePreview:
            done = BuildColorRangeMask(page.doc, range, rangeMask) &&
                   RenderColorRangePreview(page.doc, rangeMask, kPreviewGrey, preview);
            break;
        case kColorRangeOk:
            done = BuildColorRangeMask(page.doc, range, rangeMask) &&
                   CombineWithSelection(page.doc, rangeMask, 1, kCombineReplace, u"Lastarea");
            break;
        case kAutoLevels: done = AutoLevelAndRecord(page.doc, page.history, CMD_AUTO_LEVEL); break;
        case kAutoColour: done = AutoWhiteBalanceAndRecord(page.doc, page.history); break;
        case kCopy: {
            const CBVLayer* layer = page.doc.GetActiveLayer();
            done = layer && MakeCopiedPicture(*layer, nullptr).kind == CopiedPicture::Kind::Layer;
            break;
        }
        }
        uiSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (LeavesNoStep(edit)) return done;
        const bool recorded = page.history.FinishPendingStep() && done && page.history.current == 1;
        if (recorded) stepBytes = page.history.steps[1].length;
        return recorded;
    };
    const auto reset = [&] {
        if (!LeavesNoStep(edit)) page.history.GoToStep(0, 1);
        page.doc.selection.Free();
    };
    TimeEach(state, prepare, run, reset);
    state.counters["ui_ms"] = 1000.0 * uiSeconds / double(state.iterations());
    if (!LeavesNoStep(edit)) state.counters["step_MB"] = double(stepBytes) / (1024.0 * 1024.0);
}

// Both sides run the same cases the same way.
void EditCases(benchmark::internal::Benchmark* b)
{
    b->ArgName("edit");
    for (const EditCase c : {kTurnRight, kFlipHorizontal, kCrop, kPaste, kFreeCrop, kDeleteFill, kColorRangePreview,
                             kColorRangeOk, kAutoLevels, kAutoColour, kCopy})
        b->Arg(c);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}
BENCHMARK(BM_Edit24Mp_Ours)->Apply(EditCases);

#ifdef BV_HAVE_VIPS
// The free crop's map: the output pixel (c, r) reads the photo at the
// bilinear blend of the corners by (c / W, r / H), as our warp does.
int VipsFreeCrop(VipsImage* in, VipsImage** out)
{
    const double W = kCropW, H = kCropH;
    double px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = kSkew[2 * i];
        py[i] = kSkew[2 * i + 1];
    }
    VipsObject* scope = VIPS_OBJECT(vips_image_new());
    VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(scope, 12));
    int r = vips_xyz(&t[0], kCropW, kCropH, nullptr) || vips_extract_band(t[0], &t[1], 0, nullptr) ||
            vips_extract_band(t[0], &t[2], 1, nullptr) || vips_multiply(t[1], t[2], &t[3], nullptr);
    // S = a + b x + d y + e x y (and T alike) of the corners.
    const auto plane = [&](const double* q, VipsImage** s0, VipsImage** s1, VipsImage** s2, VipsImage** s3,
                           VipsImage** sum) {
        return vips_linear1(t[1], s0, (q[1] - q[0]) / W, q[0], nullptr) ||
               vips_linear1(t[2], s1, (q[2] - q[0]) / H, 0, nullptr) ||
               vips_linear1(t[3], s2, (q[0] - q[1] - q[2] + q[3]) / (W * H), 0, nullptr) ||
               vips_add(*s0, *s1, s3, nullptr) || vips_add(*s3, *s2, sum, nullptr);
    };
    VipsImage *s[5] = {}, *u[5] = {}, *index = nullptr;
    r = r || plane(px, &s[0], &s[1], &s[2], &s[3], &s[4]) || plane(py, &u[0], &u[1], &u[2], &u[3], &u[4]);
    VipsImage* both[2] = {s[4], u[4]};
    r = r || vips_bandjoin(both, &index, 2, nullptr);
    VipsInterpolate* bilinear = vips_interpolate_new("bilinear");
    r = r || vips_mapim(in, out, index, "interpolate", bilinear, nullptr);
    g_object_unref(bilinear);
    for (VipsImage* i : s)
        if (i) g_object_unref(i);
    for (VipsImage* i : u)
        if (i) g_object_unref(i);
    if (index) g_object_unref(index);
    g_object_unref(scope);
    return r;
}

// Delete on the background: the fill colour blended into the photo by the
// selection's value.
int VipsDeleteFill(VipsImage* in, VipsImage* mask, VipsImage** out)
{
    VipsImage *black = nullptr, *colour = nullptr, *typed = nullptr;
    double a[4] = {0, 0, 0, 0}, b[4] = {kFill[0], kFill[1], kFill[2], 65535};
    int r = vips_black(&black, in->Xsize, in->Ysize, "bands", 4, nullptr) ||
            vips_linear(black, &colour, a, b, 4, nullptr) || vips_cast_ushort(colour, &typed, nullptr) ||
            vips_ifthenelse(mask, typed, in, out, "blend", TRUE, nullptr);
    for (VipsImage* i : {black, colour, typed})
        if (i) g_object_unref(i);
    return r;
}

// The automatic levels: each colour band stretched from its 0.2 % to its
// 99.8 % point to the whole range, alpha kept.
int VipsAutoLevels(VipsImage* in, VipsImage** out)
{
    double a[4] = {1, 1, 1, 1}, b[4] = {0, 0, 0, 0};
    int r = 0;
    for (int band = 0; band < 3 && r == 0; ++band) {
        VipsImage* one = nullptr;
        int low = 0, high = 0;
        r = vips_extract_band(in, &one, band, nullptr) || vips_percent(one, 0.2, &low, nullptr) ||
            vips_percent(one, 99.8, &high, nullptr);
        if (one) g_object_unref(one);
        if (r == 0 && high > low) {
            a[band] = 65535.0 / (high - low);
            b[band] = -low * a[band];
        }
    }
    VipsImage* stretched = nullptr;
    r = r || vips_linear(in, &stretched, a, b, 4, nullptr) || vips_cast_ushort(stretched, out, nullptr);
    if (stretched) g_object_unref(stretched);
    return r;
}

void BM_Edit24Mp_Vips(benchmark::State& state)
{
    const auto edit = static_cast<EditCase>(state.range(0));
    if (edit == kColorRangePreview || edit == kColorRangeOk) {
        state.SkipWithError("no such selection in libvips");
        return;
    }
    if (edit == kAutoColour) {
        state.SkipWithError("no automatic white balance in libvips");
        return;
    }
    if (!StartVipsForThumbnails()) {
        state.SkipWithError("vips");
        return;
    }
    VipsThreads threads(kThreads);
    const PixelBuffer16& photo = BenchWorkingImage();
    const MaskBuffer8& selection = BenchSelection();
    const size_t bytes = photo.count * 8;
    const auto run = [&] {
        VipsImage* in = vips_image_new_from_memory(photo.pixels, bytes, photo.width, photo.height, 4,
                                                   VIPS_FORMAT_USHORT);
        VipsImage* mask = vips_image_new_from_memory(selection.pixels, selection.size, selection.width,
                                                     selection.height, 1, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        int r = -1;
        switch (edit) {
        case kTurnRight: r = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr); break;
        case kFlipHorizontal: r = vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr); break;
        case kCrop: r = vips_crop(in, &out, kCropX, kCropY, kCropW, kCropH, nullptr); break;
        case kPaste: r = vips_insert(in, in, &out, 0, 0, nullptr); break;
        case kFreeCrop: r = VipsFreeCrop(in, &out); break;
        case kDeleteFill: r = VipsDeleteFill(in, mask, &out); break;
        case kAutoLevels: r = VipsAutoLevels(in, &out); break;
        case kCopy: {
            VipsImage* shifted = nullptr;
            r = vips_rshift_const1(in, &shifted, 8, nullptr) || vips_cast_uchar(shifted, &out, nullptr);
            if (shifted) g_object_unref(shifted);
            break;
        }
        case kColorRangePreview:
        case kColorRangeOk:
        case kAutoColour: break;
        }
        size_t length = 0;
        void* result = r == 0 ? vips_image_write_to_memory(out, &length) : nullptr;
        benchmark::DoNotOptimize(result);
        g_free(result);
        if (out) g_object_unref(out);
        g_object_unref(mask);
        g_object_unref(in);
        return result != nullptr;
    };
    TimeEach(state, [] {}, run, [] {});
}
BENCHMARK(BM_Edit24Mp_Vips)->Apply(EditCases);
#endif

}  // namespace
