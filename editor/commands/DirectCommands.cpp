// The direct commands of the edit page.  The turns and flips, the automatic
// levels and the automatic white balance run on the page's runner thread;
// the filters run in the progress box.
#include "editor/commands/DirectCommands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/tone/AutoLevels.h"
#include "algorithms/base/CGaussBlur.h"
#include "algorithms/filters/CResEnhance.h"
#include "algorithms/filters/CSharpen.h"
#include "algorithms/colour/CWhiteBalance.h"
#include "algorithms/tone/CurveTable.h"
#include "algorithms/geometry/DocumentGeometry.h"
#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/document/CBVLayer.h"
#include "core/document/SavedMask.h"
#include "core/history/EditHistory.h"
#include "core/document/CBVDoc.h"
#include "editor/commands/EditCommandContext.h"
#include "editor/commands/EditRunner.h"
#include "editor/commands/EditorCommandIds.h"
#include "platform/files/ByteStream.h"
#include "ui/dialogs/CProgDlg.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr std::array kTurnCommands = {
    TurnCommand{CMD_ROTATE_RIGHT, STEP_ROTATE_RIGHT, u"hisRR", "turn right"},
    TurnCommand{CMD_ROTATE_LEFT, STEP_ROTATE_LEFT, u"hisRL", "turn left"},
    TurnCommand{CMD_FLIP_HORIZONTAL, STEP_FLIP_HORIZONTAL, u"hisFH", "flip horizontally"},
    TurnCommand{CMD_FLIP_VERTICAL, STEP_FLIP_VERTICAL, u"hisFV", "flip vertically"},
};

constexpr std::array kAutoLevelCommands = {
    AutoLevelCommand{CMD_AUTO_LEVEL, STEP_AUTO_LEVEL, 0, u"hisAutoLevel", "auto levels"},
    AutoLevelCommand{CMD_AUTO_CONTRAST, STEP_AUTO_CONTRAST, 0, u"hisAutoContrast", "auto contrast"},
    AutoLevelCommand{CMD_AUTO_LEVEL_LINEAR, STEP_AUTO_LEVEL, 1, u"hisAutoLevel", "auto levels linear"},
    AutoLevelCommand{CMD_AUTO_CONTRAST_LINEAR, STEP_AUTO_CONTRAST, 1, u"hisAutoContrast", "auto contrast linear"},
};

constexpr double kAutoLevelClip = 2.0;    // per mille at each end
constexpr uint32_t kAutoContrastClip = 2;
constexpr double kQuickEdgeShrink = 1.6;
constexpr double kQuickBlurSigma = 0.8;

std::u16string TextOfKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    return std::u16string(text.empty() ? key : text);
}

DocumentTurn TurnOfCommand(int command)
{
    switch (command) {
    case CMD_ROTATE_LEFT: return DocumentTurn::Left;
    case CMD_FLIP_HORIZONTAL: return DocumentTurn::FlipH;
    case CMD_FLIP_VERTICAL: return DocumentTurn::FlipV;
    default: return DocumentTurn::Right;
    }
}

bool TurnDocument(int command, CBVDoc& doc)
{
    switch (command) {
    case CMD_ROTATE_RIGHT: return RotateDocumentRight(doc);
    case CMD_ROTATE_LEFT: return RotateDocumentLeft(doc);
    case CMD_FLIP_HORIZONTAL: return FlipDocumentHorizontal(doc);
    case CMD_FLIP_VERTICAL: return FlipDocumentVertical(doc);
    default: return false;
    }
}

// The step of a whole-document turn: done again from its id, so the swap
// file keeps no copy of the turned document.
void RecordTurn(CBVDoc& doc, EditHistory& history, const TurnCommand& turn)
{
    doc.changed = 1;
    history.AddStep(kStepReplayed, -1, turn.nameKey, 1, turn.stepId, nullptr, 0);
}

