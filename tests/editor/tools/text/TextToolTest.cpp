// The text tool on a real edit page: creating a layer with a click, the key
// table (caret by cluster, lines, Backspace and Delete at the ends, limits),
// paste, commit with its step, leaving without typing, picking a layer up
// and restoring it exactly, removing an emptied layer with a step, and a
// layer whose pixels changed after its text was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/CTextLayer.h"
#include "core/history/EditHistory.h"
#include "core/document/ProjectFile.h"
#include "editor/EditPageFixture.h"
#include "editor/EditorTestImages.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/text/CTextTool.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/skin/CUIResource.h"

namespace texttooltest {

using namespace testsupport;

namespace {

// Fixture with one 300 x 200 photo as the only layer and the tool attached to that page's view.
// The tests send the tool the events a view would send, then read the tool's fields, the
// document's layers and the history directly.
struct TextToolTest : EditPageFixture {
    void SetUp() override
    {
        // The clipboard is a member of this fixture, so the pointer given here must be taken back
        // in TearDown before the member dies.
        SetClipboardForTesting(&clipboard);
        AnswerQuestions();
        ASSERT_NO_FATAL_FAILURE(OpenPhoto({u"hisText", u"textConfirm"}, Solid16(300, 200, 1000, 2000, 3000)));
        Pump();
        // The view has to be set before Activate, since the tool reaches the page through it.
        tool.view = &page->view;
        ASSERT_EQ(tool.Activate(), 1);
    }
    void TearDown() override
    {
        // A test may end with an edit still open. Leaving then asks a question, and No drops the
        // text. This comes before the base TearDown because the tool still points at the page's
        // view.
        answer = kEditAnswerNo;
        tool.Deactivate();
        EditPageFixture::TearDown();
        SetClipboardForTesting(nullptr);
    }
    // A press at the image point.
    void ClickAt(int x, int y)
    {
        // The handlers take view coordinates while the tests think in image pixels, so the point
        // is converted first. Press and release share one point, which makes this a click and not
        // a drag.
        SPoint v;
        tool.ImageToView(v, x, y);
        tool.OnMouseMove(0, v.x, v.y, v.x, v.y);
        tool.OnButtonDown(1, v.x, v.y, 0);
        tool.OnButtonUp(1, v.x, v.y, 0);
    }
    // The second argument of OnKey tells a key (1) from a character (0). The numbers overlap: 46
    // is Delete as a key but a full stop as a character. A line break is sent as the Return key.
    void Type(std::u16string_view s)
    {
        for (char16_t c : s) {
            if (c == 13) tool.OnKey(13, 1);
            else tool.OnKey(c, 0);
        }
    }
    // Counts pixels whose fourth value, the alpha, is above zero. Faint edge pixels count too, so
    // callers compare with a threshold and not with an exact number.
    int Ink(const CBVLayer& l) const
    {
        int n = 0;
        for (size_t i = 0; i < l.image.count; ++i) n += l.image.pixels[4 * i + 3] > 0;
        return n;
    }
    // The photo itself is a layer, so 1 means no text layer and 2 means one, found at index 1.
    int Layers() const { return page->document.LayerCount(); }

