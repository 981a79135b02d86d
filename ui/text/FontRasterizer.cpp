#include "ui/text/FontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/WideString.h"
#include "ui/text/FontLookup.h"

namespace {

using fontlookup::FaceFile;
using fontlookup::FindFaceFile;
using fontlookup::FindFallbackFile;
using fontlookup::InitFontconfig;

constexpr size_t kMaxFallbackEntries = 4096;

}  // namespace

void StartFontconfigInit()
{
    // Waited for at exit by the future's end, never left running.
    static std::future<void> reading = std::async(std::launch::async, [] { InitFontconfig(); });
}

struct FontRasterizer::Impl {
    // One opened face with its HarfBuzz font and the size it was last set to.
    struct Face {
        FT_Face ft = nullptr;
        hb_font_t* hb = nullptr;
        FT_F26Dot6 em = 0;
        // Rows above the cell the accented capitals take, by em size.
        std::map<FT_F26Dot6, int> accentRoom;
    };
    // A run of text drawn with one face in one direction.
    struct Run {
        Face* face;
        size_t start, end;
        int level;
        hb_script_t script;
    };
    struct Glyph {
        Face* face;
        unsigned index;
        int64_t x;  // 26.6, pen position plus offset
        int64_t y;  // 26.6 offset upward
    };

    FT_Library library = nullptr;
    std::map<FaceFile, Face> faces;
    std::map<std::tuple<std::u16string, bool, bool>, FaceFile> resolved;
    // Which face draws a character the chosen face lacks (none: an empty path).
    std::map<std::tuple<char32_t, bool, bool>, FaceFile> fallbacks;
    // The faces fontconfig has lent so far, by weight and slant, first first.
    std::vector<std::pair<std::pair<bool, bool>, FaceFile>> borrowedFaces;

    Face* face = nullptr;
    bool bold = false, italic = false;
    FT_F26Dot6 em = 0;
    int cell = 0;
    int ascent = 0;
    bool underline = false;
    int underlineRow = 0;
    int underlineThickness = 1;

    ~Impl()
    {
        for (auto& f : faces) {
            if (f.second.hb) hb_font_destroy(f.second.hb);
            FT_Done_Face(f.second.ft);
        }
        if (library) FT_Done_FreeType(library);
    }

    Face* OpenFile(const FaceFile& file)
    {
        auto f = faces.find(file);
        if (f != faces.end()) return &f->second;
        FT_Face ftFace = nullptr;
        if (FT_New_Face(library, file.path.c_str(), file.index, &ftFace) != 0) return nullptr;
        if (!FT_IS_SCALABLE(ftFace)) {
            FT_Done_Face(ftFace);
            return nullptr;
        }
        Face entry;
        entry.ft = ftFace;
        return &faces.emplace(file, entry).first->second;
    }

    Face* OpenFace(const UIFont& font)
    {
        auto key = std::make_tuple(font.face, bold, italic);
        auto r = resolved.find(key);
        if (r == resolved.end()) {
            FaceFile file;
            if (!FindFaceFile(ToUtf8(font.face), bold, italic, file)) return nullptr;
            r = resolved.emplace(key, file).first;
        }
        return OpenFile(r->second);
    }

    // Sets the face to the current em size (all faces of one text share it,
    // so a borrowed glyph matches the chosen face's letters).
    void Size(Face* f)
    {
        if (f->em == em && f->hb) return;
        FT_Set_Char_Size(f->ft, 0, em, 72, 72);
        if (f->hb) {
            hb_ft_font_changed(f->hb);
        } else {
            f->hb = hb_ft_font_create_referenced(f->ft);
        }
        f->em = em;
    }

    // The em size that gives the face a cell (ascent plus descent, as the
    // platform's own metrics give them) of `cellHeight` pixels.
    void SetCellHeight(Face* f, int cellHeight)
    {
        const fontlookup::CellMetrics m = fontlookup::CellEm(f->ft, cellHeight);
        em = m.em;
        ascent = m.ascent;
        underlineRow = m.underlineRow;
        underlineThickness = m.underlineThickness;
        Size(f);
    }

