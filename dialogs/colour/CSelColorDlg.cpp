/*
 * Selects the parts of a photo that match hue, tone or edge conditions, with a preview made on a
 * worker thread. A changed setting marks the preview due and posts a message; its handler reads
 * the controls and starts a run, whose own message brings the picture back to be collected and
 * shown. One run exists at a time: newer settings stop it or wait for its end. OK stops the
 * preview and builds its own mask, in the dialog or as work handed to the caller. The document
 * must outlive both the dialog and such work.
 */
#include "dialogs/colour/CSelColorDlg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/document/CBVDoc.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/skin/CUIResource.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/layers/WindowProgressRing.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

// Posted by the preview's thread to this dialog alone (by serial) when it
// has ended; no id of ui/sprites/SpriteMessage.h is 10015.
constexpr int32_t kPreviewMade = 10015;
// Posted by the dialog to itself when a setting has changed: the preview
// starts once the change's messages are handled, whether or not the window
// draws frames then (the frame timer stops with them when the window idles).
constexpr int32_t kPreviewDueNow = 10016;

std::u16string TextOfKey(std::u16string_view key)
{
    const std::u16string_view text = UIText(key);
    // A key without a text is shown as itself, so a label or message is not left blank.
    return std::u16string(text.empty() ? key : text);
}

// The progress ring of the window while it lives (none without a window).
class ProgressShown {
public:
    // Ties the ring to a scope: an early return in the caller still ends the progress in the
    // destructor.
    explicit ProgressShown(CRenderWindow* window)
    {
        if (!window) return;
        ring_.emplace(*window);
        ring_->BeginProgress();
    }
    ~ProgressShown()
    {
        if (ring_) ring_->EndProgress();
    }
    // A copy would end the same progress a second time.
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    std::optional<WindowProgressRing> ring_;
};

// For the end-to-end tests: what the selection covers now.
void TraceSelection(CBVDoc& document)
{
    if (!trace::On()) return;
    CriticalLock hold(document.lock);
    const MaskBuffer8* selection = document.GetSelectionMask();
    long covered = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int32_t y = 0; selection && y < selection->height; ++y) {
        const uint8_t* row = selection->Row(y);
        for (int32_t x = 0; x < selection->width; ++x) {
            // Any nonzero value counts as covered, however faint.
            if (!row[x]) continue;
            ++covered;
            left = std::min(left, x);
            // Right and bottom lie one past the last covered pixel: a single pixel at (3, 5) gives
            // the box 3, 5, 4, 6.
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // With nothing covered the starting extremes are still in place, so the box is written as
    // zeros.
    if (!covered) left = top = 0, right = bottom = 0;
    trace::Write(traceline::ColourRangeSelected(covered, left, top, right, bottom));
}

}  // namespace

ColorRangeWork MakeColorRangeWork(CBVDoc& document, const ColorRangeConditions& conditions, int source, int mode,
                                  std::u16string lastAreaName)
{
    // The work is split in two: the outer function computes the mask and may be stopped, and the
    // function it returns changes the selection. The conditions are held by value, so the work can
    // run after the dialog has gone, but the document is held by pointer and must still exist.
    CBVDoc* doc = &document;
    return [doc, conditions, source, mode, lastAreaName](const std::atomic<bool>& stop) -> ColorRangePlace {
        // Shared ownership keeps the mask alive from the end of the first step until the second
        // has used it.
        auto mask = std::make_shared<MaskBuffer8>();
        // A stopped or failed computation still returns a callable step, one that reports false.
        if (!::BuildColorRangeMask(*doc, conditions, *mask, &stop)) return [] { return false; };
        return [doc, mask, source, mode, lastAreaName] {
            {
                CriticalLock hold(doc->lock);
                // The document may have changed size between the two steps; a mask of the old size
                // is refused.
                if (mask->width != doc->width || mask->height != doc->height) return false;
            }
            if (!CombineWithSelection(*doc, *mask, source, mode, lastAreaName)) return false;
            TraceSelection(*doc);
            return true;
        };
    };
}

CSelColorDlg::CSelColorDlg(CBVDoc& doc) : document(doc) {}

// What the dialog and the worker thread share. The stop flag may be set at any time; picture and
// made belong to the thread until it has been joined.
struct CSelColorDlg::PreviewRun {
    std::atomic<bool> stop{false};
    PixelBuffer8 picture;
    int made = 0;
    int preset = 0;  // the preset whose settings it is made from (0 none)
};