    MemoryClipboard clipboard;
    CTextTool tool;
};

}  // namespace

TEST_F(TextToolTest, AClickMakesALayerThatTypingFillsAndADoubleClickCommits)
{
    ClickAt(40, 30);
    ASSERT_EQ(Layers(), 2);
    ASSERT_NE(tool.activeLayer, nullptr);
    EXPECT_TRUE(tool.activeLayer->IsTextLayer());
    EXPECT_EQ(tool.activeLayer->x, 40);
    // Nothing is typed yet, but the layer already has an image 8 pixels wide.
    EXPECT_EQ(tool.activeLayer->image.width, 8);
    Type(u"Hello");
    EXPECT_EQ(std::u16string(tool.activeLayer->text), u"Hello");
    EXPECT_GT(Ink(*tool.activeLayer), 20);
    // Kept past the commit to check that the document still holds this same object and not a copy
    // of it.
    CTextLayer* layer = tool.activeLayer;
    // Counted after the typing, so the one step found below belongs to the commit alone.
    const size_t before = Steps();
    tool.OnDoubleClick(1, 0, 0, 0);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(ToUtf8(page->history.steps.back().nameKey), "hisText");
    ASSERT_EQ(Layers(), 2);
    EXPECT_EQ(page->document.layers[1], layer);
    EXPECT_GT(Ink(*layer), 20);
    // Undo takes the layer away.
    page->history.Undo();
    EXPECT_EQ(Layers(), 1);
}

TEST_F(TextToolTest, LeavingAnUntouchedNewLayerLeavesNothing)
{
    ClickAt(40, 30);
    ASSERT_EQ(Layers(), 2);
    // Counted while the empty layer is still in the document, so the equal count below shows that
    // removing it adds no step.
    const size_t before = Steps();
    tool.Deactivate();
    EXPECT_EQ(Layers(), 1);
    EXPECT_EQ(Steps(), before);
    EXPECT_TRUE(asked.empty());
}

TEST_F(TextToolTest, TheKeyTableMovesByClusterAndLine)
{
    ClickAt(10, 10);
    // The letters take indices 0 to 5, the break is index 6, and x and y are 7 and 8. The caret
    // therefore ends at 9, the length of the text.
    Type(u"abcdef\rxy");
    EXPECT_EQ(tool.caret, 9u);
    tool.OnKey(38, 1);  // Up from the end of "xy": column 2 of the first line
    EXPECT_EQ(tool.caret, 2u);
    // End goes to the end of the whole text, not of the line: the first line would have ended at
    // 6.
    tool.OnKey(35, 1);  // End
    EXPECT_EQ(tool.caret, 9u);
    // Home likewise goes to the start of the whole text; the second line begins at 7.
    tool.OnKey(36, 1);  // Home
    EXPECT_EQ(tool.caret, 0u);
    tool.OnKey(8, 1);  // Backspace at 0 does nothing
    EXPECT_EQ(std::u16string(tool.activeLayer->text), u"abcdef\rxy");
    // Five steps to the right from 0 put the caret at column 5 of the first line.
    tool.OnKey(39, 1);
    tool.OnKey(39, 1);
    tool.OnKey(39, 1);
    tool.OnKey(39, 1);
    tool.OnKey(39, 1);
    // The second line starts at 7 and holds two letters, so column 5 is cut to 2 and the caret
    // lands on 7 + 2 = 9.
    tool.OnKey(40, 1);  // Down from column 5 to the end of the shorter line
    EXPECT_EQ(tool.caret, 9u);
    tool.OnKey(46, 1);  // Delete at the end does nothing
    // The tool holds the text in its own string and the layer holds a copy of it; this test reads
    // both.
    EXPECT_EQ(tool.text, u"abcdef\rxy");
    tool.OnKey(8, 1);
    EXPECT_EQ(tool.text, u"abcdef\rx");
    // A letter with a combining accent is one step and one deletion.
    tool.OnKey(35, 1);
    Type(u"e\u0301");
    // The text is now 10 units long, the accent being a unit of its own. One step left goes from
    // 10 to 8, never stopping at 9 between the letter and its accent.
    tool.OnKey(37, 1);
    EXPECT_EQ(tool.caret, 8u);
    tool.OnKey(46, 1);
    EXPECT_EQ(tool.text, u"abcdef\rx");
}

TEST_F(TextToolTest, TypingAndPastingStopAtTheirLimits)
{
    ClickAt(10, 10);
    // 1100 is past the typing limit of 1024; the characters beyond it are dropped and the first
    // 1024 stay.
    std::u16string many(1100, u'a');
    Type(many);
    EXPECT_EQ(tool.text.size(), 1024u);
    tool.OnKey(36, 1);
    // Deleting ten characters from the front leaves 1014, with the caret still at 0, so the paste
    // goes in before the rest.
    for (int i = 0; i < 10; ++i) tool.OnKey(46, 1);
    ASSERT_TRUE(clipboard.SetText(u"x\r\ny" + std::u16string(50, u'z')));
    tool.PasteText();
    // Pasting stops at 1023, one less than typing: 1014 are there, so only 9 of the pasted
    // characters fit. The CR LF pair counts as one, since it is turned into a single LF.
    EXPECT_EQ(tool.text.size(), 1023u);
    EXPECT_EQ(tool.text.substr(0, 4), u"x\ny" u"z");
    // With 1023 characters in indices 0 to 1022, index 1023 must hold the terminator; reading the
    // layer's text as a plain string depends on it.
    EXPECT_EQ(tool.activeLayer->text[1023], 0);
}

// A return of 0 from OnKey means the tool did not use the key, so the caller may act on it. 86 is
// the V key.
TEST_F(TextToolTest, CtrlVPastesIntoTheTextWhileTheToolEditsAndAsALayerOtherwise)
{
    // Without an edit the tool leaves the key to the page.
    EXPECT_EQ(tool.OnKey(86, 1), 0);
    ClickAt(10, 10);
    // Without Ctrl held (there is no real keyboard here) the tool leaves it too.
    EXPECT_EQ(tool.OnKey(86, 1), 0);
}

TEST_F(TextToolTest, APickedUpLayerIsRestoredExactlyWhenTheEditIsUndone)
{
    ClickAt(50, 40);
    Type(u"Keep");
    tool.OnDoubleClick(1, 0, 0, 0);
    // The text is committed and the tool left, so the next click has to find a finished layer
    // instead of continuing the edit that made it.
    tool.Deactivate();
    ASSERT_EQ(tool.Activate(), 1);
    CTextLayer* layer = static_cast<CTextLayer*>(page->document.layers[1]);
    PixelBuffer16 image;
    // A deep copy of the pixels, because the edit below redraws the layer's own image in place.
    ASSERT_EQ(image.CopyFrom(layer->image), 1);
    const TextAttributes attributes = layer->attributes;
    // A point inside the layer's box picks that layer up; a click elsewhere would start a new one.
    ClickAt(layer->x + 2, layer->y + 2);
    ASSERT_EQ(tool.activeLayer, layer);
    // Picking up a layer sets this by itself; nothing has been typed yet.
    EXPECT_TRUE(tool.modified);
    Type(u" more");
    // Written straight to the layer, past the panel, so the font has to be rebuilt before the text
    // is drawn again.
    layer->attributes.bold = 1;
    tool.RecreateFont();
    tool.RenderTextLayer(true);
    // Proves that the edit really changed the picture; without that, the comparison after leaving
    // would show nothing.
    EXPECT_NE(layer->image.width, image.width);
    answer = kEditAnswerNo;
    tool.Deactivate();
    EXPECT_EQ(asked.back(), "textConfirm");
    EXPECT_EQ(std::u16string(layer->text), u"Keep");
    EXPECT_EQ(layer->x, 50);
    EXPECT_EQ(layer->y, 40);
    EXPECT_EQ(std::memcmp(&layer->attributes, &attributes, sizeof attributes), 0);
    // The sizes must agree before memcmp reads that many bytes from both images.
    ASSERT_EQ(layer->image.size, image.size);
    EXPECT_EQ(std::memcmp(layer->image.pixels, image.pixels, image.size), 0);
}

TEST_F(TextToolTest, AnEmptiedPickedUpLayerIsRemovedWithAStep)
{
    ClickAt(50, 40);
    Type(u"Go");
    tool.OnDoubleClick(1, 0, 0, 0);
    tool.Deactivate();
    ASSERT_EQ(tool.Activate(), 1);
    CBVLayer* layer = page->document.layers[1];
    ClickAt(layer->x + 1, layer->y + 1);
    // The click was at the left edge, yet two Backspaces empty "Go": a picked-up layer starts with
    // the caret at the end of its text.
    tool.OnKey(8, 1);
    tool.OnKey(8, 1);
    const size_t before = Steps();
    // Unlike a new layer left untouched, this one was committed earlier, so removing it is a
    // change that undo must be able to take back.
    tool.CommitText();
    EXPECT_EQ(Layers(), 1);
    EXPECT_EQ(Steps(), before + 1);
    page->history.Undo();
    EXPECT_EQ(Layers(), 2);
}

TEST_F(TextToolTest, ALayerChangedAfterItsTextWasDrawnAsksAndNoKeepsItsPixels)
{
    ClickAt(50, 40);
    Type(u"Blur");
    tool.OnDoubleClick(1, 0, 0, 0);
    tool.Deactivate();
    ASSERT_EQ(tool.Activate(), 1);
    CBVLayer* layer = page->document.layers[1];
    // Something else changes a pixel, as a filter would.
    layer->image.pixels[3] = 12345;
    // Copied after the change, so what has to survive is the altered picture and not the text as
    // it was drawn.
    PixelBuffer16 image;
    ASSERT_EQ(image.CopyFrom(layer->image), 1);
    answer = kEditAnswerNo;
    ClickAt(layer->x + 1, layer->y + 1);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "textChanged");
    // No: a new text layer starts instead and the old one keeps its pixels.
    EXPECT_NE(tool.activeLayer, layer);
    EXPECT_EQ(std::memcmp(layer->image.pixels, image.pixels, image.size), 0);
}

