/*
 * Shows a check box with a wrapped caption and reports its changes to the parent. Clicks and the
 * space key go through ChangeState, which stores the state, marks the box dirty and notifies;
 * SetValueText sets the state silently. Captions are rendered ahead, in units and also at the
 * device density when that is above 1, and Draw places them beside the matching cell.
 */
#include "ui/controls/CSCheckBox.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kEnabledText = 0xEBEBEB;
constexpr uint32_t kDisabledText = 0x404040;
}  // namespace

// A null caption keeps the present text and only wraps it again to the new width.
bool CSCheckBox::SetCaption(const char16_t* caption, const Rect& r)
{
    if (caption) text = std::make_unique<std::u16string>(caption);
    return RenderCaption(r.Width() - kCaptionIndent) != 0;
}

int CSCheckBox::RenderCaption(int width)
{
    PixelBuffer8 image, dense;
    CUIPainter& painter = UIResource().Painter();
    // Without a text this gives 0, and the empty buffers replace both old images.
    int ok = text && painter.RenderMultilineText(image, *text, width);
    if (ok && density > 1) ok = painter.RenderMultilineText(dense, *text, width, 0, density);
    CriticalLock g(lock);
    textImage = std::move(image);
    denseText = std::move(dense);
    wholeDirty = 1;
    return ok;
}

int CSCheckBox::OnCreate()
{
    if (density > 1 && text && textImage.pixels && !RenderCaption(Width() - kCaptionIndent)) return 0;
    return 1;
}

// The four cells follow each other: 0 unchecked, 1 checked, 2 disabled unchecked, 3 disabled
// checked.
int CSCheckBox::Cell() const { return CUIPainter::kCellCheckBox + (checked ? 1 : 0) + (enabled ? 0 : 2); }

// Measured on the unit image, so the result is in units at any density.
int CSCheckBox::NeededHeight()
{
    CriticalLock g(lock);
    return textImage.pixels && text && !text->empty() ? kCaptionTop + textImage.height : 0;
}

int CSCheckBox::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    // Placed in units, drawn at `d` device pixels a unit.
    const int d = density > 1 ? density : 1;
    if (const PixelBuffer8* cell = UIResource().Painter().Shared(d).controlStrip.Get(Cell()))
        AlphaBlendImage(backBuffer, *cell, 2 * d, 2 * d, 1, 256);
    const PixelBuffer8& shown = d > 1 ? denseText : textImage;
    // The unit image must exist even when the dense one is drawn.
    if (textImage.pixels && shown.pixels)
        BlendColorThroughMask(backBuffer, shown, 28 * d, kCaptionTop * d, enabled ? kEnabledText : kDisabledText);
    InvalidateAll();
    return 1;
}

void CSCheckBox::Release(int flag)
{
    {
        CriticalLock g(lock);
        textImage.Free();
        denseText.Free();
    }
    CSprite::Release(flag);
}

void CSCheckBox::ChangeState(int state)
{
    checked = state;
    wholeDirty = 1;
    NotifyParent(SPM_CHECK_TOGGLE, id, state);
}

// A disabled box only looks different if it also reacts: it does not toggle.
int CSCheckBox::OnLButtonDown(int, int, uint32_t)
{
    if (!enabled) return 1;
    ChangeState(checked ? 0 : 1);
    return 1;
}

int CSCheckBox::OnKeyDown(uint32_t key, int, uint32_t)
{
    // Space counts as handled even when the box is disabled; other keys are passed on.
    if (key != kKeySpace) return 0;
    if (enabled) ChangeState(checked ? 0 : 1);
    return 1;
}

void CSCheckBox::GetValueText(std::u16string& out, size_t maximum)
{
    out = maximum > 1 ? (checked ? u"1" : u"0") : u"";
}

void CSCheckBox::SetValueText(const std::u16string& value)
{
    // Any non-zero number checks the box, so "2" is stored as 1; text that is not a number
    // unchecks it.
    checked = std::atoi(ToUtf8(value).c_str()) != 0 ? 1 : 0;
    wholeDirty = 1;
}
