// The upright crop's history step: done again from its rectangle, a few bytes
// in the swap file.  A table of crops of a document with several layers (one
// hanging over the edge, one the crop leaves out), a selection and saved
// masks: undo gives back the layers and canvas before, byte for byte, and
// leaves the saved masks as the whole-document step leaves them;
// redo gives the cropped document again; a history rebuilt from the swap
// file and the recovery records (a crash, a page swapped out) gives the same
// bytes.  A warped crop keeps the whole document.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algorithms/geometry/DocumentGeometry.h"
#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/document/DocArchive.h"
#include "core/document/SavedMask.h"
#include "core/history/EditHistory.h"
#include "editor/commands/DirectCommands.h"
#include "editor/tools/transform/CCanvasFrameTool.h"
#include "editor/tools/transform/CCropTool.h"
#include "platform/files/ByteStream.h"

namespace {

PixelBuffer16 Grained(int w, int h, uint32_t seed)
{
    PixelBuffer16 p;
    p.Create(w, h);
    uint32_t s = seed;
    for (size_t i = 0; i < p.count * 4; ++i) {
        s = s * 1664525u + 1013904223u;
        p.pixels[i] = static_cast<uint16_t>(s >> 16);
    }
    return p;
}

void AddMask(CBVDoc& doc, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t seed)
{
    auto* m = new SavedMask;
    ASSERT_TRUE(m->mask.Create(w, h));
    for (size_t i = 0; i < m->mask.size; ++i) m->mask.pixels[i] = static_cast<uint8_t>(seed + i * 7);
    m->x = x;
    m->y = y;
    m->canvasWidth = doc.width;
    m->canvasHeight = doc.height;
    doc.savedMasks.push_back(m);
}

// 60 x 40: the background, a layer hanging over the top right edge, a small
// layer at the bottom left, a selection with a hole and two saved masks (one
// over the bottom right edge).
void Build(CBVDoc& doc, int active)
{
    ASSERT_NE(doc.AddLayerFromImage(Grained(60, 40, 1), u"bg"), nullptr);
    CBVLayer* over = doc.AddLayerFromImage(Grained(17, 9, 2), u"over");
    ASSERT_NE(over, nullptr);
    over->x = 50;
    over->y = -3;
    CBVLayer* low = doc.AddLayerFromImage(Grained(6, 5, 3), u"low");
    ASSERT_NE(low, nullptr);
    low->x = 2;
    low->y = 35;
    ASSERT_TRUE(doc.selection.CreateZeroed(60, 40));
    for (int y = 4; y < 30; ++y)
        for (int x = 8; x < 45; ++x)
            if (x < 20 || x > 24) doc.selection.pixels[size_t(y) * 60 + size_t(x)] = static_cast<uint8_t>(x * 5 + y);
    AddMask(doc, 5, 6, 11, 7, 1);
    AddMask(doc, 40, 30, 20, 10, 2);
    doc.SetActiveLayer(active);
}

// The document as a whole-document step holds it: canvas, active layer and
// layers with their places; without the masks and selection.
std::vector<uint8_t> Bytes(CBVDoc& doc)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    EXPECT_TRUE(doc.Serialize(archive, 0));
    return out.Data();
}

// The saved masks with their places.
std::vector<uint8_t> MaskBytes(const CBVDoc& doc)
{
    ByteWriter out;
    for (const SavedMask* m : doc.savedMasks) {
        out.I32(m->x);
        out.I32(m->y);
        out.I32(m->mask.width);
        out.I32(m->mask.height);
        for (size_t i = 0; i < m->mask.size; ++i) out.U8(m->mask.pixels[i]);
    }
    return out.Data();
}

// A selection, if any, covers the canvas.
bool SelectionFits(const CBVDoc& doc)
{
    return !doc.selection.HasPixels() || (doc.selection.width == doc.width && doc.selection.height == doc.height);
}

// The steps as the crash-recovery file gives them back.
std::vector<HistoryStep> AsRecovered(const std::vector<HistoryStep>& steps)
{
    std::vector<HistoryStep> back;
    for (const HistoryStep& s : steps) {
        ByteWriter out;
        s.Write(out);
        ByteReader in(out.Data());
        HistoryStep r;
        EXPECT_TRUE(r.Read(in));
        back.push_back(std::move(r));
    }
    return back;
}

struct Rect4 {
    int32_t x0, y0, x1, y1;
};

}  // namespace

