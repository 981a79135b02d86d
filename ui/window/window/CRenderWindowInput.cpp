// Input of the render window: mouse, wheel and keys routed to sprites,
// capture, keyboard focus and the Tab order, hot keys, the modal stack of
// popups, file drops and the replay of clicks taken by a closing menu.
//
// Every stored sprite (focus, capture, hot keys, modal stack, frame, tip,
// backdrop) is kept with its serial and followed only while that serial is
// alive and still names the same object.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/SystemInfo.h"
#include "platform/window/VirtualKeys.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/CDialogSprite.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/window/CRenderWindow.h"
#include "ui/window/tips/CSTip.h"
#include "ui/controls/CSMenu.h"
#include "ui/sprites/SpriteRegistry.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"

namespace {

constexpr int kTimerInput = 99;
constexpr uint32_t kKeyRepeatMs = 100;
constexpr int kCaptureMargin = 32;
// Marks mouse messages posted by ReplayClick; stripped before delivery.
constexpr uint32_t kReplayedFlag = 0x20000000;

// Visible with every live ancestor, and not taken out of the tree.
bool ShownInTree(const CSprite* s)
{
    for (const CSprite* p = s; p; p = (p->parent && IsSpriteAlive(p->parent)) ? p->parent : nullptr)
        if (!p->visible || p->closed) return false;
    return true;
}

bool IsInside(const CSprite* s, const CSprite* ancestor)
{
    for (const CSprite* p = s; p; p = (p->parent && IsSpriteAlive(p->parent)) ? p->parent : nullptr)
        if (p == ancestor) return true;
    return false;
}

// The point (window coordinates) in the sprite's own coordinates.
SPoint LocalPoint(const CSprite* s, int x, int y)
{
    SPoint p{x, y};
    if (s->parent && IsSpriteAlive(s->parent)) p = s->parent->PointFromWindow(p);
    const Rect r = s->GetRect();
    return {p.x - r.left, p.y - r.top};
}

}  // namespace

// ---------------------------------------------------------------- messages

