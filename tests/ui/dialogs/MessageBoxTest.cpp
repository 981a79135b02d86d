// The message box, headless: answers by key and button, growth for a long
// text, and the values of a box that cannot be shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/DialogHarness.h"
#include "platform/files/FileSystem.h"
#include "support/TestSupport.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/window/CRenderWindow.h"

namespace messageboxtest {

namespace {

// The open box, from inside its run.
CSMessageDlg* OpenBox(DialogHarness& h) { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()); }

}  // namespace

// Every case gets a harness of its own and a script of two steps, the first to look at the buttons
// and the second to give the answer. ShowMessageBox comes back only when the box has ended, so the
// steps leave what they saw in locals for the checks after it.
TEST(MessageBox, AnswersByKeyAndButton)
{
    enum Input { kEnter, kEsc, kY, kN, kOkButton, kYesButton, kNoButton, kCloseButton };
    struct Case {
        int buttonSet;
        Input input;
        int result;
    } cases[] = {
        {kMessageButtonsOK, kEnter, kMessageOK},
        {kMessageButtonsOK, kOkButton, kMessageOK},
        {kMessageButtonsOK, kEsc, kMessageClosed},
        {kMessageButtonsOK, kCloseButton, kMessageClosed},
        {kMessageButtonsOK, kY, kMessageClosed},  // Y does nothing; the script's end closes the box
        {kMessageButtonsYesNo, kY, kMessageYes},
        {kMessageButtonsYesNo, kN, kMessageNo},
        {kMessageButtonsYesNo, kYesButton, kMessageYes},
        {kMessageButtonsYesNo, kNoButton, kMessageNo},
        {kMessageButtonsYesNo, kCloseButton, kMessageClosed},
        {kMessageButtonsYesNo, kEsc, kMessageClosed}, // Esc is no answer
        {kMessageButtonsYesNo, kEnter, kMessageYes},  // Enter presses the focused button: Yes at first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttonSet) + " " + std::to_string(c.input));
        DialogHarness h;
        bool shownRight = false;
        // Returns a step instead of clicking at once: the box does not exist while the script is
        // being put together, so it is looked up when the step runs. The id is captured by value
        // because the parameter is gone by then.
        auto click = [&](int id) {
            return [&h, id] {
                CSMessageDlg* box = OpenBox(h);
                ASSERT_NE(box, nullptr);
                // Id 2 picks the closeButton member, while 1, 6 and 7 are looked up with
                // GetDlgItem. The cast gives both arms of the conditional one pointer type.
                const CSprite* control = id == 2 ? static_cast<CSprite*>(&box->closeButton) : box->GetDlgItem(id);
                ASSERT_NE(control, nullptr);
                // ClickControl makes a step; the last pair of parentheses runs it here, inside
                // this one.
                h.ClickControl(*box, *control)();
            };
        };
        DialogHarness::Step input;
        switch (c.input) {
        case kEnter: input = h.Key(VK_RETURN); break;
        case kEsc: input = h.Key(VK_ESCAPE); break;
        case kY: input = h.Key('Y'); break;
        case kN: input = h.Key('N'); break;
        case kOkButton: input = click(1); break;
        case kYesButton: input = click(6); break;
        case kNoButton: input = click(7); break;
        case kCloseButton: input = click(2); break;
        }
        h.Script({[&] {
                      CSMessageDlg* box = OpenBox(h);
                      ASSERT_NE(box, nullptr);
                      const bool question = c.buttonSet == kMessageButtonsYesNo;
                      // A Yes/No box must hide OK (1) and show Yes (6) and No (7); an OK box does
                      // the reverse. Item 1011 must stay hidden in both.
                      shownRight = box->GetDlgItem(1)->visible == !question &&
                                   box->GetDlgItem(6)->visible == question &&
                                   box->GetDlgItem(7)->visible == question && !box->GetDlgItem(1011)->visible;
                  },
                  input});
        EXPECT_EQ(ShowMessageBox(u"Save the changes?", kMessageIconQuestion, c.buttonSet), c.result);
        EXPECT_TRUE(shownRight);
        // However the box ended, it must have left the window's modal list.
        EXPECT_EQ(h.window.Modals().Count(), 0u);
    }
}