    // The face that draws the character: the chosen one when it has a
    // glyph, else the one fontconfig finds for it, else the chosen one (its
    // missing-glyph box).
    Face* FaceFor(char32_t c)
    {
        if (FT_Get_Char_Index(face->ft, c) != 0 || c < 0x20) return face;
        const auto key = std::make_tuple(c, bold, italic);
        auto it = fallbacks.find(key);
        if (it == fallbacks.end()) {
            if (fallbacks.size() >= kMaxFallbackEntries) fallbacks.clear();
            // A face already borrowed for this style usually has the
            // neighbours of its first character too (a CJK face, say): asking
            // fontconfig for each character of a script is far slower.
            FaceFile file;
            bool found = false;
            for (const auto& [style, borrowed] : borrowedFaces) {
                if (style != std::make_pair(bold, italic)) continue;
                const auto open = faces.find(borrowed);
                if (open != faces.end() && FT_Get_Char_Index(open->second.ft, c) != 0) {
                    file = borrowed;
                    found = true;
                    break;
                }
            }
            if (!found && FindFallbackFile(c, bold, italic, file)) {
                found = true;
                const auto entry = std::make_pair(std::make_pair(bold, italic), file);
                if (std::find(borrowedFaces.begin(), borrowedFaces.end(), entry) == borrowedFaces.end())
                    borrowedFaces.push_back(entry);
            }
            it = fallbacks.emplace(key, found ? file : FaceFile{}).first;
        }
        if (it->second.path.empty()) return face;
        Face* f = OpenFile(it->second);
        return f ? f : face;
    }

    // The text cut into runs of one face, script and level, in visual
    // order (left to right).
    std::vector<Run> Itemize(const std::u32string& text)
    {
        std::vector<Run> runs;
        if (text.empty()) return runs;
        const std::vector<FriBidiLevel> levels = fontlookup::BidiLevels(text);
        hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
        Face* runFace = nullptr;
        hb_script_t runScript = HB_SCRIPT_COMMON;
        for (size_t i = 0; i < text.size(); ++i) {
            const char32_t c = text[i];
            const bool clings = i > 0 && fontlookup::Clings(c);
            Face* f = clings ? runFace : FaceFor(c);
            hb_script_t script = hb_unicode_script(uf, c);
            const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
            if (!runs.empty() && f == runFace && levels[i] == runs.back().level &&
                (neutral || runScript == HB_SCRIPT_COMMON || script == runScript)) {
                runs.back().end = i + 1;
                if (!neutral && runScript == HB_SCRIPT_COMMON) runs.back().script = runScript = script;
                continue;
            }
            runFace = f;
            runScript = neutral ? HB_SCRIPT_COMMON : script;
            runs.push_back({f, i, i + 1, levels[i], runScript});
        }
        // Reverse every sequence at or above each odd level, highest first.
        int highest = 0, lowestOdd = 255;
        for (const Run& r : runs) {
            highest = std::max(highest, r.level);
            if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
        }
        for (int level = highest; level >= lowestOdd; --level) {
            for (size_t i = 0; i < runs.size();) {
                if (runs[i].level < level) {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < runs.size() && runs[j].level >= level) ++j;
                std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
                i = j;
            }
        }
        return runs;
    }

