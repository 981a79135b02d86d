/*
 * Forwards a text request to the installed prompt function, or answers 0 without one.
 */
#include "ui/dialogs/TextPrompt.h"

TextPromptFunction g_textPrompt = nullptr;

int PromptForText(std::u16string& text, int maxLength, std::u16string_view title, std::u16string_view prompt, int x,
                  int y)
{
    return g_textPrompt ? g_textPrompt(text, maxLength, title, prompt, x, y) : 0;
}
