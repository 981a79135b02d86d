#pragma once
// Makes a stereo pair from two photos of one scene taken side by side: the
// shift between the views is found by block matching (again around any
// point the user clicks), the aligned pair is shown as a red/blue anaglyph
// or side by side, the views can be swapped, and OK saves the pair as an
// MPO file.
#include <cstdint>
#include <functional>
#include <string>

#include "core/pixels/ImageList.h"
#include "core/pixels/PixelBuffer8.h"
#include "dialogs/merge/MpoWriter.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/dialogs/CDialogSprite.h"

class C3DMergeDlg : public CDialogSprite {
public:
    static constexpr int kTemplateId = 203;
    static constexpr int kBarPlace = 1121;
    static constexpr int kPreviewPlace = 1099;
    static constexpr int kBarId = 999;
    static constexpr int kSwapItem = 101;
    static constexpr int kSideBySideItem = 102;
    static constexpr int kAnaglyphItem = 103;
    static constexpr int kAlignLabel = 104;
    static constexpr int kIconSize = 24;
    // The match window and its search need at least this much on each side.
    static constexpr int32_t kMinSide = 32;

    // A square of the left view (right and bottom exclusive).
    struct Window {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    struct Offset {
        int32_t dx = 0, dy = 0;
        bool operator==(const Offset&) const = default;
    };

    // Half the match window's side for a picture: max(w, h) / 200, at
    // least 4.
    static int32_t MarginOf(int32_t width, int32_t height);
    // The square of side 2 x margin around (x, y), kept inside the picture.
    static Window WindowAround(int32_t x, int32_t y, int32_t margin, int32_t width, int32_t height);
    // Block matching: where the window's content of `left` lies in `right`
    // (right = left + offset), searching max(w, h) / 16 around it and
    // sampling every max(1, margin / 16)-th row and column; the smallest sum
    // of |B| + |G| + |R| differences wins, the first in row-major order
    // among equal sums.  The candidate rows are shared among the help
    // threads, and the sums taken 16 bytes at a time where SSE2 is there.  False (offset untouched) when there is no candidate.
    static bool FindAlignment(const PixelBuffer8& left, const PixelBuffer8& right, const Window& window,
                              int32_t margin, Offset* offset);
    // The same scan on one thread, summing pixel by pixel: the reference
    // of the checks.
    static bool FindAlignmentSerial(const PixelBuffer8& left, const PixelBuffer8& right, const Window& window,
                                    int32_t margin, Offset* offset);

    C3DMergeDlg();
    ~C3DMergeDlg() override;

    // The album's pair (the first selected is the left view), before
    // Create and DoModal.  0 for unreadable photos, different sizes and
    // pictures under kMinSide a side.
    int LoadPair(const std::u16string& leftPath, const std::u16string& rightPath);
    // The same from pictures in memory (the left one's path names the
    // default output file).
    int SetPair(PixelBuffer8 leftView, PixelBuffer8 rightView, const std::u16string& leftPath);

    // Runs the search for the current window and keeps its offset.
    void FindAlignment();
    // Rebuilds the preview for the preview area (at the dialog's density).
    void BuildPreview();
    void SwapViews();
    void SetAnaglyph(bool on);
    // A click at a dialog point: in the inner 80 % of the display rectangle
    // it realigns around the point it shows; 1 when it did.
    int PickPoint(int x, int y);
    // Asks for the output file and writes it; 1 when the dialog may close.
    int SaveChosenFile();

    int OnInitDialog() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int Draw(uint32_t tick) override;
    void OnOK() override;
    void Release(int flag) override;

    PixelBuffer8 viewA, viewB;
    bool swapped = false;  // viewB is the left view
    const PixelBuffer8& LeftView() const { return swapped ? viewB : viewA; }
    const PixelBuffer8& RightView() const { return swapped ? viewA : viewB; }
    PixelBuffer8 preview;  // at the dialog's density
    CPanelSprite bar;
    Rect previewArea;   // dialog units
    Rect display;       // dialog units: what clicks refer to
    SPoint previewAt;   // dialog units: the preview image's top left
    StereoCrop crop;    // the overlap, in left-view pixels
    Window matchWindow;
    int32_t margin = 4;
    Offset offset;
    bool anaglyph = true;
    std::u16string defaultOutput;
    // Tells the user about a failure (a text key); the message box unless a
    // test replaces it.
    std::function<void(const char16_t* key)> tell;
    // The template the writer uses; read from the program folder when empty.
    MpoTemplate mpoTemplate;

private:
    bool InZone(int x, int y) const;
    void UpdateModeButtons();
    ImageList icons_, denseIcons_;
};

// The album's 3D command: loads the pair into a new dialog and runs it.
// 0 when the pair cannot be loaded (nothing shown).
int RunStereoMergeDialog(const std::u16string& leftPath, const std::u16string& rightPath);
