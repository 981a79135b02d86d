#pragma once
// One line of text painted in a colour into a rectangle of an image.
#include <cstdint>
#include <string_view>

class PixelBuffer8;

// Renders the text on one line (pixelSize 0: the default 14), cut to the
// rect's width, places it horizontally (0 left, 1 centred, 2 right) and
// vertically (0 top, 1 centred, 2 bottom) in [left, right) x [top, bottom)
// and paints it in the colour (0xRRGGBB) through its coverage, clipped to the
// rect.  false when the rect is empty or the text cannot be rendered.
// With a density above 1 the image has `density` pixels a unit: the size
// stays in units, the rect is in the image's pixels and the text is
// rasterised at `density` times its size.
bool DrawTextInRect(PixelBuffer8& image, std::u16string_view text, int pixelSize, uint32_t color, int hAlign,
                    int vAlign, int left, int top, int right, int bottom, int density = 1);
