#pragma once
// Image size: the whole document (every layer, the selection and the saved
// masks) resampled to a new pixel size with one of five methods.  No
// preview: OK starts one run on the algorithm thread, and its completion
// records the history step and closes the dialog.  A failed run leaves the
// document as it was and the dialog open with OK enabled again.
#include <atomic>
#include <cstdint>
#include <optional>

#include "algorithms/geometry/CImageSize.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CImageSizeDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 152;
    static constexpr int kWidthEdit = 1001;
    static constexpr int kHeightEdit = 1002;
    static constexpr int kKeepCheck = 1011;
    static constexpr int kSeparator = 1057;
    static constexpr int kMethodButton = 1069;
    static constexpr int kDetailSlider = 1071;
    static constexpr int kSharpenSlider = 1072;
    static constexpr int kClearEdgeCheck = 1076;
    static constexpr int kMenuId = 201;
    static constexpr int kRunCommand = 100;
    static constexpr int kEditChars = 7;
    // Above this many pixels OK asks first.
    static constexpr uint64_t kLargePixels = 30000000;

    CImageSizeDlg();
    ~CImageSizeDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void SetInitialFocus() override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    void Release(int flag) override;

    // The partner field's value for a typed side with keep proportion on:
    // only for 10 < typed <= kMaxResizeSide, rounded to the nearest pixel
    // and kept within 1..kMaxResizeSide.  ratio = width / height.
    static std::optional<int32_t> PartnerSide(int64_t typed, double ratio, bool typedIsWidth);
    // Doubling is offered only while twice the document stays within the
    // size limit.
    static bool DoublingAllowed(int32_t docWidth, int32_t docHeight);
    static const char16_t* MethodKey(int method);

    // The method's text on the button; the dialog narrowed to the left
    // column for every method but "Advanced"; doubling sets the fields.
    void ShowMethod(int m);
    void ShowMethodMenu();
    // What OK resizes to, from the bound values (the block RunAlgorithm starts).
    ImageSizeParams Settings() const;

    int method = RESIZE_BEST;
    int detail = 75;
    int sharpen = 35;
    int clearEdge = 1;
    int newWidth = 0;
    int newHeight = 0;
    int keepProportion = 1;
    int32_t docWidth = 0;
    int32_t docHeight = 0;
    double ratio = 1.0;
    int fullWidth = 0;
    int narrowWidth = 0;
    // The progress bar (under the method button) shows only while a resize
    // runs.
    std::atomic<int> barShown{0};
    COwnedMenu methodMenu;
    CImageSize algorithm;
    std::vector<uint8_t> block;

private:
    bool IsFrom(const SpriteMessage& msg, int controlId);
    void EnableOK(bool on);
    void ShowBar(bool on);
    void DrawProgress() override;
    void EditChanged(bool widthChanged);
    bool settingPartner_ = false;
};

int RunImageSizeDialog();
