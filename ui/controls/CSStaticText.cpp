#include "ui/controls/CSStaticText.h"

#include <cstring>

#include "platform/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {
constexpr int kRuleLimit = 5;
constexpr uint32_t kTextColour = 0xA0A0A0;
constexpr uint32_t kRuleColour = 0x808080;
}  // namespace

int CSStaticText::RenderText(int width)
{
    PixelBuffer8 image;
    const int ok = text && UIResource().Painter().RenderMultilineText(image, *text, width);
    CriticalLock g(lock);
    textImage = std::move(image);  // a failure leaves no text picture
    return ok;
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
    out.assign(buffer.c_str());
}

int CSStaticText::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    const int w = backBuffer.width, h = backBuffer.height;
    if (h >= kRuleLimit && w >= kRuleLimit) {
        if (textImage.pixels) BlendColorThroughMask(backBuffer, textImage, 0, (h - textImage.height) / 2, kTextColour);
    } else if (h < kRuleLimit) {
        DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, 0, 0, w, 0, 4.0);
        if (h > 1) DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, 0, 1, w, 1, 4.0);
    } else {
        DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, 0, 0, 0, h, 1.0);
        if (w > 1) DrawGradientLine(backBuffer, kRuleColour, 0x000000, 0, 1, 0, 1, h, 1.0);
    }
    InvalidateAll();
    return 1;
}

void CSStaticText::Release(int flag)
{
    {
        CriticalLock g(lock);
        textImage.Free();
    }
    CSprite::Release(flag);
}
