/*
 * Lets the user choose a new size and a resampling method, then resizes the whole document on the
 * algorithm thread. Edits pass through EditChanged, which keeps the other side in proportion,
 * while the method menu leads to ShowMethod, which adjusts the dialog's width and the size fields.
 * OnOK checks the size and asks for a run; RunAlgorithm packs the settings into block, and
 * OnAlgorithmDone records those bytes and closes, or enables OK again. settingPartner_ stops field
 * updates made by the dialog itself from being taken for typing.
 */
#include "dialogs/transform/CImageSizeDlg.h"

#include <cmath>
#include <string>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/steps/StepIds.h"
#include "core/document/CBVDoc.h"
#include "core/edition/Edition.h"
#include "core/history/EditHistory.h"
#include "platform/system/WideString.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/controls/CSSlider.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Indexed by method number minus 1, so the order has to follow the RESIZE_ values. These are
// lookup keys for UIText, so their spelling must stay as it is.
constexpr const char16_t* kMethodKeys[] = {u"Nearest Neighbor", u"Biliner", u"BiCubic", u"Advanced", u"ISX2"};

int32_t ClampSide(double v)
{
    // Written as a negation so that NaN also ends up as 1. Both limits are applied before the
    // cast, because converting a double outside the int32_t range is undefined.
    if (!(v >= 1.0)) return 1;
    if (v > kMaxResizeSide) return kMaxResizeSide;
    return static_cast<int32_t>(v);
}

}  // namespace

CImageSizeDlg::CImageSizeDlg() = default;

CImageSizeDlg::~CImageSizeDlg()
{
    CImageSizeDlg::Release(1);
}

void CImageSizeDlg::Release(int flag)
{
    methodMenu.Release(flag);
    CAlgorithmDialog::Release(flag);
}

// A number outside the known methods gets the key of RESIZE_BEST, so the array is never read out
// of bounds.
const char16_t* CImageSizeDlg::MethodKey(int m)
{
    return m >= RESIZE_NEAREST && m <= RESIZE_DOUBLE ? kMethodKeys[m - 1] : kMethodKeys[RESIZE_BEST - 1];
}

// With a ratio of 1.5 a typed width of 1000 gives 666.67, rounded to 667, and a typed height of
// 400 gives 600. Nothing is returned for 10 or less, beyond the limit, or for a ratio that is
// zero, negative, NaN or infinite. A result that rounds to 0 is raised to 1 by ClampSide.
std::optional<int32_t> CImageSizeDlg::PartnerSide(int64_t typed, double ratio, bool typedIsWidth)
{
    if (typed <= 10 || typed > kMaxResizeSide || !(ratio > 0.0) || !std::isfinite(ratio)) return std::nullopt;
    const double v = static_cast<double>(typed);
    return ClampSide(std::floor((typedIsWidth ? v / ratio : v * ratio) + 0.5));
}

bool CImageSizeDlg::DoublingAllowed(int32_t w, int32_t h)
{
    // Widened before doubling, so a large side can't overflow int32_t and slip under the limit.
    return w >= 1 && h >= 1 && int64_t{w} * 2 <= kMaxResizeSide && int64_t{h} * 2 <= kMaxResizeSide;
}