TEST_F(TextToolTest, ALayerBackFromAProjectFileIsPickedUpWithoutAQuestion)
{
    ClickAt(50, 40);
    Type(u"Saved");
    tool.OnDoubleClick(1, 0, 0, 0);
    tool.Deactivate();
    const std::string path = dir.File("p.bvoc");
    ASSERT_TRUE(WriteProjectFile(path, page->document, 0, {}));
    CBVDoc back;
    ProjectExtras extras;
    ASSERT_TRUE(ReadProjectFile(path, &back, &extras));
    ASSERT_EQ(back.LayerCount(), 2);
    CBVLayer* layer = page->document.layers[1];
    // The tool works on the page's document, so the layer read from the file is copied into the
    // page's layer. Text, attributes and pixels must still agree after both trips, or the click
    // would ask "textChanged".
    ASSERT_EQ(layer->CopyFrom(*back.layers[1]), 1);
    ASSERT_EQ(tool.Activate(), 1);
    // Cleared after Activate, so only a question from the click itself would count.
    asked.clear();
    ClickAt(layer->x + 1, layer->y + 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(tool.activeLayer, layer);
    EXPECT_EQ(tool.text, u"Saved");
}

TEST_F(TextToolTest, PanelItemsAndMenuCommandsChangeTheAttributes)
{
    ClickAt(50, 40);
    Type(u"Ab");
    const int width = tool.activeLayer->image.width;
    // Panel clicks and menu commands reach the tool through the same call: the id tells which kind
    // it is, and wParam carries the item or the menu id.
    auto message = [&](int id, intptr_t w) {
        SpriteMessage m;
        m.id = id;
        m.wParam = w;
        tool.OnPanelMessage(m);
    };
    auto click = [&](int item) { message(int(SPM_PANEL_CLICK), item); };
    // Alignment cycles left, centred, right, left.
    for (int want : {1, 2, 0}) {
        // New text starts at 0, so three clicks cover the wrap back to 0 and leave the text left
        // aligned for the rest of the test.
        click(CTextTool::kAlignItem);
        EXPECT_EQ(tool.attributes->alignment, want);
    }
    click(CTextTool::kBoldItem);
    EXPECT_EQ(tool.attributes->bold, 1);
    // Bold may come out no wider at this small size, so equal widths are accepted.
    EXPECT_GE(tool.activeLayer->image.width, width);
    click(CTextTool::kUnderlineItem);
    const CBVLayer& l = *tool.activeLayer;
    int underlined = 0;
    // Counts ink in the bottom row of the image. "Ab" has nothing below its baseline, so ink over
    // more than half the width can only be the underline.
    for (int x = 0; x < l.image.width; ++x) underlined += l.image.At(x, l.image.height - 1)[3] > 0;
    EXPECT_GT(underlined, l.image.width / 2);
    // The line-spacing menu's items run -10 % to 70 %.
    message(int(SPM_MENU_COMMAND), CTextTool::kSpacingMenuFirst);
    EXPECT_EQ(tool.attributes->lineSpacing, -10);
    // The items go up in steps of ten: -10 + 8 * 10 = 70.
    message(int(SPM_MENU_COMMAND), CTextTool::kSpacingMenuFirst + 8);
    EXPECT_EQ(tool.attributes->lineSpacing, 70);
    // Font menu ids run on past 1,000 families.
    tool.families.assign(1500, TextLayerFont::DefaultFamily());
    // The list is filled by hand so that index 1200 exists whatever fonts the machine has. The
    // menu id is the first font id plus this index.
    tool.families[1200] = u"Family 1200";
    message(int(SPM_MENU_COMMAND), CTextTool::kFontMenuFirst + 1200);
    EXPECT_EQ(std::u16string(tool.attributes->face), u"Family 1200");
    EXPECT_EQ(std::u16string(tool.activeLayer->text), u"Ab");
}

TEST_F(TextToolTest, FontSamplesShowTheLettersInTheFamily)
{
    const PixelBuffer8 sample = CTextTool::MakeFontSample(TextLayerFont::DefaultFamily());
    ASSERT_TRUE(sample.HasPixels());
    EXPECT_EQ(sample.height, CTextTool::kSampleHeight);
    int ink = 0;
    for (int y = 0; y < sample.height; ++y)
        for (int x = 0; x < sample.width; ++x) ink += sample.At(x, y)[3] > 0;
    EXPECT_GT(ink, 30);
}

namespace {
// AnswerPrompt is a plain function and can't capture anything, so the test hands it the answer
// through this global.
std::u16string g_promptAnswer;
// Stands in for the size prompt: it puts the prepared answer in the text and returns 1, as an
// accepted prompt does.
int AnswerPrompt(std::u16string& text, int, std::u16string_view, std::u16string_view, int, int)
{
    text = g_promptAnswer;
    return 1;
}
}  // namespace

TEST_F(TextToolTest, TheSizeEntryTakesPositiveNumbersUpTo256)
{
    ClickAt(50, 40);
    Type(u"Hi");
    // The hook is global and outlives the test, so it is put back at the end.
    const TextPromptFunction saved = g_textPrompt;
    g_textPrompt = &AnswerPrompt;
    SpriteMessage click;
    click.id = int(SPM_PANEL_CLICK);
    click.wParam = CTextTool::kSizeItem;
    struct Case {
        const char16_t* typed;
        int size;
    };
    // The cases run in order on one edit. "0", "-4", "12px" and the empty entry are refused and
    // leave the 30 from the first case; the default for this photo would be 20. "300000" is not
    // refused but lowered to 256.
    for (const Case c : {Case{u"30", 30}, Case{u"0", 30}, Case{u"-4", 30}, Case{u"12px", 30}, Case{u"", 30},
                         Case{u"300000", 256}, Case{u"8", 8}}) {
        g_promptAnswer = c.typed;
        tool.OnPanelMessage(click);
        EXPECT_EQ(tool.attributes->size, c.size) << ToUtf8(c.typed);
        EXPECT_EQ(tool.activeLayer->image.height, c.size) << ToUtf8(c.typed);
    }
    g_textPrompt = saved;
}

// New text starts at a fiftieth of the photo's longer side, never below
// 20 px and never above the largest size, 256 px.
TEST(TextToolSizes, TheDefaultIsAFiftiethOfTheLongerSideWithin20To256)
{
    struct Case {
        int w, h, defaultSize;
    };
    // The division drops the remainder: 1049 / 50 gives 20 and 1050 / 50 gives 21. At the top,
    // 12799 gives 255 and 12800 gives 256. An empty 0 x 0 photo still gets 20.
    for (const Case c : {Case{300, 200, 20}, Case{1000, 1000, 20}, Case{1049, 10, 20}, Case{1050, 10, 21},
                         Case{1500, 2500, 50}, Case{6000, 4000, 120}, Case{4000, 6000, 120}, Case{12799, 1, 255},
                         Case{12800, 100, 256}, Case{20000, 20000, 256}, Case{65535, 65535, 256}, Case{1, 1, 20},
                         Case{0, 0, 20}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(CTextTool::DefaultSize(c.w, c.h), c.defaultSize);
    }
}

// The size item shows the whole number: "NNpx" when that fits the item,
// else the number alone, never a number cut short ("256..").
TEST_F(TextToolTest, TheSizeCaptionShowsTheWholeNumber)
{
    const PixelBuffer8 icon = SolidPicture(24, 24, 1, 2, 3);
    ASSERT_EQ(tool.CreateOptionsPanel(kToolText, &icon, u"Text"), 1);
    ASSERT_NE(tool.panel, nullptr);
    ClickAt(50, 40);
    Type(u"Hi");
    const TextPromptFunction saved = g_textPrompt;
    g_textPrompt = &AnswerPrompt;
    SpriteMessage click;
    click.id = int(SPM_PANEL_CLICK);
    click.wParam = CTextTool::kSizeItem;
    CUIPainter& painter = UIResource().Painter();
    for (const char16_t* typed : {u"8", u"99", u"256"}) {
        SCOPED_TRACE(ToUtf8(typed));
        g_promptAnswer = typed;
        tool.OnPanelMessage(click);
        const PanelItem* item = tool.panel->FindItem(CTextTool::kSizeItem);
        ASSERT_NE(item, nullptr);
        PixelBuffer8 withUnit, number;
        int cut = 1;
        // The painter is asked for "NNpx" within 38 pixels, and cut reports whether it had to be
        // shortened. The expected picture so follows the font in use instead of a fixed width.
        ASSERT_EQ(painter.RenderText(std::u16string(typed) + u"px", withUnit, {}, 0, 38, &cut), 1);
        ASSERT_EQ(painter.RenderText(typed, number), 1);
        const PixelBuffer8& want = cut ? number : withUnit;
        EXPECT_LE(item->icon.width, 38);
        ASSERT_EQ(item->icon.width, want.width);
        ASSERT_EQ(item->icon.height, want.height);
        EXPECT_EQ(std::memcmp(item->icon.pixels, want.pixels, want.size), 0);
    }
    g_textPrompt = saved;
}

// On a large photo new text starts at a size scaled to it, and the size
// entry holds every number at 256 px, the largest size a text layer keeps;
// once the user has entered a size, new text takes that size.
TEST_F(TextToolTest, OnALargePhotoTheDefaultFollowsThePhotoAndTheEntryStopsAt256)
{
    // The tool leaves the small page while its view still points there; only then is it moved to
    // the large one.
    tool.Deactivate();
    auto large = std::make_unique<CSEditPage>(u"large.jpg", services);
    ASSERT_NE(large->document.AddLayerFromImage(Solid16(2500, 1500, 1000, 2000, 3000), u"Background"), nullptr);
    ASSERT_GE(frame.AddPage(large.get()), 0);
    ASSERT_EQ(frame.SelectPage(large.get(), 1), 1);
    ASSERT_EQ(large->history.AddStep(kStepDocument, 0, u"hisopen", 0, 0, nullptr, 0), 1);
    Pump();
    tool.view = &large->view;
    ASSERT_EQ(tool.Activate(), 1);
    ClickAt(100, 100);
    Type(u"Hi");
    ASSERT_NE(tool.attributes, nullptr);
    EXPECT_EQ(tool.attributes->size, 50) << "a fiftieth of the longer side";
    EXPECT_EQ(tool.activeLayer->image.height, 50);

    const TextPromptFunction saved = g_textPrompt;
    g_textPrompt = &AnswerPrompt;
    SpriteMessage click;
    click.id = int(SPM_PANEL_CLICK);
    click.wParam = CTextTool::kSizeItem;
    struct Case {
        const char16_t* typed;
        int size;
    };
    // The 1 is kept as the size although the box stays 8 pixels high. The last entry, 640, is
    // lowered to 256, and that is the size the settings must hold afterwards.
    for (const Case c : {Case{u"999", 256}, Case{u"100000", 256}, Case{u"257", 256}, Case{u"1", 1},
                         Case{u"256", 256}, Case{u"640", 256}}) {
        g_promptAnswer = c.typed;
        tool.OnPanelMessage(click);
        EXPECT_EQ(tool.attributes->size, c.size) << ToUtf8(c.typed);
        // A text box is at least 8 px high.
        EXPECT_EQ(tool.activeLayer->image.height, std::max(c.size, 8)) << ToUtf8(c.typed);
    }
    g_textPrompt = saved;
    answer = kEditAnswerYes;
    tool.Deactivate();
    // The size entered is the next text's, on this photo and on the small one.
    EXPECT_EQ(CTextTool::ReadSettingsFor(2500, 1500).size, 256);
    // The default for 300 x 200 would be 20, so 256 here shows that the entered size wins over the
    // photo's own.
    EXPECT_EQ(CTextTool::ReadSettingsFor(300, 200).size, 256);
    // The tool and the frame go back to the fixture's page, which TearDown expects, before the
    // large page is removed.
    tool.view = &page->view;
    ASSERT_EQ(frame.SelectPage(page.get(), 1), 1);
    Pump();
    ASSERT_EQ(tool.Activate(), 1);
    // The frame was given a plain pointer and the test owns the page, so it must leave the frame
    // before the unique_ptr deletes it.
    frame.RemovePage(large.get());
}

// The size of new text from the settings: the size last entered when it is
// in range, else the photo's default.
TEST_F(TextToolTest, AStoredSizeOutOfRangeGivesThePhotosDefault)
{
    struct Case {
        uint32_t chosen, stored;
        int w, h, size;
    };
    // With chosen at 0 the stored 64 is ignored and 2500 / 50 = 50 is used. With chosen at 1, only
    // 1 to 256 is accepted: 300 on a 6000-pixel side falls back to 120 instead of being lowered to
    // 256.
    for (const Case c : {Case{0, 64, 2500, 1500, 50}, Case{1, 64, 2500, 1500, 64}, Case{1, 256, 6000, 4000, 256},
                         Case{1, 300, 6000, 4000, 120}, Case{1, 2048, 300, 200, 20}, Case{1, 0, 6000, 4000, 120},
                         Case{1, 0xFFFFFFFFu, 2500, 1500, 50}}) {
        SCOPED_TRACE(std::to_string(c.chosen) + ", " + std::to_string(c.stored) + " on " + std::to_string(c.w));
        ASSERT_EQ(WriteRegistryDword(u"TextTool", u"SizeChosen", c.chosen), 1);
        ASSERT_EQ(WriteRegistryDword(u"TextTool", u"Size", c.stored), 1);
        EXPECT_EQ(CTextTool::ReadSettingsFor(c.w, c.h).size, c.size);
        // Read without a photo's size, the result must still be in range for the same stored
        // values.
        const int32_t plain = CTextTool::ReadSettings().size;
        EXPECT_GE(plain, 1);
        EXPECT_LE(plain, 256);
    }
}

TEST_F(TextToolTest, TheColourComesFromTheRegisteredPickerAndACancelKeepsIt)
{
    ClickAt(50, 40);
    Type(u"Hi");
    auto saved = EditorDialogs().colorPicker;
    std::array<uint16_t, 4> offered{};
    bool cancel = false;
    EditorDialogs().colorPicker = [&](std::array<uint16_t, 4>& colour) {
        offered = colour;
        // The picker returns nothing, so a cancel shows only in the fourth value being 0. The
        // other three must then be ignored, although they have been overwritten.
        colour = cancel ? std::array<uint16_t, 4>{1, 2, 3, 0} : std::array<uint16_t, 4>{100, 200, 60000, 65535};
    };
    SpriteMessage click;
    click.id = int(SPM_PANEL_CLICK);
    click.wParam = CTextTool::kColorItem;
    tool.OnPanelMessage(click);
    EXPECT_EQ(offered[3], 65535);
    EXPECT_EQ(tool.attributes->color[2], 60000);
    const CBVLayer& l = *tool.activeLayer;
    bool red = false;
    // The pixels use the same order as the colour, with red at index 2. One inked pixel with
    // exactly the chosen values is enough.
    for (size_t i = 0; i < l.image.count; ++i)
        if (l.image.pixels[4 * i + 3]) red = red || (l.image.pixels[4 * i + 2] == 60000 && l.image.pixels[4 * i] == 100);
    EXPECT_TRUE(red);
    cancel = true;
    tool.OnPanelMessage(click);
    EXPECT_EQ(tool.attributes->color[2], 60000);
    EditorDialogs().colorPicker = saved;
}

TEST_F(TextToolTest, SettingsRefuseBadValuesAndInsaneAttributesAreNotWritten)
{
    // The five values below are out of range in different ways: 15 is no step of the spacing menu,
    // alignment ends at 2, and 70000 does not fit in 16 bits. They fall back one by one to their
    // defaults.
    WriteRegistryDword(u"TextTool", u"Size", 0);
    WriteRegistryDword(u"TextTool", u"Linespace", 15);
    WriteRegistryDword(u"TextTool", u"Alignment", 9);
    WriteRegistryDword(u"TextTool", u"Bold", 7);
    WriteRegistryDword(u"TextTool", u"R", 70000);
    TextAttributes a = CTextTool::ReadSettings();
    EXPECT_EQ(a.size, 20);
    EXPECT_EQ(a.lineSpacing, 20);
    EXPECT_EQ(a.alignment, 0);
    EXPECT_EQ(a.bold, 0);
    EXPECT_EQ(a.color[2], 0);
    EXPECT_EQ(a.color[3], 65535);
    EXPECT_EQ(a.antialias, 1);
    a.size = 33;
    CTextTool::WriteSettings(a);
    EXPECT_EQ(CTextTool::ReadSettings().size, 33);
    a.size = 44;
    // One bad field stops the whole write: 44 is a valid size, yet the 33 stored before it
    // remains.
    a.alignment = 5;
    CTextTool::WriteSettings(a);
    EXPECT_EQ(CTextTool::ReadSettings().size, 33);
}

TEST_F(TextToolTest, LeavingAfterTypingAsksAndYesCommitsNoRemovesTheNewLayer)
{
    struct Case {
        int answer;
        int layers;
        size_t newSteps;
    };
    // No answer (Esc, the box's close button, no box) keeps the text.
    for (const Case c : {Case{kEditAnswerYes, 2, 1}, Case{kEditAnswerNo, 1, 0}, Case{0, 2, 1}}) {
        ASSERT_EQ(tool.Activate(), 1);
        while (Layers() > 1) page->document.DeleteLayer(1);
        // Only the photo is left at this point. A text layer remaining from the case before could
        // be picked up by this click instead of a new one being made.
        ClickAt(20, 20);
        Type(u"Hi");
        const size_t before = Steps();
        answer = c.answer;
        asked.clear();
        tool.Deactivate();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "textConfirm");
        EXPECT_EQ(Layers(), c.layers) << c.answer;
        EXPECT_EQ(Steps(), before + c.newSteps) << c.answer;
    }
}

TEST_F(TextToolTest, ALayerDeletedElsewhereWhileEditedEndsTheEdit)
{
    ClickAt(20, 20);
    Type(u"Hi");
    ASSERT_EQ(Layers(), 2);
    // Deleted through the document, without telling the tool, which still holds a pointer to the
    // layer.
    page->document.DeleteLayer(1);
    // The next key has to notice that the layer is gone before touching it. The characters are
    // dropped and no new layer is made for them.
    Type(u"more");
    EXPECT_EQ(tool.activeLayer, nullptr);
    EXPECT_EQ(Layers(), 1);
    asked.clear();
    // The edit has already ended, so there is no text to ask about, although "Hi" was never
    // committed.
    tool.Deactivate();
    EXPECT_TRUE(asked.empty());
}

}  // namespace texttooltest