    // Shapes the whole line: glyphs in visual order and the total advance
    // (26.6).  Each run is shaped with the whole line as its context, so
    // letters join across a change of face.
    int64_t Layout(std::u16string_view text, std::vector<Glyph>* glyphs)
    {
        const std::u32string chars = fontlookup::ToCodePoints(text);
        int64_t pen = 0;
        for (const Run& run : Itemize(chars)) {
            Size(run.face);
            hb_buffer_t* buf = hb_buffer_create();
            hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(chars.data()), static_cast<int>(chars.size()),
                                static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
            hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, run.script);
            hb_buffer_guess_segment_properties(buf);
            hb_shape(run.face->hb, buf, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
            for (unsigned i = 0; i < count; ++i) {
                if (glyphs) glyphs->push_back({run.face, info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
                pen += pos[i].x_advance;
            }
            hb_buffer_destroy(buf);
        }
        return pen;
    }
};

FontRasterizer::FontRasterizer() : impl_(std::make_unique<Impl>())
{
    if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
}

FontRasterizer::~FontRasterizer() = default;

bool FontRasterizer::Select(const UIFont& font)
{
    if (!impl_->library) return false;
    impl_->bold = font.weight >= 700;
    impl_->italic = font.italic;
    Impl::Face* f = impl_->OpenFace(font);
    if (!f) return false;
    impl_->face = f;
    impl_->cell = std::clamp(font.size, 1, CUIPainter::kScratchHeight);
    impl_->underline = font.underline;
    impl_->SetCellHeight(f, impl_->cell);
    return true;
}

int FontRasterizer::CellHeight() const { return impl_->cell; }

int FontRasterizer::AccentRoom()
{
    Impl::Face* f = impl_->face;
    if (!f) return 0;
    const auto known = f->accentRoom.find(impl_->em);
    if (known != f->accentRoom.end()) return known->second;
    // The hinted tops of the tallest accented capitals Latin scripts write,
    // rendered as Draw renders them.
    static constexpr char32_t kProbes[] = {0x00D6, 0x00C5, 0x00C9, 0x00C2, 0x1EBE, 0x01FA};
    impl_->Size(f);
    int top = 0;
    for (char32_t c : kProbes) {
        const FT_UInt index = FT_Get_Char_Index(f->ft, c);
        if (index == 0 || FT_Load_Glyph(f->ft, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) continue;
        if (FT_Render_Glyph(f->ft->glyph, FT_RENDER_MODE_NORMAL) != 0 || f->ft->glyph->bitmap.rows == 0) continue;
        top = std::max(top, f->ft->glyph->bitmap_top);
    }
    // Never more than a cell above the cell.
    const int room = std::clamp(top - impl_->ascent, 0, impl_->cell);
    if (f->accentRoom.size() > 64) f->accentRoom.clear();
    f->accentRoom.emplace(impl_->em, room);
    return room;
}

int FontRasterizer::Measure(std::u16string_view text)
{
    if (!impl_->face || text.empty()) return 0;
    const int64_t advance = impl_->Layout(text, nullptr);
    return static_cast<int>(std::min<int64_t>((std::max<int64_t>(advance, 0) + 63) >> 6, INT32_MAX));
}

void FontRasterizer::Draw(std::u16string_view text, PixelBuffer8& out, int x)
{
    if (!impl_->face || text.empty() || !out.HasPixels()) return;
    std::vector<Impl::Glyph> glyphs;
    const int64_t advance = impl_->Layout(text, &glyphs);
    const int64_t origin = int64_t(x) * 64;
    for (const Impl::Glyph& g : glyphs) {
        FT_Face f = g.face->ft;
        impl_->Size(g.face);
        if (FT_Load_Glyph(f, g.index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0 ||
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bm = f->glyph->bitmap;
        const int gx = static_cast<int>((origin + g.x) >> 6) + f->glyph->bitmap_left;
        const int gy = impl_->ascent - static_cast<int>(g.y >> 6) - f->glyph->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = gy + static_cast<int>(row);
            if (y < -out.rowsAbove || y >= out.height) continue;
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int px = gx + static_cast<int>(col);
                if (px < 0 || px >= out.width || src[col] == 0) continue;
                uint8_t* d = out.At(px, y);
                const uint8_t v = static_cast<uint8_t>(std::min(255, d[0] + src[col]));
                d[0] = d[1] = d[2] = d[3] = v;
            }
        }
    }
    if (impl_->underline) {
        const int x1 = static_cast<int>(std::min<int64_t>((origin + advance + 63) >> 6, out.width));
        for (int t = 0; t < impl_->underlineThickness; ++t) {
            const int y = std::min(impl_->underlineRow + t, out.height - 1);
            if (y < 0) continue;
            for (int px = std::max(x, 0); px < x1; ++px) {
                uint8_t* d = out.At(px, y);
                d[0] = d[1] = d[2] = d[3] = 255;
            }
        }
    }
}
