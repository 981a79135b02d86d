#pragma once
// The canvas in the middle of an edit page: composes the visible layers at
// the current zoom into an 8-bit picture of its own, draws the selection
// outline as marching ants, and carries the tool bar (zoom, save, wizard,
// info, add image, print, histogram, zoom percentage), the floating
// selection bar, two scroll bars and the overlays the tools draw through.
//
// Coordinates: view coordinates are the view's own pixels; the canvas area
// is everything below the 40-px tool bar; image coordinates are pixels of the
// canvas (the bottom layer's image).
//
// Threads: composition, zoom and scrolling run on the UI thread; Draw runs on
// the render thread.  The image rectangle, the composed picture and the
// outline map change only under the view's sprite lock, which the render
// thread holds while it draws.  Layers are read under the document lock,
// then each layer's own lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/controls/CPanelSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSScrollBar.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/tips/CSOverlay.h"

class CSEditPage;
class CTool;

// The overlay the tools draw through: at the screen's own pixels, like the
// view under it (the tools scale their unit coordinates by its density).
class CEditOverlay : public CSOverlay {
public:
    bool DrawsAtDeviceDensity() const override { return true; }
};

class CSEditView : public CMessageSprite {
public:
    // Tool bar items.
    enum ToolbarItem : int {
        kItemZoomIn = 1,
        kItemZoomOut = 2,
        kItemBestFit = 3,
        kItemRealSize = 4,
        kItemSave = 11,
        kItemInfo = 12,
        kItemWizard = 13,
        kItemAddImage = 15,
        kItemHistogram = 21,
        kItemPrint = 22,
        kItemZoomLabel = 31,
        kItemPluginApply = 99,
        // The selection bar's.
        kItemDropSelection = 101,
        kItemFeather = 102,
        kItemInpaint = 103,
        kItemMoreMenu = 104,
    };
    // Child sprite ids.
    static constexpr int kToolbarId = 1;
    static constexpr int kSelectionBarId = 2;
    static constexpr int kZoomMenuId = 200;
    static constexpr int kSelectionMenuId = 201;
    static constexpr int kMoreMenuId = 202;
    static constexpr int kVScrollId = 101;
    static constexpr int kHScrollId = 102;
    static constexpr int kOverlayId = 103;
    static constexpr int kCursorId = 104;

    static constexpr int kToolbarHeight = 40;
    // A tool's options panel lies in the tool bar from this left, at most
    // kToolPanelWidth wide.
    static constexpr int kToolPanelLeft = 300;
    static constexpr int kToolPanelWidth = 400;
    // The width of a tool's options panel: it ends where the histogram
    // begins (a panel over it hid the histogram behind its black), yet keeps
    // room for its own items.
    int ToolPanelWidth(CMessageSprite* panel);
    static constexpr int kScrollBarSize = 17;
    static constexpr int kIconFrame = 38;
    static constexpr int kSmallIcon = 19;
    static constexpr int kSelectionIconFrame = 16;
    static constexpr int kThumbnailSide = 200;
    static constexpr int kHistogramWidth = 128;

    // The zoom steps of the buttons and the wheel; only the first sixteen are
    // ever chosen, 10 is a bound and 20 is never read.
    static constexpr int kZoomStepCount = 18;
    static constexpr int kChosenSteps = 16;
    static const double kZoomSteps[kZoomStepCount];
    // The zoom menu's factors, for its commands 2 to 10.
    static const double kMenuZooms[9];

    CSEditView();
    ~CSEditView() override;

