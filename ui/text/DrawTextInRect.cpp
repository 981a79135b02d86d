#include "ui/text/DrawTextInRect.h"

#include <algorithm>

#include "core/pixels/PixelBuffer8.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"

namespace {
// Start of a span of `size` placed in [from, to) by alignment.
int Align(int alignment, int from, int to, int size)
{
    if (alignment == 1) return from + (to - from - size) / 2;
    if (alignment == 2) return to - size;
    return from;
}
}  // namespace

bool DrawTextInRect(PixelBuffer8& image, std::u16string_view text, int pixelSize, uint32_t color, int hAlign,
                    int vAlign, int left, int top, int right, int bottom, int density)
{
    // The painted area; an empty one paints nothing (an empty clip would
    // mean the whole image to the blender).
    const int clipLeft = std::max(left, 0), clipTop = std::max(top, 0);
    const int clipRight = std::min(right, image.width), clipBottom = std::min(bottom, image.height);
    if (right <= left || bottom <= top) return false;
    PixelBuffer8 coverage;
    const int d = std::clamp(density, 1, 2);
    const int widthUnits = std::max((right - left) / d, 1);
    if (!UIResource().Painter().RenderText(text, coverage, {}, pixelSize > 0 ? pixelSize : CUIPainter::kDefaultTextSize,
                                           widthUnits, nullptr, d))
        return false;
    const int x = Align(hAlign, left, right, coverage.width);
    const int y = Align(vAlign, top, bottom, coverage.height);
    if (clipLeft < clipRight && clipTop < clipBottom)
        BlendColorThroughMask(image, coverage, x, y, color, clipLeft, clipTop, clipRight, clipBottom);
    return true;
}
