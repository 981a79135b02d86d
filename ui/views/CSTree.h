#pragma once
// The tree control: one 20-px row for every visible node of a CTreeNode tree
// (the root's children and, recursively, the children of expanded nodes),
// indented by depth, with expand buttons that fade in with the hover, an
// optional icon and the node's text.  It scrolls with its own scroll bar, the
// wheel and by dragging, keeps one selected row under a band that glides to a
// new selection, and reports to its input parent by sprite messages.
//
// The tree never owns its nodes: the owner builds them, calls SetRoot, and
// calls RebuildRows after every change (also after SPM_TREE_EXPAND).  Rows
// remember each node's serial; the render thread draws a row only while its
// node is alive, so a node deleted before the rebuild is skipped, never read.
//
// Messages to the input parent (sender the tree, except SPM_TREE_BACK):
//   SPM_TREE_EXPAND     wParam row, lParam the node's serial
//   SPM_TREE_SELCHANGE  wParam row or -1, lParam the node's serial or 0
//   SPM_TREE_BACK       Backspace, no parameters
//   SPM_TREE_DBLCLK     wParam row, lParam the node's serial
// The owner turns a serial back into its node with CTreeNode::FromSerial,
// which gives null for a node deleted since the message was posted.
#include <cstdint>
#include <vector>

#include "core/pixels/ImageList.h"
#include "ui/sprites/CMoveOverSprite.h"
#include "ui/controls/CSScrollBar.h"
#include "ui/views/CTreeNode.h"

// The code a tree offers its input parent with OnChildNotify before taking a
// press on a row: a = row, b = x + 65536 x the y offset inside the row.
constexpr int kTreeRowPressNotify = 881;

struct TreeRow {
    CTreeNode* node = nullptr;
    int64_t nodeSerial = 0;  // the node is followed only while this is alive
    int depth = 0;
    int buttonEnd = 0;  // where the expand button ends
    int rowLeft = 0;    // where the clickable part begins
    int textFits = 1;   // 0 when the hovered row's text ran into the right edge
    int textX = 0;
    int textY = 0;
    // Taken from the node when the rows are built (the render thread never
    // walks the owner's nodes).
    int hasChildren = 0;
    int expanded = 0;
    PixelBuffer8* icon = nullptr;
};

class CSTree : public CMoveOverSprite {
public:
    CSTree();
    ~CSTree() override;

    void SetPosition(int x, int y, int width, int height) override;
    int OnCreate() override;
    // Trees draw at device pixels: rows, indents and hit tests stay in units,
    // texts and icons come at the window's density.  A subclass that paints
    // rows of its own in units says false.
    bool DrawsAtDeviceDensity() const override { return true; }
    int Draw(uint32_t tick) override;
    void Release(int flag) override;
    int OnMouseWheel(int x, int y, int delta) override;
    int OnMouseMove(int x, int y, uint32_t flags) override;
    int OnLButtonDown(int x, int y, uint32_t flags) override;
    int OnLButtonUp(int x, int y, uint32_t flags) override;
    int OnLButtonDblClk(int x, int y, uint32_t flags) override;
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags) override;
    int CanFocus() override { return 1; }
    void OnCaptureReleased() override;
    int OnSetCursor(int x, int y) override;
    int OnSpriteMessage(const SpriteMessage& msg) override;

    // Subclasses draw badges or check marks of a row (top in units, in the
    // view; the buffer holds Dens() pixels a unit).  Called on the render
    // thread with the tree's lock held.
    virtual void DrawRowExtra(int row, int top);
    // Draws one row; nonzero when the row lies below the view.
    virtual int DrawRow(int row);

    // Shows the descendants of node (may be null); the selection is cleared.
    void SetRoot(CTreeNode* node);
    void RebuildRows();
    void UpdateScrollBar();
    // Row under a point of the tree, or -1.
    int RowFromPoint(int x, int y);
    void ToggleExpand(int row);
    void SelectRow(int row, int scrollIntoView, int fromOld);
    void SelectNode(const CTreeNode* node, int scrollIntoView);
    // The selected row's node, or null (a selection past the rows is cleared).
    CTreeNode* GetSelectedNode();
    void EnsureVisible(int row);
    // Adds amount to the colour of the view's rows y - scrollY to
    // y - scrollY + height (content coordinates in units), making them opaque.
    void BrightenBand(int y, int amount, int height);
    // Row icons and expand buttons come from strips: with the same strip at
    // the tree's density registered here, a dense tree draws a unit cell's
    // dense twin (dense cell k is the twin of unit cell firstCell + k; both
    // strips outlive the tree).  Other icons are enlarged.
    void AddDenseIconStrip(const ImageList* unit, const ImageList* dense, int firstCell = 0);
    // Pixels of the back buffer a unit (1 unless the tree draws dense).
    int Dens() const { return density > 1 ? density : 1; }

    int RowCount() const;
    // The live node shown by a row, or null.
    CTreeNode* NodeOfRow(int row) const;
    // A copy of a row record (an empty record for a bad row).
    TreeRow RowAt(int row) const;

    CTreeNode* root = nullptr;  // not owned
    std::vector<TreeRow> rows;  // guarded by the sprite's lock
    PixelBuffer8* expandedIcon = nullptr;
    PixelBuffer8* collapsedIcon = nullptr;
    int clickWave = 1;
    int scrollY = 0;
    int rowHeight = 20;
    int selectedRow = -1;
    int barY = 0;
    int barStartY = 0;
    int hotRow = -1;
    int hotButtonRow = -1;
    int showSelection = 1;
    CSScrollBar scrollBar;
    int pressScroll = 0;
    SPoint pressPoint;
    int pressed = 0;

protected:
    // Appends rows for the visible descendants of node (lock held).
    void AddRows(CTreeNode* node);
    // Sets where a row's expand button lies (rowLeft, buttonEnd, in units)
    // from its depth, its children and the button icons: a row has them from
    // the moment it is built, so a click that comes before the row is drawn
    // finds the button where it will be drawn.  A list that draws its rows
    // its own way places them its own way.
    virtual void PlaceButton(TreeRow& r) const;
    // Clears the selection without moving the view (lock held); true when
    // there was one to clear or showSelection is off.
    bool ClearSelectionLocked();
    int ContentHeight() const { return static_cast<int>(rows.size()) * rowHeight; }
    bool OverScrollBar(int x, int y) const;
    void UpdateHover(int x, int y);
    // A row icon as the buffer takes it: itself at density 1, else its dense
    // twin from a registered strip or, failing that, `scratch` enlarged.
    const PixelBuffer8* IconToDraw(const PixelBuffer8* icon, PixelBuffer8& scratch) const;

    struct DenseStrip {
        const ImageList* unit;
        const ImageList* dense;
        int firstCell;
    };
    std::vector<DenseStrip> denseIconStrips_;

private:
    std::u16string tipText_;
};

// A one-level list: items are nodes of a built-in root that the list owns.
class CFlatSimpleList : public CSTree {
public:
    CFlatSimpleList();
    ~CFlatSimpleList() override;

    int Draw(uint32_t tick) override;
    // Appends an item (depth 0); its index, or 0 when it cannot be made.
    int AddItem(std::u16string_view text, PixelBuffer8* icon);
    void DeleteAllItems();
    // The selected item's position among the items, or -1.
    int SelectedItemIndex();

    CTreeNode items;  // the built-in root
};