CSelColorDlg::~CSelColorDlg()
{
    // The class is named because a virtual call in a destructor does not reach a derived override
    // anyway.
    CSelColorDlg::Release(1);
}

void CSelColorDlg::Release(int flag)
{
    // The thread has to end before the rest is torn down, since a std::thread destroyed while
    // joinable terminates the program. A second Release finds nothing to join and no ring to end.
    StopPreview();
    presetMenu.Release(flag);
    CDialogSprite::Release(flag);
}

int CSelColorDlg::OnInitDialog()
{
    source = 1;
    mode = kCombineReplace;
    previewMode = kPreviewTransparent;
    hueCondition = 0;
    CDialogControl* hueCheck = GetDlgItem(kHueCheck);
    CDialogControl* place = GetDlgItem(kPreviewPlace);
    if (!hueCheck || !place || !window) return 0;
    // The range selector under the hue check box.
    const Rect c = hueCheck->GetRect();
    // The selector starts 10 units below the check box and is inset by 10 on each side.
    const int top = c.top + c.Height() + 10;
    if (!range.Create(this, window, kRangeId, 2, Rect(c.left + 10, top, c.right - 10, top + kRangeHeight))) return 0;
    AddChild(&range);
    if (!presetMenu.EnsureCreated(window, CSMenu::kDefaultZ)) return 0;
    presetMenu.id = kMenuId;
    // The preview over the place the hidden button 1048 marks.
    const Rect p = place->GetRect();
    // The place gives the left edge and, less 40 units, the bottom; the other two sides follow the
    // dialog's own size.
    if (!previewView.Create(this, window, kViewId, 2, Rect(p.left, 40, Width() - 15, p.top - 40))) return 0;
    AddChild(&previewView);
    place->Show(false);
    BindValue(kHueCheck, &hueCondition, DataBinding::kInt, 0, 0);
    BindValue(kHighlightCheck, &highlightCondition, DataBinding::kInt, 0, 0);
    BindValue(kMidtoneCheck, &midtoneCondition, DataBinding::kInt, 0, 0);
    BindValue(kShadowCheck, &shadowCondition, DataBinding::kInt, 0, 0);
    BindValue(kEdgeCheck, &edgeCondition, DataBinding::kInt, 0, 0);
    framePeriod = kTimerFrames;
    SyncRadioButtons();
    TraceLayout();
    return 1;
}

void CSelColorDlg::TraceLayout()
{
    // For the end-to-end tests: where the preview lies in the dialog.
    if (!trace::On()) return;
    const Rect v = previewView.GetRect();
    trace::Write(traceline::ColourRangePreview(v.left, v.top, v.right, v.bottom));
}

void CSelColorDlg::SetChecked(int controlId, bool on)
{
    auto* box = dynamic_cast<CSCheckBox*>(GetDlgItem(controlId));
    if (!box) return;
    box->checked = on ? 1 : 0;
    box->wholeDirty = 1;
    box->InvalidateAll();
}

void CSelColorDlg::SyncRadioButtons()
{
    // The members decide and the radio buttons are redrawn from them, so each group shows the one
    // current choice whatever a click did to the controls.
    SetChecked(kSourceAll, source == 1);
    SetChecked(kSourceSelected, source == 0);
    SetChecked(kReplaceRadio, mode == kCombineReplace);
    SetChecked(kAddRadio, mode == kCombineAdd);
    SetChecked(kSubtractRadio, mode == kCombineSubtract);
    SetChecked(kGreyRadio, previewMode == kPreviewGrey);
    SetChecked(kTransparentRadio, previewMode == kPreviewTransparent);
    const auto* hue = dynamic_cast<CSCheckBox*>(GetDlgItem(kHueCheck));
    // Read from the check box itself, because hueCondition follows it just when UpdateData(1)
    // runs.
    range.Enable(hue && hue->checked != 0);
}

