/*
 * Builds a dialog from a template, runs it modally and moves values between its controls and bound
 * variables. Create turns the template's items into records, and CreateControls makes a control
 * for each through the maker registered for its kind. Bindings refer to records by index, so
 * values can be bound only once Create has filled them. DoModal loops until result is nonzero,
 * then takes the dialog off the window and releases its controls and bindings, so values have to
 * be saved before that, as OnOK does. While the dialog is up, Draw also drives the fade and the
 * frame timer.
 */
#include "ui/dialogs/CDialogSprite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/system/SystemInfo.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/controls/CSRatioButton.h"
#include "ui/controls/CSStaticText.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/dialogs/DialogTemplate.h"
#include "ui/sprites/SpriteRegistry.h"
#include "ui/text/TextFormat.h"

// The level the next dialog is created at. DoModal raises it while a dialog runs, so one opened
// from the first dialog gets 161 and lies above it.
std::atomic<int> g_dialogLevel{160};
// Milliseconds the closing code sleeps before the dialog is hidden; 0 skips the pause.
std::atomic<uint32_t> g_dialogClosePauseMs{100};

namespace {

constexpr int kStaticIdBase = 1000;
constexpr int kTitleX = 10;
constexpr int kTitleY = 9;
constexpr int kIconX = 7;
constexpr int kShadedRows = 31;
constexpr int kCloseButtonSize = 20;
constexpr int kCloseButtonMargin = 7;
constexpr uint32_t kTitleColour = 0xEBEBEB;

// ---------------------------------------------------------------- control makers

template <class T>
T* NewControl(CDialogSprite& dialog, int id, const Rect& r)
{
    // The caller gets a created control or null, never a half-made one. Adding it to the dialog's
    // children is left to CreateControls.
    auto* c = new T;
    c->autoDelete = 1;
    if (!c->Create(&dialog, nullptr, id, 2, r)) {
        delete c;
        return nullptr;
    }
    return c;
}

CDialogControl* MakeStatic(CDialogSprite& dialog, const DialogControlRecord& rec, int index)
{
    auto* s = new CSStaticText;
    s->autoDelete = 1;
    const Rect& r = rec.rect;
    // A static text takes 1000 + its record index as its sprite id, so texts
    // without an id of their own (-1 in many templates) stay apart.
    if (!s->Create(&dialog, kStaticIdBase + index, rec.text.c_str(), r.left, r.top, r.right, r.bottom)) {
        delete s;
        return nullptr;
    }
    return s;
}

CDialogControl* MakeButton(CDialogSprite& dialog, const DialogControlRecord& rec, int)
{
    // The letter Create took from a "#C" or "#R" text chooses the control; without one the record
    // becomes a plain push button. CSRatioButton derives from CSCheckBox, so one caption path
    // serves both.
    if (rec.subKind == 'C' || rec.subKind == 'R') {
        CSCheckBox* box = rec.subKind == 'C' ? NewControl<CSCheckBox>(dialog, rec.controlId, rec.rect)
                                             : NewControl<CSRatioButton>(dialog, rec.controlId, rec.rect);
        if (box && !box->SetCaption(rec.text.c_str(), rec.rect)) {
            delete box;
            return nullptr;
        }
        return box;
    }
    CSButton* b = NewControl<CSButton>(dialog, rec.controlId, rec.rect);
    if (b && !b->SetContent(rec.text.c_str(), nullptr, 0, rec.rect)) {
        delete b;
        return nullptr;
    }
    return b;
}

std::map<uint8_t, DialogControlMaker>& Makers()
{
    // Built on first use, so a maker registered while globals are still being constructed finds
    // the map ready. Only these two kinds are built in; the others must be registered before a
    // dialog with them is created.
    static std::map<uint8_t, DialogControlMaker> makers = {
        {DialogControlRecord::kStatic, MakeStatic},
        {DialogControlRecord::kButton, MakeButton},
    };
    return makers;
}

// ---------------------------------------------------------------- numbers

// The decimal value at the start of a text: white space skipped, an optional
// sign, the digits up to the first other character; 0 when there are none.
// Values beyond 64 bits are clamped.
long long ParseLeadingInteger(const std::u16string& text)
{
    const std::string utf8 = ToUtf8(text);
    errno = 0;
    return std::strtoll(utf8.c_str(), nullptr, 10);  // clamps to LLONG_MIN / LLONG_MAX on overflow
}

// Out-of-range values stop at the nearest int instead of wrapping: 3000000000 becomes 2147483647.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

// The trackbar class is found by a part of its name, the others by their exact, case-sensitive
// name. A class that matches nothing becomes kOther, and CreateControls then refuses the whole
// dialog.
uint8_t DialogControlKind(std::u16string_view className)
{
    if (className.find(u"trackbar") != std::u16string_view::npos) return DialogControlRecord::kSlider;
    if (className == u"Static") return DialogControlRecord::kStatic;
    if (className == u"Button") return DialogControlRecord::kButton;
    if (className == u"Edit") return DialogControlRecord::kEdit;
    if (className == u"ListBox") return DialogControlRecord::kListBox;
    if (className == u"SysTreeView32") return DialogControlRecord::kTree;
    if (className == u"PropertyList") return DialogControlRecord::kPropertyList;
    return DialogControlRecord::kOther;
}

// Hands back the maker that was in force, so a caller can restore it later. An empty maker removes
// the kind, and dialogs with such a control no longer open.
DialogControlMaker RegisterDialogControlMaker(uint8_t kind, DialogControlMaker maker)
{
    // The lookup adds an empty entry for a kind not yet known; it is filled or erased below, so
    // CreateControls never finds an empty maker to call.
    DialogControlMaker old = std::move(Makers()[kind]);
    if (maker) Makers()[kind] = std::move(maker);
    else Makers().erase(kind);
    return old;
}

// ---------------------------------------------------------------- life

CDialogSprite::CDialogSprite()
{
    kind = SPK_INPUT | 1 | SPK_POPUP | SPK_DIALOG;
    // Invisible until DoModal fades the dialog in or sets the opacity to 255 at once.
    opacity = 0;
}

CDialogSprite::~CDialogSprite()
{
    // The made controls go with the children; the close button, a member,
    // has left them already.
    CDialogSprite::Release(1);
}

uint32_t CDialogSprite::Now() const
{
    // FadeStep subtracts a time taken here from the tick given to Draw, so both have to come from
    // one clock.
    return window && window->Backend() ? window->Backend()->NowMs() : GetTickCountMs();
}

// Leaves the dialog complete but hidden; DoModal shows it. With right equal to left it takes the
// template's size and is centred in the window, otherwise the given rect is used. The order
// matters: the controls need the created sprite as their parent, and their texts can be fitted
// only when all of them exist.
int CDialogSprite::Create(int resourceId, int left, int top, int right, int bottom)
{
    CRenderWindow* w = g_renderWindow.load();
    const DialogTemplate* t = FindDialogTemplate(resourceId);
    if (!w || !t) return 0;

    // Dialog units scale with the template's font, so it is measured before any place is
    // converted; a zero unit would collapse every rect.
    const DialogBaseUnits units = MeasureDialogBaseUnits(t->face, t->pointSize);
    if (units.x <= 0 || units.y <= 0) return 0;
    records.clear();
    for (const DialogTemplateItem& item : t->items) {
        DialogControlRecord rec;
        rec.kind = DialogControlKind(item.className);
        rec.className = item.className;
        rec.style = item.style;
        rec.controlId = item.id;
        // The template does not count the title bar: controls are shifted down by kControlOffset
        // here, and the dialog's height gains kTitleBarHeight below.
        rec.rect = DialogUnitsToPixels(units, item.x, item.y, item.cx, item.cy).Offset(0, kControlOffset);
        rec.text = item.text;
        // "#C..." and "#R..." mark check boxes and radio buttons; "#" with
        // another letter is dropped, and a bare two-character text stays.
        if (rec.text.size() > 2 && rec.text[0] == u'#') {
            // Letters outside ASCII give 0, because the cast alone would keep the low byte and
            // turn U+0143 into 0x43, which is 'C'.
            rec.subKind = static_cast<uint8_t>(rec.text[1] < 0x80 ? rec.text[1] : 0);
            rec.text.erase(0, 2);
        }
        records.push_back(std::move(rec));
    }
    const Rect size = DialogUnitsToPixels(units, 0, 0, t->cx, t->cy);
    dialogWidth = size.Width();
    dialogHeight = size.Height() + kTitleBarHeight;

    StringTable& table = UIResource().Table();
    std::u16string caption = t->caption;
    // A caption may be a key of the string table; one that is not found there is shown as it
    // stands.
    if (table.Contains(caption)) caption = table.Text(caption);
    std::u16string buffer(kTitleUnits, u'\0');
    // Limits the caption to the buffer; assigning from c_str() then stops at the zero and drops
    // the unused rest.
    CopyStringTruncated(buffer.data(), kTitleUnits, caption);
    title.assign(buffer.c_str());

    Rect r(left, top, right, bottom);
    centred = right == left;
    if (centred) {
        const SPoint client = w->ClientLogicalSize();
        // Never negative, so the title bar stays in reach when the dialog is larger than the
        // window: a height of 400 in a client of 300 gives -50, which becomes 0.
        r.left = std::max(0, (client.x - dialogWidth) / 2);
        r.top = std::max(0, (client.y - dialogHeight) / 2);
        // Lets GrowToFitTexts tell whether the dialog still stands where it was centred.
        centredAt = {r.left, r.top};
        r.right = r.left + dialogWidth;
        r.bottom = r.top + dialogHeight;
    }
    if (!CSprite::Create(nullptr, w, resourceId, g_dialogLevel.load(), r)) return 0;
    // Passes a copy, since SetTitle assigns to title and a view into title itself would be read
    // while it is overwritten.
    if (!SetTitle(std::u16string(title), r.Width() - 40)) return 0;
    // An icon set before Create is kept. Its dense form can only be enlarged, because the dense
    // file belongs to the default icon.
    const bool ownIcon = icon.pixels != nullptr;
    if (!ownIcon) icon.LoadFile(UIResource().Painter().GetBasicPath(u"defwndicon.png"));
    if (density > 1 && icon.pixels) {
        // The dense set's own icon, else the icon enlarged.
        PixelBuffer8 dense;
        if (ownIcon || !UIResource().Painter().LoadBasicImage(dense, u"defwndicon.png", density) ||
            dense.width != icon.width * density || dense.height != icon.height * density)
            EnlargeImage(icon, density, dense);
        // The image is made before the lock is taken, so the lock is held only for the move.
        CriticalLock g(lock);
        denseIcon = std::move(dense);
    }
    if (!CreateControls()) {
        Release(1);
        return 0;
    }
    GrowToFitTexts(right == left);
    // Fitting the texts changes heights only, so this width still holds. In a dialog 300 wide the
    // close button spans 273 to 293.
    const int cw = r.Width();
    const Rect closeRect(cw - kCloseButtonMargin - kCloseButtonSize, kCloseButtonMargin, cw - kCloseButtonMargin,
                         kCloseButtonMargin + kCloseButtonSize);
    // The close button carries id 2, the command OnCommand answers with OnCancel.
    if (!closeButton.Create(this, w, 2, 2, closeRect) || !closeButton.SetContent(nullptr, u"close.png", 0, closeRect)) {
        Release(1);
        return 0;
    }
    AddChild(&closeButton);
    if (CDialogControl* first = GetDlgItem(1)) w->SetFocusSprite(first, 1);
    Show(false);
    return 1;
}

// Both images are rendered before anything is replaced, so a failure leaves the old title whole.
// Text and images are then exchanged under one lock.
int CDialogSprite::SetTitle(std::u16string_view text, int widthLimit)
{
    CUIPainter& painter = UIResource().Painter();
    PixelBuffer8 image, dense;
    if (!painter.RenderText(text, image, {}, 0, widthLimit)) return 0;
    if (density > 1 && !painter.RenderText(text, dense, {}, 0, widthLimit, nullptr, density)) return 0;
    CriticalLock g(lock);
    title = text;
    titleImage = std::move(image);
    denseTitle = std::move(dense);
    wholeDirty = 1;
    return 1;
}

// Makes each control as tall as its text needs, pushes down what lies below and grows the dialog
// by the sum. A text from 40 to 60 that needs 36 gains 16: a control at 70 moves to 86 and the
// dialog becomes 16 taller.
void CDialogSprite::GrowToFitTexts(bool centred)
{
    // Top to bottom, so a control moved down by one above it is measured
    // where it now stands.
    std::vector<CDialogControl*> controls;
    for (const DialogControlRecord& rec : records)
        if (rec.control) controls.push_back(rec.control);
    std::stable_sort(controls.begin(), controls.end(),
                     [](CDialogControl* a, CDialogControl* b) { return a->GetRect().top < b->GetRect().top; });
    int grown = 0;
    for (CDialogControl* c : controls) {
        const Rect rc = c->GetRect();
        const int needed = c->NeededHeight();
        if (needed <= rc.Height()) continue;
        const int extra = needed - rc.Height();
        c->SetPosition(rc.left, rc.top, rc.Width(), needed);
        // What starts below this control's old bottom moves down with it.
        for (CDialogControl* o : controls) {
            // Compared with the bottom before the growth. The allowance of 1 also moves a control
            // that overlaps by a single unit, while one standing beside the grown control keeps
            // its place.
            if (o == c) continue;
            const Rect ro = o->GetRect();
            if (ro.top >= rc.bottom - 1) o->SetPosition(ro.left, ro.top + extra, ro.Width(), ro.Height());
        }
        grown += extra;
    }
    if (!grown) return;
    dialogHeight += grown;
    Rect me = GetRect();
    // Centred again only if nothing has moved the dialog since Create placed it.
    if (centred && window && me.left == centredAt.x && me.top == centredAt.y) {
        me.top = std::max(0, (window->ClientLogicalSize().y - dialogHeight) / 2);
        centredAt.y = me.top;
    }
    SetPosition(me.left, me.top, me.Width(), dialogHeight);
}

// The first record that cannot be made ends the work with 0; Create then releases the controls
// made so far.
int CDialogSprite::CreateControls()
{
    StringTable& table = UIResource().Table();
    for (size_t i = 0; i < records.size(); ++i) {
        DialogControlRecord& rec = records[i];
        // A control's text may be a key of the string table, like the caption, and is cut to the
        // same length.
        if (!rec.text.empty() && table.Contains(rec.text)) {
            std::u16string buffer(kTitleUnits, u'\0');
            CopyStringTruncated(buffer.data(), kTitleUnits, table.Text(rec.text));
            rec.text.assign(buffer.c_str());
        }
        if (rec.kind == DialogControlRecord::kOther) {
            if (UIResource().LogOn())
                WriteLog(("dialog " + std::to_string(id) + ": no control class " + ToUtf8(rec.className)).c_str());
            return 0;
        }
        auto maker = Makers().find(rec.kind);
        if (maker == Makers().end()) {
            // A class of the toolkit whose control is not linked into this
            // program: the dialog would open without it, so it does not open.
            const std::string line =
                "dialog " + std::to_string(id) + ": no maker for a " + ToUtf8(rec.className) + " control";
            if (!WriteLog(line.c_str())) std::fprintf(stderr, "%s\n", line.c_str());
            return 0;
        }
        rec.control = maker->second(*this, rec, static_cast<int>(i));
        if (!rec.control) return 0;
        // Set here for makers registered elsewhere, which may not do it themselves: the made
        // controls are to be deleted with the children.
        rec.control->autoDelete = 1;
        AddChild(rec.control);
    }
    return 1;
}

// Pointers and bindings are dropped before the children are deleted, so GetDlgItem and UpdateData
// cannot reach a deleted control. After this UpdateData has nothing to go through and returns 1
// without saving a value.
void CDialogSprite::Release(int flag)
{
    for (DialogControlRecord& rec : records) rec.control = nullptr;  // deleted with the children
    bindings.clear();
    CSprite::Release(flag);
    // DoModal already holds this lock when it calls Release, so it has to be a lock the same
    // thread can take again.
    CriticalLock g(lock);
    titleImage.Free();
    denseTitle.Free();
    denseIcon.Free();
}

// Returns 1 for OK and 2 for Cancel or a loop that ended early. A dialog that was not created
// gives 0 at once. When OnInitDialog refuses, the dialog is never pushed as modal, but the cleanup
// below still runs, so the object is spent either way.
int CDialogSprite::DoModal()
{
    CRenderWindow* w = window;
    if (!w || !serial) return 0;
    // Cleared before OnInitDialog, so a result set there is kept.
    result = 0;
    const bool shown = OnInitDialog() != 0;
    if (shown) {
        w->PushModal(this);
        ++g_dialogLevel;
        w->HotKeys().Add(this, VK_ESCAPE, 0, 0);
        SetInitialFocus();
        if (g_animationOn) {
            fadeStart = Now();
            fadeEnd = fadeStart + kFadeMs;
            // Set after the two times, because Draw calls FadeStep as soon as this is nonzero.
            fadeState = 1;
        } else {
            fadeState = 0;
            opacity = 255;
            wholeDirty = 1;
        }
        w->RunMessageLoop([this] { return result.load() == 0; });
        // The loop also ends when the program is asked to quit or the window
        // is destroyed: that closes the dialog as a Cancel, never as an OK.
        if (result == 0) result = 2;
        // The fade comes before Show(false), while the dialog is still up.
        if (fadeOut && g_animationOn) w->FadeOutRect(GetRect());
        if (const uint32_t pause = g_dialogClosePauseMs) SleepMs(pause);
    }
    Show(false);
    {
        // Window lock first, then the sprite's own; taking them the other way round elsewhere
        // could deadlock.
        CriticalLock wl(w->windowLock);
        CriticalLock g(lock);
        w->PopModal(this);
        w->HotKeys().Remove(this);
        // Undoes the raise above, which happened only for a dialog that was shown.
        if (shown) --g_dialogLevel;
        w->DetachLayer(this);
        UnregisterSprite(serial);
        // With serial at 0 a second DoModal returns 0 at once.
        serial = 0;
        Release(0);
    }
    if (trace::On()) trace::Write(traceline::ModalDialogClosed(result));
    return result;
}

// ---------------------------------------------------------------- controls and data

CDialogControl* CDialogSprite::GetDlgItem(int controlId)
{
    // Ids need not be unique, as many texts carry -1; the first record wins, here and in
    // AddBinding. The result is null too while that record's control has not been made.
    for (DialogControlRecord& rec : records)
        if (rec.controlId == controlId) return rec.control;
    return nullptr;
}

// Keeps the pointer, so the variable must live until Release drops the bindings. The upper limit
// comes before the lower one, and both are used only by kBounded. The text type is refused because
// it needs the string overload.
void CDialogSprite::BindValue(int controlId, int* variable, int type, int upper, int lower)
{
    if (!variable || type == DataBinding::kText) return;
    DataBinding b;
    b.number = variable;
    b.type = type;
    b.upper = upper;
    b.lower = lower;
    AddBinding(controlId, b);
}

void CDialogSprite::BindValue(int controlId, std::u16string* variable)
{
    if (!variable) return;
    DataBinding b;
    b.text = variable;
    b.type = DataBinding::kText;
    AddBinding(controlId, b);
}

// Stores the record's index, not the control, so the control is looked up when the value is moved.
// An id that no record has adds nothing and gives no sign of it.
void CDialogSprite::AddBinding(int controlId, DataBinding binding)
{
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].controlId != controlId) continue;
        binding.record = i;
        bindings.push_back(binding);
        return;
    }
}

