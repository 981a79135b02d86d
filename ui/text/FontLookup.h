#pragma once
// Private to ui/text/: the face lookup, fallback and run splitting shared by
// the toolkit's font (FontRasterizer) and the text layers' font
// (TextLayerFont), each of which keeps its own FreeType faces.
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace fontlookup {

// A face file as fontconfig names it, with the family it belongs to and the
// style fontconfig reports for the match (which may be the style asked for:
// the face file itself tells its own).
struct FaceFile {
    std::string path;
    int index = 0;
    bool bold = false;
    bool italic = false;
    std::string family;
    bool operator<(const FaceFile& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
    bool operator==(const FaceFile& o) const { return path == o.path && index == o.index; }
};

// Reads fontconfig's configuration once (any thread).
void InitFontconfig();
// The face file fontconfig chooses for a family, weight and slant (a sans
// face when the family is not installed).
bool FindFaceFile(const std::string& family, bool bold, bool italic, FaceFile& out);
// The best installed scalable face (sans first) that has a glyph for the
// character; false when none has.
bool FindFallbackFile(char32_t c, bool bold, bool italic, FaceFile& out);
// Every installed scalable family that has the basic Latin letters, sorted
// by its UTF-8 name, each once.
std::vector<std::string> ListFamilies();
// Code points of UTF-16 text (a lone surrogate becomes U+FFFD); unitOf, when
// given, gets the unit index each code point starts at.
std::u32string ToCodePoints(std::u16string_view text, std::vector<size_t>* unitOf = nullptr);
// Characters that belong with the one before them, whatever face has them.
bool Clings(char32_t c);
// Bidirectional levels of a left-to-right line; all 0 when no character
// goes right to left.
std::vector<FriBidiLevel> BidiLevels(const std::u32string& text);

// The em size that gives a face a cell (ascent plus descent, as the
// platform's own metrics give them) of `cellHeight` pixels, with its ascent
// and underline in that cell.
struct CellMetrics {
    FT_F26Dot6 em = 64;
    int ascent = 0;
    int underlineRow = 0;
    int underlineThickness = 1;
};
CellMetrics CellEm(FT_Face face, int cellHeight);

// Puts runs of the given levels into drawn order: every sequence at or above
// each odd level is reversed, highest first.  `reverse(i, j)` is called for
// each reversal of [i, j) so the caller reverses its own runs alike.
void ReverseRunsByLevel(std::vector<int>& levels, const std::function<void(size_t, size_t)>& reverse);

}  // namespace fontlookup
