#pragma once
// The canvas-changing geometry of the editor: quarter turns, mirroring,
// cutting to a rectangle and changing the canvas size, for one working
// image, one mask, or a whole document with its layers and offsets, the
// selection and the saved masks.
//
// These are plain functions that run on the caller's thread, report no
// progress and record no history.  A quarter turn of a picture whose sides
// share a divisor of 256 bytes of a row (32 pixels of an image) moves its
// pixels where they lie and cannot fail; every other image or mask form
// builds its result in one buffer of the result size, so a failure leaves
// that image as it was.
// The document forms change the document in order and stop at the first
// failure; the caller keeps a copy of the document and restores it.
//
// Rectangles are two inclusive corners in either order.  A rectangle that
// does not lie inside the image (or canvas) fails before anything changes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"

class CBVDoc;

// Clockwise: result (x, y) = source (y, h - 1 - x); width and height swap.
bool RotateImageRight(PixelBuffer16& image);
// Counter-clockwise: result (x, y) = source (w - 1 - y, x).
bool RotateImageLeft(PixelBuffer16& image);
bool FlipImageHorizontal(PixelBuffer16& image);
bool FlipImageVertical(PixelBuffer16& image);
bool RotateMaskRight(MaskBuffer8& mask);
bool RotateMaskLeft(MaskBuffer8& mask);
bool FlipMaskHorizontal(MaskBuffer8& mask);
bool FlipMaskVertical(MaskBuffer8& mask);

// The whole document: every layer's image, every layer's offset except the
// background's, the selection, every saved mask with its offset (their
// recorded canvas size stays); the turns swap the canvas size.  The changed
// flag is left to the caller.  Every turned picture is made before the first
// takes its place: on failure (no memory) the document is as it was.
bool RotateDocumentRight(CBVDoc& doc);
bool RotateDocumentLeft(CBVDoc& doc);
bool FlipDocumentHorizontal(CBVDoc& doc);
bool FlipDocumentVertical(CBVDoc& doc);

bool CropImage(PixelBuffer16& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
bool CropMask(MaskBuffer8& mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Cuts the document to the rectangle (canvas coordinates): layers and saved
// masks that overlap it, by as little as one column or row, are cut to the
// overlap and moved; the others are deleted.  A selection with nothing left
// inside is dropped.  The full canvas changes nothing.  The cuts are all made
// before the first takes its place: on failure (no memory, no layer left)
// the document is as it was.
bool CropDocument(CBVDoc& doc, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The turns, the cut and the new canvas of a whole document in two halves,
// for a caller that makes the long half off the UI thread:
// - MakeTurnedDocument, MakeCroppedDocument and MakeResizedCanvas read the
//   document and build every new picture into `made`.  They take no lock:
//   the caller sees to it that nothing writes the document meanwhile
//   (readers may read along).  False (on the same terms as the one-go
//   forms) leaves nothing to place.
// - PlaceReshapedDocument puts them in under the document's locks: quick
//   swaps that cannot run out of memory.  False, nothing changed, when the
//   document's canvas or its count of layers or saved masks is not the one
//   the change was made from.  The changed flag is left to the caller.
enum class DocumentTurn { Right, Left, FlipH, FlipV };
struct ReshapedDocument {
    enum class Kind { Nothing, Turn, Crop, Canvas };
    Kind kind = Kind::Nothing;
    DocumentTurn turn = DocumentTurn::Right;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the cut, corners in order
    // The new canvas: its size, and where the old one's top-left goes.
    int32_t canvasWidth = 0, canvasHeight = 0, offsetX = 0, offsetY = 0;
    std::vector<PixelBuffer16> layers;
    std::vector<char> keepLayer;
    MaskBuffer8 selection;
    std::vector<MaskBuffer8> masks;
    std::vector<char> keepMask;
    // The document it was made from.
    int32_t width = 0, height = 0;
    size_t layerCount = 0, maskCount = 0;
};
// The turned picture of one image in `out` (a new buffer); `image` is only
// read.  False without pixels or memory.
bool TurnImageInto(const PixelBuffer16& image, DocumentTurn turn, PixelBuffer16& out);
bool MakeTurnedDocument(const CBVDoc& doc, DocumentTurn turn, ReshapedDocument& made);
bool MakeCroppedDocument(const CBVDoc& doc, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         ReshapedDocument& made);
// The new canvas's background (the old one at the offset over `fill`) and
// selection (moved and cut); the place moves the other layers and the saved
// masks by the offset.  The current size leaves nothing to change.
bool MakeResizedCanvas(const CBVDoc& doc, uint32_t newWidth, uint32_t newHeight, int32_t offsetX, int32_t offsetY,
                       const uint16_t fill[4], ReshapedDocument& made);
bool PlaceReshapedDocument(CBVDoc& doc, ReshapedDocument& made);
// A flip (FlipH or FlipV) of the whole document where its pixels lie, under
// the document's and every layer's lock: the layers, the selection and the
// saved masks with the offsets, as MakeTurnedDocument and
// PlaceReshapedDocument give them, without a second copy of any picture.
// False (nothing changed) for another turn or a layer without pixels.  The
// changed flag is left to the caller.
bool FlipDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn);
// One image flipped where it lies (FlipH or FlipV; others do nothing).
void FlipImageWhereItLies(PixelBuffer16& image, DocumentTurn turn);
// A quarter turn (Right or Left) of one image where it lies: the pixels
// TurnImageInto gives, in the same block, nothing allocated.  Its sides must
// share a divisor of at least 32 pixels (a photo's usually do: 6000 x 4000,
// 4032 x 3024); false, the image untouched, otherwise or for a flip.
bool TurnImageWhereItLies(PixelBuffer16& image, DocumentTurn turn);
// A quarter turn (Right or Left) of the whole document in two halves, the
// pixels moved where they lie:
// - MakeTurnedDocumentWhereItLies, under the document's and every layer's
//   lock, makes new turned pictures of those whose sides share no long
//   divisor (false, nothing changed, without memory or for a layer without
//   pixels), then moves every other picture's pixels to their turned places
//   in its own block, its width and height left as they were (the byte count
//   is the same, so a reader that reads along stays inside the block).
// - PlaceReshapedDocument then swaps the made pictures in and the others'
//   width and height, as for MakeTurnedDocument.  Once the first half has
//   succeeded nothing may change the document's shape before the second.
// TurnDocumentWhereItLies does both in one go.
bool MakeTurnedDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn, ReshapedDocument& made);
bool TurnDocumentWhereItLies(CBVDoc& doc, DocumentTurn turn);

// A new canvas of newWidth x newHeight: the background is placed at the
// offset over the fill pixel (B, G, R, A), other layers and saved masks are
// moved by it, the selection is moved and cut.  The current size changes
// nothing.  Fails without a background layer, and then (or without memory)
// leaves the document as it was.  Sets the changed flag.
bool ResizeCanvas(CBVDoc& doc, uint32_t newWidth, uint32_t newHeight, int32_t offsetX, int32_t offsetY,
                  const uint16_t fill[4]);
