/*
 * Shapes a line of text with HarfBuzz and draws it with FreeType, giving one coverage bitmap per
 * cluster. Create chooses the face and sets the size, oversampling and metrics that all later
 * drawing reads. ShapeLine splits the line into runs, shapes each, groups the glyphs by cluster
 * and has Rasterize draw those it does not find among the drawn ones. Glyphs are drawn enlarged
 * and then averaged down to the final size. Until a Create succeeds, ShapeLine returns nothing.
 */
#include "ui/text/TextLayerFont.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <hb-ft.h>
#include FT_SYNTHESIS_H

#include "core/document/CTextLayer.h"
#include "platform/system/WideString.h"
#include "ui/text/FontFaces.h"
#include "ui/text/FontLookup.h"

using fontlookup::FaceFile;

struct TextLayerFont::Impl {
    using Face = FontFaces::Face;
    using Run = FontFaces::Run;

    FontFaces faces;
    // Null until Create succeeds; ShapeLine tests it.
    Face* face = nullptr;
    std::string familyUsed;
    TextFontRequest request;
    int oversampling = 1;
    int cell = 0;  // drawn cell height: size x oversampling
    fontlookup::CellMetrics metrics;
    // Drawn clusters by face, glyphs and their offsets: typing in a long
    // line shapes the line again but draws only what is new.
    struct Drawn {
        int advance = 0, left = 0;
        PixelBuffer8 coverage;
    };
    std::map<std::string, Drawn> drawn;
    // When the map reaches this size it is emptied as a whole, and the clusters still in use are
    // drawn again.
    static constexpr size_t kMaxDrawn = 8192;

    void Size(Face* f) { FontFaces::Size(f, metrics.em); }

    // Runs of one face, script and level, in drawn order.
    std::vector<Run> Itemize(std::u16string_view line)
    {
        // Maps code points back to UTF-16 units, because ShapeLine uses the run bounds as offsets
        // into the UTF-16 line.
        std::vector<size_t> unitOf;
        const std::u32string chars = fontlookup::ToCodePoints(line, &unitOf);
        return faces.Itemize(chars, &unitOf, line.size(), face, request.bold, request.italic);
    }

    struct Placed {
        Face* face;
        unsigned index;
        int64_t x, y;  // 26.6 from the cluster's pen, y upward
    };

