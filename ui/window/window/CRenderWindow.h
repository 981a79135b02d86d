#pragma once
// The render window: the program's one top-level window.  Its client area is
// an image composed in software from the top-level sprites (layers).  The
// render thread renders the layers every 50 ms, composes the dirty 64 x 64
// cells of the window image and puts them on screen (enlarged on dense
// displays).  Sprite messages, window messages and timers reach the UI
// thread through the window's queue.
#include <array>
#include <atomic>
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/pixels/Rect.h"
#include "platform/system/Event.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowBackend.h"
#include "ui/sprites/CSprite.h"
#include "ui/sprites/SpriteMessage.h"
#include "ui/sprites/SpriteRef.h"
#include "ui/window/input/CaptureList.h"
#include "ui/window/input/HotKeyTable.h"
#include "ui/window/input/KeyTracker.h"
#include "ui/window/input/WindowCursor.h"
#include "ui/window/window/ModalStack.h"
#include "ui/window/render/ModalStills.h"
#include "ui/window/render/RenderThread.h"
#include "ui/window/window/ShutdownHooks.h"
#include "ui/window/window/SpriteMessageRecords.h"
#include "ui/window/render/WindowCells.h"
#include "ui/window/render/WindowImage.h"
#include "ui/window/render/WindowScale.h"
#include "ui/window/window/WindowTimers.h"
#include "ui/window/tips/WindowTip.h"

namespace termination {
class RequestWaker;
}
class CSprite;
class CMessageSprite;
class CPopupSprite;
class CSProgress;
class CFrame;
class CSFocusIndicate;
class CDialogBaseLayer;
class CDialogSprite;
class CSTip;
class CSMenu;

constexpr int kWindowCellColumns = 200;
constexpr int kWindowCellRows = 200;
constexpr int kLayerIdFrame = 0xFFFFFF;
constexpr int kLayerIdProgress = 0xFFFFFE;
constexpr int kLayerIdOther = 0xFFFFFD;
constexpr uint32_t kRenderPeriodMs = 50;
// While the user moves a view (a wheel, a scroll key), frames come at this
// period, and at once when a handled message asks for one, never sooner
// than kPromptFrameGapMs after the last.
constexpr uint32_t kPromptPeriodMs = 16;
constexpr uint32_t kPromptFrameGapMs = 4;
// How long a view's move keeps the frames prompt.
constexpr uint32_t kPromptFramesForMs = 400;
// After this many frames with nothing to compose the render thread idles:
// it sleeps until something is invalidated or the window ends, however
// long that takes.
constexpr int kQuietFramesBeforeIdle = 10;
// A message loop's wait (the main loop's and a modal run's) when no timer
// is due: no limit.  Input, posted messages and a termination signal wake
// it at once, so a modal run's condition must change on the UI thread or
// with a post.
constexpr uint32_t kIdleLoopWaitMs = kWaitWithoutLimit;
// Posted by the render thread once its first frame has reached the screen.
constexpr uint32_t WM_FIRSTFRAMESHOWN = WM_USER + 0x01;

class CRenderWindow {
public:
    // Without a back end the window works in memory only (the tests drive
    // frames and messages by hand).
    explicit CRenderWindow(WindowBackend* backend = nullptr);
    virtual ~CRenderWindow();
    CRenderWindow(const CRenderWindow&) = delete;
    CRenderWindow& operator=(const CRenderWindow&) = delete;

    // --- Start-up and shut-down (UI thread) ---
    // Creates the window and the permanent layers (logging each); 0 on
    // failure, after the window system's box said "errinit".
    virtual int OnCreate();
    // Display scale, blend tables, the render thread (when startThread) and
    // timer 99.  1 or 0.
    virtual int OnInitDialog(bool startThread = true);
    // Ends the render thread and every registered worker (joined, not just
    // waited for) before anything they use is freed.
    virtual void OnDestroy();
    // Workers that must end before the window goes: `stop` must return when
    // the worker has ended.  The hooks run once, in the order added: from
    // OnDestroy after the render thread has ended, or earlier when a window
    // that orders its own exit calls RunShutdownHooks.
    void AddShutdownHook(std::function<void()> stop);
    void RunShutdownHooks();
    // The session or a termination signal ends the program: by default as
    // the base OnClose does, without questions.
    virtual void OnEndSession();