int RunAutoLevelFunction(int command, const PixelBuffer16* src, PixelBuffer16* dst)
{
    switch (command) {
    case CMD_AUTO_LEVEL: return AutoLevelGamma(kAutoLevelClip, src, dst);
    case CMD_AUTO_CONTRAST: return AutoContrastGamma(src, dst, kAutoContrastClip);
    case CMD_AUTO_LEVEL_LINEAR: return AutoLevelLinear(kAutoLevelClip, src, dst);
    case CMD_AUTO_CONTRAST_LINEAR: return AutoContrastLinear(src, dst, kAutoContrastClip);
    default: return 0;
    }
}

}  // namespace

int RecordCrop(CBVDoc& doc, EditHistory& history, std::u16string_view nameKey, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1)
{
    uint8_t block[kCropStepBytes];
    StoreLE32(block, static_cast<uint32_t>(std::min(x0, x1)));
    StoreLE32(block + 4, static_cast<uint32_t>(std::min(y0, y1)));
    StoreLE32(block + 8, static_cast<uint32_t>(std::max(x0, x1)));
    StoreLE32(block + 12, static_cast<uint32_t>(std::max(y0, y1)));
    {
        CriticalLock hold(doc.lock);
        StoreLE32(block + 16, static_cast<uint32_t>(doc.activeLayer));
    }
    return history.AddStep(kStepReplayed, -1, nameKey, 1, kCropStepId, block, sizeof block);
}

namespace {

// Runs `change` on the layers and canvas of `doc` alone: the saved masks and
// the selection stay aside, as a replayed whole document leaves them.
template <class Change>
bool OnLayersAndCanvas(CBVDoc& doc, Change change)
{
    std::vector<SavedMask*> masks;
    MaskBuffer8 selection;
    {
        CriticalLock hold(doc.lock);
        masks.swap(doc.savedMasks);
        selection.Swap(doc.selection);
    }
    const bool changed = change();
    CriticalLock hold(doc.lock);
    masks.swap(doc.savedMasks);
    selection.Swap(doc.selection);
    return changed;
}

// The crop done again: the layers and canvas cut, the active layer set as
// the crop left it.
bool ReplayCrop(const uint8_t* block, size_t length, CBVDoc& doc)
{
    if (!block || length != kCropStepBytes) return false;
    const auto at = [block](size_t i) { return static_cast<int32_t>(LoadLE32(block + 4 * i)); };
    if (!OnLayersAndCanvas(doc, [&] { return CropDocument(doc, at(0), at(1), at(2), at(3)); })) return false;
    CriticalLock hold(doc.lock);
    const int32_t active = at(4);
    if (active < 0 || active >= static_cast<int32_t>(doc.layers.size())) return false;
    doc.activeLayer = active;
    return true;
}

bool ReplayTurn(uint16_t stepId, CBVDoc& doc)
{
    for (const TurnCommand& t : kTurnCommands)
        if (t.stepId == stepId) return OnLayersAndCanvas(doc, [&] { return TurnDocument(t.command, doc); });
    return false;
}

}  // namespace

void RegisterStepReplays()
{
    if (HasStepReplayer()) return;
    SetStepReplayer([](uint16_t stepId, const uint8_t* block, size_t length, CBVDoc& doc) {
        return stepId == kCropStepId ? ReplayCrop(block, length, doc) : ReplayTurn(stepId, doc);
    });
}

const TurnCommand* FindTurnCommand(int command)
{
    for (const TurnCommand& t : kTurnCommands)
        if (t.command == command) return &t;
    return nullptr;
}

const AutoLevelCommand* FindAutoLevelCommand(int command)
{
    for (const AutoLevelCommand& a : kAutoLevelCommands)
        if (a.command == command) return &a;
    return nullptr;
}

std::vector<uint8_t> QuickSharpenRecord(bool texture)
{
    ToneTable response;
    if (texture) BuildTextureSharpenResponse(response);
    else BuildSharpenResponse(response);
    return CSharpen::StoreRecord(SharpenParams{}, response);
}

