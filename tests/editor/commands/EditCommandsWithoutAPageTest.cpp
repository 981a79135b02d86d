// The edit commands run on a document, its history and a runner alone, with
// no edit page, view or panes: each turn and flip of a small document puts
// every pixel of every layer and of the selection where the turn says, once
// on a runner without a thread (done at once) and once on a runner of its
// own thread collected at its wake, records its step, and undo gives back the
// bytes; an upper layer turns alone.  The context's services are what the
// commands reach of the page: the log, the tool that ends before a paste, the
// masks pane that follows the selection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CBVLayer.h"
#include "core/history/EditHistory.h"
#include "editor/commands/DirectCommands.h"
#include "editor/commands/SelectionCommands.h"
#include "editor/commands/EditCommandContext.h"
#include "editor/commands/EditRunner.h"
#include "editor/commands/EditorCommandIds.h"
#include "support/Deadline.h"

// A named namespace: the unity build puts other test files' helpers beside
// these.
namespace commands_without_a_page {

// Every sample of the picture tells its place: x, y and the channel.
PixelBuffer16 Numbered(int w, int h, uint16_t base)
{
    PixelBuffer16 p;
    p.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) p.At(x, y)[c] = static_cast<uint16_t>(base + 1000 * c + 10 * y + x);
    return p;
}

// Where the sample at (x, y) of a turned w x h picture comes from.
struct Source {
    int x, y;
};
Source SourceOf(int command, int x, int y, int w, int h)
{
    switch (command) {
    case CMD_ROTATE_RIGHT: return {y, h - 1 - x};  // clockwise
    case CMD_ROTATE_LEFT: return {w - 1 - y, x};
    case CMD_FLIP_HORIZONTAL: return {w - 1 - x, y};
    default: return {x, h - 1 - y};  // flip vertically
    }
}

bool Quarter(int command) { return command == CMD_ROTATE_RIGHT || command == CMD_ROTATE_LEFT; }

// The document, history and runner a command works on, and what the
// context's services heard.
struct Rig {
    CBVDoc doc;
    EditHistory history;
    EditRunner runner;
    std::vector<std::string> log;
    int toolEnds = 0, selectionChanges = 0, maskChanges = 0;
    std::atomic<int> wakes{0};

