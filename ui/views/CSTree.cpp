/*
 * Shows a tree of nodes as a scrolling column of rows, and a framed flat list built on the same
 * drawing. AddRows flattens the expanded nodes into `rows`, and hit testing, selection and drawing
 * all work on row indexes into it. A row keeps its node's serial, and FromSerial turns that back
 * into the node or null, so a deleted node is noticed. Rows, scroll offset and selection are
 * shared under `lock`, which nested calls take again. Input handlers change that state and set
 * wholeDirty; the next Draw repaints the buffer. Positions are in units; only painting multiplies
 * by the density.
 */
#include "ui/views/CSTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/window/VirtualKeys.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr int kBarWidth = 17;
// The comparison is inclusive: at a height of exactly 32 the bar stays hidden.
constexpr int kBarMinViewHeight = 32;  // a view this low or lower never shows its bar
constexpr int kIndent = 12;
// Stands in for the button's width while the expand and collapse icons are not loaded.
constexpr int kNoButtonWidth = 16;
// A release less than this far from the press on both axes counts as a click.
constexpr int kDragSlop = 5;

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

}  // namespace

CSTree::CSTree() = default;

CSTree::~CSTree()
{
    CriticalLock g(lock);
    rows.clear();
}

int CSTree::OnCreate()
{
    // The size is a placeholder; SetPosition moves the bar to the right edge and UpdateScrollBar
    // decides whether it shows.
    if (!scrollBar.Create(this, window, 9, 2, Rect(0, 0, kBarWidth, 100))) return 0;
    scrollBar.Show(false);
    AddChild(&scrollBar);
    CUIPainter& painter = UIResource().Painter();
    // Until these are set PlaceButton reserves a fixed width instead, which is why DrawRow places
    // the button again.
    expandedIcon = painter.controlStrip.Get(CUIPainter::kCellExpanded);
    collapsedIcon = painter.controlStrip.Get(CUIPainter::kCellCollapsed);
    // The shared strip's cells at the tree's density.
    if (density > 1) AddDenseIconStrip(&painter.Shared(1).controlStrip, &painter.Shared(density).controlStrip);
    return 1;
}

// Keeps the two pointers, not copies, so both strips must outlive their use here. Unit cell i has
// its twin at dense cell i - firstCell: with firstCell 4, unit cell 6 is drawn from dense cell 2.
void CSTree::AddDenseIconStrip(const ImageList* unit, const ImageList* dense, int firstCell)
{
    if (!unit || !dense) return;
    CriticalLock g(lock);
    denseIconStrips_.push_back({unit, dense, firstCell});
}

// Finds the icon by its address in the unit strips. The result may point into `scratch`, so the
// caller keeps that alive while drawing, and it is null when enlarging fails.
const PixelBuffer8* CSTree::IconToDraw(const PixelBuffer8* icon, PixelBuffer8& scratch) const
{
    const int d = Dens();
    if (d == 1 || !icon || !icon->pixels) return icon;
    for (const DenseStrip& strip : denseIconStrips_)
        for (int i = 0; i < strip.unit->Count(); ++i) {
            if (strip.unit->Get(i) != icon) continue;
            const PixelBuffer8* twin = strip.dense->Get(i - strip.firstCell);
            // Only an exact multiple will do: a 16x16 icon at density 2 needs a 32x32 twin, else
            // the icon is enlarged.
            if (twin && twin->width == icon->width * d && twin->height == icon->height * d) return twin;
        }
    return EnlargeImage(*icon, d, scratch) ? &scratch : nullptr;
}

void CSTree::SetPosition(int x, int y, int width, int height)
{
    CSprite::SetPosition(x, y, width, height);
    scrollBar.SetPosition(width - kBarWidth, 0, kBarWidth, height);
    // The view height may have changed, so the scroll range and offset are worked out again.
    UpdateScrollBar();
}

void CSTree::Release(int flag)
{
    CSprite::Release(flag);
    CriticalLock g(lock);
    rows.clear();
}

// ------------------------------------------------------------------- rows