    // --- Messages (UI thread) ---
    // Runs messages, events and timers until WM_QUIT or keepRunning()
    // returns false.  Nested runs end on WM_QUIT too (and re-post it).
    int RunMessageLoop(const std::function<bool()>& keepRunning = {});
    // One round: waits up to timeoutMs for events, then handles every
    // queued message and due timer, stopping early (before the next message)
    // once keepRunning returns false.
    void ProcessMessages(uint32_t timeoutMs, const std::function<bool()>& keepRunning = {});
    virtual int DispatchWindowMessage(const WindowMessage& msg);
    int PumpMessages(int limit = 100000);
    virtual int OnWindowMessage(const WindowMessage&) { return 0; }
    // WM_CLOSE: the base destroys the window and ends the message loop.
    virtual void OnClose();
    virtual void OnTimer(int timerId) { (void)timerId; }
    // The window's first frame is on the screen (UI thread).
    virtual void OnFirstFrameShown() {}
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

    // --- Services the controls call (UI thread) ---
    // Takes (or releases) the mouse capture for a control that must see the
    // pointer leave it.
    virtual void CaptureControl(CMessageSprite* sprite, bool take)
    {
        if (take) SetSpriteCapture(sprite);
        else capture_.Release(sprite);
    }
    // The hover tip with its text at a logical window point.  Never called
    // from the render thread: controls post themselves a request first.
    virtual void ShowControlTip(const char16_t* text, int x, int y);
    virtual void HideControlTip();
    // The click ripple around the cursor (while animations are on).
    virtual void PlayClickWave();
    // A closing effect over a logical rect: the image when it has the rect's
    // size, else a copy of that part of the window (while animations are on).
    virtual void FadeOutRect(const Rect& r, const PixelBuffer8* image = nullptr);
    // The system's hand over something clickable (the open hand of the UI
    // resources is for panning only).
    virtual void SetClickCursor() { cursor_.Show(CursorKind::Hand); }

    // --- Layers and cells ---
    void AddLayer(CSprite* layer);
    // Marks a layer to leave the list at the next frame (an autoDelete layer
    // is then deleted by the window).
    void RemoveLayer(CSprite* layer);
    // Takes a layer off the list at once: for a layer that is about to be
    // destroyed by its owner (a member menu, a closing dialog).
    void DetachLayer(CSprite* layer);
    void InvalidateWindowRect(const Rect& r);
    void InvalidateAll();
    bool IsCellDirty(int column, int row) const;
    void ClearCell(int column, int row);
    int CopyWindowImage(Rect& r, PixelBuffer8& out);
    void RebuildDrawList();

    // --- Frames (render thread, or a test) ---
    // True when the frame composed anything.
    bool RenderFrame(uint32_t tick);
    // While the first frame is held (it waits for a picture), the window
    // laid out at its size and every layer drawn into its buffer, nothing
    // composed or shown: the first frame then draws only what changed
    // since.  False while the window has no size.
    bool PrepareFirstFrame(uint32_t tick);
    // The window image at the client's size (physical pixels), made anew
    // and the window laid out when the size changed.  Under the window lock.
    bool SizeWindowImage(int physicalWidth, int physicalHeight);
    // Every visible layer draws into its buffer (those that changed mark
    // their cells dirty).  Under the window lock.
    void RenderLayers(uint32_t tick);
    // Frames rendered and frames that composed something, since creation.
    uint64_t FramesRendered() const { return framesRendered_.load(); }
    // How many times the render thread has begun a wait for a wake.
    uint64_t RenderWaits() const { return render_.Waits(); }
    // The render thread sleeps until something wakes it (no time limit).
    bool RenderThreadIdle() const { return render_.Idle(); }
    // Any thread: the next frame begins at once, not after the steady
    // rate's pause (a picture the user waits for has just changed).
    void HurryFrame();
    uint64_t FramesComposed() const { return framesComposed_.load(); }
    // Whether a key is down as of the message being handled: the key
    // messages already dispatched say so (the window system's own state may
    // already hold a release that is still queued), or the back end does.
    // UI thread.
    bool IsKeyHeld(uint32_t vk) const;
    // True once a frame has reached the screen, or when none ever will
    // (no window system, no render thread, or a window that draws later).
    bool FirstFrameShown() const;
    // Frames put on the screen so far (0 without a render thread).
    uint64_t FramesPresented() const { return framesPresented_.load(); }
    // Any thread: a view moves with the user's input; for the next
    // kPromptFramesForMs the render thread draws at kPromptPeriodMs and at
    // once after each handled batch of messages.
    void HurryFrames();
    bool FramesHurried() const;
    void ComposeRect(const Rect& r);
    // Puts a logical rect of the window image on the screen: one cell where
    // cells are enlarged in software (scale 1.5), else any run of cells.
    void BlitCell(const Rect& r);

