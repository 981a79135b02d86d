#pragma once
// The editing tools.  Every tool is a singleton that lives for the whole run;
// while it is selected it is attached to the edit view of the current page,
// gets that view's mouse and keyboard input first and draws its marks
// through the view's overlay sprite.
//
// Coordinates handed to a tool are canvas-area coordinates of its view (the
// view's pixels less the 40-px tool bar).
//
// Threads: tools run on the UI thread.  DrawOverlay runs on the render
// thread while it composes the overlay (under the view's sprite lock, which
// the render thread holds while it renders the view's children), so it reads
// only the snapshot a tool publishes with PublishOverlay, never the lists the
// UI thread is changing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/tips/CSOverlay.h"

class CSEditView;

// What a tool shows over the canvas: lines and outlined boxes in canvas-area
// coordinates, copied whole into the view when the tool publishes them.
struct OverlaySnapshot {
    struct Line {
        int x0, y0, x1, y1;
        uint32_t colour;  // 0xAARRGGBB
        int dashed = 0;   // 1: 4 units on, 4 off
    };
    // A circle outline a unit wide inscribed in (cx - r, cy - r, cx + r + 1,
    // cy + r + 1).
    struct Circle {
        int cx, cy, r;
        uint32_t colour;  // 0xAARRGGBB
    };
    // A filled box with a border a unit wide (left, top inclusive; right,
    // bottom exclusive): handles and markers.
    struct Box {
        int left, top, right, bottom;
        uint32_t fill, border;  // 0xAARRGGBB
    };
    // A cell of the toolkit's shared control strip (by its index, never an
    // address) with its top-left at (x, y): the frame tools' handles.
    struct Cell {
        int x, y;
        int cell;
    };
    std::vector<Line> lines;
    std::vector<Circle> circles;
    std::vector<Box> boxes;
    std::vector<Cell> cells;
    // A picture of the tool's own (`CTool::stamps`, by index) with its
    // top-left at (x, y): the OK marker.
    struct Stamp {
        int x, y;
        int index;
    };
    std::vector<Stamp> stamps;
    // With veil set, every pixel outside the quadrilateral (four corners in
    // order around it, units) takes veilColour; painted before the rest.
    int veil = 0;
    SPoint veilQuad[4] = {};
    uint32_t veilColour = 0x40FFFFFF;
    bool Empty() const
    {
        return lines.empty() && circles.empty() && boxes.empty() && cells.empty() && stamps.empty() && !veil;
    }
};

class CPreviewObject : public ISOverlayDraw {};

// The sprite message a tool's worker posts to the edit view by serial when
// it has a result (nothing carried); the view hands it to its current tool.
// Beside the ids of ui/sprites/SpriteMessage.h, clear of them.
constexpr int32_t kToolWorkDoneMessage = 10031;

class CTool : public CPreviewObject {
public:
    static constexpr int kDefaultKind = 10000;
    static constexpr int kSelectionKind = 11000;
    static constexpr size_t kTitleUnits = 128;

    CTool() = default;
    ~CTool() override;
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;

    // The sixteen operations, in this order.
    // Paints the published snapshot (nothing when none was published).
    void DrawOverlay(PixelBuffer8& target, uint32_t tick) override;
    virtual int OnButtonDown(int isLeft, int x, int y, uint32_t flags);
    virtual int OnButtonUp(int isLeft, int x, int y, uint32_t flags);
    virtual int OnDoubleClick(int isLeft, int x, int y, uint32_t flags);
    virtual int OnMouseMove(int buttonDown, int lastX, int lastY, int x, int y);
    virtual int OnModifierKey(uint32_t key);
    virtual int OnKey(uint32_t code, int isKeyDown);
    // The busy field; a tool whose algorithm run has not reported back to it
    // is busy too.
    virtual int IsBusy();
    virtual int IsAvailable();
    virtual void Reset();
    // Drops work the tool holds that is no step yet (a crop or transform
    // frame, a polygon being drawn), as if it had never been begun; 1 when
    // there was some.  The undo key asks this before it steps back.
    virtual int DropUnfinished();
    virtual void OnCaptureLost();
    virtual int GetKind();
    virtual int Activate();
    virtual void Deactivate();
    // 0 when the icon is missing or has no pixels; otherwise keeps the id,
    // the icon and the title (cut to 125 units and ".." when too long).
    virtual int CreateOptionsPanel(int toolId, const PixelBuffer8* toolIcon, const char16_t* toolTitle);
    virtual void OnPanelMessage(const SpriteMessage& msg);
    // A worker of the tool has a result (a preview computed off the UI
    // thread): the tool takes it, on the UI thread.  The base does nothing.
    // The worker posts kToolWorkDoneMessage to the view, which calls this.
    virtual void OnWorkDone();
    // The view's zoom or shown part changed while a picture the tool shows
    // in place of a layer was made for the old one (UI thread).  The base
    // does nothing.
    virtual void OnViewMoved();

