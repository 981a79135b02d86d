#pragma once
// The text model of a text layer being edited, as plain functions: the text
// becomes glyphs (one a shaped cluster, one a line break), the glyphs are
// laid out into lines with line spacing and alignment, and the laid-out
// glyphs are drawn into the layer's 16-bit image.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/text/TextLayerFont.h"

struct TextGlyph {
    size_t start = 0;  // first UTF-16 unit of the text it stands for
    size_t count = 0;  // units it covers (a break: 1)
    Rect box{0, 0, 0, 0};  // layer pixels, right and bottom exclusive
    uint8_t printable = 1;  // 0 for a line break
    int advance = 0;
    int left = 0;  // the image's left edge from the pen position
    PixelBuffer8 image;  // coverage (every channel), empty for a break
};

// First and last glyph (inclusive; a line ending with a break holds it),
// and the text units of the line without its break.
struct TextLine {
    int first = 0;
    int last = -1;
    size_t unitStart = 0;
    size_t unitEnd = 0;
};

struct TextLayoutResult {
    std::vector<TextLine> lines;
    int width = 8;
    int height = 8;
};

// Shaped lines by their text, so an edit shapes only the line it changes.
// Valid for one font and underline setting: cleared when they change.
using TextLineCache = std::map<std::u16string, std::vector<TextCluster>>;

// 1 for CR and LF.
inline bool IsTextBreak(char16_t c) { return c == 13 || c == 10; }

// The glyphs of the text: each line's clusters in drawn order followed by
// its break.  With underline the bottom row of every cluster image is full.
std::vector<TextGlyph> ShapeTextGlyphs(TextLayerFont& font, std::u16string_view text, bool underline,
                                       TextLineCache* cache = nullptr);

// Places the glyphs (boxes) and returns the lines and the text's size (at
// least 8 x 8, at most the largest image side; glyphs beyond are cut).  lineSpacing in percent of the line height; alignment 0
// left, 1 centred, any other right.
TextLayoutResult LayoutTextGlyphs(std::vector<TextGlyph>& glyphs, int size, int lineSpacing, int alignment);

// a(c) = sqrt(c / 255) x 65535, truncated: antialiased edges drawn stronger.
const std::array<uint16_t, 256>& TextAlphaTable();

// A width x height image, transparent, with every covered pixel of the
// glyphs set to the colour (B, G, R) and the table's alpha of its coverage.
// 0 when it cannot be allocated.
int RenderTextImage(const std::vector<TextGlyph>& glyphs, int width, int height, const uint16_t colour[3],
                    PixelBuffer16& out);

// The caret positions (unit offsets) of the text: 0, every glyph's start and
// the text's end, sorted.  A cluster is never split.
std::vector<size_t> CaretStops(const std::vector<TextGlyph>& glyphs, size_t textUnits);
// The line index whose caret range holds the unit offset.
int LineOfCaret(const std::vector<TextLine>& lines, size_t caret);
