/*
 * Keeps the window's grid of dirty 64-unit cells and carries sprite messages from other threads to
 * the thread that pumps the queue. A posted record is copied to the heap, listed in pending_ and
 * sent through the queue as a pointer; dispatch takes it off the list, delivers it and frees it.
 * windowLock guards the cells, pendingLock_ the list, which owns a record until it is dispatched.
 */
#include "ui/CRenderWindow.h"

#include <algorithm>
#include <cstring>

#include "ui/CMessageSprite.h"
#include "ui/SpriteRegistry.h"

std::atomic<CRenderWindow*> g_renderWindow{nullptr};

CRenderWindow::CRenderWindow()
{
    windowCells_.Create(kWindowCellColumns, kWindowCellRows);
    std::memset(windowCells_.pixels, 0, windowCells_.size);
}

CRenderWindow::~CRenderWindow()
{
    CRenderWindow* self = this;
    // Clears the global only if it still names this window, so another window registered since
    // then stays registered.
    g_renderWindow.compare_exchange_strong(self, nullptr);
    queue.Close();
    std::lock_guard<std::mutex> g(pendingLock_);
    for (SpriteMessage* m : pending_) delete m;  // never delivered, but not leaked
    pending_.clear();
}

void CRenderWindow::InvalidateWindowRect(const Rect& r)
{
    if (r.IsEmpty()) return;
    // The cell range is half-open and rounded outward: a rectangle from x 60 to 130 gives c0 = 0
    // and c1 = 3, so columns 0 to 2 are marked.
    const int c0 = std::max(0, r.left / 64);
    const int r0 = std::max(0, r.top / 64);
    const int c1 = std::min(kWindowCellColumns, (r.right + 63) / 64);
    const int r1 = std::min(kWindowCellRows, (r.bottom + 63) / 64);
    if (c0 >= c1 || r0 >= r1) return;
    CriticalLock g(windowLock);
    for (int y = r0; y < r1; ++y) std::memset(windowCells_.Row(y) + c0, 1, static_cast<size_t>(c1 - c0));
}

bool CRenderWindow::IsCellDirty(int column, int row) const
{
    if (column < 0 || row < 0 || column >= kWindowCellColumns || row >= kWindowCellRows) return false;
    CriticalLock g(windowLock);
    return windowCells_.pixels[row * kWindowCellColumns + column] != 0;
}

void CRenderWindow::ClearCell(int column, int row)
{
    if (column < 0 || row < 0 || column >= kWindowCellColumns || row >= kWindowCellRows) return;
    CriticalLock g(windowLock);
    windowCells_.pixels[row * kWindowCellColumns + column] = 0;
}

int CRenderWindow::PostSpriteMessageRecord(const SpriteMessage& msg)
{
    auto* rec = new SpriteMessage(msg);
    {
        // Listed before it is posted, because the record may be dispatched at once and
        // OnSpriteMessage ignores one it cannot find.
        std::lock_guard<std::mutex> g(pendingLock_);
        pending_.push_back(rec);
    }
    if (queue.Post(WM_SPRITEMESSAGE, 0, reinterpret_cast<intptr_t>(rec))) return 1;
    std::lock_guard<std::mutex> g(pendingLock_);
    auto it = std::find(pending_.begin(), pending_.end(), rec);
    if (it != pending_.end()) pending_.erase(it);
    delete rec;
    return 0;
}

int CRenderWindow::PostWindowMessage(uint32_t message, intptr_t wParam, intptr_t lParam)
{
    return queue.Post(message, wParam, lParam) ? 1 : 0;
}

intptr_t CRenderWindow::OnSpriteMessage(SpriteMessage* record)
{
    if (!record) return 0;
    {
        // Only records this window queued are handled (and freed) here.
        std::lock_guard<std::mutex> g(pendingLock_);
        auto it = std::find(pending_.begin(), pending_.end(), record);
        if (it == pending_.end()) return 0;
        pending_.erase(it);
    }
    intptr_t result = 0;
    // pendingLock_ is free again here, so a handler can post further messages. The serial decides
    // whether the target still lives; the stored pointer is only compared, not followed.
    CSprite* target = LiveSpriteOfSerial(record->targetSerial);
    if (target && (!record->target || target == record->target) && (target->kind & SPK_INPUT))
        result = static_cast<CMessageSprite*>(target)->OnSpriteMessage(*record);
    delete record;
    return result;
}

int CRenderWindow::DispatchWindowMessage(const WindowMessage& msg)
{
    if (msg.message == WM_SPRITEMESSAGE)
        return static_cast<int>(OnSpriteMessage(reinterpret_cast<SpriteMessage*>(msg.lParam)));
    return OnWindowMessage(msg);
}

int CRenderWindow::PumpMessages(int limit)
{
    int n = 0;
    WindowMessage m;
    while (n < limit && queue.Peek(&m)) {
        DispatchWindowMessage(m);
        ++n;
    }
    return n;
}

size_t CRenderWindow::PendingCount() const
{
    std::lock_guard<std::mutex> g(pendingLock_);
    return pending_.size();
}