    // Draws the cluster's glyphs into an oversampled canvas and reduces it.
    void Rasterize(const std::vector<Placed>& glyphs, int64_t advance, TextCluster& out)
    {
        const int o = oversampling;
        // The drawn glyph bitmaps, positioned in oversampled pixels from the pen.
        struct Bitmap {
            int x, y, w, h;
            std::vector<uint8_t> pixels;
        };
        std::vector<Bitmap> bitmaps;
        // The ink starts out as the advance, rounded up from 26.6 to whole pixels (130 gives 3),
        // so a blank cluster such as a space still gets its width.
        int inkLeft = 0, inkRight = int((advance + 63) >> 6);
        for (const Placed& g : glyphs) {
            Size(g.face);
            // Embedded bitmaps are refused so that the synthetic bold and slant below have an
            // outline to work on. A glyph that fails to load or render is left out and the rest of
            // the cluster is still drawn.
            if (FT_Load_Glyph(g.face->ft, g.index, FT_LOAD_NO_BITMAP | (request.antialias ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_MONO)) != 0)
                continue;
            FT_GlyphSlot slot = g.face->ft->glyph;
            if (request.bold && !g.face->bold) FT_GlyphSlot_Embolden(slot);
            if (request.italic && !g.face->italic) FT_GlyphSlot_Oblique(slot);
            if (FT_Render_Glyph(slot, request.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) continue;
            const FT_Bitmap& bm = slot->bitmap;
            Bitmap b;
            b.x = int(g.x >> 6) + slot->bitmap_left;
            // FreeType measures upward from the baseline, the canvas downward from its top. With
            // ascent 40, offset 0 and bitmap_top 30 the bitmap starts at row 10.
            b.y = metrics.ascent - int(g.y >> 6) - slot->bitmap_top;
            b.w = int(bm.width);
            b.h = int(bm.rows);
            b.pixels.assign(size_t(b.w) * size_t(b.h), 0);
            for (int r = 0; r < b.h; ++r) {
                // Rows are stepped by pitch, since they may be padded beyond the width.
                const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
                for (int c = 0; c < b.w; ++c) {
                    // Mono bitmaps hold eight pixels a byte, leftmost in the high bit: column 10
                    // is bit 5 of byte 1.
                    const uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0)
                                                                         : src[c];
                    b.pixels[size_t(r) * size_t(b.w) + size_t(c)] = v;
                }
            }
            if (b.w > 0) {
                inkLeft = std::min(inkLeft, b.x);
                inkRight = std::max(inkRight, b.x + b.w);
            }
            bitmaps.push_back(std::move(b));
        }
        // Final pixels: left offset rounded down, right edge rounded up.
        const int left = inkLeft >= 0 ? 0 : -((-inkLeft + o - 1) / o);
        const int right = std::max(1, (inkRight + o - 1) / o);
        const int width = right - left;
        const int height = request.size;
        out.left = left;
        // Rounded to the nearest final pixel: 704 is 11 enlarged pixels, and (11 + 2) / 4 gives 3.
        out.advance = int(((advance >> 6) + o / 2) / o);
        if (!out.coverage.CreateZeroed(width, height)) return;
        const int bigW = width * o, bigH = height * o;
        std::vector<uint16_t> big(size_t(bigW) * size_t(bigH), 0);
        for (const Bitmap& b : bitmaps)
            for (int r = 0; r < b.h; ++r) {
                const int y = b.y + r;
                // The height is fixed by the text size, so ink above or below the cell is cut off
                // here.
                if (y < 0 || y >= bigH) continue;
                for (int c = 0; c < b.w; ++c) {
                    const int x = b.x + c - left * o;
                    if (x < 0 || x >= bigW) continue;
                    uint16_t& d = big[size_t(y) * size_t(bigW) + size_t(x)];
                    // Where glyphs of a cluster overlap, their coverage adds up and stops at 255.
                    d = uint16_t(std::min(255, d + b.pixels[size_t(r) * size_t(b.w) + size_t(c)]));
                }
            }
        const int samples = o * o;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = out.coverage.Row(y);
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                for (int j = 0; j < o; ++j)
                    for (int i = 0; i < o; ++i) sum += big[size_t(y * o + j) * size_t(bigW) + size_t(x * o + i)];
                // The mean of the o x o block: 8 of 16 samples at 255 give 2040 / 16 = 127. All
                // four bytes of the pixel get this value.
                const uint8_t v = uint8_t(sum / samples);
                std::memset(row + 4 * size_t(x), v, 4);
            }
        }
    }
};

// The constructor and destructor are defined in this place because Impl has to be a complete type
// for both.
TextLayerFont::TextLayerFont() : impl_(std::make_unique<Impl>()) {}

TextLayerFont::~TextLayerFont() = default;

// Small text gets the most samples, while the enlarged cell stays below 100 up to size 49: 24 is
// drawn at 96 and 49 at 98. Without antialiasing the factor is 1, so averaging leaves the pixels
// at 0 or 255.
int TextLayerFont::Oversampling(int size, bool antialias)
{
    if (!antialias) return 1;
    if (size < 25) return 4;
    if (size < 50) return 2;
    return 1;
}

bool TextLayerFont::Create(const TextFontRequest& request)
{
    Impl& m = *impl_;
    if (!m.faces.Ready()) return false;
    FaceFile file;
    const std::string family = ToUtf8(request.family.empty() ? DefaultFamily() : request.family);
    if (!fontlookup::FindFaceFile(family, request.bold, request.italic, file)) return false;
    Impl::Face* f = m.faces.Open(file);
    if (!f) return false;
    // The face and settings change only from this point, so a Create that failed above leaves the
    // earlier ones in place.
    m.face = f;
    m.familyUsed = file.family;
    m.request = request;
    m.request.size = std::clamp(request.size, 1, int(TextAttributes::kMaxTextSize));
    m.oversampling = Oversampling(m.request.size, m.request.antialias);
    m.cell = m.request.size * m.oversampling;
    // Has to precede Size, which reads the em from these metrics.
    m.metrics = fontlookup::CellEm(f->ft, m.cell);
    m.faces.ForgetFallbacks();
    // The keys of drawn hold neither size nor style, so clusters of the former settings would be
    // taken for the new ones.
    m.drawn.clear();
    m.Size(f);
    return true;
}

