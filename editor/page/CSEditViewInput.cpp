// The edit view's messages, tools and input: the sprite messages it
// handles, the current tool, and the mouse and keys routed to the tool or
// to panning and zooming.
#include "editor/page/CSEditView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pixels/ColorTables.h"
#include "core/pixels/ImageList.h"
#include "core/kernels/ImageResample.h"
#include "core/document/LayerBlend.h"
#include "core/algorithm/CAlgorithm.h"
#include "core/edition/Edition.h"
#include "editor/commands/SelectionCommands.h"
#include "editor/page/CSEditPage.h"
#include "editor/page/EditorCommands.h"
#include "editor/page/EditorDialogs.h"
#include "editor/tools/base/CTool.h"
#include "editor/tools/base/ToolCursors.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"
#include "ui/views/CSPicView.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/DeviceUnits.h"
#include "ui/window/window/CRenderWindow.h"

namespace {

// Key-down codes a tool gets (with 1): 0-15, 18-26, 28-31, 35-40, 45, 46.
// Shift and Ctrl go to its modifier handler, Esc drops it; Space, Page Up
// and Down, 41-44 and the letters go nowhere.
constexpr bool ToolTakesKey(uint32_t key)
{
    return key <= 15 || (key >= 18 && key <= 26) || (key >= 28 && key <= 31) || (key >= 35 && key <= 40) ||
           key == 45 || key == 46;
}

constexpr intptr_t kCmdSmartEraseSelection = 16005;
constexpr intptr_t kCmdDeleteSelection = 16009;
constexpr int kAutoScrollMargin = 15;
constexpr uint32_t kAutoScrollPeriodMs = 100;

}  // namespace

int CSEditView::OnSpriteMessage(const SpriteMessage& msg)
{
    // Messages of the tool's options panel (or its children) and the
    // progress of the run a tool started go to that tool first.
    if (tool_ && IsRegisteredTool(tool_) && tool_->optionsPanel && msg.sender) {
        const CSprite* panel = tool_->optionsPanel.get();
        bool fromPanel = msg.sender == panel;
        if (!fromPanel) {
            CriticalLock g(panel->lock);
            for (const CSprite* child : panel->children) fromPanel |= child == msg.sender;
        }
        if (fromPanel) {
            tool_->OnPanelMessage(msg);
            return CMessageSprite::OnSpriteMessage(msg);
        }
    }
    if (msg.id == static_cast<int32_t>(SPM_PROGRESS) && !msg.sender) {
        if (CTool* owner = runOwner_) {
            if (msg.wParam >= 1000) runOwner_ = nullptr;  // the completion: the run is over
            if (IsRegisteredTool(owner)) owner->OnPanelMessage(msg);
        }
        return CMessageSprite::OnSpriteMessage(msg);
    }
    const bool fromV = msg.sender == &vScroll, fromH = msg.sender == &hScroll;
    switch (msg.id) {
    case SPM_SCROLL_BACK:
    case SPM_SCROLL_FORWARD:
        if (fromV || fromH) {
            const int step = static_cast<int>(16 * Density() / zoom) * (msg.id == SPM_SCROLL_BACK ? -1 : 1);
            SetScrollOrigin(sourceRect.left + (fromH ? step : 0), sourceRect.top + (fromV ? step : 0));
        }
        break;
    case SPM_SCROLL_POSITION:
        if (fromH) SetScrollOrigin(hScroll.position, sourceRect.top);
        if (fromV) SetScrollOrigin(sourceRect.left, vScroll.position);
        break;
    case SPM_MENU_COMMAND:
        if (msg.wParam == 1) BestFit();
        else if (msg.wParam >= 2 && msg.wParam <= 10) SetZoom(kMenuZooms[msg.wParam - 2]);
        else if (msg.wParam == kCmdDeleteSelection) DeleteSelection();
        else if (msg.wParam == kCmdSmartEraseSelection)
            SmartEraseSelection(document_ ? document_->GetSelectionMask() : nullptr);
        else if (page_ && msg.wParam == CMD_SELECTION_TO_MASK) page_->maskPage.AskAndStoreSelection();
        else if (page_ && commands::RunSelectionCommand(page_->Edits(), static_cast<int>(msg.wParam))) break;
        else if (tool_ && IsRegisteredTool(tool_)) tool_->OnPanelMessage(msg);
        break;
    case kToolWorkDoneMessage:
        // Posted by a tool's worker; the tool may have changed since, and
        // the current one takes only work it asked for itself.
        if (tool_ && IsRegisteredTool(tool_)) tool_->OnWorkDone();
        return 1;
    case SPM_PANEL_CLICK:
        if (msg.sender == &toolbar || msg.sender == &selectionBar) OnToolbarButton(static_cast<int>(msg.wParam));
        break;
    case SPM_EDIT_REFRESH: {
        refreshPosted_ = 0;
        const Rect part = pendingRect_;
        pendingRect_ = Rect();
        const bool whole = wholeRefresh_.exchange(0) != 0;
        // A refresh for the panes alone leaves the composition as it is.
        const bool panesOnly = panesRefresh_.exchange(0) != 0 && !whole && part.IsEmpty();
        if (!panesOnly) {
            if (whole || part.IsEmpty()) Recompose();
            else RecomposeRect(part);
        }
        if (page_) {
            page_->RefreshLayerPane();
            page_->maskPage.RefreshList();
            page_->maskPage.UpdateButtons();
            // The selection is no history step: the crash-recovery file
            // keeps it from the moment it changes (every change of it marks
            // the document changed, which refreshes it whole).
            if (whole) page_->historyServices.WriteStatusFile();
        }
        break;
    }
    default: break;
    }
    return CMessageSprite::OnSpriteMessage(msg);
}

