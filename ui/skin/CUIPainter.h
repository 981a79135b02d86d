#pragma once
// The shared drawing object: the skin images every control shares, the skin
// folder lookup, text rendering into coverage images, and the antialiased line
// primitives that use the shared pen.  The stateless primitives (blits, fills,
// frames, gradient lines) and the blend tables are in ui/skin/DrawPrimitives.h.
//
// Text is rendered as a coverage image: every channel of a pixel (B, G, R and
// A) holds the text's coverage 0-255.  Callers paint a colour through it with
// BlendColorThroughMask.  A font's "size" is its cell height in pixels (ascent
// plus descent), which is also the height of a rendered line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/system/Event.h"
#include "ui/skin/DrawPrimitives.h"

// A font chosen by the caller (text layers, titles).
struct UIFont {
    std::u16string face = u"Tahoma";  // any name; fontconfig picks the nearest installed face
    int size = 14;                     // cell height in pixels
    int weight = 400;                  // 700 and above is bold
    bool italic = false;
    bool underline = false;
};

class CUIResource;
class FontRasterizer;

// The images every control shares, of one density: the images of one pixel
// a unit from "basic/", or those of two pixels a unit from "basic/2x/",
// whose images and strip cells are twice as wide and tall (the frame widths
// below are in units).
struct UISkinSet {
    PixelBuffer8 frameImage;       // "frame.png"
    PixelBuffer8 buttonImage;      // "btn.png" (nine-patch)
    PixelBuffer8 roundFrameImage;  // "roundframe.png": dialog, page, list and edit backgrounds
    PixelBuffer8 tabTitleImage;    // "tabtitlebk.png": the tab marker (nine-patch)
    ImageList digitStrip;          // "digi.png", 20-unit coverage frames: 0-9, then '+'
    ImageList smallDigitStrip;     // "smalldigi.png", 5-unit coverage frames: 0-9, then "+"
    ImageList controlStrip;        // the strips of CUIPainter::kControlStrip, one after another
    PixelBuffer8 scrollBarImage;   // "scrollbar.png": vertical bar with 15-unit arrow zones

    void Free();
};

class CUIPainter : public UISkinSet {
public:
    // Widest and tallest text a single rendering produces.
    static constexpr int kScratchWidth = 1024;
    static constexpr int kScratchHeight = 256;
    static constexpr int kDefaultTextSize = 14;

    // The painter takes its program folder from its owner (the global
    // resource object when none is given).
    explicit CUIPainter(CUIResource* owner = nullptr);
    ~CUIPainter();
    CUIPainter(const CUIPainter&) = delete;
    CUIPainter& operator=(const CUIPainter&) = delete;

    // Held for the whole of one text rendering (font choice to result).
    CriticalSection lock;
    // The pen of LineTo; callers set it to start a polyline.
    int penX = 0;
    int penY = 0;

    // ---- Skin images ------------------------------------------------------
    // The images every control shares (the members inherited from
    // UISkinSet) are those of the selected skin set (SkinScale()).
    using SkinSet = UISkinSet;
    // The shared images at `density` pixels a unit (1 or 2; below 1 counts
    // as 1, above 2 as 2): Shared(SkinScale()) is the painter's own members,
    // the other density a second set loaded beside them.  For sprites that
    // draw at device pixels.
    // The other density's set is loaded the first time it is asked for (a
    // window at one density never needs it).
    const SkinSet& Shared(int density) const
    {
        return (density >= 2 ? 2 : 1) == skinScale_ ? static_cast<const SkinSet&>(*this) : OtherSet();
    }

    // The images of the control strip, in order, with their frame widths and
    // the cells the controls use.
    struct StripPart {
        const char16_t* name;
        int frameWidth;
        int firstCell;
        int frames;
    };
    static constexpr StripPart kControlStrip[] = {
        {u"checkbox.png", 20, 0, 4},   // off, on, disabled off, disabled on
        {u"expand.png", 16, 4, 2},     // collapsed, expanded
        {u"ratio.png", 20, 6, 4},      // radio button, as the check box
        {u"indicator.png", 12, 10, 4}, // lower handle, upper handle, value marker, dot
        {u"menuicon.png", 16, 14, 5},  // tick, sub-menu arrow, bullet, copy, paste
        {u"mpanel.png", 40, 19, 2},    // panel item background, highlighted
    };
    enum ControlCell {
        kCellCheckBox = 0,
        kCellCollapsed = 4,
        kCellExpanded = 5,
        kCellRadio = 6,
        kCellLowerHandle = 10,
        kCellUpperHandle = 11,
        kCellValueMarker = 12,
        kCellMenuIcons = 14,
        kCellPanelItem = 19,
    };

    // Loads the shared images of the selected set from "basic/" (or
    // "basic/2x/") in the order above, then the set of the other density
    // beside them.  An image of the 2x set whose file is missing is the 1x
    // image enlarged.  1, or 0 at the first image that fails.
    int LoadSkinImages();
    void FreeSkinImages();
    // A control's own skin image: "skin/<name>" (a user's skin), else
    // "basic/<name>".  1 or 0.
    int LoadSkinImage(PixelBuffer8& out, std::u16string_view name) const;
    // The same for a strip of frames; appended to `out`.  1 or 0.
    int LoadSkinStrip(ImageList& out, std::u16string_view name, int frameWidth) const;
    // The same at `density` pixels a unit, whichever set is selected: at 2
    // "skin/2x/<name>", else "basic/2x/<name>", else the 1x image enlarged;
    // at 1 (or below) as the set of scale 1.  A strip's frame width is in
    // units.  1 or 0.
    int LoadSkinImage(PixelBuffer8& out, std::u16string_view name, int density) const;
    int LoadSkinStrip(ImageList& out, std::u16string_view name, int frameWidthUnits, int density) const;
    // An image of the program's own set only (no user skin) at `density`
    // pixels a unit: "basic/2x/<name>", else "basic/<name>" enlarged; at 1
    // (or below) "basic/<name>".  1 or 0.
    int LoadBasicImage(PixelBuffer8& out, std::u16string_view name, int density) const;