int CRenderWindow::DispatchInputMessage(const WindowMessage& msg, bool* handled)
{
    *handled = true;
    if (inputHeldFor_) {
        switch (msg.message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            if (CPopupSprite* top = modal_.Top(); top && top->serial == inputHeldFor_) return 0;
            break;
        default:
            break;
        }
    }
    const uint32_t flags = static_cast<uint32_t>(msg.wParam);
    const int x = PointParamX(msg.lParam), y = PointParamY(msg.lParam);
    switch (msg.message) {
    case WM_MOUSEMOVE:
        buttonsHeld_ = flags & (MK_LBUTTON | MK_RBUTTON);
        OnMouseMove(flags & ~kReplayedFlag, x, y);
        OnSetCursor(x, y);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        if (!(flags & kReplayedFlag)) swallowRelease_ = false;  // a new real press
        buttonsHeld_ |= msg.message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON;
        const uint32_t f = flags & ~kReplayedFlag;
        if (msg.message == WM_LBUTTONDOWN) OnLButtonDown(f, x, y);
        else if (msg.message == WM_LBUTTONDBLCLK) OnLButtonDblClk(f, x, y);
        else OnRButtonDown(f, x, y);
        break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        buttonsHeld_ &= msg.message == WM_RBUTTONUP ? ~MK_RBUTTON : ~MK_LBUTTON;
        if (!(flags & kReplayedFlag) && swallowRelease_) {
            swallowRelease_ = false;  // the replayed click has had its own release
            return 0;
        }
        // The right button's release is not routed to sprites.
        if (msg.message == WM_LBUTTONUP) OnLButtonUp(flags & ~kReplayedFlag, x, y);
        break;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        *handled = false;
        return 0;
    case WM_MOUSEWHEEL:
        OnMouseWheel(static_cast<int16_t>((msg.wParam >> 16) & 0xFFFF), x, y);
        break;
    case WM_KEYDOWN: {
        // The bounce filter goes by when the key was pressed, where the
        // window system says (a nested run in a handler keeps the outer one's).
        const std::optional<uint32_t> outer = keyPressedAt_;
        keyPressedAt_ = msg.hasTime ? std::optional<uint32_t>(msg.timeMs) : std::nullopt;
        const int r = OnKeyDown(static_cast<uint32_t>(msg.wParam), static_cast<int>(msg.lParam & 0xFFFF),
                                static_cast<uint32_t>(msg.lParam));
        keyPressedAt_ = outer;
        return r;
    }
    case WM_KEYUP:
        return OnKeyUp(static_cast<uint32_t>(msg.wParam), static_cast<int>(msg.lParam & 0xFFFF),
                       static_cast<uint32_t>(msg.lParam));
    case WM_CHAR:
        return OnChar(static_cast<uint32_t>(msg.wParam), static_cast<int>(msg.lParam & 0xFFFF),
                      static_cast<uint32_t>(msg.lParam));
    case WM_DROPFILES:
        if (msg.lParam)
            OnDropFiles(PointParamX(msg.wParam), PointParamY(msg.wParam),
                        *reinterpret_cast<const std::vector<std::u16string>*>(msg.lParam));
        *handled = false;  // the base frees the list after the owner's hook
        return 0;
    case WM_DROPQUERY:
        if (backend_)
            backend_->AnswerDropQuery(static_cast<uint32_t>(msg.lParam),
                                      QueryDropAt(PointParamX(msg.wParam), PointParamY(msg.wParam)));
        return 0;
    case WM_TIMER:
        if (msg.wParam == kTimerInput) {
            CheckHoverCapture();
            // The maximise button follows the window's real state.
            if (backend_ && frameLayer_) frameLayer_->SetMaximizedState(backend_->IsMaximized());
            // Nothing left to look after, or the pointer rests where it was
            // a second ago: the timer stops until the pointer moves (every
            // mouse message starts it) or a capture is taken again.
            const CSprite* tip = tip_.Get();
            const bool tipShown = (tip && tip->visible) || (tipLayer_ && tipLayer_->visible);
            int px = 0, py = 0;
            if (backend_) backend_->GetCursorPos(&px, &py);
            const bool resting = inputCheckedAt_ == std::make_pair(px, py) && !buttonsHeld_;
            inputCheckedAt_ = {px, py};
            if ((capture_.Empty() && !tipShown) || resting) {
                KillTimer(kTimerInput);
                inputCheckedAt_ = {INT_MIN, INT_MIN};
            }
        }
        *handled = false;
        return 0;
    case WM_ACTIVATE:
        if (!msg.wParam) buttonsHeld_ = 0;  // a drag cannot go on in an inactive window
        *handled = false;
        return 0;
    default:
        *handled = false;
        return 0;
    }
    return OnWindowMessage(msg);  // the owner's default handling
}

// ---------------------------------------------------------------- hit tests

int CRenderWindow::HoldInputFor(int popupSerial)
{
    const int before = inputHeldFor_;
    inputHeldFor_ = popupSerial;
    return before;
}

CMessageSprite* CRenderWindow::LayerFromPoint(int x, int y)
{
    if (CPopupSprite* top = modal_.Top(); top && top->enabled) return top;
    std::vector<CSprite*> order;
    {
        CriticalLock g(windowLock);
        order = layers;
    }
    std::stable_sort(order.begin(), order.end(), [](const CSprite* a, const CSprite* b) { return a->z < b->z; });
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        CSprite* l = *it;
        if (!IsSpriteAlive(l) || !(l->kind & SPK_INPUT) || l->removed || !ShownInTree(l)) continue;
        auto* m = static_cast<CMessageSprite*>(l);
        if (m->enabled && l->GetRect().Contains(x, y)) return m;
    }
    return nullptr;
}

int CRenderWindow::IsInTopModal(const CSprite* sprite)
{
    CPopupSprite* top = modal_.Top();
    return top && sprite && IsInside(sprite, top) ? 1 : 0;
}

// ---------------------------------------------------------------- mouse