void CSTree::AddRows(CTreeNode* node)
{
    // The root has no row of its own and counts as expanded whatever its flag says. Under a
    // collapsed node the children give up their text images, which are rendered again when they
    // are next listed.
    if (node != root && !node->expanded) {
        for (CTreeNode* child : node->children) child->FreeTextImages();
        return;
    }
    for (CTreeNode* child : node->children) {
        if (!child) continue;
        if (!child->HasTextImageAt(Dens())) {
            PixelBuffer8 image;
            if (!UIResource().Painter().RenderText(child->text, image, {}, 0, 0, nullptr, Dens()))
                continue;  // no row, nor for its subtree
            child->SetTextImage(std::move(image), Dens());
        }
        TreeRow row;
        row.node = child;
        row.nodeSerial = child->Serial();
        row.depth = child->GetDepth();
        row.hasChildren = child->children.empty() ? 0 : 1;
        row.expanded = child->expanded ? 1 : 0;
        row.icon = child->icon;
        PlaceButton(row);
        rows.push_back(row);
        AddRows(child);
    }
}

// Returns true when the caller must report the change, which it does after leaving the lock. With
// showSelection off it reports even if nothing was selected, matching SelectRow.
bool CSTree::ClearSelectionLocked()
{
    if (selectedRow == -1 && showSelection) return false;
    // Must come before selectedRow is reset, as it uses the old row. The next Draw then moves the
    // band to -rowHeight, just above the content.
    barStartY = barY = rowHeight * selectedRow;
    selectedRow = -1;
    wholeDirty = 1;
    return true;
}

void CSTree::SetRoot(CTreeNode* node)
{
    bool cleared;
    {
        CriticalLock g(lock);
        root = node;
        rows.clear();
        if (node) AddRows(node);
        hotRow = hotButtonRow = -1;
        wholeDirty = 1;
        cleared = ClearSelectionLocked();
    }
    // The bar is brought up to date before the parent hears of the change, so a handler finds
    // consistent scroll state.
    UpdateScrollBar();
    if (!cleared) return;
    NotifyParent(SPM_TREE_SELCHANGE, -1, 0);
    // Row -1 is never in view, so this scrolls to the top.
    EnsureVisible(-1);
}

// Needed after nodes were added, removed, expanded or collapsed. The selection stays at its row
// index and does not follow the node; an index past the end is dropped later by GetSelectedNode
// and ignored by OnKeyDown.
void CSTree::RebuildRows()
{
    {
        CriticalLock g(lock);
        rows.clear();
        if (root) AddRows(root);
        const int n = static_cast<int>(rows.size());
        if (hotRow >= n) hotRow = -1;
        if (hotButtonRow >= n) hotButtonRow = -1;
        wholeDirty = 1;
    }
    UpdateScrollBar();
}

int CSTree::RowCount() const
{
    CriticalLock g(lock);
    return static_cast<int>(rows.size());
}

// Returns a copy, so the result stays usable after the lock is released. A bad row gives a default
// TreeRow, whose serial NodeOfRow tests for zero.
TreeRow CSTree::RowAt(int row) const
{
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size())) return {};
    return rows[size_t(row)];
}

CTreeNode* CSTree::NodeOfRow(int row) const
{
    const TreeRow r = RowAt(row);
    return r.nodeSerial ? CTreeNode::FromSerial(r.nodeSerial) : nullptr;
}

// -------------------------------------------------------------- scrolling

void CSTree::UpdateScrollBar()
{
    const int view = Height();
    if (view <= kBarMinViewHeight) {
        if (scrollBar.visible) scrollBar.Show(false);
        return;
    }
    int content, position;
    {
        CriticalLock g(lock);
        content = ContentHeight();
        // With a content height of 500 and a view of 200 the offset ends at 300; content shorter
        // than the view gives 0.
        scrollY = std::max(0, std::min(scrollY, content - view));
        position = scrollY;
    }
    if (view < content) {
        if (!scrollBar.visible) scrollBar.Show(true);
    } else if (scrollBar.visible) {
        scrollBar.Show(false);
        // The strip the bar covered has to be repainted with the tree.
        InvalidateRect(scrollBar.GetRect());
    }
    scrollBar.rangeMin = 0;
    scrollBar.rangeMax = content;
    scrollBar.page = view;
    scrollBar.position = position;
    scrollBar.wholeDirty = 1;
}

