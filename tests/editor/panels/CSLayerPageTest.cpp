// The layer pane: where the parts of a row lie, the opacity a click on the
// bar gives, which buttons a document allows, the history step of every
// operation, names (rename, default name from a translated text) and how
// often a row's thumbnail is rebuilt while edits stream in.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/history/EditHistory.h"
#include "core/edition/Edition.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/panels/CSLayerList.h"
#include "editor/panels/CSLayerPage.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/UITextOr.h"

namespace cslayerpagetest {

using namespace testsupport;

namespace {

// What the text prompt answers, and what it was asked.
struct PromptScript {
    // Put in place of the prompt's text when "confirm" is set; with "confirm" at 0 the prompt
    // counts as cancelled.
    std::u16string answer;
    int confirm = 1;
    // Stays at -1 until the prompt has been asked, which no real length limit equals.
    int askedMax = -1;
    std::u16string offered;
};
// The prompt function is a free function and can't reach the fixture, so it finds its script here.
// Null outside a test, where the prompt then counts as cancelled.
PromptScript* g_prompt = nullptr;

int ScriptedPrompt(std::u16string& text, int maxLength, std::u16string_view, std::u16string_view, int, int)
{
    if (!g_prompt) return 0;
    // What was asked is noted before the answer is chosen, so a cancelled prompt still shows which
    // name it offered. On a cancel the caller's text is left as it was.
    g_prompt->askedMax = maxLength;
    g_prompt->offered = text;
    if (!g_prompt->confirm) return 0;
    text = g_prompt->answer;
    return 1;
}

struct LayerPaneTest : EditPageFixture {
    void SetUp() override
    {
        // The former prompt is kept before the scripted one takes its place, and TearDown puts it
        // back. Without this, later tests would reach a script that is gone.
        savedPrompt = g_textPrompt;
        g_textPrompt = &ScriptedPrompt;
        g_prompt = &prompt;
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"hisMove"}, Solid16(64, 48, 1000, 2000, 3000)));
        ASSERT_NE(page->layerPage.window, nullptr);
    }
    void TearDown() override
    {
        g_textPrompt = savedPrompt;
        // The script is a member of this fixture and dies with it, so the pointer must not outlast
        // the test.
        g_prompt = nullptr;
        EditPageFixture::TearDown();
    }
    // Two more layers (three in all), the middle one active.
    void ThreeLayers()
    {
        CBVDoc& doc = page->document;
        ASSERT_NE(doc.AddLayerFromImage(Solid16(20, 10, 1, 2, 3), u"one"), nullptr);
        ASSERT_NE(doc.AddLayerFromImage(Solid16(20, 10, 4, 5, 6), u"two"), nullptr);
        // The document is changed directly here, past the pane's commands, so the list has to be
        // refreshed by hand. The layers are now 0 "Background", 1 "one" (active) and 2 "two".
        doc.SetActiveLayer(1);
        page->layerPage.RefreshList();
    }
    // Refers to an entry of the history itself, so it should be read again after each new step and
    // not be kept.
    const HistoryStep& Last() const { return page->history.steps.back(); }
    std::string LastName() const { return ToUtf8(Last().name); }
    std::string NameOfLayer(int i) const { return ToUtf8(page->document.GetLayer(i)->name); }

    PromptScript prompt;
    TextPromptFunction savedPrompt = nullptr;
};

}  // namespace