    // The page and its document (neither owned).  pluginMode chooses the
    // tool bar; set both before Create.
    void Attach(CSEditPage* owner, CBVDoc* doc, int pluginMode);
    CBVDoc* Document() const { return document_; }
    // The page the view belongs to (null before Attach).
    CSEditPage* Page() const { return page_; }

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    // The picture is drawn at the screen's own pixels: the zoom maps image
    // pixels to buffer pixels (Density() a unit), not to units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Density() const { return density > 1 ? density : 1; }
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    // Input: the current tool takes an event first when Space is up and
    // either it holds the mouse or no child lies under the pointer; what it
    // leaves pans the view (without a tool, or with Space held), zooms it
    // (the wheel) or goes to the child under the pointer.
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    // True (and traced) when the page's long edit runs: the press is refused.
    bool RefusedWhileBusy(const char* what);
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int OnKeyUp(uint32_t key, uint32_t flags) override;
    int OnChar(uint32_t character, int repeat, uint32_t flags) override;
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Attaches a tool (or none): the overlay draws through it, its options
    // panel sits in the tool bar, and it gets the input first.
    void SetTool(CTool* newTool);
    CTool* CurrentTool() const { return tool_; }
    // The tool that started the algorithm run still going, or null.  The
    // run's messages go to it alone, whichever tool is current by then, and
    // it counts as busy until the run's completion reached it.
    void BeginToolRun(CTool* starter) { runOwner_ = starter; }
    CTool* RunOwner() const { return runOwner_; }
    // While a tool drags near the canvas area's edge: moves the shown part
    // one step towards it, at most once per 100 ms of the window's clock.
    void AutoScroll(int x, int y);
    // 1 when the point lies on a shown scroll bar.
    int IsOverScrollBar(int x, int y);
    // The image rectangle (view coordinates), read under the sprite lock.
    Rect ImageRect() const;
    // The same in buffer pixels: where the composed picture lies.
    Rect ImagePixels() const;
    // 1 when the Space key pans the view (held, and the edition has it).
    bool SpaceHeld() const;

    // 1 when the document has a layer 0 with pixels (its size is then the
    // image size), else 0 with the size 0 x 0.
    int UpdateImageSize();
    // Composes the visible part of the visible layers at the zoom.
    void Recompose();
    // A tool changed the layer pixels of a canvas rectangle: the next
    // refresh recomposes only the picture rows showing it, unless anything
    // else changed meanwhile (UI thread).
    void InvalidateImageRect(const Rect& canvasRect);
    // Recomposes the picture rows that show a canvas rectangle; the whole
    // picture when there is none yet.
    void RecomposeRect(const Rect& canvasRect);
    // After a stroke: the tab thumbnail and the histogram follow the layers.
    void FinishStrokeRefresh();
    // 0 without an image.  Moves the shown part so that its top-left corner
    // is (x, y) as far as the image allows, then recomposes.
    int SetScrollOrigin(int x, int y);
    void BestFit();
    // The view's first place on its page: it takes the place and fits the
    // document into it with one composition and one histogram (a place then
    // a fit would compose twice).  What it composed is the document as it
    // is, so the changed flag the document brings only refreshes the panes.
    void PlaceFitted(int x, int y, int width, int height);
    void StepZoom(bool zoomIn, int imageX, int imageY);
    void SetZoom(double factor);
    SPoint ViewToImage(bool clamp, int x, int y) const;
    void UpdateScrollBars();
    void ShowZoomMenu();
    void DrawHistogram();
    void BuildSelectionOutline();
    void DrawSelectionOutline();
    void PlaceSelectionToolbar();
    void MakeFadedThumbnail();
    void OnToolbarButton(int itemId);
    // Frees the composed picture and the outline (a hidden page's swap-out);
    // a stand-in goes too.
    void FreeComposition();

    // A picture a tool shows in place of one layer's pixels while it
    // previews a change to that layer: made for the shown part `source` at
    // `zoom`, one pixel for every pixel of the composed picture, blended
    // with the layer's opacity and mode where the layer lies in the stack.
    // A zoom or a scroll leaves it unused (the layer's own pixels show) and
    // tells the tool (`CTool::OnViewMoved`).
    struct LayerStandIn {
        const CBVLayer* layer = nullptr;
        PixelBuffer16 picture;
        Rect source;
        double zoom = 0;
    };
    // The shown part, the zoom and the composed picture's size a stand-in
    // is made for; false while nothing is composed (no window, no image).
    bool ShownPart(Rect& source, double& zoomFactor, int& width, int& height) const;
    // Shows `picture` instead of the layer from the next composition on.
    void ShowInstead(const CBVLayer* layer, PixelBuffer16 picture, const Rect& source, double zoomFactor);
    // Drops the stand-in of `layer` (any, for null); the next composition
    // shows the layer's own pixels.
    void DropStandIn(const CBVLayer* layer = nullptr);
    // The stand-in (its layer null when there is none).
    const LayerStandIn& StandIn() const { return standIn_; }
    // For each of n buffer pixels across a shown span of `span` image
    // pixels from `sourceStart`, the layer position the composition's
    // reading of a layer at `layerOffset` of `layerSize` pixels centres on
    // (the pixel it takes at zoom 1 or more, the middle of the two it
    // averages below), plus `bias`; -1 where it reads nothing.
    static std::vector<double> LayerSamplePositions(int n, int span, int sourceStart, int layerOffset, int layerSize,
                                                    double zoomFactor, double bias = 0);

