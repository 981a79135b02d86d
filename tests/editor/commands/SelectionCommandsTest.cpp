// The edit page's selection commands and the masks pane, headless: select
// all, invert and deselect with "Lastarea", the radius commands with their
// answers through a test prompt, and the saved masks' names, previews,
// loading and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/base/MaskOperations.h"
#include "core/document/CBVDoc.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"

using namespace testsupport;

namespace {

// The prompt's answers in order (none left: cancelled), and what it was asked.
std::deque<std::u16string> g_answers;
// Both globals outlive a single test, so SetUp empties them. Otherwise an unused answer from one
// test would be given to the next test's first prompt.
std::vector<std::string> g_asked;

// Stands in for the text prompt through g_textPrompt. It records the request before looking for an
// answer, so a cancelled prompt still leaves an entry. The entry is
// "title|prompt|maxLength|offered text", taken before the text is overwritten. With no answer left
// it returns 0 and leaves the text alone.
int AnswerPrompt(std::u16string& text, int maxLength, std::u16string_view title, std::u16string_view prompt, int,
                 int)
{
    g_asked.push_back(ToUtf8(title) + "|" + ToUtf8(prompt) + "|" + std::to_string(maxLength) + "|" + ToUtf8(text));
    if (g_answers.empty()) return 0;
    text = g_answers.front();
    g_answers.pop_front();
    return 1;
}

// Runs the commands on a 100 x 60 page with the text prompt, the questions and the notices
// replaced by recorders. Tests set up a selection directly in the document, send a command through
// the view, then read the document, the events and g_asked.
struct SelectionCommandsTest : EditPageFixture {
    void SetUp() override
    {
        // The prompt is a process-wide function pointer, so the previous one is kept here and put
        // back in TearDown; other tests would otherwise go on getting AnswerPrompt.
        savedPrompt = g_textPrompt;
        g_textPrompt = AnswerPrompt;
        g_answers.clear();
        g_asked.clear();
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes
        // SetUp stop too, instead of going on with a half-built page.
        ASSERT_NO_FATAL_FAILURE(LoadTexts({u"AllSupportFile"}));
        ASSERT_NO_FATAL_FAILURE(ShowFrame());
        ASSERT_GE(frame.AddPage(&album), 0);
        // The reply is read from the fixture's answer at the time of the call, so a test can
        // change it between two commands.
        services.ask = [this](std::u16string_view key) {
            events.push_back("ask " + ToUtf8(key));
            return answer;
        };
        services.tell = [this](std::u16string_view key) { events.push_back("tell " + ToUtf8(key)); };
        ASSERT_NO_FATAL_FAILURE(ShowPage(Solid16(100, 60, 1000, 2000, 3000)));
        Pump();
        // Cleared after the pump, so that marks made while the page was built and its messages
        // were delivered do not count as a command's.
        doc().changed = 0;
    }
    void TearDown() override
    {
        g_textPrompt = savedPrompt;
        EditPageFixture::TearDown();
    }
    CBVDoc& doc() { return page->document; }
    // A command as the menus send it (through the view).
    void Command(int command)
    {
        // The command is posted, not called, so the pump has to follow before a test may look at
        // its effects.
        page->view.PostSpriteMessage(SPM_MENU_COMMAND, command, 0, nullptr);
        Pump();
    }
    // Replaces the selection with a box whose right and bottom are exclusive: 10, 10, 20, 20
    // covers columns and rows 10 to 19. It writes to the document directly, so it neither sets the
    // changed mark nor stores a "Lastarea". An empty box leaves a mask of zeros, which is not the
    // same as having no selection.
    void Select(int left, int top, int right, int bottom, uint8_t value = 255)
    {
        ASSERT_EQ(doc().selection.CreateZeroed(doc().width, doc().height), 1);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) doc().selection.Row(y)[x] = value;
    }
    // The pointer belongs to the document's list. A command may replace the entry, so look the
    // mask up again after each one.
    const SavedMask* Mask(std::u16string_view name)
    {
        for (const SavedMask* m : doc().savedMasks)
            if (std::u16string_view(m->name) == name) return m;
        return nullptr;
    }
    std::u16string LastArea() { return std::u16string(UIText(u"Lastarea")); }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (const SavedMask* m : doc().savedMasks) out.push_back(ToUtf8(m->name));
        return out;
    }
    // Gives -1 when there is no selection, to tell that from an unselected pixel's 0. The
    // coordinates must lie on the canvas, as the row is indexed directly.
    int Sel(int x, int y)
    {
        const MaskBuffer8* m = doc().GetSelectionMask();
        return m ? m->Row(y)[x] : -1;
    }

    CSTabPage album{u"Album"};
    ScopedEditorDialogs dialogs;
    std::vector<std::string> events;
    TextPromptFunction savedPrompt = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- select all, invert, deselect

