// The single print's page arithmetic: fitting, limits and typed sizes, the
// device rectangle for every alignment and the preview's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "output/print/PrintLayout.h"

namespace {

// A4 portrait printable area (whole millimetres as the printer wrapper keeps them).
constexpr double kA4Width = 2100 / 100.0 / static_cast<double>(2.54f);
constexpr double kA4Height = 2970 / 100.0 / static_cast<double>(2.54f);

PrintSize Fitted(int32_t w, int32_t h, double pw = kA4Width, double ph = kA4Height)
{
    PrintSize s;
    s.imageWidth = w;
    s.imageHeight = h;
    EXPECT_TRUE(s.Fit(pw, ph));
    s.Apply(2);
    return s;
}

}  // namespace

TEST(PrintLayout, ALandscapePhotoOnAPortraitPageTakesThePrintableWidth)
{
    const PrintSize s = Fitted(3000, 2000);
    EXPECT_DOUBLE_EQ(s.largestWidth, kA4Width);
    EXPECT_DOUBLE_EQ(s.largestHeight, kA4Width * 2000 / 3000);
    // Kept at two decimals, cut: 8.2677 -> 8.26, 5.5118 -> 5.51.
    EXPECT_DOUBLE_EQ(s.width, 8.26);
    EXPECT_DOUBLE_EQ(s.height, 5.51);
    // A tall photo takes the height instead.
    const PrintSize tall = Fitted(1000, 4000);
    EXPECT_DOUBLE_EQ(tall.largestHeight, kA4Height);
    EXPECT_LT(tall.largestWidth, kA4Width);
}

TEST(PrintLayout, TypedSizesAreLimitedAndTinyOnesIgnored)
{
    PrintSize s = Fitted(3000, 2000);
    // Beyond the printable width: the limit, shown in the width edit too (2).
    EXPECT_EQ(s.TypeWidth(20), 2);
    EXPECT_DOUBLE_EQ(s.width, 8.26);
    EXPECT_DOUBLE_EQ(s.height, 5.51);
    // Inside it: the height follows (1: the width edit keeps what was typed).
    EXPECT_EQ(s.TypeWidth(4), 1);
    EXPECT_DOUBLE_EQ(s.width, 4);
    EXPECT_DOUBLE_EQ(s.height, 2.66);
    // 0.05 and 0.1 inch change nothing, in either edit.
    for (double tiny : {0.05, 0.1, 0.0}) {
        EXPECT_EQ(s.TypeWidth(tiny), -1);
        EXPECT_EQ(s.TypeHeight(tiny), -1);
        EXPECT_DOUBLE_EQ(s.width, 4);
        EXPECT_DOUBLE_EQ(s.height, 2.66);
    }
    // The height edit: limited by the largest height, the width follows.
    EXPECT_EQ(s.TypeHeight(3), 0);
    EXPECT_DOUBLE_EQ(s.width, 4.5);
    EXPECT_DOUBLE_EQ(s.height, 3);
    EXPECT_EQ(s.TypeHeight(100), 2);
    EXPECT_DOUBLE_EQ(s.height, 5.51);
    EXPECT_DOUBLE_EQ(s.width, 8.26);
}

TEST(PrintLayout, TruncationCutsToTwoDecimals)
{
    EXPECT_DOUBLE_EQ(TruncateToHundredths(2.999), 2.99);
    EXPECT_DOUBLE_EQ(TruncateToHundredths(5.5118), 5.51);
    EXPECT_DOUBLE_EQ(TruncateToHundredths(4), 4);
}

TEST(PrintLayout, TheDeviceRectangleForEveryAlignment)
{
    PrintSize s = Fitted(3000, 2000);
    ASSERT_EQ(s.TypeWidth(4), 1);  // 4 x 2.66 inches
    // Offsets in dots at 300 dpi on A4 (8.2677 x 11.6929 in).
    const int32_t farX = static_cast<int32_t>(300 * (kA4Width - 4));
    const int32_t midX = static_cast<int32_t>(300 * (kA4Width - 4) / 2);
    const int32_t farY = static_cast<int32_t>(300 * (kA4Height - 2.66));
    const int32_t midY = static_cast<int32_t>(300 * (kA4Height - 2.66) / 2);
    struct Case {
        int h, v;
        int32_t left, top;
    } cases[] = {
        {kAlignNear, kAlignNear, 0, 0},       {kAlignCentre, kAlignNear, midX, 0},   {kAlignFar, kAlignNear, farX, 0},
        {kAlignNear, kAlignCentre, 0, midY},  {kAlignCentre, kAlignCentre, midX, midY},
        {kAlignFar, kAlignCentre, farX, midY}, {kAlignNear, kAlignFar, 0, farY},     {kAlignCentre, kAlignFar, midX, farY},
        {kAlignFar, kAlignFar, farX, farY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.h << " " << c.v);
        const Rect r = DeviceRectFor(s, kA4Width, kA4Height, c.h, c.v, 300, 300);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.Width(), 1200);
        EXPECT_EQ(r.Height(), 798);
        // Never past the printable area (2480 x 3507 dots).
        EXPECT_LE(r.right, static_cast<int32_t>(300 * kA4Width));
        EXPECT_LE(r.bottom, static_cast<int32_t>(300 * kA4Height));
    }
    // Right and bottom: the photo's far edges on the printable area's, to a dot.
    const Rect far = DeviceRectFor(s, kA4Width, kA4Height, kAlignFar, kAlignFar, 300, 300);
    EXPECT_GE(far.right, static_cast<int32_t>(300 * kA4Width) - 1);
    EXPECT_GE(far.bottom, static_cast<int32_t>(300 * kA4Height) - 1);
    // Another resolution scales the same offsets.
    const Rect r600 = DeviceRectFor(s, kA4Width, kA4Height, kAlignFar, kAlignNear, 600, 600);
    EXPECT_EQ(r600.Width(), 2400);
    EXPECT_EQ(r600.left, static_cast<int32_t>(600 * (kA4Width - 4)));
}

