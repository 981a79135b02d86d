#pragma once
// A zoomable picture viewport: an 8-bit picture or a 16-bit working image
// kept by the owner, scaled by a zoom factor and panned over the view area,
// with a zoom label that opens a zoom menu, an optional caption and a
// navigator thumbnail when less than half of a large picture is visible.
// Every change of zoom or visible part is reported to the input parent as
// SPM_VIEW_NOTIFY; in pick mode a click reports the picture point.
//
// The owner keeps the picture alive while it is shown.  Drawing reads it on
// the render thread under the view's lock, so an owner that changes the
// picture's pixels (or reallocates them) does so inside ChangePicture.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "platform/window/WindowBackend.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSToolBar.h"

// SPM_VIEW_NOTIFY wParam values.
constexpr intptr_t kViewChanged = 0;
constexpr intptr_t kViewPicked = 1;
constexpr intptr_t kViewPanEnded = 10;

// A picture point in the lParam of kViewPicked: x in the low 32 bits, y in
// the high 32 bits, so pictures wider or taller than 32,767 px keep their
// points.
intptr_t PackPickPoint(int32_t x, int32_t y);
SPoint UnpackPickPoint(intptr_t lParam);

// Fills a zoom menu (emptied first): command 1 best fit (key "F"), a
// separator, then commands 2 to 10 for 800 % down to 10 %.  The picture view
// and the editor's view share it.
void FillZoomMenu(CSMenu& menu);

class CSPicView : public CMessageSprite {
public:
    static constexpr int kStepCount = 16;
    static const double kZoomSteps[kStepCount];
    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 20.0;

    CSPicView();
    ~CSPicView() override;

    // The shown picture (null or empty clears this kind only) and caption.
    void SetBitmap(PixelBuffer8* picture, const char16_t* caption);
    void SetImage(PixelBuffer16* picture, const char16_t* caption);
    // Runs `change` under the view's lock (the owner replaces or edits the
    // picture's pixels there) and redraws; a new size is noticed and the
    // reduced copies of the old pixels are dropped.
    void ChangePicture(const std::function<void()>& change);
    // A reduced picture drawn in the picture's place: `image` is the
    // picture shrunk `factor` times (1 / factor of its width and height,
    // rounded up).  Frames whose zoom shows no more pixels than it holds
    // (zoom x factor at most 1) draw from it; closer ones draw the picture.
    // Call inside ChangePicture (the owner keeps the image alive and changes
    // it there); null or a factor below 2 drops it.
    void SetStandIn(PixelBuffer16* image, int factor);
    // Whether frames at the zoom in force draw from the stand-in.
    bool DrawsStandIn() const;

    void SetPosition(int x, int y, int width, int height) override;
    Rect GetFocusRect() override;
    int OnCreate() override;
    int Draw(uint32_t tick) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;
    int CanFocus() override { return 1; }
    int WantsFocusFrame() override { return 0; }
    // The photo is drawn at the screen's own pixels: the zoom maps picture
    // pixels to buffer pixels (density per unit), not to units.
    bool DrawsAtDeviceDensity() const override { return true; }
    virtual void UpdateScaledImage();

    void SetViewOrigin(int x, int y);
    void BestFit();
    // BestFit without telling the parent (a view whose picture changed size
    // on its own is refitted without moving the views it is paired with).
    void FitQuietly();
    void ZoomStep(bool in, int px, int py);
    void SetZoom(double factor);
    SPoint ImagePointFromView(int x, int y) const;
    void CopyViewState(const CSPicView& other);
    void NotifyViewChanged();
    void OnNavigatorClick(int nx, int ny);

    // The zoom label's text for a factor: "33%".
    static std::u16string ZoomLabelText(double zoom);