int CImageSizeDlg::OnInitDialog()
{
    if (!CAlgorithmDialog::OnInitDialog()) return 0;
    if (!targetDoc || !window) return 0;
    {
        CriticalLock g(targetDoc->lock);
        docWidth = targetDoc->width;
        docHeight = targetDoc->height;
    }
    if (docWidth < 1 || docHeight < 1) return 0;
    newWidth = std::min(docWidth, kMaxResizeSide);
    newHeight = std::min(docHeight, kMaxResizeSide);
    // Taken once from the document and not from the edited fields, so rounding in one partner
    // value never carries over to the next.
    ratio = static_cast<double>(docWidth) / static_cast<double>(docHeight);
    for (int id : {kWidthEdit, kHeightEdit}) {
        auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(id));
        if (!edit) return 0;
        edit->maxLength = kEditChars;
        edit->filterMode = kEditFilterAllowed;
        // EditChanged still checks each character itself and gives up on anything but a digit.
        edit->SetAllowedChars(u"0123456789");
    }
    BindValue(kWidthEdit, &newWidth, DataBinding::kBounded, kMaxResizeSide, 1);
    BindValue(kHeightEdit, &newHeight, DataBinding::kBounded, kMaxResizeSide, 1);
    BindValue(kKeepCheck, &keepProportion, DataBinding::kInt, 0, 0);
    BindValue(kClearEdgeCheck, &clearEdge, DataBinding::kInt, 0, 0);
    fullWidth = GetRect().Width();
    if (CDialogControl* sep = GetDlgItem(kSeparator)) narrowWidth = sep->GetRect().left - 1;
    // Without a usable separator both widths are equal, and ShowMethod then never resizes the
    // dialog.
    if (narrowWidth <= 0 || narrowWidth >= fullWidth) narrowWidth = fullWidth;
    auto* button = dynamic_cast<CSButton*>(GetDlgItem(kMethodButton));
    if (!button) return 0;
    button->dropDownMark = 1;
    if (!methodMenu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    methodMenu.id = kMenuId;
    const Rect b = button->GetRect();
    // The bar lies below the method button, 15 units high.
    progressRect = Rect(b.left, b.top + 30, b.right, b.top + 45);
    for (auto [id, value] : {std::pair{kDetailSlider, detail}, std::pair{kSharpenSlider, sharpen}}) {
        auto* slider = dynamic_cast<CSSlider*>(GetDlgItem(id));
        if (!slider) return 0;
        slider->SetRange(0, 100, value, 1, nullptr);
    }
    UpdateData(0);
    // Comes last, as it needs the button, both widths and the document size set above.
    ShowMethod(RESIZE_BEST);
    return 1;
}

// Selects the whole width, so the first digit typed replaces it.
void CImageSizeDlg::SetInitialFocus()
{
    auto* edit = dynamic_cast<CSEditSprite*>(GetDlgItem(kWidthEdit));
    if (!window || !edit) return CAlgorithmDialog::SetInitialFocus();
    window->SetFocusSprite(edit, 0);
    edit->SelectAll();
}

// Makes m the current method and brings caption, dialog width and fields in line with it. A
// doubling that would pass the size limit is refused before anything changes, so the former method
// stays.
void CImageSizeDlg::ShowMethod(int m)
{
    if (m == RESIZE_DOUBLE && !DoublingAllowed(docWidth, docHeight)) return;
    method = m;
    if (auto* button = dynamic_cast<CSButton*>(GetDlgItem(kMethodButton))) {
        button->SetCaption(std::u16string(UIText(MethodKey(m))).c_str());
        button->InvalidateAll();
    }
    // Only RESIZE_BEST shows the part beyond the separator; the other methods cut the dialog off
    // just before it.
    const int width = m == RESIZE_BEST ? fullWidth : narrowWidth;
    const Rect now = GetRect();
    if (width > 0 && now.Width() != width) {
        SetPosition(now.left, now.top, width, now.Height());
        dialogWidth = width;
        // The close button moves with the right edge: 20 wide at width - 27 leaves 7 units beside
        // it.
        closeButton.SetPosition(width - 27, 7, 20, 20);
    }
    if (m == RESIZE_DOUBLE) {
        newWidth = docWidth * 2;
        newHeight = docHeight * 2;
        // Both sides are already known here; without the flag, the change messages would make
        // EditChanged work out a side again from the ratio.
        settingPartner_ = true;
        UpdateData(0);
        settingPartner_ = false;
    }
    wholeDirty = 1;
    InvalidateAll();
}

