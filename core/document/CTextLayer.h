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
    int32_t size = 0;            // font size in pixels, 1..kMaxTextSize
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
    // size 1..kMaxTextSize, line spacing -10..70, alignment 0..2.
    void MakeSane();

    // The largest text size in pixels.
    static constexpr int32_t kMaxTextSize = 2048;
    // Each character is drawn and kept at its size while the text is laid
    // out: size x size x characters stays within what 1024 characters take
    // at 256 px.
    static constexpr int64_t kTextAreaBudget = int64_t(256) * 256 * 1024;
    // The largest size a text of that many UTF-16 units is drawn at.
    static int32_t LargestSizeFor(size_t units);
    // How many UTF-16 units a text of that size holds (1024 at most).
    static size_t LargestTextFor(int32_t size);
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