    // Composes one layer into a buffer of the image rectangle's size, for the
    // shown part `source` of the image at `zoomFactor`; only buffer rows
    // rowBegin .. rowEnd - 1 (-1: to the last).  The caller holds the
    // layer's lock.
    static void DrawLayer(PixelBuffer16& buffer, const CBVLayer& layer, const Rect& source, double zoomFactor,
                          int rowBegin = 0, int rowEnd = -1);
    // Fills the buffer with the checkerboard and composes the layers bottom
    // first over it, the buffer's rows split into
    // bands over up to `threads` threads of its own (0: chunks of at least
    // 64 rows over the program's help threads); the pixels are the same for
    // any number.  With `picture` (of
    // the buffer's size) each band is converted into it as well.  The
    // caller holds the layers' locks.
    // A `standIn` (of the buffer's size) is drawn in place of its layer.
    static void ComposeLayers(PixelBuffer16& buffer, const std::vector<const CBVLayer*>& layers, const Rect& source,
                              double zoomFactor, int threads = 0, PixelBuffer8* picture = nullptr,
                              const LayerStandIn* standIn = nullptr);
    // Composes a layer's stand-in picture (of the buffer's size) with the
    // layer's opacity and mode and the weights DrawLayer gives at the zoom.
    static void DrawStandIn(PixelBuffer16& buffer, const CBVLayer& layer, const PixelBuffer16& picture,
                            double zoomFactor, int rowBegin = 0, int rowEnd = -1);
    // The checkerboard behind the layers: 8-px squares of two greys, in rows
    // rowBegin .. rowEnd - 1 (-1: to the last).
    static void FillCheckerboard(PixelBuffer16& buffer, int rowBegin = 0, int rowEnd = -1);
    // "%d%%" of the zoom, rounded.
    static std::u16string ZoomPercentText(double zoomFactor);
    // The zoom best fit gives for an image in an area of units drawn at
    // `density` pixels a unit (never 0 or below).
    // `margin` units are left free across each dimension.
    static double FitZoom(int imageW, int imageH, int areaW, int areaH, int density = 1, int margin = 10);
    // Where best fit shows an image of imageW x imageH in a view of viewW x
    // viewH units drawn at `density` pixels a unit: the image's rect in view
    // units (the pixels it covers, rounded out), below the tool bar, centred
    // in the canvas area.  Empty for an empty image.
    static Rect FittedImageRect(int viewW, int viewH, int imageW, int imageH, int density, int margin);
    // The next step up or down from a zoom; the zoom itself when there is none.
    static double NextZoomStep(double zoomFactor, bool zoomIn);
    // The faded thumbnail of a picture; empty when a side would be 0.
    static PixelBuffer8 FadedThumbnail(const PixelBuffer8& picture);
    // The histogram picture (128 x height) of a layer image.  Sampled: a
    // stride keeps the count near 300,000 and any 1280 opaque samples draw.
    // Full: every pixel counts, and it draws only when at least a quarter
    // of the pixels (and 1280) are opaque.
    static PixelBuffer8 HistogramPicture(const PixelBuffer16* image, int height, bool full = false);
    // The outline map of a mask sampled at the zoom over the source's
    // top-left corner, into a map of w x h; the mask's largest value in
    // *largest (no map under 2).
    // The outline is `thickness` pixels wide (a unit at the view's density).
    static MaskBuffer8 OutlineMap(const MaskBuffer8& mask, int w, int h, double zoomFactor, int sourceLeft,
                                  int sourceTop, int* largest, int thickness = 1);
    // Paints the ants of an outline map onto a picture at (left, top), in
    // dashes of 4 units at `density` pixels a unit.
    static void PaintAnts(PixelBuffer8& target, const MaskBuffer8& outline, int left, int top, int largest,
                          uint32_t phase, int density = 1);