// ---------------------------------------------------------------- tools

void CSEditView::SetTool(CTool* newTool)
{
    tool_ = newTool;
    hasTool = newTool ? 1 : 0;
    overlay.SetContent(nullptr, newTool);
    if (shownPanel_) {
        RemoveChild(shownPanel_);
        shownPanel_->Show(false);
        shownPanel_->parent = nullptr;  // the view may go before the panel
        shownPanel_ = nullptr;
    }
    if (newTool) {
        newTool->view = this;
        if (overlay.serial) {
            overlay.Show(true);
            overlay.wholeDirty = 1;
        }
        if (cursor.serial) {
            cursor.Show(true);
            cursor.wholeDirty = 1;
        }
        if (IsRegisteredTool(newTool) && newTool->optionsPanel) {
            CMessageSprite* panel = newTool->optionsPanel.get();
            panel->parent = this;
            AddChild(panel);
            panel->SetPosition(kToolPanelLeft, 0, ToolPanelWidth(panel), kToolbarHeight);
            panel->Show(true);
            shownPanel_ = panel;
        }
    } else {
        for (CSprite* s : {static_cast<CSprite*>(&overlay), static_cast<CSprite*>(&cursor)}) {
            if (!s->serial) continue;
            s->Show(false);
            s->InvalidateAll();
        }
    }
    UpdateScrollBars();
    redraw_ = 1;
}

int CSEditView::ToolPanelWidth(CMessageSprite* panel)
{
    int width = kToolPanelWidth;
    {
        CriticalLock g(toolbar.lock);
        if (const PanelItem* histogram = toolbar.FindItem(kItemHistogram))
            width = std::min(width, histogram->rect.left - kToolPanelLeft);
    }
    int itemsRight = 0;
    if (auto* items = dynamic_cast<CPanelSprite*>(panel)) {
        CriticalLock g(items->lock);
        for (const auto& item : items->items) itemsRight = std::max(itemsRight, item->rect.right);
    }
    return std::min(kToolPanelWidth, std::max(width, itemsRight));
}

void CSEditView::SelectNoTool()
{
    if (page_) page_->toolPage.SelectTool(nullptr);
    else if (tool_ && !tool_->IsBusy()) {
        if (tool_->GetKind() > 9999) tool_->Deactivate();
        SetTool(nullptr);
    }
}

Rect CSEditView::ImageRect() const
{
    CriticalLock g(lock);
    return imageRect;
}

Rect CSEditView::ImagePixels() const
{
    CriticalLock g(lock);
    return imagePixels;
}

bool CSEditView::SpaceHeld() const
{
    if (!CurrentEdition().EditViewSpacePans()) return false;
    return window && window->IsKeyHeld(VK_SPACE);
}

bool CSEditView::ToolMayTake(int x, int y)
{
    if (!tool_ || SpaceHeld()) return false;
    return tool_->captured || !ChildFromPoint(x, y);
}