int CRenderWindow::RouteMouse(MouseSlot slot, uint32_t flags, int px, int py)
{
    if (!active_) return 0;
    const int x = units_.ToLogicalX(px), y = units_.ToLogicalY(py);
    if (capture_.Empty()) {
        CMessageSprite* l = LayerFromPoint(x, y);
        if (!l) return 0;
        const Rect r = l->GetRect();
        return (l->*slot)(x - r.left, y - r.top, flags);
    }
    // Every captured sprite, while the list keeps its length.
    const auto list = capture_.Holders();
    int result = 0;
    for (const auto& ref : list) {
        CMessageSprite* s = ref.Get();
        if (!s) continue;
        const SPoint p = LocalPoint(s, x, y);
        result |= (s->*slot)(p.x, p.y, flags | kCapturedFlag);
        if (capture_.Size() != list.size()) break;
    }
    return result;
}

int CRenderWindow::OnMouseMove(uint32_t flags, int x, int y)
{
    return RouteMouse(&CMessageSprite::OnMouseMove, flags, x, y);
}

int CRenderWindow::OnLButtonDown(uint32_t flags, int x, int y)
{
    const int r = RouteMouse(&CMessageSprite::OnLButtonDown, flags, x, y);
    if (!active_) return r;
    // The deepest sprite under the point takes the focus when it can.
    const int lx = units_.ToLogicalX(x), ly = units_.ToLogicalY(y);
    CMessageSprite* s = LayerFromPoint(lx, ly);
    if (!s) return r;
    SPoint p = LocalPoint(s, lx, ly);
    while (CMessageSprite* c = s->ChildFromPoint(p.x, p.y)) {
        const Rect cr = c->GetRect();
        p = {p.x - cr.left, p.y - cr.top};
        s = c;
    }
    // A press outside the open dialog, or on its own background, leaves the
    // focus on the dialog's control: what is typed next still reaches it.
    if (s == modal_.Top() && IsInTopModal(focus_.Get())) return r;
    if (s->CanFocus() && ShownInTree(s)) SetFocusSprite(s, 0);
    return r;
}

int CRenderWindow::OnLButtonUp(uint32_t flags, int x, int y)
{
    return RouteMouse(&CMessageSprite::OnLButtonUp, flags, x, y);
}

int CRenderWindow::OnLButtonDblClk(uint32_t flags, int x, int y)
{
    return RouteMouse(&CMessageSprite::OnLButtonDblClk, flags, x, y);
}

int CRenderWindow::OnRButtonDown(uint32_t flags, int x, int y)
{
    return RouteMouse(&CMessageSprite::OnRButtonDown, flags, x, y);
}

int CRenderWindow::OnMouseWheel(int delta, int px, int py)
{
    if (!active_) return 0;
    const int x = units_.ToLogicalX(px), y = units_.ToLogicalY(py);
    CMessageSprite* l = LayerFromPoint(x, y);
    if (!l) return 0;
    const Rect r = l->GetRect();
    return l->OnMouseWheel(x - r.left, y - r.top, delta);
}

int CRenderWindow::OnSetCursor(int px, int py)
{
    if (active_) {
        const int x = units_.ToLogicalX(px), y = units_.ToLogicalY(py);
        if (capture_.Empty()) {
            if (CMessageSprite* l = LayerFromPoint(x, y)) {
                const Rect r = l->GetRect();
                if (l->OnSetCursor(x - r.left, y - r.top)) return 1;
            }
        } else {
            for (const auto& ref : capture_.Holders()) {
                CMessageSprite* s = ref.Get();
                if (!s) continue;
                const SPoint p = LocalPoint(s, x, y);
                if (s->OnSetCursor(p.x, p.y)) return 1;
            }
        }
    }
    cursor_.Arrow();
    return 0;
}

// ---------------------------------------------------------------- keys

int CRenderWindow::KeyIsDown(uint32_t vk) const { return backend_ && backend_->IsKeyDown(vk) ? 1 : 0; }

void CRenderWindow::EndFadingPopups()
{
    for (CPopupSprite* top = modal_.Top(); top && top->FadingOut(); top = modal_.Top()) {
        top->EndFadeNow();
        if (modal_.Top() == top) break;
    }
}

bool CRenderWindow::FocusTakesKeys(CMessageSprite* focus)
{
    if (!focus || !ShownInTree(focus)) return false;
    return !modal_.Top() || IsInTopModal(focus);
}