void CSelColorDlg::ShowPresetMenu()
{
    CDialogControl* button = GetDlgItem(kPresetButton);
    if (!window || !button) return;
    presetMenu.Release(0);  // empties it
    for (const ColorRangePreset& p : kColorRangePresets) {
        // An empty item goes in ahead of preset 7, dividing the list there.
        if (p.id == 7) presetMenu.AddItem(nullptr, 0, nullptr, nullptr);
        presetMenu.AddItem(p.itemKey, p.id, TextOfKey(p.textKey).c_str(), nullptr);
    }
    const Rect r = button->RectToWindow(Rect(0, 0, button->Width(), button->Height()));
    if (window->PopupMenu(&presetMenu, true, true, this, r.right, r.bottom - 20) && trace::On())
        trace::Write(traceline::ColourRangePresetMenu());
}

void CSelColorDlg::ApplyColorPreset(int id)
{
    const ColorRangePreset* preset = FindColorRangePreset(id);
    if (!preset) return;
    {
        // Corners and offset change under one lock, so a reader that holds it gets a matching set.
        CriticalLock hold(range.lock);
        range.corners = {preset->corners[0], preset->corners[1], preset->corners[2], preset->corners[3]};
        range.hueOffset = preset->hueOffset;
    }
    // These calls change the controls alone; the bound members follow when the preview or OK runs
    // UpdateData(1).
    SetChecked(kHueCheck, true);
    SetChecked(kHighlightCheck, false);
    SetChecked(kShadowCheck, false);
    SetChecked(kEdgeCheck, false);
    SetChecked(kMidtoneCheck, preset->midtone);
    range.wholeDirty = 1;
    range.InvalidateAll();
    MarkPreviewDue(id);
    SyncRadioButtons();
}

// Gathers the settings as a value that no longer depends on the controls. The check box members
// are as fresh as the last UpdateData(1), so callers run that first.
ColorRangeConditions CSelColorDlg::Conditions() const
{
    ColorRangeConditions k;
    k.hue = hueCondition;
    k.highlight = highlightCondition;
    k.midtone = midtoneCondition;
    k.shadow = shadowCondition;
    k.edge = edgeCondition;
    // The block holds the four corners first and the hue offset last.
    const std::array<int32_t, 5> r = range.RangeBlock();
    k.corners = {r[0], r[1], r[2], r[3]};
    k.hueOffset = r[4];
    return k;
}

int CSelColorDlg::BuildColorRangeMask(MaskBuffer8& mask)
{
    // The leading :: picks the free function; without it the name would resolve to this member.
    return ::BuildColorRangeMask(document, Conditions(), mask);
}

int CSelColorDlg::IntersectWithSelection(MaskBuffer8& mask)
{
    // The lock is held for the whole call because the selection pointer belongs to the document.
    CriticalLock hold(document.lock);
    return ::IntersectWithSelection(mask, document.GetSelectionMask());
}

int CSelColorDlg::RenderColorRangePreview(const MaskBuffer8& mask)
{
    PixelBuffer8 made;
    if (!::RenderColorRangePreview(document, mask, previewMode, made)) return 0;
    ShowPreviewPicture(made, previewPreset_);
    return 1;
}

void CSelColorDlg::ShowPreviewPicture(PixelBuffer8& made, int preset)
{
    ++previewsMade;
    // The view traces the first frame that draws this picture.
    const bool traced = trace::On();
    if (!previewShown) {
        {
            CriticalLock hold(previewView.lock);
            previewView.tracePaints = traced;
            if (traced) previewView.paintedLine = traceline::ColourRangePreviewPainted(preset);
        }
        // Swapping hands the new pixels over without a copy and leaves the old ones in made.
        previewImage.Swap(made);
        // The view gets the address of previewImage once; later pictures are swapped into the same
        // object, so it has to stay where it is.
        previewView.SetBitmap(&previewImage, TextOfKey(u"dlgCRPreview").c_str());
        previewShown = 1;
    } else {
        // The view already shows previewImage, so its contents are exchanged through the view and
        // not behind its back.
        previewView.ChangePicture([&] {
            previewImage.Swap(made);
            if (traced) previewView.paintedLine = traceline::ColourRangePreviewPainted(preset);
        });
    }
}

void CSelColorDlg::MarkPreviewDue(int preset)
{
    previewDue = 1;
    previewPreset_ = preset;
    // Several changes in a row share one posted message. If posting fails the flag stays false,
    // the next change tries again, and the dialog timer still finds previewDue set.
    if (previewDueNowPosted_ || !window) return;
    previewDueNowPosted_ = PostSpriteMessage(kPreviewDueNow, 0, 0, this) != 0;
}

