#pragma once
// Writing a layered PSD file (8 bits a channel, RGB with transparency): the
// layers with their places, names, opacity and blend modes, then the merged
// picture.  The file is written new and renamed over the target only when
// complete.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

class PixelBuffer16;
class CBVDoc;

// One layer as the writer takes it.
struct PsdLayer {
    const PixelBuffer8* picture = nullptr;  // B, G, R, A; its size is the layer's size
    int32_t left = 0;                       // its place on the canvas (may be negative)
    int32_t top = 0;
    std::u16string name = u"Layer";
    uint8_t opacity = 255;
    uint8_t blendMode = 0;                  // the program's blend code
    bool visible = true;
};

// Largest width or height a PSD file can hold.
constexpr int32_t kPsdMaxSide = 30000;

// The layer block of the file, from the layer information length through
// the layers' channel data (layers bottom first).  Empty when a layer has no
// picture, a side beyond kPsdMaxSide, or the data would not fit the file's
// 32-bit lengths.
std::vector<uint8_t> BuildPsdLayerSection(std::span<const PsdLayer> layers);

class CPSDLayerSave {
public:
    CPSDLayerSave() = default;
    virtual ~CPSDLayerSave() = default;

    // Writes the working image as one layer with the given name (an empty
    // name is "Layer") followed by the merged picture, creating or replacing
    // the file.  1 or 0.
    int Save(std::u16string_view path, const PixelBuffer16& image, std::u16string_view layerName = u"Layer");
    // Writes the layers (bottom first) and the merged picture, whose size is
    // the canvas size.  1 or 0.
    int SaveLayers(std::u16string_view path, std::span<const PsdLayer> layers, const PixelBuffer8& merged);
    // Writes every layer of the document that has pixels (hidden ones too,
    // marked hidden) and its composed picture over transparency.  1 or 0.
    int SaveDocument(std::u16string_view path, const CBVDoc& doc);
};