TEST(CropStep, AnUprightCropIsDoneAgainFromItsRectangleToTheSameBytes)
{
    RegisterStepReplays();
    struct Case {
        const char* what;
        int active;          // in the opening step
        int activeAtCrop;    // chosen since, without a step
        std::vector<Rect4> crops;  // in turn, each in the canvas before it
        int layersLeft;
    };
    const Case cases[] = {
        {"inside, the low layer left out", 1, 1, {{10, 5, 50, 30}}, 2},
        {"corners the other way round", 0, 1, {{50, 30, 10, 5}}, 2},
        {"the top left corner pixel", 0, 0, {{0, 0, 0, 0}}, 1},
        {"the bottom right corner pixel, the active layer left out", 2, 2, {{59, 39, 59, 39}}, 1},
        {"one column at the right edge", 2, 1, {{59, 0, 59, 39}}, 2},
        {"one row at the bottom edge", 0, 2, {{0, 39, 59, 39}}, 2},
        {"the whole canvas", 1, 2, {{0, 0, 59, 39}}, 3},
        {"the left edge, then a corner of that", 2, 2, {{0, 0, 30, 39}, {1, 30, 30, 39}}, 2},
        {"the right half, then its top right", 0, 1, {{30, 0, 59, 39}, {15, 0, 29, 10}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBVDoc doc;
        ASSERT_NO_FATAL_FAILURE(Build(doc, c.active));
        EditHistory history;
        ASSERT_EQ(history.Open(&doc), 1);
        ASSERT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        std::vector<std::vector<uint8_t>> states{Bytes(doc)};
        doc.SetActiveLayer(c.activeAtCrop);
        for (const Rect4& r : c.crops) {
            MadeCrop made;
            ASSERT_TRUE(MakeCroppedDocument(doc, r.x0, r.y0, r.x1, r.y1, made.cut));
            ASSERT_TRUE(PlaceCropAndRecord(doc, &history, made, u"hisCrop"));
            const HistoryStep& step = history.steps.back();
            EXPECT_EQ(step.kind, kStepReplayed);
            EXPECT_EQ(step.length, 12u) << "the step keeps no pixels";
            EXPECT_EQ(step.stepId, kCropStepId);
            EXPECT_FALSE(step.ForOtherPhotos()) << "no batch crops other photos to this rectangle";
            states.push_back(Bytes(doc));
        }
        ASSERT_EQ(doc.LayerCount(), c.layersLeft);
        const std::vector<uint8_t> masks = MaskBytes(doc);
        const int last = static_cast<int>(c.crops.size());

        for (int i = last - 1; i >= 0; --i) {
            ASSERT_EQ(history.Undo(), 1) << i;
            EXPECT_EQ(Bytes(doc), states[size_t(i)]) << "undo to " << i;
            EXPECT_EQ(MaskBytes(doc), masks) << "undo leaves the saved masks";
            EXPECT_TRUE(SelectionFits(doc));
        }
        for (int i = 1; i <= last; ++i) {
            ASSERT_EQ(history.Redo(), 1) << i;
            EXPECT_EQ(Bytes(doc), states[size_t(i)]) << "redo to " << i;
            EXPECT_EQ(MaskBytes(doc), masks) << "redo leaves the saved masks";
            EXPECT_TRUE(SelectionFits(doc));
        }
        for (int i = 0; i <= last; ++i) {
            CBVDoc rebuilt;
            EditHistory again;
            ASSERT_EQ(again.Attach(&rebuilt, history.SwapPath(), AsRecovered(history.steps)), 1);
            ASSERT_EQ(again.GoToStep(i, 0), 1) << i;
            EXPECT_EQ(Bytes(rebuilt), states[size_t(i)]) << "rebuilt at " << i;
        }
    }
}

// A replay that cannot meet the canvas the crop left (a rectangle changed in
// the records) brings no document; a block of the wrong length neither.
TEST(CropStep, AStepWhoseRectangleDoesNotFitIsRefused)
{
    RegisterStepReplays();
    CBVDoc doc;
    ASSERT_NO_FATAL_FAILURE(Build(doc, 0));
    EditHistory history;
    ASSERT_EQ(history.Open(&doc), 1);
    ASSERT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    ASSERT_EQ(RecordCrop(doc, history, u"hisCrop", 0, 0, 59, 39), 1);
    ASSERT_EQ(history.steps.back().kind, kStepReplayed);
    struct Bad {
        const char* what;
        size_t at;
        uint32_t value;
        uint32_t length;
    };
    const Bad bads[] = {
        {"past the canvas", 8, 60, kCropStepBytes},
        {"another canvas", 8, 30, kCropStepBytes},
        {"no such layer", 16, 3, kCropStepBytes},
        {"a short block", 0, 0, kCropStepBytes - 4},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.what);
        std::vector<HistoryStep> steps = AsRecovered(history.steps);
        StoreLE32(steps[1].params + b.at, b.value);
        steps[1].paramLength = b.length;
        CBVDoc rebuilt;
        EditHistory again;
        ASSERT_EQ(again.Attach(&rebuilt, history.SwapPath(), steps), 1);
        EXPECT_EQ(again.GoToStep(1, 0), 0);
    }
}

// The turned frame's straightened picture depends on the warp's sampling: its
// step stays the whole document.
TEST(CropStep, ATurnedFrameKeepsTheWholeDocumentStep)
{
    RegisterStepReplays();
    CBVDoc doc;
    ASSERT_NE(doc.AddLayerFromImage(Grained(60, 40, 4), u"bg"), nullptr);
    EditHistory history;
    ASSERT_EQ(history.Open(&doc), 1);
    ASSERT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    const SPoint corners[4] = {{12, 5}, {50, 9}, {9, 33}, {47, 37}};
    ASSERT_TRUE(CropAndRecord(doc, &history, corners, 0.1));
    EXPECT_EQ(history.steps.back().kind, kStepDocument);
}