// Rebuilt on each opening, so the check mark and the disabled doubling entry match the present
// state. Item ids are the method numbers, which come back as wParam of SPM_MENU_COMMAND.
void CImageSizeDlg::ShowMethodMenu()
{
    CDialogControl* button = GetDlgItem(kMethodButton);
    if (!window || !button) return;
    methodMenu.Release(0);  // empties it
    for (int m = RESIZE_NEAREST; m <= RESIZE_DOUBLE; ++m) {
        methodMenu.AddItem(nullptr, m, std::u16string(UIText(MethodKey(m))).c_str(), nullptr);
        methodMenu.CheckItem(m, m == method);
    }
    if (!DoublingAllowed(docWidth, docHeight)) methodMenu.EnableItem(RESIZE_DOUBLE, 0);
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    window->PopupMenu(&methodMenu, true, true, this, r.right, r.top);
}

bool CImageSizeDlg::IsFrom(const SpriteMessage& msg, int controlId)
{
    const CDialogControl* c = GetDlgItem(controlId);
    // A serial of 0 names no sender, so it never matches, not even a control whose own serial is
    // 0.
    return c && msg.senderSerial != 0 && msg.senderSerial == c->serial;
}

// Reads the text of the field being typed in and writes only the other field. The bound newWidth
// and newHeight aren't touched here; OnOK fetches them with UpdateData(1). Empty, overlong or
// non-digit text leaves the partner as it is.
void CImageSizeDlg::EditChanged(bool widthChanged)
{
    if (!keepProportion || settingPartner_) return;
    auto* from = dynamic_cast<CSEditSprite*>(GetDlgItem(widthChanged ? kWidthEdit : kHeightEdit));
    auto* to = dynamic_cast<CSEditSprite*>(GetDlgItem(widthChanged ? kHeightEdit : kWidthEdit));
    if (!from || !to) return;
    std::u16string text;
    from->GetValueText(text, 32);
    if (text.empty() || text.size() > static_cast<size_t>(kEditChars)) return;
    int64_t typed = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return;
        typed = typed * 10 + (c - u'0');
    }
    const std::optional<int32_t> partner = PartnerSide(typed, ratio, widthChanged);
    if (!partner) return;
    settingPartner_ = true;  // the partner's own change message updates nothing
    to->SetText(FromUtf8(std::to_string(*partner)));
    to->InvalidateAll();
    settingPartner_ = false;
}

void CImageSizeDlg::EnableOK(bool on)
{
    if (CDialogControl* ok = GetDlgItem(1)) {
        ok->enabled = on ? 1 : 0;
        ok->wholeDirty = 1;
        ok->InvalidateAll();
    }
}

int CImageSizeDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kMethodButton) {
            ShowMethodMenu();
            return 1;
        }
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam >= RESIZE_NEAREST && msg.wParam <= RESIZE_DOUBLE) {
            ShowMethod(static_cast<int>(msg.wParam));
            return 1;
        }
        break;
    case SPM_EDIT_CHANGED:
        if (IsFrom(msg, kWidthEdit)) EditChanged(true);
        else if (IsFrom(msg, kHeightEdit)) EditChanged(false);
        break;
    case SPM_CHECK_TOGGLE:
        // Fetches the check boxes at once, because EditChanged reads keepProportion on the next
        // keystroke. Ticking the box doesn't itself change a size here.
        UpdateData(1);
        break;
    default:
        break;
    }
    return CAlgorithmDialog::OnSpriteMessage(msg);
}

// For doubling, the size comes from the document, whatever the fields hold. detail and sharpen are
// current only after RunAlgorithm has read the sliders; OnOK uses just the size and the method.
ImageSizeParams CImageSizeDlg::Settings() const
{
    ImageSizeParams p;
    p.method = method;
    p.width = method == RESIZE_DOUBLE ? docWidth * 2 : newWidth;
    p.height = method == RESIZE_DOUBLE ? docHeight * 2 : newHeight;
    p.clearEdges = clearEdge ? 1 : 0;
    p.detail = detail;
    p.sharpen = sharpen;
    return p;
}

