#pragma once
// Canvas size: the canvas grows around one of nine anchor cells and the new
// area is filled with a chosen colour.  No algorithm run: OK changes the
// document and records one whole-document history step, at once or, when
// the caller asks for it (`leftWork`), after the dialog has closed, away
// from the UI thread.  The fields only grow (the document's size up to
// kMaxImageSide).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/pixels/PixelBuffer8.h"
#include "dialogs/colour/ColourWheel.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CAlgorithmDialog.h"

class CBVDoc;

// The change of an OK: the work runs on any thread and only reads the
// document; the place it hands back puts the new canvas in with its step on
// the UI thread (false: nothing went in, or the document is no longer the
// one the work read).  A work that could not make the canvas hands back none.
using CanvasSizePlace = std::function<bool()>;
using CanvasSizeWork = std::function<CanvasSizePlace(const std::atomic<bool>& stop)>;

class CCavasSizeDlg : public CAlgorithmDialog {
public:
    static constexpr int kTemplateId = 143;
    static constexpr int kWidthEdit = 1001;
    static constexpr int kHeightEdit = 1002;
    static constexpr int kSeparator = 1057;
    static constexpr int kFillLabel = 1063;
    static constexpr int kAnchorPanelId = 9999;
    static constexpr int kColourPanelId = 9998;
    static constexpr int kSwatchItem = 100;
    static constexpr int kEditChars = 7;
    static constexpr int kCell = 25;

    // Arrow icons in the order of the skin strip.
    enum Arrow { kLeft = 0, kUp = 1, kRight = 2, kDown = 3, kNone = 4 };

    struct Offset {
        int32_t x = 0;
        int32_t y = 0;
    };
    // Where the old picture goes in the new canvas for an anchor 0..8
    // (centre 0; 1 2 3 the top row, 4 left, 6 right, 5 8 7 the bottom
    // row): halves rounded down, so odd growth goes right and down.
    static Offset AnchorOffset(int anchor, int64_t grownWidth, int64_t grownHeight);
    // The icon of each of the nine cells (index = cell id) for an anchor:
    // arrows point away from the anchor, the others show the square.
    static std::array<int, 9> AnchorArrows(int anchor);
    // The cell id at grid position (column, row), 0..2 each.
    static int CellAt(int column, int row);

    CCavasSizeDlg();
    ~CCavasSizeDlg() override;

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    void OnOK() override;
    void SetInitialFocus() override;
    void Release(int flag) override;

    // The fill colour from the picker; a cancelled picker (alpha 0) keeps
    // the previous colour.
    void PickFill();
    void SetAnchor(int a);
    // Resizes the document and records the step; 1 or 0 (document unchanged).
    int Apply();
    // The change the fields describe, on the dialog's document, with the
    // step in its history (none when the history is off).
    CanvasSizeWork MakeWork() const;

    CBVDoc* document = nullptr;  // handed over after Create; else the page's
    // Set: OK leaves the change here and closes with the document untouched.
    CanvasSizeWork* leftWork = nullptr;
    int newWidth = 0;
    int newHeight = 0;
    int32_t docWidth = 0;
    int32_t docHeight = 0;
    int anchor = 0;
    Colour16 fill{0, 0, 0, 65535};  // B, G, R, A
    CPanelSprite anchorPanel;
    CPanelSprite colourPanel;

private:
    void RefreshAnchorIcons();
    void UpdateColorSwatch();
    std::array<PixelBuffer8, 5> icons_;
    std::array<PixelBuffer8, 5> denseIcons_;
};

// Runs the dialog on the document; with `leftWork` its OK leaves the change
// there (see CCavasSizeDlg::leftWork).  What DoModal returned, or -1.
int RunCanvasSizeDialog(CBVDoc* document, CanvasSizeWork* leftWork = nullptr);
