/*
 * Picks font files through fontconfig and prepares text for shaping. Each fontconfig lookup first
 * waits for the one-time initialisation, then builds a pattern, queries with it and copies the
 * answer into strings and plain values before the fontconfig objects are destroyed. The remaining
 * functions work on their arguments alone: they decode UTF-16, compute bidi levels, scale a face's
 * metrics to a pixel cell and put runs into drawn order. The once flag is the only state kept
 * between calls.
 */
#include "ui/text/FontLookup.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include FT_TRUETYPE_TABLES_H

namespace fontlookup {

namespace {

std::once_flag g_fontconfigOnce;

// The caller owns the returned pattern and must destroy it; null means that fontconfig could not
// allocate one.
FcPattern* StylePattern(bool bold, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
}

// Copies what it needs out of the pattern, because the strings fontconfig hands back belong to
// that pattern and die with it. Only the file name is required: without it `out` stays untouched,
// while a missing index, weight or slant falls back to 0, regular or upright.
bool FileOf(FcPattern* font, FaceFile& out)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    out.path = reinterpret_cast<const char*>(file);
    out.index = index;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    // Semibold already counts as bold, medium does not.
    out.bold = weight >= FC_WEIGHT_DEMIBOLD;
    // Oblique counts as italic too.
    out.italic = slant != FC_SLANT_ROMAN;
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
        out.family = reinterpret_cast<const char*>(family);
    return true;
}

}  // namespace

void InitFontconfig()
{
    // A call while the start-up's thread reads the configuration waits for it.
    std::call_once(g_fontconfigOnce, [] { FcInit(); });
}

bool FindFaceFile(const std::string& family, bool bold, bool italic, FaceFile& out)
{
    InitFontconfig();
    FcPattern* pattern = StylePattern(bold, italic);
    if (!pattern) return false;
    // Families are tried in the order they are added, so the wanted name must go in before the
    // fallback.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Whatever the named face, a sans face is the fallback.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // Both substitutions must run before the match: the first applies the user's configuration
    // rules, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The match is the nearest font, not necessarily the named one, so success does not prove that
    // the family is installed. It is a new pattern, destroyed below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    const bool ok = FileOf(match, out);
    FcPatternDestroy(match);
    return ok;
}

bool FindFallbackFile(char32_t c, bool bold, bool italic, FaceFile& out)
{
    InitFontconfig();
    FcPattern* pattern = StylePattern(bold, italic);
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern keeps its own reference to the set, so this one can be dropped at once.
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Asks for the untrimmed list, best match first. The wanted character only influences the
    // ranking, so the loop still has to test each candidate for it.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set) return false;
    bool found = false;
    for (int i = 0; i < set->nfont && !found; ++i) {
        FcCharSet* has = nullptr;
        FcBool scalable = FcFalse;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c))
            continue;
        // A font that does not say whether it is scalable is accepted; only an explicit "no" rules
        // it out.
        if (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        found = FileOf(set->fonts[i], out);
    }
    FcFontSetDestroy(set);
    return found;
}

std::vector<std::string> ListFamilies()
{
    InitFontconfig();
    std::vector<std::string> out;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return out;
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The listed patterns hold just the properties named here, so the character set must be
    // requested for the Latin test below to work.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    FcFontSet* set = os ? FcFontList(nullptr, pattern, os) : nullptr;
    FcPatternDestroy(pattern);
    if (os) FcObjectSetDestroy(os);
    if (!set) return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        FcCharSet* has = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        // A family without the basic Latin letters cannot show its sample.
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch) continue;
        bool latin = true;
        for (char32_t c : {U'A', U'B', U'C', U'd', U'e', U'f'}) latin = latin && FcCharSetHasChar(has, c);
        if (!latin) continue;
        const std::string name = reinterpret_cast<const char*>(family);
        if (name.empty() || name[0] == '@') continue;
        out.push_back(name);
    }
    FcFontSetDestroy(set);
    // std::unique drops only neighbouring duplicates, so the sort has to come first. A family can
    // be listed several times, for instance when its styles cover different characters.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Every code point adds one entry to `unitOf`: "a", U+1F600, "b" takes four units and gives three
