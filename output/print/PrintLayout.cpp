#include "output/print/PrintLayout.h"

#include <algorithm>
#include <cmath>

double TruncateToHundredths(double inches)
{
    return static_cast<double>(static_cast<int64_t>(inches * 100.0)) / 100.0;
}

bool PrintSize::Fit(double printableWidth, double printableHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0 || !(printableWidth > 0) || !(printableHeight > 0)) return false;
    const double w = imageWidth, h = imageHeight;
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
    width = TruncateToHundredths(width);
    height = TruncateToHundredths(height);
}

int PrintSize::TypeWidth(double typed)
{
    if (imageWidth <= 0 || imageHeight <= 0 || !std::isfinite(typed)) return -1;
    const double m = std::min(largestWidth, typed);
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
    const int changed = typed > largestHeight ? 2 : 0;
    Apply(changed);
    return changed;
}

double AlignOffset(double pageInches, double printInches, int align)
{
    if (align == kAlignNear) return 0;
    if (align == kAlignFar) return pageInches - printInches;
    return (pageInches - printInches) / 2;
}

Rect DeviceRectFor(const PrintSize& size, double pageWidth, double pageHeight, int hAlign, int vAlign,
                   int32_t dpiX, int32_t dpiY)
{
    Rect r;
    r.left = static_cast<int32_t>(dpiX * AlignOffset(pageWidth, size.width, hAlign));
    r.right = r.left + static_cast<int32_t>(dpiX * size.width);
    r.top = static_cast<int32_t>(dpiY * AlignOffset(pageHeight, size.height, vAlign));
    r.bottom = r.top + static_cast<int32_t>(dpiY * size.height);
    return r;
}

PreviewLayout LayoutPreview(const Rect& area, double pageWidth, double pageHeight, const PrintSize& size,
                            int hAlign, int vAlign)
{
    PreviewLayout out;
    const int32_t aw = area.Width(), ah = area.Height();
    if (aw <= 0 || ah <= 0 || !(pageWidth > 0) || !(pageHeight > 0)) return out;
    int32_t pw = aw, ph = ah;
    if (pageWidth * ah > pageHeight * aw) {
        ph = static_cast<int32_t>(aw * pageHeight / pageWidth);
    } else {
        pw = static_cast<int32_t>(ah * pageWidth / pageHeight);
    }
    pw = std::clamp(pw, 1, aw);
    ph = std::clamp(ph, 1, ah);
    const int32_t left = area.left + (aw - pw) / 2, top = area.top + (ah - ph) / 2;
    out.page = Rect::FromSize(left, top, pw, ph);
    const int32_t x = static_cast<int32_t>(pw * AlignOffset(pageWidth, size.width, hAlign) / pageWidth);
    const int32_t y = static_cast<int32_t>(ph * AlignOffset(pageHeight, size.height, vAlign) / pageHeight);
    const int32_t w = static_cast<int32_t>(pw * size.width / pageWidth + 0.5);
    const int32_t h = static_cast<int32_t>(ph * size.height / pageHeight + 0.5);
    out.photo = Rect::FromSize(left + x, top + y, w, h);
    out.photoShown = w > 1 && h > 1;
    return out;
}

void PrintPixels(const PrintSize& size, int32_t* width, int32_t* height)
{
    if (width) *width = static_cast<int32_t>(size.width * kPrintPixelsPerInch);
    if (height) *height = static_cast<int32_t>(size.height * kPrintPixelsPerInch);
}