// With save 0 the variables go to the controls, otherwise the controls are read back. Values are
// stored one by one in binding order: when one is refused with 0, those bound before it have
// already been written.
int CDialogSprite::UpdateData(int save)
{
    for (const DataBinding& b : bindings) {
        CDialogControl* control = b.record < records.size() ? records[b.record].control : nullptr;
        // A control that is missing or gone fails the whole call, so OnOK does not close on values
        // it could not read.
        if (!control || !IsSpriteAlive(control)) return 0;
        if (!save) {
            switch (b.type) {
            case DataBinding::kText:
                control->SetValueText(*b.text);
                break;
            case DataBinding::kUnsigned:
                // The int carries the bits of an unsigned value: -1 is shown as 4294967295, and
                // saving that text gives the same bits back.
                control->SetValueText(FromUtf8(std::to_string(static_cast<uint32_t>(*b.number))));
                break;
            case DataBinding::kInt:
            case DataBinding::kBounded:
                control->SetValueText(FromUtf8(std::to_string(*b.number)));
                break;
            default:
                break;
            }
            continue;
        }
        std::u16string text;
        control->GetValueText(text, kValueTextUnits);
        // Holds the limit even if a control returns more than it was asked for.
        if (text.size() > kValueTextUnits) text.resize(kValueTextUnits);
        if (b.type == DataBinding::kText) {
            *b.text = text;
            continue;
        }
        const long long value = ParseLeadingInteger(text);
        switch (b.type) {
        case DataBinding::kInt:
            *b.number = ClampToInt(value);
            break;
        case DataBinding::kUnsigned:
            // Only a negative value is refused with a message; one above UINT_MAX is silently
            // lowered to it.
            if (value < 0) {
                ShowMessageBox(std::u16string(UIText(u"dlgUpdateUINT")).c_str(), kMessageIconError,
                               kMessageButtonsOK);
                return 0;
            }
            *b.number = static_cast<int>(static_cast<uint32_t>(std::min<long long>(value, UINT_MAX)));
            break;
        case DataBinding::kBounded:
            // Tested in 64 bits before the value is narrowed: 4294967301 would otherwise wrap to 5
            // and pass as in range.
            if (value < b.lower || value > b.upper) {
                // The format comes from the text table: it goes through the
                // checked formatter, never printf.
                const std::u16string message = FormatUIText(u"dlgUpdateRange", {b.lower, b.upper, value});
                std::u16string buffer(kRangeTextUnits, u'\0');
                CopyStringTruncated(buffer.data(), kRangeTextUnits, message);
                ShowMessageBox(buffer.c_str(), kMessageIconError, kMessageButtonsOK);
                return 0;
            }
            *b.number = static_cast<int>(value);
            break;
        default:
            break;
        }
    }
    return 1;
}