TEST(PrintLayout, ThePreviewCentresThePageAndPlacesThePhoto)
{
    PrintSize s = Fitted(3000, 2000);
    ASSERT_EQ(s.TypeWidth(4), 1);
    // A wide area: the page is as high as the area and centred across;
    // the spare odd pixel goes to the right.
    const Rect area(100, 10, 401, 210);  // 301 x 200
    const PreviewLayout p = LayoutPreview(area, kA4Width, kA4Height, s, kAlignFar, kAlignNear);
    EXPECT_EQ(p.page.Height(), 200);
    EXPECT_EQ(p.page.Width(), static_cast<int32_t>(200 * kA4Width / kA4Height));  // 141
    EXPECT_EQ(p.page.left, 100 + (301 - 141) / 2);
    EXPECT_EQ(p.page.top, 10);
    EXPECT_TRUE(p.photoShown);
    EXPECT_EQ(p.photo.Width(), static_cast<int32_t>(141 * 4 / kA4Width + 0.5));
    EXPECT_EQ(p.photo.Height(), static_cast<int32_t>(200 * 2.66 / kA4Height + 0.5));
    EXPECT_EQ(p.photo.left, p.page.left + static_cast<int32_t>(141 * (kA4Width - 4) / kA4Width));
    EXPECT_EQ(p.photo.top, p.page.top);
    EXPECT_LE(p.photo.right, p.page.right + 1);
    // A tiny preview shows no photo; the print does not depend on it.
    const PreviewLayout tiny = LayoutPreview(Rect(0, 0, 3, 3), kA4Width, kA4Height, s, kAlignFar, kAlignNear);
    EXPECT_FALSE(tiny.photoShown);
    EXPECT_EQ(DeviceRectFor(s, kA4Width, kA4Height, kAlignFar, kAlignNear, 300, 300).Width(), 1200);
    // No area at all: nothing.
    EXPECT_TRUE(LayoutPreview(Rect(), kA4Width, kA4Height, s, 1, 1).page.IsEmpty());
}

TEST(PrintLayout, PrintPixelsAt300PerInch)
{
    PrintSize s = Fitted(3000, 2000);
    ASSERT_EQ(s.TypeWidth(4), 1);
    int32_t w = 0, h = 0;
    PrintPixels(s, &w, &h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 798);
}

// A printable area a driver reports absurdly (1e12 inches, or a near-zero
// page under a huge photo) gives sizes and rectangles at the ends of their
// ranges, never a wrapped negative one.
TEST(PrintLayout, AbsurdAreasGiveRectanglesAtTheEndsOfTheRange)
{
    struct Case {
        double printableWidth, printableHeight, pageWidth, pageHeight;
    };
    const Case cases[] = {
        {1e12, 1e12, 1e12, 1e12},
        {1e300, 1e300, 1e300, 1e300},
        {1e12, 1e12, 1e-9, 1e-9},
        {8, 1e14, 8, 1e14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printableWidth);
        PrintSize s;
        s.imageWidth = 3000;
        s.imageHeight = 2000;
        ASSERT_TRUE(s.Fit(c.printableWidth, c.printableHeight));
        s.Apply(2);
        EXPECT_GT(s.width, 0);
        EXPECT_GT(s.height, 0);
        for (int align : {kAlignNear, kAlignCentre, kAlignFar}) {
            const Rect r = DeviceRectFor(s, c.pageWidth, c.pageHeight, align, align, 600, 600);
            EXPECT_GE(r.right, r.left);
            EXPECT_GE(r.bottom, r.top);
            const PreviewLayout p = LayoutPreview(Rect(0, 0, 300, 200), c.pageWidth, c.pageHeight, s, align, align);
            EXPECT_GE(p.photo.Width(), 0);
            EXPECT_GE(p.photo.Height(), 0);
        }
        int32_t w = 0, h = 0;
        PrintPixels(s, &w, &h);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
    }
    EXPECT_GT(TruncateToHundredths(1e300), 0);
    EXPECT_EQ(TruncateToHundredths(std::nan("")), 0);
}
