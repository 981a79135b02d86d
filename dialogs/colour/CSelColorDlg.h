#pragma once
// Colour range selection: a selection from the colours of the active layer.
// Each pixel gets a membership from its hue (a soft range on a range
// selector), its tone (highlights, midtones, shadows) and optionally the
// strength of the edges around it; on OK the mask replaces the document's
// selection, is added to it or is taken from it, and the old selection is
// kept as the saved mask "Lastarea".  A preview shows the membership over
// the canvas as grey or as transparency over a checkerboard, made again
// once a changed setting is handled.  The preview is made on
// a thread of its own with the window's ring turning (the mask's rows are
// shared out over the help threads); a change while one is being made
// stops it, and the next starts from the settings of then once it has
// ended.  The OK's own mask is made by the caller's work when it asks for
// it (see ColorRangeWork), else on the UI thread under the ring.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <thread>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/colour/ColorRangeMask.h"
#include "dialogs/controls/CRangeSelector.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/views/CSPicView.h"
#include "ui/window/layers/WindowProgressRing.h"

class CBVDoc;

// The OK's selection made by the caller, after the dialog: the work builds
// the mask from the document (it only reads it; a risen `stop` gives up)
// and hands back the place, which puts the mask into the selection (the
// old one kept as "Lastarea") on the UI thread.  The place says false when
// nothing went in: no mask was made, or the photo's size is no longer the
// mask's.
using ColorRangePlace = std::function<bool()>;
using ColorRangeWork = std::function<ColorRangePlace(const std::atomic<bool>& stop)>;

// The work of the OK's selection with the dialog's choices.
ColorRangeWork MakeColorRangeWork(CBVDoc& document, const ColorRangeConditions& conditions, int source, int mode,
                                  std::u16string lastAreaName);

class CSelColorDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 137;
    static constexpr int kSourceAll = 1034;
    static constexpr int kSourceSelected = 1035;
    static constexpr int kHueCheck = 1036;
    static constexpr int kHighlightCheck = 1037;
    static constexpr int kMidtoneCheck = 1038;
    static constexpr int kShadowCheck = 1039;
    static constexpr int kReplaceRadio = 1040;
    static constexpr int kAddRadio = 1041;
    static constexpr int kSubtractRadio = 1042;
    static constexpr int kEdgeCheck = 1043;
    static constexpr int kPresetButton = 1044;
    static constexpr int kGreyRadio = 1046;
    static constexpr int kTransparentRadio = 1047;
    static constexpr int kPreviewPlace = 1048;
    static constexpr int kRangeId = 9999;
    static constexpr int kMenuId = 9998;
    static constexpr int kViewId = 9997;
    static constexpr int kRangeHeight = 32;
    static constexpr int kTimerFrames = 20;

    explicit CSelColorDlg(CBVDoc& document);
    ~CSelColorDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void Release(int flag) override;

    // The radio buttons from source, mode and preview mode; the range
    // selector enabled with the hue check box.
    void SyncRadioButtons();
    void ShowPresetMenu();
    void ApplyColorPreset(int id);
    // The conditions as the bound check boxes and the range selector say.
    ColorRangeConditions Conditions() const;
    // The dialog's mask (see BuildColorRangeMask in ColorRangeMask.h).
    int BuildColorRangeMask(MaskBuffer8& mask);
    int IntersectWithSelection(MaskBuffer8& mask);
    int RenderColorRangePreview(const MaskBuffer8& mask);
    void UpdateColorRangePreview();

    CBVDoc& document;
    int source = 1;  // 1 whole layer, 0 current selected area
    int mode = kCombineReplace;
    int hueCondition = 0;
    int highlightCondition = 0;
    int midtoneCondition = 0;
    int shadowCondition = 0;
    int edgeCondition = 0;
    CRangeSelector range;
    COwnedMenu presetMenu;
    PixelBuffer8 previewImage;  // what the view shows; changed inside ChangePicture
    CSPicView previewView;
    int previewMode = kPreviewTransparent;
    int previewDue = 0;
    int previewShown = 0;  // the view has been given the image
    int previewsMade = 0;  // previews rendered (tests)
    int previewsStopped = 0;  // previews stopped by a newer change (tests)
    // Given: the OK puts the work of its selection here and closes, and
    // the caller runs it; null: the OK makes the selection itself.
    ColorRangeWork* deferredWork = nullptr;
    // A preview being made (on previewThread_), until the message its
    // thread posts at the end is handled.
    bool PreviewBusy() const { return previewRun_ != nullptr; }

private:
    struct PreviewRun;
    // Starts the preview's thread; false when none could be had.
    bool StartPreview();
    // At that message: joins the thread, shows the picture unless a
    // newer change stopped it, starts the next when one is due.
    void CollectPreview();
    // Stops the preview being made and waits for its thread.
    void StopPreview();
    void ShowPreviewPicture(PixelBuffer8& made, int preset);
    // A setting changed (`preset`: to that preset's): the preview is due,
    // and starts once the change is handled, not only at the frame timer.
    void MarkPreviewDue(int preset = 0);
    void ShowRing(bool on);

    std::shared_ptr<PreviewRun> previewRun_;
    int previewPreset_ = 0;  // the preset the settings are, 0 after another change
    bool previewDueNowPosted_ = false;
    std::thread previewThread_;
    std::optional<WindowProgressRing> ring_;

    void SetChecked(int controlId, bool on);
    void TraceLayout();
};

// Runs the dialog on the document; what DoModal returned (1 OK), or -1 when
// the dialog could not be created.  With `deferred` the OK leaves the
// selection's work there (see CSelColorDlg::deferredWork).
int RunColorRangeDialog(CBVDoc& document, ColorRangeWork* deferred = nullptr);