    // --- Layout ---
    virtual void OnLayout(int logicalWidth, int logicalHeight);
    // Told where the focused sprite is (logical window point); the base
    // puts the input method's candidate window there.
    virtual void OnFocusMoved(int x, int y);

    // --- Progress and cursor ---
    void ShowProgress(Rect r);
    void HideProgress();
    // The arrow, the system's shapes, the panning hand and the busy cursor
    // (on while the ring shows).
    WindowCursor& Cursor() { return cursor_; }

    // --- Input (ui/window/window/CRenderWindowInput.cpp; UI thread) ---
    // Mouse messages with the physical client point; ignored while inactive.
    int OnMouseMove(uint32_t flags, int x, int y);
    int OnLButtonDown(uint32_t flags, int x, int y);
    int OnLButtonUp(uint32_t flags, int x, int y);
    int OnLButtonDblClk(uint32_t flags, int x, int y);
    int OnRButtonDown(uint32_t flags, int x, int y);
    int OnMouseWheel(int delta, int x, int y);
    // Offers the cursor shape at the physical client point; 1 when a
    // sprite set it.
    int OnSetCursor(int x, int y);
    int OnKeyDown(uint32_t key, int repeat, uint32_t flags);
    int OnKeyUp(uint32_t key, int repeat, uint32_t flags);
    int OnChar(uint32_t character, int repeat, uint32_t flags);
    // Hit test at a logical point: the top modal popup when it is enabled,
    // else the topmost live, visible, enabled input layer holding the point.
    CMessageSprite* LayerFromPoint(int x, int y);
    int IsInTopModal(const CSprite* sprite);

    // Keyboard focus.  Returns the previous focus (null when none or dead).
    CMessageSprite* SetFocusSprite(CMessageSprite* sprite, int fromKeyboard);
    CMessageSprite* GetFocusSprite();
    void UpdateFocusFrame(int fromKeyboard);
    void MoveFocus(bool backward);
    // The layer that draws the focus frame (the owner creates it); null = none.
    void SetFocusFrameLayer(CSprite* frame);
    CSprite* FocusFrameTarget();

    // Hot keys: only while Alt is up.
    // The sprites' hot keys: Add(sprite, key, shift, ctrl), Remove(sprite).
    HotKeyTable& HotKeys() { return hotKeys_; }
    int DispatchHotKey(uint32_t key);

    // Holds input off a popup that waits for something: while the sprite of
    // that serial is the top modal popup, mouse, wheel and key messages are
    // dropped.  A popup opened above it gets its input as usual.  0 ends the
    // hold; returns the serial held before.
    int HoldInputFor(int popupSerial);
    int InputHeldFor() const { return inputHeldFor_; }

    // Mouse capture by sprites.
    // A sprite takes the mouse here (the pointer's checks start with it);
    // the list says who holds it and lets them go: Has(), Release(),
    // ReleaseOthers(keep) (a sprite that opens over the others takes the
    // mouse from a press that began under it), Size().
    void SetSpriteCapture(CMessageSprite* sprite);
    CaptureList& Captures() { return capture_; }
    // Timer 99: drops dead captures and those the cursor has left (not
    // during a button drag), and hides a tip the cursor has left.
    void CheckHoverCapture();
    // WM_MOUSELEAVE: the pointer left the window.  Unless a button drag goes
    // on, every hover capture ends (its sprite hears OnCaptureReleased) and
    // the tip goes.
    void OnMouseLeave();

