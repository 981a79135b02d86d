#pragma once
// The render window's tooltip layer: a few lines of text on the "tip.png"
// skin, or a copied picture shown as it is.  The window sizes, places and
// shows it (WindowTip: ShowText / ShowImage / Hide); it takes no
// input.  It draws at the window's device density; its sizes stay in units.
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMessageSprite.h"

class CSTip : public CMessageSprite {
public:
    static constexpr size_t kTextUnits = 1025;   // with the terminator
    static constexpr size_t kLineUnits = 1023;
    static constexpr uint32_t kTextColor = 0xEBEBEB;
    static constexpr int kPadding = 8;           // the tip is this much larger than its text

    bool DrawsAtDeviceDensity() const override { return true; }
    // Loads "tip.png" and "tippoint.png" from the basic folder (either
    // missing fails) at the sprite's density and clears the kind bits.
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    void Release(int flag) override;

    // Renders the text's lines into the text image (escapes resolved unless
    // `literal`).  false only when the stacked image cannot be made; an
    // empty text leaves no image and gives true.
    bool SetText(std::u16string_view text, bool literal = false);
    // Shows a copy of the picture instead of text.  false when it cannot be
    // copied.
    bool SetImage(const PixelBuffer8& picture);
    // Frees the text image and the picture.
    void ClearContent();

    // Size in units of what the tip shows (text image or picture); 0 x 0
    // when nothing.
    int ContentWidth() const;
    int ContentHeight() const;
    bool HasContent() const { return ContentWidth() > 0; }

    PixelBuffer8 tipSkin;      // at the sprite's density
    PixelBuffer8 pointerSkin;  // at the sprite's density
    std::u16string text;  // as given (at most kTextUnits - 1 units)
    bool literalText = false;
    PixelBuffer8 textImage;   // one pixel a unit: the tip's measure
    PixelBuffer8 denseText;   // the same at the sprite's density, when above 1
    PixelBuffer8 image;       // one pixel a unit, enlarged as it is drawn
    int opaque = 0;  // the window's owner may ask for an opaque inside

private:
    // The lines stacked into one coverage image at a density; an empty
    // image when there are none.  false when it cannot be made.
    static bool RenderLines(const std::vector<std::u16string>& lines, int density, PixelBuffer8& out);
};

// Undoes the escapes that the program's own texts use: "\n" a line feed,
// "\r" a carriage return, "\\" one backslash.  Any other backslash, also one
// at the very end, stays as it is: file names may hold backslashes.
std::u16string UnescapeTipText(std::u16string_view text);

// The lines of a tip text: split at CR and LF (a run of breaks is one
// break; empty lines vanish), each at most `maxUnits` long.
std::vector<std::u16string> SplitTipLines(std::u16string_view text, size_t maxUnits = CSTip::kLineUnits);

// Where a tip of the given size goes for the point (x, y) in a window of
// the given logical size: left of x when `toLeft`, then moved left or up so
// that its right and bottom edges are inside, and never beyond the top-left
// corner.
Rect PlaceTipRect(int x, int y, int width, int height, bool toLeft, int windowWidth, int windowHeight);
