/*
 * Edits one colour in two forms at once, three decimal numbers and a hex text, with the members
 * red, green and blue as their common state. An edit message is routed by its sender: a change in
 * the hex field rewrites the numbers, and another field's change rewrites the hex text. Text that
 * does not read as a colour yet changes neither the members nor the other form, so a half-typed
 * value disturbs nothing. Draw paints the swatch from the members.
 */
#include "dialogs/colour/CExactColourDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ui/controls/CSEditSprite.h"
#include "ui/skin/DrawPrimitives.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr uint32_t kFrameGrey = 0xE6E6E6;

// A field's number: 0..255, or -1 for anything else (empty, too long, out
// of range).
int ByteOf(CSEditSprite* edit)
{
    if (!edit) return -1;
    std::u16string text;
    edit->GetValueText(text, 8);
    // The read asks for more than three characters so that a longer text is seen and refused here.
    // The length limit also keeps the sum below small; leading zeros pass, so "007" gives 7.
    if (text.empty() || text.size() > 3) return -1;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value <= 255 ? value : -1;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

std::u16string CExactColourDlg::HexText(int r, int g, int b)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out = u"#";
    for (int v : {r, g, b}) {
        // Clamping keeps both half-bytes inside the digit table. For example 171 gives 171 >> 4 =
        // 10 and 171 & 15 = 11, written "AB".
        v = std::clamp(v, 0, 255);
        out += kDigits[v >> 4];
        out += kDigits[v & 15];
    }
    return out;
}

std::optional<uint32_t> CExactColourDlg::ParseHex(std::u16string_view text)
{
    // One leading "#" is dropped; a second one stays and fails as a digit below.
    if (!text.empty() && text.front() == u'#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    uint32_t value = 0;
    for (char16_t c : text) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits, so "FF8000" ends as 0xFF8000 with red in
        // the top byte. Six digits fill 24 bits and cannot overflow.
        value = value << 4 | uint32_t(d);
    }
    return value;
}

CSEditSprite* CExactColourDlg::Edit(int controlId) { return dynamic_cast<CSEditSprite*>(GetDlgItem(controlId)); }

int CExactColourDlg::OnInitDialog()
{
    for (int id : {kRedEdit, kGreenEdit, kBlueEdit}) {
        CSEditSprite* edit = Edit(id);
        if (!edit) return 0;
        edit->filterMode = kEditFilterAllowed;
        edit->SetAllowedChars(u"0123456789");
        edit->maxLength = 3;
    }
    CSEditSprite* hex = Edit(kHexEdit);
    CDialogControl* area = GetDlgItem(kSwatchArea);
    if (!hex || !area) return 0;
    hex->filterMode = kEditFilterAllowed;
    hex->SetAllowedChars(u"#0123456789abcdefABCDEF");
    hex->maxLength = 7;
    swatchRect = area->GetRect();
    // The owner may have set values out of range; they are brought inside the bounds before the
    // fields are bound to them.
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    BindValue(kRedEdit, &red, DataBinding::kBounded, 255, 0);
    BindValue(kGreenEdit, &green, DataBinding::kBounded, 255, 0);
    BindValue(kBlueEdit, &blue, DataBinding::kBounded, 255, 0);
    UpdateData(0);
    // The hex field is not bound to a member, so UpdateData does not fill it.
    hex->SetText(HexText(red, green, blue));
    if (trace::On()) {
        // For the end-to-end tests: the hex field's centre in the dialog.
        const Rect r = hex->GetRect();
        trace::Write(traceline::ExactColourHex((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    return 1;
}

void CExactColourDlg::NumbersChanged()
{
    const int r = ByteOf(Edit(kRedEdit)), g = ByteOf(Edit(kGreenEdit)), b = ByteOf(Edit(kBlueEdit));
    // One unreadable field stops the whole update, so the members keep the last complete colour.
    if (r < 0 || g < 0 || b < 0) return;
    {
        // The three members change under one lock, so a reader that holds it cannot see a mix of
        // two colours.
        CriticalLock hold(lock);
        red = r;
        green = g;
        blue = b;
    }
    if (CSEditSprite* hex = Edit(kHexEdit)) hex->SetText(HexText(r, g, b));
    wholeDirty = 1;
}

void CExactColourDlg::HexChanged()
{
    CSEditSprite* hex = Edit(kHexEdit);
    if (!hex) return;
    std::u16string text;
    hex->GetValueText(text, 16);
    const auto value = ParseHex(text);
    if (!value) return;
    {
        CriticalLock hold(lock);
        red = int(*value >> 16 & 255);
        green = int(*value >> 8 & 255);
        blue = int(*value & 255);
    }
    // Pushes the new members into the three bound number fields.
    UpdateData(0);
    wholeDirty = 1;
}

int CExactColourDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_EDIT_CHANGED) {
        const CDialogControl* hex = GetDlgItem(kHexEdit);
        if (hex && msg.senderSerial == hex->serial) HexChanged();
        else NumbersChanged();
    }
    return CDialogSprite::OnSpriteMessage(msg);
}

int CExactColourDlg::Draw(uint32_t tick)
{
    const int drew = CDialogSprite::Draw(tick);
    if (!drew || swatchRect.IsEmpty()) return drew;
    // The swatch rectangle is kept in units: at density 2 a left edge of 10 is drawn at 20. The
    // frame lies one device pixel outside it at any density.
    const int d = density > 1 ? density : 1;
    const Rect r(swatchRect.left * d, swatchRect.top * d, swatchRect.right * d, swatchRect.bottom * d);
    DrawFrameRect(backBuffer, kFrameGrey, 255, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    FillRect(backBuffer, r.left, r.top, r.right, r.bottom,
             uint32_t(std::clamp(red, 0, 255)) << 16 | uint32_t(std::clamp(green, 0, 255)) << 8 |
                 uint32_t(std::clamp(blue, 0, 255)),
             255);
    InvalidateAll();
    return drew;
}
