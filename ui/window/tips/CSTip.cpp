/*
 * Turns tip text or a copied picture into pixels and paints them into the sprite's back buffer.
 * SetText unescapes, splits and renders the lines at one pixel a unit, which gives the tip its
 * measure, and again at the device density when that is above 1. SetText and SetImage each free
 * what the other left, so one kind of content is held at a time; Draw puts text on the skin and a
 * picture straight into the buffer.
 */
#include "ui/window/tips/CSTip.h"

#include <algorithm>
#include <cstring>

#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

std::u16string UnescapeTipText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (c == u'\\' && (next == u'n' || next == u'r' || next == u'\\')) {
            out.push_back(next == u'n' ? u'\n' : next == u'r' ? u'\r' : u'\\');
            // Steps over the escape's second character, so two backslashes followed by n give one
            // backslash and a plain n, not a line feed.
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::u16string> SplitTipLines(std::u16string_view text, size_t maxUnits)
{
    std::vector<std::u16string> lines;
    // A limit of 0 would keep the piece loop below from advancing.
    maxUnits = std::max<size_t>(maxUnits, 1);
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = std::min(text.find_first_of(u"\r\n", i), text.size());
        // A 10-unit line with a limit of 4 gives pieces of 4, 4 and 2; at a leading break end
        // equals i and no piece is added.
        for (size_t at = i; at < end; at += maxUnits)
            lines.emplace_back(text.substr(at, std::min(maxUnits, end - at)));
        i = end;
        while (i < text.size() && (text[i] == u'\r' || text[i] == u'\n')) ++i;
    }
    return lines;
}

Rect PlaceTipRect(int x, int y, int width, int height, bool toLeft, int windowWidth, int windowHeight)
{
    int left = toLeft ? x - width : x;
    int top = y;
    // The clamp to 0 comes last, so a tip wider than the window starts at its left edge. With
    // width 120 in a window of 800, x = 750 becomes 680.
    left = std::max(0, std::min(left, windowWidth - width));
    top = std::max(0, std::min(top, windowHeight - height));
    return Rect::FromSize(left, top, width, height);
}

int CSTip::OnCreate()
{
    CUIPainter& painter = UIResource().Painter();
    // Loaded into locals and moved in at the end, so a failure leaves the images already held
    // untouched.
    PixelBuffer8 skin, pointer;
    if (!painter.LoadBasicImage(skin, u"tip.png", density) || !painter.LoadBasicImage(pointer, u"tippoint.png", density))
        return 0;
    // A text given before the tip knew its window: made again at its density.
    PixelBuffer8 dense;
    if (density > 1 && textImage.pixels && !text.empty() &&
        !RenderLines(SplitTipLines(literalText ? text : UnescapeTipText(text)), density, dense))
        return 0;
    CriticalLock g(lock);
    tipSkin = std::move(skin);
    pointerSkin = std::move(pointer);
    denseText = std::move(dense);
    kind = 0;  // takes no input
    return 1;
}

int CSTip::ContentWidth() const
{
    CriticalLock g(lock);
    // Measured from textImage, not denseText, so the result stays in units at every density.
    return image.pixels ? image.width : textImage.pixels ? textImage.width : 0;
}

int CSTip::ContentHeight() const
{
    CriticalLock g(lock);
    return image.pixels ? image.height : textImage.pixels ? textImage.height : 0;
}

void CSTip::ClearContent()
{
    CriticalLock g(lock);
    textImage.Free();
    denseText.Free();
    image.Free();
}