TEST(MessageBox, KeysFollowTheFocusAndTheCaptionsLanguage)
{
    // Tab moves the focus to No; Enter then answers No.
    {
        DialogHarness h;
        bool yesFocused = false;
        h.Script({[&] {
                      CSMessageDlg* box = OpenBox(h);
                      ASSERT_NE(box, nullptr);
                      // Noted before Tab is pressed, so the No at the end shows that the focus
                      // moved there and did not start there.
                      yesFocused = h.window.GetFocusSprite() == box->GetDlgItem(kMessageYes);
                  },
                  h.Key(VK_TAB), h.Key(VK_RETURN)});
        EXPECT_EQ(ShowMessageBox(u"Close?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageNo);
        EXPECT_TRUE(yesFocused);
    }
    // In German the answers read "Ja" and "Nein": J answers Yes, and Y still does.
    StringTable& table = UIResource().Table();
    // Own copies of the captions, because the entries are about to be overwritten and these go
    // back into the shared table after the loop.
    const std::u16string yes(table.Text(u"Yes")), no(table.Text(u"No"));
    ASSERT_EQ(table.ReplaceValue(u"Yes", u"Ja"), 1);
    ASSERT_EQ(table.ReplaceValue(u"No", u"Nein"), 1);
    // N begins both "No" and "Nein", so J and Y are the cases that tell the caption's letter from
    // the fixed one.
    struct Case {
        uint32_t key;
        int result;
    } cases[] = {{'J', kMessageYes}, {'Y', kMessageYes}, {'N', kMessageNo}};
    for (const Case& c : cases) {
        DialogHarness h;
        h.Script({h.Key(c.key)});
        EXPECT_EQ(ShowMessageBox(u"Beenden?", kMessageIconQuestion, kMessageButtonsYesNo), c.result) << c.key;
    }
    table.ReplaceValue(u"Yes", yes);
    table.ReplaceValue(u"No", no);
}

TEST(MessageBox, TheTextParsersReportsReachTheBox)
{
    DialogHarness h;
    // Has to be in place before the parse below: the box opens from within ParseStringTabText, and
    // the script runs while that call is still waiting.
    ShowParseErrorsInMessageBox();
    std::u16string shown;
    h.Script({[&] {
                  CSMessageDlg* box = OpenBox(h);
                  ASSERT_NE(box, nullptr);
                  shown = box->text;
              },
              h.Key(VK_RETURN)});
    // A table of its own, so that the broken input does not touch the one the interface uses.
    StringTable table;
    EXPECT_EQ(table.ParseStringTabText(u"[StringTab]\n\"broken line without a value\n"), 0);
    // Takes the reporter out again; left in place, a later parse error would open a box that no
    // script answers.
    SetParseErrorReporter({});
    // The report quotes the offending line without its line break.
    EXPECT_EQ(shown, u"Error in parse string resource:'\"broken line without a value'");
}

TEST(MessageBox, ALongTextMakesTheBoxTaller)
{
    std::u16string lines;
    for (int i = 0; i < 12; ++i) lines += u"A line of the message\r\n";
    struct Case {
        std::u16string text;
        bool grows;
    } cases[] = {{u"Short.", false}, {lines, true}, {u"", false}};
    for (const Case& c : cases) {
        DialogHarness h;
        // The template's layout, as a plain box shows it.
        CSMessageDlg plain;
        ASSERT_EQ(plain.Create(u"", 0, kMessageButtonsYesNo), 1);
        const Rect plainRect = plain.GetRect();
        const Rect plainText = plain.GetDlgItem(1010)->GetRect();
        const Rect plainYes = plain.GetDlgItem(6)->GetRect();

        Rect box, text, yes, check;
        int textHeight = 0;
        h.Script({[&] {
                      CSMessageDlg* b = OpenBox(h);
                      ASSERT_NE(b, nullptr);
                      box = b->GetRect();
                      text = b->GetDlgItem(1010)->GetRect();
                      yes = b->GetDlgItem(6)->GetRect();
                      check = b->GetDlgItem(1011)->GetRect();
                      // The height of the rendered text, from which the expected growth is worked
                      // out below.
                      textHeight = dynamic_cast<CSStaticText*>(b->GetDlgItem(1010))->textImage.height;
                      // Drawing after the growth shows whether the back buffer follows the new
                      // height or keeps the template's.
                      h.Frame(*b);  // draws with the grown size
                      EXPECT_EQ(b->backBuffer.height, box.Height());
                  },
                  h.Key('N')});
        EXPECT_EQ(ShowMessageBox(c.text.c_str(), kMessageIconWarning, kMessageButtonsYesNo), kMessageNo);
        // The text control has to hold the text and 10 units more, and the box grows by what is
        // lacking. A text 200 high in a control 60 high would give 200 + 10 - 60 = 150; a text
        // that fits gives 0.
        const int extra = c.grows ? textHeight + 10 - plainText.Height() : 0;
        if (c.grows) {
            EXPECT_GT(extra, 0);
        }
        else EXPECT_LE(textHeight, plainText.Height() - 10);
        // Grown, and still centred on the window.
        EXPECT_EQ(box.left, plainRect.left);
        EXPECT_EQ(box.Width(), plainRect.Width());
        EXPECT_EQ(box.Height(), plainRect.Height() + extra);
        // A box 300 high in a window 700 high would start at 200. The lower bound of 0 keeps the
        // top edge visible when the box is taller than the window.
        EXPECT_EQ(box.top, std::max(0, (h.window.Units().LogicalH() - box.Height()) / 2));
        EXPECT_EQ(text.Height(), plainText.Height() + extra);
        // The button moves down by the whole growth and keeps its size and column.
        EXPECT_EQ(yes, plainYes.Offset(0, extra));
        // Item 1011 keeps its distance from Yes, so it has moved by the same amount.
        EXPECT_EQ(check.top - yes.top, plain.GetDlgItem(1011)->GetRect().top - plainYes.top);
    }
}

TEST(MessageBox, ABoxThatCannotBeShownIsNeverAYes)
{
    DialogHarness h;
    // No template 132.
    SetDialogTemplates({DialogTemplate{}});
    EXPECT_EQ(ShowMessageBox(u"Overwrite?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageNotShown);
    // A template without the text control.
    SetDialogTemplates({});
    // A copy, because an item is removed from it and the list it was found in is then replaced.
    // The empty list set just before makes the regular template available again.
    DialogTemplate noText = *FindDialogTemplate(kMessageBoxTemplate);
    std::erase_if(noText.items, [](const DialogTemplateItem& i) { return i.id == 1010; });
    SetDialogTemplates({noText});
    // A missing text control has its own result, distinct from that of a box without a template.
    EXPECT_EQ(ShowMessageBox(u"Overwrite?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageNoText);
    EXPECT_EQ(h.window.Modals().Count(), 0u);
    // No icon strip in the skin folder (the basic folder does not count).
    testsupport::ScopedTempDir dir;
    const std::string app = std::string(BV_APP_DATA_DIR);
    // Builds a program folder with all of basic, an empty skin folder, and the strip placed in
    // basic alone. The commands are joined by &&, so a failure of any of them gives a non-zero
    // result and stops the test here.
    ASSERT_EQ(testsupport::RunCommand("cp -r " + testsupport::ShellQuote(app + "/basic") + " " +
                                      testsupport::ShellQuote(dir.Path()) + " && mkdir -p " +
                                      testsupport::ShellQuote(dir.File("skin")) + " && cp " +
                                      testsupport::ShellQuote(app + "/skin/messagebox.png") + " " +
                                      testsupport::ShellQuote(dir.File("basic/"))),
              0);
    UIResource().SetProgramFolder(FromUtf8(dir.Path()));
    SetDialogTemplates({});
    EXPECT_EQ(ShowMessageBox(u"Overwrite?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageNotShown);
    // The program is asked to quit while a question is open.
    UIResource().SetProgramFolder(FromUtf8(BV_APP_DATA_DIR));
    SetDialogTemplates({});
    h.Script({[&] { h.window.PostQuit(); }});
    EXPECT_EQ(ShowMessageBox(u"Overwrite?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageClosed);
    // ... and every later one closes at once, unanswered.
    EXPECT_EQ(ShowMessageBox(u"Save?", kMessageIconQuestion, kMessageButtonsYesNo), kMessageClosed);
}

TEST(MessageBox, TextIsCutAndIconIndexChecked)
{
    DialogHarness h;
    // Longer than the box keeps: the text is cut to 1021 characters and two dots, 1023 in all.
    const std::u16string longText(1100, u'x');
    // A negative and a far too large index are among these; with each the box must still open,
    // draw and answer OK.
    for (int icon : {0, 3, 4, -1, 1000}) {
        SCOPED_TRACE(icon);
        std::u16string kept;
        h.Script({[&] {
                      CSMessageDlg* b = OpenBox(h);
                      ASSERT_NE(b, nullptr);
                      kept = b->text;
                      h.Frame(*b);  // draws the icon cell, or none
                      ASSERT_NE(b->backBuffer.pixels, nullptr);
                  },
                  h.Key(VK_RETURN)});
        EXPECT_EQ(ShowMessageBox(longText.c_str(), icon, kMessageButtonsOK), kMessageOK);
        EXPECT_EQ(kept, std::u16string(1021, u'x') + u"..");
    }
    // The icon is drawn from the strip: the cells differ where they stand.
    CSMessageDlg a, b;
    ASSERT_EQ(a.Create(u"x", 0, kMessageButtonsOK), 1);
    ASSERT_EQ(b.Create(u"x", 3, kMessageButtonsOK), 1);
    for (CSMessageDlg* d : {&a, &b}) {
        d->Show(true);
        h.Frame(*d);
    }
    bool differ = false;
    // Searches the 64 x 64 area from (10, 40) and stops at the first pixel whose first or second
    // channel differs.
    for (int y = 40; y < 104 && !differ; ++y)
        for (int x = 10; x < 74 && !differ; ++x) differ = *a.backBuffer.At(x, y) != *b.backBuffer.At(x, y) ||
                                                           a.backBuffer.At(x, y)[1] != b.backBuffer.At(x, y)[1];
    EXPECT_TRUE(differ);
}

TEST(MessageBox, AnOpenQuestionComposesNothingOnceItHasFadedIn)
{
    // What keeps an idle program asleep while a question waits at start:
    // once the box has faded in (animations on), the window's frames find
    // nothing to compose, however long the answer takes.
    DialogHarness h;
    g_animationOn = 1;  // the harness gives the setting back at its end
    std::vector<uint64_t> composedAfter;  // frames composed so far, after each frame
    h.Script({[&] {
                  ASSERT_NE(OpenBox(h), nullptr);
                  // Two seconds of frames at the render thread's pace.
                  for (int frame = 0; frame < 40; ++frame) {
                      h.backend.Advance(kRenderPeriodMs);
                      h.window.RenderFrame(h.backend.NowMs());
                      // A running total: two equal entries mean that no frame was composed between
                      // them.
                      composedAfter.push_back(h.window.FramesComposed());
                  }
              },
              h.Key('N')});
    EXPECT_EQ(ShowMessageBox(u"Rebuild the pages?", kMessageIconWarning, kMessageButtonsYesNo), kMessageNo);
    // Guards the fixed indexes below, which would run past the end had the step stopped early.
    ASSERT_EQ(composedAfter.size(), 40u);
    EXPECT_GT(composedAfter[0], 0u) << "the box is drawn";
    EXPECT_GT(composedAfter[8], composedAfter[0]) << "its fade in is composed frame by frame";
    // The fade takes half a second (ten frames); the second second is quiet.
    EXPECT_EQ(composedAfter.back(), composedAfter[19]) << "frames composed while nothing changed";
}

TEST(MessageBox, AQuestionIsCentredOnTheWindowAndInsideItHoweverEarly)
{
    // The 192 dpi case covers a scaled display, and the last one a window that may be smaller than
    // the box.
    struct Case {
        int dpi, width, height;
        bool firstFrame;
    } cases[] = {{96, 1000, 700, false}, {96, 1000, 700, true}, {192, 1600, 1000, false}, {96, 420, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " frame " +
                     std::to_string(c.firstFrame));
        DialogHarness h(c.dpi, c.width, c.height, c.firstFrame);
        Rect placed;
        // The only step just reads the position; the end of the script then closes the box, so its
        // answer is not checked.
        h.Script({[&] {
            CSMessageDlg* box = OpenBox(h);
            ASSERT_NE(box, nullptr);
            placed = box->GetRect();
        }});
        ShowMessageBox(u"Do you want to restore the photos you were editing?", kMessageIconQuestion,
                       kMessageButtonsYesNo);
        // Rectangles are in logical units: at 192 dpi a window of 1600 x 1000 pixels is 800 x 500
        // of them.
        const int units = c.dpi == 192 ? 2 : 1, w = c.width / units, hgt = c.height / units;
        // Still empty if the step did not run or found no box, in which case the bounds below
        // would prove nothing.
        ASSERT_FALSE(placed.IsEmpty());
        EXPECT_GE(placed.left, 0);
        EXPECT_GE(placed.top, 0);
        // A box wider than the window cannot lie inside it, so then only the left edge is held to
        // the window. The height is treated alike.
        if (placed.Width() <= w) {
            EXPECT_LE(placed.right, w);
            // One unit is allowed for the halves lost in the integer divisions.
            EXPECT_LE(std::abs((placed.left + placed.right) / 2 - w / 2), 1);
        }
        if (placed.Height() <= hgt) {
            EXPECT_LE(placed.bottom, hgt);
            EXPECT_LE(std::abs((placed.top + placed.bottom) / 2 - hgt / 2), 1);
        }
    }
}

}  // namespace messageboxtest
