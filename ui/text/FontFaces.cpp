/*
 * Opens font faces, picks one for each character and cuts a line into runs ready for shaping.
 * Itemize asks FaceFor for a face per character; FaceFor tries the chosen face, then remembered
 * answers, then faces already lent, and only then the font lookup, and opens the result through
 * Open. Size must be called on a face before its HarfBuzz font is used, since Open leaves that
 * null.
 */
#include "ui/text/FontFaces.h"

#include <algorithm>

#include <hb-ft.h>
#include FT_TRUETYPE_TABLES_H

namespace {

// Characters whose fallback is remembered before the memory starts afresh.
constexpr size_t kMaxFallbackEntries = 4096;

}  // namespace

FontFaces::FontFaces()
{
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FontFaces::~FontFaces()
{
    // Each HarfBuzz font holds a reference to its face, and closing the library frees its faces,
    // so the order is font, face, library.
    for (auto& f : faces_) {
        if (f.second.hb) hb_font_destroy(f.second.hb);
        FT_Done_Face(f.second.ft);
    }
    if (library_) FT_Done_FreeType(library_);
}

FontFaces::Face* FontFaces::Open(const fontlookup::FaceFile& file)
{
    if (!library_) return nullptr;
    auto f = faces_.find(file);
    if (f != faces_.end()) return &f->second;
    FT_Face ft = nullptr;
    if (FT_New_Face(library_, file.path.c_str(), file.index, &ft) != 0) return nullptr;
    if (!FT_IS_SCALABLE(ft)) {
        FT_Done_Face(ft);
        return nullptr;
    }
    Face entry;
    entry.ft = ft;
    entry.bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    entry.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)))
        entry.bold = entry.bold || os2->usWeightClass >= 600;
    // Map nodes never move, so the pointer stays valid while further faces are opened.
    return &faces_.emplace(file, entry).first->second;
}

void FontFaces::Size(Face* f, FT_F26Dot6 em)
{
    if (f->em == em && f->hb) return;
    // At 72 dpi a point is a pixel: an em of 896 (14 x 64) gives 14 pixels.
    FT_Set_Char_Size(f->ft, 0, em, 72, 72);
    if (f->hb) {
        // HarfBuzz must be told of the new size, or it would go on shaping with the old one.
        hb_ft_font_changed(f->hb);
    } else {
        f->hb = hb_ft_font_create_referenced(f->ft);
    }
    f->em = em;
}

FontFaces::Face* FontFaces::FaceFor(char32_t c, Face* chosen, bool bold, bool italic)
{
    if (c < 0x20 || FT_Get_Char_Index(chosen->ft, c) != 0) return chosen;
    const auto key = std::make_tuple(c, bold, italic);
    auto it = fallbacks_.find(key);
    if (it == fallbacks_.end()) {
        // Only the per-character answers go; borrowed_ stays, so most can be found again without a
        // new lookup.
        if (fallbacks_.size() >= kMaxFallbackEntries) fallbacks_.clear();
        // A face already lent for this style usually has the neighbours of
        // its first character too (a CJK face, say): asking fontconfig for
        // each character of a script is far slower.
        const auto style = std::make_pair(bold, italic);
        fontlookup::FaceFile file;
        bool found = false;
        for (const auto& [lentFor, lent] : borrowed_) {
            if (lentFor != style) continue;
            const auto open = faces_.find(lent);
            if (open != faces_.end() && FT_Get_Char_Index(open->second.ft, c) != 0) {
                file = lent;
                found = true;
                break;
            }
        }
        if (!found && fontlookup::FindFallbackFile(c, bold, italic, file)) {
            found = true;
            const auto entry = std::make_pair(style, file);
            if (std::find(borrowed_.begin(), borrowed_.end(), entry) == borrowed_.end()) borrowed_.push_back(entry);
        }
        // An empty path is stored too: it records that no face was found, so the search is not
        // repeated for this character and style.
        it = fallbacks_.emplace(key, found ? file : fontlookup::FaceFile{}).first;
    }
    if (it->second.path.empty()) return chosen;
    Face* f = Open(it->second);
    return f ? f : chosen;
}

std::vector<FontFaces::Run> FontFaces::Itemize(const std::u32string& chars, const std::vector<size_t>* unitOf,
                                               size_t units, Face* chosen, bool bold, bool italic)
{
    std::vector<Run> runs;
    if (chars.empty()) return runs;
    const auto unitAt = [&](size_t i) {
        // One past the last character maps to the text's length, which closes the final run. With
        // unitOf {0, 2} and units 3, the characters span [0, 2) and [2, 3).
        if (i >= chars.size()) return unitOf ? units : chars.size();
        return unitOf ? (*unitOf)[i] : i;
    };
    const std::vector<FriBidiLevel> levels = fontlookup::BidiLevels(chars);
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    Face* runFace = nullptr;
    hb_script_t runScript = HB_SCRIPT_COMMON;
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // A clinging character keeps the face of the one before it, so a change of face cannot
        // split the two.
        Face* f = i > 0 && fontlookup::Clings(c) ? runFace : FaceFor(c, chosen, bold, italic);
        const hb_script_t script = hb_unicode_script(uf, c);
        const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
        if (!runs.empty() && f == runFace && levels[i] == runs.back().level &&
            (neutral || runScript == HB_SCRIPT_COMMON || script == runScript)) {
            runs.back().end = unitAt(i + 1);
            // A run begun by neutral characters takes the first real script it meets: "(a" becomes
            // one Latin run, while a Cyrillic letter after it starts another.
            if (!neutral && runScript == HB_SCRIPT_COMMON) runs.back().script = runScript = script;
            continue;
        }
        runFace = f;
        runScript = neutral ? HB_SCRIPT_COMMON : script;
        runs.push_back({f, unitAt(i), unitAt(i + 1), levels[i], runScript});
    }
    std::vector<int> runLevels;
    runLevels.reserve(runs.size());
    for (const Run& r : runs) runLevels.push_back(r.level);
    // Whole runs change places here; start and end still count in text order, and level still
    // gives the direction to shape in.
    fontlookup::ReverseRunsByLevel(runLevels, [&](size_t i, size_t j) {
        std::reverse(runs.begin() + std::ptrdiff_t(i), runs.begin() + std::ptrdiff_t(j));
    });
    return runs;
}
