#include "ui/text/FontRasterizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/WideString.h"

namespace {

// The face file fontconfig chooses for a family, weight and slant.
struct FaceFile {
    std::string path;
    int index = 0;
    bool operator<(const FaceFile& o) const { return std::tie(path, index) < std::tie(o.path, o.index); }
};

bool FindFaceFile(const std::string& family, bool bold, bool italic, FaceFile& out)
{
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Whatever the named face, a sans face is the fallback.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int index = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.path = reinterpret_cast<const char*>(file);
        out.index = index;
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace

struct FontRasterizer::Impl {
    FT_Library library = nullptr;
    std::map<FaceFile, FT_Face> faces;
    std::map<std::tuple<std::u16string, bool, bool>, FaceFile> resolved;

    FT_Face face = nullptr;
    hb_font_t* hbFont = nullptr;
    int cell = 0;
    int ascent = 0;
    bool underline = false;
    int underlineRow = 0;
    int underlineThickness = 1;
    // What the current size was set for.
    FT_Face sizedFace = nullptr;
    int sizedCell = 0;

    ~Impl()
    {
        if (hbFont) hb_font_destroy(hbFont);
        for (auto& f : faces) FT_Done_Face(f.second);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face OpenFace(const UIFont& font)
    {
        bool bold = font.weight >= 700;
        auto key = std::make_tuple(font.face, bold, font.italic);
        auto r = resolved.find(key);
        if (r == resolved.end()) {
            FaceFile file;
            if (!FindFaceFile(ToUtf8(font.face), bold, font.italic, file)) return nullptr;
            r = resolved.emplace(key, file).first;
        }
        auto f = faces.find(r->second);
        if (f != faces.end()) return f->second;
        FT_Face ftFace = nullptr;
        if (FT_New_Face(library, r->second.path.c_str(), r->second.index, &ftFace) != 0) return nullptr;
        faces.emplace(r->second, ftFace);
        return ftFace;
    }

    // Sizes the face so that its cell (ascent plus descent, as the platform's
    // own metrics give them) is `cellHeight` pixels.
    void SetCellHeight(FT_Face f, int cellHeight)
    {
        if (sizedFace == f && sizedCell == cellHeight) return;
        int asc = f->ascender, desc = -f->descender;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            asc = os2->usWinAscent;
            desc = os2->usWinDescent;
        }
        int units = std::max(asc + desc, 1);
        double em = double(cellHeight) * f->units_per_EM / units;
        FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0)), 72, 72);
        ascent = static_cast<int>(std::lround(double(asc) * cellHeight / units));
        double scale = double(cellHeight) / units;
        underlineRow = ascent - static_cast<int>(std::lround(f->underline_position * scale));
        underlineThickness = std::max(1, static_cast<int>(std::lround(f->underline_thickness * scale)));
        if (hbFont && sizedFace == f) {
            hb_ft_font_changed(hbFont);
        } else {
            if (hbFont) hb_font_destroy(hbFont);
            hbFont = hb_ft_font_create_referenced(f);
        }
        sizedFace = f;
        sizedCell = cellHeight;
    }

    hb_buffer_t* Shape(std::u16string_view text)
    {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hbFont, buf, nullptr, 0);
        return buf;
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
    FT_Face f = impl_->OpenFace(font);
    if (!f) return false;
    impl_->face = f;
    impl_->cell = std::clamp(font.size, 1, CUIPainter::kScratchHeight);
    impl_->underline = font.underline;
    impl_->SetCellHeight(f, impl_->cell);
    return true;
}

int FontRasterizer::CellHeight() const { return impl_->cell; }

int FontRasterizer::Measure(std::u16string_view text)
{
    if (!impl_->face || text.empty()) return 0;
    hb_buffer_t* buf = impl_->Shape(text);
    unsigned count = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    int64_t advance = 0;
    for (unsigned i = 0; i < count; ++i) advance += pos[i].x_advance;
    hb_buffer_destroy(buf);
    return static_cast<int>(std::min<int64_t>((std::max<int64_t>(advance, 0) + 63) >> 6, INT32_MAX));
}

void FontRasterizer::Draw(std::u16string_view text, PixelBuffer8& out, int x)
{
    if (!impl_->face || text.empty() || !out.HasPixels()) return;
    FT_Face f = impl_->face;
    hb_buffer_t* buf = impl_->Shape(text);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    int64_t penX = int64_t(x) * 64;
    for (unsigned i = 0; i < count; ++i) {
        if (FT_Load_Glyph(f, info[i].codepoint, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = f->glyph->bitmap;
            int gx = static_cast<int>((penX + pos[i].x_offset) >> 6) + f->glyph->bitmap_left;
            int gy = impl_->ascent - static_cast<int>(pos[i].y_offset >> 6) - f->glyph->bitmap_top;
            for (unsigned row = 0; row < bm.rows; ++row) {
                int y = gy + static_cast<int>(row);
                if (y < 0 || y >= out.height) continue;
                const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
                for (unsigned col = 0; col < bm.width; ++col) {
                    int px = gx + static_cast<int>(col);
                    if (px < 0 || px >= out.width || src[col] == 0) continue;
                    uint8_t* d = out.At(px, y);
                    uint8_t v = static_cast<uint8_t>(std::min(255, d[0] + src[col]));
                    d[0] = d[1] = d[2] = d[3] = v;
                }
            }
        }
        penX += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    if (impl_->underline) {
        int x1 = std::min<int64_t>((penX + 63) >> 6, out.width);
        for (int t = 0; t < impl_->underlineThickness; ++t) {
            int y = std::min(impl_->underlineRow + t, out.height - 1);
            if (y < 0) continue;
            for (int px = std::max(x, 0); px < x1; ++px) {
                uint8_t* d = out.At(px, y);
                d[0] = d[1] = d[2] = d[3] = 255;
            }
        }
    }
}
