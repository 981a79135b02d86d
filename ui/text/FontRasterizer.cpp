/*
 * Measures and draws single lines of text with the font chosen last. Select resolves the font to a
 * face and stores its em size and cell metrics; Measure, AccentRoom and Draw then work from that
 * state and do nothing useful until a Select has succeeded. Measure and Draw share one Layout,
 * which splits the text into runs, shapes them and sums the advances, so a measured width agrees
 * with what is drawn. Positions stay in 26.6 fixed point until the last step to pixels.
 */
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
#include <hb-ft.h>
#include <hb.h>

#include "platform/system/WideString.h"
#include "ui/text/FontFaces.h"
#include "ui/text/FontLookup.h"

namespace {

using fontlookup::FaceFile;
using fontlookup::FindFaceFile;
using fontlookup::InitFontconfig;

}  // namespace

// The static starts the thread on the first call only. The async policy matters: a deferred task
// would run only when somebody waited for its result, and nothing here does.
void StartFontconfigInit()
{
    // Waited for at exit by the future's end, never left running.
    static std::future<void> reading = std::async(std::launch::async, [] { InitFontconfig(); });
}

// Holds caches that outlive a change of font, and the fields of the current font, which Select
// overwrites.
struct FontRasterizer::Impl {
    using Face = FontFaces::Face;
    using Run = FontFaces::Run;
    // The index is a glyph number of this very face, not a character, so the two must stay
    // together.
    struct Glyph {
        Face* face;
        unsigned index;
        int64_t x;  // 26.6, pen position plus offset
        int64_t y;  // 26.6 offset upward
    };

    FontFaces faces;
    std::map<std::tuple<std::u16string, bool, bool>, FaceFile> resolved;
    // Rows above the cell the accented capitals take, by face and em size.
    std::map<std::pair<const Face*, FT_F26Dot6>, int> accentRoom;

    Face* face = nullptr;
    bool bold = false, italic = false;
    FT_F26Dot6 em = 0;
    int cell = 0;
    int ascent = 0;
    bool underline = false;
    int underlineRow = 0;
    int underlineThickness = 1;

    // Reads the members `bold` and `italic`, so Select sets them first. Size is not part of the
    // key because one file serves every size. A failed lookup is not remembered and is tried again
    // next time.
    Face* OpenFace(const UIFont& font)
    {
        auto key = std::make_tuple(font.face, bold, italic);
        auto r = resolved.find(key);
        if (r == resolved.end()) {
            FaceFile file;
            if (!FindFaceFile(ToUtf8(font.face), bold, italic, file)) return nullptr;
            r = resolved.emplace(key, file).first;
        }
        return faces.Open(r->second);
    }

    // Sets the face to the current em size (all faces of one text share it,
    // so a borrowed glyph matches the chosen face's letters).
    void Size(Face* f) { FontFaces::Size(f, em); }

    // The em size that gives the face a cell (ascent plus descent, as the
    // platform's own metrics give them) of `cellHeight` pixels.
    void SetCellHeight(Face* f, int cellHeight)
    {
        const fontlookup::CellMetrics m = fontlookup::CellEm(f->ft, cellHeight);
        em = m.em;
        ascent = m.ascent;
        underlineRow = m.underlineRow;
        underlineThickness = m.underlineThickness;
        // Must follow the assignment of `em`, which Size reads.
        Size(f);
    }

