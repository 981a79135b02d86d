#pragma once
// The one-line text prompt as the toolkit and the album reach it.  The prompt
// dialog lives with the output dialogs, above the toolkit; the program
// installs it here at start-up.
#include <string>
#include <string_view>

// Asks for one line of text.  `text` holds the initial text and receives the
// answer (at most maxLength characters; 0 means 4096) when the user confirms.
// Title and prompt are shown as given (texts already looked up).  x == -1
// centres the prompt in the window; other values place its top-left corner
// at (x, y) in window coordinates, moved left or up by its own size where it
// would leave the window.  1 when the user confirmed, else 0 (text unchanged).
using TextPromptFunction = int (*)(std::u16string& text, int maxLength, std::u16string_view title,
                                   std::u16string_view prompt, int x, int y);
extern TextPromptFunction g_textPrompt;

// The installed prompt; 0 (nothing asked) when none is installed.
int PromptForText(std::u16string& text, int maxLength, std::u16string_view title, std::u16string_view prompt, int x,
                  int y);