    // The modal stack of popups.  A popup pushed again always goes on top,
    // also when it is still in the layer list from an earlier opening.
    void PushModal(CPopupSprite* popup);
    // A dialog opening: centred on the window when it was made without a
    // place, and moved inside the window wherever it is.
    void KeepDialogOnScreen(CDialogSprite* dialog);
    // The window's size changed: each open dialog is placed again in the
    // new client area (a centred one is centred anew, the others kept
    // inside).  Nothing happens at the size the dialogs were placed in.
    void PlaceOpenDialogs(SPoint client);
    void PlaceDialogIn(CDialogSprite* dialog, SPoint client);
    void PopModal(CPopupSprite* popup);
    // Pops the bottom popup (the window does when it goes).
    void PopBottomModal();
    // The popups open now, bottom to top: Top(), Count(), Contains().  A
    // popup opens and closes through PushModal and PopModal.
    ModalStack& Modals() { return modal_; }
    // The layer shown under modal dialogs that ask for it, and the hook that
    // fills it with a dimmed picture of the window before it is shown.
    void SetBackdropLayer(CSprite* backdrop);
    // The base fills its own kind of backdrop with a dimmed still of the window.
    virtual void FillBackdrop(CSprite* backdrop);
    void SetTipLayer(CSprite* tip);

    // Where a popup menu of the given size opens (logical window
    // coordinates): x and the final directions.
    struct MenuPlacement {
        int x = 0;
        bool downward = true;
        bool rightward = true;
    };
    // leftEdge: for a sub-menu, its parent's left edge; a menu that has no
    // room to the right of x then ends at leftEdge instead of at x, so it
    // lies beside its parent.  The menu always stays inside the window.
    static constexpr int kNoLeftEdge = INT_MIN;
    MenuPlacement PlaceMenu(int menuWidth, int menuHeight, bool downward, bool rightward, int x, int y,
                            int leftEdge = kNoLeftEdge) const;
    // Lays the menu out and opens it at the logical window point, on a side
    // where it fits; the owner gets SPM_MENU_COMMAND when an item is chosen.
    // The menu is created on this window when nobody has yet.  0 when the
    // layout fails (nothing is shown).
    int PopupMenu(CSMenu* menu, bool downward, bool rightward, CMessageSprite* owner, int x, int y,
                  int leftEdge = kNoLeftEdge);

    // File drops: at a physical client point.
    // What files dropped at a physical point would do: 0 nothing, 1 copied
    // (or taken), 2 moved (WindowBackend::kFileDrag*); the sprite there
    // decides, and may look at the files (DraggedFiles).
    int QueryDropAt(int x, int y);
    // The files of the drag over the window, when known (empty otherwise).
    std::vector<std::u16string> DraggedFiles();
    // The action the drop being handled was answered with, as the user saw
    // it (0 when unknown).
    int DropAction();
    int OnDropFiles(int x, int y, const std::vector<std::u16string>& files);
    // At a logical point.
    int DropFilesAt(const std::vector<std::u16string>& files, int x, int y);

    // A click taken by a closing menu is sent again as a whole click (move,
    // press, release) at the logical point; the real release that follows
    // is swallowed.  Nothing waits.
    void ReplayClick(int x, int y, bool rightButton);

    WindowBackend* Backend() const { return backend_; }
    // The display's scale, the composing density (pixels a unit of the
    // composed window image) and the client's sizes in pixels and units.
    const WindowScale& Units() const { return units_; }
    // The client area in units as it is now, also before the first frame
    // has set the logical size (the window system's client size / scale).
    SPoint ClientLogicalSize() const;
    bool IsActive() const { return active_; }
    CFrame* FrameLayer() const { return frameLayer_.get(); }
    CSProgress* ProgressLayer() const { return progressLayer_.get(); }
    CSFocusIndicate* FocusIndicateLayer() const { return focusLayer_.get(); }
    CDialogBaseLayer* BackdropLayer() const { return backdropLayer_.get(); }

    // --- The tip (UI thread only) ---
    // A text or a picture at a logical window point, kept inside the window.
    WindowTip& Tips() { return tips_; }
    CSTip* TipLayer() const { return tipLayer_.get(); }