// Leaves the offset alone when the whole row is in view, else puts the row's top at mid-view where
// the content allows. With 20-unit rows, a view of 200 and content of 1000, row 30 gives 600 - 100
// = 500.
void CSTree::EnsureVisible(int row)
{
    const int view = Height();
    {
        CriticalLock g(lock);
        const int top = row * rowHeight - scrollY;
        if (row >= 0 && top >= 0 && top + rowHeight <= view) return;
        scrollY = std::max(0, std::min(row * rowHeight - view / 2, ContentHeight() - view));
        wholeDirty = 1;
    }
    UpdateScrollBar();
}

int CSTree::OnMouseWheel(int, int, int delta)
{
    const int view = Height();
    {
        CriticalLock g(lock);
        if (!backBuffer.pixels) return 1;
        // The delta is used directly as units, so a positive one moves towards the top.
        scrollY = std::max(0, std::min(scrollY - delta, ContentHeight() - view));
        wholeDirty = 1;
    }
    UpdateScrollBar();
    return 1;
}

int CSTree::OnSpriteMessage(const SpriteMessage& msg)
{
    // The serial is compared as well as the address, so a message from an earlier sprite at the
    // same address is not taken for the bar's.
    const bool fromBar = msg.sender == &scrollBar && msg.senderSerial == scrollBar.serial;
    if (fromBar && (msg.id == SPM_SCROLL_BACK || msg.id == SPM_SCROLL_FORWARD || msg.id == SPM_SCROLL_POSITION)) {
        const int view = Height();
        const int barPosition = scrollBar.position;
        {
            CriticalLock g(lock);
            // A quarter row a step. It may pass either end: from 2 a step of 5 back gives -3,
            // which UpdateScrollBar turns into 0.
            const int step = rowHeight / 4;
            if (msg.id == SPM_SCROLL_BACK && scrollY > 0) scrollY -= step;
            if (msg.id == SPM_SCROLL_FORWARD && scrollY < ContentHeight() - view) scrollY += step;
            if (msg.id == SPM_SCROLL_POSITION) scrollY = barPosition;
            wholeDirty = 1;
        }
        UpdateScrollBar();
    }
    return CMoveOverSprite::OnSpriteMessage(msg);
}

// -------------------------------------------------------------- selection

int CSTree::RowFromPoint(int x, int y)
{
    CriticalLock g(lock);
    const int contentY = y + scrollY;
    // The negative test comes before the division, which rounds towards zero and would put -5 in
    // row 0.
    if (contentY < 0 || rowHeight <= 0) return -1;
    const int row = contentY / rowHeight;
    if (row >= static_cast<int>(rows.size())) return -1;
    if (x < rows[size_t(row)].rowLeft) return -1;
    return row;
}

// Sets the clickable left edge and the end of the button. DrawRow and UpdateHover take buttonEnd >
// rowLeft as the sign that there is a button. With 9-unit icons at depth 2, a row with children
// gets 24 and 34, and a leaf gets 33 for both.
void CSTree::PlaceButton(TreeRow& r) const
{
    int x = r.depth * kIndent;
    r.rowLeft = x;
    if (!expandedIcon || !collapsedIcon) {
        x += kNoButtonWidth;
        r.rowLeft = x;
    } else if (!r.hasChildren) {
        x += expandedIcon->width;  // the empty button area is not clickable
        r.rowLeft = x;
    } else {
        x += (r.expanded ? expandedIcon : collapsedIcon)->width + 1;
    }
    r.buttonEnd = x;
}

// Flips the node and its row's button only. Rows for the children appear or go at the next
// RebuildRows, which the receiver of SPM_TREE_EXPAND is expected to trigger.
void CSTree::ToggleExpand(int row)
{
    int64_t serial;
    {
        CriticalLock g(lock);
        if (row < 0 || row >= static_cast<int>(rows.size())) return;
        TreeRow& r = rows[size_t(row)];
        CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
        if (!node) return;
        node->expanded = node->expanded ? 0 : 1;
        r.expanded = node->expanded;
        // The two icons may differ in width, which moves the end of the button.
        PlaceButton(r);
        serial = r.nodeSerial;
        wholeDirty = 1;
    }
    NotifyParent(SPM_TREE_EXPAND, row, static_cast<intptr_t>(serial));
}