std::vector<uint8_t> QuickEdgeShrinkBlock() { return WriteParamBlock(EdgeShrinkParams{kQuickEdgeShrink}); }

std::vector<uint8_t> QuickBlurBlock() { return WriteParamBlock(GaussBlurParams{kQuickBlurSigma}); }

void commands::RotateOrFlip(const EditCommandContext& edit, int command)
{
    // The turns and flips run on the page's runner thread (nothing else
    // writes the document while the run is busy); the step is recorded on
    // the UI thread afterwards.
    const TurnCommand* turn = FindTurnCommand(command);
    if (!turn) return;
    CBVDoc& document = edit.document;
    const DocumentTurn how = TurnOfCommand(command);
    const auto failed = [edit, turn] { edit.Log(std::string(turn->runName) + ": failed, the photo stays as it was"); };
    // One upper layer turned or flipped: a batch would replay the step on
    // the whole photo, so it carries no step id.
    const auto recordLayerStep = [edit, turn] {
        edit.document.changed = 1;
        edit.history.AddStep(kStepLayer, -1, turn->nameKey, 0, 0, nullptr, 0);
    };
    const bool flip = how == DocumentTurn::FlipH || how == DocumentTurn::FlipV;
    if (flip) {
        // A flip moves the pixels where they lie, under the locks, on the
        // runner: no second picture, so no fresh memory to touch and nothing
        // that can fail half way.  An upper layer flips alone and keeps its
        // step without an id, as below.
        CBVLayer* layer = document.activeLayer > 0 ? document.GetActiveLayer() : nullptr;
        if (document.activeLayer > 0 && !layer) return;
        edit.runner.Start(turn->runName, [edit, layer, turn, how, failed, recordLayerStep](const std::atomic<bool>&) {
            if (layer) {
                if (!layer->image.HasPixels()) return EditRunner::Apply(failed);
                {
                    CriticalLock g(layer->lock);
                    FlipImageWhereItLies(layer->image, how);
                }
                return EditRunner::Apply(recordLayerStep);
            }
            if (!FlipDocumentWhereItLies(edit.document, how)) return EditRunner::Apply(failed);
            return EditRunner::Apply([edit, turn] { RecordTurn(edit.document, edit.history, *turn); });
        });
        return;
    }
    if (document.activeLayer > 0) {
        // One upper layer turns in place and keeps its offset.
        CBVLayer* layer = document.GetActiveLayer();
        if (!layer) return;
        auto turned = std::make_shared<PixelBuffer16>();
        edit.runner.Start(turn->runName, [layer, turned, how, failed, recordLayerStep](const std::atomic<bool>&) {
            if (!TurnImageInto(layer->image, how, *turned)) return EditRunner::Apply(failed);
            return EditRunner::Apply([layer, turned, recordLayerStep] {
                {
                    CriticalLock g(layer->lock);
                    layer->image.Swap(*turned);
                }
                recordLayerStep();
            });
        });
        return;
    }
    // The whole document: the pixels move where they lie on the runner,
    // under the locks (a picture whose sides share no long divisor is made
    // new there); the widths and heights swap with the step.
    auto made = std::make_shared<ReshapedDocument>();
    edit.runner.Start(turn->runName, [edit, made, turn, how, failed](const std::atomic<bool>&) {
        if (!MakeTurnedDocumentWhereItLies(edit.document, how, *made)) return EditRunner::Apply(failed);
        return EditRunner::Apply([edit, made, turn, failed] {
            if (!PlaceReshapedDocument(edit.document, *made)) return failed();
            RecordTurn(edit.document, edit.history, *turn);
        });
    });
}

bool TurnWholeDocument(CBVDoc& doc, EditHistory& history, int command)
{
    const TurnCommand* turn = FindTurnCommand(command);
    if (!turn) return false;
    // The turn leaves the document as it was when it fails (every result is
    // made before the first one takes its place), so no copy is kept aside.
    if (!TurnDocument(command, doc)) return false;
    RecordTurn(doc, history, *turn);
    return true;
}