void CImageSizeDlg::OnOK()
{
    if (!UpdateData(1)) return;
    const ImageSizeParams p = Settings();
    // Multiplied in 64 bits, as the product of two sides can exceed 32 bits. Any answer but yes
    // returns to the open dialog.
    if (static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height) > kLargePixels) {
        const int answer =
            ShowMessageBox(std::u16string(UIText(u"toolarge")).c_str(), kMessageIconWarning, kMessageButtonsYesNo);
        if (answer != kMessageYes) return;
    }
    // A note, not a question: the doubling goes on once it is read.
    if (p.method == RESIZE_DOUBLE && CurrentEdition().WarnsBeforeDoubling())
        ShowMessageBox(std::u16string(UIText(u"X2Warning")).c_str(), kMessageIconInfo, kMessageButtonsOK);
    EnableOK(false);
    // A busy thread (another owner's run) is asked to stop and the start
    // waits for it, so OK never sticks.
    RerunPreview();
}

// Reads the sliders before calling Settings, which copies their values into the block. The block
// is a member so that its bytes outlive this call and OnAlgorithmDone can record them.
void CImageSizeDlg::RunAlgorithm()
{
    if (auto* s = dynamic_cast<CSSlider*>(GetDlgItem(kDetailSlider))) detail = s->value / s->Divisor();
    if (auto* s = dynamic_cast<CSSlider*>(GetDlgItem(kSharpenSlider))) sharpen = s->value / s->Divisor();
    block = WriteParamBlock(Settings());
    algorithm.SetParameterBlock(block.data(), block.size());
    algorithm.SetDocument(targetDoc);
    ShowBar(true);
    // No image buffers are passed: the algorithm got the document itself through SetDocument.
    if (!StartAlgorithm(&algorithm, nullptr, nullptr, block.data(), kRunCommand)) {
        // Undoes what was set up for the run, so the dialog can be used again.
        ShowBar(false);
        ShowMessageBox(std::u16string(UIText(u"algorithmerror")).c_str(), kMessageIconInfo, kMessageButtonsOK);
        EnableOK(true);
    }
}

// Only a run of this dialog that returned 1 and wasn't stopped counts as done. Its step covers the
// whole document, since the canvas size changes as well.
void CImageSizeDlg::OnAlgorithmDone(int code, intptr_t runResult)
{
    if (code == kRunCommand && runResult == 1 && !RunWasStopped()) {
        if (historyEnabled && history) {
            const StepInfo* info = FindStep(STEP_IMAGE_SIZE);
            history->AddStep(kStepDocument, -1, info ? info->historyKey : u"hisIS", 1, STEP_IMAGE_SIZE, block.data(),
                             block.size());
        }
        MarkDocumentModified();
        CAlgorithmDialog::OnOK();
        return;
    }
    // The document is as it was: say so (the base does, for a failure) and
    // let the user try again.
    // Hidden first: a pending run that the base starts shows it again.
    ShowBar(false);
    CAlgorithmDialog::OnAlgorithmDone(code, runResult);
    EnableOK(true);
}

void CImageSizeDlg::ShowBar(bool on)
{
    // While no run fills it, the dialog's own background shows where the
    // bar lies: an idle bar would be an empty black well.
    if (barShown.exchange(on ? 1 : 0) == (on ? 1 : 0)) return;
    if (on) {
        // Asks for the bar to be drawn now, before the first progress arrives.
        progressChanged = 1;
        return;
    }
    wholeDirty = 1;
    InvalidateAll();
}

// While the bar is hidden the pending change is dropped, so that it isn't left waiting to be
// drawn.
void CImageSizeDlg::DrawProgress()
{
    if (barShown) CAlgorithmDialog::DrawProgress();
    else progressChanged = 0;
}

// Returns -1 if the dialog can't be created, otherwise DoModal's result.
int RunImageSizeDialog()
{
    CImageSizeDlg dialog;
    if (!dialog.Create(CImageSizeDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
