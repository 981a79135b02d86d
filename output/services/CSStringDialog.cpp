#include "output/services/CSStringDialog.h"

#include <algorithm>

#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/skin/CUIResource.h"

namespace {

// The first `limit` units of a text, without half of a character at the end.
std::u16string Bounded(std::u16string_view text, int limit)
{
    size_t n = std::min(text.size(), static_cast<size_t>(limit));
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return std::u16string(text.substr(0, n));
}

std::u16string CopyField(std::u16string_view text, size_t units)
{
    std::u16string buffer(units, u'\0');
    CopyStringTruncated(buffer.data(), units, text);
    return buffer.c_str();
}

}  // namespace

int CSStringDialog::CreatePrompt(std::u16string_view titleText, std::u16string_view prompt,
                                 std::u16string_view initial, int maximum)
{
    if (!Create(kTemplateId)) return 0;
    maxLength = maximum > 0 && maximum < kNoLimit ? maximum : kNoLimit;
    if (!SetTitle(CopyField(titleText, kTextUnits), Width() - 40)) return 0;
    CDialogControl* line = GetDlgItem(kPromptId);
    if (!line) return 0;
    promptText = CopyField(prompt, kTextUnits);
    line->SetValueText(promptText);
    // The whole initial text is kept (up to the limit): a name cut short here
    // would come back as the answer of an unchanged OK.
    initialText = Bounded(initial, maxLength);
    // Without its edit field (the toolkit's controls not registered) the
    // prompt could not be answered.
    auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kEditId));
    if (!edit) return 0;
    edit->SetText(initialText);
    if (maxLength < kNoLimit) edit->maxLength = maxLength;
    return 1;
}

int CSStringDialog::OnInitDialog()
{
    BindValue(kEditId, &answer);
    if (auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kEditId))) {
        if (maxLength < kNoLimit) edit->maxLength = maxLength;
        edit->filterMode = filterMode == kEditFilterAllowed && allowedChars.empty() ? kEditFilterNone : filterMode;
        edit->SetAllowedChars(allowedChars);
    }
    return 1;
}

void CSStringDialog::SetInitialFocus()
{
    if (CDialogControl* edit = GetDlgItem(kEditId); edit && window) window->SetFocusSprite(edit, 0);
}

int AskString(std::u16string& text, int maxLength, std::u16string_view titleText, std::u16string_view prompt, int x,
              int y)
{
    CSStringDialog dialog;
    if (!dialog.CreatePrompt(titleText, prompt, text, maxLength)) return 0;
    if (x != -1 && dialog.window) {
        const Rect r = dialog.GetRect();
        int left = x, top = y;
        if (left + r.Width() > dialog.window->Units().LogicalW()) left -= r.Width();
        if (top + r.Height() > dialog.window->Units().LogicalH()) top -= r.Height();
        dialog.SetPosition(std::max(left, 0), std::max(top, 0), r.Width(), r.Height());
        dialog.InvalidateAll();
    }
    if (dialog.DoModal() != 1) return 0;
    text = Bounded(dialog.answer, dialog.maxLength);
    return 1;
}
