#pragma once
// The data side of a text layer: its text and its attribute record, kept
// beside the ordinary layer data so that the text can be edited again after
// the document was saved and reopened.  Its image always holds the rendered
// text, so everywhere else it behaves like any other layer.
#include <cstdint>

#include "core/document/CBVLayer.h"

class ByteReader;
class ByteWriter;

constexpr int kTextLayerUnits = 1025;   // 1024 characters and a terminator
constexpr size_t kTextAttributesBytes = 224;

// The text attributes: 224 bytes, the same in memory and in files.
struct TextAttributes {
    char16_t face[64] = {};      // font face name
    int32_t size = 0;            // font size in pixels, kMinTextSize..kMaxTextSize
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t alignment = 0;       // 0 left, 1 centred, 2 right
    uint16_t color[4] = {};      // B, G, R, A of the working image (A 65535)
    int32_t lineSpacing = 0;     // extra space between lines, percent of the line height
    uint8_t antialias = 0;
    uint8_t reserved1[3] = {};
    int32_t charset = 0;
    uint8_t extra[64] = {};      // further settings, kept and copied as they are
    uint8_t reserved2[4] = {};

    void Write(ByteWriter& out) const;
    // Values from outside made safe to draw: the face ends inside its field,
    // size held by ClampSize, line spacing -10..70, alignment 0..2.
    void MakeSane();

    // The range of text sizes in pixels: the tool's size entry, the layer in
    // memory, history steps and project files all keep to it.
    static constexpr int32_t kMinTextSize = 1;
    static constexpr int32_t kMaxTextSize = 256;
    // The size of new text on a small photo.
    static constexpr int32_t kSmallPhotoTextSize = 20;
    // Any number held within kMinTextSize..kMaxTextSize: below it reads as
    // kMinTextSize, above it as kMaxTextSize.
    static int32_t ClampSize(int64_t size);
    // Reads 224 bytes; false (and nothing changed) when they are not there.
    bool Read(ByteReader& in);
};

class CTextLayer : public CBVLayer {
public:
    CTextLayer();

    // The layer record followed by the text (2050 bytes) and the attributes
    // (224 bytes).
    int Serialize(DocArchive& file) override;
    // The base copy; from another text layer also the text and attributes.
    int CopyFrom(const CBVLayer& other) override;

    char16_t text[kTextLayerUnits] = {};
    TextAttributes attributes;
};
