/*
 * Moves one of three things, chosen once on activation: the active layer, the selection outline
 * alone, or the selected pixels lifted into a temporary layer. A press records the starting
 * positions, and moves set new ones from the distance to the press point, with ShiftSelection
 * redrawing the outline from a saved copy. Deactivate settles the result: a lifted block is merged
 * down or taken back, and a move gets one history step. Layer positions and pixels are accessed
 * under the layer's lock, the layer list and selection mask under the document's, and
 * MovedLayerPresent must be asked before movedLayer is used after activation.
 */
#include "editor/tools/transform/CMoveTool.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/CSEditView.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// The canvas rows and columns where the layer and a mask of the canvas size
// overlap (canvas coordinates, right and bottom exclusive).
Rect LayerOnMask(const CBVLayer& layer, const MaskBuffer8& mask)
{
    // The sums are made in 64 bits because a layer far off the canvas could overflow an int. A
    // layer at x = -20 and 100 wide over a mask 60 wide gives columns 0 to 60.
    const int64_t left = std::max<int64_t>(0, layer.x);
    const int64_t top = std::max<int64_t>(0, layer.y);
    const int64_t right = std::min<int64_t>(mask.width, int64_t(layer.x) + layer.image.width);
    const int64_t bottom = std::min<int64_t>(mask.height, int64_t(layer.y) + layer.image.height);
    if (left >= right || top >= bottom) return Rect(0, 0, 0, 0);
    return Rect(int(left), int(top), int(right), int(bottom));
}

}  // namespace

// Copies the mask moved by (dx, dy), leaving uncovered pixels at 0 and cutting what passes the
// edge. With both 100 wide, dx = 30 copies source columns 0..69 to 30..99, and dx = -30 copies
// columns 30..99 to 0..69. The two buffers must be different, since the destination is cleared
// before the source is read.
void ShiftMask(const MaskBuffer8& source, MaskBuffer8& destination, int dx, int dy)
{
    if (!destination.pixels) return;
    std::memset(destination.pixels, 0, destination.size);
    if (!source.pixels) return;
    // The destination's columns and rows whose source pixel lies inside.
    const int64_t c0 = std::max<int64_t>(0, dx), c1 = std::min<int64_t>(destination.width, int64_t(source.width) + dx);
    const int64_t r0 = std::max<int64_t>(0, dy), r1 = std::min<int64_t>(destination.height, int64_t(source.height) + dy);
    // When the shift leaves no common column, c1 - c0 can be negative and would turn into a huge
    // size_t in the memcpy. An empty row range needs no such check because the loop simply does
    // not run.
    if (c0 >= c1) return;
    for (int64_t r = r0; r < r1; ++r)
        std::memcpy(destination.Row(int(r)) + c0, source.Row(int(r - dy)) + (c0 - dx), size_t(c1 - c0));
}

CMoveTool::~CMoveTool() = default;

int CMoveTool::Activate()
{
    document = view ? view->Document() : nullptr;
    selectionOffset = SPoint{0, 0};
    moving = 0;
    moveKind = DetermineMoveKind();
    CSEditPage* page = view ? view->Page() : nullptr;
    if (page) page->Log("move tool: kind " + std::to_string(moveKind));
    if (moveKind == kMoveNothing) {
        if (page && page->services.tell) page->services.tell(u"toolMoveNothing");
        return 0;
    }
    return 1;
}