    // ---- view commands (editor/page/CSEditViewCommands.cpp) ----
    // Deletes the selected part of the active layer: a movable layer loses
    // alpha by the mask, the background is filled with a colour the user
    // picks (FillR, FillG, FillB under "Editor"); the step "hisdelsel".
    // 1 when the layer changed.
    int DeleteSelection();
    // Keeps the selection as the saved mask "Lastarea" and drops it.
    void DropSelection();
    // Fills the selected part of the active layer with texture from around
    // it (step "hismarterase"), then keeps the selection as "Lastarea" and
    // drops it.  1 when done or when there is no selection; 0 when it failed
    // ("smarterasefaild") or was cancelled.
    int SmartEraseSelection(const MaskBuffer8* selection);
    // Adds a chosen image file as a new top layer (step "hisaddimage").
    void AddImageAsLayer();
    // The photo information dialog for the document's source file.
    void ShowExifInfo();
    // The save dialog; a save marks the step and refreshes the album.
    void ShowSaveDialog();
    // The single-print dialog with the document flattened over black.
    void ShowSinglePrintDialog();
    // The editing wizard; its choice becomes a command for the page.
    void RunWizard();
    // The selection bar's "more" menu (menu 6 of the catalogue).
    void ShowMoreMenu();
    // The command of a wizard choice: 0 for none, kWizardSharpenDialog for
    // the sharpen dialog in wizard mode.
    static constexpr int kWizardSharpenDialog = -1;
    static int WizardChoiceCommand(int choice, bool hasSelection);

    // State read by tests and the page (UI thread).
    double zoom = 1.0;
    int imageWidth = 0, imageHeight = 0;
    int rememberedCanvasWidth = 0, rememberedCanvasHeight = 0;
    Rect canvasArea;
    Rect imageRect;   // under the sprite lock; the units the picture touches
    Rect imagePixels; // under the sprite lock; the picture in buffer pixels
    Rect sourceRect;  // image coordinates, right and bottom exclusive
    PixelBuffer8 composed;  // under the sprite lock; buffer pixels
    MaskBuffer8 outline;    // under the sprite lock
    int selectionLargest = 0;
    PixelBuffer8 thumbnail;
    // 1 while a tool is attached.
    int hasTool = 0;
    // Input state: the left press the tool took, and the last pointer
    // position in canvas-area coordinates.
    int buttonDown = 0;
    SPoint lastPoint{0, 0};

    CPanelSprite toolbar;
    CPanelSprite selectionBar;
    COwnedMenu zoomMenu;
    COwnedMenu selectionMenu;
    COwnedMenu moreMenu;
    CSScrollBar vScroll;
    CSScrollBar hScroll;
    CEditOverlay overlay;
    CCursorSprite cursor;

private:
    // The view and its parts (bar, overlay, scroll bars) take the place;
    // nothing is composed.  SetPosition then scrolls and recomposes.
    void PlaceParts(int x, int y, int width, int height);
    bool HasImage() const { return imageWidth > 0 && imageHeight > 0; }
    bool SourceCoversImage() const;
    int CreateToolbar();
    void PostRefresh();
    // The tool may take an event at (x, y).
    bool ToolMayTake(int x, int y);
    // Selects no tool through the page's palette (or here without a page).
    void SelectNoTool();

    void UpdatePan(int x, int y);
    // The composed picture's size for a shown part at a zoom.
    static void PictureSize(const Rect& source, double zoomFactor, int& width, int& height);
    // The stand-in when it was made for this shown part, zoom and size.
    const LayerStandIn* MatchingStandIn(const Rect& source, double zoomFactor, int width, int height) const;

    CSEditPage* page_ = nullptr;
    CBVDoc* document_ = nullptr;
    int pluginMode_ = 0;
    int panning_ = 0;
    SPoint panAnchor_;
    std::atomic<int> redraw_{1};
    // A recomposition for a zoom or a scroll only (SetScrollOrigin), and
    // whether the histogram waits for the next one.
    bool viewOnlyRecompose_ = false;
    bool histogramDue_ = true;
    std::atomic<int> refreshPosted_{0};
    // The next refresh recomposes everything (set by any document change).
    std::atomic<int> wholeRefresh_{0};
    // The next refresh refreshes the panes; it recomposes only what else
    // asks for it (set by PlaceFitted).
    std::atomic<int> panesRefresh_{0};
    Rect pendingRect_;  // UI thread: what tools changed since the last refresh
    uint32_t lastSecond_ = 0;
    CTool* tool_ = nullptr;
    CTool* runOwner_ = nullptr;
    CMessageSprite* shownPanel_ = nullptr;
    uint32_t lastAutoScroll_ = 0;
    bool autoScrolled_ = false;
    LayerStandIn standIn_;  // UI thread
};
