#pragma once
// The editor's clipboard commands (copy the active layer, paste a picture or
// a file as a new layer) and the pieces they are made of.
#include <memory>
#include <string>
#include <string_view>

#include "core/document/CBVLayer.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"

// What the copy puts on the clipboard for a layer under a selection: the
// box of the selected canvas pixels that lie on the layer, every selected
// pixel with its alpha multiplied by the selection value / 255 (rounded
// down), everything else transparent black.  `converted` is the layer's
// image in 8 bits.  1 when `out` holds the cut; 0 when the selection does
// not touch the layer or memory runs out.
int CutLayerToSelection(const PixelBuffer8& converted, const CBVLayer& layer, const MaskBuffer8& selection,
                        PixelBuffer8& out);

// The copy in two halves.  What the copy puts on the clipboard, made from
// the layer and the selection (null: none), both only read: the whole layer
// (its 16-bit pixels copied), the cut in 8 bits, or nothing (the selection
// misses the layer, or no memory).
// A whole layer's pixels as copied (never changed afterwards).
struct CopiedLayerPixels {
    PixelBuffer16 image;
};
struct CopiedPicture {
    enum class Kind { None, Layer, Cut, NothingSelected };
    Kind kind = Kind::None;
    // A part of the layer, in 8 bits.
    PixelBuffer8 picture;
    // Or the whole layer (no selection, or one that takes all of it): its
    // 16-bit pixels, which the clipboard makes the 8-bit picture from only
    // when another program asks for it.
    std::shared_ptr<const CopiedLayerPixels> layer;
};
CopiedPicture MakeCopiedPicture(const CBVLayer& layer, const MaskBuffer8* selection);
// The clipboard takes the picture over (on the UI thread; no copy of it is
// made, `made.picture` is left empty); the trace line of what happened (""
// when nothing was made).
std::string PutCopiedPicture(CopiedPicture& made);
// The 16-bit pixels of the whole layer this program copied last, copied
// into `out`, while the clipboard still holds that copy; false otherwise.
// `same` (when not null) is then set to the copied block, which nothing
// changes while it is held.
bool TakeCopiedLayerPixels(PixelBuffer16& out, std::shared_ptr<const PixelBuffer16>* same = nullptr);

class CBVDoc;
class EditHistory;
class PixelBuffer16;
// A pasted picture as a new layer above the active one (the first layer of
// an empty document), with its step "hisPaste"; the layer takes the
// picture's pixels over (`image` is left empty); `same`, when given, holds
// the very pixels of `image` unchanged, and the step is written from it.
// false when the layer could not be added (nothing changed then).
bool AddPastedLayer(CBVDoc& doc, EditHistory& history, PixelBuffer16& image, const char16_t* name,
                    std::shared_ptr<const PixelBuffer16> same = nullptr);

// The name a layer loaded from a file gets: the file name without its
// folder and extension, at most the units of a layer name.
std::u16string LayerNameOfFile(std::u16string_view path);

struct EditCommandContext;
namespace commands {
// The active layer, or its selected part, to the clipboard: the 8-bit
// picture is made on the runner's thread.
void CopyToClipboard(const EditCommandContext& edit);
// Reads the clipboard on the runner's thread, then adds its picture as a
// layer with its step (the tool ends first), or says why there is none.
void PasteAsLayer(const EditCommandContext& edit);
}  // namespace commands