// Without a selection a movable active layer is moved whole. With one, the pixels are lifted if
// some selected pixel covers a visible pixel of a movable active layer; otherwise, or when the
// lift fails, the outline moves alone. The first lines drop what an earlier activation left
// behind.
int CMoveTool::DetermineMoveKind()
{
    selection = nullptr;
    movedLayer = nullptr;
    savedSelection.Free();
    beforeLift_.Free();
    if (!document) return kMoveNothing;
    CBVLayer* active = document->GetActiveLayer();
    MaskBuffer8* mask = document->GetSelectionMask();
    if (!mask) {
        if (!active || !active->movable) return kMoveNothing;
        movedLayer = active;
        CriticalLock l(active->lock);
        activationOffset_ = SPoint{active->x, active->y};
        return kMoveLayer;
    }
    selection = mask;
    {
        CriticalLock d(document->lock);
        // This copy stays unshifted for the whole activation and is the source of each later
        // shift, so without it no selection move can start.
        if (!savedSelection.CopyFrom(*mask)) return kMoveNothing;
    }
    if (!active || !active->movable) return kMoveOutline;
    movedLayer = active;
    // Some selected canvas pixel over a pixel of the layer that shows.
    bool covers = false;
    {
        // The lock ends with this block, before LiftSelection takes the layer's lock itself and
        // adds a layer to the document.
        CriticalLock l(active->lock);
        const Rect r = active->image.pixels ? LayerOnMask(*active, savedSelection) : Rect(0, 0, 0, 0);
        for (int y = r.top; y < r.bottom && !covers; ++y) {
            const uint8_t* m = savedSelection.Row(y);
            const uint16_t* p = active->image.Row(y - active->y);
            for (int x = r.left; x < r.right; ++x)
                if (m[x] && p[4 * size_t(x - active->x) + 3]) {
                    covers = true;
                    break;
                }
        }
    }
    if (!covers) return kMoveOutline;
    if (LiftSelection()) return kMoveLifted;
    selectionOffset = SPoint{0, 0};
    movedLayer = nullptr;
    return kMoveOutline;
}

// Splits the layer into a block of the selected pixels and the remainder, then puts the block on a
// new layer directly above. The layer's own image is replaced after the new layer exists, so each
// failure before that returns 0 with the document's pixels untouched.
int CMoveTool::LiftSelection()
{
    if (!document || !savedSelection.pixels || !movedLayer || !movedLayer->movable) return 0;
    CBVLayer& layer = *movedLayer;
    Rect box(0, 0, 0, 0);
    {
        CriticalLock l(layer.lock);
        if (!layer.image.pixels) return 0;
        const Rect r = LayerOnMask(layer, savedSelection);
        // The box starts inside out, with left at the far right and so on, and each hit widens it.
        // If no pixel qualifies, left stays at or beyond right and the test below returns 0.
        int left = r.right, top = r.bottom, right = r.left, bottom = r.top;
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* m = savedSelection.Row(y);
            const uint16_t* p = layer.image.Row(y - layer.y);
            for (int x = r.left; x < r.right; ++x)
                if (m[x] && p[4 * size_t(x - layer.x) + 3]) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        }
        if (left >= right || top >= bottom) return 0;
        box = Rect(left, top, right, bottom);
        if (!liftedBlock.CreateZeroed(box.Width(), box.Height())) return 0;
        // Two copies are needed: remainingImage loses the lifted alpha and becomes the layer's
        // image, while beforeLift_ stays whole for UndoLift.
        if (!remainingImage.CopyFrom(layer.image) || !beforeLift_.CopyFrom(layer.image)) {
            liftedBlock.Free();
            remainingImage.Free();
            beforeLift_.Free();
            return 0;
        }
        for (int y = box.top; y < box.bottom; ++y) {
            const uint8_t* m = savedSelection.Row(y);
            const uint16_t* src = layer.image.Row(y - layer.y);
            uint16_t* rest = remainingImage.Row(y - layer.y);
            uint16_t* block = liftedBlock.Row(y - box.top);
            for (int x = box.left; x < box.right; ++x) {
                if (!m[x]) continue;
                const size_t at = 4 * size_t(x - layer.x);
                const uint32_t a = src[at + 3];
                // The alpha is divided in proportion to the mask, and the two parts add up to the
                // original. Mask 128 on alpha 1000 lifts 128 * 1000 / 255 = 501 and leaves 499;
                // mask 255 lifts everything. The product fits 32 bits even at 255 * 65535.
                const uint32_t h = uint32_t(m[x]) * a / 255;
                // A share that rounds down to 0 leaves the pixel whole in the layer: mask 1 on
                // alpha 200 lifts nothing.
                if (!h) continue;
                uint16_t* b = block + 4 * size_t(x - box.left);
                b[0] = src[at];
                b[1] = src[at + 1];
                b[2] = src[at + 2];
                b[3] = uint16_t(h);
                rest[at + 3] = uint16_t(h < a ? a - h : 0);
            }
        }
    }
    blockOrigin = SPoint{box.left, box.top};
    // The slot right above the source layer matters later: UndoLift and the merge in Deactivate
    // both take the layer one index below as the source.
    CBVLayer* temp = document->AddLayerFromImage(liftedBlock, u"Temp", document->activeLayer + 1);
    liftedBlock.Free();
    if (!temp) {
        remainingImage.Free();
        beforeLift_.Free();
        return 0;
    }
    {
        CriticalLock l(layer.lock);
        layer.image = std::move(remainingImage);
    }
    remainingImage.Free();
    {
        // The block is placed where its pixels were taken from, so lifting by itself shifts
        // nothing.
        CriticalLock l(temp->lock);
        temp->x = blockOrigin.x;
        temp->y = blockOrigin.y;
    }
    // From here the tool moves the temporary layer, and its origin becomes the position Deactivate
    // compares with.
    movedLayer = temp;
    layerStart = blockOrigin;
    activationOffset_ = blockOrigin;
    document->changed = 1;
    return 1;
}

