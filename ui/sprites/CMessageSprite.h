#pragma once
// Sprites that take input and messages.  Input slots receive points in the
// receiver's own coordinates; the base behaviour routes them to the input
// child under the point.  Mouse flags carry 0x40000000 when the event comes
// through capture.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/sprites/CSprite.h"
#include "ui/sprites/SpriteMessage.h"

constexpr uint32_t kCapturedFlag = 0x40000000;

class CMessageSprite : public CAnimationSprite {
public:
    virtual int OnMouseWheel(int x, int y, int delta);
    virtual int OnMouseMove(int x, int y, uint32_t flags);
    virtual int OnLButtonDown(int x, int y, uint32_t flags);
    virtual int OnLButtonUp(int x, int y, uint32_t flags);
    virtual int OnRButtonDown(int x, int y, uint32_t flags);
    virtual int OnRButtonUp(int x, int y, uint32_t flags);
    virtual int OnLButtonDblClk(int x, int y, uint32_t flags);
    virtual int OnChar(uint32_t character, int repeat, uint32_t flags);
    virtual int OnKeyDown(uint32_t key, int repeat, uint32_t flags);
    virtual int OnKeyUp(uint32_t key, uint32_t flags);
    // A child offers an event to its parent first; nonzero = handled.
    virtual int OnChildNotify(int code, intptr_t a, intptr_t b);
    virtual int CanFocus() { return 0; }
    virtual int WantsFocusFrame() { return CanFocus(); }
    virtual void OnCaptureReleased() {}
    virtual int OnSetCursor(int x, int y);
    virtual int OnSpriteMessage(const SpriteMessage& msg);
    virtual int OnDragQuery(int x, int y);
    virtual int OnDropFiles(int x, int y, const std::vector<std::u16string>& files);

    // The last input child (topmost) that is visible, not closed and holds
    // the local point; null when none.
    CMessageSprite* ChildFromPoint(int x, int y);
    // Depth-first Tab order of focusable input sprites.
    virtual void CollectFocusable(std::vector<CMessageSprite*>& list);
    int SetChainState(uint8_t value);

    // Posts a message to this sprite (the target) through its window's
    // queue.  Call on the UI thread, or from a thread that knows the
    // sprite is alive; other threads use PostSpriteMessageToSerial.
    int PostSpriteMessage(int32_t msgId, intptr_t wParam, intptr_t lParam, CSprite* sender);
    // Posts to the parent when the parent takes input; nothing otherwise.
    int NotifyParent(int32_t msgId, intptr_t wParam, intptr_t lParam);

    uint8_t chainState = 0;
    int chainChild = -1;
    std::atomic<int> enabled{1};

protected:
    // Routes a mouse slot to the child under the point.
    template <typename F>
    int RouteToChild(int x, int y, F&& call);
};

// Posts from any thread to the sprite registered under `targetSerial` in the
// global render window, without touching the sprite.  0 when the window is
// gone or the serial is dead.
int PostSpriteMessageToSerial(int targetSerial, int32_t msgId, intptr_t wParam, intptr_t lParam,
                              CSprite* sender = nullptr);

// A control inside a sprite dialog.
class CDialogControl : public CMessageSprite {
public:
    virtual void GetValueText(std::u16string& out, size_t maximum);
    virtual void SetValueText(const std::u16string&) {}
    // The height the control's text needs to show whole (all its lines, at
    // its width); 0 when it has no text that could need more room.
    virtual int NeededHeight() { return 0; }
};

// A sprite shown on the modal stack.
class CPopupSprite : public CMessageSprite {
public:
    // Called when the popup is pushed on the modal stack.
    virtual void OnPopup() {}
    // Whether the popup was closed and only fades out (it leaves the modal
    // stack at the fade's end); input that comes meanwhile is meant for
    // what lies below it.
    virtual bool FadingOut() const { return false; }
    // Ends that fade at once, as its end would.
    virtual void EndFadeNow() {}
};