    mutable CriticalSection windowLock;  // the sprite tree, the cells, the layout
    mutable CriticalSection layerLock;   // the draw list
    std::vector<CSprite*> layers;        // in the order they were added
    std::vector<CSprite*> drawList;      // layers by z, ascending
    std::atomic<bool> ready{false};      // set when the owner's start-up is complete
    MessageQueue queue;

protected:
    WindowBackend* backend_;
    std::unique_ptr<CFrame> frameLayer_;
    std::unique_ptr<CSProgress> progressLayer_;
    std::unique_ptr<CSFocusIndicate> focusLayer_;
    std::unique_ptr<CDialogBaseLayer> backdropLayer_;
    std::unique_ptr<CSTip> tipLayer_;
    // The scale, the density and the client's sizes (written by the render
    // thread when the window is resized; read anywhere).
    WindowScale units_;
    WindowImage image_{units_};
    WindowCells cells_{kWindowCellColumns, kWindowCellRows};
    std::atomic<bool> active_{false};
    std::atomic<uint64_t> frameCount_{0};  // frames of a window with a size (the UI thread reads it)
    // The logical size PrepareFirstFrame laid the window out at (-1: none);
    // render thread, under the window lock.
    int preparedW_ = -1, preparedH_ = -1;
    // The client size (logical) the open dialogs were last placed in.
    SPoint dialogsPlacedIn_{-1, -1};
    WindowCursor cursor_{backend_};
    int inputHeldFor_ = 0;  // UI thread only

private:
    using MouseSlot = int (CMessageSprite::*)(int, int, uint32_t);
    int RouteMouse(MouseSlot slot, uint32_t flags, int x, int y);
    int DispatchInputMessage(const WindowMessage& msg, bool* handled);
    bool FocusTakesKeys(CMessageSprite* focus);
    int KeyIsDown(uint32_t vk) const;
    // Popups on top of the modal stack that fade out after they were closed
    // leave it now, as at the end of their fade.
    void EndFadingPopups();

    ModalStack modal_;
    CaptureList capture_{backend_};
    HotKeyTable hotKeys_;
    SpriteRef<CMessageSprite> focus_;
    SpriteRef<CSprite> focusFrame_, focusFrameTarget_, backdrop_, tip_;
    KeyTracker keys_;
    // The window system's time of the key press being handled, where its
    // event carried one (UI thread).
    std::optional<uint32_t> keyPressedAt_;
    uint32_t buttonsHeld_ = 0;  // MK_LBUTTON / MK_RBUTTON as last seen
    bool swallowRelease_ = false;

    int CreateWindowAndLayers();
    void RenderThreadProc();
    // Render thread, before the window is ready: blocks for the window image
    // and the frame layer at the planned size, their pages written once and
    // kept for the first frame to take.
    void WarmFirstFrameBlocks();
    // The clock the timers go by, and the key bounce where a key's event
    // has no time of its own.
    uint32_t NowMs() const;

    // Starts timer 99 unless it runs (UI thread).
    void ArmInputChecks();

    RenderThread render_;
    std::pair<int, int> inputCheckedAt_{INT_MIN, INT_MIN};  // the pointer at timer 99's last check
    std::unique_ptr<termination::RequestWaker> signalWaker_;  // wakes the loop's wait
    std::atomic<uint64_t> framesRendered_{0};
    std::atomic<uint64_t> framesComposed_{0};
    std::atomic<uint64_t> framesPresented_{0};
    std::atomic<uint64_t> hurriedUntil_{0};  // MonotonicMs; 0: never
    bool windowShown_ = false;
    ShutdownHooks shutdownHooks_;
    bool destroyed_ = false;
    bool quit_ = false;
    WindowTimers timers_;
    SpriteMessageRecords records_;
    WindowTip tips_{windowLock, units_};

    // The still under a modal dialog being pushed (ModalStills).
    void TakeStillUnder(CPopupSprite* popup);
    // Composes the area of the window image again from the layers as they
    // are now: a popup that closed since the last frame is gone from it, so
    // a still taken next holds nothing of it.
    void ComposeAfresh(Rect r);
    void PasteStills(const Rect& r, std::vector<StillUnder>& stills, int belowZ);
    // The window image's pixels of a unit rect (clamped to the window), at
    // the composing density; CopyWindowImage gives one pixel a unit.
    int CopyWindowPixels(Rect& r, PixelBuffer8& out);
    ModalStills stills_;
};

// Shows the text of "errinit" in the window system's message box (through
// the back end, or on standard error without one): for start-up failures.
void ReportStartupFailure(WindowBackend* backend);

// The one render window while it exists (cleared when it is destroyed).
extern std::atomic<CRenderWindow*> g_renderWindow;
// The main window: cleared first at destruction; worker loops end when null.
extern std::atomic<CRenderWindow*> g_mainWindow;
extern std::atomic<int> g_renderThreadRunning;
