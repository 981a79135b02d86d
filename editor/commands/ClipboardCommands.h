#pragma once
// The editor's clipboard commands (copy the active layer, paste a picture or
// a file as a new layer) and the pieces they are made of.
#include <string>
#include <string_view>

#include "core/document/CBVLayer.h"
#include "core/pixels/MaskBuffer8.h"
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
// in 8 bits (dithered), the cut, or nothing (the selection misses the layer,
// or no memory).
struct CopiedPicture {
    enum class Kind { None, Layer, Cut, NothingSelected };
    Kind kind = Kind::None;
    PixelBuffer8 picture;
};
CopiedPicture MakeCopiedPicture(const CBVLayer& layer, const MaskBuffer8* selection);
// The clipboard takes the picture over (on the UI thread; no copy of it is
// made, `made.picture` is left empty); the trace line of what happened (""
// when nothing was made).
std::string PutCopiedPicture(CopiedPicture& made);

class CBVDoc;
class EditHistory;
class PixelBuffer16;
// A pasted picture as a new layer above the active one (the first layer of
// an empty document), with its step "hisPaste"; the layer takes the
// picture's pixels over (`image` is left empty).  false when the layer could
// not be added (nothing changed then).
bool AddPastedLayer(CBVDoc& doc, EditHistory& history, PixelBuffer16& image, const char16_t* name);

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
