#pragma once
// The program's one message box: an icon, a word-wrapped text and either an
// OK button or Yes and No buttons, shown modally with ShowMessageBox.
//
// Results, and how to read them:
//   kMessageOK (1)        OK was pressed, or Enter with the OK button
//   kMessageYes (6)       Yes was pressed (or Enter on it: a question starts
//                         with the focus there), the key Y, or the first
//                         letter of the Yes button's caption ("J" for "Ja")
//   kMessageNo (7)        No was pressed (or Enter on it), the key N, or
//                         the first letter of the No button's caption
//   kMessageClosed (2)    the close button, Esc, or the program was asked to
//                         quit while the box was open: no answer, so the
//                         caller leaves everything as it was
//   kMessageNoText (0)    the template has no text control; nothing shown
//   kMessageNotShown (-1) the template or "messagebox.png" is missing
// A question must be tested for the answer that lets the caller go ahead,
// `== kMessageYes`, never with `!= kMessageNo`: a box that was closed or
// could not be shown is then never taken for a Yes.
#include <string>

#include "core/pixels/ImageList.h"
#include "ui/dialogs/CDialogSprite.h"

enum MessageBoxIcon { kMessageIconInfo = 0, kMessageIconQuestion = 1, kMessageIconWarning = 2, kMessageIconError = 3 };
enum MessageBoxButtons { kMessageButtonsOK = 4, kMessageButtonsYesNo = 5 };
enum MessageBoxResult {
    kMessageNotShown = -1,
    kMessageNoText = 0,
    kMessageOK = 1,
    kMessageClosed = 2,
    kMessageYes = 6,
    kMessageNo = 7,
};

constexpr int kMessageBoxTemplate = 132;

int ShowMessageBox(const char16_t* text, int iconIndex, int buttonSet);

// Sends the text parser's reports of malformed lines (a language file, say)
// to the message box while the main window is up, else to standard error.
void ShowParseErrorsInMessageBox();

class CSMessageDlg : public CDialogSprite {
public:
    static constexpr size_t kTextUnits = 1024;
    static constexpr int kIconWidth = 64;
    static constexpr int kTextControl = 1010;
    static constexpr int kCheckControl = 1011;

    // Template 132, the icon strip from the skin folder, the text (cut to
    // 1021 units and ".." when longer than 1022), the buttons and icon.
    // 1 or 0.
    int Create(const char16_t* text, int iconIndex, int buttonSet);

    int OnInitDialog() override;
    int Draw(uint32_t tick) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    // The first button (OK, or Yes in a question) takes the focus.
    void SetInitialFocus() override;

    // The key (a virtual-key code) that answers with a button: the first
    // letter of its caption when that is an ASCII letter or digit, else 0.
    uint32_t CaptionKey(int buttonId);

    ImageList icons;       // one pixel a unit
    ImageList denseIcons;  // at the box's density above 1
    std::u16string text;
    int buttonSet = kMessageButtonsOK;
    int iconIndex = 0;
    int showCheckBox = 0;
    int checkBoxValue = 0;

private:
    void Answer(int value);
};
