/*
 * Passes input from a sprite to the topmost input child under the point, level by level, and
 * queues messages between sprites. RouteToChild finds the child through ChildFromPoint, shifts the
 * point into its coordinates and calls the same slot there, so a nested control gets the event
 * with local coordinates. Messages are not delivered here: they become records for the render
 * window's queue, and each carries serials beside its pointers.
 */
#include "ui/sprites/CMessageSprite.h"

#include "ui/window/window/CRenderWindow.h"
#include "ui/sprites/SpriteRegistry.h"

// Returns 0 when no input child lies under the point, so the event counts as not handled. A point
// (50, 20) over a child at (40, 10) arrives there as (10, 10).
template <typename F>
int CMessageSprite::RouteToChild(int x, int y, F&& call)
{
    CMessageSprite* child = ChildFromPoint(x, y);
    if (!child) return 0;
    const Rect r = child->GetRect();
    return call(child, x - r.left, y - r.top);
}

int CMessageSprite::OnMouseWheel(int x, int y, int delta)
{
    return RouteToChild(x, y, [&](CMessageSprite* c, int lx, int ly) { return c->OnMouseWheel(lx, ly, delta); });
}

// Unlike the button slots below, moves are routed even when they carry kCapturedFlag.
int CMessageSprite::OnMouseMove(int x, int y, uint32_t flags)
{
    return RouteToChild(x, y, [&](CMessageSprite* c, int lx, int ly) { return c->OnMouseMove(lx, ly, flags); });
}

// Button slots ignore deliveries that come through capture: the captured
// sprite handles those itself.
#define BV_ROUTE_BUTTON(Slot)                                                                    \
    int CMessageSprite::Slot(int x, int y, uint32_t flags)                                       \
    {                                                                                            \
        if (flags & kCapturedFlag) return 0;                                                     \
        return RouteToChild(x, y, [&](CMessageSprite* c, int lx, int ly) { return c->Slot(lx, ly, flags); }); \
    }
BV_ROUTE_BUTTON(OnLButtonDown)
BV_ROUTE_BUTTON(OnLButtonUp)
BV_ROUTE_BUTTON(OnRButtonDown)
BV_ROUTE_BUTTON(OnRButtonUp)
BV_ROUTE_BUTTON(OnLButtonDblClk)
#undef BV_ROUTE_BUTTON

int CMessageSprite::OnChar(uint32_t, int, uint32_t) { return 0; }
int CMessageSprite::OnKeyDown(uint32_t, int, uint32_t) { return 0; }
int CMessageSprite::OnKeyUp(uint32_t, uint32_t) { return 0; }
int CMessageSprite::OnChildNotify(int, intptr_t, intptr_t) { return 0; }

// RouteToChild would return 0 with no child under the point; here the innermost sprite sets the
// arrow and returns 1.
int CMessageSprite::OnSetCursor(int x, int y)
{
    CMessageSprite* child = ChildFromPoint(x, y);
    if (child) {
        const Rect r = child->GetRect();
        return child->OnSetCursor(x - r.left, y - r.top);
    }
    if (window) window->Cursor().Arrow();
    return 1;
}

int CMessageSprite::OnDragQuery(int x, int y)
{
    return RouteToChild(x, y, [&](CMessageSprite* c, int lx, int ly) { return c->OnDragQuery(lx, ly); });
}

int CMessageSprite::OnDropFiles(int x, int y, const std::vector<std::u16string>& files)
{
    return RouteToChild(x, y,
                        [&](CMessageSprite* c, int lx, int ly) { return c->OnDropFiles(lx, ly, files); });
}

// Each delivery spreads the broadcast one level: it is posted, not called, so a child with this
// base behaviour passes it on when its own turn in the queue comes.
int CMessageSprite::OnSpriteMessage(const SpriteMessage& msg)
{
    if (msg.id != SPM_BROADCAST) return 0;
    wholeDirty = 1;
    for (CSprite* c : children) {
        if (!(c->kind & SPK_INPUT) || !IsSpriteAlive(c)) continue;
        static_cast<CMessageSprite*>(c)->PostSpriteMessage(SPM_BROADCAST, 0, 0, nullptr);
    }
    return 1;
}

CMessageSprite* CMessageSprite::ChildFromPoint(int x, int y)
{
    if (!visible) return nullptr;  // the children of a hidden sprite are not hit
    // Backwards, because children are composed in list order and the last one lies on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CSprite* c = *it;
        if (!(c->kind & SPK_INPUT) || !c->visible || c->closed) continue;
        if (c->GetRect().Contains(x, y)) return static_cast<CMessageSprite*>(c);
    }
    return nullptr;
}

void CMessageSprite::CollectFocusable(std::vector<CMessageSprite*>& list)
{
    for (CSprite* c : children) {
        if (!c->IsVisible() || c->closed) continue;
        if (c->kind & SPK_INPUT) {
            auto* m = static_cast<CMessageSprite*>(c);
            if (m->CanFocus()) list.push_back(m);
            // Asked even when m cannot take the focus itself, so a plain container still
            // contributes its controls.
            m->CollectFocusable(list);
        }
    }
}

// The first change goes to every input child and leaves chainChild at the last one's index; later
// changes go to that child alone. Without input children chainChild stays -1 and the next change
// scans again.
int CMessageSprite::SetChainState(uint8_t value)
{
    if (value == chainState) return 0;
    if (chainChild != -1) {
        if (chainChild < static_cast<int>(children.size()) && (children[chainChild]->kind & SPK_INPUT))
            static_cast<CMessageSprite*>(children[chainChild])->SetChainState(value);
    } else {
        for (size_t i = 0; i < children.size(); ++i) {
            if (!(children[i]->kind & SPK_INPUT)) continue;
            static_cast<CMessageSprite*>(children[i])->SetChainState(value);
            chainChild = static_cast<int>(i);
        }
    }
    chainState = value;
    wholeDirty = 1;
    return 1;
}

int CMessageSprite::PostSpriteMessage(int32_t msgId, intptr_t wParam, intptr_t lParam, CSprite* sender)
{
    CRenderWindow* w = window ? window : g_renderWindow.load();
    if (!w) return 0;
    SpriteMessage m;
    m.sender = sender;
    m.senderSerial = sender ? sender->serial : 0;
    m.target = this;
    m.targetSerial = serial;
    m.id = msgId;
    m.wParam = wParam;
    m.lParam = lParam;
    return w->PostSpriteMessageRecord(m);
}

int CMessageSprite::NotifyParent(int32_t msgId, intptr_t wParam, intptr_t lParam)
{
    if (!parent || !(parent->kind & SPK_INPUT) || !IsSpriteAlive(parent)) return 0;
    return static_cast<CMessageSprite*>(parent)->PostSpriteMessage(msgId, wParam, lParam, this);
}

// The sender is read here for its serial, so it must be alive during the call; only the target may
// be gone.
int PostSpriteMessageToSerial(int targetSerial, int32_t msgId, intptr_t wParam, intptr_t lParam, CSprite* sender)
{
    CRenderWindow* w = g_renderWindow.load();
    if (!w) return 0;
    SpriteMessage m;
    m.sender = sender;
    m.senderSerial = sender ? sender->serial : 0;
    m.target = nullptr;  // found again by serial on delivery
    m.targetSerial = targetSerial;
    m.id = msgId;
    m.wParam = wParam;
    m.lParam = lParam;
    return w->PostSpriteMessageRecord(m);
}

void CDialogControl::GetValueText(std::u16string& out, size_t) { out.clear(); }