void CDialogSprite::OnCommand(int commandId)
{
    if (commandId == 1) OnOK();
    else if (commandId == 2) OnCancel();
}

void CDialogSprite::OnOK()
{
    // A refused value leaves result at 0, so the loop goes on and the user can correct the entry.
    if (UpdateData(1)) result = 1;
}

void CDialogSprite::SetInitialFocus()
{
    if (CDialogControl* first = GetDlgItem(1); first && window) window->SetFocusSprite(first, 0);
}

void CDialogSprite::OnPopup()
{
    if (window) window->HideControlTip();
    Show(true);
    InvalidateAll();
}

// ---------------------------------------------------------------- drawing

void CDialogSprite::FadeStep(uint32_t tick)
{
    // k grows from 0 to 255 over the fade: 75 ms into 150 gives 75 * 255 / 150 = 127. The unsigned
    // differences survive a wrap of the tick count, and an empty span counts as finished.
    const uint32_t span = fadeEnd - fadeStart;
    const uint32_t elapsed = tick - fadeStart;
    const uint32_t k = span == 0 || elapsed >= span ? 255 : elapsed * 255u / span;
    if (k > 254) {
        if (result) {
            opacity = 0;
            return;  // a closing dialog is not drawn again
        }
        fadeState = 0;
        opacity = 255;
    } else {
        // State 1 fades in, another nonzero state fades out: k = 100 gives 100 or 155.
        opacity = fadeState == 1 ? static_cast<int>(k) : 255 - static_cast<int>(k);
    }
    redrawNext = 1;
    InvalidateAll();
}

