/*
 * Renders a tab's caption text and optional icon into pictures, and paints the panel behind a main
 * page. SetCaption only stores text, so RenderCaption must run afterwards for the pictures to
 * follow; Create does so once the sprite exists. The unit-size and dense pictures are built in
 * locals and published together under `lock`, the lock under which Release frees them.
 */
#include "ui/controls/CSTabPage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/DenseControls.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"

namespace {
constexpr std::u16string_view kIconPrefix = u"icon:[";
constexpr size_t kMaxIconName = 31;
constexpr int kIconGap = 5;
constexpr int kTextLimit = 168;
constexpr uint8_t kTextGrey = 235;
}  // namespace

CSTabPage::CSTabPage(const char16_t* text)
{
    kind = SPK_INPUT | 1;
    SetCaption(text);
}

void CSTabPage::SetCaption(const char16_t* text) { CopyStringTruncated(caption, kCaptionUnits, text ? text : u""); }

int CSTabPage::Create(CSprite* parentSprite, CRenderWindow* win, int spriteId, int left, int top, int right,
                      int bottom, int zLevel)
{
    // The sprite comes first because RenderCaption reads `parent` for the density. A caption that
    // cannot be rendered, an empty one included, makes the whole creation fail.
    return CSprite::Create(parentSprite, win, spriteId, zLevel, Rect(left, top, right, bottom)) && RenderCaption();
}

namespace {

// Icon and text side by side (the gap in units times the density), the text's
// coverage in grey 235.  1 or 0.
int JoinCaption(const PixelBuffer8& icon, const PixelBuffer8& textImage, int density, PixelBuffer8& out)
{
    const bool haveIcon = icon.pixels != nullptr, haveText = textImage.pixels != nullptr;
    // With a 16 wide icon the text starts at 16 + 5 = 21; at density 2, with a 32 wide icon, at 32
    // + 10 = 42.
    const int textX = haveIcon ? icon.width + kIconGap * density : 0;
    const int w = haveIcon && haveText ? textX + textImage.width : haveIcon ? icon.width : textImage.width;
    const int h = std::max(haveIcon ? icon.height : 0, haveText ? textImage.height : 0);
    // The text's rows above its cell (accents of capitals) stay above the caption.
    const int above = haveText ? textImage.rowsAbove : 0;
    if (!out.CreateWithRowsAbove(w, h, above)) return 0;
    for (int y = -above; y < h; ++y) {
        uint8_t* row = out.Row(y);
        if (haveIcon && y >= 0 && y < icon.height) std::memcpy(row, icon.Row(y), size_t(icon.width) * 4);
        if (haveText && y < textImage.height) {
            const uint8_t* t = textImage.Row(y);
            for (int x = 0; x < textImage.width; ++x) {
                uint8_t* d = row + size_t(textX + x) * 4;
                d[0] = d[1] = d[2] = kTextGrey;
                // The third byte of a text pixel becomes alpha while the colour stays constant: a
                // value of 128 gives 235, 235, 235 at alpha 128, not multiplied in.
                d[3] = t[4 * x + 2];
            }
        }
    }
    return 1;
}

}  // namespace

// Splits the caption into icon name and text, renders both and joins them. Each failure returns
// before the members are touched, so the previous pictures stay in place.
int CSTabPage::RenderCaption()
{
    std::u16string_view text(caption);
    PixelBuffer8 icon, textImage;
    std::u16string iconName;
    if (text.substr(0, kIconPrefix.size()) == kIconPrefix) {
        const size_t close = text.find(u']', kIconPrefix.size());
        // An opening prefix without its bracket is a failure; it is not shown as plain text.
        if (close == std::u16string_view::npos) return 0;
        // Only the name is cut to 31 units. The text still resumes after the real bracket, so
        // "icon:[home]Album" yields "home" and "Album".
        iconName = text.substr(kIconPrefix.size(), std::min(close - kIconPrefix.size(), kMaxIconName));
        if (!LoadControlIcon(icon, iconName.c_str())) return 0;
        text = text.substr(close + 1);
    }
    const bool haveIcon = icon.pixels != nullptr;
    // The icon's width comes off the text's limit: a 16 wide icon leaves 152. The dense pass uses
    // this same limit in units and passes the density separately.
    const int limit = kTextLimit - (haveIcon ? icon.width : 0);
    CUIPainter& painter = UIResource().Painter();
    if (!text.empty() && !painter.RenderText(text, textImage, {}, kCaptionSize, limit)) return 0;
    if (!haveIcon && !textImage.pixels) return 0;
    PixelBuffer8 out, dense;
    if (!JoinCaption(icon, textImage, 1, out)) return 0;
    // The frame that draws the caption may draw at device pixels.
    const int d = parent && parent->density > 1 ? parent->density : 1;
    if (d > 1) {
        PixelBuffer8 denseIcon, denseText;
        MakeDenseImage(icon, iconName.c_str(), d, denseIcon);
        if (!text.empty() && !painter.RenderText(text, denseText, {}, kCaptionSize, limit, nullptr, d)) return 0;
        if (!JoinCaption(denseIcon, denseText, d, dense)) return 0;
    }
    // Only the moves need the lock, not the slow rendering. At density 1 `dense` is empty, which
    // also drops a dense picture left from an earlier density.
    CriticalLock g(lock);
    captionImage = std::move(out);
    denseCaption = std::move(dense);
    return 1;
}

void CSTabPage::Release(int flag)
{
    {
        CriticalLock g(lock);
        captionImage.Free();
        denseCaption.Free();
    }
    CSprite::Release(flag);
}

int CSTabPage::DrawPanel()
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // A page that draws at device pixels has its edge `density` times lower.
    const int top = kPanelTop * (density > 1 ? density : 1);
    // The strip above the edge is written with alpha 0, the rest with 255. The edge is at row 7
    // for density 1 and row 14 for density 2.
    FillRect(backBuffer, 0, 0, backBuffer.width, top, 0, 0);
    FillRect(backBuffer, 0, top, backBuffer.width, backBuffer.height, kPanelColour, 255);
    InvalidateAll();
    return 1;
}