int CRenderWindow::OnKeyDown(uint32_t key, int repeat, uint32_t flags)
{
    const KeyTracker::PressTime at =
        keyPressedAt_ ? KeyTracker::PressTime{*keyPressedAt_, true} : KeyTracker::PressTime{NowMs(), false};
    if (keys_.RepeatsLastPress(key, at, kKeyRepeatMs)) {
        if (trace::On()) trace::Write(traceline::KeyBounce(key));
        return 0;
    }
    // A key that comes while the top popup fades out (a menu closed or an
    // item chosen) is meant for what lies below: the fade ends now.
    EndFadingPopups();
    if (key == VK_TAB) {
        MoveFocus(KeyIsDown(VK_SHIFT) != 0);
    } else {
        if (DispatchHotKey(key)) return 1;
        CMessageSprite* f = GetFocusSprite();
        int taken = 0;
        if (FocusTakesKeys(f)) taken = f->OnKeyDown(key, repeat, flags);
        // A key the focused control does not take goes to the popup it lies
        // in (a dialog's Enter then presses its default button).
        if (!taken) {
            CPopupSprite* top = modal_.Top();
            if (top && top != f && top->visible && top->enabled) top->OnKeyDown(key, repeat, flags);
        }
    }
    return OnWindowMessage(WindowMessage{WM_KEYDOWN, key, static_cast<intptr_t>(flags)});
}

int CRenderWindow::OnKeyUp(uint32_t key, int, uint32_t flags)
{
    CMessageSprite* f = GetFocusSprite();
    if (FocusTakesKeys(f)) f->OnKeyUp(key, flags);
    return OnWindowMessage(WindowMessage{WM_KEYUP, key, static_cast<intptr_t>(flags)});
}

int CRenderWindow::OnChar(uint32_t character, int repeat, uint32_t flags)
{
    CMessageSprite* f = GetFocusSprite();
    if (f && ShownInTree(f)) {
        if (FocusTakesKeys(f)) f->OnChar(character, repeat, flags);
        return 1;
    }
    return OnWindowMessage(WindowMessage{WM_CHAR, character, static_cast<intptr_t>(flags)});
}

// ---------------------------------------------------------------- focus

CMessageSprite* CRenderWindow::GetFocusSprite() { return focus_.Get(); }

CMessageSprite* CRenderWindow::SetFocusSprite(CMessageSprite* sprite, int fromKeyboard)
{
    CMessageSprite* previous = focus_.Get();
    if (sprite && previous == sprite) return previous;
    if (!sprite && !previous && !focus_.sprite) return nullptr;
    focus_ = {sprite, sprite ? sprite->serial : 0};
    if (previous) {
        {
            CriticalLock g(previous->lock);
            previous->wholeDirty = 1;
        }
        previous->PostSpriteMessage(SPM_FOCUS, 0, 0, sprite);
    }
    if (sprite) {
        sprite->wholeDirty = 1;
        sprite->PostSpriteMessage(SPM_FOCUS, 1, 0, sprite);
    }
    UpdateFocusFrame(fromKeyboard);
    if (trace::On()) {
        const Rect r = sprite ? sprite->RectToWindow(Rect(0, 0, sprite->Width(), sprite->Height())) : Rect();
        trace::Write(traceline::FocusMoved(sprite ? sprite->serial : 0, sprite ? sprite->id : 0, r.left, r.top,
                                           r.Width(), r.Height()));
    }
    return previous;
}

void CRenderWindow::SetFocusFrameLayer(CSprite* frame) { focusFrame_ = {frame, frame ? frame->serial : 0}; }

CSprite* CRenderWindow::FocusFrameTarget() { return focusFrameTarget_.Get(); }

void CRenderWindow::UpdateFocusFrame(int fromKeyboard)
{
    CMessageSprite* f = focus_.Get();
    CSprite* frame = focusFrame_.Get();
    if (f) {
        Rect r = f->GetFocusRect();
        r = r.IsEmpty() ? f->RectToWindow(Rect(0, 0, f->Width(), f->Height())) : f->RectToWindow(r);
        if (frame) frame->SetPosition(r.left, r.top, r.Width(), r.Height());
        OnFocusMoved(r.left, r.bottom >= units_.LogicalH() - 30 ? r.bottom - 40 : r.bottom);
    }
    focusFrameTarget_ = {f, f ? f->serial : 0};
    if (!frame) return;
    if (f && f->WantsFocusFrame()) {
        frame->opacity = (f->kind & SPK_POPUP) ? 0 : fromKeyboard ? 255 : 32;
        frame->Show(true);
        frame->InvalidateAll();
    } else {
        frame->Show(false);
    }
}