    // Shapes the whole line: glyphs in visual order and the total advance
    // (26.6).  Each run is shaped with the whole line as its context, so
    // letters join across a change of face.
    int64_t Layout(std::u16string_view text, std::vector<Glyph>* glyphs)
    {
        const std::u32string chars = fontlookup::ToCodePoints(text);
        int64_t pen = 0;
        for (const Run& run : faces.Itemize(chars, nullptr, chars.size(), face, bold, italic)) {
            // A face may still carry the size of another font that used it, so it is set again
            // before shaping.
            Size(run.face);
            hb_buffer_t* buf = hb_buffer_create();
            hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(chars.data()), static_cast<int>(chars.size()),
                                static_cast<unsigned>(run.start), static_cast<int>(run.end - run.start));
            // Odd levels run right to left. HarfBuzz returns such glyphs in visual order as well,
            // so the pen can simply move on to the right.
            hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, run.script);
            // Fills in only what is still unset: the language, and the script of a run that has
            // just common characters.
            hb_buffer_guess_segment_properties(buf);
            hb_shape(run.face->hb, buf, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
            for (unsigned i = 0; i < count; ++i) {
                // The offsets shift this glyph alone; only the advance moves the pen.
                if (glyphs) glyphs->push_back({run.face, info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
                pen += pos[i].x_advance;
            }
            hb_buffer_destroy(buf);
        }
        return pen;
    }
};

FontRasterizer::FontRasterizer() : impl_(std::make_unique<Impl>()) {}

FontRasterizer::~FontRasterizer() = default;

bool FontRasterizer::Select(const UIFont& font)
{
    if (!impl_->faces.Ready()) return false;
    impl_->bold = font.weight >= 700;
    impl_->italic = font.italic;
    Impl::Face* f = impl_->OpenFace(font);
    if (!f) return false;
    impl_->face = f;
    // Keeps the cell at one row or more and within the painter's scratch height.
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
    // The face's address is part of the key, so a Face must stay in place as long as this cache is
    // used. The em size belongs to it because hinting makes the tops differ from size to size.
    const auto key = std::make_pair(static_cast<const Impl::Face*>(f), impl_->em);
    const auto known = impl_->accentRoom.find(key);
    if (known != impl_->accentRoom.end()) return known->second;
    // The hinted tops of the tallest accented capitals Latin scripts write,
    // rendered as Draw renders them.
    static constexpr char32_t kProbes[] = {0x00D6, 0x00C5, 0x00C9, 0x00C2, 0x1EBE, 0x01FA};
    impl_->Size(f);
    int top = 0;
    for (char32_t c : kProbes) {
        const FT_UInt index = FT_Get_Char_Index(f->ft, c);
        // Index 0 is the missing-glyph box, whose height says nothing about accents.
        if (index == 0 || FT_Load_Glyph(f->ft, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) continue;
        if (FT_Render_Glyph(f->ft->glyph, FT_RENDER_MODE_NORMAL) != 0 || f->ft->glyph->bitmap.rows == 0) continue;
        // bitmap_top counts rows from the baseline up: a top of 19 over an ascent of 16 gives a
        // room of 3, a top of 14 gives 0.
        top = std::max(top, f->ft->glyph->bitmap_top);
    }
    // Never more than a cell above the cell.
    const int room = std::clamp(top - impl_->ascent, 0, impl_->cell);
    // Bounds the cache by emptying it whole; the cost is only that rooms are worked out again.
    if (impl_->accentRoom.size() > 256) impl_->accentRoom.clear();
    impl_->accentRoom.emplace(key, room);
    return room;
}

int FontRasterizer::Measure(std::u16string_view text)
{
    if (!impl_->face || text.empty()) return 0;
    const int64_t advance = impl_->Layout(text, nullptr);
    // Rounds up to whole pixels: 640 gives 10 and 645 gives 11. A negative advance counts as 0.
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
        // Glyphs of one line can come from several faces, and each has to be at the current size
        // when it is loaded.
        impl_->Size(g.face);
        if (FT_Load_Glyph(f, g.index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0 ||
            FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        // The face has a single glyph slot that the next load overwrites, so the bitmap is used up
        // within this pass. A glyph that failed above leaves its gap, since positions are already
        // fixed.
        const FT_Bitmap& bm = f->glyph->bitmap;
        // Rounds down to a whole pixel: x 5 is 320, plus a glyph at 100 makes 420, which is column
        // 6 before the bitmap's own left bearing.
        const int gx = static_cast<int>((origin + g.x) >> 6) + f->glyph->bitmap_left;
        // Offsets and bitmap_top point up, rows count down: ascent 16 and a top of 12 put the
        // first row at 4.
        const int gy = impl_->ascent - static_cast<int>(g.y >> 6) - f->glyph->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const int y = gy + static_cast<int>(row);
            if (y < -out.rowsAbove || y >= out.height) continue;
            // Rows are `pitch` bytes apart, which can be more than the width.
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                const int px = gx + static_cast<int>(col);
                if (px < 0 || px >= out.width || src[col] == 0) continue;
                uint8_t* d = out.At(px, y);
                // Overlapping glyphs add up but stop at full coverage: 200 plus 100 gives 255,
                // where a plain byte would wrap to 44.
                const uint8_t v = static_cast<uint8_t>(std::min(255, d[0] + src[col]));
                d[0] = d[1] = d[2] = d[3] = v;
            }
        }
    }
    if (impl_->underline) {
        const int x1 = static_cast<int>(std::min<int64_t>((origin + advance + 63) >> 6, out.width));
        for (int t = 0; t < impl_->underlineThickness; ++t) {
            // An underline too low for the image is held on its last row instead of vanishing;
            // with height 20, rows 19, 20 and 21 all become 19.
            const int y = std::min(impl_->underlineRow + t, out.height - 1);
            if (y < 0) continue;
            for (int px = std::max(x, 0); px < x1; ++px) {
                uint8_t* d = out.At(px, y);
                d[0] = d[1] = d[2] = d[3] = 255;
            }
        }
    }
}