// Compares addresses without reading through movedLayer, so the question can be asked even when
// the layer has been deleted while the tool was active.
bool CMoveTool::MovedLayerPresent() const
{
    if (!document || !movedLayer) return false;
    CriticalLock d(document->lock);
    return std::find(document->layers.begin(), document->layers.end(), movedLayer) != document->layers.end();
}

// A press during a drag is ignored, so the recorded start is not overwritten. A lifted move needs
// two starts: startOffset is the outline's shift against the saved mask, layerStart the layer's
// position on the canvas.
int CMoveTool::OnButtonDown(int isLeft, int x, int y, uint32_t)
{
    if (!isLeft || moving) return 1;
    moving = 1;
    CaptureMouse();
    ViewToImage(dragStart, x, y);
    switch (moveKind) {
    case kMoveOutline: startOffset = selectionOffset; break;
    case kMoveLayer:
        if (MovedLayerPresent()) {
            CriticalLock l(movedLayer->lock);
            startOffset = SPoint{movedLayer->x, movedLayer->y};
        }
        break;
    case kMoveLifted:
        startOffset = selectionOffset;
        if (MovedLayerPresent()) {
            CriticalLock l(movedLayer->lock);
            layerStart = SPoint{movedLayer->x, movedLayer->y};
        }
        break;
    default: break;
    }
    return 1;
}

// Shifts from savedSelection by the total offset rather than moving the current mask a little
// further. Parts pushed over the edge of the canvas therefore come back when the drag returns.
void CMoveTool::ShiftSelection()
{
    if (!document) return;
    // The render thread never sees a half-shifted outline.
    CRenderWindow* w = view ? view->window : nullptr;
    // windowLock is taken before the document's lock; code that needs both should keep this order,
    // or two threads could end up waiting for each other.
    std::unique_lock<std::recursive_mutex> held;
    if (w) held = std::unique_lock<std::recursive_mutex>(w->windowLock);
    CriticalLock d(document->lock);
    MaskBuffer8& target = document->selection;
    // A selection that was removed or resized since activation no longer matches the saved copy
    // and is left alone.
    if (!target.pixels || target.width != savedSelection.width || target.height != savedSelection.height) return;
    ShiftMask(savedSelection, target, selectionOffset.x, selectionOffset.y);
}

// Each position is the start plus the distance from the press, so skipped mouse events cause no
// drift. A layer at x = 40, pressed at 100 and dragged to 130, lands at 130 + 40 - 100 = 70.
int CMoveTool::OnMouseMove(int buttonDown, int, int, int x, int y)
{
    if (view && view->window) view->window->Cursor().Show(CursorKind::SizeAll);
    if (!moving || !buttonDown || !document) return 1;
    SPoint p;
    ViewToImage(p, x, y);
    switch (moveKind) {
    case kMoveOutline:
        selectionOffset = SPoint{p.x + startOffset.x - dragStart.x, p.y + startOffset.y - dragStart.y};
        ShiftSelection();
        break;
    case kMoveLayer:
        if (!MovedLayerPresent()) return 1;
        {
            CriticalLock l(movedLayer->lock);
            movedLayer->x = p.x + startOffset.x - dragStart.x;
            movedLayer->y = p.y + startOffset.y - dragStart.y;
        }
        break;
    case kMoveLifted:
        if (!MovedLayerPresent()) return 1;
        {
            CriticalLock l(movedLayer->lock);
            movedLayer->x = layerStart.x + p.x - dragStart.x;
            movedLayer->y = layerStart.y + p.y - dragStart.y;
        }
        // The outline gets the same distance as the layer, which keeps it around the lifted
        // pixels.
        selectionOffset = SPoint{p.x + startOffset.x - dragStart.x, p.y + startOffset.y - dragStart.y};
        ShiftSelection();
        break;
    default: return 1;
    }
    document->changed = 1;
    return 1;
}

