/*
 * Draws the window's frame and title, runs the caption buttons, and moves, sizes and maximises the
 * window. Two paths decide what a point means: HitTest answers from a copy of the size and the
 * covered rectangles kept under hitLock_, while the mouse handlers use the sprite's own state and
 * drag the window through the back end. SetPosition and Render refresh the covered rectangles. The
 * paths meet in pendingDoubleClick_, which HitTest sets and a press on the title consumes.
 */
#include "ui/window/layers/CFrame.h"

#include <cstdlib>
#include <cstring>

#include "platform/system/SystemInfo.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/sprites/SpriteRegistry.h"

namespace {

constexpr int kButtonWidth = 21;
constexpr int kButtonHeight = 15;
constexpr int kButtonTop = 8;
// Flat colour of the frame when its skin picture cannot be loaded.
constexpr uint32_t kFallbackColour = 0x1E1F22;
// Corners of the frame picture that are not stretched.
constexpr int kNinePatchCorner = 12;

// Left edge of each button, from the frame's right edge.
constexpr int kCloseFromRight = 29;
// The buttons stand 22 apart, their width of 21 and a gap of 1; the close button ends 29 - 21 = 8
// short of the frame's edge.
constexpr int kMaximizeFromRight = 51;
constexpr int kMinimizeFromRight = 73;

}  // namespace

CFrame::CFrame() { kind = SPK_INPUT | 1; }

int CFrame::OnCreate()
{
    CUIPainter& painter = UIResource().Painter();
    if (!titleImage.LoadFile(painter.GetSkinPath(u"title.png"))) return 0;
    // Needed only above density 1, where Draw uses it in place of titleImage.
    if (density > 1 && !painter.LoadSkinImage(denseTitle, u"title.png", density)) return 0;
    struct Part {
        CSButton* button;
        int id;
        const char16_t* icon;
    };
    // A placeholder of the right size; SetPosition gives the buttons their places once the frame's
    // width is known.
    const Rect first(100, 10, 121, 25);
    // The maximise button starts with the restore picture because maximized starts at 1. The two
    // must agree: SetMaximizedState returns early for an unchanged state and would not correct the
    // picture.
    for (const Part& p : {Part{&closeButton, kButtonClose, u"close.png"},
                          Part{&maximizeButton, kButtonMaximize, u"restore.png"},
                          Part{&minimizeButton, kButtonMinimize, u"minimal.png"}}) {
        if (!p.button->Create(this, nullptr, p.id, 2, first)) return 0;
        p.button->SetContent(nullptr, p.icon, 0, first);
        AddChild(p.button);
    }
    RefreshTips();
    return 1;
}

void CFrame::RefreshTips()
{
    auto text = [](std::u16string_view key, std::u16string_view fallback) {
        const std::u16string_view t = UIText(key);
        return std::u16string(t.empty() ? fallback : t);
    };
    closeButton.SetTipText(text(u"tipClose", u"Close").c_str());
    minimizeButton.SetTipText(text(u"tipMinimize", u"Minimise").c_str());
    maximizeButton.SetTipText(maximized ? text(u"tipRestore", u"Restore down").c_str()
                                        : text(u"tipMaximize", u"Maximise").c_str());
}

void CFrame::SetPosition(int x, int y, int width, int height)
{
    CMessageSprite::SetPosition(x, y, width, height);
    // Button places count from the frame's right edge: at width 1000 the close button spans 971 to
    // 992.
    closeButton.SetPosition(width - kCloseFromRight, kButtonTop, kButtonWidth, kButtonHeight);
    maximizeButton.SetPosition(width - kMaximizeFromRight, kButtonTop, kButtonWidth, kButtonHeight);
    minimizeButton.SetPosition(width - kMinimizeFromRight, kButtonTop, kButtonWidth, kButtonHeight);
    {
        // HitTest runs on another thread and must not lock the sprite, so it reads the size from
        // these copies.
        std::lock_guard<std::mutex> g(hitLock_);
        hitWidth_ = width;
        hitHeight_ = height;
    }
    PublishCovers();
}

