#pragma once
// The rows of the layer pane: one 50-px row a layer, the top layer first.
// A row shows the layer's thumbnail on a checkerboard, the eye (dimmed when
// the layer is hidden), and for every layer above the background its blend
// mode with the menu arrow and its opacity bar, then its name.  A click on
// the eye, the blend field or the opacity bar changes that attribute (one
// history step each; a drag along the bar follows the pointer and records
// one step at the release); a click elsewhere makes the row's layer active.
// A row above the background dragged up or down (from anywhere on it but
// the eye and the blend field) moves its layer to the row it is dropped
// on: only that move is recorded, and an opacity the drag began to change
// goes back to what it was.
//
// Threads: the UI thread copies what a row shows into its node (under the
// list's lock) when the rows are refreshed; the render thread draws from
// the nodes only, never from the document.
#include <cstdint>
#include <functional>
#include <string>

#include "core/pixels/PixelBuffer16.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/views/CSTree.h"

class CBVDoc;
class CBVLayer;
class EditHistory;

// One row: what it shows of its layer, copied when the rows are refreshed.
class CLayerNode : public CTreeNode {
public:
    uint32_t layerId = 0;
    PixelBuffer8 thumbnail;
    uint64_t thumbnailBuiltMs = 0;
    uint8_t visible = 1;
    uint8_t opacity = 255;
    uint8_t blendMode = 0;
    bool bottom = false;
    PixelBuffer8 blendText;  // the blend mode's name, rendered (coverage)
};

// Where the parts of a row lie, in list coordinates (row top y, list width w).
struct LayerRowLayout {
    Rect thumbFrame;   // the one-pixel outline around the thumbnail
    Rect eyeBox;
    Rect blendField;   // empty for the bottom layer; the arrow lies right of it
    Rect opacityBar;   // empty for the bottom layer
    SPoint name;
};
LayerRowLayout LayoutLayerRow(int top, int width, bool bottom);
// The opacity a click at x on a bar gives: 0 at its left end, 255 at its right.
int OpacityFromBarPoint(const Rect& bar, int x);
// The width of the filled part of the bar for an opacity.
inline int OpacityFillWidth(int opacity) { return opacity * 93 / 255; }
// The text key of a blend mode's name.
const char16_t* BlendModeNameKey(int code);
// A layer's thumbnail for a canvas of w x h (at most 40 x 40, at least 1 pixel
// a side), the layer over a checkerboard.  Reads the layer under its lock.
bool BuildLayerThumbnail(const CBVLayer& layer, int canvasWidth, int canvasHeight, PixelBuffer8& out);

class CSLayerList : public CFlatSimpleList {
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kBlendMenuId = 100;
    // A row rebuilds its thumbnail at most this often while the layers stay
    // the same (a brush stroke refreshes the pane many times a second).
    static constexpr uint64_t kThumbnailIntervalMs = 300;
    // Hot parts of the hovered row.
    enum HotPart : int { kHotNone = -1, kHotEye = 0, kHotBlend = 1, kHotOpacity = 2 };

    CSLayerList();
    ~CSLayerList() override;

    int OnCreate() override;
    void Release(int flag) override;
    bool DrawsAtDeviceDensity() const override { return false; }
    int DrawRow(int row) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Rebuilds the rows from the document (false without one).  Thumbnails
    // of layers still listed are kept while they are fresh.
    bool Refresh();
    // The hot part of a point of the list (and its row).
    int HotPartAt(int x, int y, int* row) const;
    // The layer of a row (rows run from the top layer down), or null.
    CBVLayer* LayerOfRow(int row) const;

    // The row operations; each records its step and returns 1 when it changed
    // something.
    int ToggleVisibility(int row);
    int SetOpacityFromPoint(int row, int x);
    int SetBlendMode(int row, int code);
    void ShowBlendMenu(int row);

    CBVDoc* document = nullptr;
    EditHistory* history = nullptr;
    // Ends the current tool before a row's attribute changes (set by the page).
    std::function<void()> endTool;
    // Moves the layer at index `from` to index `to` with its history step
    // (set by the page); 1 when it moved.
    std::function<int(int from, int to)> moveLayer;
    // Told the key of every attribute step the rows record (the page traces it).
    std::function<void(const char16_t* key)> stepped;

    // A row dragged this far up or down is being moved; on the opacity bar
    // the pointer must leave the row's half height first.
    static constexpr int kReorderSlop = 5;
    // The clock thumbnails are timed by (milliseconds; tests set their own).
    std::function<uint64_t()> clock;
    PixelBuffer8 eyeImage, arrowImage;
    COwnedMenu blendMenu;
    int hotPart = kHotNone;
    int blendMenuRow = -1;
    // Long names show in full in a tip (the reduced edition shows none).
    bool nameTips = true;
    // Thumbnails built so far (for tests: how often the throttle let one through).
    int thumbnailBuilds = 0;

private:
    enum class Press { None, Opacity, Row };
    // Sets a row's opacity from a point of its bar without a step.
    bool ApplyOpacity(int row, int x);
    // Ends a press that captured the pointer (the hover keeps it while the
    // pointer stays on the list).
    void EndPress(int x, int y);
    Press press_ = Press::None;
    int pressRow_ = -1;
    SPoint pressAt_;
    uint8_t opacityBefore_ = 255;
    bool moving_ = false;
    void Step(const char16_t* key);
    int lastTipRow_ = -1;
};
