/*
 * Works out how large a photo prints and where it lands, in inches, printer dots and preview
 * pixels. Fit comes first: it sets the limits that TypeWidth, TypeHeight and Apply hold later
 * sizes to. DeviceRectFor and LayoutPreview then take the finished size and share AlignOffset, so
 * print and preview agree on the place.
 */
#include "output/print/PrintLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A double brought into int32_t's range before it is converted: NaN is 0,
// beyond the range is its end.  The conversion truncates towards zero.
int32_t ToInt32(double v)
{
    // NaN is the one value unequal to itself; std::clamp would let it through to a conversion that
    // is undefined for it.
    if (!(v == v)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

double TruncateToHundredths(double inches)
{
    // Sizes beyond a billion inches (or NaN) are no page's: kept as they are
    // rather than converted through an integer that cannot hold them.
    const double hundredths = inches * 100.0;
    if (!(std::fabs(hundredths) < 1e15)) return std::isnan(inches) ? 0.0 : inches;
    // 5.339 becomes 533.9, then 533, then 5.33.
    return static_cast<double>(static_cast<int64_t>(hundredths)) / 100.0;
}

bool PrintSize::Fit(double printableWidth, double printableHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0 || !(printableWidth > 0) || !(printableHeight > 0)) return false;
    const double w = imageWidth, h = imageHeight;
    // Compares the aspects without dividing. A 3000 x 2000 photo on 8 x 10 inches gives 30000 >
    // 16000, so the width is the limit: 8 wide and 8 x 2000 / 3000 = 5.33 high.
    if (printableHeight * w > printableWidth * h) {
        width = printableWidth;
        height = printableWidth * h / w;
    } else {
        height = printableHeight;
        width = printableHeight * w / h;
    }
    largestWidth = width;
    largestHeight = height;
    return true;
}

void PrintSize::Apply(int changed)
{
    if (imageWidth <= 0 || imageHeight <= 0) return;
    const double w = imageWidth, h = imageHeight;
    if (changed != 0) {
        width = std::min(width, largestWidth);
        height = h * width / w;
    } else {
        height = std::min(height, largestHeight);
        width = w * height / h;
    }
    // Cut after both sides are known, so the second side is derived from the uncut first one.
    width = TruncateToHundredths(width);
    height = TruncateToHundredths(height);
}

int PrintSize::TypeWidth(double typed)
{
    if (imageWidth <= 0 || imageHeight <= 0 || !std::isfinite(typed)) return -1;
    const double m = std::min(largestWidth, typed);
    // Tested after limiting, so a limit of 0.1 inch or less refuses whatever is typed.
    if (!(m > kSmallestTypedInches)) return -1;
    width = m;
    height = static_cast<double>(imageHeight) * m / imageWidth;
    const int changed = typed > largestWidth ? 2 : 1;
    Apply(changed);
    return changed;
}

int PrintSize::TypeHeight(double typed)
{
    if (imageWidth <= 0 || imageHeight <= 0 || !std::isfinite(typed)) return -1;
    const double m = std::min(largestHeight, typed);
    if (!(m > kSmallestTypedInches)) return -1;
    height = m;
    width = static_cast<double>(imageWidth) * m / imageHeight;
    // For 2 Apply goes by the width, which the line above has already derived from the limited
    // height.
    const int changed = typed > largestHeight ? 2 : 0;
    Apply(changed);
    return changed;
}

double AlignOffset(double pageInches, double printInches, int align)
{
    if (align == kAlignNear) return 0;
    if (align == kAlignFar) return pageInches - printInches;
    // A value that is neither near nor far is centred; a print larger than the page gives a
    // negative offset.
    return (pageInches - printInches) / 2;
}

Rect DeviceRectFor(const PrintSize& size, double pageWidth, double pageHeight, int hAlign, int vAlign,
                   int32_t dpiX, int32_t dpiY)
{
    Rect r;
    r.left = ToInt32(dpiX * AlignOffset(pageWidth, size.width, hAlign));
    // Offset and width are truncated separately, then added as doubles to avoid overflow. At 300
    // dpi a 5.25 inch print centred on 8 inches starts at 412 (from 412.5) and ends at 412 + 1575
    // = 1987.
    r.right = ToInt32(static_cast<double>(r.left) + static_cast<double>(ToInt32(dpiX * size.width)));
    r.top = ToInt32(dpiY * AlignOffset(pageHeight, size.height, vAlign));
    r.bottom = ToInt32(static_cast<double>(r.top) + static_cast<double>(ToInt32(dpiY * size.height)));
    return r;
}

PreviewLayout LayoutPreview(const Rect& area, double pageWidth, double pageHeight, const PrintSize& size,
                            int hAlign, int vAlign)
{
    PreviewLayout out;
    const int32_t aw = area.Width(), ah = area.Height();
    if (aw <= 0 || ah <= 0 || !(pageWidth > 0) || !(pageHeight > 0)) return out;
    int32_t pw = aw, ph = ah;
    // An 8 x 10 page in a 400 x 400 area fails this test (3200 against 4000), so it keeps the full
    // height and is 320 wide, 40 pixels from the left.
    if (pageWidth * ah > pageHeight * aw) {
        ph = ToInt32(aw * pageHeight / pageWidth);
    } else {
        pw = ToInt32(ah * pageWidth / pageHeight);
    }
    pw = std::clamp(pw, 1, aw);
    ph = std::clamp(ph, 1, ah);
    const int32_t left = area.left + (aw - pw) / 2, top = area.top + (ah - ph) / 2;
    out.page = Rect::FromSize(left, top, pw, ph);
    // The photo is kept within a page's width of the page on every side, so
    // an absurd size or offset stays a drawable rectangle.
    const double reachX = static_cast<double>(pw) * 2, reachY = static_cast<double>(ph) * 2;
    const int32_t x = ToInt32(std::clamp(pw * AlignOffset(pageWidth, size.width, hAlign) / pageWidth, -reachX, reachX));
    const int32_t y = ToInt32(std::clamp(ph * AlignOffset(pageHeight, size.height, vAlign) / pageHeight, -reachY, reachY));
    // The 0.5 rounds the size to the nearest pixel, while the offsets above are truncated.
    const int32_t w = ToInt32(std::clamp(pw * size.width / pageWidth + 0.5, 0.0, reachX));
    const int32_t h = ToInt32(std::clamp(ph * size.height / pageHeight + 0.5, 0.0, reachY));
    out.photo = Rect::FromSize(left + x, top + y, w, h);
    out.photoShown = w > 1 && h > 1;
    return out;
}

void PrintPixels(const PrintSize& size, int32_t* width, int32_t* height)
{
    if (width) *width = ToInt32(size.width * kPrintPixelsPerInch);
    if (height) *height = ToInt32(size.height * kPrintPixelsPerInch);
}