void CRenderWindow::OnFocusMoved(int x, int y)
{
    if (!backend_) return;
    units_.ToPhysical(&x, &y);
    backend_->SetTextInputRect(x, y, 1, 1);
}

void CRenderWindow::MoveFocus(bool backward)
{
    std::vector<CMessageSprite*> order;
    if (CPopupSprite* top = modal_.Top()) {
        top->CollectFocusable(order);
    } else {
        std::vector<CSprite*> list;
        {
            CriticalLock g(windowLock);
            list = layers;
        }
        for (CSprite* l : list) {
            if (!IsSpriteAlive(l) || !(l->kind & SPK_INPUT) || l->removed || !ShownInTree(l)) continue;
            auto* m = static_cast<CMessageSprite*>(l);
            if (m->CanFocus()) order.push_back(m);
            m->CollectFocusable(order);
        }
    }
    if (order.empty()) return;
    const auto it = std::find(order.begin(), order.end(), focus_.Get());
    size_t next;
    const size_t n = order.size();
    if (it == order.end() || !focus_.Get()) next = backward ? n - 1 : 0;
    else {
        const size_t i = static_cast<size_t>(it - order.begin());
        next = backward ? (i + n - 1) % n : (i + 1) % n;
    }
    SetFocusSprite(order[next], 1);
}

// ---------------------------------------------------------------- hot keys

int CRenderWindow::DispatchHotKey(uint32_t key)
{
    const int shift = KeyIsDown(VK_SHIFT), ctrl = KeyIsDown(VK_CONTROL), alt = KeyIsDown(VK_MENU);
    const bool modal = modal_.Top() != nullptr;
    int matched = 0;
    // A handler may close a page and so remove hot keys: walk a copy, and
    // check each sprite again before calling it.
    for (const HotKeyTable::HotKey& h : hotKeys_.Matching(key, shift, ctrl, alt)) {
        CMessageSprite* s = h.ref.Get();
        if (!s || !ShownInTree(s) || !s->CanFocus()) continue;
        if (modal && !IsInTopModal(s)) continue;
        matched = 1;
        s->OnKeyDown(key, 1, 0);
    }
    return matched;
}

// ---------------------------------------------------------------- capture

void CRenderWindow::SetSpriteCapture(CMessageSprite* sprite)
{
    if (capture_.Take(sprite)) ArmInputChecks();
}

void CRenderWindow::OnMouseLeave()
{
    if (buttonsHeld_) return;  // a drag goes on outside the window
    capture_.ReleaseOthers(nullptr);
    tips_.Hide();
}

void CRenderWindow::CheckHoverCapture()
{
    int px = 0, py = 0;
    if (backend_) backend_->GetCursorPos(&px, &py);
    const int x = units_.ToLogicalX(px), y = units_.ToLogicalY(py);
    for (const auto& ref : capture_.Holders()) {
        CMessageSprite* s = ref.Get();
        if (!s) {
            capture_.Forget(ref.serial);
            continue;
        }
        if (!ShownInTree(s)) {
            capture_.Release(s);
            continue;
        }
        // A drag (a button held) keeps its capture wherever the pointer
        // strays; it ends at the button's release.
        if (buttonsHeld_) continue;
        Rect r;
        {
            CriticalLock g(s->lock);
            r = s->RectToWindow(Rect(0, 0, s->Width(), s->Height()));
        }
        const Rect grown(r.left - kCaptureMargin, r.top - kCaptureMargin, r.right + kCaptureMargin,
                         r.bottom + kCaptureMargin);
        if (!grown.Contains(x, y)) capture_.Release(s);
    }
    if (CSprite* tip = tip_.Get(); tip && tip->visible) {
        const Rect t = tip->GetRect();
        const int cx = (t.left + t.right) / 2, cy = (t.top + t.bottom) / 2, c = t.Width() / 2 + 100;
        if (cx < x - c || cx > x + c || cy < y - 200 || cy > y + 200) tip->Show(false);
    }
}

// ---------------------------------------------------------------- modal stack