TEST_F(SelectionCommandsTest, SelectAllTwiceKeepsTheFirstFullSelectionAsLastarea)
{
    Select(10, 10, 20, 20);
    Command(CMD_SELECT_ALL);
    // "Lastarea" holds the selection as it was before the command, cropped to its box: columns 10
    // to 19 give x 10 and width 10. The second select all therefore stores the full 100 x 60
    // canvas, in place of the first entry and not beside it.
    const SavedMask* last = Mask(LastArea());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->x, 10);
    EXPECT_EQ(last->mask.width, 10);
    EXPECT_EQ(Sel(0, 0), 255);
    EXPECT_EQ(Sel(99, 59), 255);
    Command(CMD_SELECT_ALL);
    last = Mask(LastArea());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->x, 0);
    EXPECT_EQ(last->mask.width, 100);
    EXPECT_EQ(last->mask.height, 60);
    EXPECT_EQ(doc().savedMasks.size(), 1u);
    EXPECT_TRUE(last->preview.HasPixels());
}

TEST_F(SelectionCommandsTest, InvertWithoutASelectionChangesNothingAndDeselectAlwaysMarks)
{
    Command(CMD_SELECT_INVERT);
    EXPECT_EQ(doc().GetSelectionMask(), nullptr);
    EXPECT_EQ(doc().changed.load(), 0);
    // A partial value tells a true complement from a plain on/off flip: 200 becomes 255 - 200 =
    // 55, and an unselected 0 becomes 255.
    Select(10, 10, 20, 20, 200);
    Command(CMD_SELECT_INVERT);
    EXPECT_EQ(Sel(15, 15), 55);
    EXPECT_EQ(Sel(0, 0), 255);
    EXPECT_NE(doc().changed.load(), 0);
    Command(CMD_SELECT_NONE);
    EXPECT_EQ(doc().GetSelectionMask(), nullptr);
    doc().changed = 0;
    const size_t kept = doc().savedMasks.size();
    Command(CMD_SELECT_NONE);
    EXPECT_NE(doc().changed.load(), 0);
    EXPECT_EQ(doc().savedMasks.size(), kept);  // nothing to store
}

// ---------------------------------------------------------------- radius commands

TEST_F(SelectionCommandsTest, RadiusAnswersAreCutToTheirLimits)
{
    Select(30, 20, 60, 40);
    MaskBuffer8 before;
    ASSERT_EQ(before.CopyFrom(doc().selection), 1);
    // The expected masks are made with the limits themselves, 128 for feather and 32 for expand.
    // The typed 1000 and 50 must give the same bytes.
    MaskBuffer8 feathered, expanded;
    ASSERT_EQ(FeatherMask(128.0, &before, &feathered), 1);
    ASSERT_EQ(ExpandMask(&before, &expanded, 32), 1);

    g_answers = {u"1000"};
    Command(CMD_SELECT_FEATHER);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0], ToUtf8(UIText(u"selfeather")) + "|" + ToUtf8(UIText(u"radiusinpixel")) + "|4|");
    ASSERT_NE(doc().GetSelectionMask(), nullptr);
    EXPECT_EQ(std::memcmp(doc().selection.pixels, feathered.pixels, feathered.size), 0);
    const SavedMask* last = Mask(LastArea());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->x, 30);  // the selection before the command
    EXPECT_EQ(last->mask.width, 30);

    // Puts the unfeathered selection back; expanding the feathered one could not be compared with
    // the mask computed above.
    ASSERT_EQ(doc().selection.CopyFrom(before), 1);
    g_answers = {u"50"};
    Command(CMD_SELECT_EXPAND);
    EXPECT_EQ(g_asked.back(), ToUtf8(UIText(u"menuSelExpand")) + "|" + ToUtf8(UIText(u"radiusinpixel32")) + "|4|");
    EXPECT_EQ(std::memcmp(doc().selection.pixels, expanded.pixels, expanded.size), 0);
}