// code points with the indices 0, 1 and 3.
std::u32string ToCodePoints(std::u16string_view text, std::vector<size_t>* unitOf)
{
    std::u32string out;
    out.reserve(text.size());
    if (unitOf) unitOf->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (unitOf) unitOf->push_back(i);
        const char16_t u = text[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // For D83D DE00: 0x3D << 10 is 0xF400, plus 0x10000 is 0x1F400, plus 0x200 is U+1F600.
            out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            out.push_back(0xFFFD);  // a lone half of a pair
        } else {
            out.push_back(u);
        }
    }
    return out;
}

bool Clings(char32_t c)
{
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        return true;
    default:
        // The joiners U+200C and U+200D are format characters, which the mark categories above
        // miss; the two ranges are variation selectors.
        return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
    }
}

std::vector<FriBidiLevel> BidiLevels(const std::u32string& text)
{
    std::vector<FriBidiLevel> levels(text.size(), 0);
    std::vector<FriBidiCharType> types(text.size());
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    fribidi_get_bidi_types(chars, n, types.data());
    bool anyRtl = false;
    // Explicit embeddings and isolates count as well, since they can raise levels without any
    // right-to-left letter.
    for (FriBidiCharType t : types) anyRtl = anyRtl || FRIBIDI_IS_RTL(t) || FRIBIDI_IS_EXPLICIT(t) || FRIBIDI_IS_ISOLATE(t);
    if (!anyRtl) return levels;
    std::vector<FriBidiBracketType> brackets(text.size());
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    // The base direction is fixed, not taken from the text: "abc " followed by three Hebrew
    // letters gets the levels 0 0 0 0 1 1 1.
    FriBidiParType base = FRIBIDI_PAR_LTR;
    // FriBidi returns 0 on failure; the line is then treated as wholly left to right.
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
        std::fill(levels.begin(), levels.end(), 0);
    return levels;
}

// With ascent 1900, descent 500, 2048 units per em and a 20 pixel cell, units is 2400, the size
// 17.07 pixels, em 1092 in 26.6 and the ascent 15.83, rounded to 16.
CellMetrics CellEm(FT_Face ft, int cellHeight)
{
    // FreeType gives the descender as a negative number, while the OS/2 value below is positive.
    int asc = ft->ascender, desc = -ft->descender;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    // At least 1, so a face without usable metrics cannot cause a division by zero.
    const int units = std::max(asc + desc, 1);
    const double size = double(cellHeight) * ft->units_per_EM / units;
    CellMetrics m;
    m.em = std::max<FT_F26Dot6>(1, static_cast<FT_F26Dot6>(std::lround(size * 64.0)));
    m.ascent = static_cast<int>(std::lround(double(asc) * cellHeight / units));
    const double scale = double(cellHeight) / units;
    // Font units count upward from the baseline and rows downward, so a negative underline
    // position lands below the ascent row.
    m.underlineRow = m.ascent - static_cast<int>(std::lround(ft->underline_position * scale));
    m.underlineThickness = std::max(1, static_cast<int>(std::lround(ft->underline_thickness * scale)));
    return m;
}

void ReverseRunsByLevel(std::vector<int>& levels, const std::function<void(size_t, size_t)>& reverse)
{
    // With no odd level lowestOdd stays 255 and the loop below does not run.
    int highest = 0, lowestOdd = 255;
    for (int l : levels) {
        highest = std::max(highest, l);
        if (l & 1) lowestOdd = std::min(lowestOdd, l);
    }
    // Levels 0 1 1 2 for runs A B C D: level 2 reverses D alone, level 1 reverses B C D, giving A
    // D C B.
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t i = 0; i < levels.size();) {
            if (levels[i] < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < levels.size() && levels[j] >= level) ++j;
            // The levels move along with the runs, so entry i still describes run i when the
            // callback has done its part. The positions refer to the order reached so far, not to
            // the original one.
            std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(i), levels.begin() + static_cast<std::ptrdiff_t>(j));
            reverse(i, j);
            i = j;
        }
    }
}

}  // namespace fontlookup