void CFrame::PublishCovers()
{
    // Built in a local list and swapped in at the end, so hitLock_ is not held while the window's
    // lock is taken, and HitTest waits only for the swap. The old list is freed after hitLock_ is
    // let go.
    std::vector<Rect> covers;
    for (const CSButton* b : {&closeButton, &maximizeButton, &minimizeButton})
        if (b->visible) covers.push_back(b->GetRect());
    if (window) {
        // Every other input layer takes the pointer where it lies (the
        // window routes a point to the topmost input layer).
        const Rect me = GetRect();
        CriticalLock g(window->windowLock);
        for (const CSprite* l : window->layers) {
            // The order of the tests matters: IsSpriteAlive has to pass before anything is read
            // through the pointer.
            if (l == this || !IsSpriteAlive(l) || !(l->kind & SPK_INPUT) || !l->visible || l->removed || l->closed)
                continue;
            // Made relative to the frame's corner, like the button rectangles already in the list.
            covers.push_back(l->GetRect().Offset(-me.left, -me.top));
        }
    }
    std::lock_guard<std::mutex> g(hitLock_);
    covers_.swap(covers);
}

int CFrame::Render(uint32_t tick)
{
    PublishCovers();  // before the sprite's own lock: the window lock comes first
    return CMessageSprite::Render(tick);
}

int CFrame::Draw(uint32_t)
{
    if (!wholeDirty || !backBuffer.pixels) return 0;
    // In device pixels: d a unit.
    const int d = density > 1 ? density : 1;
    const PixelBuffer8& skin = UIResource().Painter().Shared(d).frameImage;
    if (!skin.pixels || !FillNinePatch(backBuffer, skin, kNinePatchCorner * d, kNinePatchCorner * d))
        FillRect(backBuffer, 0, 0, backBuffer.width, backBuffer.height, kFallbackColour, 255);
    const PixelBuffer8& title = d > 1 ? denseTitle : titleImage;
    if (title.pixels) AlphaBlendImage(backBuffer, title, 2 * d, -2 * d, 0, 256);
    InvalidateAll();
    return 1;
}

int CFrame::NeedsCompose(const Rect& r)
{
    if (!backBuffer.pixels) return 0;
    // In units, whatever the density of the buffer.
    const int d = density > 1 ? density : 1;
    const int w = backBuffer.width / d, h = backBuffer.height / d;
    // Only a rectangle wholly within the middle is skipped. In a frame of 1000 by 700, one from
    // (8, 64) to (992, 692) returns 0; moving its top to 63 returns 1.
    const bool inside = r.left > kBorder - 1 && r.top >= kComposedTop && r.right <= w - kBorder && r.bottom <= h - kBorder;
    return inside ? 0 : 1;
}

void CFrame::Release(int flag)
{
    {
        // The pictures are freed under the sprite's lock, which is let go before the base class
        // does its own release.
        CriticalLock g(lock);
        titleImage.Free();
        denseTitle.Free();
    }
    CMessageSprite::Release(flag);
}

// ---------------------------------------------------------------- zones

int CFrame::ZoneOf(int x, int y, int width, int height)
{
    // At width 1000, x from 0 to 7 gives 0, 8 to 992 gives 1, and 993 upwards gives 2. The
    // vertical part works alike, so the right edge at mid height is 2 + 4 * 1 = 6. The factor 4
    // leaves 3 free for the title.
    const int h = x > width - kBorder ? 2 : x > kBorder - 1 ? 1 : 0;
    const int v = y > height - kBorder ? 2 : y > kBorder - 1 ? 1 : 0;
    return h + 4 * v;
}

int CFrame::HitZone(int x, int y)
{
    const int z = ZoneOf(x, y, Width(), Height());
    // Only an inside point can become the title, so rows 0 to 7 stay with the top border and rows
    // 8 to 31 move the window.
    if (z == kZoneInside && y < kTitleHeight) return kZoneMove;
    // While maximised only the title moves the window; the borders do not size it.
    if (maximized && z != kZoneInside) return kZoneInside;
    return z;
}

Rect CFrame::DragRect(Rect r, int zone, int cx, int cy, int dragStartX, int dragStartY)
{
    // The window's corner is the cursor less the press point, which keeps the pressed spot under
    // the cursor.
    if (zone == kZoneMove) return Rect::FromSize(cx - dragStartX, cy - dragStartY, r.Width(), r.Height());
    // An edge follows the cursor only while the opposite edge stays further off than the minimum;
    // otherwise it keeps its place in r. With r.right at 1500, the left edge accepts cx up to 519,
    // as 1500 - 519 = 981. A corner zone passes through two of these tests, so its width can stop
    // while its height still follows.
    if ((zone == 4 || zone == 0 || zone == 8) && r.right - cx > kMinWidth) r.left = cx;
    if ((zone == 6 || zone == 2 || zone == 10) && cx - r.left > kMinWidth) r.right = cx;
    if ((zone == 1 || zone == 0 || zone == 2) && r.bottom - cy > kMinHeight) r.top = cy;
    if ((zone == 9 || zone == 8 || zone == 10) && cy - r.top > kMinHeight) r.bottom = cy;
    return r;
}