// Dark pixels of the title bar are brightened, more toward its bottom.
void CDialogSprite::ShadeTitleBar()
{
    const int d = density > 1 ? density : 1;
    const int rows = std::min(kShadedRows * d, backBuffer.height);
    for (int y = 0; y < rows; ++y) {
        // One and a half times the row in units, so the shade is the same at each density: row 30
        // at density 1 and row 60 at density 2 both give 45.
        const int f = 3 * y / (2 * d);
        uint8_t* p = backBuffer.Row(y);
        for (int x = 0; x < backBuffer.width; ++x, p += 4) {
            const int a = p[3], g = p[1];
            // Green alone decides what counts as dark; transparent pixels and those with green of
            // 32 or more stay as they are.
            if (a == 0 || g >= 32) continue;
            // Darker and more opaque pixels gain more. Opaque black with f = 45 gives 254 * 45 /
            // 256 = 44, and the mix toward white below turns it into 44. The top row has f = 0 and
            // does not change.
            const int k = ((255 - g) * a / 256) * f / 256;
            if (k <= 0) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(((255 - k) * p[c] + 127) / 255 + k);
        }
    }
}

int CDialogSprite::Draw(uint32_t tick)
{
    // The fade and the timer come before the dirty test, as they must go on in frames where
    // nothing is repainted.
    if (fadeState) FadeStep(tick);
    // With a period of 10 each tenth call posts the timer message; 0 or less turns it off. The
    // period is read once, so a change to 0 in between cannot reach the division.
    if (const int period = framePeriod; period > 0 && ++frameCounter % period == 0)
        PostSpriteMessage(SPM_DIALOG_TIMER, period, 0, nullptr);
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // In device pixels, d a unit; the places below are in units.
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& skin = UIResource().Painter().Shared(d).roundFrameImage;
    if (!skin.pixels || !FillNinePatch(backBuffer, skin, 0, 0)) return 0;
    int titleX = kTitleX;
    const PixelBuffer8& shownIcon = d > 1 ? denseIcon : icon;
    if (icon.pixels && shownIcon.pixels) {
        AlphaBlendImage(backBuffer, shownIcon, kIconX * d, (kTitleBarHeight * d - shownIcon.height) / 2 + 5 * d, 1, 256);
        // Stays in units and is scaled where the title is drawn, hence the unit icon's width even
        // on a dense screen: an icon 16 wide puts the title at 26.
        titleX = icon.width + kTitleX;
    }
    const PixelBuffer8& shownTitle = d > 1 ? denseTitle : titleImage;
    if (shownTitle.pixels) BlendColorThroughMask(backBuffer, shownTitle, titleX * d, kTitleY * d, kTitleColour);
    // Runs after the icon and title are in the buffer, so their dark pixels are brightened too.
    ShadeTitleBar();
    // The title band and the body are opaque: what lies under a dialog
    // (thumbnail captions, a photo) never shows through its texts.  Only a
    // dialog that asks for it is see-through; the dimming is the backdrop's.
    if (translucent) {
        uint8_t* p = backBuffer.pixels;
        for (size_t i = 0; i < backBuffer.count; ++i, p += 4) p[3] = std::min<uint8_t>(p[3], kAlphaLimit);
    }
    InvalidateAll();
    return 1;
}

