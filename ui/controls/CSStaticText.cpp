/*
 * Turns a text into finished pictures when it is set, so that drawing only has to blend one of
 * them onto the cleared back buffer. Create and SetText go through RenderText, which makes a unit
 * picture and, above density 1, a dense one; OnCreate renders again once the density is known. The
 * unit picture supplies the measures, the dense one the pixels. A control too thin for text draws
 * a fading line instead.
 */
#include "ui/controls/CSStaticText.h"

#include <algorithm>
#include <cstring>

#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {
constexpr int kRuleLimit = 5;
constexpr uint32_t kTextColour = 0xA0A0A0;
constexpr uint32_t kRuleColour = 0x808080;
}  // namespace

int CSStaticText::RenderText(int width)
{
    // Rendered into locals first, so the lock is held only while the finished pictures are swapped
    // in.
    PixelBuffer8 image, dense;
    CUIPainter& painter = UIResource().Painter();
    int ok = text && painter.RenderMultilineText(image, *text, width);
    if (ok && density > 1) ok = painter.RenderMultilineText(dense, *text, width, 0, density);
    CriticalLock g(lock);
    textImage = std::move(image);  // a failure leaves no text picture
    denseText = std::move(dense);
    if (!ok) denseText.Free();
    return ok;
}

int CSStaticText::OnCreate()
{
    if (density > 1 && text && !RenderText(Width())) return 0;
    return 1;
}

int CSStaticText::Create(CSprite* parentSprite, int spriteId, const char16_t* value, int left, int top, int right,
                         int bottom)
{
    if (value) text = std::make_unique<std::u16string>(value);
    if (text && !RenderText(right - left)) return 0;
    return CSprite::Create(parentSprite, nullptr, spriteId, 2, Rect(left, top, right, bottom));
}

int CSStaticText::SetText(const char16_t* value)
{
    text = value ? std::make_unique<std::u16string>(value) : nullptr;
    if (text && !RenderText(Width())) return 0;
    if (!text) {
        CriticalLock g(lock);
        textImage.Free();
        denseText.Free();
    }
    wholeDirty = 1;
    return 1;
}

int CSStaticText::NeededHeight()
{
    CriticalLock g(lock);
    if (Height() < kRuleLimit || !textImage.pixels || !text || text->empty()) return 0;
    return textImage.height;
}

void CSStaticText::GetValueText(std::u16string& out, size_t maximum)
{
    if (maximum == 0) {
        out.clear();
        return;
    }
    std::u16string buffer(maximum, u'\0');
    CopyStringTruncated(buffer.data(), maximum, text ? std::u16string_view(*text) : std::u16string_view());
    // Assigning from the C string stops at the first NUL, so the unused tail of the buffer stays
    // out of the result.
    out.assign(buffer.c_str());
}

int CSStaticText::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    // Measured in units; each unit is `d` device pixels of the buffer (a
    // rule's one-unit lines `d` device lines).
    const int d = density > 1 ? density : 1;
    const int w = Width(), h = Height(), dw = backBuffer.width, dh = backBuffer.height;
    const PixelBuffer8& shown = d > 1 ? denseText : textImage;
    if (h >= kRuleLimit && w >= kRuleLimit) {
        // Centred by the unit picture, then scaled: height 40, text 16 and density 2 start at
        // device row 24.
        if (textImage.pixels && shown.pixels)
            BlendColorThroughMask(backBuffer, shown, 0, (h - textImage.height) / 2 * d, kTextColour);
    } else if (h < kRuleLimit) {
        // Height is tested before width, so a control thin both ways gets the horizontal line, at
        // most two units thick.
        for (int y = 0; y < std::min(h, 2) * d; ++y)
            DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, 0, y, dw, y, 4.0);
    } else {
        for (int x = 0; x < std::min(w, 2) * d; ++x)
            DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, x, 0, x, dh, 1.0);
    }
    InvalidateAll();
    return 1;
}

void CSStaticText::Release(int flag)
{
    {
        CriticalLock g(lock);
        textImage.Free();
        denseText.Free();
    }
    CSprite::Release(flag);
}
