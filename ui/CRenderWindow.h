#pragma once
// The render window: the program's one top-level window.  Its client area is
// an image composed in software from the top-level sprites (layers).  The
// render thread renders the layers every 50 ms, composes the dirty 64 x 64
// cells of the window image and puts them on screen (enlarged on dense
// displays).  Sprite messages, window messages and timers reach the UI
// thread through the window's queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/MaskBuffer8.h"
#include "core/PixelBuffer8.h"
#include "core/Rect.h"
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "platform/WindowBackend.h"
#include "ui/SpriteMessage.h"

class CSprite;
class CSProgress;
class CFrame;

constexpr int kWindowCellColumns = 200;
constexpr int kWindowCellRows = 200;
constexpr int kLayerIdFrame = 0xFFFFFF;
constexpr int kLayerIdProgress = 0xFFFFFE;
constexpr int kLayerIdOther = 0xFFFFFD;
constexpr uint32_t kRenderPeriodMs = 50;

class CRenderWindow {
public:
    // Without a back end the window works in memory only (the tests drive
    // frames and messages by hand).
    explicit CRenderWindow(WindowBackend* backend = nullptr);
    virtual ~CRenderWindow();
    CRenderWindow(const CRenderWindow&) = delete;
    CRenderWindow& operator=(const CRenderWindow&) = delete;

    // --- Start-up and shut-down (UI thread) ---
    // Creates the window and the permanent layers; 0 on failure.
    virtual int OnCreate();
    // Display scale, blend tables, the render thread (when startThread) and
    // timer 99.  1 or 0.
    virtual int OnInitDialog(bool startThread = true);
    // Ends the render thread and every registered worker (joined, not just
    // waited for) before anything they use is freed.
    virtual void OnDestroy();
    // Workers that must end before the window goes: `stop` is called after
    // g_mainWindow is cleared and must return when the worker has ended.
    void AddShutdownHook(std::function<void()> stop);

    // --- Messages (UI thread) ---
    // Runs messages, events and timers until WM_QUIT or keepRunning()
    // returns false.  Nested runs end on WM_QUIT too (and re-post it).
    int RunMessageLoop(const std::function<bool()>& keepRunning = {});
    // One round: waits up to timeoutMs for events, then handles every
    // queued message and due timer.
    void ProcessMessages(uint32_t timeoutMs);
    virtual int DispatchWindowMessage(const WindowMessage& msg);
    int PumpMessages(int limit = 100000);
    virtual int OnWindowMessage(const WindowMessage&) { return 0; }
    // WM_CLOSE: the base destroys the window and ends the message loop.
    virtual void OnClose();
    virtual void OnTimer(int timerId) { (void)timerId; }
    virtual void OnSize(int physicalWidth, int physicalHeight);
    void OnActivate(bool isActive);
    void SetTimer(int timerId, uint32_t periodMs);
    void KillTimer(int timerId);
    void PostQuit();

    // Any thread: queues a copy of the record and posts WM_SPRITEMESSAGE;
    // 0 when the window no longer takes messages.
    int PostSpriteMessageRecord(const SpriteMessage& msg);
    int PostWindowMessage(uint32_t message, intptr_t wParam, intptr_t lParam);
    // WM_SPRITEMESSAGE: delivers to the target when its serial is alive.
    intptr_t OnSpriteMessage(SpriteMessage* record);
    size_t PendingCount() const;

    // --- Layers and cells ---
    void AddLayer(CSprite* layer);
    void RemoveLayer(CSprite* layer);
    void InvalidateWindowRect(const Rect& r);
    void InvalidateAll();
    bool IsCellDirty(int column, int row) const;
    void ClearCell(int column, int row);
    int CopyWindowImage(Rect& r, PixelBuffer8& out);
    void RebuildDrawList();

    // --- Frames (render thread, or a test) ---
    void RenderFrame(uint32_t tick);
    void ComposeRect(const Rect& r);
    void BlitCell(const Rect& r);

    // --- Layout ---
    virtual void OnLayout(int logicalWidth, int logicalHeight);
    virtual void OnFocusMoved(int, int) {}
    int PhysicalToLogicalX(int x) const;
    int PhysicalToLogicalY(int y) const;

    // --- Progress and cursor ---
    void ShowProgress(Rect r);
    void HideProgress();
    void SetWaitCursor(bool on);

    // Services the input layer fills in.
    virtual void RemoveHotKeys(CSprite*) {}
    virtual void SetArrowCursor();

    WindowBackend* Backend() const { return backend_; }
    double Scale() const { return scale_; }
    int LogicalWidth() const { return logicalW_; }
    int LogicalHeight() const { return logicalH_; }
    bool IsActive() const { return active_; }
    CFrame* FrameLayer() const { return frameLayer_.get(); }
    CSProgress* ProgressLayer() const { return progressLayer_.get(); }

    mutable CriticalSection windowLock;  // the sprite tree, the cells, the layout
    mutable CriticalSection layerLock;   // the draw list
    std::vector<CSprite*> layers;        // in the order they were added
    std::vector<CSprite*> drawList;      // layers by z, ascending
    std::atomic<bool> ready{false};      // set when the owner's start-up is complete
    MessageQueue queue;
    int logicalWidth = 0;  // kept for code that reads the fields directly
    int logicalHeight = 0;

protected:
    WindowBackend* backend_;
    std::unique_ptr<CFrame> frameLayer_;
    std::unique_ptr<CSProgress> progressLayer_;
    PixelBuffer8 windowImage_;
    PixelBuffer8 scratch_;
    MaskBuffer8 windowCells_;
    double scale_ = 1.0;
    int physicalW_ = 100, physicalH_ = 100;
    int logicalW_ = 100, logicalH_ = 100;
    std::atomic<bool> active_{false};
    std::atomic<bool> rendering_{false};
    uint64_t frameCount_ = 0;
    int waitCursor_ = 0;

private:
    void RenderThreadProc();
    bool FireDueTimers(uint32_t* nextDueMs);
    void SetLogicalSize(int w, int h);

    std::thread renderThread_;
    std::atomic<bool> renderThreadStop_{false};
    std::vector<std::function<void()>> shutdownHooks_;
    bool destroyed_ = false;
    bool quit_ = false;
    struct Timer {
        uint32_t period;
        uint32_t due;
    };
    std::map<int, Timer> timers_;
    mutable std::mutex pendingLock_;
    std::vector<SpriteMessage*> pending_;
};

// The one render window while it exists (cleared when it is destroyed).
extern std::atomic<CRenderWindow*> g_renderWindow;
// The main window: cleared first at destruction; worker loops end when null.
extern std::atomic<CRenderWindow*> g_mainWindow;
extern std::atomic<int> g_renderThreadRunning;