TEST(LayoutLayerRow, PartsLieInTheirRowAndTheBottomRowHasNoBlendOrOpacity)
{
    struct Case {
        int top;
        bool bottom;
    } cases[] = {{0, false}, {50, false}, {100, true}, {0, true}};
    for (const Case& c : cases) {
        // For a row at 50 in a list 200 wide the thumbnail frame runs from (4, 54) to (46, 96):
        // everything vertical moves with the top, and the left edges stay.
        const LayerRowLayout l = LayoutLayerRow(c.top, 200, c.bottom);
        EXPECT_EQ(l.thumbFrame, Rect(4, c.top + 4, 46, c.top + 46)) << c.top;
        EXPECT_EQ(l.eyeBox, Rect(50, c.top + 5, 70, c.top + 21)) << c.top;
        EXPECT_EQ(l.blendField.IsEmpty(), c.bottom) << c.top;
        EXPECT_EQ(l.opacityBar.IsEmpty(), c.bottom) << c.top;
        if (!c.bottom) {
            // The bar is 95 wide, from 50 to 145. The opacity tests below rest on this width.
            EXPECT_EQ(l.opacityBar, Rect(50, c.top + 21, 145, c.top + 29));
            EXPECT_EQ(l.blendField.left, 80);
            EXPECT_EQ(l.blendField.right, 200 - 16);  // the arrow right of it
            EXPECT_LE(l.blendField.bottom, l.opacityBar.top);
        }
        // The name below whatever the row shows above it, inside the row.
        EXPECT_EQ(l.name.x, 50);
        // The bottom row shows neither blend field nor bar, so its name moves up by 8: at top 100
        // it stands at 125 instead of 133.
        EXPECT_EQ(l.name.y, c.top + (c.bottom ? 25 : 33));
        EXPECT_LT(l.name.y, c.top + CSLayerList::kRowHeight);
    }
}

TEST(OpacityFromBarPoint, BarEndsGiveNoneAndFullAndOutsideIsClamped)
{
    const Rect bar = LayoutLayerRow(0, 200, false).opacityBar;
    struct Case {
        int x, opacity;
    } cases[] = {{bar.left, 0}, {bar.right, 255}, {bar.left - 3, 0}, {bar.right + 3, 255},
                 {(bar.left + bar.right) / 2, 126}, {bar.left + 1, 2}};
    // The bar runs from 50 to 145. Its middle is 97, which gives 47 * 255 / 95 = 126.2 and so 126;
    // one pixel from the left gives 2.7 and so 2. The fraction is dropped, and points outside
    // count as the nearest end.
    for (const Case& c : cases) EXPECT_EQ(OpacityFromBarPoint(bar, c.x), c.opacity) << c.x;
    EXPECT_EQ(OpacityFillWidth(0), 0);
    // Two less than the bar's width of 95, so a full bar still leaves a pixel for the frame on
    // either side.
    EXPECT_EQ(OpacityFillWidth(255), 93);
}

TEST(LayerButtonsFor, EnablingFollowsTheActiveLayer)
{
    // Layer 0 is the background and allows none of the four. Moving up needs a layer above; moving
    // down needs one between the layer and the background. With 2 layers and layer 1 active
    // neither move is possible, with 4 and layer 2 both are.
    struct Case {
        int count, active;
        bool movable;
        LayerButtonStates expected;  // remove, merge, up, down
    } cases[] = {
        {1, 0, false, {false, false, false, false}},  // only the background
        {3, 0, false, {false, false, false, false}},  // the background of three
        {3, 1, true, {true, true, true, false}},      // the middle one
        {3, 2, true, {true, true, false, true}},      // the top one
        {2, 1, true, {true, true, false, false}},
        {4, 2, true, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        const LayerButtonStates s = LayerButtonsFor(c.count, c.active, c.movable);
        EXPECT_EQ(s.remove, c.expected.remove) << c.count << "/" << c.active;
        EXPECT_EQ(s.merge, c.expected.merge) << c.count << "/" << c.active;
        EXPECT_EQ(s.up, c.expected.up) << c.count << "/" << c.active;
        EXPECT_EQ(s.down, c.expected.down) << c.count << "/" << c.active;
    }
}

TEST_F(LayerPaneTest, OneLayerDisablesDeleteMergeAndMoves)
{
    page->layerPage.RefreshList();
    page->layerPage.UpdateButtons();
    for (int id : {CSLayerPage::kDelete, CSLayerPage::kMerge, CSLayerPage::kUp, CSLayerPage::kDown}) {
        const PanelItem* item = page->layerPage.buttons.FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->enabled, 0) << id;
    }
    // A new layer can be made in any case, so this button doesn't go grey with the others.
    EXPECT_NE(page->layerPage.buttons.FindItem(CSLayerPage::kNew)->enabled, 0);
    // The only row has neither blend field nor opacity bar.
    EXPECT_EQ(page->layerPage.list.HotPartAt(60, 25, nullptr), CSLayerList::kHotNone);
    // In a row with a bar the point (60, 25) would lie on it (50 to 145, 21 to 29). The eye at
    // (50, 5) to (70, 21) is there in the bottom row too.
    EXPECT_EQ(page->layerPage.list.HotPartAt(55, 10, nullptr), CSLayerList::kHotEye);
}