// Row -1 clears the selection. With fromOld set the band glides from the old row, else it starts
// at the new one. Choosing the selected row again does nothing while showSelection is on; with it
// off each call reports.
void CSTree::SelectRow(int row, int scrollIntoView, int fromOld)
{
    int64_t serial = 0;
    {
        CriticalLock g(lock);
        if (row == selectedRow && showSelection) return;
        if (row < -1 || row >= static_cast<int>(rows.size())) return;
        // Draw halves the rest of the way each frame. From row 2 to row 5 with 20-unit rows, barY
        // runs 40, 70, 85, 92, 96, 98, 99, 100.
        barStartY = barY = rowHeight * (fromOld ? selectedRow : row);
        selectedRow = row;
        if (row >= 0) serial = rows[size_t(row)].nodeSerial;
        wholeDirty = 1;
    }
    NotifyParent(SPM_TREE_SELCHANGE, row, static_cast<intptr_t>(serial));
    if (scrollIntoView) EnsureVisible(row);
}

// A null node, or one without a row because a parent is collapsed, clears the selection.
void CSTree::SelectNode(const CTreeNode* node, int scrollIntoView)
{
    int found = -1;
    bool cleared = false;
    {
        CriticalLock g(lock);
        if (node) {
            // By serial: a new node at a deleted node's address is not that node.
            const int64_t serial = node->Serial();
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].nodeSerial == serial) {
                    found = static_cast<int>(i);
                    break;
                }
            }
        }
        if (found < 0) cleared = ClearSelectionLocked();
    }
    if (found >= 0) {
        // Called after the lock is released, so the parent is notified outside it; SelectRow
        // checks the range again.
        SelectRow(found, scrollIntoView, 1);
    } else if (cleared) {
        NotifyParent(SPM_TREE_SELCHANGE, -1, 0);
    }
}

// Not a plain getter: an index left past the end by a rebuild is dropped here and the parent is
// told. A row whose node was deleted gives null but stays selected.
CTreeNode* CSTree::GetSelectedNode()
{
    {
        CriticalLock g(lock);
        if (selectedRow < 0) return nullptr;
        if (selectedRow < static_cast<int>(rows.size())) return CTreeNode::FromSerial(rows[size_t(selectedRow)].nodeSerial);
        selectedRow = -1;
        wholeDirty = 1;
    }
    NotifyParent(SPM_TREE_SELCHANGE, -1, 0);
    return nullptr;
}

int CSTree::OnKeyDown(uint32_t key, int, uint32_t)
{
    int target;
    {
        CriticalLock g(lock);
        const int n = static_cast<int>(rows.size());
        if (n == 0) return 0;
        // A stale index counts as no selection; -1 then makes Down go to the first row and Up to
        // the last.
        const int sel = selectedRow < n ? selectedRow : -1;
        const int page = rowHeight > 0 ? Height() / rowHeight : 1;
        const bool canExpand = sel >= 0 && rows[size_t(sel)].hasChildren;
        switch (key) {
        case VK_BACK:
            if (parent && (parent->kind & SPK_INPUT) && IsSpriteAlive(parent))
                static_cast<CMessageSprite*>(parent)->PostSpriteMessage(SPM_TREE_BACK, 0, 0, nullptr);
            return 1;
        case VK_PRIOR: target = std::max(0, sel - page); break;
        case VK_NEXT: target = std::min(n - 1, sel + page); break;
        case VK_HOME: target = 0; break;
        case VK_END: target = n - 1; break;
        // The arrows wrap round at both ends, while the page keys stop there.
        case VK_UP: target = sel <= 0 ? n - 1 : sel - 1; break;
        case VK_DOWN: target = sel >= n - 1 ? 0 : sel + 1; break;
        case VK_ADD:
        case VK_OEM_PLUS:
            // ToggleExpand takes the same lock again, so the lock has to be re-entrant.
            if (canExpand && !rows[size_t(sel)].expanded) ToggleExpand(sel);
            return 1;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            if (canExpand && rows[size_t(sel)].expanded) ToggleExpand(sel);
            return 1;
        default: return 0;
        }
    }
    SelectRow(target, 1, 1);
    return 1;
}

// ------------------------------------------------------------------ mouse

bool CSTree::OverScrollBar(int x, int y) const
{
    return scrollBar.visible && scrollBar.GetRect().Contains(x, y);
}