// ---------------------------------------------------------------- input

void CDialogSprite::CollectFocusable(std::vector<CMessageSprite*>& list)
{
    // Gathered apart, so the removal and the sort leave alone what the caller's list already
    // holds.
    std::vector<CMessageSprite*> mine;
    CMessageSprite::CollectFocusable(mine);
    std::erase_if(mine, [this](CMessageSprite* m) { return m == &closeButton || !m->enabled; });
    // By where each stands in the dialog (a nested control by its own
    // top-level control's place, so groups stay together).
    auto place = [this](CMessageSprite* m) {
        const CSprite* top = m;
        while (top->parent && top->parent != this) top = top->parent;
        return top->GetRect();
    };
    // Controls nested in the same top-level control compare equal, and the stable sort keeps them
    // in the order they were collected.
    std::stable_sort(mine.begin(), mine.end(), [&](CMessageSprite* a, CMessageSprite* b) {
        const Rect ra = place(a), rb = place(b);
        // One line: tops within half a row of each other.
        if (std::abs(ra.top - rb.top) > kReadingRowSlack) return ra.top < rb.top;
        return ra.left < rb.left;
    });
    list.insert(list.end(), mine.begin(), mine.end());
}

int CDialogSprite::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (flags & kCapturedFlag) return 0;
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnLButtonDown(x - r.left, y - r.top, flags);
    }
    // Only a press on the dialog itself: the top dialog also receives the
    // presses outside it.
    if (window && y >= 0 && y < kDragBand && x >= 0 && x < Width()) {
        window->SetSpriteCapture(this);
        // The grabbed point in the dialog's own coordinates; OnMouseMove keeps it under the
        // pointer.
        grab = {x, y};
        dragging = 1;
    }
    // A press outside the dialog is reported as handled as well.
    return 1;
}

