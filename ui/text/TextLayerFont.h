#pragma once
// The font of a text layer: its own FreeType faces (never the painter's font
// or lock), found through fontconfig, each line shaped with HarfBuzz and cut
// into clusters, each cluster rasterised into a coverage image at the
// layer's size.  Antialiased text below 50 px is drawn at four (below 25) or
// two times the size and reduced by box averaging; monochrome text is drawn
// at its size without grey.  A face the family lacks (bold, italic) is made
// from the regular one.  A character the face has no glyph for comes from
// the fallback face fontconfig names for it.
//
// One object per user; not locked.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"

struct TextFontRequest {
    std::u16string family;  // a fontconfig family name
    int size = 20;          // pixels, 1..TextAttributes::kMaxTextSize
    bool bold = false;
    bool italic = false;
    bool antialias = true;
};

// The smallest unit the text is drawn and edited in: the UTF-16 units it
// covers, its advance and its coverage (four equal channels, the cell high).
struct TextCluster {
    size_t start = 0;  // first unit in the line
    size_t count = 0;  // units covered
    int advance = 0;   // pixels at the layer's size
    int left = 0;      // the image's left edge from the pen position (<= 0)
    PixelBuffer8 coverage;
};

class TextLayerFont {
public:
    TextLayerFont();
    ~TextLayerFont();
    TextLayerFont(const TextLayerFont&) = delete;
    TextLayerFont& operator=(const TextLayerFont&) = delete;

    // Makes the font; false when no face could be loaded at all.
    bool Create(const TextFontRequest& request);
    // 4, 2 or 1: how much larger than the size the glyphs are drawn.
    static int Oversampling(int size, bool antialias);
    int Size() const;
    // The family fontconfig really gave for the request.
    std::u16string FamilyUsed() const;
    // One line (no breaks) as clusters in drawn order: right-to-left runs
    // are shaped in their direction and placed as the bidirectional order
    // says.  Empty for an empty line or without a font.
    std::vector<TextCluster> ShapeLine(std::u16string_view line);

    // The installed families a user can choose (fontconfig names, with the
    // basic Latin letters), sorted by their UTF-16 names.
    static std::vector<std::u16string> Families();
    // The family fontconfig gives for "sans-serif".
    static std::u16string DefaultFamily();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