TEST_F(LayerPaneTest, ThreeLayersMiddleActiveEnableAllButDownAndMoveUpSwapsWithAStep)
{
    ThreeLayers();
    CSLayerPage& pane = page->layerPage;
    pane.UpdateButtons();
    EXPECT_NE(pane.buttons.FindItem(CSLayerPage::kDelete)->enabled, 0);
    EXPECT_NE(pane.buttons.FindItem(CSLayerPage::kMerge)->enabled, 0);
    EXPECT_NE(pane.buttons.FindItem(CSLayerPage::kUp)->enabled, 0);
    EXPECT_EQ(pane.buttons.FindItem(CSLayerPage::kDown)->enabled, 0);
    // "one" lies right above the background, so the move is refused with 0. The step names checked
    // below come from the moves that did take place.
    EXPECT_EQ(pane.MoveActiveLayer(false), 0);  // never below the background
    ASSERT_EQ(pane.MoveActiveLayer(true), 1);
    // The active layer goes along with the move: "one" is now layer 2 and still the chosen one, so
    // the next move down takes the same layer back.
    EXPECT_EQ(page->document.activeLayer, 2);
    EXPECT_EQ(NameOfLayer(2), "one");
    EXPECT_EQ(NameOfLayer(1), "two");
    EXPECT_EQ(Last().kind, kStepDocument);
    EXPECT_EQ(LastName(), "moveup");
    ASSERT_EQ(pane.MoveActiveLayer(false), 1);
    EXPECT_EQ(page->document.activeLayer, 1);
    EXPECT_EQ(NameOfLayer(1), "one");
    EXPECT_EQ(LastName(), "movedown");
    // Rows run from the top layer down.
    EXPECT_EQ(pane.list.LayerOfRow(0), page->document.GetLayer(2));
    // With three layers, row r shows layer 2 - r, so the background is in the last row.
    EXPECT_EQ(pane.list.LayerOfRow(2), page->document.GetLayer(0));
}

TEST_F(LayerPaneTest, EveryOperationRecordsItsKindOfStepAndAnUnchangedBlendModeNone)
{
    ThreeLayers();
    CSLayerPage& pane = page->layerPage;
    CSLayerList& list = pane.list;
    const int row = 1;  // the middle layer
    auto steps = [&] { return page->history.steps.size(); };
    // The operations run in this order on one document, each on what the one before it left: "new"
    // makes four layers, "delete" takes it back to three, and "merge" leaves two.
    struct Op {
        const char* name;
        std::function<int()> run;
        uint8_t kind;
        const char* stepName;
    } ops[] = {
        {"eye", [&] { return list.ToggleVisibility(row); }, kStepAttributes, "hisHideShowLayer"},
        {"opacity", [&] { return list.SetOpacityFromPoint(row, 100); }, kStepAttributes, "hisLayerOpacity"},
        {"blend", [&] { return list.SetBlendMode(row, 5); }, kStepAttributes, "hisChangeBlendMode"},
        {"rename", [&] { prompt.answer = u"named"; return pane.RenameLayer(); }, kStepAttributes,
         "hischangeLayerName"},
        {"new", [&] { prompt.answer = u"blank"; return pane.NewBlankLayer(); }, kStepDocument, "newlayer"},
        {"delete", [&] { return pane.DeleteActiveLayer(); }, kStepDocument, "delLayer"},
        {"merge", [&] { return pane.MergeDown(); }, kStepDocument, "hismergedown"},
    };
    for (const Op& op : ops) {
        // Counted right before each operation, so that one too many is noticed as well as one too
        // few.
        const size_t before = steps();
        ASSERT_EQ(op.run(), 1) << op.name;
        ASSERT_EQ(steps(), before + 1) << op.name;
        EXPECT_EQ(Last().kind, op.kind) << op.name;
        EXPECT_EQ(LastName(), op.stepName) << op.name;
    }
    // Choosing another row records the active layer's change.
    page->layerPage.RefreshList();
    const int active = page->document.activeLayer;
    // Picks a row that is not the active layer's. With two layers and layer 1 active this is 2 - 1
    // - 0 = 1, the background's row; with layer 0 active it is 0, the row of layer 1.
    const int other = page->document.LayerCount() - 1 - (active == 0 ? 1 : 0);
    list.SelectRow(other, 1, 0);
    // The handler is called directly, without waiting for the list's own message, and must make
    // the chosen row's layer the active one.
    ASSERT_EQ(pane.OnRowChosen(), 1);
    EXPECT_EQ(Last().kind, kStepAttributes);
    EXPECT_EQ(LastName(), "hisLayerChange");
    // The same blend mode again: nothing changes, no step.
    ASSERT_EQ(list.SetBlendMode(0, 7), 1);
    const size_t before = steps();
    // The second call finds the mode already set and returns 0. A step here would give the user an
    // undo that changes nothing.
    EXPECT_EQ(list.SetBlendMode(0, 7), 0);
    EXPECT_EQ(steps(), before);
}

