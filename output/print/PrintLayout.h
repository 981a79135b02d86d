#pragma once
// The page layout of a single print: the print size in inches (the photo's
// aspect always kept, never beyond the printable area), the photo's place on
// the printable area for an alignment, in printer dots and in the preview.
// Pure arithmetic, shared by the print dialog and its tests.
#include <cstdint>

#include "core/pixels/Rect.h"

enum PrintAlign : int { kAlignNear = 0, kAlignCentre = 1, kAlignFar = 2 };  // left/top, centre, right/bottom

// The print resolution the photo is resampled to.
inline constexpr int kPrintPixelsPerInch = 300;
// Typed sizes of this many inches or less are ignored.
inline constexpr double kSmallestTypedInches = 0.1;

// int(x x 100) / 100: the size is kept at two decimals, cut, never rounded up.
double TruncateToHundredths(double inches);

struct PrintSize {
    int32_t imageWidth = 0;   // the photo in pixels
    int32_t imageHeight = 0;
    double width = 0;         // the print size in inches
    double height = 0;
    double largestWidth = 0;  // the fitted size: the upper limits
    double largestHeight = 0;

    // The largest size of the photo's aspect that fits the printable area;
    // it becomes the limits.  False for an empty photo or area.
    bool Fit(double printableWidth, double printableHeight);
    // changed 1 (width) or 2 (both): the width is limited and the height
    // follows; 0 (height): the height is limited and the width follows.
    // Both are then cut to two decimals.
    void Apply(int changed);
    // A typed width (height): ignored (-1) when the limited value is 0.1
    // inch or less, else the size follows it and the result is what Apply
    // was called with: 2 when the typed value was beyond the limit (so the
    // edit shows the limit), else 1 (0 for the height).
    int TypeWidth(double typed);
    int TypeHeight(double typed);
};

// The photo's offset on the page in inches for an alignment.
double AlignOffset(double pageInches, double printInches, int align);

// Where the photo goes on the printed page, in dots from the printable
// area's corner: left = int(dpi x offset), right = left + int(dpi x width),
// the same downwards.
Rect DeviceRectFor(const PrintSize& size, double pageWidth, double pageHeight, int hAlign, int vAlign,
                   int32_t dpiX, int32_t dpiY);

// The preview: the page as the largest rectangle of its aspect centred in
// the area (an odd spare pixel goes to the far side), the photo on it.
struct PreviewLayout {
    Rect page;
    Rect photo;              // in the same coordinates as the area
    bool photoShown = false; // both sides above 1 pixel
};
PreviewLayout LayoutPreview(const Rect& area, double pageWidth, double pageHeight, const PrintSize& size,
                            int hAlign, int vAlign);

// The photo's size in pixels at the print resolution: int(inches x 300).
void PrintPixels(const PrintSize& size, int32_t* width, int32_t* height);
