// The brush dialog and BrushShape::EditInDialog, headless: the preview square,
// the sliders' ranges, the live preview, and OK and Cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/DialogHarness.h"
#include "editor/tools/paint/CBrushDlg.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/DialogControls.h"

namespace {

// Expected squares keep 10 px free at the left, the right and above limitTop, and start 40 px
// down. For 250 x 160 that leaves 230 x 110, so the side is 110 and left is (250 - 110) / 2 = 70.
// For 100 x 300 it leaves 80 x 250, so top is 40 + (250 - 80) / 2 = 125.
TEST(BrushDialog, PreviewSquareFitsAboveTheSliders)
{
    struct Case {
        int width, limitTop;
        Rect square;
    } cases[] = {
        {250, 160, Rect::FromSize(70, 40, 110, 110)},   // wide: centred across
        {100, 300, Rect::FromSize(10, 125, 80, 80)},    // tall: centred down
        {120, 150, Rect::FromSize(10, 40, 100, 100)},   // square area
        {250, 50, Rect()},                              // no room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.limitTop));
        EXPECT_EQ(CBrushDlg::PreviewSquare(c.width, c.limitTop), c.square);
    }
}

struct BrushDialogTest : ::testing::Test {
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        brush.size = 10;
        brush.softness = 20;
        brush.opacity = 70;
        // The brush needs a real mask before a dialog opens: CancelChangesNothing compares its
        // pixel pointer before and after.
        brush.BuildMask();
    }
    // Usable only inside a script step, while EditInDialog has the dialog open; the cast gives
    // null when the top modal is some other window.
    CBrushDlg* Dialog() { return dynamic_cast<CBrushDlg*>(h.window.Modals().Top()); }
    CSSlider* Slider(int id) { return dynamic_cast<CSSlider*>(Dialog()->GetDlgItem(id)); }

    DialogHarness h;
    BrushShape brush;
};

TEST_F(BrushDialogTest, OkTakesTheSliderValuesOver)
{
    // The starting values differ from the expected ones, so a step that never ran fails its check.
    // previewSide and squareSide even start unequal (0 and -1), or comparing them with each other
    // would pass untouched.
    int sizeMax = 0, sizeValue = 0, softValue = -1, opacityMin = 0, opacityMax = 0, opacityValue = 0;
    int previewSide = 0, squareSide = -1, dialogSize = 0;
    Rect placed;
    bool blackCorner = false, lightCentre = false;
    // The steps are queued first and run while EditInDialog below is waiting. What the checks need
    // is copied into locals, because the dialog is gone once the call returns.
    h.Script({[&] {
                  CBrushDlg* d = Dialog();
                  // A failed ASSERT inside a lambda leaves only this step, not the whole test; the
                  // later steps and checks still run.
                  ASSERT_NE(d, nullptr);
                  placed = d->GetRect();
                  sizeMax = Slider(CBrushDlg::kSizeSlider)->maxValue;
                  sizeValue = Slider(CBrushDlg::kSizeSlider)->value;
                  softValue = Slider(CBrushDlg::kSoftnessSlider)->value;
                  opacityMin = Slider(CBrushDlg::kOpacitySlider)->minValue;
                  opacityMax = Slider(CBrushDlg::kOpacitySlider)->maxValue;
                  opacityValue = Slider(CBrushDlg::kOpacitySlider)->value;
                  previewSide = d->brush.previewIcon.width;
                  squareSide = d->previewRect.Width();
                  // The frame has to be drawn before backBuffer is read, or the two pixels would
                  // not show the current preview.
                  h.Frame(*d);
                  const Rect& r = d->previewRect;
                  // One pixel in from the corner lies well outside a round dot of size 10, so the
                  // plain background must show there: opaque black.
                  const uint8_t* corner = d->backBuffer.At(r.left + 1, r.top + 1);
                  const uint8_t* centre = d->backBuffer.At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                  blackCorner = corner[0] == 0 && corner[1] == 0 && corner[2] == 0 && corner[3] == 255;
                  lightCentre = centre[0] > 150;
              },
              // As a drag or a typed value does: the slider reports the change.
              [&] { Slider(CBrushDlg::kSizeSlider)->SetValue(300, 1); },
              [&] { Slider(CBrushDlg::kOpacitySlider)->SetValue(0, 1); },  // clamped to 1
              [&] { dialogSize = Dialog()->brush.size; },
              [&] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(1))(); }});
    // The brush itself is changed only by OK. Until then the sliders work on the dialog's own
    // brush, which is why dialogSize is read from there.
    EXPECT_TRUE(brush.EditInDialog(2000, 30, 40));
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.top, 40);
    EXPECT_EQ(sizeMax, BrushShape::kDialogMaxSize) << "the bound is capped";
    EXPECT_EQ(sizeValue, 10);
    EXPECT_EQ(softValue, 20);
    EXPECT_EQ(opacityMin, 1);
    EXPECT_EQ(opacityMax, 100);
    EXPECT_EQ(opacityValue, 70);
    // Rules out an empty square, for which the equality below would hold as 0 == 0.
    EXPECT_GT(squareSide, 50);
    EXPECT_EQ(previewSide, squareSide) << "the preview fills its square";
    EXPECT_TRUE(blackCorner);
    EXPECT_TRUE(lightCentre);
    EXPECT_EQ(dialogSize, 300) << "the preview follows the sliders";

    EXPECT_EQ(brush.size, 300);
    // No step moved the softness slider, so the value from SetUp comes back through OK unchanged.
    EXPECT_EQ(brush.softness, 20);
    EXPECT_EQ(brush.opacity, 1);
    EXPECT_EQ(brush.brushMask.width, brush.MaskSide()) << "the mask is rebuilt";
}

