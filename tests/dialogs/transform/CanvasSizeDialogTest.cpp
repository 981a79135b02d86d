// The canvas size dialog: where the old picture lands for each anchor, the
// arrows around the anchor, the fields' bounds, OK as one undoable
// whole-document step and a cancelled colour picker keeping the fill.
#include <gtest/gtest.h>

#include <string>

#include "core/history/EditHistory.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "dialogs/transform/CCavasSizeDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"

namespace canvassizedialogtest {

namespace {

using D = CCavasSizeDlg;

CSEditSprite* EditOf(CDialogSprite& d, int id) { return dynamic_cast<CSEditSprite*>(d.GetDlgItem(id)); }

DialogHarness::Step Type(DialogHarness& h, std::string text)
{
    return [&h, text] {
        for (char c : text) h.window.queue.Post(WM_CHAR, static_cast<uint8_t>(c), 1);
    };
}

DialogHarness::Step FocusAll(DialogHarness& h, CDialogSprite& d, int id)
{
    return [&h, &d, id] {
        CSEditSprite* e = EditOf(d, id);
        ASSERT_NE(e, nullptr);
        h.window.SetFocusSprite(e, 0);
        e->SelectAll();
    };
}

bool MessageBoxShown(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.TopModal()) != nullptr; }

TEST(CanvasSizeAnchors, OffsetsPutOddGrowthRightAndDown)
{
    struct Case {
        int anchor;
        int64_t dw, dh;
        int32_t x, y;
    };
    const Case cases[] = {
        {0, 3, 5, 1, 2}, {0, 4, 4, 2, 2}, {1, 3, 5, 0, 0}, {2, 3, 5, 1, 0}, {3, 3, 5, 3, 0},
        {4, 3, 5, 0, 2}, {5, 3, 5, 0, 5}, {6, 3, 5, 3, 2}, {7, 3, 5, 3, 5}, {8, 3, 5, 1, 5},
        {0, 0, 0, 0, 0}, {7, 19999, 1, 19999, 1},
        {9, 4, 4, 2, 2},    // an unknown anchor counts as the centre
        {7, -4, -2, 0, 0},  // shrinking never happens: no negative offsets
    };
    for (const Case& c : cases) {
        const D::Offset o = D::AnchorOffset(c.anchor, c.dw, c.dh);
        EXPECT_EQ(o.x, c.x) << "anchor " << c.anchor;
        EXPECT_EQ(o.y, c.y) << "anchor " << c.anchor;
    }
}

TEST(CanvasSizeAnchors, ArrowsPointAwayFromTheAnchor)
{
    constexpr int L = D::kLeft, U = D::kUp, R = D::kRight, W = D::kDown, N = D::kNone;
    // Index = cell id (0 centre; 1 2 3 top; 4 left, 6 right; 5 8 7 bottom).
    const std::array<int, 9> expected[9] = {
        {N, N, U, N, L, N, R, N, W},  // centre
        {N, N, R, N, W, N, N, N, N},  // top left
        {W, L, N, R, N, N, N, N, N},  // top
        {N, N, L, N, N, N, W, N, N},  // top right
        {R, U, N, N, N, W, N, N, N},  // left
        {N, N, N, N, U, N, N, N, R},  // bottom left
        {L, N, N, U, N, N, N, W, N},  // right
        {N, N, N, N, N, N, U, N, L},  // bottom right
        {U, N, N, N, N, L, N, R, N},  // bottom
    };
    for (int a = 0; a < 9; ++a) EXPECT_EQ(D::AnchorArrows(a), expected[a]) << "anchor " << a;
}

// Grown by 3 x 2 around the centre: the picture sits 1 px from the left and
// top, the new area is the fill colour; one step, and Undo brings it back.
TEST(CanvasSizeDialog, TypedSizeGrowsAroundTheAnchorAsOneUndoableStep)
{
    AlgorithmDialogHarness h;  // 64 x 48
    const uint16_t before[4] = {h.doc.layers[0]->image.At(0, 0)[0], h.doc.layers[0]->image.At(0, 0)[1],
                                h.doc.layers[0]->image.At(0, 0)[2], h.doc.layers[0]->image.At(0, 0)[3]};
    D d;
    ASSERT_EQ(d.Create(D::kTemplateId), 1);
    d.fill = {100, 200, 300, 65535};
    const size_t stepsBefore = h.history.steps.size();
    h.Script({FocusAll(h, d, D::kWidthEdit), Type(h, "67"), FocusAll(h, d, D::kHeightEdit), Type(h, "50"),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    ASSERT_EQ(h.doc.width, 67);
    ASSERT_EQ(h.doc.height, 50);
    const PixelBuffer16& img = h.doc.layers[0]->image;
    ASSERT_EQ(img.width, 67);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(img.At(0, 0)[c], d.fill[size_t(c)]) << "new area, channel " << c;
        EXPECT_EQ(img.At(66, 49)[c], d.fill[size_t(c)]) << "new area, channel " << c;
        EXPECT_EQ(img.At(1, 1)[c], before[c]) << "old corner, channel " << c;
    }
    ASSERT_EQ(h.history.steps.size(), stepsBefore + 1);
    EXPECT_EQ(h.history.steps.back().kind, kStepDocument);
    EXPECT_EQ(std::u16string(h.history.steps.back().name), u"hisCavasSize");
    ASSERT_EQ(h.history.Undo(), 1);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.doc.height, 48);
}

TEST(CanvasSizeDialog, OKAtTheSameSizeStillRecordsTheStep)
{
    AlgorithmDialogHarness h;
    D d;
    ASSERT_EQ(d.Create(D::kTemplateId), 1);
    const size_t stepsBefore = h.history.steps.size();
    h.Script({h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    ASSERT_EQ(d.DoModal(), 1);
    EXPECT_EQ(h.doc.width, 64);
    EXPECT_EQ(h.history.steps.size(), stepsBefore + 1);
}

TEST(CanvasSizeDialog, SmallerOrPastTheLimitIsRefusedAndTheDialogStaysOpen)
{
    for (const char* typed : {"63", "20001", "0"}) {
        AlgorithmDialogHarness h;
        D d;
        ASSERT_EQ(d.Create(D::kTemplateId), 1);
        bool boxShown = false;
        int resultAfterBox = -1;
        h.Script({FocusAll(h, d, D::kWidthEdit), Type(h, typed), h.Key(VK_RETURN),
                  WaitFor(h, [&] { return MessageBoxShown(h); }), [&] { boxShown = true; }, h.Key(VK_RETURN),
                  WaitFor(h, [&] { return !MessageBoxShown(h); }), [&] { resultAfterBox = d.result; },
                  h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
        EXPECT_EQ(d.DoModal(), 2) << typed;
        EXPECT_TRUE(boxShown) << typed << ": dlgUpdateRange";
        EXPECT_EQ(resultAfterBox, 0) << typed;
        EXPECT_EQ(h.doc.width, 64) << typed;
    }
}

TEST(CanvasSizeDialog, LettersAndAnEighthDigitAreNotTaken)
{
    AlgorithmDialogHarness h;
    D d;
    ASSERT_EQ(d.Create(D::kTemplateId), 1);
    std::u16string shown;
    h.Script({FocusAll(h, d, D::kWidthEdit), Type(h, "1a2b3456789"),
              [&] { shown = std::u16string(EditOf(d, D::kWidthEdit)->GetText()); }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(shown, u"1234567");
}

TEST(CanvasSizeDialog, ACancelledPickerKeepsTheFillColour)
{
    AlgorithmDialogHarness h;
    D d;
    ASSERT_EQ(d.Create(D::kTemplateId), 1);
    const Colour16 start{1000, 2000, 3000, 40000};
    d.fill = start;
    bool pickerShown = false;
    h.Script({[&] { d.PickFill(); },
              WaitFor(h, [&] { return dynamic_cast<CColorPickerDlg*>(h.window.TopModal()) != nullptr; }),
              [&] { pickerShown = true; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return dynamic_cast<CColorPickerDlg*>(h.window.TopModal()) == nullptr; }),
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(d.fill, start);
}

}  // namespace

}  // namespace canvassizedialogtest