    // Paths of a skin image: "<program folder>skin/<name>" and
    // "<program folder>basic/<name>"; in the high-density set (skin scale 2)
    // "skin/2x/<name>" and "basic/2x/<name>".
    std::u16string GetSkinPath(std::u16string_view name) const;
    std::u16string GetBasicPath(std::u16string_view name) const;
    // The same in the set of the given scale (1 or 2), whichever is selected:
    // for sprites that draw at device pixels.
    std::u16string GetSkinPath(std::u16string_view name, int scale) const;
    std::u16string GetBasicPath(std::u16string_view name, int scale) const;

    // Pixels per unit of the skin set the images come from: 1, or 2 for the
    // set drawn for high-density screens, whose images (and strip cells) are
    // twice as wide and tall.  Strip frame widths are given in units and
    // multiplied by it.  CUIResource::SelectSkinSet chooses it.
    int SkinScale() const { return skinScale_; }
    void SetSkinScale(int scale) { skinScale_ = scale == 2 ? 2 : 1; }

    // ---- Text -------------------------------------------------------------
    // One line of text at the given face (empty: "Tahoma") and size (0 or
    // less: 14).  A text that reaches the width limit (0 or less: no limit;
    // never more than 1024) is redone at size 12 when its size is above 14,
    // else cut to a prefix followed by ".." narrower than the limit (*cut set
    // to 1).  An empty text gives a transparent image 1 pixel wide.  1, or 0
    // when the image cannot be allocated.
    // With a density above 1 (a sprite that draws at device pixels) size and
    // width limit stay in units and the image comes at `density` pixels a
    // unit: the text rasterised at that multiple of its size.
    int RenderText(std::u16string_view text, PixelBuffer8& out, std::u16string_view face = {}, int size = 0,
                   int widthLimit = 0, int* cut = nullptr, int density = 1);
    // Same with a font given by the caller: no retry at a smaller size, no
    // cut flag; italic text gets a third more room and bold text one unit a
    // character.  Density as for RenderText (the font's size in units).
    int RenderTextWithFont(const UIFont& font, std::u16string_view text, PixelBuffer8& out, int widthLimit = 0,
                           int density = 1);
    // Several lines into one coverage image.  The text is unescaped first
    // (UnescapeText); lines end at CR or LF (runs of line breaks count as one);
    // with a wrap width, lines are broken after break characters.  Lines are
    // stacked left-aligned.  1, or 0 when an image cannot be allocated.
    // Density as for RenderText: the lines break where they do at density 1
    // (wrap width and size in units) and the image has `density` pixels a
    // unit.
    int RenderMultilineText(PixelBuffer8& out, std::u16string_view text, int wrapWidth = 0, int size = 0,
                            int density = 1);
    // Width in units of one line at the given face and size (no limit).
    int MeasureText(std::u16string_view text, std::u16string_view face = {}, int size = 0);

    // ---- Lines ------------------------------------------------------------
    // Antialiased line from the pen to (x, y), width in tenths of a pixel;
    // mode 1 draws 4-pixel dashes alternating the colour and black.  The pen
    // moves to (x, y).
    void LineTo(PixelBuffer8& dest, uint32_t color, int widthTenths, int mode, int alpha, int x, int y);
    // The four sides of a rectangle with LineTo, alpha 255.
    void DrawRectangle(PixelBuffer8& dest, uint32_t color, int widthTenths, int mode, int left, int top, int right,
                       int bottom);
    // A one-pixel ellipse inside the rectangle.
    void DrawEllipse(PixelBuffer8& dest, uint32_t color, int left, int top, int right, int bottom);

private:
    int RenderLine(std::u16string_view face, int size, std::u16string_view text, PixelBuffer8& out, int widthLimit,
                   int* cut, int density = 1);
    int RenderMultilinePieces(PixelBuffer8& out, std::u16string_view text, int wrapWidth, int size, int density);
    // Loads `set` at the density from "basic/" or "basic/2x/"; an image
    // whose file is missing is enlarged from `unitSet` when one is given.
    int LoadSharedSet(SkinSet& set, int density, const SkinSet* unitSet) const;

    CUIResource* owner_;
    const SkinSet& OtherSet() const;
    // The shared images of the density not selected, loaded on first use.
    mutable SkinSet otherSet_;
    mutable bool otherSetLoaded_ = false;
    bool otherSetDue_ = false;  // between LoadSkinImages and FreeSkinImages
    mutable CriticalSection otherSetLock_;
    std::unique_ptr<FontRasterizer> fonts_;
    int skinScale_ = 1;
};

// Undoes the escapes of a multi-line text: "\\" gives a backslash, "\n" a line
// feed, "\r" a carriage return, a backslash before any other character a
// blank (both consumed); a backslash at the very end ends the text.
std::u16string UnescapeText(std::u16string_view text);

// True for the characters after which a wrapped line may break: blank and
// control codes, ':' to '@', '[' to '`', '{' to '~', and every code above 512.
bool IsBreakCharacter(char16_t c);