// How many pixels of the dialog's drawn preview square are light: the area
// of the dot on the screen.
int PreviewDotArea(const CBrushDlg& d)
{
    const Rect& r = d.previewRect;
    // Each comparison adds 0 or 1. The right and bottom edges are exclusive, and the faint rim of
    // a soft dot falls below the threshold of 100 and is not counted.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += d.backBuffer.At(x, y)[1] >= 100;
    return n;
}

// The preview dot drawn on the dialog follows the size slider, for a hard
// and a soft brush, and shrinks again when the size goes down.
TEST_F(BrushDialogTest, ThePreviewDotGrowsAndShrinksWithTheSize)
{
    for (const int softness : {0, 50}) {
        SCOPED_TRACE(softness);
        std::vector<int> areas;
        std::vector<int> masks;
        // Draws a frame first, so that the area belongs to the slider value set in the step
        // before. The mask result is stored as 0 or 1 and checked after the dialog closes.
        const auto look = [&] {
            CBrushDlg* d = Dialog();
            h.Frame(*d);
            areas.push_back(PreviewDotArea(*d));
            masks.push_back(d->brush.brushMask.width == d->brush.MaskSide() ? 1 : 0);
        };
        // The looks see sizes 10, 20, 40 and 6 in turn. Esc drops them, so the second softness
        // starts from size 10 again.
        h.Script({[&] { Slider(CBrushDlg::kSoftnessSlider)->SetValue(softness, 1); }, look,
                  [&] { Slider(CBrushDlg::kSizeSlider)->SetValue(20, 1); }, look,
                  [&] { Slider(CBrushDlg::kSizeSlider)->SetValue(40, 1); }, look,
                  [&] { Slider(CBrushDlg::kSizeSlider)->SetValue(6, 1); }, look, h.Key(VK_ESCAPE)});
        EXPECT_FALSE(brush.EditInDialog(64, -1, -1));
        // Stops here if a look was missed, since the checks below index areas[0] to areas[3].
        ASSERT_EQ(areas.size(), 4u);
        EXPECT_EQ(masks, (std::vector<int>{1, 1, 1, 1})) << "the mask follows the size";
        // A disc's area goes with the square of its diameter.
        EXPECT_GT(areas[1], areas[0] * 3) << areas[0] << " then " << areas[1];
        // Doubling the diameter gives about four times the area, roughly 314 to 1257 pixels for 20
        // to 40; asking for three times leaves room for rim pixels.
        EXPECT_GT(areas[2], areas[1] * 3) << areas[1] << " then " << areas[2];
        EXPECT_LT(areas[3], areas[0]) << areas[0] << " then " << areas[3];
        EXPECT_GT(areas[3], 0);
    }
}

TEST_F(BrushDialogTest, CancelChangesNothing)
{
    // Kept only to be compared, never read through: an equal address shows that cancelling did not
    // swap in another mask.
    const uint8_t* mask = brush.brushMask.pixels;
    // Both passes share one brush, so a change let through by the first would also show in the
    // second.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Esc" : "Cancel button");
        int sizeMax = 0;
        h.Script({[&] {
                      sizeMax = Slider(CBrushDlg::kSizeSlider)->maxValue;
                      Slider(CBrushDlg::kSizeSlider)->SetValue(40, 1);
                      Slider(CBrushDlg::kSoftnessSlider)->SetValue(90, 1);
                  },
                  byKey ? h.Key(VK_ESCAPE) : [&] { h.ClickControl(*Dialog(), *Dialog()->GetDlgItem(2))(); }});
        EXPECT_FALSE(brush.EditInDialog(64, -1, -1));
        // A bound below the dialog's cap becomes the slider's maximum as it is, unlike the 2000 in
        // the OK test.
        EXPECT_EQ(sizeMax, 64);
        EXPECT_EQ(brush.size, 10);
        EXPECT_EQ(brush.softness, 20);
        EXPECT_EQ(brush.opacity, 70);
        EXPECT_EQ(brush.brushMask.pixels, mask) << "the mask is the old one";
    }
}

}  // namespace