// Finds the row and button under the pointer, and shows the full text as a tip when the row's text
// is cut. The textFits, textX and textY it reads were stored by the last DrawRow.
void CSTree::UpdateHover(int x, int y)
{
    const int row = RowFromPoint(x, y);
    bool showTip = false;
    SPoint tipAt;
    {
        CriticalLock g(lock);
        int buttonRow = -1;
        if (row >= 0) {
            const TreeRow& r = rows[size_t(row)];
            if (r.rowLeft < x && x < r.buttonEnd) buttonRow = row;
            if (!r.textFits) {
                if (CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial)) {
                    showTip = true;
                    // Kept in a member because the window is given its characters after the lock
                    // and the node are out of reach.
                    tipText_ = node->text;
                    tipAt = {r.textX - 4, r.textY - 4};
                }
            }
        }
        if (row != hotRow || buttonRow != hotButtonRow) wholeDirty = 1;
        hotRow = row;
        hotButtonRow = buttonRow;
    }
    if (!window) return;
    if (showTip) {
        const SPoint p = PointToWindow(tipAt);
        window->ShowControlTip(tipText_.c_str(), p.x, p.y);
    } else {
        window->HideControlTip();
    }
}

int CSTree::OnMouseMove(int x, int y, uint32_t flags)
{
    if (pressed) {
        // Drag scrolling keeps the capture wherever the pointer goes.
        {
            CriticalLock g(lock);
            // The content follows the pointer: pressed at y 100 with offset 40, a move to y 70
            // gives 70. The hover is not updated during a drag, so the pressed row stays the hot
            // one.
            scrollY = pressScroll + pressPoint.y - y;
            wholeDirty = 1;
        }
        UpdateScrollBar();
        return 1;
    }
    CMoveOverSprite::OnMouseMove(x, y, flags);
    if (OverScrollBar(x, y)) return 1;
    if (hovered) {
        // Must precede OnSetCursor, which chooses the cursor from the hot rows.
        UpdateHover(x, y);
        OnSetCursor(x, y);
        return 1;
    }
    {
        CriticalLock g(lock);
        if (hotRow != -1 || hotButtonRow != -1) wholeDirty = 1;
        hotRow = hotButtonRow = -1;
    }
    if (window) window->HideControlTip();
    return 1;
}

int CSTree::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (OverScrollBar(x, y)) {
        // A bar holding the capture hears the press itself.
        if (!(flags & kCapturedFlag)) return CMessageSprite::OnLButtonDown(x, y, flags);
        // While the tree has the capture it receives presses meant for the bar, and passes them on
        // in the bar's coordinates.
        if (window && !window->Captures().Has(&scrollBar)) {
            const Rect b = scrollBar.GetRect();
            return scrollBar.OnLButtonDown(x - b.left, y - b.top, flags);
        }
        return 1;
    }
    // Makes the pressed row hot now, as OnLButtonUp acts on the hot row and not on the release
    // point.
    UpdateHover(x, y);
    const int row = RowFromPoint(x, y);
    int taken = 0;
    if (row >= 0 && parent && (parent->kind & SPK_INPUT) && IsSpriteAlive(parent)) {
        int offset;
        {
            CriticalLock g(lock);
            offset = y + scrollY - row * rowHeight;
        }
        // The parent may claim the press by returning nonzero; then no click or drag starts. x and
        // the offset within the row share one value: x 30 and offset 7 give 30 + 458752 = 458782.
        taken = static_cast<CMessageSprite*>(parent)->OnChildNotify(kTreeRowPressNotify, row, x + 65536 * offset);
    }
    if (!taken) {
        {
            CriticalLock g(lock);
            pressPoint = {x, y};
            pressScroll = scrollY;
        }
        pressed = 1;
        if (window) window->CaptureControl(this, true);
    }
    if (!(flags & kCapturedFlag)) CMessageSprite::OnLButtonDown(x, y, flags);
    if (window) window->HideControlTip();
    return 1;
}

int CSTree::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (pressed) {
        pressed = 0;
        // Compares only the press and release points, so a drag that returns to its start still
        // counts as a click.
        if (std::abs(x - pressPoint.x) < kDragSlop && std::abs(y - pressPoint.y) < kDragSlop) {
            int buttonRow, row;
            {
                CriticalLock g(lock);
                buttonRow = hotButtonRow;
                row = hotRow;
            }
            // The button goes first: a click on it toggles the row without selecting it.
            if (buttonRow >= 0) {
                ToggleExpand(buttonRow);
            } else if (row >= 0) {
                SelectRow(row, 1, 1);
                if (clickWave && window) window->PlayClickWave();
            }
        }
        // The hover keeps the capture while the pointer stays on the tree.
        if (!ContainsLocal(x, y)) SetHovered(false);
        else if (!hovered && window) window->CaptureControl(this, false);
    }
    if (!(flags & kCapturedFlag)) return CMessageSprite::OnLButtonUp(x, y, flags);
    if (OverScrollBar(x, y) && window && !window->Captures().Has(&scrollBar)) {
        const Rect b = scrollBar.GetRect();
        scrollBar.OnLButtonUp(x - b.left, y - b.top, flags);
    }
    return 1;
}