void CSEditView::AutoScroll(int x, int y)
{
    if (!HasImage() || SourceCoversImage()) return;
    WindowBackend* backend = window ? window->Backend() : nullptr;
    const uint32_t now = backend ? backend->NowMs() : 0;
    // One step per period of the window's clock: the UI thread never waits.
    if (autoScrolled_ && now - lastAutoScroll_ < kAutoScrollPeriodMs) return;
    const Rect shown = ImagePixels();
    int left = sourceRect.left, top = sourceRect.top;
    if (sourceRect.Width() < imageWidth) {
        const int step = static_cast<int>((shown.Width() / 6) / zoom);
        if (x < canvasArea.left + kAutoScrollMargin && sourceRect.left > 0) left -= step;
        else if (x > canvasArea.right - kAutoScrollMargin && sourceRect.right < imageWidth) left += step;
    }
    if (sourceRect.Height() < imageHeight) {
        const int step = static_cast<int>((shown.Height() / 6) / zoom);
        if (y < canvasArea.top + kAutoScrollMargin && sourceRect.top > 0) top -= step;
        else if (y > canvasArea.bottom - kAutoScrollMargin && sourceRect.bottom < imageHeight) top += step;
    }
    if (left == sourceRect.left && top == sourceRect.top) return;
    SetScrollOrigin(left, top);
    lastAutoScroll_ = now;
    autoScrolled_ = true;
}

int CSEditView::IsOverScrollBar(int x, int y)
{
    for (const CSScrollBar* bar : {&vScroll, &hScroll}) {
        if (!bar->serial || !bar->visible) continue;
        if (bar->parent && !bar->parent->visible) continue;
        if (bar->GetRect().Contains(x, y)) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- input

int CSEditView::OnMouseWheel(int x, int y, int delta)
{
    // The tool never sees the wheel.
    if (!ChildFromPoint(x, y) && !panning_ && delta != 0 && HasImage()) {
        if (ImageRect().Contains(x, y)) {
            const SPoint p = ViewToImage(true, x, y);
            StepZoom(delta > 0, p.x, p.y);
            OnSetCursor(x, y);
            if (trace::On()) trace::Write(traceline::EditViewWheel(x, y, static_cast<int>(zoom * 100 + 0.5)));
            return 1;
        }
    }
    if (trace::On()) trace::Write(traceline::EditViewWheel(x, y, std::nullopt));
    return CMessageSprite::OnMouseWheel(x, y, delta);
}

void CSEditView::UpdatePan(int x, int y)
{
    const Rect shown = ImagePixels();
    const int d = Density();
    SetScrollOrigin(panAnchor_.x - static_cast<int>((int64_t(x) * d - shown.left) / zoom + 0.5),
                    panAnchor_.y - static_cast<int>((int64_t(y) * d - shown.top) / zoom + 0.5));
}

int CSEditView::OnMouseMove(int x, int y, uint32_t flags)
{
    const int cx = x - canvasArea.left, cy = y - canvasArea.top;
    // A running pan keeps the pointer until the release, Space or not.
    if (!panning_ && ToolMayTake(x, y)) {
        bool cursorImage;
        {
            CriticalLock g(cursor.lock);
            cursorImage = cursor.image != nullptr;
        }
        if (cursorImage) {
            ShowProgramCursor(window, kToolDrawsCursor);
            cursor.Show(true);
            cursor.MoveTo(x, y);
        }
        if (window) window->SetFocusSprite(this, 0);
        if (flags == 0) buttonDown = 0;
        if (tool_->OnMouseMove(buttonDown, lastPoint.x, lastPoint.y, cx, cy)) {
            lastPoint = SPoint{cx, cy};
            return 1;
        }
    }
    if (cursor.serial && cursor.visible) cursor.Show(false);
    lastPoint = SPoint{cx, cy};
    if (panning_ && !ChildFromPoint(x, y)) {
        UpdatePan(x, y);
        OnSetCursor(x, y);
        return 1;
    }
    return CMessageSprite::OnMouseMove(x, y, flags);
}

// While the page's long edit runs, a button pressed on the view is refused,
// also when it comes through a capture (which passes the page by).
bool CSEditView::RefusedWhileBusy(const char* what)
{
    if (!page_ || !page_->Busy()) return false;
    page_->runner.Offer(what, WhileBusy::Refuse, nullptr);
    return true;
}

int CSEditView::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (RefusedWhileBusy("click")) return 1;
    if (!panning_ && ToolMayTake(x, y)) {
        buttonDown = 1;
        lastPoint = SPoint{x - canvasArea.left, y - canvasArea.top};
        if (tool_->OnButtonDown(1, lastPoint.x, lastPoint.y, flags)) return 1;
    }
    const bool overChild = ChildFromPoint(x, y) != nullptr;
    if (!overChild && window) window->SetFocusSprite(this, 0);  // Delete and the tool keys come here
    if (!overChild && (!tool_ || SpaceHeld()) && HasImage() && ImageRect().Contains(x, y) && !SourceCoversImage() &&
        !panning_ && window) {
        window->SetSpriteCapture(this);
        panning_ = 1;
        panAnchor_ = ViewToImage(true, x, y);
        if (trace::On()) trace::Write(traceline::EditViewPanFrom(x, y));
        return 1;
    }
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnLButtonDown(x, y, flags);
}

int CSEditView::OnLButtonUp(int x, int y, uint32_t flags)
{
    buttonDown = 0;
    // The release that ends a pan belongs to the pan, even when Space went
    // up meanwhile.
    if (panning_) {
        panning_ = 0;
        if (window) window->Captures().Release(this);
        if (trace::On()) trace::Write(traceline::EditViewPanEnded(x, y));
        return 1;
    }
    if (ToolMayTake(x, y) && tool_->OnButtonUp(1, x - canvasArea.left, y - canvasArea.top, flags)) return 1;
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnLButtonUp(x, y, flags);
}

int CSEditView::OnRButtonDown(int x, int y, uint32_t flags)
{
    if (RefusedWhileBusy("right click")) return 1;
    // Space does not matter for the right button.
    if (tool_ && (tool_->captured || !ChildFromPoint(x, y)) &&
        tool_->OnButtonDown(0, x - canvasArea.left, y - canvasArea.top, flags))
        return 1;
    if (flags & kCapturedFlag) return 0;
    return CMessageSprite::OnRButtonDown(x, y, flags);
}

int CSEditView::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    if (RefusedWhileBusy("double click")) return 1;
    // Double clicks reach the tool only, never the view's children.
    if (tool_ && (tool_->captured || !ChildFromPoint(x, y)))
        tool_->OnDoubleClick(1, x - canvasArea.left, y - canvasArea.top, flags);
    return 1;
}

