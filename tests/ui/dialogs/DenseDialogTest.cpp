// Dialogs at display scale 2 draw at device pixels: their skins are the 2x
// files' own pixels, their texts are rendered at twice the size, and their
// places, sizes and hit tests stay in units.  At scales 1 and 1.5 they draw a
// pixel a unit as before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/TestSupport.h"
#include "ui/DenseTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/dialogs/CAboutSprite.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/CPicDemoDlg.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/text/TextFormat.h"

namespace densedialogtest {

using dense::LoadOrFail;
using dense::SameRgb;
using namespace testsupport;

namespace {

// Scale 2 with room for the program's dialogs: 800 x 600 units.
struct DenseHarness : DialogHarness {
    // 192 dpi is twice the 96 of scale 1, so the 1600 x 1200 device pixels make 800 x 600 units.
    DenseHarness() : DialogHarness(192, 1600, 1200) {}
};

uint32_t Argb(const uint8_t* bgra)
{
    // Blue ends up lowest: the bytes 11 22 33 FF (hex) give 0xFF332211. The alpha is cast first
    // because 255 << 24 does not fit a signed int.
    return bgra[0] | bgra[1] << 8 | bgra[2] << 16 | static_cast<uint32_t>(bgra[3]) << 24;
}

// The rows [0, rows) and columns [left, left + width) of an image.
PixelBuffer8 Part(const PixelBuffer8& image, int left, int width, int rows)
{
    PixelBuffer8 part;
    EXPECT_TRUE(part.Create(width, rows));
    // Copies without clipping, so the columns and rows asked for must lie inside the image.
    for (int y = 0; y < rows; ++y) std::memcpy(part.Row(y), image.At(left, y), static_cast<size_t>(width) * 4);
    return part;
}

// Opaque pixels of `image` that the fake screen does not show at (x0, y0)
// plus their place; *checked counts the opaque ones.
int MissingOnScreen(const FakeWindowBackend& backend, const PixelBuffer8& image, int x0, int y0, int* checked)
{
    PixelBuffer8 screen;
    // Just large enough to hold the image at its place. Only the part from (x0, y0) on is filled,
    // as the comparison starts there.
    EXPECT_TRUE(screen.Create(x0 + image.width, y0 + image.height));
    for (int y = y0; y < screen.height; ++y)
        for (int x = x0; x < screen.width; ++x) {
            const uint32_t p = backend.ScreenPixel(x, y);
            std::memcpy(screen.At(x, y), &p, 4);
        }
    // Pixels that are not fully opaque are skipped, since what lies under them shows through on
    // the screen. Callers must look at *checked too, as 0 differences mean nothing if hardly a
    // pixel was compared.
    return dense::RgbDifferences(screen, image, x0, y0, 255, checked);
}

PixelBuffer8 UnitText(std::u16string_view text)
{
    PixelBuffer8 image;
    // Text rendered a pixel a unit, to check that the dialogs keep their unit-sized image beside
    // the dense one.
    EXPECT_EQ(UIResource().Painter().RenderText(text, image), 1);
    return image;
}

}  // namespace

TEST(DenseDialog, TheBackgroundIconAndTitleComeAtTwoPixelsAUnit)
{
    DenseHarness h;
    ASSERT_EQ(h.window.Units().Density(), 2);
    CDialogSprite d;
    ASSERT_EQ(d.Create(kMessageBoxTemplate), 1);
    d.Show(true);
    h.Frame(d);
    ASSERT_EQ(d.density, 2);
    ASSERT_EQ(d.backBuffer.width, 2 * d.Width());
    ASSERT_EQ(d.backBuffer.height, 2 * d.Height());
    const CUIPainter& painter = UIResource().Painter();

    // The icon: the 2x file, at (7, 5 + centred in the title bar) units.
    const PixelBuffer8 icon = LoadOrFail(painter.GetBasicPath(u"defwndicon.png", 2));
    // The unit icon still sets the layout, so the dense one has to be exactly twice as wide.
    ASSERT_EQ(icon.width, 2 * d.icon.width);
    EXPECT_TRUE(dense::SameImage(d.denseIcon, icon));
    int checked = 0;
    // The place is in device pixels: 7 units from the left are 14, and the title bar is 50 rows
    // high with 5 units, 10 rows, added to the centred place.
    EXPECT_EQ(dense::RgbDifferences(d.backBuffer, icon, 14, (50 - icon.height) / 2 + 10, 255, &checked), 0);
    EXPECT_GT(checked, 100);

    // The title rendered at twice the size where it was, its measure in
    // units kept; its full-coverage pixels show the title colour.
    EXPECT_TRUE(dense::SameImage(d.titleImage, UnitText(d.title)));
    ASSERT_TRUE(dense::SameImage(d.denseTitle, dense::ReferenceText2x(d.title)));
    const int tx = (d.icon.width + 10) * 2, ty = 18;
    int full = 0, titled = 0;
    for (int y = 0; y < d.denseTitle.height; ++y)
        for (int x = 0; x < d.denseTitle.width; ++x) {
            // Only pixels of full coverage are compared; the others are a blend with the title bar
            // and have no fixed colour.
            if (d.denseTitle.At(x, y)[2] != 255) continue;
            ++full;
            titled += (Argb(d.backBuffer.At(tx + x, ty + y)) & 0xFFFFFF) == 0xEBEBEB;
        }
    // Guards the next check, which would also hold if the title had no such pixels at all.
    EXPECT_GT(full, 50);
    EXPECT_EQ(titled, full);

    // Below the title bar the background is the 2x nine-patch itself.
    PixelBuffer8 expected;
    ASSERT_TRUE(expected.Create(d.backBuffer.width, d.backBuffer.height));
    // The expected background is built from the 2x file directly at the device size. Enlarging the
    // unit background instead would double its pixels and differ from this.
    ASSERT_EQ(FillNinePatch(expected, LoadOrFail(painter.GetBasicPath(u"roundframe.png", 2)), 0, 0), 1);
    int differ = 0;
    for (int y = 62; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) differ += !SameRgb(Argb(d.backBuffer.At(x, y)), expected.At(x, y));
    EXPECT_EQ(differ, 0);

    // Opaque at any density, however small: nothing under it shows through.
    int seeThrough = 0;
    // A band of 16 device pixels, 8 units, along the edges is left out, so this is a statement
    // about the inside only.
    for (int y = 16; y < d.backBuffer.height - 16; ++y)
        for (int x = 16; x < d.backBuffer.width - 16; ++x) seeThrough += d.backBuffer.At(x, y)[3] != 255;
    EXPECT_EQ(seeThrough, 0);
}

TEST(DenseDialog, TheMessageBoxShowsTheTwiceSizedIconOnScreenAndAUnitThickRule)
{
    DenseHarness h;
    // `missing` starts at -1, so the test fails if the step never gets as far as the comparison.
    int checked = 0, missing = -1, ruleRows = 0;
    Rect placed;
    h.Script({[&] {
                  auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                  ASSERT_NE(box, nullptr);
                  // The whole window is rendered here, not the dialog alone, because the icon is
                  // looked for on the screen. The tick moves on by 50 with each frame.
                  h.window.RenderFrame(h.tick += 50);
                  placed = box->GetRect();
                  const PixelBuffer8 strip = LoadOrFail(UIResource().Painter().GetSkinPath(u"messagebox.png", 2));
                  ASSERT_EQ(strip.height, 2 * CSMessageDlg::kIconWidth);
                  // The strip holds square cells side by side, so its height is also the width of
                  // a cell and the step from one icon to the next.
                  const PixelBuffer8 cell = Part(strip, kMessageIconQuestion * strip.height, strip.height, strip.height);
                  missing = MissingOnScreen(h.backend, cell, (placed.left + 10) * 2, (placed.top + 40) * 2, &checked);
                  // The rule above the buttons: two device rows alike, the
                  // rows around them not.
                  const int y = (box->GetDlgItem(1)->GetRect().top - 10) * 2, mid = box->backBuffer.width / 2;
                  const uint32_t rule = Argb(box->backBuffer.At(mid, y)) & 0xFFFFFF;
                  // Row y matches itself, so the count is at least 1. A rule one device pixel
                  // thick would give 1, one of three or more rows at least 3.
                  for (int row = y - 1; row <= y + 2; ++row)
                      ruleRows += (Argb(box->backBuffer.At(mid, row)) & 0xFFFFFF) == rule;
              },
              h.Key(VK_ESCAPE)});
    // Esc answers neither Yes nor No, so the call gives back the value for a closed box.
    EXPECT_EQ(ShowMessageBox(u"Close the program?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageClosed);
    EXPECT_EQ(missing, 0);
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(ruleRows, 2);
}

TEST(DenseDialog, TheAboutBoxShowsTheTwiceSizedPictureAndVersionLine)
{
    DenseHarness h;
    int checked = 0, missing = -1;
    Rect placed;
    PixelBuffer8 version, denseVersion;
    h.Script({[&] {
                  auto* box = dynamic_cast<CAboutSprite*>(h.window.Modals().Top());
                  ASSERT_NE(box, nullptr);
                  h.window.RenderFrame(h.tick += 50);
                  placed = box->GetRect();
                  const PixelBuffer8 picture = LoadOrFail(UIResource().Painter().GetSkinPath(u"about.png", 2));
                  ASSERT_EQ(picture.width, 2 * box->background.width);
                  // Above the version line.
                  const int rows = (box->background.height - CAboutSprite::kVersionBottomMargin) * 2;
                  missing = MissingOnScreen(h.backend, Part(picture, 0, picture.width, rows), placed.left * 2,
                                            placed.top * 2, &checked);
                  // Copied because the box has closed by the time the images are compared.
                  version.CopyFrom(box->versionImage);
                  denseVersion.CopyFrom(box->denseVersion);
              },
              h.Key(VK_ESCAPE)});
    EXPECT_EQ(ShowAboutBox(&h.window, u"3.1.4"), 1);
    EXPECT_EQ(placed, Rect::FromSize(220, 190, 360, 220));  // centred in 800 x 600 units
    EXPECT_EQ(missing, 0);
    EXPECT_GT(checked, 50000);
    // The line is put together from the same UI text the box uses, so the check does not depend on
    // its wording.
    const std::u16string line = FormatUIText(u"aboutVersion", {std::u16string(u"3.1.4")});
    EXPECT_TRUE(dense::SameImage(version, UnitText(line)));
    EXPECT_TRUE(dense::SameImage(denseVersion, dense::ReferenceText2x(line)));
}

TEST(DenseDialog, TheDemoPictureIsShownTwoDevicePixelsAPixel)
{
    ScopedTempDir dir;
    DenseHarness h;
    PixelBuffer8 picture;
    ASSERT_TRUE(picture.Create(60, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            // Neighbouring pixels get different colours, so a shift by one or a smoothed
            // enlargement would show. The largest values, 4 * 59 = 236 and 6 * 39 = 234, still fit
            // a byte.
            uint8_t* p = picture.At(x, y);
            p[0] = static_cast<uint8_t>(4 * x), p[1] = static_cast<uint8_t>(6 * y), p[2] = static_cast<uint8_t>(x ^ y),
            p[3] = 255;
        }
    const std::u16string path = FromUtf8(dir.File("demo.png"));
    ASSERT_EQ(picture.SaveFile(path, false), 1);
    int wrong = -1;
    Rect placed;
    bool titleDense = false;
    h.Script({[&] {
                  auto* d = dynamic_cast<CPicDemoDlg*>(h.window.Modals().Top());
                  ASSERT_NE(d, nullptr);
                  h.window.RenderFrame(h.tick += 50);
                  placed = d->GetRect();
                  titleDense = dense::SameImage(d->denseTitle, dense::ReferenceText2x(u"How it is done"));
                  // Set to 0 only here, when the dialog is open and rendered; until then -1 marks
                  // a comparison that has not been made.
                  wrong = 0;
                  const int x0 = (placed.left + CPicDemoDlg::kPictureX) * 2, y0 = (placed.top + CPicDemoDlg::kPictureY) * 2;
                  // The 60 x 40 picture covers 120 x 80 device pixels. Halving the index maps
                  // device columns 0 and 1 to picture column 0, 2 and 3 to column 1, and so on.
                  for (int y = 0; y < 80; ++y)
                      for (int x = 0; x < 120; ++x)
                          wrong += !SameRgb(h.backend.ScreenPixel(x0 + x, y0 + y), picture.At(x / 2, y / 2));
              },
              h.Key(VK_RETURN)});
    EXPECT_EQ(ShowDemoPicture(path, u"How it is done"), 1);
    // The picture takes 60 units and the dialog adds 20. At device pixels this would be 160, so 80
    // shows that the layout stayed in units.
    EXPECT_EQ(placed.Width(), 80);  // the dialog's size in units
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(titleDense);
}

TEST(DenseDialog, AProgressBarAtTwoPixelsAUnitIsTheUnitBarEnlarged)
{
    struct Case {
        Rect r;
        int p;
    } cases[] = {
        {Rect(10, 10, 210, 20), 50},  // across
        {Rect(5, 10, 20, 210), 30},   // up
        {Rect(0, 0, 300, 300), 100},  // the whole image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.right);
        PixelBuffer8 unit, twice, enlarged;
        ASSERT_TRUE(unit.Create(300, 300));
        ASSERT_TRUE(twice.Create(600, 600));
        // Both images start with the same value in every byte, so the comparison also covers what
        // the bar must leave alone, its surroundings and the alpha.
        std::memset(unit.pixels, 7, unit.size);
        std::memset(twice.pixels, 7, twice.size);
        PaintProgressBar(unit, c.r, c.p);
        // The rect stays in units and only the last argument tells the density; passing a doubled
        // rect as well would enlarge it twice.
        PaintProgressBar(twice, c.r, c.p, 2);
        ASSERT_TRUE(EnlargeImage(unit, 2, enlarged));
        EXPECT_TRUE(dense::SameImage(enlarged, twice));
    }
    // A rect of units beyond the dense image paints nothing.
    PixelBuffer8 twice;
    ASSERT_TRUE(twice.Create(600, 40));
    std::memset(twice.pixels, 7, twice.size);
    // The right edge is 301 * 2 = 602, past the width of 600, while the bottom at 20 * 2 = 40 just
    // fits. The width alone makes the bar drop out.
    PaintProgressBar(twice, Rect(250, 10, 301, 20), 100, 2);
    // Column 500 and row 30 lie inside the place the bar would have taken (from 500 across, rows
    // 20 to 40), so the old value shows that nothing was drawn.
    EXPECT_EQ(twice.At(500, 30)[0], 7);
}

TEST(DenseDialog, AtScalesOneAndOneAndAHalfDialogsDrawAPixelAUnit)
{
    // 144 dpi is scale 1.5, which still gives density 1: the density is a whole number and does
    // not round up here.
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        DialogHarness h(dpi, 1600, 1200);
        ASSERT_EQ(h.window.Units().Density(), 1);
        CSMessageDlg box;
        ASSERT_EQ(box.Create(u"A notice", kMessageIconInfo, kMessageButtonsOK), 1);
        // The box is not run with DoModal, so the initialisation is called by hand before the
        // first frame.
        ASSERT_EQ(box.OnInitDialog(), 1);
        h.Frame(box);
        EXPECT_EQ(box.density, 1);
        EXPECT_EQ(box.backBuffer.width, box.Width());
        // At density 1 the dense images stay empty and the unit images are drawn. The code must
        // therefore not rely on the dense ones being there.
        EXPECT_EQ(box.denseTitle.pixels, nullptr);
        EXPECT_EQ(box.denseIcon.pixels, nullptr);
        EXPECT_EQ(box.denseIcons.Count(), 0);
        // The icon a pixel a unit, at (10, 40).
        int checked = 0;
        EXPECT_EQ(dense::RgbDifferences(box.backBuffer, *box.icons.Get(kMessageIconInfo), 10, 40, 255, &checked), 0);
        EXPECT_GT(checked, 100);
        CAboutSprite about(u"1.0");
        // Drawn nowhere in this test; creating the box is enough to settle its density and whether
        // it loads the dense picture and version line.
        ASSERT_EQ(about.Create(nullptr, &h.window, CAboutSprite::kId, CAboutSprite::kZ, Rect(0, 0, 100, 100)), 1);
        EXPECT_EQ(about.density, 1);
        EXPECT_EQ(about.denseBackground.pixels, nullptr);
        EXPECT_EQ(about.denseVersion.pixels, nullptr);
        // No DoModal ends this box, so it is released by hand while the harness it was created
        // with still exists.
        box.Release(1);
    }
}

}  // namespace densedialogtest
