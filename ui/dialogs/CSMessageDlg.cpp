#include "ui/dialogs/CSMessageDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/WideString.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {
constexpr int kIconX = 10;
constexpr int kIconY = 40;
constexpr int kRuleMargin = 10;
constexpr int kTextSpace = 10;
constexpr uint32_t kKeyY = 0x59;
constexpr uint32_t kKeyN = 0x4E;
constexpr uint32_t kKeyReturn = 0x0D;
constexpr uint32_t kKeyEscape = 0x1B;
constexpr int kButtonIds[] = {1, 6, 7, CSMessageDlg::kCheckControl};
}  // namespace

int ShowMessageBox(const char16_t* text, int iconIndex, int buttonSet)
{
    CSMessageDlg box;
    if (!box.Create(text, iconIndex, buttonSet)) return kMessageNotShown;
    // One line, for the end-to-end tests to tell the boxes apart.
    if (trace::On()) trace::Write(traceline::MessageBox(iconIndex, buttonSet, ToUtf8(box.text)));
    const int answer = box.DoModal();
    // And one when it has closed: 2 is no answer (Esc, the close button).
    if (trace::On()) trace::Write("message box closed: " + std::to_string(answer));
    return answer;
}

void ShowParseErrorsInMessageBox()
{
    SetParseErrorReporter([](std::u16string_view message) {
        CRenderWindow* w = g_mainWindow.load();
        if (w && w->ready) ShowMessageBox(std::u16string(message).c_str(), kMessageIconError, kMessageButtonsOK);
        else std::fprintf(stderr, "%s\n", ToUtf8(message).c_str());
    });
}

int CSMessageDlg::Create(const char16_t* message, int icon, int buttons)
{
    if (!CDialogSprite::Create(kMessageBoxTemplate)) return 0;
    if (!icons.LoadStrip(UIResource().Painter().GetSkinPath(u"messagebox.png"), kIconWidth)) return 0;
    denseIcons.Free();
    if (density > 1 && !UIResource().Painter().LoadSkinStrip(denseIcons, u"messagebox.png", kIconWidth, density))
        return 0;
    std::u16string buffer(kTextUnits, u'\0');
    CopyStringTruncated(buffer.data(), kTextUnits, message ? message : u"");
    text.assign(buffer.c_str());
    buttonSet = buttons;
    iconIndex = icon;
    showCheckBox = 0;
    return 1;
}

int CSMessageDlg::OnInitDialog()
{
    auto* label = dynamic_cast<CSStaticText*>(GetDlgItem(kTextControl));
    if (!label) return 0;
    label->SetText(text.c_str());

    const bool yesNo = buttonSet == kMessageButtonsYesNo;
    auto show = [&](int controlId, bool shown) {
        if (CDialogControl* c = GetDlgItem(controlId)) c->Show(shown);
    };
    show(1, !yesNo);
    show(6, yesNo);
    show(7, yesNo);
    show(kCheckControl, showCheckBox != 0);
    BindValue(kCheckControl, &checkBoxValue, DataBinding::kInt, 0, 0);
    if (yesNo && window) {
        // Y and N, and the answers' own letters in the current language.
        for (uint32_t key : {kKeyY, kKeyN, CaptionKey(kMessageYes), CaptionKey(kMessageNo)})
            if (key) window->HotKeys().Add(this, key, 0, 0);
    }

    // A text taller than its control makes the whole box taller.
    const Rect textRect = label->GetRect();
    const int textHeight = label->textImage.height;
    if (textHeight > textRect.Height() - kTextSpace) {
        const int extra = textHeight + kTextSpace - textRect.Height();
        const Rect me = GetRect();
        SetPosition(me.left, me.top, me.Width(), me.Height() + extra);
        dialogHeight += extra;
        label->SetPosition(textRect.left, textRect.top, textRect.Width(), textRect.Height() + extra);
        for (int controlId : kButtonIds) {
            CDialogControl* c = GetDlgItem(controlId);
            if (!c) continue;
            const Rect r = c->GetRect();
            c->SetPosition(r.left, r.top + extra, r.Width(), r.Height());
        }
    }
    return 1;
}

int CSMessageDlg::Draw(uint32_t tick)
{
    if (!CDialogSprite::Draw(tick)) return 0;
    // In device pixels, d a unit.
    const int d = density > 1 ? density : 1;
    // Only the strip's own cells: an index from a caller is checked here.
    if (const PixelBuffer8* cell = (d > 1 ? denseIcons : icons).Get(iconIndex))
        AlphaBlendImage(backBuffer, *cell, kIconX * d, kIconY * d, 1, 256);
    if (CDialogControl* ok = GetDlgItem(1)) {
        // A rule one unit thick.
        const int y = (ok->GetRect().top - kRuleMargin) * d;
        for (int row = y; row < y + d; ++row)
            DrawGradientLine(backBuffer, 0x808080, 0x000000, 1, kRuleMargin * d, row, backBuffer.width - kRuleMargin * d,
                             row, 4.0);
    }
    return 1;
}

void CSMessageDlg::Answer(int value)
{
    if (UpdateData(1)) result = value;
}

int CSMessageDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        const int button = static_cast<int>(msg.wParam);
        if (button == kMessageYes || button == kMessageNo) Answer(button);
        OnCommand(button);
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

uint32_t CSMessageDlg::CaptionKey(int buttonId)
{
    auto* button = dynamic_cast<CSButton*>(GetDlgItem(buttonId));
    if (!button) return 0;
    const char16_t c = button->Caption()[0];
    if (c >= u'a' && c <= u'z') return c - u'a' + u'A';
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c;
    return 0;
}

void CSMessageDlg::SetInitialFocus()
{
    CDialogControl* first = GetDlgItem(buttonSet == kMessageButtonsYesNo ? kMessageYes : 1);
    if (first && window) window->SetFocusSprite(first, 1);  // shown as from the keyboard
}

// A question is answered by Y or N and by the first letter of either
// answer's caption.  Esc closes any box as its close button does, with no
// answer: a question that may discard work (close without saving, say) is
// then left as it was asked, never taken for a No.
// Enter presses the focused button (the window gives it the key); Enter that
// reaches the box itself presses its first button.
int CSMessageDlg::OnKeyDown(uint32_t key, int, uint32_t)
{
    const bool yesNo = buttonSet == kMessageButtonsYesNo;
    if (yesNo) {
        const uint32_t yes = CaptionKey(kMessageYes), no = CaptionKey(kMessageNo);
        // A letter both answers start with answers neither.
        const bool yesKey = key == kKeyY || (key == yes && yes != no);
        const bool noKey = key == kKeyN || (key == no && yes != no);
        if (yesKey != noKey) {
            Answer(yesKey ? kMessageYes : kMessageNo);
            return 1;
        }
    }
    if (key == kKeyEscape) {
        OnCancel();
        return 1;
    }
    if (key == kKeyReturn) {
        if (yesNo) Answer(kMessageYes);
        else OnOK();
        return 1;
    }
    return 0;
}
