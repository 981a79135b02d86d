#pragma once
// The toolkit's scrolling list and grid: a vertical stack or a grid of
// cells, each a picture with a one-line label, a selection flag and a hover
// glow.  Four view modes; vertical scrolling by the embedded scroll bar, the
// wheel and dragging; selection by click, Shift, Ctrl, a rubber band and the
// keys; items glide to new places when the layout changes.  The input parent
// hears SPM_LIST_SELCHANGE and SPM_LIST_ACTIVATE (wParam the index, lParam the
// item's serial; SPM_LIST_HOVER to itself likewise).  A right click selects the
// item under it and opens the list's context menu, when the list has one; a
// press on a selected item that moves drags the items out, when the list
// can drag them.
//
// Threads: Draw runs on the render thread under the window's lock, handlers
// on the UI thread.  The item vector changes under the sprite's lock; item
// icons are read under the two thumbnail-loader locks (taken after the
// sprite's lock).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "ui/sprites/CMoveOverSprite.h"
#include "ui/controls/COwnedMenu.h"
#include "ui/controls/CSMenu.h"
#include "ui/controls/CSScrollBar.h"

// View modes.
enum : int {
    kListViewRows = 1,
    kListViewTiles = 2,
    kListViewThumbnails = 3,
    kListViewLarge = 4,
};

// Selection modes of CListSprite::SelectItem.
enum : int {
    kSelectOnly = 0,
    kSelectExtend = 1,
    kSelectToggle = 2,
    kSelectAgain = 3,
};

// Label order: ordinal after folding A-Z to a-z.  <0, 0 or >0.
int CompareLabels(const std::u16string& a, const std::u16string& b);

// A placeholder scaled for one view mode and density, kept by the list that
// owns the placeholder: every item still waiting for its picture copies it
// instead of scaling the placeholder again.  Used under the list's lock.
struct ScaledPlaceholder {
    const PixelBuffer8* from = nullptr;
    int size = 0, density = 1;
    bool square = false;
    PixelBuffer8 picture;
};

class CListItem {
public:
    CListItem();
    virtual ~CListItem();
    CListItem(const CListItem&) = delete;
    CListItem& operator=(const CListItem&) = delete;

    // Release hook called before the item is deleted.
    virtual void Clear() {}
    // The picture scaled for a view mode: the icon (or, while it is empty,
    // the placeholder) with its longer side made `size`, never enlarged;
    // with `square` a larger picture is cut to its centred square first.
    // Cached while the size stays.  Null when there is nothing to show.
    // With a density above 1 the picture comes at that many pixels a unit
    // (its size in units as at density 1): made from the icon's own pixels
    // where it has them, from the dense placeholder, else enlarged.
    virtual PixelBuffer8* GetScaledImage(int size, bool square, int density = 1);
    // Frees the label and the scaled picture (made again on demand).
    void FreeImages();

    // The item's serial in the live registry: messages name items by it
    // (CListSprite::ItemOfSerial finds the item while it lives).
    const uint32_t serial;
    std::u16string text;  // the label, in full (tips show all of it)
    PixelBuffer8 icon;
    const PixelBuffer8* placeholder = nullptr;  // shared, not owned
    // The placeholder at the list's density (null: the one above enlarged).
    const PixelBuffer8* densePlaceholder = nullptr;
    // The list's scaled placeholder, shared, not owned (null: none kept).
    ScaledPlaceholder* placeholderScaled = nullptr;
    PixelBuffer8 scaled;
    int scaledFor = 0, scaledDensity = 1;  // what `scaled` was made for
    PixelBuffer8 label;  // coverage of the rendered text, at the list's density
    int selected = 0;
    int labelCut = 0;
    int changed = 1;
    SPoint target{-100, -100};
    SPoint current{-100, -100};
    SPoint size{100, 100};
    uint8_t hover = 0;
    int drawn = 0;
    int32_t value = 0;
};

class CListSprite : public CMoveOverSprite {
public:
    CListSprite();
    ~CListSprite() override;