void CRenderWindow::SetBackdropLayer(CSprite* backdrop) { backdrop_ = {backdrop, backdrop ? backdrop->serial : 0}; }

void CRenderWindow::SetTipLayer(CSprite* tip) { tip_ = {tip, tip ? tip->serial : 0}; }

void CRenderWindow::PushModal(CPopupSprite* popup)
{
    if (!popup) return;
    // A tip belongs to what the pointer rested on; a menu or box now lies
    // over it.
    tips_.Hide();
    const bool withBackdrop = (popup->kind & SPK_DIALOG) && static_cast<CDialogSprite*>(popup)->backdrop;
    if (popup->kind & SPK_DIALOG) KeepDialogOnScreen(static_cast<CDialogSprite*>(popup));
    if (CSprite* b = backdrop_.Get(); b && withBackdrop && !b->visible) {
        FillBackdrop(b);
        b->Show(true);
    }
    bool listed;
    {
        CriticalLock g(windowLock);
        listed = std::find(layers.begin(), layers.end(), popup) != layers.end();
    }
    // A dialog keeps what lay under it as it opens (taken before it shows);
    // one over the backdrop has a still picture under it already.
    if ((popup->kind & SPK_DIALOG) && !withBackdrop && !popup->visible) TakeStillUnder(popup);
    // Closed earlier: still listed when no frame has dropped it yet, else
    // listed again.  Either way it is open now.
    popup->closed = 0;
    if (!listed) AddLayer(popup);
    // Always on top of the stack, also when it was opened again.
    modal_.PushOnTop(popup);
    popup->OnPopup();
    SetFocusSprite(popup, 0);
    capture_.Drop();
}

SPoint CRenderWindow::ClientLogicalSize() const
{
    int pw = 0, ph = 0;
    if (backend_) backend_->GetClientSize(&pw, &ph);
    if (pw <= 0 || ph <= 0) return {units_.LogicalW(), units_.LogicalH()};
    return {units_.Units(pw), units_.Units(ph)};
}

void CRenderWindow::KeepDialogOnScreen(CDialogSprite* dialog)
{
    const SPoint client = ClientLogicalSize();
    dialogsPlacedIn_ = client;
    PlaceDialogIn(dialog, client);
}

void CRenderWindow::PlaceOpenDialogs(SPoint client)
{
    if (client.x <= 0 || client.y <= 0 || (client.x == dialogsPlacedIn_.x && client.y == dialogsPlacedIn_.y)) return;
    dialogsPlacedIn_ = client;
    for (CPopupSprite* popup : modal_.Live()) {
        if (!(popup->kind & SPK_DIALOG) || popup->closed) continue;
        const Rect before = popup->GetRect();
        PlaceDialogIn(static_cast<CDialogSprite*>(popup), client);
        const Rect after = popup->GetRect();
        if (after.left == before.left && after.top == before.top) continue;
        // What the window kept under it lay at the old place.
        stills_.Drop(popup->serial);
        InvalidateWindowRect(before);
        InvalidateWindowRect(after);
    }
}

void CRenderWindow::PlaceDialogIn(CDialogSprite* dialog, SPoint client)
{
    const Rect r = dialog->GetRect();
    int x = r.left, y = r.top;
    if (dialog->centred && x == dialog->centredAt.x && y == dialog->centredAt.y) {
        x = (client.x - r.Width()) / 2;
        y = (client.y - r.Height()) / 2;
    }
    // Larger than the window: its top left stays visible (title and close).
    x = std::max(0, std::min(x, client.x - r.Width()));
    y = std::max(0, std::min(y, client.y - r.Height()));
    if (trace::On()) trace::Write(traceline::DialogPlaced(x, y, r.Width(), r.Height(), client.x, client.y));
    if (x == r.left && y == r.top) return;
    if (dialog->centred && r.left == dialog->centredAt.x && r.top == dialog->centredAt.y) dialog->centredAt = {x, y};
    dialog->SetPosition(x, y, r.Width(), r.Height());
}

void CRenderWindow::PopBottomModal()
{
    if (CPopupSprite* bottom = modal_.BottomOrDrop()) PopModal(bottom);
}