TEST_F(SelectionCommandsTest, ZeroLettersNegativeAndCancelDoNothing)
{
    Select(30, 20, 60, 40);
    MaskBuffer8 before;
    ASSERT_EQ(before.CopyFrom(doc().selection), 1);
    for (const int command : {CMD_SELECT_FEATHER, CMD_SELECT_EXPAND, CMD_SELECT_SHRINK, CMD_SELECT_EDGE}) {
        for (const char16_t* text : {u"0", u"abc", u"-5", u""}) {
            // Assigning replaces the whole queue, so an answer left by the previous round cannot
            // reach this one.
            g_answers = {text};
            doc().changed = 0;
            Command(command);
            EXPECT_EQ(doc().changed.load(), 0) << command << " " << ToUtf8(text);
            EXPECT_EQ(std::memcmp(doc().selection.pixels, before.pixels, before.size), 0) << command;
        }
        g_answers.clear();  // cancelled
        Command(command);
        EXPECT_EQ(doc().changed.load(), 0);
    }
    // A radius that is refused must be refused before the old selection is stored, or a "Lastarea"
    // would appear here.
    EXPECT_EQ(Mask(LastArea()), nullptr);
}

TEST_F(SelectionCommandsTest, ShrinkAndEdgeChangeTheSelectionAndFailWithoutOne)
{
    Select(30, 20, 60, 40);
    g_answers = {u"3"};
    Command(CMD_SELECT_SHRINK);
    // Pixel (31, 21) is one pixel inside the box's corner, so a shrink by 3 removes it. Pixel (45,
    // 30) is at least 9 pixels from every side, so it survives the shrink and is still too deep
    // for the border of 4.
    EXPECT_EQ(Sel(31, 21), 0);
    EXPECT_EQ(Sel(45, 30), 255);
    g_answers = {u"4"};
    Command(CMD_SELECT_EDGE);
    EXPECT_EQ(Sel(45, 30), 0);  // the middle is no border
    doc().selection.Free();
    doc().changed = 0;
    // A valid radius is ready, so what stops the command is the missing selection and not a
    // cancelled prompt.
    g_answers = {u"5"};
    Command(CMD_SELECT_EXPAND);
    EXPECT_EQ(doc().GetSelectionMask(), nullptr);
    EXPECT_EQ(doc().changed.load(), 0);
}

// ---------------------------------------------------------------- the masks pane

TEST_F(SelectionCommandsTest, StoredMasksAreOfferedTheNextNumber)
{
    CSMaskPage& pane = page->maskPage;
    Select(10, 10, 20, 20);
    g_answers = {u"01"};
    pane.AskAndStoreSelection();
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked.back(), "|" + ToUtf8(UIText(u"InputChannelName")) + "|30|01");
    // With no answers the prompt is cancelled: the offered name is recorded but nothing is stored,
    // which is why "02" and "08" are not in the list below.
    g_answers.clear();
    pane.AskAndStoreSelection();
    EXPECT_EQ(g_asked.back().substr(g_asked.back().rfind('|') + 1), "02");
    g_answers = {u"07"};
    pane.AskAndStoreSelection();
    g_answers = {u"holiday"};
    pane.AskAndStoreSelection();
    g_answers.clear();
    pane.AskAndStoreSelection();
    // The offer is one above the highest number in use, not the count of masks: "01", "07" and
    // "holiday" give "08", and the name without a number is passed over.
    EXPECT_EQ(g_asked.back().substr(g_asked.back().rfind('|') + 1), "08");
    EXPECT_EQ(Names(), (std::vector<std::string>{"01", "07", "holiday"}));
    // Command 16010 asks too; a taken name asks "Areaexist" and No keeps it.
    Select(30, 30, 40, 40);
    g_answers = {u"07"};
    Command(CMD_SELECTION_TO_MASK);
    EXPECT_EQ(events, (std::vector<std::string>{"ask Areaexist"}));
    EXPECT_EQ(Mask(u"07")->x, 10);
    answer = kEditAnswerYes;
    g_answers = {u"07"};
    Command(CMD_SELECTION_TO_MASK);
    EXPECT_EQ(Mask(u"07")->x, 30);
    // Replacing a mask keeps its place in the list, so the order of names does not change.
    EXPECT_EQ(Names(), (std::vector<std::string>{"01", "07", "holiday"}));
    EXPECT_EQ(pane.maskList.RowCount(), 3);
}