void CMoveTool::EndDrag()
{
    moving = 0;
    if (!captured) return;
    captured = 0;
    if (view && view->window) view->window->Captures().Release(view);
}

// Adds no history step: the tool stays active and may be dragged again, and Deactivate records the
// total as one step.
int CMoveTool::OnButtonUp(int isLeft, int, int, uint32_t)
{
    if (isLeft && moving) EndDrag();
    return 1;
}

// Nothing is put back; whatever is being moved stays at the last position the drag reached.
void CMoveTool::OnCaptureLost()
{
    moving = 0;
    captured = 0;
}

// Deletes the temporary layer and gives the layer below its original image, without a history
// step. Afterwards movedLayer points to a layer no longer in the document, so the caller has to
// reset it, as Deactivate does.
void CMoveTool::UndoLift()
{
    // The layer is looked up again by its image because its index may have changed since the lift.
    // Below 1 there is no layer underneath to restore.
    const int index = document->FindLayerOfImage(&movedLayer->image);
    if (index < 1) return;
    CBVLayer* from = document->GetLayer(index - 1);
    if (!from || !beforeLift_.pixels) return;
    document->DeleteLayer(index);
    {
        CriticalLock l(from->lock);
        from->image = std::move(beforeLift_);
    }
    document->SetActiveLayer(index - 1);
    document->changed = 1;
}

void CMoveTool::Deactivate()
{
    EndDrag();
    CSEditPage* page = view ? view->Page() : nullptr;
    const int kind = moveKind;
    moveKind = kMoveNothing;
    // If the moved layer has gone, there is nothing to merge, compare or record, and just the
    // saved copies are freed.
    if (!document || !MovedLayerPresent()) {
        beforeLift_.Free();
        savedSelection.Free();
        movedLayer = nullptr;
        return;
    }
    SPoint now;
    {
        CriticalLock l(movedLayer->lock);
        now = SPoint{movedLayer->x, movedLayer->y};
    }
    // The net distance counts: dragging away and back to the starting point is treated as no move
    // and gets no step.
    const bool moved = now.x != activationOffset_.x || now.y != activationOffset_.y;
    if (page)
        page->Log("move tool: left, moved by " + std::to_string(now.x - activationOffset_.x) + "," +
                  std::to_string(now.y - activationOffset_.y));
    if (kind == kMoveLifted) {
        if (!moved) {
            // Lifting and merging back would not give the pixels back as
            // they were (the two halves of a partly selected pixel blend to
            // less than its alpha): the layer is put back instead.
            UndoLift();
        } else {
            const int index = document->FindLayerOfImage(&movedLayer->image);
            if (index > 0 && document->MergeLayerDown(index)) {
                document->SetActiveLayer(index - 1);
                // The merge leaves the result at index - 1, so movedLayer is pointed there instead
                // of at the temporary layer that was merged away.
                movedLayer = document->GetLayer(index - 1);
                document->changed = 1;
                // The step names the merged layer's index because its pixels changed.
                if (page) page->history.AddStep(kStepLayer, index - 1, u"hisMove", 0, 0, nullptr, 0);
            }
        }
    } else if (kind == kMoveLayer && moved) {
        // A whole-layer move changes the position but no pixels, so an attributes step is enough.
        if (page) page->history.AddStep(kStepAttributes, -1, u"hisMove", 0, 0, nullptr, 0);
    }
    beforeLift_.Free();
    savedSelection.Free();
    movedLayer = nullptr;
}