// Losing the capture cancels a pending press, so a later release neither toggles nor selects.
void CSTree::OnCaptureReleased()
{
    CMoveOverSprite::OnCaptureReleased();
    pressed = 0;
    CriticalLock g(lock);
    if (hotRow != -1 || hotButtonRow != -1) wholeDirty = 1;
    hotRow = hotButtonRow = -1;
}

int CSTree::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    if (!ChildFromPoint(x, y)) {
        const int row = RowFromPoint(x, y);
        if (row >= 0) NotifyParent(SPM_TREE_DBLCLK, row, static_cast<intptr_t>(RowAt(row).nodeSerial));
    }
    if (!(flags & kCapturedFlag)) return CMessageSprite::OnLButtonDblClk(x, y, flags);
    return 1;
}

int CSTree::OnSetCursor(int x, int y)
{
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnSetCursor(x - r.left, y - r.top);
    }
    if (!window) return 1;
    bool hand;
    {
        CriticalLock g(lock);
        // hotButtonRow equals hotRow only over the button, so the hand shows on the rest of the
        // row.
        hand = hotRow >= 0 && hotRow != hotButtonRow;
    }
    if (hand) window->SetClickCursor();
    else window->Cursor().Arrow();
    return 1;
}

// ---------------------------------------------------------------- drawing

void CSTree::BrightenBand(int y, int amount, int height)
{
    CriticalLock g(lock);
    if (!backBuffer.pixels) return;
    const int d = Dens();
    if (height > rowHeight && rowHeight > 0)
        amount = amount * (256 - std::min(256, ((height - rowHeight) << 8) / rowHeight)) / 256;
    const int top = std::max(0, (y - scrollY) * d);
    const int bottom = std::min(backBuffer.height, (y - scrollY + height) * d);
    // Every column but a unit at each side.
    for (int yy = top; yy < bottom; ++yy) {
        for (int x = d; x <= backBuffer.width - d - 1; ++x) {
            uint8_t* p = backBuffer.At(x, yy);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, p[c] + amount));
            p[3] = 255;
        }
    }
}

// A hook for derived classes, called with `lock` held after the row's text is painted; the second
// argument is the row's top in units.
void CSTree::DrawRowExtra(int, int) {}

