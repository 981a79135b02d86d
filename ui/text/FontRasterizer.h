#pragma once
// The font back end of CUIPainter: faces found through fontconfig, shaped with
// HarfBuzz and rasterised with FreeType into coverage images.  Not locked:
// CUIPainter holds its lock around every use.
#include <memory>
#include <string_view>

#include "ui/skin/CUIPainter.h"

// Reads fontconfig's configuration and font caches on a thread of its own
// (once): the program starts it first thing, so the first text it draws
// does not wait for that.  Never needed: the first lookup reads them
// otherwise (or waits for this thread).
void StartFontconfigInit();

class FontRasterizer {
public:
    FontRasterizer();
    ~FontRasterizer();
    FontRasterizer(const FontRasterizer&) = delete;
    FontRasterizer& operator=(const FontRasterizer&) = delete;

    // Makes the font current (cached by face, size, weight and slant).  false
    // when no face could be loaded at all.
    bool Select(const UIFont& font);
    // Cell height in pixels of the current font.
    int CellHeight() const;
    // Rows above the cell's top the current font's accented capitals reach
    // ("Ö", "Å", "Ế"; 0 when they fit in the cell): a line image keeps that
    // many rows above its first row (PixelBuffer8::rowsAbove).
    int AccentRoom();
    // Width in pixels of the text's advances with the current font.
    int Measure(std::u16string_view text);
    // Adds the text's coverage into every channel of `out`, starting at
    // column x on the top of the cell (row 0).  Ink above the cell goes into
    // the rows `out` keeps above its first row; pixels outside `out` and
    // those rows are skipped.
    void Draw(std::u16string_view text, PixelBuffer8& out, int x);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
