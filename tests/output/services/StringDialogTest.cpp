// The one-line prompt, headless: answers by key and button, the length
// limit, an emptied answer, long initial texts, and where the prompt opens.
#include <gtest/gtest.h>

#include <string>

#include "output/DialogSteps.h"
#include "output/services/CSStringDialog.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/DialogControls.h"

using steps::TextOf;
using steps::Top;

namespace {

struct StringDialog : ::testing::Test {
    void SetUp() override { RegisterToolkitDialogControls(); }
    DialogHarness h;
};

}  // namespace

// Runs the prompt through AskString, whose text argument is both the initial text and the answer.
// Accepting returns 1 and replaces it; cancelling returns 0 and leaves it as it was, so "abc"
// stays "abc" even after "de" was typed.
TEST_F(StringDialog, AnswersByKeyAndButton)
{
    enum Input { kEnter, kOkButton, kEsc, kCancelButton, kCloseButton };
    const std::u16string longName(100, u'n');
    struct Case {
        const char* name;
        std::u16string initial;
        int maxLength;
        std::u16string typed;  // \x01 selects all, \b erases (once a step: a second is auto-repeat)
        Input input;
        int result;
        std::u16string text;
    } cases[] = {
        {"enter", u"abc", 30, u"de", kEnter, 1, u"abcde"},
        {"ok button", u"abc", 30, u"de", kOkButton, 1, u"abcde"},
        {"esc", u"abc", 30, u"de", kEsc, 0, u"abc"},
        {"cancel button", u"abc", 30, u"de", kCancelButton, 0, u"abc"},
        {"close button", u"abc", 30, u"de", kCloseButton, 0, u"abc"},
        {"limit", u"", 5, u"abcdefgh", kEnter, 1, u"abcde"},
        {"emptied", u"abc", 30, u"\x01\b", kOkButton, 1, u""},
        {"long initial text kept whole", longName, 0, u"", kEnter, 1, longName},
        {"initial text over the limit", u"abcdefgh", 4, u"", kEnter, 1, u"abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string shownTitle, shownPrompt, shownText;
        // AskString creates the dialog itself, so there is none yet when this step is built. The
        // dialog and its button are looked up when the step runs.
        auto clickButton = [this](int id) {
            return [this, id] {
                auto* d = Top<CSStringDialog>(h);
                ASSERT_NE(d, nullptr);
                ASSERT_NE(d->GetDlgItem(id), nullptr);
                steps::Click(h, *d->GetDlgItem(id));
            };
        };
        DialogHarness::Step input;
        switch (c.input) {
        case kEnter: input = h.Key(VK_RETURN); break;
        case kEsc: input = h.Key(VK_ESCAPE); break;
        case kOkButton: input = clickButton(1); break;
        case kCancelButton: input = clickButton(2); break;
        case kCloseButton:
            input = [this] { steps::Click(h, Top<CSStringDialog>(h)->closeButton); };
            break;
        }
        h.Script({[&] {
                      auto* d = Top<CSStringDialog>(h);
                      ASSERT_NE(d, nullptr);
                      shownTitle = d->title;
                      shownPrompt = TextOf(d->GetDlgItem(CSStringDialog::kPromptId));
                      shownText = TextOf(d->GetDlgItem(CSStringDialog::kEditId));
                      // The edit field must have the focus from the start, because the characters
                      // posted below go to the window and not to a particular control.
                      EXPECT_EQ(h.window.GetFocusSprite(), d->GetDlgItem(CSStringDialog::kEditId));
                      for (char16_t ch : c.typed) {
                          // Backspace is posted as a key press and the rest as characters,
                          // including the select-all code. New text lands behind the initial text,
                          // so "abc" and "de" give "abcde".
                          if (ch == u'\b') h.window.queue.Post(WM_KEYDOWN, VK_BACK, 1);
                          else h.window.queue.Post(WM_CHAR, ch, 1);
                      }
                  },
                  input});
        std::u16string text = c.initial;
        // The x of -1 asks for no particular point.
        EXPECT_EQ(AskString(text, c.maxLength, u"Rename", u"New name:", -1, 0), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(shownTitle, u"Rename");
        EXPECT_EQ(shownPrompt, u"New name:");
        EXPECT_EQ(shownText, c.maxLength > 0 ? c.initial.substr(0, c.maxLength) : c.initial);
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

TEST_F(StringDialog, OpensAtThePointKeptInsideTheWindow)
{
    // This dialog is not run; it is created to learn the size and the centred position. It uses
    // the same title, prompt and empty text as the cases below, so that its rectangle can be
    // compared with theirs.
    CSStringDialog plain;
    ASSERT_EQ(plain.CreatePrompt(u"t", u"p", u"", 0), 1);
    const Rect centred = plain.GetRect();
    const int w = centred.Width(), hgt = centred.Height();
    const int W = h.window.Units().LogicalW(), H = h.window.Units().LogicalH();
    // The prompt must take up less than half the window each way, so that one moved left or up by
    // its own size from near the far edge still fits inside.
    ASSERT_LT(2 * w, W);
    ASSERT_LT(2 * hgt, H);
    struct Case {
        int x, y;
        Rect expected;
    } cases[] = {
        {-1, 7, centred},
        {100, 50, Rect::FromSize(100, 50, w, hgt)},
        {W - 10, 50, Rect::FromSize(W - 10 - w, 50, w, hgt)},        // moved left by its width
        {100, H - 10, Rect::FromSize(100, H - 10 - hgt, w, hgt)},    // moved up by its height
        {W - 1, H - 1, Rect::FromSize(W - 1 - w, H - 1 - hgt, w, hgt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Rect shown;
        h.Script({[&] {
                      auto* d = Top<CSStringDialog>(h);
                      ASSERT_NE(d, nullptr);
                      shown = d->GetRect();
                  },
                  h.Key(VK_ESCAPE)});
        std::u16string text;
        EXPECT_EQ(AskString(text, 10, u"t", u"p", c.x, c.y), 0);
        EXPECT_EQ(shown, c.expected);
    }
}

// Mode 0 keeps everything, mode 1 drops the slash and the question mark, and mode 2 keeps just the
// listed characters, so "1a2" with digits allowed becomes "12".
TEST_F(StringDialog, FilterModeReachesTheEditField)
{
    struct Case {
        int mode;
        std::u16string allowed;
        std::u16string typed, kept;
    } cases[] = {
        {0, u"", u"a/b?", u"a/b?"},
        {1, u"", u"a/b?c", u"abc"},
        {2, u"0123456789", u"1a2", u"12"},
        {2, u"", u"1a2", u"1a2"},  // no allowed characters: no filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CSStringDialog d;
        ASSERT_EQ(d.CreatePrompt(u"t", u"p", u"", 0), 1);
        // AskString takes no filter arguments, so the dialog is driven directly. The filter is set
        // after CreatePrompt and before DoModal, and must still take effect on what is typed.
        d.filterMode = c.mode;
        d.allowedChars = c.allowed;
        h.Script({[&] { steps::Type(h, c.typed); }, h.Key(VK_RETURN)});
        EXPECT_EQ(d.DoModal(), 1);
        EXPECT_EQ(d.answer, c.kept);
    }
}