bool MakeAutoLevelled(const CBVLayer& layer, int command, PixelBuffer16& out)
{
    return FindAutoLevelCommand(command) && RunAutoLevelFunction(command, &layer.image, &out) && out.HasPixels();
}

namespace {

// Swaps `made` into the layer when it is still in the document and still of
// made's size; false (nothing changed) otherwise.
bool SwapIntoLayerStillThere(CBVDoc& doc, CBVLayer& layer, PixelBuffer16& made)
{
    bool present = false;
    {
        CriticalLock hold(doc.lock);
        present = std::find(doc.layers.begin(), doc.layers.end(), &layer) != doc.layers.end();
    }
    {
        CriticalLock hold(layer.lock);
        if (!present || layer.image.width != made.width || layer.image.height != made.height) return false;
        layer.image.Swap(made);
    }
    made.Free();
    doc.changed = 1;
    return true;
}

}  // namespace

bool PlaceAutoLevelledAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, int command,
                                PixelBuffer16& made)
{
    const AutoLevelCommand* row = FindAutoLevelCommand(command);
    if (!row || !SwapIntoLayerStillThere(doc, layer, made)) return false;
    history.AddStep(kStepLayer, -1, row->nameKey, 1, row->stepId, &row->linear, 1);
    return true;
}

bool AutoLevelAndRecord(CBVDoc& doc, EditHistory& history, int command)
{
    CBVLayer* layer = doc.GetActiveLayer();
    if (!layer) return false;
    PixelBuffer16 made;
    {
        CriticalLock hold(layer->lock);
        if (!MakeAutoLevelled(*layer, command, made)) return false;
    }
    return PlaceAutoLevelledAndRecord(doc, history, *layer, command, made);
}

void commands::AutoLevel(const EditCommandContext& edit, int command)
{
    // The new pixels are made on the page's runner thread from the layer as
    // it is; the layer takes them, with the step, on the UI thread.
    const AutoLevelCommand* row = FindAutoLevelCommand(command);
    CBVLayer* layer = edit.document.GetActiveLayer();
    if (!row || !layer) return;
    const std::string name = row->runName;
    auto made = std::make_shared<PixelBuffer16>();
    edit.runner.Start(name, [edit, layer, command, made, name](const std::atomic<bool>&) {
        if (!MakeAutoLevelled(*layer, command, *made))
            return EditRunner::Apply([edit, name] { edit.Log(name + ": failed, the photo stays as it was"); });
        return EditRunner::Apply([edit, layer, command, made, name] {
            if (!PlaceAutoLevelledAndRecord(edit.document, edit.history, *layer, command, *made))
                edit.Log(name + ": the photo changed meanwhile, it stays as it was");
        });
    });
}

bool MakeAutoWhiteBalanced(const CBVLayer& layer, PixelBuffer16& out)
{
    static const std::vector<uint8_t> automatic = WriteParamBlock(WhiteBalanceParams{});
    CWhiteBalance wb;
    wb.SetParameterBlock(automatic.data(), automatic.size());
    // The run only reads its source.
    wb.SetImages(const_cast<PixelBuffer16*>(&layer.image), &out, wb.Parameters());
    return wb.Run() && !wb.WasCancelled() && out.HasPixels();
}

bool PlaceAutoWhiteBalancedAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, PixelBuffer16& made)
{
    if (!SwapIntoLayerStillThere(doc, layer, made)) return false;
    history.AddStep(kStepLayer, -1, u"menuColorAuto", 1, STEP_WHITE_BALANCE, nullptr, 0);
    return true;
}