    PixelBuffer8* picture8 = nullptr;
    PixelBuffer16* picture16 = nullptr;
    PixelBuffer16* standIn = nullptr;
    int standInFactor = 1;
    char16_t caption[64] = {};
    Rect viewArea;
    Rect drawnRect;    // in units: the units the drawn pixels touch
    Rect drawnPixels;  // the same part in buffer pixels
    Rect visiblePart;  // in picture pixels
    Rect navigatorRect;
    Rect zoomLabelRect;
    int pictureWidth = 0, pictureHeight = 0;
    double zoom = 1.0;
    int fixedZoom = 0;
    // 1: a picture of a new size is fitted to the view (FitQuietly) instead
    // of keeping the zoom and origin meant for the old size.
    int fitNewSize = 0;
    int pickMode = 0;
    // With the trace on, each frame that draws pixels of a newer picture
    // (a change the owner made) writes "preview painted: WxH", or
    // paintedLine when the owner has set one (under the lock, with the
    // picture it names, so the line goes with that picture's first frame).
    bool tracePaints = false;
    std::string paintedLine;
    std::optional<CursorKind> customCursor;
    // One of the program's own cursors over the picture (ProgramCursor.h);
    // 0: none.  Wins over customCursor.
    int programCursor = 0;
    int panning = 0;
    SPoint panAnchor;
    SPoint pressPoint;
    int rescale = 1, labelDirty = 1;
    PixelBuffer8 zoomLabel;     // in buffer pixels
    PixelBuffer8 captionImage;  // a pixel a unit: its measures place it
    PixelBuffer8 denseCaption;  // the same text at the buffer's density
    int toolBarLength = 0;  // width the tool bar takes in the top row
    COwnedMenu zoomMenu;        // a top-level popup of the window while it is open
    // Zoom in, zoom out, real size and best fit at the top left (id 1, so
    // its buttons report 0x10001, 0x10002, 0x10004 and 0x10005).
    CSToolBar toolBar;

    static constexpr int kToolBarId = 1;
    static constexpr int kToolBarHeight = 30;

    // The zoom menu's choices: 1 best fit, 2..10 these factors.
    static const double kMenuFactors[9];

protected:
    bool HasPicture() const;
    void SetPicture(PixelBuffer8* p8, PixelBuffer16* p16, int width, int height, const char16_t* captionText);
    void UpdateZoomLabel();
    void DrawCaption();
    void DrawNavigator();
    void LayoutViewArea();
    void PlaceToolBar();
    // The visible part reduced to w x h (samples 1 or 2 a side), on the help
    // threads, unless a kept copy already is: a frame that shows the same
    // part of the same pixels at the same zoom reuses it.  With `direct` (the
    // picture's place in the back buffer, rows `stride` bytes apart) a new
    // reduction writes its rows there too and sets `written`.  Null when
    // there is no storage for it.
    struct ReducedCopy;
    const ReducedCopy* ReduceVisiblePart(int w, int h, int samples, uint8_t* direct, size_t stride, bool& written);
    // The picture's size this frame in buffer pixels, its samples a side and
    // its place in the back buffer; false when no picture is drawn.
    bool PlacePicture(int& w, int& h, int& samples, Rect& pixels) const;
    // The part of the back buffer Draw left uncleared for the picture's rows:
    // whatever does not write it clears it.
    Rect unclearedPixels;
    // Fills the zoom menu and opens it below the label, to its left.
    void OpenZoomMenu();
    SPoint DrawnCentrePoint() const;
    bool InsideDrawn(int x, int y) const;
    // Buffer pixels a unit, and the view area's size in buffer pixels (the
    // span the zoom maps the picture onto).
    int Dens() const { return density > 1 ? density : 1; }
    int64_t ViewPixelsWide() const { return int64_t(viewArea.Width()) * Dens(); }
    int64_t ViewPixelsHigh() const { return int64_t(viewArea.Height()) * Dens(); }

    // What a reduced copy was made from: the picture (and the count of its
    // changes), the part of it and the size and samples it was reduced to.
    struct ReducedKey {
        const void* source = nullptr;
        uint64_t generation = 0;
        Rect part;
        int width = 0, height = 0, samples = 0;
        bool operator==(const ReducedKey&) const = default;
    };
    ReducedKey KeyFor(const Rect& part, int w, int h, int samples) const;

    // Counts the owner's changes of the picture (SetBitmap, SetImage,
    // ChangePicture); a copy made before the last one is never drawn.
    uint64_t pictureGeneration = 1;
    uint64_t tracedGeneration_ = 0;  // the last generation a paint was traced for
    // Reduced copies of the picture's parts: the last one of the whole
    // picture (the best fit, any zoom that shows it all) and the last one of
    // a part of it, so going back to the fit from a closer look redraws at
    // once.  Their storage is reused by the next reduction of its kind.
    struct ReducedCopy {
        PixelBuffer8 pixels;
        size_t capacity = 0;  // bytes of the block behind `pixels`
        ReducedKey key;
        bool opaque = false;
    };
    ReducedCopy wholeCopy, partCopy;
    PixelBuffer8 navigatorThumb;  // the whole picture in the navigator
    ReducedKey navigatorKey;
};
