#pragma once
// The editor's direct commands: rotate and flip, the automatic levels and
// contrast, the automatic white balance, the quick sharpen, texture sharpen,
// edge shrink and blur, and the delete of the selection.  Each runs with
// fixed parameters on what an EditCommandContext names (the page runs them
// with its own) and records the step id and parameter bytes a batch scheme
// replays to the same pixels.  Also the history step of the crop
// tool's upright crop, done again from its rectangle within the page alone.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/history/EditHistory.h"

class CBVDoc;
class CBVLayer;
class MaskBuffer8;
class PixelBuffer16;
struct EditCommandContext;

// The commands as the page runs them.
namespace commands {
// Quarter turn or flip (the ids 10002, 10003, 10005, 10006) on the runner's
// thread: the background active turns the whole document (step id kept, a
// batch replays it), an upper layer only its own image (no step id).  Any
// other id does nothing.
void RotateOrFlip(const EditCommandContext& edit, int command);
// Delete of the selection on the active layer toward `fill` (blue, green,
// red; see DeleteSelectedAndRecord), on the runner's thread.  False when it
// cannot start (no layer or selection, or a run busy).
bool DeleteSelected(const EditCommandContext& edit, const uint16_t fill[3]);
// The automatic levels or contrast of a command id, and the automatic white
// balance, of the active layer on the runner's thread.
void AutoLevel(const EditCommandContext& edit, int command);
void AutoWhiteBalance(const EditCommandContext& edit);
// The quick filters of the active layer in the progress box.
void Sharpen(const EditCommandContext& edit);
void SharpenTexture(const EditCommandContext& edit);
void ShrinkEdges(const EditCommandContext& edit);
void Blur(const EditCommandContext& edit);
}  // namespace commands

// What a quarter turn or flip command runs and records.
struct TurnCommand {
    int command;
    uint16_t stepId;
    const char16_t* nameKey;
    const char* runName;  // the page's run, in the log
};
const TurnCommand* FindTurnCommand(int command);
// A quarter turn or flip of the whole document (every layer, the selection
// and the saved masks) and its history step, done again from its id.  The
// document is left as it was when the turn cannot be made.  false then, or
// for a command that is no turn.
bool TurnWholeDocument(CBVDoc& doc, EditHistory& history, int command);
// Delete of the selection on the active layer, and its step "hisdelsel": a
// movable layer loses the selected pixels' opacity by the mask's value; the
// background is blended toward `fill` (blue, green, red) by it.  false
// without an active layer or selection.
bool DeleteSelectedAndRecord(CBVDoc& doc, EditHistory& history, const uint16_t fill[3]);
// The same in two halves: the layer's new pixels made into `out` (the layer
// and the mask only read; false without memory), then swapped into the
// layer with the step.
bool MakeDeletedImage(const CBVLayer& layer, const MaskBuffer8& mask, const uint16_t fill[3], PixelBuffer16& out);
void PlaceDeletedAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, PixelBuffer16& made);
// An upright crop of the whole document, done again from its block: the
// rectangle (x0, y0, x1, y1, inclusive corners in order) and the active
// layer it left, five little-endian int32, 20 bytes.  The id is one of the
// page's own: no batch cuts other photos to it.
constexpr uint16_t kCropStepId = kFirstPageStepId;
constexpr size_t kCropStepBytes = 20;
// Records the step of a crop to the rectangle that has just been placed in
// `doc` (canvas coordinates before the crop, any corner order); a step done
// again, or the whole document without the editor's replayer.  0 when the
// history did not record it.
int RecordCrop(CBVDoc& doc, EditHistory& history, std::u16string_view nameKey, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1);
// Makes the history do a quarter turn or flip of the whole document, or an
// upright crop, again from its step id and block (kind-64 steps), so that
// such a step keeps a few bytes in the swap file instead of the whole
// document.  Called once at start; calling it again changes nothing.
void RegisterStepReplays();

// What an automatic levels or contrast command runs and records: the step
// id, and the one parameter byte (0 the display variant, 1 the linear one).
struct AutoLevelCommand {
    int command;
    uint16_t stepId;
    uint8_t linear;
    const char16_t* nameKey;
    const char* runName;  // the page's run, in the log
};
const AutoLevelCommand* FindAutoLevelCommand(int command);
// An automatic levels or contrast command on the active layer and its step,
// in one call.  false without an active layer, for a command that is none
// of them, or when the result cannot be made (the layer stays as it was).
bool AutoLevelAndRecord(CBVDoc& doc, EditHistory& history, int command);
// The same in two halves: the layer's new pixels made into `out` (the layer
// only read), then swapped into the layer with the step.  The place refuses
// (false, nothing changed) a layer that left the document or whose size is
// no longer the result's.
bool MakeAutoLevelled(const CBVLayer& layer, int command, PixelBuffer16& out);
bool PlaceAutoLevelledAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, int command,
                                PixelBuffer16& made);
// The automatic white balance of the active layer and its step, in one call
// and in the same two halves.
bool AutoWhiteBalanceAndRecord(CBVDoc& doc, EditHistory& history);
bool MakeAutoWhiteBalanced(const CBVLayer& layer, PixelBuffer16& out);
bool PlaceAutoWhiteBalancedAndRecord(CBVDoc& doc, EditHistory& history, CBVLayer& layer, PixelBuffer16& made);

// The 296-byte record of the quick sharpen (texture false) or the texture
// sharpen: the 32-byte block (radius 0.8, amount 30) and the response curve
// packed behind it.
std::vector<uint8_t> QuickSharpenRecord(bool texture);
// The 8 bytes of the edge shrink (strength 1.6) and of the blur (sigma 0.8).
std::vector<uint8_t> QuickEdgeShrinkBlock();
std::vector<uint8_t> QuickBlurBlock();