WindowHit CFrame::HitTest(int x, int y, bool press, std::optional<uint32_t> pressTime)
{
    std::lock_guard<std::mutex> g(hitLock_);
    if (x < 0 || y < 0 || x >= hitWidth_ || y >= hitHeight_) return WindowHit::Client;
    for (const Rect& c : covers_)
        if (c.Contains(x, y)) return WindowHit::Client;
    const int z = ZoneOf(x, y, hitWidth_, hitHeight_);
    if (z == kZoneInside && y < kTitleHeight) {
        if (press) {
            // The window system takes a press on the title for itself, so the
            // second press of a double-click is let through to the frame.
            const uint32_t now = pressTime ? *pressTime : static_cast<uint32_t>(MonotonicMs());
            const bool stamped = pressTime.has_value();
            // A double-click needs both presses timed by the same clock, at most 500 ms apart and
            // within 4 units on each axis. The unsigned difference holds across a wrap of the
            // clock.
            if (haveCaptionPress_ && stamped == lastPressStamped_ && now - lastCaptionPress_ <= kDoubleClickMs &&
                std::abs(x - lastPressX_) <= kDoubleClickSlop && std::abs(y - lastPressY_) <= kDoubleClickSlop) {
                // Forgetting the first press makes a third quick click begin a new pair instead of
                // toggling again.
                haveCaptionPress_ = false;
                // Left for OnLButtonDown, which gets this press because the answer is Client.
                pendingDoubleClick_ = 1;
                return WindowHit::Client;
            }
            // A press that completes no pair, being late, too far off or timed by the other clock,
            // becomes the first of the next one.
            haveCaptionPress_ = true;
            lastPressStamped_ = stamped;
            lastCaptionPress_ = now;
            lastPressX_ = x;
            lastPressY_ = y;
        }
        return WindowHit::Caption;
    }
    if (maximized) return WindowHit::Client;
    switch (z) {
    case 0: return WindowHit::SizeTopLeft;
    case 1: return WindowHit::SizeTop;
    case 2: return WindowHit::SizeTopRight;
    case 4: return WindowHit::SizeLeft;
    case 6: return WindowHit::SizeRight;
    case 8: return WindowHit::SizeBottomLeft;
    case 9: return WindowHit::SizeBottom;
    case 10: return WindowHit::SizeBottomRight;
    default: return WindowHit::Client;
    }
}

// ---------------------------------------------------------------- state

void CFrame::SetMaximizedState(bool isMaximized)
{
    if ((maximized != 0) == isMaximized) return;
    maximized = isMaximized ? 1 : 0;
    maximizeButton.SetIcon(isMaximized ? u"restore.png" : u"maximal.png");
    RefreshTips();
}

void CFrame::ToggleMaximize()
{
    WindowBackend* backend = window ? window->Backend() : nullptr;
    // From the window's real state: the window manager may have changed it
    // (a minimise and restore, a keyboard shortcut) without telling us.
    if (backend) SetMaximizedState(backend->IsMaximized());
    const bool toMaximized = !maximized;
    if (backend) {
        if (toMaximized) backend->Maximize();
        else backend->Restore();
    }
    // The picture and tip change with the request, without waiting for the window system; the next
    // toggle reads the real state again.
    SetMaximizedState(toMaximized);
}

// ---------------------------------------------------------------- input

int CFrame::OnSetCursor(int x, int y)
{
    if (dragging) return 1;  // the zone and the cursor stay until the button is released
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        // A child expects coordinates from its own corner, so the frame's point is shifted by the
        // child's place.
        const Rect r = child->GetRect();
        return child->OnSetCursor(x - r.left, y - r.top);
    }
    zone = HitZone(x, y);
    CursorKind shape;
    switch (zone) {
    case 1:
    case 9: shape = CursorKind::SizeNS; break;
    case 2:
    case 8: shape = CursorKind::SizeNESW; break;
    case 4:
    case 6: shape = CursorKind::SizeWE; break;
    case 0:
    case 10: shape = CursorKind::SizeNWSE; break;
    default: return 0;  // the title and the inside: the window's own cursor
    }
    if (window) window->Cursor().Show(shape);
    return 1;
}

