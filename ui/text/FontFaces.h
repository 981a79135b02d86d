#pragma once
// Private to ui/text/: the FreeType faces one font object has opened, with
// their HarfBuzz fonts, the per-character fallback to faces fontconfig lends,
// and the cutting of a line into runs of one face, script and level in drawn
// order.  The toolkit's font (FontRasterizer) and the text layers' font
// (TextLayerFont) each own one; neither shares faces with the other, so the
// text layers' font never waits on the painter's lock.
#include <cstddef>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/text/FontLookup.h"

class FontFaces {
public:
    struct Face {
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        FT_F26Dot6 em = 0;  // the size last set, 0 before the first
        // The face file's own style (fontconfig reports the style asked for
        // when it lends a face that has not got it).
        bool bold = false;
        bool italic = false;
    };
    // A run of text drawn with one face in one direction: [start, end) in
    // the caller's units.
    struct Run {
        Face* face;
        size_t start, end;
        int level;
        hb_script_t script;
    };

    FontFaces();
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    // False when FreeType could not start (every Open then fails).
    bool Ready() const { return library_ != nullptr; }
    // The face of a file, opened once; nullptr for a file FreeType cannot
    // open or a face that does not scale.
    Face* Open(const fontlookup::FaceFile& file);
    // Sets the face to `em` (26.6), creating its HarfBuzz font the first time.
    static void Size(Face* f, FT_F26Dot6 em);
    // The face that draws the character: `chosen` when it has a glyph (or for
    // a control character), else a face already lent for this style that has
    // it, else the one fontconfig finds, else `chosen` (its missing-glyph box).
    Face* FaceFor(char32_t c, Face* chosen, bool bold, bool italic);
    // The code points cut into runs of one face, script and level, in drawn
    // order (left to right).  Runs count in the units `unitOf` gives each
    // code point's start in (with `units` the text's length), or in code
    // points when `unitOf` is null.
    std::vector<Run> Itemize(const std::u32string& chars, const std::vector<size_t>* unitOf, size_t units,
                             Face* chosen, bool bold, bool italic);
    // Forgets which faces drew which characters (the faces stay open).
    void ForgetFallbacks() { fallbacks_.clear(); }

private:
    FT_Library library_ = nullptr;
    std::map<fontlookup::FaceFile, Face> faces_;
    std::map<std::tuple<char32_t, bool, bool>, fontlookup::FaceFile> fallbacks_;
    // The faces fontconfig has lent so far, by weight and slant, first first.
    std::vector<std::pair<std::pair<bool, bool>, fontlookup::FaceFile>> borrowed_;
};