void CSelColorDlg::UpdateColorRangePreview()
{
    // Cleared first, so that the branch for a running preview can set it again. With unreadable
    // fields or no condition ticked, the last picture simply stays.
    previewDue = 0;
    if (!UpdateData(1) || !Conditions().AnyTicked()) return;
    if (previewRun_) {
        // One is being made from older settings: it stops, and the next
        // starts once it has ended.
        previewRun_->stop = true;
        previewDue = 1;
        return;
    }
    if (window && StartPreview()) return;
    // No window to come back through (or no thread): here and now.
    ProgressShown progress(window);
    MaskBuffer8 mask;
    if (!BuildColorRangeMask(mask)) return;  // nothing new, no message
    // The limit to the selection applies just when there is one; otherwise the mask covers the
    // whole layer.
    if (source == 0 && document.GetSelectionMask()) IntersectWithSelection(mask);
    RenderColorRangePreview(mask);
}

bool CSelColorDlg::StartPreview()
{
    // The thread gets its own share of the run and copies of the settings, so it touches no member
    // of the dialog.
    auto run = std::make_shared<PreviewRun>();
    run->preset = previewPreset_;
    const ColorRangeConditions conditions = Conditions();
    const int wholeLayer = source, shownAs = previewMode, target = serial;
    CBVDoc& doc = document;
    try {
        // The thread reads the document only (the dialog is modal: nothing
        // writes it meanwhile) and ends before the dialog goes (StopPreview).
        previewThread_ = std::thread([run, conditions, wholeLayer, shownAs, target, &doc] {
            MaskBuffer8 mask;
            if (::BuildColorRangeMask(doc, conditions, mask, &run->stop)) {
                if (wholeLayer == 0) {
                    // The selection pointer is fetched and used under the same lock, so it cannot
                    // be replaced in between by code that takes the lock.
                    CriticalLock hold(doc.lock);
                    if (const MaskBuffer8* selection = doc.GetSelectionMask()) ::IntersectWithSelection(mask, selection);
                }
                // Checked again because a stop may arrive after the mask is done; rendering would
                // then be wasted.
                if (!run->stop) run->made = ::RenderColorRangePreview(doc, mask, shownAs, run->picture);
            }
            // Posted after success, failure and stop alike: the dialog needs it to join the thread
            // and to start a waiting preview. The serial is used so that the thread holds no
            // pointer to the dialog.
            PostSpriteMessageToSerial(target, kPreviewMade, 0, 0);
        });
    } catch (const std::system_error&) {
        // std::thread throws this when no thread can be started. previewRun_ is still empty, and
        // the caller makes the preview itself.
        return false;
    }
    previewRun_ = std::move(run);
    ShowRing(true);
    return true;
}

void CSelColorDlg::CollectPreview()
{
    // A message can arrive from a run that StopPreview has already dropped; there is nothing left
    // to collect then.
    if (!previewRun_) return;
    // After the join the thread writes no more, so picture and made can be read without a lock.
    if (previewThread_.joinable()) previewThread_.join();
    // The run leaves the member before anything else happens, since UpdateColorRangePreview would
    // otherwise take it for one still in progress.
    const std::shared_ptr<PreviewRun> run = std::move(previewRun_);
    previewRun_.reset();
    // A stopped run is dropped even if its picture was completed, because it shows older settings.
    if (run->stop) ++previewsStopped;
    else if (run->made) ShowPreviewPicture(run->picture, run->preset);
    if (previewDue) UpdateColorRangePreview();
    // If a new run has just started, the ring stays up without a break.
    if (!previewRun_) ShowRing(false);
}

void CSelColorDlg::StopPreview()
{
    // The flag is set before the join so that the wait is cut short where the work checks it. The
    // caller is blocked until the thread has ended.
    if (previewRun_) previewRun_->stop = true;
    if (previewThread_.joinable()) previewThread_.join();
    previewRun_.reset();
    ShowRing(false);
}

void CSelColorDlg::ShowRing(bool on)
{
    // Repeated calls with the same value do nothing, so each begun progress is ended once.
    if (on && !ring_ && window) {
        ring_.emplace(*window);
        ring_->BeginProgress();
    } else if (!on && ring_) {
        ring_->EndProgress();
        ring_.reset();
    }
}