bool CSTip::RenderLines(const std::vector<std::u16string>& lines, int density, PixelBuffer8& out)
{
    CUIPainter& painter = UIResource().Painter();
    std::vector<PixelBuffer8> rendered;
    int width = 0, height = 0;
    for (const std::u16string& line : lines) {
        PixelBuffer8 one;
        // A line that cannot be rendered ends the text there: the lines before it are still
        // stacked and the result is not a failure.
        if (!painter.RenderText(line, one, {}, 0, 0, nullptr, density)) break;
        width = std::max(width, one.width);
        height += one.height;
        rendered.push_back(std::move(one));
    }
    out.Free();
    if (rendered.empty()) return true;
    if (!out.Create(width, height)) return false;
    // Narrower lines fill only the left of their rows, so the rest must already be zero.
    std::memset(out.pixels, 0, out.size);
    int y = 0;
    for (const PixelBuffer8& one : rendered) {
        for (int r = 0; r < one.height; ++r)
            std::memcpy(out.Row(y + r), one.Row(r), static_cast<size_t>(one.width) * 4);
        y += one.height;
    }
    return true;
}

bool CSTip::SetText(std::u16string_view newText, bool literal)
{
    // Cut to 1024 units before the comparison below, so an overlong text given again still matches
    // the stored, cut one.
    newText = newText.substr(0, std::min(newText.size(), kTextUnits - 1));
    {
        CriticalLock g(lock);
        if (textImage.pixels && !image.pixels && literal == literalText && newText == text) return true;
    }
    {
        // The window's lock comes before the sprite's, the order in which the render thread takes
        // them; the reverse could deadlock.
        CriticalLock w(window ? window->windowLock : lock);
        CriticalLock g(lock);
        backBuffer.Free();
        textImage.Free();
        denseText.Free();
        image.Free();
        text.assign(newText);
        literalText = literal;
    }

    // Render the lines outside the locks, then stack them.
    const std::vector<std::u16string> lines = SplitTipLines(literal ? std::u16string(newText) : UnescapeTipText(newText));
    PixelBuffer8 stacked, dense;
    if (!RenderLines(lines, 1, stacked)) return false;
    if (!stacked.pixels) return true;
    if (density > 1 && !RenderLines(lines, density, dense)) return false;
    {
        CriticalLock g(lock);
        textImage = std::move(stacked);
        denseText = std::move(dense);
    }
    wholeDirty = 1;
    return true;
}

bool CSTip::SetImage(const PixelBuffer8& picture)
{
    // Copied before anything is freed, so a failed copy leaves the current tip as it was.
    PixelBuffer8 copy;
    if (!picture.pixels || !copy.CopyFrom(picture)) return false;
    CriticalLock w(window ? window->windowLock : lock);
    CriticalLock g(lock);
    backBuffer.Free();
    textImage.Free();
    denseText.Free();
    text.clear();
    image = std::move(copy);
    wholeDirty = 1;
    return true;
}

int CSTip::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    PixelBuffer8& b = backBuffer;
    // In device pixels: `d` a unit.
    const int d = density > 1 ? density : 1;
    if (image.pixels) {
        std::memset(b.pixels, 0, b.size);
        PixelBuffer8 enlarged;
        if (d == 1 || EnlargeImage(image, d, enlarged)) AlphaBlendImage(b, d == 1 ? image : enlarged, 0, 0, 1, 256);
    } else {
        const PixelBuffer8& shownText = d > 1 ? denseText : textImage;
        if (!shownText.pixels) return 0;
        if (!FillNinePatch(b, tipSkin, 0, 0)) std::memset(b.pixels, 0, b.size);
        if (opaque) {
            // Forces alpha to 255 inside a rim of 2 units, 4 pixels at density 2, where the skin's
            // edge keeps its own alpha.
            for (int y = 2 * d; y < b.height - 2 * d; ++y)
                for (int x = 2 * d; x < b.width - 2 * d; ++x) b.At(x, y)[3] = 255;
        }
        // Centred: at density 1 a tip 8 units larger than its text leaves 4 pixels on each side.
        BlendColorThroughMask(b, shownText, (b.width - shownText.width) / 2, (b.height - shownText.height) / 2,
                              kTextColor);
    }
    InvalidateAll();
    return 1;
}

void CSTip::Release(int flag)
{
    {
        CriticalLock g(lock);
        textImage.Free();
        denseText.Free();
        image.Free();
        tipSkin.Free();
        pointerSkin.Free();
    }
    CMessageSprite::Release(flag);
}