// Returns 1 to end Draw's loop and 0 to go on, so rows above the view or with a deleted node give
// 0. The node lock is taken inside `lock`; keep that order. It also stores the text position and
// fit that UpdateHover needs.
int CSTree::DrawRow(int row)
{
    CriticalLock g(lock);
    if (row < 0 || row >= static_cast<int>(rows.size()) || !backBuffer.pixels) return 1;
    TreeRow& r = rows[size_t(row)];
    CriticalSection& nodeLock = TreeNodeLock();
    // Rows are laid out in units; what is painted lands at d pixels a unit.
    const int d = Dens();

    // The text image, rendered now when the node dropped it (or holds it at
    // another density).
    std::u16string text;
    bool render = false;
    {
        CriticalLock n(nodeLock);
        CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
        if (!node) return 0;  // deleted since the rows were built
        if (!node->textImage.HasPixels() || node->textDensity != d) {
            render = true;
            text = node->text;
        }
    }
    if (render) {
        PixelBuffer8 image;
        // Rendered with the node lock released, from a copy of the text. The node is then looked
        // up again, since it may have gone or received an image meanwhile.
        if (!UIResource().Painter().RenderText(text, image, {}, 0, 0, nullptr, d)) return 0;
        CriticalLock n(nodeLock);
        CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
        if (!node) return 0;
        if (!node->textImage.HasPixels() || node->textDensity != d) {
            node->textImage = std::move(image);
            node->textDensity = d;
        }
    }

    PixelBuffer8& buf = backBuffer;
    const int bw = buf.width, bh = buf.height;  // pixels
    const int top = row * rowHeight - scrollY;  // units
    int textTop;                                // pixels
    {
        CriticalLock n(nodeLock);
        CTreeNode* node = CTreeNode::FromSerial(r.nodeSerial);
        if (!node) return 0;
        const PixelBuffer8& textImage = node->textImage;
        const int th = textImage.height, tw = textImage.width;
        // Centres the text in the row: at density 2 a 20-unit row is 40 pixels, so a 30-pixel
        // image starts 5 below its top.
        textTop = top * d + (rowHeight * d - th) / 2;
        const int textBottom = top * d + rowHeight * d - (rowHeight * d - th) / 2;
        if (textBottom <= 0) return 0;
        if (textTop >= bh) return textTop > bh ? 1 : 0;

        if (bw < r.depth * kIndent * d) return 0;
        PlaceButton(r);  // the icons may have come after the rows were built
        if (r.buttonEnd > r.rowLeft) {
            const PixelBuffer8& icon = r.expanded ? *expandedIcon : *collapsedIcon;
            PixelBuffer8 enlarged;
            const PixelBuffer8* shown = IconToDraw(&icon, enlarged);
            const int range = std::max(1, hoverOpacity - idleOpacity);
            // Buttons fade in with the tree's hover opacity and vanish at idleOpacity. At full
            // hover the one under the pointer gets alpha 256, the others 192.
            const int level = std::max(0, opacity - idleOpacity) * (row == hotButtonRow ? 255 : 192) / range;
            const int alpha = std::min(256, level * 256 / 255);
            if (alpha > 0 && shown)
                AlphaBlendImage(buf, *shown, r.rowLeft * d, top * d + (rowHeight * d - shown->height) / 2, 1, alpha);
        }
        int x = r.buttonEnd;  // units from here on
        PixelBuffer8 enlarged;
        if (const PixelBuffer8* shown = IconToDraw(r.icon, enlarged); shown && shown->pixels) {
            AlphaBlendImage(buf, *shown, x * d, top * d + (rowHeight * d - shown->height) / 2, 1, 256);
            // Uses the unit icon's width, not the shown image's, because x is in units.
            x += r.icon->width + 1;
        }

        const int textX = x + 4;
        r.textX = textX;
        r.textY = std::max(0, textTop / d);
        const int px = textX * d;  // the text's first column in the buffer
        // From the rows the text keeps above its cell (accents of capitals).
        for (int ty = std::max(-textImage.rowsAbove, -textTop); ty < th && textTop + ty < bh; ++ty) {
            const uint8_t* src = textImage.Row(ty);
            for (int tx = std::max(0, -px); tx < tw && px + tx < bw; ++tx) {
                const uint8_t coverage = src[size_t(tx) * 4 + 2];
                // Pixels with almost no coverage are skipped, so the cleared background stays
                // transparent there; others are overwritten with grey, full coverage giving 234.
                if (coverage <= 1) continue;
                uint8_t* p = buf.At(px + tx, textTop + ty);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(coverage * 235 >> 8);
                p[3] = 255;
            }
        }
        // The text is cut when it runs under the bar or past the edge.
        const int visibleRight = scrollBar.visible ? bw - kBarWidth * d : bw;
        r.textFits = px + tw <= visibleRight ? 1 : 0;
        if (row == hotRow && row != selectedRow && row != hotButtonRow) {
            // Underlined along the text's last unit row.
            for (int ly = textTop + th - d; ly < textTop + th; ++ly) {
                if (ly < 0 || ly >= bh) continue;
                for (int ux = std::max(0, px); ux < px + tw && ux < bw; ++ux) {
                    uint8_t* p = buf.At(ux, ly);
                    p[0] = p[1] = p[2] = 0x75;
                    p[3] = 0xFF;
                }
            }
        }
    }
    DrawRowExtra(row, top);
    return textTop > bh ? 1 : 0;
}

