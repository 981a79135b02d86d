/*
 * Drives a single-row edit field through its own event handlers and checks the text, caret,
 * selection, scroll position, history and drawn pixels that result. A fixture supplies the parent,
 * the window and an in-memory clipboard, and its helpers turn strings and key codes into handler
 * calls. Text changes are observed from the outside: the field posts a message to its parent, and
 * the fixture pumps the queue, collects the posted lengths and empties the record, so each check
 * sees only what happened since the last one. The sprites are locals of the tests while the parent
 * holds their addresses, so the child list has to be cleared before a parent is used again. The
 * drawing tests also swap a shared frame image for a flat one and put it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/ControlHarness.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSMenu.h"
#include "ui/skin/CUIResource.h"

namespace {

// Ctrl with a letter arrives as a character whose code is the letter's place in the alphabet, so
// these go to OnChar and not to OnKeyDown: C is the third letter, hence 3.
constexpr uint32_t kCtrlA = 1, kCtrlC = 3, kCtrlV = 22, kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26;

struct EditTest : ::testing::Test {
    void SetUp() override
    {
        h_.MakeParent();
        SetClipboardForTesting(&clipboard_);
    }
    void TearDown() override
    {
        // The list holds addresses of sprites that lived in the test body and are gone by now, so
        // it is emptied before the parent is used or destroyed.
        h_.parent.children.clear();
        // The clipboard is a member of the fixture, so its address must be withdrawn before the
        // fixture dies.
        SetClipboardForTesting(nullptr);
    }

    // A field of the input parent at (10, 10).
    void Make(CSEditSprite& e, int w = 200, int h = 24, const char16_t* text = nullptr)
    {
        // The order is create, attach, then Init with the text. A null text gives an empty field.
        ASSERT_EQ(e.Create(&h_.parent, &h_.window, 7, 1, Rect::FromSize(10, 10, w, h)), 1);
        h_.parent.AddChild(&e);
        ASSERT_EQ(e.Init(text), 1);
    }
    static void Type(CSEditSprite& e, std::u16string_view text)
    {
        // One call for each UTF-16 unit, so a character outside the basic plane arrives as two
        // calls.
        for (char16_t c : text) e.OnChar(c, 1, 0);
    }
    void Key(CSEditSprite& e, uint32_t key, bool shift = false)
    {
        // OnKeyDown has no parameter for Shift, so the state is set in the backend around the
        // call. It is released again so that the next key starts without it.
        h_.backend.SetKeyDown(VK_SHIFT, shift);
        e.OnKeyDown(key, 1, 0);
        h_.backend.SetKeyDown(VK_SHIFT, false);
    }
    // The SPM_EDIT_CHANGED counts posted so far.
    std::vector<intptr_t> Changes()
    {
        // The reports are posted, not sent directly, so they reach the parent's record only after
        // the queue has been pumped.
        h_.Pump();
        std::vector<intptr_t> out;
        for (const SpriteMessage& m : h_.parent.received)
            if (m.id == SPM_EDIT_CHANGED) out.push_back(m.wParam);
        // Clearing makes each call start from zero. Tests also call this and ignore the result to
        // discard what their setup produced.
        h_.parent.received.clear();
        return out;
    }
    static std::u16string Text(CSEditSprite& e) { return e.GetText(); }
    // The pair is (-1, -1) when nothing is selected. Otherwise the smaller index comes first,
    // whichever way the selection was made.
    static std::pair<int, int> Sel(const CSEditSprite& e) { return {e.selStart, e.selEnd}; }
    // The middle of glyph i, in sprite coordinates (text row).
    static int GlyphX(const CSEditSprite& e, int i, int fraction4)
    {
        const GlyphRecord& g = e.glyphs[i];
        // Glyph positions count from the start of the text, so the scroll offset is taken off to
        // get the place on screen.
        return e.TextRect().left + g.x - e.scrollX + g.image.width * fraction4 / 4;
    }

    ControlHarness h_;
    MemoryClipboard clipboard_;
};

TEST_F(EditTest, TypingInsertsAtTheCaretAndReportsEachChange)
{
    CSEditSprite e;
    Make(e);
    Type(e, u"ac");
    // Moves the caret from 2 to 1, so the next character lands between the two already there.
    Key(e, VK_LEFT);
    Type(e, u"b");
    EXPECT_EQ(Text(e), u"abc");
    EXPECT_EQ(e.caret, 2);
    // Each value is the length of the text after that edit, not the number of characters added.
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{1, 2, 3}));

    // Tab, Enter, Esc and other control codes are no text.
    for (char16_t c : {u'\t', u'\r', u'\x1b', u'\b', u'\x02'}) e.OnChar(c, 1, 0);
    EXPECT_EQ(Text(e), u"abc");
    EXPECT_TRUE(Changes().empty());

    e.enabled = 0;
    Type(e, u"x");
    Key(e, VK_BACK);
    EXPECT_EQ(Text(e), u"abc") << "a disabled field takes no edits";
}

TEST_F(EditTest, BackspaceAndDeleteRemoveAroundTheCaretOrTheSelection)
{
    CSEditSprite e;
    Make(e, 200, 24, u"hello");
    Changes();
    Key(e, VK_HOME);
    Key(e, VK_BACK);  // nothing before the caret
    Key(e, VK_DELETE);
    EXPECT_EQ(Text(e), u"ello");
    EXPECT_EQ(e.caret, 0);
    Key(e, VK_END);
    Key(e, VK_BACK);
    EXPECT_EQ(Text(e), u"ell");
    EXPECT_EQ(e.caret, 3);
    Key(e, VK_DELETE);  // nothing after the caret
    // Five removal keys were pressed but just two found a character. A key with nothing to remove
    // posts no report.
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{4, 3}));

    // From caret 3 the two steps select 1 to 3. Delete then takes both characters at once and
    // leaves the caret at the lower end.
    Key(e, VK_LEFT, true);
    Key(e, VK_LEFT, true);
    Key(e, VK_DELETE);
    EXPECT_EQ(Text(e), u"e");
    EXPECT_EQ(e.caret, 1);
    EXPECT_FALSE(e.HasSelection());
}

TEST_F(EditTest, FilterTable)
{
    struct Case {
        int mode;
        const char16_t* allowed;
        char16_t ch;
        bool accepted;
    };
    // Mode 0 accepts even a line break. Mode 1 refuses separators, quotes, wildcards and control
    // codes but keeps accented letters. Mode 2 accepts just the listed characters, so an empty
    // list refuses everything. Mode 3 stops below 0x80.
    const Case cases[] = {
        {0, u"", u'/', true},     {0, u"", u'\n', true},    {1, u"", u'a', true},     {1, u"", u' ', true},
        {1, u"", u'.', true},     {1, u"", u'\u00e9', true}, {1, u"", u'/', false},   {1, u"", u'\\', false},
        {1, u"", u':', false},    {1, u"", u'*', false},    {1, u"", u'?', false},    {1, u"", u'"', false},
        {1, u"", u'\'', false},   {1, u"", u'<', false},    {1, u"", u'>', false},    {1, u"", u'|', false},
        {1, u"", u'\n', false},   {1, u"", u'\r', false},   {1, u"", u'\t', false},   {1, u"", u'\x7f', false},
        {2, u"0123456789", u'7', true}, {2, u"0123456789", u'a', false}, {2, u"", u'0', false},
        {3, u"", u'~', true},     {3, u"", u'\u0080', false}, {3, u"", u'\u00e9', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditFilterAccepts(c.mode, c.allowed, c.ch), c.accepted) << "mode " << c.mode << " char " << int(c.ch);
}

TEST_F(EditTest, NameComponentCheck)
{
    struct Case {
        const char16_t* name;
        bool valid;
    };
    // Dots are refused only when they are the whole name, "." or "..", so "..x" and ".hidden"
    // pass. A separator or line break makes the name invalid wherever it stands.
    const Case cases[] = {
        {u"Holiday 2024", true}, {u"..x", true},   {u".hidden", true}, {u"\u00e9t\u00e9", true},
        {u"", false},            {u".", false},    {u"..", false},     {u"../x", false},
        {u"a/b", false},         {u"/abs", false}, {u"a\\b", false},   {u"a\nb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidNameComponent(c.name), c.valid) << ToUtf8(c.name);
}

TEST_F(EditTest, TypedAndPastedTextPassTheSameFilter)
{
    struct Case {
        int mode;
        const char16_t* allowed;
        const char16_t* input;
        const char16_t* result;
    };
    // A refused character is dropped by itself and the rest still goes in: "../../x" loses its two
    // slashes and becomes "....x".
    const Case cases[] = {
        {1, u"", u"../../x", u"....x"},
        {1, u"", u"a/b\r\nc", u"abc"},
        {2, u"0123456789", u"1a2b3", u"123"},
        {3, u"", u"caf\u00e9!", u"caf!"},
        {0, u"", u"a/b", u"a/b"},
    };
    for (const Case& c : cases) {
        // The source field takes anything; its text goes through the clipboard.
        CSEditSprite source, typed, pasted;
        Make(source, 200, 24, c.input);
        Make(typed);
        Make(pasted);
        // The filter is set while both fields are still empty, so all their text has to pass
        // through it.
        for (CSEditSprite* e : {&typed, &pasted}) {
            e->filterMode = c.mode;
            e->SetAllowedChars(c.allowed);
        }
        source.OnChar(kCtrlA, 1, 0);
        source.OnChar(kCtrlC, 1, 0);
        pasted.OnChar(kCtrlV, 1, 0);
        Type(typed, c.input);
        EXPECT_EQ(Text(pasted), c.result) << "mode " << c.mode;
        EXPECT_EQ(Text(typed), c.result) << "mode " << c.mode;
        // The three sprites die at the end of this round, so the parent must forget them before
        // the next round adds new ones.
        h_.parent.children.clear();
    }
}

TEST_F(EditTest, CopyAndPasteKeepEveryCharacter)
{
    CSEditSprite a, b;
    const std::u16string text = u"Gr\u00fc\u00dfe \u65e5\u672c \u0416";
    Make(a, 300, 24, text.c_str());
    Make(b, 300, 24, u"[]");
    a.OnChar(kCtrlA, 1, 0);
    a.OnChar(kCtrlC, 1, 0);
    std::u16string held;
    ASSERT_TRUE(clipboard_.GetText(held));
    EXPECT_EQ(held, text);
    Key(b, VK_END);
    // Puts the caret at 1, between the brackets, so the result shows that the paste goes in at the
    // caret and not at the end.
    Key(b, VK_LEFT);
    b.OnChar(kCtrlV, 1, 0);
    EXPECT_EQ(Text(b), u"[" + text + u"]");
    // A paste posts a single report for the whole text: 10 units plus the two brackets gives 12.
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{static_cast<intptr_t>(text.size() + 2)}));

    // Paste replaces the selection; cut removes it and reports the change.
    b.OnChar(kCtrlA, 1, 0);
    b.OnChar(kCtrlX, 1, 0);
    EXPECT_EQ(Text(b), u"");
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{0}));
    Type(a, u"");
    // The clipboard still holds what was cut from the other field, brackets included, and the
    // paste replaces the whole selection with it.
    a.OnChar(kCtrlA, 1, 0);
    a.OnChar(kCtrlV, 1, 0);
    EXPECT_EQ(Text(a), u"[" + text + u"]");
}

TEST_F(EditTest, PasteTakesOnlyText)
{
    CSEditSprite e;
    Make(e, 300, 24, u"ab");
    Changes();
    // With just a picture on the clipboard, and later with nothing at all, the paste must leave
    // the text alone.
    ClipboardImage picture;
    picture.width = picture.height = 1;
    picture.bgra = {1, 2, 3, 255};
    ASSERT_TRUE(clipboard_.SetImage(picture));
    e.OnChar(kCtrlV, 1, 0);
    ASSERT_TRUE(clipboard_.Clear());
    e.OnChar(kCtrlV, 1, 0);
    EXPECT_EQ(Text(e), u"ab");
    EXPECT_TRUE(Changes().empty()) << "nothing pasted, nothing reported";

    // Text another program put there; a zero ends it.
    ASSERT_TRUE(clipboard_.SetText(std::u16string(u"\u0394\u00e9\0zz", 5)));
    // The explicit length of 5 keeps the embedded zero and the two letters after it in the string.
    // Only the two characters before the zero are pasted, at caret 0, so the length becomes 4.
    e.OnChar(kCtrlV, 1, 0);
    EXPECT_EQ(Text(e), u"\u0394\u00e9ab");
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{4}));
}

TEST_F(EditTest, ShiftWithArrowsExtendsTheSelection)
{
    CSEditSprite e;
    Make(e, 200, 24, u"abcdef");
    Key(e, VK_HOME);
    Key(e, VK_RIGHT);
    Key(e, VK_RIGHT);
    struct Step {
        uint32_t key;
        bool shift;
        int caret, selStart, selEnd;
    };
    // The caret starts at 2, which stays the fixed end while Shift is held. The selection always
    // runs between that end and the caret, so Home turns 2 to 5 into 0 to 2. A plain arrow drops
    // it.
    const Step steps[] = {
        {VK_RIGHT, true, 3, 2, 3},
        {VK_RIGHT, true, 4, 2, 4},   // grows, not only the last character passed
        {VK_LEFT, true, 3, 2, 3},
        {VK_END, true, 6, 2, 6},
        {VK_LEFT, true, 5, 2, 5},
        {VK_HOME, true, 0, 0, 2},    // across the fixed end
        {VK_RIGHT, true, 1, 1, 2},
        {VK_RIGHT, true, 2, -1, -1}, // back to the fixed end: nothing selected
        {VK_LEFT, true, 1, 1, 2},
        {VK_RIGHT, false, 2, -1, -1},
    };
    for (const Step& s : steps) {
        Key(e, s.key, s.shift);
        EXPECT_EQ(e.caret, s.caret) << "key " << s.key;
        EXPECT_EQ(Sel(e), std::make_pair(s.selStart, s.selEnd)) << "key " << s.key;
    }
    EXPECT_TRUE(Changes().empty()) << "caret moves change no text";

    e.OnChar(kCtrlA, 1, 0);
    EXPECT_EQ(Sel(e), std::make_pair(0, 6));
    // Select all leaves the fixed end at 0 and the caret at 6, so stepping left with Shift
    // shortens the selection from the right.
    Key(e, VK_LEFT, true);
    EXPECT_EQ(Sel(e), std::make_pair(0, 5));
}

TEST_F(EditTest, CharactersOutsideTheBasicPlaneStayWhole)
{
    CSEditSprite e;
    Make(e);
    const std::u16string text = u"a\U0001F600b";  // four units
    Type(e, text);  // as the window's text input delivers it, one unit at a time
    ASSERT_EQ(Text(e), text);
    // The first unit of the pair carries the picture for both. The second keeps its own record, so
    // glyph indices still match text indices.
    EXPECT_EQ(e.glyphs[1].hasImage, 1);
    EXPECT_EQ(e.glyphs[2].hasImage, 0) << "the second unit takes no room";
    // The next glyph starts one pixel after the picture, with nothing added for the second unit.
    EXPECT_EQ(e.glyphs[3].x, e.glyphs[1].x + e.glyphs[1].image.width + 1);

    struct Step {
        uint32_t key;
        bool shift;
        int caret;
    };
    // The caret starts at 4. Index 2 lies inside the pair, so every move passes it: 4 to 3, then
    // to 1, back to 3, and with Shift to 1.
    for (const Step& s : {Step{VK_LEFT, false, 3}, Step{VK_LEFT, false, 1}, Step{VK_RIGHT, false, 3},
                          Step{VK_LEFT, true, 1}}) {
        Key(e, s.key, s.shift);
        EXPECT_EQ(e.caret, s.caret);
    }
    EXPECT_EQ(Sel(e), std::make_pair(1, 3));
    const int y = e.TextRect().top + 8;
    // Three quarters into the glyph is nearest to its right edge, which is index 3 and not 2.
    e.OnLButtonDown(GlyphX(e, 1, 3), y, 0);
    EXPECT_EQ(e.caret, 3) << "a click never lands between the two units";
    e.OnLButtonUp(GlyphX(e, 1, 3), y, 0);

    Key(e, VK_BACK);
    EXPECT_EQ(Text(e), u"ab");
    // The history holds one entry for each unit, so bringing back the pair takes two steps
    // although one Backspace removed it.
    e.Undo();
    e.Undo();
    EXPECT_EQ(Text(e), text);
    EXPECT_EQ(e.glyphs[2].hasImage, 0);
    Key(e, VK_HOME);
    Key(e, VK_RIGHT);
    Key(e, VK_DELETE);
    EXPECT_EQ(Text(e), u"ab");

    ASSERT_TRUE(clipboard_.SetText(u"\U0001F4F7"));
    e.OnChar(kCtrlV, 1, 0);
    EXPECT_EQ(Text(e), u"a\U0001F4F7b");
    // The two halves are marked 1 and 2. Pasted text has to be marked just like typed text, or
    // caret moves could stop between them.
    EXPECT_EQ(e.glyphs[1].pairPart, 1);
    EXPECT_EQ(e.glyphs[2].pairPart, 2);
}

TEST_F(EditTest, CaretIsClampedToTheText)
{
    CSEditSprite e;
    Make(e, 200, 24, u"abc");
    EXPECT_EQ(e.caret, 0) << "loading a text leaves the caret";
    e.MoveCaret(100, false, true);
    EXPECT_EQ(e.caret, 3);
    // The call before left the fixed end at 3, so extending to a position clamped to 0 selects the
    // whole text.
    e.MoveCaret(-5, true, false);
    EXPECT_EQ(e.caret, 0);
    EXPECT_EQ(Sel(e), std::make_pair(0, 3));
    Key(e, VK_LEFT);
    EXPECT_EQ(e.caret, 0);
    Key(e, VK_END);
    Key(e, VK_RIGHT);
    EXPECT_EQ(e.caret, 3);
    // A shorter text pulls the caret back to its end.
    e.caret = 3;
    e.SetText(u"x");
    EXPECT_EQ(e.caret, 1);
    // Removes the only character left, so the caret has to fall from 1 to 0.
    e.DeleteChar(0, false);
    EXPECT_EQ(e.caret, 0);
}

TEST_F(EditTest, ClickPutsTheCaretAtTheNearestGap)
{
    CSEditSprite e;
    Make(e, 200, 24, u"mmm");
    const int y = e.TextRect().top + 8;
    struct Case {
        int glyph, quarter, caret;
    };
    // A click in the left half of a glyph puts the caret before it, one in the right half after
    // it. Glyph 1 thus gives 1 or 2.
    const Case cases[] = {
        {0, 1, 0}, {0, 3, 1}, {1, 1, 1}, {1, 3, 2},
        {2, 1, 2}, {2, 3, 3},  // the right half of the last character: after it
    };
    for (const Case& c : cases) {
        e.OnLButtonDown(GlyphX(e, c.glyph, c.quarter), y, 0);
        e.OnLButtonUp(GlyphX(e, c.glyph, c.quarter), y, 0);
        EXPECT_EQ(e.caret, c.caret) << "glyph " << c.glyph << " quarter " << c.quarter;
        EXPECT_FALSE(e.HasSelection());
    }
    e.OnLButtonDown(180, y, 0);
    EXPECT_EQ(e.caret, 3) << "right of the text: after the end";
    e.OnLButtonUp(180, y, 0);
    // A point below the row has no index and yields -1.
    EXPECT_EQ(e.IndexFromPoint(GlyphX(e, 1, 2), e.TextRect().top + 30), -1) << "below the line";
}

TEST_F(EditTest, DragSelectsFromThePressPointBothWays)
{
    CSEditSprite e;
    Make(e, 200, 24, u"abcdef");
    const int y = e.TextRect().top + 8;
    e.OnMouseMove(GlyphX(e, 2, 1), y, 0);
    // The press in the left half of glyph 2 fixes one end of the selection at 2 for the whole
    // drag.
    e.OnLButtonDown(GlyphX(e, 2, 1), y, MK_LBUTTON);
    e.OnMouseMove(GlyphX(e, 4, 3), y, MK_LBUTTON);
    EXPECT_EQ(Sel(e), std::make_pair(2, 5));
    EXPECT_EQ(e.caret, 5);
    // While the button is held only the horizontal position counts, so the pointer may leave the
    // row. The right half of glyph 0 is gap 1, which lies left of the fixed end.
    e.OnMouseMove(GlyphX(e, 0, 3), y + 40, MK_LBUTTON);  // left and below the field
    EXPECT_EQ(Sel(e), std::make_pair(1, 2));
    // A position left of the text counts as index 0.
    e.OnMouseMove(-50, y, MK_LBUTTON);
    EXPECT_EQ(Sel(e), std::make_pair(0, 2));
    e.OnLButtonUp(-50, y, 0);
    EXPECT_EQ(Sel(e), std::make_pair(0, 2)) << "a drag keeps its selection";
    EXPECT_EQ(e.selecting, 0);

    // A plain click clears it; a double click selects everything.
    e.OnLButtonDown(GlyphX(e, 3, 1), y, MK_LBUTTON);
    e.OnLButtonUp(GlyphX(e, 3, 1), y, 0);
    EXPECT_FALSE(e.HasSelection());
    EXPECT_EQ(e.caret, 3);
    e.OnLButtonDblClk(GlyphX(e, 3, 1), y, 0);
    EXPECT_EQ(Sel(e), std::make_pair(0, 6));
    EXPECT_TRUE(Changes().empty());
}

TEST_F(EditTest, UndoAndRedoStepOneCharacterAtATime)
{
    CSEditSprite e;
    Make(e);
    Type(e, u"ab");
    Changes();
    e.OnChar(kCtrlZ, 1, 0);
    EXPECT_EQ(Text(e), u"a");
    e.OnChar(kCtrlZ, 1, 0);
    EXPECT_EQ(Text(e), u"");
    e.OnChar(kCtrlZ, 1, 0);  // nothing left
    e.OnChar(kCtrlY, 1, 0);
    EXPECT_EQ(Text(e), u"a");
    // Four keys but three reports: the third undo found an empty history and posted nothing.
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{1, 0, 1}));
    // A new edit discards the undone "b", so the redo below has nothing to bring back.
    Type(e, u"x");
    EXPECT_TRUE(e.redoList.empty()) << "typing ends the redo history";
    e.OnChar(kCtrlY, 1, 0);
    EXPECT_EQ(Text(e), u"ax");

    // A deleted selection comes back in place, one character a step.
    e.SetText(u"hello");
    // SetText leaves the caret at the end, here 5, whereas Init leaves it at 0. The keys then
    // select 2 to 4, the two letters "l".
    Key(e, VK_LEFT);
    Key(e, VK_LEFT, true);
    Key(e, VK_LEFT, true);
    Key(e, VK_BACK);
    EXPECT_EQ(Text(e), u"heo");
    e.Undo();
    e.Undo();
    EXPECT_EQ(Text(e), u"hello");
    // One redo repeats just one of the two removals, since a deleted selection is stored character
    // by character.
    e.Redo();
    EXPECT_EQ(Text(e), u"helo");
}

TEST_F(EditTest, SetTextStartsANewHistory)
{
    CSEditSprite e;
    Make(e);
    Type(e, u"old value");
    // Backspace followed by undo leaves entries in both lists, so the test can tell that SetText
    // empties both.
    Key(e, VK_BACK);
    e.Undo();
    ASSERT_FALSE(e.undoList.empty());
    ASSERT_FALSE(e.redoList.empty());
    Changes();
    ASSERT_EQ(e.SetText(u"new"), 1);
    for (uint32_t c : {kCtrlZ, kCtrlZ, kCtrlY}) e.OnChar(c, 1, 0);
    EXPECT_EQ(Text(e), u"new");
    EXPECT_EQ(e.caret, 3);
    EXPECT_EQ(e.scrollX, 0);
    EXPECT_TRUE(Changes().empty()) << "SetText and an empty history post nothing";
}

TEST_F(EditTest, LengthLimits)
{
    CSEditSprite e;
    Make(e, 300);
    e.maxLength = 5;
    Type(e, u"abcdefg");
    EXPECT_EQ(Text(e), u"abcde");
    // Seven characters were typed, but the two beyond the limit were refused and posted nothing.
    EXPECT_EQ(Changes().size(), 5u);

    // A full field still takes a typed character over a selection.
    Key(e, VK_LEFT, true);
    // The selected character goes first, which brings the length down to 4 and leaves room for the
    // new one.
    Type(e, u"Z");
    EXPECT_EQ(Text(e), u"abcdZ");

    // Paste stops one short of the maximum.
    CSEditSprite src;
    Make(src, 300, 24, u"123456789");
    src.OnChar(kCtrlA, 1, 0);
    src.OnChar(kCtrlC, 1, 0);
    e.SetText(u"a");
    e.OnChar(kCtrlV, 1, 0);
    // With a maximum of 5 the paste fills the field up to 4, so three of the nine digits go in
    // after the "a".
    EXPECT_EQ(Text(e), u"a123");

    // A loaded text that does not fit is cut with a "..".
    e.SetText(u"abcdefgh");
    // Eight characters do not fit into 5, so three are kept and the two dots fill the rest. A text
    // of exactly 5 stays whole.
    EXPECT_EQ(Text(e), u"abc..");
    e.SetText(u"abcde");
    EXPECT_EQ(Text(e), u"abcde");
}

TEST_F(EditTest, LongTextScrollsToKeepTheCaretInside)
{
    CSEditSprite e;
    Make(e, 60);
    const int w = e.TextRect().Width();
    bool scrolled = false;
    for (int i = 0; i < 30; ++i) {
        Type(e, u"w");
        // The caret position counts from the start of the text, so the scroll offset has to come
        // off before it is compared with the visible width.
        const int shown = e.CaretX() - e.scrollX;
        EXPECT_GE(shown, 0);
        EXPECT_LE(shown, w);
        // The exact position is checked only at the first scroll. After that the caret just has to
        // stay within the visible width.
        if (e.scrollX > 0 && !scrolled) {
            scrolled = true;
            EXPECT_EQ(shown, w - 10) << "the caret stands 10 px inside the right edge";
        }
    }
    EXPECT_TRUE(scrolled);
    Key(e, VK_HOME);
    EXPECT_EQ(e.scrollX, 0);
    Key(e, VK_END);
    EXPECT_EQ(e.CaretX() - e.scrollX, w - 10);
}

TEST_F(EditTest, EnterGoesToTheParent)
{
    // This parent records the keys it is handed, which shows that the field passes Enter on and
    // leaves its own text unchanged.
    struct KeyParent : MessageRecorder {
        int OnKeyDown(uint32_t key, int, uint32_t) override
        {
            keys.push_back(key);
            return 1;
        }
        std::vector<uint32_t> keys;
    } p;
    ASSERT_EQ(p.Create(nullptr, &h_.window, 51, 10, Rect::FromSize(0, 0, 300, 100)), 1);
    CSEditSprite e;
    ASSERT_EQ(e.Create(&p, &h_.window, 7, 1, Rect::FromSize(10, 10, 200, 24)), 1);
    p.AddChild(&e);
    ASSERT_EQ(e.Init(u"x"), 1);
    EXPECT_EQ(e.OnKeyDown(VK_RETURN, 1, 0), 1);
    EXPECT_EQ(p.keys, std::vector<uint32_t>{VK_RETURN});
    EXPECT_EQ(Text(e), u"x");
    // The field is declared after this parent and dies first, and the fixture's cleanup does not
    // reach this parent, so its child list is emptied here.
    p.children.clear();
}

TEST_F(EditTest, MenuCommandsRunAndResetPostsNothing)
{
    CSEditSprite e;
    Make(e, 200, 24, u"abc");
    Changes();
    // Each step works on the text the step before it left. The paste is reported once, yet undo
    // takes back only its last character, "abc" to "ab", because the history goes by characters.
    const struct {
        int command;
        const char16_t* text;
        size_t changes;
    } steps[] = {
        {6, u"abc", 0},  // select all
        {2, u"", 1},     // cut
        {3, u"abc", 1},  // paste
        {4, u"ab", 1},   // undo
        {5, u"abc", 1},  // redo
        {7, u"", 0},     // reset
    };
    // The last argument is the sender. Command 7 would empty the field, but it is ignored unless
    // it comes from the field's own menu.
    e.PostSpriteMessage(SPM_MENU_COMMAND, 7, 0, &h_.parent);  // not from its menu
    h_.Pump();
    EXPECT_EQ(Text(e), u"abc");
    for (const auto& s : steps) {
        e.PostSpriteMessage(SPM_MENU_COMMAND, s.command, 0, e.menu.get());
        EXPECT_EQ(Changes().size(), s.changes) << "command " << s.command;
        EXPECT_EQ(Text(e), s.text) << "command " << s.command;
        EXPECT_EQ(h_.window.GetFocusSprite(), &e);
    }
}

TEST_F(EditTest, RightClickOpensTheMenu)
{
    // The switch is global, so its value is kept and restored at the end for the tests that
    // follow.
    const int savedAnimation = g_animationOn;
    g_animationOn = 0;
    CSEditSprite e;
    Make(e, 200, 24, u"abc");
    ASSERT_NE(e.menu, nullptr);
    const int y = e.TextRect().top + 8;
    e.OnRButtonDown(2, y, 0);
    EXPECT_EQ(h_.window.Modals().Top(), nullptr) << "outside the text area: no menu";
    // The first round has no history, so undo is disabled. The second and third follow a typed
    // "x", so it is enabled. The third also chooses an item.
    for (int round = 0; round < 3; ++round) {
        e.OnRButtonDown(20, y, 0);
        ASSERT_EQ(h_.window.Modals().Top(), e.menu.get());
        CSMenu& m = *e.menu;
        ASSERT_EQ(m.ItemCount(), 9);
        int separators = 0;
        for (int i = 0; i < m.ItemCount(); ++i) separators += m.Item(i)->separator;
        EXPECT_EQ(separators, 2);
        const MenuItem* undo = m.Item(m.FindItem(u"U", CSEditSprite::kMenuUndo));
        ASSERT_NE(undo, nullptr);
        EXPECT_EQ(undo->enabled, round > 0 ? 1 : 0) << "round " << round;
        EXPECT_EQ(std::u16string(undo->shortcut), u"Ctrl+Z");
        // Nothing is undone in this test, so redo stays disabled in every round.
        EXPECT_EQ(m.Item(m.FindItem(u"R", CSEditSprite::kMenuRedo))->enabled, 0);
        if (round < 2) {
            m.Close(false);
            h_.Pump();
            Type(e, u"x");
            continue;
        }
        // Choosing "reset" empties the field without a report and gives it
        // the focus back.
        Changes();
        m.ChooseItem(m.FindItem(u"EditReset", CSEditSprite::kMenuReset));
        // The choice gets five rounds of drawing and message delivery in which to reach the field.
        for (int i = 0; i < 5; ++i) {
            h_.Frame(m);
            h_.Pump();
        }
        EXPECT_EQ(Text(e), u"");
        EXPECT_TRUE(Changes().empty());
        EXPECT_EQ(h_.window.GetFocusSprite(), &e);
    }
    g_animationOn = savedAnimation;
}

TEST_F(EditTest, TextInputArrivesThroughTheWindow)
{
    CSEditSprite e;
    Make(e);
    h_.window.SetFocusSprite(&e, 0);
    for (char16_t c : std::u16string(u"\u00e9\u65e5a")) h_.window.PostWindowMessage(WM_CHAR, c, 1);
    // Backspace arrives as a key message, not as a character, and removes the "a".
    h_.window.PostWindowMessage(WM_KEYDOWN, VK_BACK, 1);
    h_.Pump();
    EXPECT_EQ(Text(e), u"\u00e9\u65e5");
    EXPECT_EQ(e.hasFocus, 1);
    // The input method's window follows the caret.
    const int* place = h_.backend.TextInputRect();
    const Rect tr = e.TextRect();
    // The rectangle is in window coordinates: the field's origin at 10, the left edge of its text
    // area, then the caret's position after scrolling.
    EXPECT_EQ(place[0], 10 + tr.left + e.CaretX() - e.scrollX);
    EXPECT_EQ(place[1], 10 + tr.bottom);
    Key(e, VK_HOME);
    // The pointer still refers to the backend's own values, so it shows the new position without
    // being fetched again.
    EXPECT_EQ(place[0], 10 + tr.left);
}

// Drawing: the frame's background is replaced by a flat grey so that pixels
// can be compared.
struct EditDrawTest : EditTest {
    void SetUp() override
    {
        EditTest::SetUp();
        // The painter is shared, so its image is moved aside here and has to be moved back when
        // the test ends.
        saved_ = std::move(UIResource().Painter().roundFrameImage);
    }
    void TearDown() override
    {
        UIResource().Painter().roundFrameImage = std::move(saved_);
        EditTest::TearDown();
    }
    static void Flat(uint8_t value)
    {
        PixelBuffer8& img = UIResource().Painter().roundFrameImage;
        ASSERT_EQ(img.Create(12, 12), 1);
        // Four bytes make a pixel. The fourth is the alpha, kept at 255 so the frame is opaque,
        // and the other three get the same value, which makes grey.
        for (size_t i = 0; i < img.size; ++i) img.Bytes()[i] = (i % 4 == 3) ? 255 : value;
    }
    PixelBuffer8 saved_;
};

TEST_F(EditDrawTest, SelectionBrightensWithoutWrapping)
{
    // The dark background has room to brighten: 48 + 64 = 112. The light one does not: 240 + 64 =
    // 304 must stop at 255, where a byte that wrapped would give 48.
    for (const uint8_t bg : {uint8_t{0x30}, uint8_t{0xF0}}) {
        Flat(bg);
        CSEditSprite e;
        Make(e, 200, 24, u"a  b");
        e.SetText(u"a  b");
        e.MoveCaret(1, false, true);
        e.MoveCaret(2, true, false);  // the first blank
        h_.Frame(e);
        const Rect tr = e.TextRect();
        const GlyphRecord& blank = e.glyphs[1];
        // A blank draws no ink, so the pixel shows just the background and the selection's effect
        // on it. The second blank, unselected, serves for comparison.
        const uint8_t* in = e.backBuffer.At(tr.left + blank.x + 1, tr.top + 3);
        const uint8_t* out = e.backBuffer.At(tr.left + e.glyphs[2].x + 1, tr.top + 3);
        const int expected = std::min(255, bg + 64);
        EXPECT_EQ(in[0], expected) << "background " << int(bg);
        EXPECT_EQ(in[1], expected);
        EXPECT_EQ(in[2], expected);
        EXPECT_EQ(out[0], bg) << "unselected";
        // The field ends with this round, so the parent has to drop it first.
        h_.parent.children.clear();
    }
}

TEST_F(EditDrawTest, CaretBlinksOnlyWithTheFocus)
{
    Flat(0x20);
    CSEditSprite e;
    Make(e, 200, 24);
    e.SetText(u"ab");  // the caret at the end, clear of the glyphs
    // Reads the first byte of the pixel at the caret's column, worked out anew at each call so
    // that it follows the caret. A lit caret gives 0xEB there.
    const auto caretColumn = [&]() {
        const Rect tr = e.TextRect();
        return e.backBuffer.At(tr.left + e.CaretX() - e.scrollX, tr.top + 5)[0];
    };
    h_.tick = 350 * 10;  // an even phase next
    int lit = 0, dark = 0;
    for (int i = 0; i < 20; ++i) {
        h_.Frame(e);
        caretColumn() == 0xEB ? ++lit : ++dark;
    }
    EXPECT_EQ(lit, 0) << "no caret without the focus";
    h_.window.SetFocusSprite(&e, 0);
    h_.Pump();
    for (int i = 0; i < 20; ++i) {
        h_.Frame(e);
        caretColumn() == 0xEB ? ++lit : ++dark;
    }
    EXPECT_GT(lit, 0);
    // The first loop already counted 20 dark frames, so more than 20 means that some were dark
    // with the focus too.
    EXPECT_GT(dark, 20) << "the focused caret also goes dark";
    // Typing redraws within a lit phase and keeps the caret shown.
    h_.tick = 350 * 21;
    h_.Frame(e);
    ASSERT_EQ(caretColumn(), 0xEB);
    Type(e, u"c");
    // Only 10 ms pass, so the blink phase is the same. Render is called directly to fix that time.
    e.Render(h_.tick + 10);
    EXPECT_EQ(caretColumn(), 0xEB);
}

}  // namespace