int CFrame::OnLButtonDown(int x, int y, uint32_t flags)
{
    if (flags & kCapturedFlag) return 0;
    // Children come first, so a press on a caption button does not start a drag from the title
    // beneath it.
    if (ChildFromPoint(x, y)) return CMessageSprite::OnLButtonDown(x, y, flags);
    zone = HitZone(x, y);
    // The exchange reads and clears the flag in one step, so one double-click found by HitTest
    // toggles once.
    if (zone == kZoneMove && pendingDoubleClick_.exchange(0)) {
        ToggleMaximize();
        return 1;
    }
    // A title press that gets this far starts a drag too; the inside zone is left to others.
    if (zone == kZoneInside || !window) return 0;
    window->SetSpriteCapture(this);
    // Kept in units from the frame's corner; OnMouseMove converts copies of them at each move.
    dragStartX = x;
    dragStartY = y;
    dragging = 1;
    return 1;
}

int CFrame::OnLButtonUp(int x, int y, uint32_t flags)
{
    if (dragging) {
        dragging = 0;
        if (window) window->Captures().Release(this);
        return 1;
    }
    return CMessageSprite::OnLButtonUp(x, y, flags);
}

void CFrame::CollectFocusable(std::vector<CMessageSprite*>& list)
{
    // Gathered apart from the caller's list, so that what it already holds is kept and only the
    // three caption buttons are left out.
    std::vector<CMessageSprite*> all;
    CMessageSprite::CollectFocusable(all);
    for (CMessageSprite* s : all)
        if (s != &closeButton && s != &maximizeButton && s != &minimizeButton) list.push_back(s);
}

int CFrame::OnLButtonDblClk(int x, int y, uint32_t flags)
{
    if (flags & kCapturedFlag) return 0;
    if (CMessageSprite* child = ChildFromPoint(x, y)) {
        const Rect r = child->GetRect();
        return child->OnLButtonUp(x - r.left, y - r.top, flags);
    }
    if (HitZone(x, y) != kZoneMove) return 0;
    ToggleMaximize();
    return 1;
}

int CFrame::OnMouseMove(int x, int y, uint32_t flags)
{
    if (!dragging) return CMessageSprite::OnMouseMove(x, y, flags);
    WindowBackend* backend = window ? window->Backend() : nullptr;
    int wx, wy, ww, wh;
    // The move is still taken when the window's rectangle cannot be had. Beyond this line window
    // is not null.
    if (!backend || !backend->GetWindowFrame(&wx, &wy, &ww, &wh)) return 1;
    int cx, cy;
    backend->GetScreenCursorPos(&cx, &cy);
    // The press point is in units while the window and cursor positions are physical, so copies
    // are converted and the originals stay fit for the next move.
    int sx = dragStartX, sy = dragStartY;
    window->Units().ToPhysical(&sx, &sy);
    // Read afresh at each move, so an edge held back by the minimum size stays where the last
    // accepted move put it.
    const Rect before = Rect::FromSize(wx, wy, ww, wh);
    const Rect after = DragRect(before, zone, cx, cy, sx, sy);
    if (after != before) backend->MoveWindow(after.left, after.top, after.Width(), after.Height());
    return 1;
}

void CFrame::OnCaptureReleased() { dragging = 0; }

int CFrame::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id == SPM_COMMAND) {
        // Both the address and the serial must match; other commands go on to the base class.
        if (msg.sender == &minimizeButton && msg.senderSerial == minimizeButton.serial) {
            if (window && window->Backend()) window->Backend()->Minimize();
            return 1;
        }
        if (msg.sender == &maximizeButton && msg.senderSerial == maximizeButton.serial) {
            ToggleMaximize();
            return 1;
        }
        if (msg.sender == &closeButton && msg.senderSerial == closeButton.serial) {
            if (window) window->PostWindowMessage(WM_CLOSE, 0, 0);
            return 1;
        }
    }
    return CMessageSprite::OnSpriteMessage(msg);
}