int CSelColorDlg::OnSpriteMessage(const SpriteMessage& msg)
{
    switch (msg.id) {
    case SPM_COMMAND:
        if (msg.wParam == kPresetButton) ShowPresetMenu();
        break;
    case SPM_MENU_COMMAND:
        // A command from some other menu goes straight to the base class; its number must not be
        // taken for a preset.
        if (msg.senderSerial != presetMenu.serial) return CDialogSprite::OnSpriteMessage(msg);
        ApplyColorPreset(static_cast<int>(msg.wParam));
        break;
    case SPM_CHECK_TOGGLE:
        switch (msg.wParam) {
        case kSourceAll: source = 1; MarkPreviewDue(); break;
        case kSourceSelected: source = 0; MarkPreviewDue(); break;
        // How the result joins the selection does not show in the preview, so these three cases do
        // not mark it due.
        case kReplaceRadio: mode = kCombineReplace; break;
        case kAddRadio: mode = kCombineAdd; break;
        case kSubtractRadio: mode = kCombineSubtract; break;
        case kEdgeCheck:
            // Ticking or unticking the edge condition clears the other four.
            for (int id : {kHueCheck, kHighlightCheck, kMidtoneCheck, kShadowCheck}) SetChecked(id, false);
            MarkPreviewDue();
            break;
        case kGreyRadio:
            previewMode = kPreviewGrey;
            // The preview style starts its update at once, without the posted message; the radio
            // buttons are set first so that they do not wait for it.
            SyncRadioButtons();
            UpdateColorRangePreview();
            break;
        case kTransparentRadio:
            previewMode = kPreviewTransparent;
            SyncRadioButtons();
            UpdateColorRangePreview();
            break;
        default: MarkPreviewDue(); break;
        }
        break;
    case SPM_RANGE_CHANGED:
        MarkPreviewDue();
        break;
    case kPreviewMade:
        CollectPreview();
        break;
    case kPreviewDueNow:
        // One being made takes the newest settings once it has ended
        // (CollectPreview); else the preview starts now.
        previewDueNowPosted_ = false;
        if (previewDue && !previewRun_) UpdateColorRangePreview();
        break;
    case SPM_DIALOG_TIMER:
        // The second way to a due preview, for when the message could not be posted. Unlike the
        // case above, it also stops a run made from older settings.
        if (previewDue) UpdateColorRangePreview();
        break;
    default:
        return CDialogSprite::OnSpriteMessage(msg);
    }
    // Handled messages still go on to the base class, after the controls have been matched to the
    // members.
    SyncRadioButtons();
    return CDialogSprite::OnSpriteMessage(msg);
}

void CSelColorDlg::OnOK()
{
    StopPreview();  // the OK makes its own mask
    if (!UpdateData(1)) return;
    if (!Conditions().AnyTicked()) {
        ShowMessageBox(TextOfKey(u"atleastonesel").c_str(), 0, kMessageButtonsOK);
        return;
    }
    ColorRangeWork work = MakeColorRangeWork(document, Conditions(), source, mode, TextOfKey(u"Lastarea"));
    // With deferred work the dialog succeeds without touching the selection; the caller has to run
    // the work and then the step it returns.
    if (deferredWork) {
        // The caller makes the selection after the dialog, away from the UI
        // thread.
        *deferredWork = std::move(work);
        if (UpdateData(1)) result = 1;
        return;
    }
    ColorRangePlace place;
    {
        ProgressShown progress(window);
        // This run has no way to be cancelled, so the flag it must be given stays false.
        const std::atomic<bool> never{false};
        place = work(never);
    }
    // On failure result is left alone, and the user is told.
    if (!place || !place()) {
        ShowMessageBox(TextOfKey(u"errselcolor").c_str(), 0, kMessageButtonsOK);
        return;
    }
    if (UpdateData(1)) result = 1;
}

int RunColorRangeDialog(CBVDoc& document, ColorRangeWork* deferred)
{
    CSelColorDlg dialog(document);
    dialog.deferredWork = deferred;
    // A result of -1 means the dialog could not be made; otherwise the value is that of DoModal. A
    // null deferred makes OK change the selection inside the dialog.
    if (!dialog.Create(CSelColorDlg::kTemplateId)) return -1;
    return dialog.DoModal();
}