int TextLayerFont::Size() const { return impl_->request.size; }

std::u16string TextLayerFont::FamilyUsed() const { return FromUtf8(impl_->familyUsed); }

std::vector<TextCluster> TextLayerFont::ShapeLine(std::u16string_view line)
{
    Impl& m = *impl_;
    std::vector<TextCluster> out;
    if (!m.face || line.empty()) return out;
    for (const Impl::Run& run : m.Itemize(line)) {
        m.Size(run.face);
        hb_buffer_t* buf = hb_buffer_create();
        // The whole line is passed with the run as a part of it. HarfBuzz then sees the
        // neighbouring characters as context, and cluster values count from the start of the line.
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(line.data()), int(line.size()), unsigned(run.start),
                            int(run.end - run.start));
        hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // A common script is left unset for the guess below, which fills in only what is missing.
        if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buf, run.script);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(run.face->hb, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        // The units each cluster covers: from its value to the next larger
        // value in the run (or the run's end).
        std::vector<unsigned> starts;
        // Cluster values descend in a right-to-left run, so the next glyph does not tell where a
        // cluster ends. For values 4, 2, 2, 0 in a run ending at 6, the sorted starts 0, 2, 4 give
        // each cluster two units.
        for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (unsigned i = 0; i < count;) {
            const unsigned cluster = info[i].cluster;
            std::vector<Impl::Placed> glyphs;
            // The pen restarts at every cluster, so equal clusters get equal keys wherever they
            // stand in the line.
            int64_t pen = 0;
            unsigned j = i;
            for (; j < count && info[j].cluster == cluster; ++j) {
                glyphs.push_back({run.face, info[j].codepoint, pen + pos[j].x_offset, pos[j].y_offset});
                pen += pos[j].x_advance;
            }
            TextCluster c;
            c.start = cluster;
            const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
            c.count = (next == starts.end() ? run.end : *next) - cluster;
            // The key is raw bytes: face pointer, advance, then index and offsets of each glyph.
            // Whatever else comes to affect the drawing must be added here or clear the map.
            std::string key(reinterpret_cast<const char*>(&run.face), sizeof run.face);
            key.append(reinterpret_cast<const char*>(&pen), sizeof pen);
            for (const Impl::Placed& g : glyphs) {
                const int64_t v[3] = {g.index, g.x, g.y};
                key.append(reinterpret_cast<const char*>(v), sizeof v);
            }
            auto hit = m.drawn.find(key);
            if (hit == m.drawn.end()) {
                m.Rasterize(glyphs, pen, c);
                if (m.drawn.size() >= Impl::kMaxDrawn) m.drawn.clear();
                Impl::Drawn d;
                d.advance = c.advance;
                d.left = c.left;
                // The coverage is missing when the canvas could not be created; the advance is
                // kept even then.
                if (c.coverage.HasPixels()) d.coverage.CopyFrom(c.coverage);
                m.drawn.emplace(std::move(key), std::move(d));
            } else {
                c.advance = hit->second.advance;
                c.left = hit->second.left;
                if (hit->second.coverage.HasPixels()) c.coverage.CopyFrom(hit->second.coverage);
            }
            out.push_back(std::move(c));
            i = j;
        }
        hb_buffer_destroy(buf);
    }
    // Clusters are in drawn order, so their start values can run backwards in right-to-left text.
    return out;
}

std::vector<std::u16string> TextLayerFont::Families()
{
    std::vector<std::u16string> out;
    for (const std::string& name : fontlookup::ListFamilies()) out.push_back(FromUtf8(name));
    std::sort(out.begin(), out.end());
    return out;
}

std::u16string TextLayerFont::DefaultFamily()
{
    FaceFile file;
    // If the lookup yields no name, the generic one is returned, so Create always has a family to
    // ask for.
    if (fontlookup::FindFaceFile("sans-serif", false, false, file) && !file.family.empty()) return FromUtf8(file.family);
    return u"sans-serif";
}