    EditCommandContext Edits()
    {
        EditCommandContext edit{doc, history, runner};
        edit.log = [this](const std::string& line) { log.push_back(line); };
        edit.endTool = [this] { ++toolEnds; };
        edit.selectionChanged = [this] { ++selectionChanges; };
        edit.masksChanged = [this] { ++maskChanges; };
        return edit;
    }
    // The runner's work goes on a thread of its own; the test collects it
    // at the wake, as the page's message handler does.
    void RunOnAThread()
    {
        EditRunner::Hooks hooks;
        hooks.wake = [this] { wakes++; };
        runner.SetHooks(std::move(hooks));
    }
    void Collect()
    {
        if (!runner.RunsOnThread()) return;
        ASSERT_TRUE(testsupport::WaitUntil("the turn's wake", [&] { return wakes.load() >= 1; }));
        runner.Collect();
    }
    // A 5 x 3 background with a selection of the same numbering, and a
    // 2 x 2 layer above it; the background is active.
    void Open()
    {
        ASSERT_NE(doc.AddLayerFromImage(Numbered(5, 3, 100), u"Background"), nullptr);
        CBVLayer* upper = doc.AddLayerFromImage(Numbered(2, 2, 300), u"Layer 1");
        ASSERT_NE(upper, nullptr);
        upper->x = 1;
        upper->y = 1;
        ASSERT_TRUE(doc.selection.Create(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) doc.selection.Row(y)[x] = static_cast<uint8_t>(10 * y + x + 1);
        doc.SetActiveLayer(0);
        ASSERT_EQ(history.Open(&doc), 1);
        ASSERT_EQ(history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
        doc.changed = 0;
    }
};

bool SamePixels(const PixelBuffer16& a, const PixelBuffer16& b)
{
    return a.width == b.width && a.height == b.height && std::memcmp(a.pixels, b.pixels, a.count * 8) == 0;
}

// Every sample of `turned` is the sample of `before` the turn names.
void ExpectTurned(int command, const PixelBuffer16& before, const PixelBuffer16& turned)
{
    const int w = before.width, h = before.height;
    ASSERT_EQ(turned.width, Quarter(command) ? h : w);
    ASSERT_EQ(turned.height, Quarter(command) ? w : h);
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x) {
            const Source s = SourceOf(command, x, y, w, h);
            ASSERT_EQ(std::memcmp(turned.At(x, y), before.At(s.x, s.y), 8), 0) << x << "," << y;
        }
}


TEST(EditCommandsWithoutAPage, EachTurnMovesEveryPixelAndUndoGivesThemBack)
{
    RegisterStepReplays();
    const int turns[] = {CMD_ROTATE_RIGHT, CMD_ROTATE_LEFT, CMD_FLIP_HORIZONTAL, CMD_FLIP_VERTICAL};
    for (const bool onAThread : {false, true})
        for (const int command : turns) {
            SCOPED_TRACE(std::to_string(command) + (onAThread ? " on a thread" : " at once"));
            Rig rig;
            rig.Open();
            if (onAThread) rig.RunOnAThread();
            const PixelBuffer16 background = Numbered(5, 3, 100);
            const PixelBuffer16 upper = Numbered(2, 2, 300);

            commands::RotateOrFlip(rig.Edits(), command);
            rig.Collect();

            EXPECT_FALSE(rig.runner.Busy());
            ExpectTurned(command, background, rig.doc.GetLayer(0)->image);
            ExpectTurned(command, upper, rig.doc.GetLayer(1)->image);
            ASSERT_EQ(rig.doc.width, Quarter(command) ? 3u : 5u);
            ASSERT_EQ(rig.doc.selection.width, Quarter(command) ? 3 : 5);
            for (int y = 0; y < rig.doc.selection.height; ++y)
                for (int x = 0; x < rig.doc.selection.width; ++x) {
                    const Source s = SourceOf(command, x, y, 5, 3);
                    EXPECT_EQ(rig.doc.selection.Row(y)[x], 10 * s.y + s.x + 1) << x << "," << y;
                }
            EXPECT_EQ(rig.doc.changed, 1);
            ASSERT_EQ(rig.history.steps.size(), 2u);
            EXPECT_EQ(rig.history.steps.back().kind, kStepReplayed);
            EXPECT_NE(rig.history.steps.back().stepId, 0);
            EXPECT_TRUE(rig.log.empty()) << rig.log.front();

            ASSERT_EQ(rig.history.Undo(), 1);
            EXPECT_TRUE(SamePixels(rig.doc.GetLayer(0)->image, background));
            EXPECT_TRUE(SamePixels(rig.doc.GetLayer(1)->image, upper));
            EXPECT_EQ(rig.doc.width, 5u);
        }
}

TEST(EditCommandsWithoutAPage, AnUpperLayerTurnsAloneWithAStepNoBatchReplays)
{
    Rig rig;
    rig.Open();
    rig.doc.SetActiveLayer(1);
    commands::RotateOrFlip(rig.Edits(), CMD_ROTATE_RIGHT);
    ExpectTurned(CMD_ROTATE_RIGHT, Numbered(2, 2, 300), rig.doc.GetLayer(1)->image);
    EXPECT_TRUE(SamePixels(rig.doc.GetLayer(0)->image, Numbered(5, 3, 100)));
    EXPECT_EQ(rig.doc.width, 5u);
    ASSERT_EQ(rig.history.steps.size(), 2u);
    EXPECT_EQ(rig.history.steps.back().kind, kStepLayer);
    EXPECT_EQ(rig.history.steps.back().stepId, 0);

    // An id that is no turn does nothing.
    commands::RotateOrFlip(rig.Edits(), CMD_ROTATE_FREE);
    EXPECT_EQ(rig.history.steps.size(), 2u);
}

TEST(EditCommandsWithoutAPage, TheSelectionCommandsTellTheMasksPaneThroughTheContext)
{
    Rig rig;
    rig.Open();
    // The selection replaced is kept as "Lastarea": the masks list follows,
    // then the buttons follow the new selection.
    commands::ChangeSelection(rig.Edits(), CMD_SELECT_NONE);
    EXPECT_EQ(rig.doc.GetSelectionMask(), nullptr);
    EXPECT_EQ(rig.doc.savedMasks.size(), 1u);
    EXPECT_EQ(rig.maskChanges, 1);
    EXPECT_EQ(rig.selectionChanges, 1);
    EXPECT_EQ(commands::RunSelectionCommand(rig.Edits(), CMD_SELECT_ALL), 1);
    ASSERT_NE(rig.doc.GetSelectionMask(), nullptr);
    EXPECT_EQ(rig.maskChanges, 1) << "no selection to keep";
    EXPECT_EQ(rig.selectionChanges, 2);
    // The store of the selection as a mask is the masks pane's own.
    EXPECT_EQ(commands::RunSelectionCommand(rig.Edits(), CMD_SELECTION_TO_MASK), 0);
}

}  // namespace commands_without_a_page