// A row dragged up or down moves its layer and records only that move,
// also when the drag began on the opacity bar (whose opacity goes back);
// a drag along the bar records one opacity step at the release; a click
// without a drag still makes the row's layer active.
TEST_F(LayerPaneTest, DraggingARowMovesItsLayerWithOneStepAndTheBarRecordsOneOpacityStep)
{
    ThreeLayers();  // rows: "two", "one", the background
    CSLayerList& list = page->layerPage.list;
    const auto names = [&] { return NameOfLayer(2) + "," + NameOfLayer(1) + "," + NameOfLayer(0); };
    // The press points come from the same layout that the list draws with, so they hit the real
    // parts of row 0 at the list's actual width.
    const LayerRowLayout top = LayoutLayerRow(0, list.Width(), false);
    const int barY = (top.opacityBar.top + top.opacityBar.bottom) / 2;
    const int barX = (top.opacityBar.left + top.opacityBar.right) / 2;
    // In spite of the names, both give a point on the thumbnail: x is (4 + 46) / 2 = 25, half way
    // down the row.
    const int nameY = CSLayerList::kRowHeight / 2, nameX = (top.thumbFrame.left + top.thumbFrame.right) / 2;
    struct Case {
        const char* name;
        int x, y;          // press
        int toX, toY;      // the pointer's path ends here
        std::string order;  // top layer first
        const char* step;   // the one step recorded ("" none)
        int opacity;        // of "two" afterwards
    };
    // A press in the middle of the bar would set 126, yet the second case ends at 255: once the
    // drag leaves the row it is a move, and the opacity goes back. Along the bar, the release at
    // 10 pixels from its left gives 10 * 255 / 95 = 26. A drop on the background ends above it, as
    // that layer keeps its place at the bottom.
    const Case cases[] = {
        {"row by its thumbnail, down one", nameX, nameY, nameX, nameY + CSLayerList::kRowHeight, "one,two,Background",
         "movedown", 255},
        {"row by its opacity bar, down one", barX, barY, barX + 20, barY + CSLayerList::kRowHeight,
         "one,two,Background", "movedown", 255},
        {"onto the background: just above it", nameX, nameY, nameX, nameY + 2 * CSLayerList::kRowHeight,
         "one,two,Background", "movedown", 255},
        {"along the bar", barX, barY, top.opacityBar.left + 10, barY + 3, "two,one,Background", "hisLayerOpacity",
         OpacityFromBarPoint(top.opacityBar, top.opacityBar.left + 10)},
        {"a click on the thumbnail", nameX, nameY, nameX, nameY, "two,one,Background", "hisLayerChange", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to "two" on top, active layer 1, full opacity.
        if (NameOfLayer(2) != "two") {
            // A case that moved "two" down left it at layer 1. Putting it back records a step as
            // well, which is why the steps are counted only after this.
            ASSERT_EQ(page->layerPage.MoveLayerTo(1, 2), 1);
        }
        // Set directly in the layer, without a step: the drag along the bar left another opacity
        // behind.
        page->document.GetLayer(2)->opacity = 255;
        // The pressed row must not be the active layer's already, or the plain click in the last
        // case would have nothing to change and record no step.
        page->document.SetActiveLayer(1);
        page->layerPage.RefreshList();
        ASSERT_EQ(names(), "two,one,Background");
        const size_t before = page->history.steps.size();
        // The pointer goes to the press point, then in four equal parts to its goal with the
        // button held, as a real drag sends several moves. For the plain click the four moves stay
        // on the spot, which must not count as a drag.
        list.OnMouseMove(c.x, c.y, 0);
        list.OnLButtonDown(c.x, c.y, 0);
        for (int i = 1; i <= 4; ++i)
            list.OnMouseMove(c.x + (c.toX - c.x) * i / 4, c.y + (c.toY - c.y) * i / 4, MK_LBUTTON);
        list.OnLButtonUp(c.toX, c.toY, 0);
        // Empties the queue before anything is checked, since the list may leave part of its work
        // to posted messages.
        WindowMessage m;
        while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
        EXPECT_EQ(names(), c.order);
        const size_t want = *c.step ? 1u : 0u;
        // Exactly one step: a row dragged by its bar must not record its opacity or the choice of
        // the row besides the move.
        ASSERT_EQ(page->history.steps.size(), before + want);
        if (want) {
            EXPECT_EQ(LastName(), c.step);
        }
        // The layer is looked up by its name, as the drag may have put it at 1 instead of 2.
        const CBVLayer* two = page->document.GetLayer(NameOfLayer(2) == "two" ? 2 : 1);
        EXPECT_EQ(int(two->opacity), c.opacity);
    }
}

TEST_F(LayerPaneTest, RenameAsksForAtMost28CharactersAndACancelChangesNothing)
{
    ThreeLayers();
    CSLayerPage& pane = page->layerPage;
    // 26 letters and two digits, exactly the longest name allowed, so nothing of it may be cut
    // off.
    const std::u16string name28 = u"abcdefghijklmnopqrstuvwxyz01";
    ASSERT_EQ(name28.size(), 28u);
    prompt.answer = name28;
    ASSERT_EQ(pane.RenameLayer(), 1);
    EXPECT_EQ(prompt.askedMax, 28);
    // The prompt opens with the layer's present name, so a user can change it instead of typing it
    // anew.
    EXPECT_EQ(prompt.offered, u"one");
    EXPECT_EQ(FromUtf8(NameOfLayer(1)), name28);
    // The row shows the new name.
    pane.RefreshList();
    // Child 1 is the middle of three rows and so stands for layer 1, the one renamed.
    EXPECT_EQ(pane.list.items.children[1]->text, name28);
    const size_t before = page->history.steps.size();
    // The prompt now answers as if cancelled: the call gives 0, and neither the name nor the
    // history may change.
    prompt.confirm = 0;
    EXPECT_EQ(pane.RenameLayer(), 0);
    EXPECT_EQ(FromUtf8(NameOfLayer(1)), name28);
    EXPECT_EQ(page->history.steps.size(), before);
}

TEST_F(LayerPaneTest, ANewBlankLayerOffersTheCountedNameAndCoversTheCanvasTransparent)
{
    prompt.answer.clear();
    // Cancelled first, only to see which name is offered. The call must not leave a layer behind,
    // or the count after the second call would be 3 and not 2.
    prompt.confirm = 0;
    ASSERT_EQ(page->layerPage.NewBlankLayer(), 0);
    EXPECT_EQ(prompt.offered, DefaultLayerName(1));
    EXPECT_NE(prompt.offered.find(u"1"), std::u16string::npos);
    prompt.confirm = 1;
    prompt.answer = u"fresh";
    ASSERT_EQ(page->layerPage.NewBlankLayer(), 1);
    const CBVDoc& doc = page->document;
    ASSERT_EQ(doc.LayerCount(), 2);
    // The new layer lies on top and becomes the active one, so the next edit goes to it.
    EXPECT_EQ(doc.activeLayer, 1);
    const CBVLayer* l = doc.GetLayer(1);
    EXPECT_EQ(ToUtf8(l->name), "fresh");
    EXPECT_EQ(l->image.width, 64);
    EXPECT_EQ(l->image.height, 48);
    // The far corner is read: with alpha 0 there, the layer covers the canvas up to its edge and
    // hides nothing.
    EXPECT_EQ(l->image.At(63, 47)[3], 0);
}

// Each change of the layers shows in the pane with its step: as soon as the
// command returns, before any frame or composition of the view, the rows
// name the document's layers from the top down with the active one chosen.
TEST_F(LayerPaneTest, TheRowsFollowEveryLayerChangeAsItsStepIsRecorded)
{
    CSLayerPage& pane = page->layerPage;
    // Brings the list up to date once at the start. From here on the rows must follow by
    // themselves, as the loop neither refreshes nor handles messages.
    pane.RefreshList();
    prompt.answer = u"fresh";
    struct Case {
        const char* what;
        std::function<int()> change;
        int layers;
    };
    // The counts follow from the order: 2 and 3 after two new layers, 2 after the merge, 1 after
    // the delete. The first undo takes back the delete (2), the second the merge (3), and the redo
    // merges again (2).
    const Case cases[] = {
        {"new blank layer", [&] { return pane.NewBlankLayer(); }, 2},
        {"another", [&] { return pane.NewBlankLayer(); }, 3},
        {"merge down", [&] { return pane.MergeDown(); }, 2},
        {"delete", [&] { return pane.DeleteActiveLayer(); }, 1},
        {"undo", [&] { return page->history.Undo(); }, 2},
        {"undo again", [&] { return page->history.Undo(); }, 3},
        {"redo", [&] { return page->history.Redo(); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.change(), 1);
        const CBVDoc& doc = page->document;
        ASSERT_EQ(doc.LayerCount(), c.layers);
        std::vector<uint32_t> shown, layers;
        int chosen = -1;
        size_t drawnRows = 0;
        {
            // Nodes, selection and row count are read under one hold of the lock, so they belong
            // to the same state of the list. The checks come after it is released.
            CriticalLock g(pane.list.lock);
            for (const CTreeNode* node : pane.list.items.children)
                shown.push_back(static_cast<const CLayerNode*>(node)->layerId);
            chosen = pane.list.selectedRow;
            drawnRows = pane.list.rows.size();
        }
        // The document counts from the bottom up, the rows from the top down, hence the loop
        // backwards.
        for (int i = doc.LayerCount() - 1; i >= 0; --i) layers.push_back(doc.GetLayer(i)->id);
        EXPECT_EQ(shown, layers);
        EXPECT_EQ(drawnRows, layers.size());
        // Layer and row mirror each other: with three layers and layer 2 active, row 0 must be
        // chosen.
        EXPECT_EQ(chosen, doc.LayerCount() - 1 - doc.activeLayer);
    }
}

TEST_F(LayerPaneTest, ALayerCountTextHoldingFormatsNamesTheLayerWithoutRunningThem)
{
    StringTable& table = UIResource().Table();
    // Taken as a copy of its own, since the entry itself is replaced on the next line.
    const std::u16string saved(UIText(u"LayerCount"));
    ASSERT_EQ(table.ReplaceValue(u"LayerCount", u"%s %n"), 1);
    const std::u16string name = DefaultLayerName(3);
    // The table is shared by the whole program, so the text is put back before the checks,
    // whatever their outcome.
    table.ReplaceValue(u"LayerCount", saved);
    EXPECT_NE(name.find(u"%s"), std::u16string::npos) << ToUtf8(name);
    // Both marks must come out as plain text. Run as a format, "%s" would read and "%n" would
    // write through arguments that don't fit.
    EXPECT_NE(name.find(u"%n"), std::u16string::npos) << ToUtf8(name);
    EXPECT_LT(name.size(), size_t(kLayerNameUnits));
}

TEST_F(LayerPaneTest, AThumbnailIsRebuiltAFewTimesOverAHundredRefreshesOfAChangingLayer)
{
    ThreeLayers();
    CSLayerList& list = page->layerPage.list;
    uint64_t now = 1000;
    // The list reads this clock instead of the real one, so time moves only when the test adds to
    // "now" and the result doesn't depend on the machine's speed.
    list.clock = [&now] { return now; };
    // Builds the first thumbnails at time 1000, so that the count below starts after them.
    list.Refresh();
    CBVLayer* layer = page->document.GetLayer(1);
    const int start = list.thumbnailBuilds;
    // A brush stroke of one second: a refresh every 10 ms, the layer changing.
    for (int i = 0; i < 100; ++i) {
        now += 10;
        layer->image.At(i % 20, 0)[2] = uint16_t(i * 600);
        ASSERT_TRUE(list.Refresh());
    }
    // All three rows share one counter, hence the division. 100 refreshes of 10 ms make 1000 ms,
    // in which a gap of 300 ms fits three times; the bounds leave one build to either side.
    const int perRow = (list.thumbnailBuilds - start) / 3;
    EXPECT_GE(perRow, 2);  // the stroke does show
    EXPECT_LE(perRow, 4);  // at most every 300 ms
    // A change of the layer list rebuilds every thumbnail at once.
    const int before = list.thumbnailBuilds;
    ASSERT_NE(page->document.AddLayerFromImage(Solid16(8, 8, 1, 1, 1), u"added"), nullptr);
    ASSERT_TRUE(list.Refresh());
    // Four layers now, so four builds. The clock has not moved since the last refresh: a change in
    // the list of layers does not wait for the 300 ms.
    EXPECT_EQ(list.thumbnailBuilds - before, 4);
}

TEST(BuildLayerThumbnail, APanoramaKeepsAtLeastOnePixelOfHeight)
{
    CBVLayer layer;
    layer.image = Solid16(20000, 100, 10, 20, 30);
    PixelBuffer8 thumb;
    ASSERT_TRUE(BuildLayerThumbnail(layer, 20000, 100, thumb));
    EXPECT_EQ(thumb.width, 40);
    // The width goes from 20000 to 40, a factor of 500. The height of 100 would become 0.2 and be
    // cut to 0, which is no image at all, so it is held at 1.
    EXPECT_EQ(thumb.height, 1);
}

namespace {

// An edition with the reduced layer pane.
class ReducedPaneEdition : public Edition {
public:
    // The one answer that differs from the base class; the pane takes its reduced form from it.
    bool FullLayerPane() const override { return false; }
};

struct ReducedLayerPaneTest : LayerPaneTest {
    void SetUp() override
    {
        // Has to come before the base SetUp, which opens the page and with it builds the pane: the
        // buttons checked below are those of this edition.
        InstallEdition(std::make_unique<ReducedPaneEdition>());
        LayerPaneTest::SetUp();
    }
    void TearDown() override
    {
        // The other way round from SetUp: the page is closed while its edition is still installed,
        // and only then is the edition taken away.
        LayerPaneTest::TearDown();
        InstallEdition(nullptr);
    }
};

}  // namespace

TEST_F(ReducedLayerPaneTest, FiveStackedButtonsNewLayerAsksAtOnceAndNoMenuCommandActs)
{
    CSLayerPage& pane = page->layerPage;
    EXPECT_EQ(pane.buttons.items.size(), 5u);
    EXPECT_EQ(pane.buttons.FindItem(CSLayerPage::kUp), nullptr);
    EXPECT_EQ(pane.buttons.FindItem(CSLayerPage::kDown), nullptr);
    ASSERT_NE(pane.buttons.FindItem(CSLayerPage::kSave), nullptr);
    // The fifth button of a column: each is 30 high, so it starts at 4 * 30 = 120.
    EXPECT_EQ(pane.buttons.FindItem(CSLayerPage::kSave)->rect, Rect(0, 120, 30, 150));
    EXPECT_FALSE(pane.list.nameTips);
    // The new-layer button names a blank layer at once: no menu.
    prompt.answer = u"plain";
    // The point (15, 15) is the middle of the topmost 30 by 30 button.
    pane.buttons.OnLButtonDown(15, 15, 0);
    pane.buttons.OnLButtonUp(15, 15, 0);
    WindowMessage m;
    while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
    EXPECT_FALSE(pane.newLayerMenu.visible.load());
    ASSERT_EQ(page->document.LayerCount(), 2);
    EXPECT_EQ(NameOfLayer(1), "plain");
    // The menu's commands do nothing here.
    pane.PostSpriteMessage(SPM_MENU_COMMAND, CMD_NEW_BLANK_LAYER, 0, nullptr);
    while (h.window.queue.Peek(&m)) h.window.DispatchWindowMessage(m);
    // The prompt would still confirm with "plain", so a command that acted would have made a third
    // layer.
    EXPECT_EQ(page->document.LayerCount(), 2);
}

}  // namespace cslayerpagetest
