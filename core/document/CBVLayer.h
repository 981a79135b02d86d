#pragma once
// One layer of a document: its offset in the canvas, attributes and 16-bit
// image.  A layer's image or offset is replaced only under its own lock,
// because the render thread may be composing it.
#include <cstdint>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/Rect.h"
#include "platform/system/Event.h"

class DocArchive;

// Layer type bits (the `type` field); bit 0 marks a text layer.
constexpr int32_t kLayerTypeText = 1;
constexpr int kLayerNameUnits = 32;

// Whether a rectangle read from a file (a layer, a saved mask, a canvas) at
// (x, y) of width x height stays within 2^28 of the canvas origin, so that
// sums and differences of a few such values (extents, unions, offsets in
// flattening, merging, turning and cropping) stay inside 32 bits.
bool StoredPlacementFits(int32_t x, int32_t y, int32_t width, int32_t height);

class CBVLayer {
public:
    CBVLayer();
    virtual ~CBVLayer();
    CBVLayer(const CBVLayer&) = delete;
    CBVLayer& operator=(const CBVLayer&) = delete;

    // Writes or reads the layer record (header and pixels; see DocArchive for
    // the two forms).  1 or 0; a failed read leaves the layer empty.
    virtual int Serialize(DocArchive& file);
    // Copies image, movable flag, visibility, mask, opacity, blend mode,
    // offset and name; id and type stay this layer's own.  1 or 0.
    virtual int CopyFrom(const CBVLayer& other);

    // Frees the mask and the image, under the layer lock.
    void Clear();
    // Smallest rectangle (layer coordinates, right/bottom exclusive) holding
    // every pixel with alpha above 0; (width, height, 0, 0) when there is none.
    Rect GetOpaqueBounds() const;
    bool IsTextLayer() const { return (type & kLayerTypeText) != 0; }
    // The layer's rectangle in canvas coordinates.
    Rect CanvasRect() const { return Rect::FromSize(x, y, image.width, image.height); }
    void SetName(const char16_t* text);

    int32_t x = 0;
    int32_t y = 0;
    MaskBuffer8 mask;                       // layer mask, kept with the layer
    char16_t name[kLayerNameUnits] = {};
    uint8_t opacity = 255;
    uint8_t blendMode = 0;
    uint8_t visible = 1;
    int32_t movable = 1;                     // 0 only for the background
    int32_t type = 0;
    uint32_t id = 0;
    mutable CriticalSection lock;
    PixelBuffer16 image;
};

// The global layer-id counter: constructing a layer takes its value and adds 1.
uint32_t PeekNextLayerId();
// Raises the counter to at least `next` (reading a stored layer id).
void RaiseNextLayerId(uint32_t next);

// 0 gives a CBVLayer, 1 a CTextLayer; any other type null.
CBVLayer* CreateLayerOfType(uint32_t type);