// Moves the selection band a step, then repaints everything if wholeDirty is set. Without that it
// returns the base class's result and leaves the buffer as it is.
int CSTree::Draw(uint32_t tick)
{
    const int faded = CMoveOverSprite::Draw(tick);
    CriticalLock g(lock);
    const int target = rowHeight * selectedRow;
    int trail = 0;
    if (barY != target) {
        if (selectedRow >= 0) {
            const int distance = std::abs(barY - target);
            if (g_animationOn && distance > 1) {
                const int span = std::abs(barStartY - target);
                // Grows from 0 towards 256 as the band nears its target: 60 units to go of 60
                // gives 0, 30 gives 128.
                trail = span > 0 ? Clamp(256 - distance * 256 / span, 0, 256) : 0;
                barY = (barY + target) / 2;
                redrawNext = 1;  // the band glides on next frame
            } else {
                barY = target;
            }
            wholeDirty = 1;
        } else {
            barY = target;
        }
    }
    if (!wholeDirty || !backBuffer.pixels) return faded;
    // Cleared first because BrightenBand adds to what is there and would grow brighter with each
    // repaint.
    std::memset(backBuffer.pixels, 0, backBuffer.size);
    InvalidateAll();
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        if (DrawRow(row)) break;
    if (showSelection) {
        BrightenBand(barY, 128, rowHeight);
        if (trail > 0) {
            // Two echoes spread out from the target while growing taller and so fainter. With
            // 20-unit rows and trail 128 each is 30 high and 42 units from the target.
            const int echo = rowHeight + rowHeight * trail / 256;
            BrightenBand(target - trail / 3, 160, echo);
            BrightenBand(target + trail / 3, 160, echo);
        }
    }
    return 1;
}

// -------------------------------------------------------------- flat list

CFlatSimpleList::CFlatSimpleList() = default;

CFlatSimpleList::~CFlatSimpleList()
{
    // The rows point into the built-in root, which goes before the tree.
    CriticalLock g(lock);
    rows.clear();
    root = nullptr;
}

// Returns the item's index, or -1 when no node could be allocated. The icon is kept by pointer and
// must outlive the item. Each call rebuilds all rows.
int CFlatSimpleList::AddItem(std::u16string_view text, PixelBuffer8* icon)
{
    auto* node = new (std::nothrow) CTreeNode;
    if (!node) return -1;
    node->SetText(text);
    node->icon = icon;
    int index;
    bool rootSet;
    {
        CriticalLock g(lock);
        items.children.push_back(node);  // no parent: items sit at depth 0
        index = static_cast<int>(items.children.size()) - 1;
        rootSet = root != nullptr;
    }
    if (rootSet) RebuildRows();
    else SetRoot(&items);
    return index;
}

// Looks the node up among the items instead of returning the row, since AddRows leaves out an item
// whose text could not be rendered and later rows then shift up.
int CFlatSimpleList::SelectedItemIndex()
{
    const CTreeNode* node = GetSelectedNode();
    if (!node) return -1;
    const auto& rows = items.children;
    const auto at = std::find(rows.begin(), rows.end(), node);
    return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
}

// Drops the selection without notifying the parent, unlike SetRoot.
void CFlatSimpleList::DeleteAllItems()
{
    {
        CriticalLock g(lock);
        rows.clear();  // first, so no row outlives its node
        items.Clear();
        if (!root) root = &items;
        selectedRow = -1;
        hotRow = hotButtonRow = -1;
        // Lists the root again, which matters when SetRoot gave the list a root other than
        // `items`.
        AddRows(root);
        wholeDirty = 1;
    }
    UpdateScrollBar();
}

int CFlatSimpleList::Draw(uint32_t tick)
{
    const int drawn = CSTree::Draw(tick);
    CriticalLock g(lock);
    if (!drawn || !backBuffer.pixels) return drawn;
    const int w = backBuffer.width, h = backBuffer.height;
    // Limited by the buffer's size, so the mirrored rows and columns below stay inside even a
    // buffer one pixel high.
    const int d = std::min({Dens(), w, h});  // the frame is a unit wide
    auto frame = [](uint8_t* p) {
        // Overwrites instead of blending, so drawing the frame again over an unchanged buffer
        // gives the same pixels.
        p[0] = p[1] = p[2] = 0xFF;
        p[3] = 0x40;
    };
    for (int k = 0; k < d; ++k) {
        for (int x = 0; x < w; ++x) {
            frame(backBuffer.At(x, k));
            frame(backBuffer.At(x, h - 1 - k));
        }
        for (int y = 0; y < h; ++y) {
            frame(backBuffer.At(k, y));
            frame(backBuffer.At(w - 1 - k, y));
        }
    }
    return drawn;
}
