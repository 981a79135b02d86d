// The canvas size dialog: where the old picture lands for each anchor, the
// arrows around the anchor, the fields' bounds, OK as one undoable
// whole-document step (made by the dialog, or left to its caller to make on
// another thread) and a cancelled colour picker keeping the fill.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/geometry/DocumentGeometry.h"
#include "core/document/CBVDoc.h"
#include "core/document/SavedMask.h"

#include "core/history/EditHistory.h"
#include "dialogs/colour/CColorPickerDlg.h"
#include "dialogs/transform/CCavasSizeDlg.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "dialogs/transform/SizeDialogSteps.h"

namespace canvassizedialogtest {

namespace {

using D = CCavasSizeDlg;
using namespace sizesteps;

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
              WaitFor(h, [&] { return dynamic_cast<CColorPickerDlg*>(h.window.Modals().Top()) != nullptr; }),
              [&] { pickerShown = true; }, h.Key(VK_ESCAPE),
              WaitFor(h, [&] { return dynamic_cast<CColorPickerDlg*>(h.window.Modals().Top()) == nullptr; }),
              h.Key(VK_ESCAPE), WaitFor(h, [&] { return d.result != 0; })});
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(pickerShown);
    EXPECT_EQ(d.fill, start);
}

// Everything of a document a canvas change touches, as bytes: the size,
// every layer's place and pixels, and unless `layersOnly` the selection and
// the saved masks (which a history step does not bring back).
std::vector<uint8_t> DocumentBytes(const CBVDoc& doc, bool layersOnly = false)
{
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    };
    const auto putInt = [&put](int64_t v) { put(&v, sizeof v); };
    putInt(doc.width);
    putInt(doc.height);
    for (const CBVLayer* layer : doc.layers) {
        putInt(layer->x);
        putInt(layer->y);
        putInt(layer->image.width);
        putInt(layer->image.height);
        if (layer->image.HasPixels()) put(layer->image.pixels, layer->image.count * 8);
    }
    if (layersOnly) return bytes;
    putInt(doc.selection.width);
    putInt(doc.selection.height);
    if (doc.selection.HasPixels()) put(doc.selection.pixels, doc.selection.size);
    for (const SavedMask* m : doc.savedMasks) {
        putInt(m->x);
        putInt(m->y);
        putInt(m->mask.width);
        putInt(m->mask.height);
        if (m->mask.HasPixels()) put(m->mask.pixels, m->mask.size);
    }
    return bytes;
}

// OK on the dialog with the size typed, around the top-right cell, the
// change left in `left` when it is given.  What DoModal returned.
int OkWithSize(AlgorithmDialogHarness& h, const char* width, const char* height, CanvasSizeWork* left)
{
    D d;
    EXPECT_EQ(d.Create(D::kTemplateId), 1);
    d.fill = {100, 200, 300, 65535};
    d.leftWork = left;
    d.SetAnchor(3);
    h.Script({FocusAll(h, d, D::kWidthEdit), Type(h, width), FocusAll(h, d, D::kHeightEdit), Type(h, height),
              h.Key(VK_RETURN), WaitFor(h, [&] { return d.result != 0; })});
    return d.DoModal();
}

}  // namespace

// The OK can leave its change to the caller: the dialog closes with the
// document and the history untouched, the work makes the new canvas on
// another thread without writing anything, and its place gives the document
// and the step byte for byte as the OK that makes them itself.  A document
// whose shape changed after the work refuses the place and stays as it is.
TEST(CanvasSizeDialog, AnOkLeftToTheCallerGivesTheOneCallCanvasAndStep)
{
    std::vector<uint8_t> itself;
    HistoryStep itselfStep;
    {
        AlgorithmDialogHarness h;
        ASSERT_EQ(OkWithSize(h, "71", "53", nullptr), 1);
        ASSERT_EQ(h.doc.width, 71);
        itself = DocumentBytes(h.doc);
        itselfStep = h.history.steps.back();
    }
    AlgorithmDialogHarness h;
    const std::vector<uint8_t> before = DocumentBytes(h.doc), layersBefore = DocumentBytes(h.doc, true);
    const size_t steps = h.history.steps.size();
    CanvasSizeWork work;
    ASSERT_EQ(OkWithSize(h, "71", "53", &work), 1);
    ASSERT_TRUE(work);
    EXPECT_TRUE(DocumentBytes(h.doc) == before) << "nothing changes before the work is placed";
    EXPECT_EQ(h.history.steps.size(), steps);
    CanvasSizePlace place;
    const std::atomic<bool> never{false};
    std::thread([&] { place = work(never); }).join();
    ASSERT_TRUE(place);
    EXPECT_TRUE(DocumentBytes(h.doc) == before) << "the work itself writes nothing";
    ASSERT_TRUE(place());
    EXPECT_TRUE(DocumentBytes(h.doc) == itself) << "the same canvas as the OK that makes it itself";
    EXPECT_FALSE(DocumentBytes(h.doc) == before);
    EXPECT_EQ(h.doc.changed, 1);
    ASSERT_EQ(h.history.steps.size(), steps + 1);
    const HistoryStep& step = h.history.steps.back();
    EXPECT_EQ(step.kind, itselfStep.kind);
    EXPECT_EQ(step.nameKey, itselfStep.nameKey);
    EXPECT_EQ(std::u16string(step.name), std::u16string(itselfStep.name));
    EXPECT_EQ(step.stepId, itselfStep.stepId);
    EXPECT_EQ(step.hasParameters, itselfStep.hasParameters);
    ASSERT_EQ(h.history.Undo(), 1);
    EXPECT_TRUE(DocumentBytes(h.doc, true) == layersBefore) << "the undo takes the step back";

    CanvasSizeWork stale;
    ASSERT_EQ(OkWithSize(h, "80", "60", &stale), 1);
    const CanvasSizePlace stalePlace = stale(never);
    ASSERT_TRUE(stalePlace);
    ASSERT_TRUE(RotateDocumentRight(h.doc));
    const std::vector<uint8_t> turned = DocumentBytes(h.doc);
    const size_t turnedSteps = h.history.steps.size();
    EXPECT_FALSE(stalePlace());
    EXPECT_TRUE(DocumentBytes(h.doc) == turned);
    EXPECT_EQ(h.history.steps.size(), turnedSteps);
}

}  // namespace canvassizedialogtest
