#pragma once
// The program's one-line text prompt: a title, a prompt line, an edit field,
// OK and Cancel (Enter and Esc).  AskString runs it; the album also uses the
// dialog directly.
#include <string>
#include <string_view>

#include "ui/dialogs/CDialogSprite.h"

class CSStringDialog : public CDialogSprite {
public:
    static constexpr int kTemplateId = 129;
    static constexpr int kPromptId = 1002;
    static constexpr int kEditId = 1003;
    static constexpr size_t kTextUnits = 256;  // title and prompt, with the terminator
    static constexpr int kNoLimit = 4096;

    // Builds the dialog from its template: the title (rendered within the
    // dialog width less 40), the prompt into the text line, the initial text
    // into the edit field.  maxLength 0 (or anything outside 1 ... 4096)
    // means 4096; the initial text is kept up to that length.  A caller may
    // move the dialog before DoModal (1 when the user confirmed; the answer
    // is then in `answer`).  1, or 0 when the template, the title, the
    // prompt line or the edit field cannot be made.
    int CreatePrompt(std::u16string_view titleText, std::u16string_view prompt, std::u16string_view initial,
                     int maxLength);

    int OnInitDialog() override;
    void SetInitialFocus() override;

    std::u16string promptText;
    std::u16string initialText;
    int maxLength = kNoLimit;
    // Handed to the edit field: 0 any character, 1 file-name characters,
    // 2 only those of allowedChars (0 without any), 3 only up to 0x7F.
    int filterMode = 0;
    std::u16string allowedChars;
    std::u16string answer;  // the edited text after an OK
};

// Asks for one line of text (see ui/dialogs/TextPrompt.h for the arguments).  `text`
// holds the initial text and receives the answer, at most maxLength
// characters, when the user confirms; 1 then, else 0 with `text` unchanged.
int AskString(std::u16string& text, int maxLength, std::u16string_view title, std::u16string_view prompt, int x,
              int y);