TEST_F(SelectionCommandsTest, LongNamesAreCutAndAnEmptySelectionRemovesTheSameName)
{
    CSMaskPage& pane = page->maskPage;
    Select(10, 10, 20, 20);
    const std::u16string longName(40, u'n');
    ASSERT_EQ(pane.StoreSelectionAsMask(longName), 1);
    // 29 letters and two dots make 31 characters, which with the terminator fill a name of 32.
    EXPECT_EQ(Names().back(), std::string(29, 'n') + "..");
    ASSERT_EQ(pane.StoreSelectionAsMask(u"a"), 1);
    Select(0, 0, 0, 0);  // a selection that selects nothing
    // Storing nothing under a taken name returns 0 like a failure, yet it removes the old mask.
    EXPECT_EQ(pane.StoreSelectionAsMask(u"a"), 0);
    EXPECT_EQ(Mask(u"a"), nullptr);
    doc().selection.Free();
    EXPECT_EQ(pane.StoreSelectionAsMask(u"b"), 0);
    EXPECT_EQ(doc().savedMasks.size(), 1u);
}

TEST_F(SelectionCommandsTest, PreviewsOfATinyBoxAndAWideCanvas)
{
    SavedMask tiny;
    tiny.canvasWidth = 100;
    tiny.canvasHeight = 60;
    MaskBuffer8 canvas;
    ASSERT_EQ(canvas.CreateZeroed(100, 60), 1);
    canvas.Row(30)[50] = 200;
    ASSERT_EQ(CSMaskPage::CropToSavedMask(tiny, &canvas), 1);
    EXPECT_EQ(tiny.mask.width, 1);
    EXPECT_EQ(tiny.x, 50);
    // The preview is at most 40 wide and keeps the canvas's shape: 100 x 60 is scaled by 0.4 to 40
    // x 24.
    EXPECT_EQ(tiny.preview.width, 40);
    EXPECT_EQ(tiny.preview.height, 24);
    // Preview column 20 samples canvas x 50 and 51, row 12 samples y 30 and 31:
    // one of them on the mask.
    EXPECT_EQ(tiny.preview.At(20, 12)[0], 200);
    // The colour is not averaged, as one sample of 200 among four would give 50. Pixels on the
    // mask are opaque and the rest are transparent.
    EXPECT_EQ(tiny.preview.At(20, 12)[3], 255);
    EXPECT_EQ(tiny.preview.At(0, 0)[3], 0);

    SavedMask wide;
    wide.canvasWidth = 1000;
    wide.canvasHeight = 10;
    ASSERT_EQ(canvas.CreateZeroed(1000, 10), 1);
    std::memset(canvas.pixels, 255, canvas.size);
    ASSERT_EQ(CSMaskPage::CropToSavedMask(wide, &canvas), 1);
    EXPECT_EQ(wide.preview.width, 40);
    // Scaled by 0.04, a height of 10 would be 0.4; it is held at 1 so that the preview still has
    // pixels.
    EXPECT_EQ(wide.preview.height, 1);
    EXPECT_EQ(CSMaskPage::CropToSavedMask(wide, nullptr), 0);
}

