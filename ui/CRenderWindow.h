#pragma once
// The render window: owns the top-level layers, the window's dirty-cell map
// and the message queue through which sprite messages reach the UI thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/MaskBuffer8.h"
#include "core/Rect.h"
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "ui/SpriteMessage.h"

class CSprite;

constexpr int kWindowCellColumns = 200;
constexpr int kWindowCellRows = 200;

class CRenderWindow {
public:
    CRenderWindow();
    virtual ~CRenderWindow();
    CRenderWindow(const CRenderWindow&) = delete;
    CRenderWindow& operator=(const CRenderWindow&) = delete;

    // Marks the window cells under a window rect dirty (clamped to the map).
    void InvalidateWindowRect(const Rect& r);
    bool IsCellDirty(int column, int row) const;
    void ClearCell(int column, int row);

    // Any thread: queues a copy of the record and posts WM_SPRITEMESSAGE.
    // 0 when the window no longer takes messages.
    int PostSpriteMessageRecord(const SpriteMessage& msg);
    int PostWindowMessage(uint32_t message, intptr_t wParam, intptr_t lParam);

    // UI thread: the WM_SPRITEMESSAGE handler.  Delivers the record to its
    // target when the target's serial is still alive, removes it from the
    // pending list and frees it.
    intptr_t OnSpriteMessage(SpriteMessage* record);
    // UI thread: handles one message taken from the queue.
    virtual int DispatchWindowMessage(const WindowMessage& msg);
    // UI thread: handles every message queued now (and those they post),
    // up to `limit` messages.  Returns how many were handled.
    int PumpMessages(int limit = 100000);
    // Messages other than sprite messages.
    virtual int OnWindowMessage(const WindowMessage&) { return 0; }

    size_t PendingCount() const;

    // Services the input layer fills in.
    virtual void RemoveHotKeys(CSprite*) {}
    virtual void SetArrowCursor() {}

    mutable CriticalSection windowLock;  // the sprite tree and the cell map
    std::vector<CSprite*> layers;
    int logicalWidth = 0;
    int logicalHeight = 0;
    MessageQueue queue;

protected:
    MaskBuffer8 windowCells_;
    mutable std::mutex pendingLock_;
    std::vector<SpriteMessage*> pending_;
};

// The one render window while it exists.
extern std::atomic<CRenderWindow*> g_renderWindow;