int CDialogSprite::OnMouseMove(int x, int y, uint32_t flags)
{
    if (dragging) {
        const Rect old = GetRect();
        // Converted before the dialog moves, since x and y are relative to its old place. Grabbed
        // at (50, 10) with the pointer at (250, 110) in the window, the dialog goes to (200, 100).
        const SPoint p = PointToWindow({x, y});
        SetPosition(p.x - grab.x, p.y - grab.y, old.Width(), old.Height());
        // The area left behind needs repainting too; InvalidateAll then covers the new place.
        if (window) window->InvalidateWindowRect(old);
        InvalidateAll();
        return 1;
    }
    if (ChildFromPoint(x, y)) return CMessageSprite::OnMouseMove(x, y, flags);
    if (!(flags & kCapturedFlag) && window) window->Cursor().Arrow();
    return 0;
}

int CDialogSprite::OnLButtonUp(int x, int y, uint32_t flags)
{
    // The release that ends a drag is not passed on to the controls.
    if (dragging) {
        dragging = 0;
        if (window) window->Captures().Release(this);
        return 1;
    }
    return CMessageSprite::OnLButtonUp(x, y, flags);
}

// Return and Escape take the same paths as commands 1 and 2, so Return also checks the values
// before closing. Other keys are reported as unhandled.
int CDialogSprite::OnKeyDown(uint32_t key, int, uint32_t)
{
    if (key == VK_RETURN) {
        OnOK();
        return 1;
    }
    if (key == VK_ESCAPE) {
        OnCancel();
        return 1;
    }
    return 0;
}

int CDialogSprite::OnSetCursor(int x, int y)
{
    if (ChildFromPoint(x, y)) return CMessageSprite::OnSetCursor(x, y);
    if (window) window->Cursor().Arrow();
    return 1;
}

int CDialogSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    // Closing only sets result, and the teardown waits for DoModal's loop to end, so the base can
    // still be called afterwards.
    if (msg.id == SPM_COMMAND) OnCommand(static_cast<int>(msg.wParam));
    return CMessageSprite::OnSpriteMessage(msg);
}