    int OnCreate() override;
    void SetPosition(int x, int y, int width, int height) override;
    // Lists draw at device pixels: pictures, labels and backgrounds come at
    // the window's density while cells and hit tests stay in units.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Draw(uint32_t tick) override;
    void Release(int freeAll) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnRButtonDown(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int CanFocus() override { return 1; }
    void OnCaptureReleased() override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // (text, icon or null, value) -> index, or -1.  Does not lay out.
    virtual int AddItem(std::u16string_view text, const PixelBuffer8* icon, int32_t value);
    // Orders the items (by label here) and lays them out at once.
    virtual void SortItems();
    virtual int DrawItem(int index);
    virtual CListItem* CreateItem();
    // Moves the items toward their places; the number still moving.
    virtual int AnimateLayout();
    virtual void DrawItemLabel(int index, const Rect& cell, const Rect& picture);
    // The list's background in the buffer rows [top, bottom).
    virtual void DrawBackgroundRows(int top, int bottom);
    // How many buffer rows at the bottom of the background stay in place
    // while the items move (a picture pinned to the corner); a scrolled frame
    // draws them again.
    virtual int PinnedBackgroundRows() const { return 0; }
    // Fills the emptied context menu before each popup; its commands come
    // back to the list as SPM_MENU_COMMAND.  A plain list adds nothing and
    // so shows no menu.
    virtual void BuildContextMenu(CSMenu& menu);
    // An item the last frame drew has left the view (its pictures are
    // freed).  Under the lock.
    virtual void OnItemLeftView(CListItem&) {}
    // Drags the selected items out of the list.  1 when a drag ran (the
    // press then ends), 0 when there was nothing to drag.
    virtual int StartItemDrag();

    void DeleteAllItems();
    void SetViewMode(int mode);
    void LayoutItems(bool snap);
    int GetFirstSelected();
    CListItem* GetNextSelectedItem(const CListItem* item);
    void SelectItem(int index, int mode);
    void SelectInRect(const Rect& band);
    int ItemFromPoint(int x, int y);
    void EnsureVisible(int index);
    void UpdateScrollBar();
    size_t ItemCount();
    CListItem* ItemAt(int index);
    // The item of a serial from a list message, while it is still in this
    // list; null otherwise.
    CListItem* ItemOfSerial(intptr_t itemSerial);

    // Cell size and picture size of a view mode (list width for rows).
    static void CellSizeOfMode(int mode, int listWidth, int* w, int* h);
    static int PictureSizeOfMode(int mode);

    std::vector<CListItem*> items;
    int viewMode = kListViewThumbnails;
    int contentHeight = 0;
    int columns = 1;
    int itemWidth = 110, itemHeight = 130;
    PixelBuffer8 selectionBack;
    PixelBuffer8 hoverBack;
    int scrollY = 0;
    CSScrollBar scrollBar;  // vertical bar on the right, id 1
    int labelInset = 0;
    int animate = 1;
    int hotIndex = -1;
    int pressState = 0;
    SPoint pressPoint;
    Rect band;
    int pressScroll = 0;
    COwnedMenu contextMenu;  // a top-level popup of the window while it is open

protected:
    // Label colour and the grey used by subclasses: 234 selected, 183 not.
    static int LabelGrey(const CListItem& item) { return item.selected ? 234 : 183; }
    // Paints a rendered label at (x, y) of the back buffer in grey g, cut by
    // hand with two marks when it reaches right - 8 units; x, y and right
    // are back-buffer pixels (units x density).
    void PaintLabel(const PixelBuffer8& label, int x, int y, int right, int grey);
    // The cell of an item in the sprite's units.
    Rect CellRect(const CListItem& item) const;
    // Pixels of the back buffer a unit (1 unless the list draws dense).
    int Dens() const { return density > 1 ? density : 1; }
    int ViewHeight() const { return Height(); }
    bool OverScrollBar(int x, int y);
    void StepHoverFade(CListItem& item, bool hot);
    int BuildItemBackgrounds();
    void ClampScroll();
    void SetHotIndex(int index, int x, int y);
    // Empties and refills the context menu and pops it up at (x, y),
    // downward and rightward; 0 when it has no items.
    int PopupContextMenu(int x, int y);
    // Items leave the list (or it is reordered wholesale): the frame's notes
    // of drawn and fading items are dropped.  Under the lock.
    void ForgetShownItems();
    // The item of a serial while it is in the list, else null.  Under the
    // lock.
    CListItem* FindItemOfSerial(uint32_t itemSerial) const;

    // A frame looks at the items in view, the items the last frame drew and
    // the items whose hover light still fades, never at every item of a
    // long list.  Under the lock.
    std::vector<CListItem*> shownItems;
    std::vector<CListItem*> fadingItems;
    // Set by LayoutItems until every item stands at its place (a frame walks
    // the items to move them only while it is set); how many items that
    // layout placed.
    bool layoutMoving = true;
    size_t laidOut = 0;
    // Set with scrollY by the wheel and the scroll bar (under the lock): the
    // next frame moves what it drew instead of drawing it all again.
    bool scrollDirty = false;

private:
    // The index range [first, last) of the items whose cells may meet the
    // view, when every item stands at its laid-out place; false otherwise.
    bool ItemsInView(size_t* first, size_t* last) const;
    bool CellOutOfView(const Rect& cell) const;
    // Moves the drawn rows with the view and draws the background of the
    // rows that need drawing again into `redraw` (buffer rows [top, bottom),
    // apart and in order, empty ones at the end); false when the buffer holds no whole drawing of the list to
    // move (the frame then draws it all).
    bool MoveDrawnRows(int (&redraw)[3][2]);

    // What the buffer holds after a frame: the whole list drawn at
    // `drawnScrollY` into this block of this size, while `drawnWhole`.
    bool drawnWhole = false;
    int drawnScrollY = 0;
    const void* drawnPixels = nullptr;
    int drawnWidth = 0, drawnHeight = 0;
};
