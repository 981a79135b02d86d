/*
 * Turns the text of a layer into pixels in three steps that have to run in order: shaping makes
 * glyphs without positions, layout fills in their boxes and yields the lines and size, and
 * rendering copies coverage to wherever the boxes say. The glyph vector carries the state between
 * the steps. The caret helpers work on the same glyphs and lines, in unit offsets of the whole
 * text.
 */
#include "editor/tools/text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/codec/ImageFile.h"

std::vector<TextGlyph> ShapeTextGlyphs(TextLayerFont& font, std::u16string_view text, bool underline,
                                       TextLineCache* cache)
{
    std::vector<TextGlyph> glyphs;
    size_t lineStart = 0;
    // Running one step past the end closes the last line without a break glyph. CR and LF each
    // count as a break, so a CR LF pair yields two.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsTextBreak(text[i])) continue;
        const std::u16string line(text.substr(lineStart, i - lineStart));
        std::vector<TextCluster> shaped;
        const std::vector<TextCluster>* clusters = nullptr;
        if (cache) {
            auto it = cache->find(line);
            if (it == cache->end()) it = cache->emplace(line, font.ShapeLine(line)).first;
            clusters = &it->second;
        } else {
            shaped = font.ShapeLine(line);
            clusters = &shaped;
        }
        for (const TextCluster& c : *clusters) {
            TextGlyph g;
            // Cluster starts count from their line, so a cached line stays usable when edits above
            // move it; lineStart makes them offsets of the whole text.
            g.start = lineStart + c.start;
            g.count = c.count;
            g.advance = c.advance;
            g.left = c.left;
            if (c.coverage.HasPixels() && g.image.CopyFrom(c.coverage) && underline)
                std::memset(g.image.Row(g.image.height - 1), 255, size_t(g.image.width) * 4);
            glyphs.push_back(std::move(g));
        }
        if (i < text.size()) {
            TextGlyph b;
            b.start = i;
            b.count = 1;
            b.printable = 0;
            glyphs.push_back(std::move(b));
        }
        lineStart = i + 1;
    }
    return glyphs;
}

TextLayoutResult LayoutTextGlyphs(std::vector<TextGlyph>& glyphs, int size, int lineSpacing, int alignment)
{
    TextLayoutResult r;
    int x = 0, y = 0, lh = 0, s = 0;
    size_t unitStart = 0;
    const int count = int(glyphs.size());
    for (int i = 0; i < count; ++i) {
        TextGlyph& g = glyphs[size_t(i)];
        if (g.printable) {
            if (!g.image.HasPixels()) continue;
            const int w = g.image.width, h = g.image.height;
            g.box = Rect(x + g.left, y, x + g.left + w, y + h);
            x += g.advance;
            lh = std::max(lh, h);
            // box.right counts too, because an image may reach beyond the pen's advance.
            r.width = std::max({r.width, x, g.box.right});
            r.height = std::max(r.height, y + lh);
            continue;
        }
        g.box = Rect(x, y, x, y + size);
        const int v = lh ? lh : size;
        // With a line height of 20 and a spacing of 50, the next line starts 20 * 50 / 100 + 20 =
        // 30 lower. A line that drew nothing uses size as its height.
        y = y + v * lineSpacing / 100 + v;
        x = 0;
        lh = 0;
        // Reserves one text size below the break, so a still empty next line already has room.
        r.height = std::max(r.height, y + size);
        r.lines.push_back({s, i, unitStart, g.start});
        s = i + 1;
        unitStart = g.start + g.count;
    }
    size_t end = unitStart;
    // Glyphs stand in drawn order, which need not be text order, so the largest end is searched.
    // With no glyph after the last break, the line ends where it starts.
    for (int i = s; i < count; ++i) end = std::max(end, glyphs[size_t(i)].start + glyphs[size_t(i)].count);
    r.lines.push_back({s, count - 1, unitStart, end});
    // Images stop at the program's largest side; what lies beyond is not drawn.
    r.width = std::min(r.width, kMaxImageSide);
    r.height = std::min(r.height, kMaxImageSide);
    if (alignment != 0) {
        for (const TextLine& line : r.lines) {
            int firstPrintable = -1, lastPrintable = -1;
            for (int i = line.first; i <= line.last; ++i)
                if (glyphs[size_t(i)].printable) {
                    if (firstPrintable < 0) firstPrintable = i;
                    lastPrintable = i;
                }
            if (firstPrintable < 0) continue;
            const int left = glyphs[size_t(firstPrintable)].box.left;
            const int right = glyphs[size_t(lastPrintable)].box.right;
            // In a width of 100, a line from 0 to 60 moves by 20 when centred and by 40 when
            // right-aligned.
            const int shift = alignment == 1 ? (left + r.width - right) / 2 : left + r.width - right;
            for (int i = line.first; i <= line.last; ++i) {
                Rect& b = glyphs[size_t(i)].box;
                b = Rect(b.left + shift, b.top, b.right + shift, b.bottom);
            }
        }
    }
    return r;
}

const std::array<uint16_t, 256>& TextAlphaTable()
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        // Coverage 64, about a quarter, gives roughly half of full alpha; 0 and 255 stay at the
        // two ends.
        for (int c = 0; c < 256; ++c) t[size_t(c)] = uint16_t(std::sqrt(c / 255.0) * 65535.0);
        return t;
    }();
    return table;
}

int RenderTextImage(const std::vector<TextGlyph>& glyphs, int width, int height, const uint16_t colour[3],
                    PixelBuffer16& out)
{
    if (!out.CreateZeroed(width, height)) return 0;
    const auto& alpha = TextAlphaTable();
    for (const TextGlyph& g : glyphs) {
        if (!g.printable || !g.image.HasPixels()) continue;
        for (int j = 0; j < g.image.height; ++j) {
            const int y = g.box.top + j;
            if (y < 0 || y >= height) continue;
            const uint8_t* src = g.image.Row(j);
            uint16_t* dst = out.Row(y);
            for (int i = 0; i < g.image.width; ++i) {
                const uint8_t c = src[4 * size_t(i) + 1];
                const int x = g.box.left + i;
                // Uncovered pixels are skipped so that a glyph's empty margin does not erase a
                // neighbour it overlaps. Where both cover a pixel, the later glyph's alpha
                // replaces the earlier one.
                if (c == 0 || x < 0 || x >= width) continue;
                uint16_t* p = dst + 4 * size_t(x);
                p[0] = colour[0];
                p[1] = colour[1];
                p[2] = colour[2];
                p[3] = alpha[c];
            }
        }
    }
    return 1;
}

std::vector<size_t> CaretStops(const std::vector<TextGlyph>& glyphs, size_t textUnits)
{
    std::vector<size_t> stops{0, textUnits};
    for (const TextGlyph& g : glyphs) stops.push_back(g.start);
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    return stops;
}

int LineOfCaret(const std::vector<TextLine>& lines, size_t caret)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (caret >= lines[i].unitStart && caret <= lines[i].unitEnd) return int(i);
    return lines.empty() ? -1 : int(lines.size()) - 1;
}