int CSEditView::OnKeyDown(uint32_t key, int, uint32_t)
{
    // While the page's long edit runs, the view's keys (Delete, the tool's
    // keys) are refused; the page's Ctrl keys wait for it instead.
    if (page_ && page_->Busy() && key != VK_SHIFT && key != VK_CONTROL) {
        page_->runner.Offer("key " + std::to_string(key) + " on the view", WhileBusy::Refuse, nullptr);
        return 1;
    }
    if (!tool_) {
        if (key != VK_DELETE) return 0;
        PostSpriteMessage(SPM_MENU_COMMAND, kCmdDeleteSelection, 0, this);
        return 1;
    }
    if (key == VK_SHIFT || key == VK_CONTROL) {
        tool_->OnModifierKey(key);
        return 1;
    }
    if (key == VK_ESCAPE) {
        // A tool may cancel what it is doing first (the crop tool drops its
        // frame); otherwise Esc selects no tool.
        if (!tool_->OnKey(key, 1)) SelectNoTool();
        return 1;
    }
    if (key == VK_SPACE) {
        OnSetCursor(Width() / 2, Height() / 2);
        return 1;
    }
    if (!ToolTakesKey(key)) return 0;
    const int taken = tool_->OnKey(key, 1);
    if (!taken && key == VK_DELETE) PostSpriteMessage(SPM_MENU_COMMAND, kCmdDeleteSelection, 0, this);
    return 1;
}

int CSEditView::OnKeyUp(uint32_t key, uint32_t)
{
    if (!tool_) return 0;
    if (key == VK_SHIFT || key == VK_CONTROL) {
        tool_->OnModifierKey(key);
        return 1;
    }
    if (key == VK_SPACE) {
        OnSetCursor(Width() / 2, Height() / 2);
        return 1;
    }
    return 0;
}

int CSEditView::OnChar(uint32_t character, int, uint32_t)
{
    if (!tool_ || character < 32) return 0;
    tool_->OnKey(character, 0);
    return 1;
}

void CSEditView::OnCaptureReleased()
{
    panning_ = 0;
    if (tool_) tool_->OnCaptureLost();
}

int CSEditView::OnSetCursor(int x, int y)
{
    if (ToolMayTake(x, y)) return 1;  // the tool sets its own
    if ((!tool_ || SpaceHeld()) && !ChildFromPoint(x, y) && HasImage() && !SourceCoversImage() &&
        ImageRect().Contains(x, y) && window) {
        window->Cursor().Hand();
        return 1;
    }
    if (CMessageSprite::OnSetCursor(x, y)) return 1;
    if (window) window->Cursor().Arrow();
    return 1;
}