TEST_F(SelectionCommandsTest, LoadingLastareaSwapsItWithTheSelection)
{
    CSMaskPage& pane = page->maskPage;
    Select(10, 10, 20, 20);
    ASSERT_EQ(pane.StoreSelectionAsMask(LastArea()), 1);
    Select(40, 30, 50, 40);
    doc().changed = 0;
    // The load stores the replaced selection under the very name being loaded, so the mask's
    // pixels must be taken before its entry is replaced.
    pane.LoadMaskAsSelection(0);
    EXPECT_EQ(Sel(15, 15), 255);
    EXPECT_EQ(Sel(45, 35), 0);
    EXPECT_NE(doc().changed.load(), 0);
    ASSERT_EQ(doc().savedMasks.size(), 1u);
    EXPECT_EQ(doc().savedMasks[0]->x, 40);  // the replaced selection
    // A double click on the row loads it back.
    pane.maskList.NotifyParent(SPM_TREE_DBLCLK, 0, 0);
    Pump();
    EXPECT_EQ(Sel(45, 35), 255);
    EXPECT_EQ(Sel(15, 15), 0);
}

TEST_F(SelectionCommandsTest, AMaskOfAnotherCanvasIsRefusedAndKept)
{
    CSMaskPage& pane = page->maskPage;
    Select(10, 10, 20, 20);
    ASSERT_EQ(pane.StoreSelectionAsMask(u"old"), 1);
    doc().savedMasks[0]->canvasWidth = 120;  // as if stored before a crop
    Select(40, 30, 50, 40);
    pane.LoadMaskAsSelection(0);
    EXPECT_EQ(events, (std::vector<std::string>{"tell failedmaskbycavaschanged"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"old"}));  // kept, no "Lastarea"
    EXPECT_EQ(Sel(45, 35), 255);  // the selection as it was
    EXPECT_EQ(Sel(15, 15), 0);
    pane.LoadMaskAsSelection(5);  // no such mask
    pane.DeleteMask(0);
    EXPECT_TRUE(doc().savedMasks.empty());
    EXPECT_EQ(pane.maskList.RowCount(), 0);
}

TEST_F(SelectionCommandsTest, ButtonsFollowTheChosenRowAndTheSelection)
{
    CSMaskPage& pane = page->maskPage;
    // The item is used without a null check, so the id must be one of the panel's buttons.
    auto enabled = [&](int id) { return pane.buttonPanel.FindItem(id)->enabled != 0; };
    pane.UpdateButtons();
    EXPECT_FALSE(enabled(CSMaskPage::kStoreButton));
    EXPECT_FALSE(enabled(CSMaskPage::kLoadButton));
    Select(10, 10, 20, 20);
    ASSERT_EQ(pane.StoreSelectionAsMask(u"m"), 1);
    // No UpdateButtons call comes between, so storing must refresh the buttons itself. Delete
    // stays off because no row is chosen yet.
    EXPECT_TRUE(enabled(CSMaskPage::kStoreButton));
    EXPECT_FALSE(enabled(CSMaskPage::kDeleteButton));
    pane.maskList.SelectRow(0, 0, 0);
    Pump();
    EXPECT_TRUE(enabled(CSMaskPage::kLoadButton));
    EXPECT_TRUE(enabled(CSMaskPage::kDeleteButton));
    SpriteMessage click;
    click.sender = &pane.buttonPanel;
    click.target = &pane;
    click.id = SPM_PANEL_CLICK;
    click.wParam = CSMaskPage::kDeleteButton;
    // Handed straight to the pane, so the deletion is done on return and needs no pump.
    pane.OnSpriteMessage(click);
    EXPECT_TRUE(doc().savedMasks.empty());
    EXPECT_FALSE(enabled(CSMaskPage::kDeleteButton));
}

TEST_F(SelectionCommandsTest, ARefreshWithoutChangesKeepsTheRows)
{
    CSMaskPage& pane = page->maskPage;
    Select(10, 10, 20, 20);
    ASSERT_EQ(pane.StoreSelectionAsMask(u"m"), 1);
    // The serial tells whether a row was kept or rebuilt, which the name and the row count cannot
    // show.
    const int64_t serial = pane.maskList.RowAt(0).nodeSerial;
    pane.RefreshList();
    EXPECT_EQ(pane.maskList.RowAt(0).nodeSerial, serial);
    // A different selection under the same name: a new preview, new rows.
    Select(30, 30, 60, 50);
    ASSERT_EQ(pane.StoreSelectionAsMask(u"m"), 1);
    EXPECT_NE(pane.maskList.RowAt(0).nodeSerial, serial);
    EXPECT_EQ(pane.maskList.RowCount(), 1);
}
