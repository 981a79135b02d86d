#pragma once
// Content-aware resize: the active layer made narrower or lower by taking
// out its least visible seams.  Opening analyses the layer once (command
// 100); each move of the corner handle over the preview, or a ratio preset,
// builds a quick preview from those tables (command 0) into the working
// image.  OK puts the last preview in place of the layer as one undoable
// step; Cancel and Esc leave the document untouched.
#include <cstdint>
#include <vector>

#include "algorithms/geometry/CContentAwareScale.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/dialogs/CAlgorithmDialog.h"
#include "ui/dialogs/RatioPresetList.h"

class CContentResizeDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 151;
    static constexpr int kAnalyseStatic = 1002;
    static constexpr int kPresetButton = 1052;
    static constexpr int kSeparator = 1057;
    static constexpr int kProtectButton = 1066;
    static constexpr int kMenuId = 2;
    static constexpr int kAnalyseCommand = 100;
    static constexpr int kPreviewCommand = 0;
    static constexpr int kCustomItem = 200;
    static constexpr int kPresetFirst = 201;
    static constexpr int kMaskNone = 100;
    static constexpr int kMaskSelection = 101;
    static constexpr int kSavedMaskFirst = 9001;
    static constexpr int kHandleSquare = 24;

    CContentResizeDlg();
    ~CContentResizeDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void RunAlgorithm() override;
    void OnAlgorithmDone(int code, intptr_t result) override;
    int Draw(uint32_t tick) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    void Release(int flag) override;

    // The presets fitting a document's orientation: landscape keeps ratio
    // width >= height, portrait height >= width, square all.
    static std::vector<RatioPreset> FilterPresets(const std::vector<RatioPreset>& all, int32_t w, int32_t h);
    // The target size from the handle's place in the full rectangle,
    // rounded to nearest, at least 1 x 1 and at most the source.
    static void TargetFromHandle(const Rect& full, int hx, int hy, int32_t srcW, int32_t srcH, int32_t& w,
                                 int32_t& h);
    // The handle for a ratio rw : rh inside the full rectangle.
    static void HandleForRatio(const Rect& full, int32_t rw, int32_t rh, int& hx, int& hy);
    // The handle after the pointer moved to (x, y): it follows on one axis
    // only, never beyond the full rectangle's right or bottom and at least
    // 1 px from its left and top.
    static void HandleFollow(const Rect& full, int x, int y, int& hx, int& hy);

    // Target from the handle, then a preview run (or a pending one).
    void ApplyCorner();
    void FitCornerToRatio(int32_t rw, int32_t rh);
    void StartAnalysis();
    void OnProtectChanged();
    void ShowPresetMenu();
    void ShowProtectMenu();
    // The part of a canvas-sized mask under a layer of w x h at (lx, ly),
    // 0 outside the canvas.  1 or 0 (no memory).
    static int MaskUnderLayer(const MaskBuffer8& canvasMask, int32_t lx, int32_t ly, int32_t w, int32_t h,
                              MaskBuffer8& out);
    // The handle in window coordinates (for the trace and tests).
    Rect HandleSquare() const;

    std::vector<RatioPreset> presets;
    COwnedMenu menu;
    const MaskBuffer8* protectMask = nullptr;
    MaskBuffer8 savedMaskCopy;
    MaskBuffer8 layerMask;  // the chosen mask cut to a layer that is not the canvas
    int savedMaskIndex = -1;
    int32_t ratioW = 0, ratioH = 0;
    PixelBuffer16 working;
    PixelBuffer8 cornerImage;  // "corner.png", drawn above-left of the handle point
    PixelBuffer8 shown;  // the working image at the image rectangle's size (device pixels)
    PixelBuffer16* source = nullptr;
    int layerIndex = 0;
    int32_t layerX = 0, layerY = 0;
    CContentAwareScale algorithm;
    ContentScaleParams params;
    std::vector<uint8_t> block;
    int analysing = 0;
    int previewDone = 0;       // a preview run finished with a result
    int32_t previewW = 0, previewH = 0;  // size of the working image's preview
    int lastRunOk = 1;
    Rect previewArea, imageRect, fullRect;
    int handleX = -1, handleY = -1;
    int handleDragging = 0;
    int32_t srcW = 0, srcH = 0;

private:
    void EnableButtons(bool on);
    void TraceHandle() const;
    void MakeShown();
    bool okWaiting_ = false;
    bool changingProtect_ = false;
};

int RunContentResizeDialog();