bool AutoWhiteBalanceAndRecord(CBVDoc& doc, EditHistory& history)
{
    CBVLayer* layer = doc.GetActiveLayer();
    if (!layer) return false;
    PixelBuffer16 made;
    {
        CriticalLock hold(layer->lock);
        if (!MakeAutoWhiteBalanced(*layer, made)) return false;
    }
    return PlaceAutoWhiteBalancedAndRecord(doc, history, *layer, made);
}

void commands::AutoWhiteBalance(const EditCommandContext& edit)
{
    // Made on the page's runner thread from the layer as it is; the layer
    // takes it, with the step, on the UI thread.
    CBVLayer* layer = edit.document.GetActiveLayer();
    if (!layer) return;
    const std::string name = "auto colour";
    auto made = std::make_shared<PixelBuffer16>();
    edit.runner.Start(name, [edit, layer, made, name](const std::atomic<bool>&) {
        if (!MakeAutoWhiteBalanced(*layer, *made))
            return EditRunner::Apply([edit, name] { edit.Log(name + ": failed, the photo stays as it was"); });
        return EditRunner::Apply([edit, layer, made, name] {
            if (!PlaceAutoWhiteBalancedAndRecord(edit.document, edit.history, *layer, *made))
                edit.Log(name + ": the photo changed meanwhile, it stays as it was");
        });
    });
}

namespace {

// The common end of the four filters: the step is replayable only when no
// selection limited the result.
void RecordFilterStep(const EditCommandContext& edit, const char16_t* nameKey, uint16_t stepId,
                      const std::vector<uint8_t>& bytes, bool hadSelection)
{
    edit.history.AddStep(kStepLayer, -1, nameKey, hadSelection ? 0 : 1, stepId, bytes.data(), bytes.size());
}

int RunSharpenCommand(const EditCommandContext& edit, bool texture)
{
    const char16_t* nameKey = texture ? u"hisSharpenTexture" : u"hisSharpen";
    const std::vector<uint8_t> record = QuickSharpenRecord(texture);
    // The run takes its block and curve from the record itself, so that a
    // scheme replaying the record gives the same pixels.
    CSharpen sharpen;
    if (!sharpen.LoadRecord(record)) return 0;
    const bool hadSelection = edit.document.GetSelectionMask() != nullptr;
    const std::u16string caption = TextOfKey(nameKey);
    if (!RunAlgorithmWithProgress(&sharpen, nullptr, caption.c_str(), nullptr)) return 0;
    RecordFilterStep(edit, nameKey, STEP_SHARPEN, record, hadSelection);
    return 1;
}

template <class Algorithm>
int RunBlockCommand(const EditCommandContext& edit, const char16_t* nameKey, uint16_t stepId, const std::vector<uint8_t>& block)
{
    Algorithm algorithm;
    algorithm.SetParameterBlock(block.data(), block.size());
    const bool hadSelection = edit.document.GetSelectionMask() != nullptr;
    const std::u16string caption = TextOfKey(nameKey);
    if (!RunAlgorithmWithProgress(&algorithm, const_cast<uint8_t*>(block.data()), caption.c_str(), nullptr))
        return 0;
    RecordFilterStep(edit, nameKey, stepId, block, hadSelection);
    return 1;
}

}  // namespace

void commands::Sharpen(const EditCommandContext& edit) { RunSharpenCommand(edit, false); }

void commands::SharpenTexture(const EditCommandContext& edit) { RunSharpenCommand(edit, true); }

void commands::ShrinkEdges(const EditCommandContext& edit)
{
    RunBlockCommand<CResEnhance>(edit, u"hisEdgeShrink", STEP_EDGE_SHRINK, QuickEdgeShrinkBlock());
}

void commands::Blur(const EditCommandContext& edit)
{
    RunBlockCommand<CGaussBlur>(edit, u"menuBlur", STEP_BLUR, QuickBlurBlock());
}