    // Takes the mouse through the view's window; the tool clears `captured`
    // before it releases it with Captures().Release.
    void CaptureMouse();
    // Gives the held pointer back (a modal box is about to open, or the
    // tool is done with it).
    void ReleasePointer();
    // Canvas-area point to image point and back, through the view's zoom.
    void ViewToImage(SPoint& out, int x, int y) const;
    void ImageToView(SPoint& out, int x, int y) const;
    // The document's canvas width and height, read under its lock; false,
    // and both 0, without a document.
    bool DocumentCanvasSize(int& width, int& height) const;

    // Shared by several tools.  The out mask gets the layer image's size and
    // takes the selection's values at the layer's canvas positions; 0 when it
    // cannot be allocated.
    static int CropSelectionToLayer(const CBVLayer& layer, MaskBuffer8& out, const MaskBuffer8* selection);
    // The layer's pixels at its offset on a transparent image of the canvas
    // size; 0 without a document, for an image that is none of its layers',
    // or when allocation fails.
    int CopyLayerToCanvasImage(const CBVLayer& layer, PixelBuffer16& out) const;
    // Grows the layer to hold every pixel of the canvas image with alpha
    // above 0 and fills it from the canvas image.
    static int GrowLayerToContent(CBVLayer& layer, const PixelBuffer16& canvasImage);
    // A canvas rectangle in the layer's coordinates, cut to the layer.
    static void ClipRectToLayer(Rect& out, const CBVLayer& layer, const Rect& canvasRect);

    // The window point (dx, dy) from the top left of `panel`, where a dialog
    // the panel opens goes; (-1, -1), centred, unless `panel` is this tool's
    // options panel and has a parent.
    SPoint OptionsPanelPoint(const CMessageSprite* panel, int dx, int dy) const;

    // Replaces what DrawOverlay paints, under the view's sprite lock, and
    // marks the overlay for redraw.
    void PublishOverlay(OverlaySnapshot marks);

    // Pictures the overlay stamps (OverlaySnapshot::stamps), at one and at
    // two pixels a unit; made with the options panel and unchanged after.
    std::vector<PixelBuffer8> stamps, denseStamps;

    int busy = 0;
    int captured = 0;
    CSEditView* view = nullptr;
    int toolId = 0;
    const PixelBuffer8* icon = nullptr;
    char16_t title[kTitleUnits] = {};
    std::unique_ptr<CMessageSprite> optionsPanel;

private:
    OverlaySnapshot shown_;  // under the view's sprite lock
};

// One row of the tool table.
struct ToolEntry {
    int id;
    int iconFrame;
    const char16_t* titleKey;
    int column, row;
    const char* logName;  // "Create tools - <name> OK"
    std::unique_ptr<CTool> (*make)();  // builds the tool's singleton
};

// The factory a tool table row names: `&MakeToolOf<CCropTool>`.
template <class T>
std::unique_ptr<CTool> MakeToolOf()
{
    return std::make_unique<T>();
}

// The tools in the order they are built, created and listed
// (editor/tools/table/ToolTable.cpp: one row a tool, naming its factory).
constexpr int kToolCount = 15;
extern const ToolEntry kToolTable[kToolCount];
constexpr int kNoToolId = 99999;
constexpr int kToolIconFrame = 24;
constexpr int kToolListRoom = 32;

// Tool ids.
enum ToolId : int {
    kToolPolygon = 1,
    kToolRectSel = 2,
    kToolColorRange = 4,
    kToolCrop = 5,
    kToolFreeCrop = 6,
    kToolShape = 7,
    kToolRepair = 8,
    kToolRedeye = 9,
    kToolMove = 10,
    kToolTrans = 11,
    kToolText = 12,
    kToolFreeSel = 13,
    kToolRoundSel = 15,
    kToolFreePaint = 16,
    kToolCamera = 17,
};

// Builds the fifteen singletons in table order (once; the program calls it
// at start, before its window exists).  DestroyToolObjects frees them in the
// reverse order, after ReleaseToolPanels.
void ConstructToolObjects();
void DestroyToolObjects();
// The singleton of a tool id, or null (also before ConstructToolObjects).
CTool* ToolById(int id);
// The tool list (empty until CreateTools filled it).
const std::vector<CTool*>& ToolList();
// Loads the icon strip ("toolbar.png") and gives every tool its panel, in
// table order, logging each step through `log`.  1, or 0 at the first
// failure.
int CreateTools(const std::function<void(const std::string&)>& log = {});
// Every listed tool releases its options panel; the list is emptied.
void ReleaseToolPanels();
// 1 when the tool is one of the listed tools.
int IsRegisteredTool(const CTool* tool);
// Tools attached to the view (now or last) forget it: it is going.
void ForgetView(const CSEditView* view);