void CRenderWindow::PopModal(CPopupSprite* popup)
{
    if (!popup) return;
    modal_.Remove(popup);
    stills_.Drop(popup->serial);
    SetFocusSprite(modal_.Top(), 0);
    capture_.Drop();
    popup->closed = 1;
    if (CSprite* b = backdrop_.Get(); b && modal_.Empty() && b->visible) b->Show(false);
}

CRenderWindow::MenuPlacement CRenderWindow::PlaceMenu(int w, int h, bool downward, bool rightward, int x, int y,
                                                      int leftEdge) const
{
    MenuPlacement p;
    const int windowW = units_.LogicalW(), windowH = units_.LogicalH();
    // A side without room gives way to the other one only when that has more
    // room: a menu taller than the window keeps the larger side and scrolls.
    if (!downward && y < h && windowH - y > y) downward = true;
    else if (downward && windowH - y < h && y > windowH - y) downward = false;
    // A sub-menu (leftEdge given) that does not fit to the right of its
    // parent opens to the left of the parent, never over it.
    const int leftFrom = leftEdge == kNoLeftEdge ? x : leftEdge;
    if (rightward && windowW - x < w) {
        rightward = false;
        p.x = leftFrom - w;
    } else if (!rightward && leftFrom < w) {
        rightward = true;
        p.x = x;
    } else {
        p.x = rightward ? x : leftFrom - w;
    }
    // Whichever side it took, the menu stays on screen.
    p.x = std::max(0, std::min(p.x, windowW - w));
    p.downward = downward;
    p.rightward = rightward;
    return p;
}

int CRenderWindow::PopupMenu(CSMenu* menu, bool downward, bool rightward, CMessageSprite* owner, int x, int y,
                             int leftEdge)
{
    if (!menu) return 0;
    HideControlTip();
    if (!menu->EnsureCreated(this, CSMenu::kDefaultZ) || !menu->Layout()) return 0;
    const MenuPlacement p = PlaceMenu(menu->MenuWidth(), menu->ContentHeight(), downward, rightward, x, y, leftEdge);
    menu->SetPlacement(owner, y, !p.downward);
    menu->SetPosition(p.x, 0, menu->MenuWidth(), units_.LogicalH());
    PushModal(menu);
    return 1;
}

// ---------------------------------------------------------------- drops

int CRenderWindow::QueryDropAt(int px, int py)
{
    const int x = units_.ToLogicalX(px), y = units_.ToLogicalY(py);
    CMessageSprite* l = LayerFromPoint(x, y);
    if (!l) return 0;
    const Rect r = l->GetRect();
    return l->OnDragQuery(x - r.left, y - r.top);
}

std::vector<std::u16string> CRenderWindow::DraggedFiles()
{
    std::vector<std::u16string> files;
    if (backend_)
        for (const std::string& p : backend_->DraggedFiles()) files.push_back(FromUtf8(p));
    return files;
}

int CRenderWindow::DropAction() { return backend_ ? backend_->DropAction() : 0; }

int CRenderWindow::OnDropFiles(int px, int py, const std::vector<std::u16string>& files)
{
    return DropFilesAt(files, units_.ToLogicalX(px), units_.ToLogicalY(py));
}

int CRenderWindow::DropFilesAt(const std::vector<std::u16string>& files, int x, int y)
{
    CMessageSprite* l = LayerFromPoint(x, y);
    if (!l) return 0;
    const Rect r = l->GetRect();
    return l->OnDropFiles(x - r.left, y - r.top, files);
}

// ---------------------------------------------------------------- replayed clicks

void CRenderWindow::ReplayClick(int x, int y, bool rightButton)
{
    units_.ToPhysical(&x, &y);
    const intptr_t point = MakePointParam(x, y);
    const uint32_t button = rightButton ? MK_RBUTTON : MK_LBUTTON;
    // The real release of the press that closed the menu is still to come
    // (or already queued): the replayed click brings its own, so that one
    // is swallowed.
    swallowRelease_ = true;
    queue.Post(WM_MOUSEMOVE, kReplayedFlag, point);
    queue.Post(rightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, kReplayedFlag | button, point);
    queue.Post(rightButton ? WM_RBUTTONUP : WM_LBUTTONUP, kReplayedFlag, point);
    InvalidateAll();
}