namespace {

// `out` becomes a copy of the layer's image in which fn(pixel, m) has run on
// every pixel lying on the canvas-sized mask with a value m above 0; the
// layer is only read.  The rows spread over the help threads (each pixel is
// its own work).  False without memory.
template <class Fn>
bool MakeWithSelectedPixels(const CBVLayer& layer, const MaskBuffer8& mask, PixelBuffer16& out, Fn fn)
{
    const PixelBuffer16& image = layer.image;
    if (!image.HasPixels() || !out.Create(image.width, image.height)) return false;
    // The layer's columns that lie on the canvas, once for every row.
    const int x0 = std::clamp(-layer.x, 0, image.width);
    const int x1 = std::clamp(mask.width - layer.x, x0, image.width);
    const size_t rowSamples = static_cast<size_t>(image.width) * 4;
    RunAllRows(image.height, [&](int32_t first, int32_t end) {
        for (int y = first; y < end; ++y) {
            uint16_t* p = out.Row(y);
            std::copy_n(image.Row(y), rowSamples, p);
            const int cy = layer.y + y;
            if (cy < 0 || cy >= mask.height) continue;
            const uint8_t* row = mask.pixels + static_cast<size_t>(cy) * mask.width;
            for (int x = x0; x < x1; ++x) {
                const uint8_t m = row[layer.x + x];
                if (m) fn(p + static_cast<size_t>(x) * 4, uint32_t(m));
            }
        }
        return 1;
    }, 16);
    return true;
}

}  // namespace

bool MakeDeletedImage(const CBVLayer& layer, const MaskBuffer8& mask, const uint16_t fill[3], PixelBuffer16& out)
{
    if (layer.movable)
        return MakeWithSelectedPixels(layer, mask, out, [](uint16_t* p, uint32_t m) {
            p[3] = static_cast<uint16_t>((255 - m) * p[3] / 255);
        });
    const uint32_t colour[3] = {fill[0], fill[1], fill[2]};
    return MakeWithSelectedPixels(layer, mask, out, [&colour](uint16_t* p, uint32_t m) {
        for (size_t c = 0; c < 3; ++c) p[c] = static_cast<uint16_t>((m * colour[c] + p[c] * (255 - m)) / 255);
    });
}

void PlaceDeletedAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, PixelBuffer16& made)
{
    {
        CriticalLock hold(layer.lock);
        layer.image.Swap(made);
    }
    made.Free();
    history.AddStep(kStepLayer, doc.activeLayer, u"hisdelsel", 0, 0, nullptr, 0);
    doc.changed = 1;
}

bool DeleteSelectedAndRecord(CBVDoc& doc, EditHistory& history, const uint16_t fill[3])
{
    CBVLayer* layer = doc.GetActiveLayer();
    const MaskBuffer8* mask = doc.GetSelectionMask();
    if (!layer || !mask) return false;
    PixelBuffer16 made;
    {
        CriticalLock hold(layer->lock);
        if (!MakeDeletedImage(*layer, *mask, fill, made)) return false;
    }
    PlaceDeletedAndRecord(doc, history, *layer, made);
    return true;
}

bool commands::DeleteSelected(const EditCommandContext& edit, const uint16_t fill[3])
{
    // The new pixels are made on the page's runner thread from the layer as
    // it is; the layer takes them, with the step, on the UI thread.
    CBVLayer* layer = edit.document.GetActiveLayer();
    const MaskBuffer8* mask = edit.document.GetSelectionMask();
    if (!layer || !mask) return false;
    const std::array<uint16_t, 3> colour = {fill[0], fill[1], fill[2]};
    auto made = std::make_shared<PixelBuffer16>();
    return edit.runner.Start("delete", [edit, layer, mask, colour, made](const std::atomic<bool>&) {
        if (!MakeDeletedImage(*layer, *mask, colour.data(), *made))
            return EditRunner::Apply([edit] { edit.Log("delete: failed, the photo stays as it was"); });
        return EditRunner::Apply(
            [edit, layer, made] { PlaceDeletedAndRecord(edit.document, edit.history, *layer, *made); });
    });
}
