/*
 * Runs an overlay, a cursor picture, a panel and the text drawing, and reads the resulting pixels
 * back. The overlay and the cursor are given content, drawn with ControlHarness::Frame and judged
 * by their backBuffer. The panel and the text need no frame: their pixels land in an item's icon
 * or in the image passed in. Solid makes both the coloured pictures and the blank canvases, and
 * PaintedArea turns a canvas into the rectangle its ink covers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ui/ControlHarness.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/window/tips/CSOverlay.h"
#include "ui/text/DrawTextInRect.h"

namespace overlaytest {

namespace {

PixelBuffer8 Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    PixelBuffer8 img;
    EXPECT_EQ(img.Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.At(x, y);
            // Bytes lie in the order blue, green, red, alpha, so the tests read index 2 for red
            // and index 3 for opacity.
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    return img;
}

// Plays the overlay's owner and records how often, and with which tick, it was asked to draw.
// Writing row 2 needs a target at least 3 rows high; 0xFF makes alpha 255 along with the colour.
struct CrossDrawer : ISOverlayDraw {
    void DrawOverlay(PixelBuffer8& target, uint32_t tick) override
    {
        ++calls;
        lastTick = tick;
        std::memset(target.At(0, 2), 0xFF, static_cast<size_t>(target.width) * 4);  // one white row
    }
    int calls = 0;
    uint32_t lastTick = 0;
};

TEST(Overlay, ShowsThePictureElseWhatTheOwnerDrawsElseNothing)
{
    ControlHarness h;
    h.MakeParent();
    CSOverlay overlay;
    // The overlay is 10 x 6 and the picture 4 x 4, so (1, 1) lies on the picture and (6, 1) beside
    // it.
    ASSERT_EQ(overlay.Create(&h.parent, &h.window, 4, 1, Rect(0, 0, 10, 6)), 1);
    const PixelBuffer8 picture = Solid(4, 4, 1, 2, 3);
    CrossDrawer drawer;

    overlay.SetContent(&picture, &drawer);
    overlay.wholeDirty = 1;
    h.Frame(overlay);
    EXPECT_EQ(drawer.calls, 0) << "the picture wins";
    EXPECT_EQ(overlay.backBuffer.At(1, 1)[2], 3);
    EXPECT_EQ(overlay.backBuffer.At(1, 1)[3], 255);
    EXPECT_EQ(overlay.backBuffer.At(6, 1)[3], 0);

    overlay.SetContent(nullptr, &drawer);
    overlay.wholeDirty = 1;
    h.Frame(overlay);
    EXPECT_EQ(drawer.calls, 1);
    EXPECT_EQ(drawer.lastTick, h.tick);
    // The drawer writes row 2 only, so it cannot have changed this pixel in row 1.
    EXPECT_EQ(overlay.backBuffer.At(1, 1)[3], 0) << "the old picture was cleared";
    EXPECT_EQ(overlay.backBuffer.At(7, 2)[3], 255);

    h.Frame(overlay);
    EXPECT_EQ(drawer.calls, 1) << "nothing is drawn unless marked";

    overlay.SetContent(nullptr, nullptr);
    overlay.wholeDirty = 1;
    h.Frame(overlay);
    EXPECT_EQ(overlay.backBuffer.At(7, 2)[3], 0);
}

TEST(CursorSprite, FollowsItsHotSpotAndVanishesAfter30Frames)
{
    ControlHarness h;
    h.MakeParent();
    CCursorSprite cursor;
    ASSERT_EQ(cursor.Create(&h.parent, &h.window, 5, 1, Rect(0, 0, 1, 1)), 1);

    cursor.MoveTo(50, 50);  // no picture: nothing moves
    EXPECT_EQ(cursor.GetRect(), Rect(0, 0, 1, 1));
    cursor.ClearImage(0, 7, 7);
    EXPECT_EQ(cursor.hotX, 0) << "nothing to clear, nothing kept";

    const PixelBuffer8 picture = Solid(12, 16, 9, 9, 9);
    cursor.SetCursorImage(&picture, 3, 5);
    cursor.MoveTo(100, 40);
    // The hot spot (3, 5) lands on the point: left is 100 - 3 = 97, top 40 - 5 = 35, and the 12 x
    // 16 picture then ends at 109 and 51.
    EXPECT_EQ(cursor.GetRect(), Rect(97, 35, 109, 51));

    // The picture must survive 30 drawn frames; the next one drops it, resets the count and clears
    // the pixels.
    for (int frame = 1; frame <= 30; ++frame) {
        h.Frame(cursor);
        ASSERT_TRUE(cursor.image) << frame;
    }
    EXPECT_EQ(cursor.backBuffer.At(6, 8)[3], 255);
    h.Frame(cursor);  // the 31st
    EXPECT_FALSE(cursor.image);
    EXPECT_EQ(cursor.frameCount, 0);
    EXPECT_EQ(cursor.backBuffer.At(6, 8)[3], 0);
}

// The columns and rows that the colour reached.
Rect PaintedArea(const PixelBuffer8& img)
{
    // Starting inside out lets the first inked pixel set all four sides and leaves an image
    // without ink empty. Right and bottom are exclusive: one pixel at (5, 7) gives (5, 7, 6, 8).
    // Only red counts, so the canvas must start without any.
    Rect r(img.width, img.height, 0, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.At(x, y)[2] > 0) r = Rect(std::min(r.left, x), std::min(r.top, y), std::max(r.right, x + 1),
                                               std::max(r.bottom, y + 1));
    return r;
}

TEST(DrawTextInRect, AlignsWithinTheRectAndNeverPaintsOutside)
{
    ControlHarness h;
    // The 200 x 60 image leaves 20 columns and 10 rows free on each side of the box, where stray
    // ink would show.
    const Rect box(20, 10, 180, 50);
    Rect painted[3][3];
    for (int ha = 0; ha < 3; ++ha) {
        for (int va = 0; va < 3; ++va) {
            PixelBuffer8 img = Solid(200, 60, 0, 0, 0, 0);
            ASSERT_TRUE(DrawTextInRect(img, u"Wg", 0, 0xFF0000, ha, va, box.left, box.top, box.right, box.bottom));
            painted[ha][va] = PaintedArea(img);
            const Rect& p = painted[ha][va];
            ASSERT_FALSE(p.IsEmpty()) << ha << va;
            EXPECT_EQ(p.Intersect(box), p) << "inside the rect " << ha << va;
        }
    }
    // Left text starts near the left edge, right text ends near the right
    // edge, centred text lies between; likewise vertically.
    EXPECT_LT(painted[0][0].left, box.left + 4);
    EXPECT_GT(painted[2][0].right, box.right - 4);
    EXPECT_LT(painted[0][0].left, painted[1][0].left);
    EXPECT_LT(painted[1][0].left, painted[2][0].left);
    EXPECT_LT(painted[0][0].top, painted[0][1].top);
    EXPECT_LT(painted[0][1].top, painted[0][2].top);
    EXPECT_GT(painted[0][2].bottom, box.bottom - 6);

    // A long text is cut to the rect; a rect half outside the image clips.
    PixelBuffer8 img = Solid(200, 60, 0, 0, 0, 0);
    ASSERT_TRUE(DrawTextInRect(img, u"a very long text that cannot possibly fit", 0, 0xFF0000, 0, 0, 150, 0, 260, 60));
    EXPECT_GE(PaintedArea(img).left, 150);
    EXPECT_FALSE(DrawTextInRect(img, u"x", 0, 0xFF0000, 0, 0, 30, 30, 30, 40)) << "empty rect";
    PixelBuffer8 untouched = Solid(20, 20, 0, 0, 0, 0);
    // True does not mean that ink landed: a rect without width gives false, but one wholly beside
    // the image still gives true.
    EXPECT_TRUE(DrawTextInRect(untouched, u"x", 0, 0xFF0000, 0, 0, 40, 0, 80, 20));
    EXPECT_TRUE(PaintedArea(untouched).IsEmpty()) << "a rect beside the image paints nothing";
}

TEST(PanelSprite, LastItemPictureSitsCentredOnTheItemBackground)
{
    ControlHarness h;
    CPanelSprite panel;
    ASSERT_EQ(panel.Create(nullptr, &h.window, 9, 1, Rect(0, 0, 200, 60)), 1);
    const PixelBuffer8 picture = Solid(10, 10, 0, 0, 250);
    EXPECT_EQ(panel.SetLastItemPicture(picture, Rect(0, 0, 40, 40)), 0) << "no item yet";

    ASSERT_EQ(panel.AddItem(1, 1, nullptr, nullptr, nullptr, 0, 0, 40, 40), 1);
    ASSERT_EQ(panel.AddItem(2, 1, nullptr, nullptr, nullptr, 40, 0, 80, 44), 1);
    ASSERT_EQ(panel.SetLastItemPicture(picture, Rect(40, 0, 80, 44)), 1);
    const PixelBuffer8& icon = panel.items.back()->icon;
    // The icon is 2 smaller than the rect each way: 40 - 2 = 38 and 44 - 2 = 42. The 10 x 10
    // picture therefore starts at (38 - 10) / 2 = 14 and (42 - 10) / 2 = 16.
    ASSERT_EQ(icon.width, 38);
    ASSERT_EQ(icon.height, 42);
    EXPECT_EQ(icon.At(19, 21)[2], 250) << "picture in the middle";
    EXPECT_NE(icon.At(13, 16)[2], 250) << "picture only 10 px: (14..23, 16..25)";
    EXPECT_EQ(icon.At(14, 16)[2], 250);
    EXPECT_FALSE(panel.items.front()->icon.pixels) << "only the last item";
    // Taking 2 off each side length leaves 0 x 0 here.
    EXPECT_EQ(panel.SetLastItemPicture(picture, Rect(0, 0, 2, 2)), 0) << "no room for an icon";
    panel.Release(1);
}

}  // namespace

}  // namespace overlaytest
