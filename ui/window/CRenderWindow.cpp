#include "ui/window/CRenderWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/edition/Edition.h"
#include "platform/system/StartupTimes.h"
#include "platform/system/StartupWatch.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/TerminationSignal.h"
#include "platform/system/WideString.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/CClickWave.h"
#include "ui/window/CDialogBaseLayer.h"
#include "ui/window/CFrame.h"
#include "ui/window/CSFadeEffect.h"
#include "ui/window/FirstFrameHold.h"
#include "ui/window/CSFocusIndicate.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/CSProgress.h"
#include "ui/window/CSTip.h"
#include "ui/sprites/SpriteRegistry.h"

std::atomic<CRenderWindow*> g_renderWindow{nullptr};
std::atomic<CRenderWindow*> g_mainWindow{nullptr};
std::atomic<int> g_renderThreadRunning{0};
namespace {
// MonotonicMs until which the first frame waits; 0 when not held.
std::atomic<uint64_t> g_firstFrameHeldUntil{0};
}  // namespace

void HoldFirstFrame(uint32_t limitMs) { g_firstFrameHeldUntil = MonotonicMs() + limitMs; }

void ReleaseFirstFrame()
{
    if (g_firstFrameHeldUntil.exchange(0) == 0) return;
    // The render thread waits for a wake or the limit.
    if (CRenderWindow* window = g_mainWindow.load()) window->InvalidateWindowRect(Rect());
}

namespace {
constexpr int kTimerInput = 99;
}

CRenderWindow::CRenderWindow(WindowBackend* backend) : backend_(backend)
{
    frameLayer_ = std::make_unique<CFrame>();
    progressLayer_ = std::make_unique<CSProgress>();
    focusLayer_ = std::make_unique<CSFocusIndicate>();
    backdropLayer_ = std::make_unique<CDialogBaseLayer>();
    tipLayer_ = std::make_unique<CSTip>();
    g_renderWindow = this;
    if (backend_) queue.SetWakeHook([b = backend_] { b->Wake(); });
}

CRenderWindow::~CRenderWindow()
{
    OnDestroy();
    queue.SetWakeHook({});
    {
        CriticalLock g(windowLock);
        for (CSprite* l : layers)
            if (IsSpriteAlive(l) && l->autoDelete) delete l;  // a layer freed by its owner is not read
        layers.clear();
        drawList.clear();
    }
    backdropLayer_.reset();
    focusLayer_.reset();
    tipLayer_.reset();
    progressLayer_.reset();
    frameLayer_.reset();
    std::lock_guard<std::mutex> g(pendingLock_);
    for (SpriteMessage* m : pending_) delete m;  // never delivered, but not leaked
    pending_.clear();
}

// ---------------------------------------------------------------- start-up

int CRenderWindow::OnCreate()
{
    if (CreateWindowAndLayers()) return 1;
    ReportStartupFailure(backend_);
    return 0;
}

void ReportStartupFailure(WindowBackend* backend)
{
    // What the program's own box cannot say yet: the window system's box.
    const char16_t* text = UIResource().Table().Lookup(u"errinit");  // a fixed text when missing
    const std::u16string title(CurrentEdition().ProductTitle());
    if (backend) backend->ShowSystemMessage(title, text);
    else std::fprintf(stderr, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
}

int CRenderWindow::CreateWindowAndLayers()
{
    if (backend_ && !backend_->CreateMainWindow(std::u16string(CurrentEdition().ProductTitle()))) return 0;
    active_ = true;  // a new window is shown in front
    g_mainWindow = this;
    // The window's own layers that draw at device pixels take the density
    // as they are made (OnInitDialog finds the same).
    density_ = ChooseScale() == 2.0 ? 2 : 1;
    if (!frameLayer_->Create(nullptr, this, kLayerIdFrame, 0, Rect(0, 0, 100, 100))) return 0;
    WriteLog("Frame Created");
    AddLayer(frameLayer_.get());
    if (!progressLayer_->Create(nullptr, this, kLayerIdProgress, 161, Rect(0, 0, 64, 64))) return 0;
    WriteLog("Prog Created");
    progressLayer_->Show(false);
    AddLayer(progressLayer_.get());
    if (!focusLayer_->Create(nullptr, this, kLayerIdOther, 170, Rect(0, 0, 100, 100))) return 0;
    focusLayer_->Show(false);
    AddLayer(focusLayer_.get());
    SetFocusFrameLayer(focusLayer_.get());
    if (!backdropLayer_->Create(nullptr, this, kLayerIdOther, 159, Rect(0, 0, 100, 100))) return 0;
    backdropLayer_->Show(false);
    AddLayer(backdropLayer_.get());
    SetBackdropLayer(backdropLayer_.get());
    if (!tipLayer_->Create(nullptr, this, kLayerIdOther, 171, Rect(0, 0, 64, 16))) return 0;
    WriteLog("Tip Created");
    tipLayer_->Show(false);
    AddLayer(tipLayer_.get());
    SetTipLayer(tipLayer_.get());
    return 1;
}

double CRenderWindow::ChooseScale() const
{
    if (!backend_) return DisplayScaleFromDpi(96);
    int w = 0, h = 0;
    if (!backend_->UsableScreenSize(&w, &h)) w = h = 0;
    return DisplayScaleForScreen(backend_->DisplayDpi(), w, h);
}

int CRenderWindow::OnInitDialog(bool startThread)
{
    scale_ = ChooseScale();
    density_ = scale_ == 2.0 ? 2 : 1;
    // The window's own layers that draw at device density were made before
    // the density was known: made again at it.
    for (CSprite* own : {static_cast<CSprite*>(progressLayer_.get()), static_cast<CSprite*>(focusLayer_.get()),
                         static_cast<CSprite*>(tipLayer_.get())}) {
        if (!own || !own->serial || !own->DrawsAtDeviceDensity() || own->density == density_) continue;
        own->density = density_;
        if (!own->AllocBuffers() || !own->OnCreate()) return 0;
    }
    physicalW_ = physicalH_ = 100;
    SetLogicalSize(static_cast<int>(100 / scale_), static_cast<int>(100 / scale_));
    if (!InitBlendTables()) return 0;
    if (backend_) {
        // The smallest window keeps its size in units at every scale.
        backend_->SetMinimumSize(static_cast<int>(std::ceil(kMinWindowUnitsW * scale_)),
                                 static_cast<int>(std::ceil(kMinWindowUnitsH * scale_)));
        // The window system moves and sizes the borderless window by the
        // drawn title and borders.
        const double scale = scale_;
        backend_->SetHitTest([frame = frameLayer_.get(), scale](int x, int y, bool press) {
            return frame->HitTest(static_cast<int>(x / scale), static_cast<int>(y / scale), press);
        });
    }
    if (startThread) render_.Start([this] { RenderThreadProc(); });
    // A termination signal wakes the message loop's wait, which has no
    // time limit while no timer is due.
    if (backend_) signalWaker_ = std::make_unique<termination::RequestWaker>([b = backend_] { b->Wake(); });
    return 1;
}

void CRenderWindow::AddShutdownHook(std::function<void()> stop) { shutdownHooks_.push_back(std::move(stop)); }

void CRenderWindow::RunShutdownHooks()
{
    std::vector<std::function<void()>> hooks;
    hooks.swap(shutdownHooks_);
    for (auto& stop : hooks) stop();
}

void CRenderWindow::OnEndSession()
{
    OnDestroy();
    quit_ = true;
}

void CRenderWindow::OnDestroy()
{
    if (destroyed_) return;
    destroyed_ = true;
    signalWaker_.reset();
    // The window goes: its bottom popup (and with it the modal run it
    // belongs to) is closed.
    PopBottomModal();
    CRenderWindow* self = this;
    g_mainWindow.compare_exchange_strong(self, nullptr);
    self = this;
    g_renderWindow.compare_exchange_strong(self, nullptr);
    // Join, never just wait: nothing a worker may still use is freed before
    // it has ended.
    render_.Stop();
    RunShutdownHooks();
    queue.Close();
    if (backend_) {
        backend_->SetHitTest({});
        backend_->DestroyMainWindow();
    }
}

void CRenderWindow::RenderThreadProc()
{
    g_renderThreadRunning = 1;
    while (!render_.Stopping() && !(g_mainWindow.load() == this && ready))
        render_.WaitForWake(10);
    int quietFrames = 0;
    while (!render_.Stopping() && g_mainWindow.load() == this) {
        if (frameCount_ == 0) {
            // A held first frame waits for its picture (or the limit).
            const uint64_t until = g_firstFrameHeldUntil.load(), now = MonotonicMs();
            if (until > now) {
                // The wait is used: everything but the picture is drawn now.
                if (preparedW_ < 0) PrepareFirstFrame(backend_ ? backend_->NowMs() : static_cast<uint32_t>(now));
                const uint64_t after = MonotonicMs();
                if (until > after) render_.WaitForWake(static_cast<uint32_t>(until - after));
                continue;
            }
        }
        const uint64_t t0 = MonotonicMs();
        render_.TakeWake();
        const bool composed = RenderFrame(backend_ ? backend_->NowMs() : static_cast<uint32_t>(t0));
        if (render_.Stopping() || g_mainWindow.load() != this) break;
        quietFrames = composed ? 0 : std::min(quietFrames + 1, kQuietFramesBeforeIdle);
        const uint64_t spent = MonotonicMs() - t0;
        if (frameCount_ == 0) {
            // No frame yet (the window has no size until the window system
            // has mapped it): the first comes as soon as the size does,
            // not a whole period later.
            render_.WaitForWake(kRenderPeriodMs);
        } else if (quietFrames < kQuietFramesBeforeIdle) {
            // Busy: a steady frame rate, whatever invalidates meanwhile.
            if (spent < kRenderPeriodMs) SleepMs(static_cast<uint32_t>(kRenderPeriodMs - spent));
        } else {
            // Idle: nothing composed for a while; sleep until something is
            // invalidated, the UI thread has handled messages (a sprite may
            // have changed what it draws) or the window goes.  Woken often,
            // it still draws no more often than the steady rate.
            render_.WaitForWake(RenderThread::kWaitForever);
            const uint64_t since = MonotonicMs() - t0;
            if (since < kRenderPeriodMs) SleepMs(static_cast<uint32_t>(kRenderPeriodMs - since));
        }
    }
    g_renderThreadRunning = 0;
}

// ---------------------------------------------------------------- messages

uint32_t CRenderWindow::NowMs() const { return backend_ ? backend_->NowMs() : GetTickCountMs(); }

void CRenderWindow::SetTimer(int timerId, uint32_t periodMs) { timers_.Set(timerId, periodMs, NowMs()); }

void CRenderWindow::KillTimer(int timerId) { timers_.Kill(timerId); }

void CRenderWindow::ArmInputChecks()
{
    // The pointer's checks (hover capture, tip, the maximise button) run
    // once a second while the pointer is about or a capture is held; the
    // timer stops itself once there is nothing to check.
    if (!timers_.Has(kTimerInput)) SetTimer(kTimerInput, 1000);
}

namespace {

// Handlers ask the back end for Shift, Ctrl and Alt: while a message is
// handled, an input message's are those of its event.  Whatever handles it
// (a window class may take keys before the toolkit does), and a nested loop
// in a handler hands the outer message's back when it ends.
class HandledModifiers {
public:
    HandledModifiers(WindowBackend* backend, int32_t modifiers) : backend_(backend)
    {
        if (backend_) before_ = backend_->SetHandledModifiers(modifiers);
    }
    ~HandledModifiers()
    {
        if (backend_) backend_->SetHandledModifiers(before_);
    }
    HandledModifiers(const HandledModifiers&) = delete;
    HandledModifiers& operator=(const HandledModifiers&) = delete;

private:
    WindowBackend* backend_;
    int32_t before_ = kModifiersUnknown;
};

}  // namespace

void CRenderWindow::ProcessMessages(uint32_t timeoutMs, const std::function<bool()>& keepRunning)
{
    uint32_t next = timeoutMs;
    timers_.FireDue(NowMs(), queue, &next);
    // A termination signal becomes one message, handled like any other.  It
    // is looked for before the wait too: a signal that came while the loop
    // was busy (before its first wait, or in a handler) ends the program
    // without a wake-up, whatever became of the wake.
    if (termination::TakeRequest()) queue.Post(WM_ENDSESSION, 0, 0);
    if (backend_ && queue.Size() == 0) backend_->WaitEvents(queue, std::min(next, timeoutMs));
    timers_.FireDue(NowMs(), queue, nullptr);
    if (termination::TakeRequest()) queue.Post(WM_ENDSESSION, 0, 0);
    WindowMessage m;
    bool handled = false;
    while (!quit_ && (!keepRunning || keepRunning()) && queue.Peek(&m)) {
        if (m.message == WM_QUIT) {
            quit_ = true;
            break;
        }
        keys_.Track(m);
        if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) ArmInputChecks();
        HandledModifiers modifiers(backend_, m.modifiers);
        DispatchWindowMessage(m);
        handled = true;
    }
    // Sprites change what they draw in their handlers, often by a flag the
    // next frame reads: the render thread looks after every handled batch.
    if (handled) render_.Wake();
}

int CRenderWindow::RunMessageLoop(const std::function<bool()>& keepRunning)
{
    if (backend_ && !windowShown_) {
        // The window is mapped once its children stand, so the first frame
        // the user sees is the whole window, not a black one.
        windowShown_ = true;
        MarkStartup(kStartupWindowShown);
        backend_->ShowMainWindow(ready);
    }
    // Modal runs wait as long as the main loop: what ends them (an answer,
    // a finished job) is handled here or arrives as a posted message, and a
    // post wakes the wait.
    while (!quit_ && !destroyed_ && (!keepRunning || keepRunning())) ProcessMessages(kIdleLoopWaitMs, keepRunning);
    return quit_ ? 0 : 1;
}

bool CRenderWindow::IsKeyHeld(uint32_t vk) const
{
    if (keys_.Held(vk)) return true;
    return backend_ && backend_->IsKeyDown(vk);
}

bool CRenderWindow::FirstFrameShown() const
{
    return framesPresented_.load() > 0 || !backend_ || !render_.Running() || !ready;
}

void CRenderWindow::PostQuit() { queue.Post(WM_QUIT, 0, 0); }

int CRenderWindow::PumpMessages(int limit)
{
    int n = 0;
    WindowMessage m;
    while (n < limit && queue.Peek(&m)) {
        if (m.message == WM_QUIT) {
            quit_ = true;
            break;
        }
        keys_.Track(m);
        HandledModifiers modifiers(backend_, m.modifiers);
        DispatchWindowMessage(m);
        ++n;
    }
    return n;
}

int CRenderWindow::DispatchWindowMessage(const WindowMessage& msg)
{
    bool handled = false;
    const int r = DispatchInputMessage(msg, &handled);
    if (handled) return r;
    switch (msg.message) {
    case WM_SPRITEMESSAGE:
        return static_cast<int>(OnSpriteMessage(reinterpret_cast<SpriteMessage*>(msg.lParam)));
    case WM_SIZE:
        if (msg.wParam != 1) OnSize(PointParamX(msg.lParam) & 0xFFFF, PointParamY(msg.lParam) & 0xFFFF);
        return 0;
    case WM_ACTIVATE:
        OnActivate(msg.wParam != 0);
        return 0;
    case WM_ERASEBKGND:
        InvalidateAll();
        return 1;
    case WM_FIRSTFRAMESHOWN:
        OnFirstFrameShown();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_ENDSESSION:
        OnEndSession();
        return 0;
    case WM_TIMER:
        OnTimer(static_cast<int>(msg.wParam));
        return OnWindowMessage(msg);
    case WM_DROPFILES: {
        const int r = OnWindowMessage(msg);
        delete reinterpret_cast<std::vector<std::u16string>*>(msg.lParam);  // the list is ours
        return r;
    }
    default:
        return OnWindowMessage(msg);
    }
}

void CRenderWindow::OnClose()
{
    OnDestroy();
    quit_ = true;
}

void CRenderWindow::OnSize(int physicalWidth, int physicalHeight)
{
    if (backend_) frameLayer_->SetMaximizedState(backend_->IsMaximized());  // the window system may change it
    if (physicalWidth > 0 && physicalHeight > 0) MarkStartup("window's size known");
    if (frameCount_ == 0) render_.Wake();  // the first frame waits for a size
    if (physicalWidth <= 0 || physicalHeight <= 0 || frameCount_ == 0) return;
    {
        CriticalLock g(windowLock);
        OnLayout(PhysicalToLogicalX(physicalWidth), PhysicalToLogicalY(physicalHeight));
    }
    InvalidateAll();
}

void CRenderWindow::OnActivate(bool isActive)
{
    active_ = isActive;
    InvalidateAll();
}

int CRenderWindow::PostSpriteMessageRecord(const SpriteMessage& msg)
{
    auto* rec = new SpriteMessage(msg);
    {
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
    CSprite* target = LiveSpriteOfSerial(record->targetSerial);
    if (target && (!record->target || target == record->target) && (target->kind & SPK_INPUT))
        result = static_cast<CMessageSprite*>(target)->OnSpriteMessage(*record);
    delete record;
    return result;
}

size_t CRenderWindow::PendingCount() const
{
    std::lock_guard<std::mutex> g(pendingLock_);
    return pending_.size();
}

// ---------------------------------------------------------------- layers

void CRenderWindow::AddLayer(CSprite* layer)
{
    CriticalLock g(windowLock);
    layers.push_back(layer);
}

void CRenderWindow::RemoveLayer(CSprite* layer)
{
    CriticalLock g(windowLock);
    if (std::find(layers.begin(), layers.end(), layer) != layers.end()) layer->removed = 1;
}

void CRenderWindow::DetachLayer(CSprite* layer)
{
    CriticalLock g(windowLock);
    if (std::find(layers.begin(), layers.end(), layer) == layers.end()) return;
    std::erase(layers, layer);
    RebuildDrawList();
    InvalidateWindowRect(layer->GetRect());
}

void CRenderWindow::InvalidateWindowRect(const Rect& r)
{
    // Only the cell map's own leaf lock: sprites invalidate while holding
    // their locks, and the render thread takes those under the window lock.
    cells_.Mark(r);
    render_.Wake();
}

void CRenderWindow::InvalidateAll()
{
    cells_.MarkAll();
    render_.Wake();
}

bool CRenderWindow::IsCellDirty(int column, int row) const
{
    if (column < 0 || row < 0 || column >= kWindowCellColumns || row >= kWindowCellRows) return false;
    return cells_.IsDirty(column, row);
}

void CRenderWindow::ClearCell(int column, int row)
{
    if (column < 0 || row < 0 || column >= kWindowCellColumns || row >= kWindowCellRows) return;
    cells_.Clear(column, row);
}

int CRenderWindow::CopyWindowImage(Rect& r, PixelBuffer8& out)
{
    CriticalLock g(windowLock);
    if (density_ != 1) {
        // One pixel a unit: the mean of the unit's device pixels.
        PixelBuffer8 dense;
        if (!CopyWindowPixels(r, dense) || !out.Create(r.Width(), r.Height())) return 0;
        const int D = density_;
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) {
                uint8_t* o = out.At(x, y);
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (int v = 0; v < D; ++v)
                        for (int u = 0; u < D; ++u) sum += dense.At(x * D + u, y * D + v)[k];
                    o[k] = static_cast<uint8_t>(sum / (D * D));
                }
            }
        return 1;
    }
    return CopyWindowPixels(r, out);
}

int CRenderWindow::CopyWindowPixels(Rect& r, PixelBuffer8& out)
{
    CriticalLock g(windowLock);
    const int D = density_;
    if (D != 1) {
        r = r.Intersect(Rect(0, 0, windowImage_.width / D, windowImage_.height / D));
        if (!windowImage_.pixels || r.IsEmpty()) return 0;
        if (!out.Create(r.Width() * D, r.Height() * D)) return 0;
        for (int y = 0; y < r.Height() * D; ++y)
            std::memcpy(out.Row(y), windowImage_.At(r.left * D, r.top * D + y), static_cast<size_t>(r.Width()) * D * 4);
        return 1;
    }
    r = r.Intersect(Rect(0, 0, windowImage_.width, windowImage_.height));
    if (!windowImage_.pixels || r.IsEmpty()) return 0;
    if (!out.Create(r.Width(), r.Height())) return 0;
    for (int y = 0; y < r.Height(); ++y)
        std::memcpy(out.Row(y), windowImage_.At(r.left, r.top + y), static_cast<size_t>(r.Width()) * 4);
    return 1;
}

void CRenderWindow::RebuildDrawList()
{
    std::lock_guard<CriticalSection> g(layerLock);
    drawList = layers;
    // Layers of one level keep the order in which they were added.
    std::stable_sort(drawList.begin(), drawList.end(), [](const CSprite* a, const CSprite* b) { return a->z < b->z; });
}

void CRenderWindow::OnLayout(int logicalW, int logicalH)
{
    frameLayer_->SetPosition(0, 0, logicalW, logicalH);
    backdropLayer_->SetPosition(0, 0, logicalW, logicalH);
}

int CRenderWindow::PhysicalToLogicalX(int x) const
{
    return physicalW_ ? static_cast<int>(static_cast<int64_t>(x) * logicalW_ / physicalW_) : 0;
}

int CRenderWindow::PhysicalToLogicalY(int y) const
{
    return physicalH_ ? static_cast<int>(static_cast<int64_t>(y) * logicalH_ / physicalH_) : 0;
}

void CRenderWindow::SetLogicalSize(int w, int h)
{
    logicalW_ = w;
    logicalH_ = h;
}

// ---------------------------------------------------------------- frames

bool CRenderWindow::RenderFrame(uint32_t tick)
{
    ++framesRendered_;
    int pw = physicalW_, ph = physicalH_;
    if (backend_) backend_->GetClientSize(&pw, &ph);
    if (pw <= 0 || ph <= 0) return false;
    CriticalLock g(windowLock);
    const int lw = static_cast<int>(pw / scale_), lh = static_cast<int>(ph / scale_);
    const bool firstFrame = frameCount_ == 0;
    if (firstFrame) MarkStartup("first frame begun");
    if (!SizeWindowImage(pw, ph)) return false;
    // The first frame lays the window out, unless it was prepared at this
    // size: what changed since has placed itself, as after any frame.
    if (firstFrame && (lw != preparedW_ || lh != preparedH_)) OnLayout(lw, lh);
    ++frameCount_;

    // A layer that changed has marked its cells dirty while it drew.
    RenderLayers(tick);
    if (firstFrame) MarkStartup("first frame's layers rendered");
    const int cols = (lw + 63) / 64, rows = (lh + 63) / 64;
    const int ccols = std::min(cols, kWindowCellColumns), crows = std::min(rows, kWindowCellRows);
    // Take the dirty cells and clear them at once: a cell invalidated while
    // this frame composes is kept for the next one.
    std::vector<uint8_t> dirty;
    const bool anyDirty = cells_.Take(ccols, crows, dirty);
    // Compose whenever anything is dirty, so an area uncovered by hiding a
    // layer is repainted in the next frame, not at the next full repaint.
    if (anyDirty) {
        // Now and then the whole window again, while it changes: an idle
        // window composes nothing.
        if (++framesComposed_ % 200 == 0) InvalidateAll();
        const bool present = backend_ && backend_->BeginPresent();
        // Where the window image is what the screen shows (no software
        // enlargement), a run of dirty cells in a row goes to the screen in
        // one piece: a whole window is a few requests, not hundreds.
        const bool runs = scale_ == 1.0 || density_ != 1;
        for (int r = 0; r < crows; ++r) {
            int runStart = -1;
            for (int c = 0; c <= ccols; ++c) {
                const bool isDirty = c < ccols && dirty[static_cast<size_t>(r) * ccols + c];
                if (isDirty) {
                    const Rect cell(64 * c, 64 * r, std::min(lw, 64 * c + 64), std::min(lh, 64 * r + 64));
                    ComposeRect(cell);
                    if (present && !runs) BlitCell(cell);
                    if (runStart < 0) runStart = c;
                } else if (runStart >= 0) {
                    if (present && runs)
                        BlitCell(Rect(64 * runStart, 64 * r, std::min(lw, 64 * c), std::min(lh, 64 * r + 64)));
                    runStart = -1;
                }
            }
        }
        if (present) {
            backend_->EndPresent();
            if (++framesPresented_ == 1) {
                MarkStartup("first frame presented");
                queue.Post(WM_FIRSTFRAMESHOWN, 0, 0);
            }
        }
    }
    // Drop layers that have left.  A deleted layer may detach others (its
    // member menus) on the way, so the walk goes over a copy and looks each
    // layer up in the live list before touching it.
    const std::vector<CSprite*> walk = layers;
    for (CSprite* l : walk) {
        if (std::find(layers.begin(), layers.end(), l) == layers.end()) continue;
        if (!IsSpriteAlive(l)) {
            std::erase(layers, l);
            continue;
        }
        if (!l->removed && !l->closed) continue;
        InvalidateWindowRect(l->GetRect());  // its area is repainted next frame
        std::erase(layers, l);
        if (l->autoDelete) {
            l->Release(1);
            delete l;
        }
    }
    RebuildDrawList();
    return anyDirty;
}

bool CRenderWindow::SizeWindowImage(int pw, int ph)
{
    physicalW_ = pw;
    physicalH_ = ph;
    const int lw = static_cast<int>(pw / scale_), lh = static_cast<int>(ph / scale_);
    // At device density the image is the client's own size.
    const int iw = density_ == 1 ? lw : pw, ih = density_ == 1 ? lh : ph;
    if (iw != windowImage_.width || ih != windowImage_.height || !windowImage_.pixels ||
        (density_ != 1 && (lw != logicalW_ || lh != logicalH_))) {
        SetLogicalSize(lw, lh);
        if (!windowImage_.Create(iw, ih)) return false;
        std::memset(windowImage_.pixels, 0, windowImage_.size);
        InvalidateAll();
        OnLayout(lw, lh);
    }
    return true;
}

bool CRenderWindow::PrepareFirstFrame(uint32_t tick)
{
    int pw = 0, ph = 0;
    if (backend_) backend_->GetClientSize(&pw, &ph);
    if (pw <= 0 || ph <= 0 || frameCount_ != 0) return false;
    CriticalLock g(windowLock);
    if (!SizeWindowImage(pw, ph)) return false;
    const int lw = static_cast<int>(pw / scale_), lh = static_cast<int>(ph / scale_);
    OnLayout(lw, lh);
    preparedW_ = lw;
    preparedH_ = lh;
    RenderLayers(tick);
    MarkStartup("first frame prepared");
    return true;
}

void CRenderWindow::RenderLayers(uint32_t tick)
{
    for (CSprite* l : std::vector<CSprite*>(layers)) {
        if (!IsSpriteAlive(l) || !l->visible || l->closed) continue;
        l->Render(tick);
    }
}

Rect CRenderWindow::CellPixels(const Rect& r) const
{
    const int D = density_;
    if (D == 1) return r;
    Rect p(r.left * D, r.top * D, r.right * D, r.bottom * D);
    if (r.right >= logicalW_) p.right = windowImage_.width;
    if (r.bottom >= logicalH_) p.bottom = windowImage_.height;
    return p.Intersect(Rect(0, 0, windowImage_.width, windowImage_.height));
}

void CRenderWindow::ComposeRect(const Rect& r)
{
    if (layers.size() != drawList.size()) RebuildDrawList();
    const int D = density_;
    const Rect px = CellPixels(r);
    for (int y = px.top; y < px.bottom; ++y)
        std::memset(windowImage_.At(px.left, y), 0, static_cast<size_t>(px.Width()) * 4);
    std::vector<CSprite*> list;
    {
        std::lock_guard<CriticalSection> g(layerLock);
        list = drawList;
    }
    std::vector<StillUnder> stills = stills_.Meeting(r);
    for (CSprite* l : list) {
        if (!stills.empty()) PasteStills(r, stills, l->z);
        if (!IsSpriteAlive(l) || !l->visible || l->closed || l->removed) continue;
        if (l->parent && IsSpriteAlive(l->parent) && !l->parent->visible) continue;
        const Rect lr = l->GetRect();
        Rect area;
        {
            // The UI thread frees a hidden sprite's buffer under its lock.
            CriticalLock g(l->lock);
            const int dens = l->density > 0 ? l->density : 1;
            area = Rect::FromSize(lr.left, lr.top, l->backBuffer.width / dens, l->backBuffer.height / dens);
        }
        const Rect part = area.Intersect(r);
        if (part.IsEmpty()) continue;
        if (D == 1) l->Compose(windowImage_, part, true, Rect());
        else l->ComposeDense(windowImage_, part, D);
    }
    if (!stills.empty()) PasteStills(r, stills, INT_MAX);
    if (D != 1) {
        // The odd device column or row of an odd-sized client repeats the
        // last unit's edge.
        const int right = std::min(px.right, r.right * D), bottom = std::min(px.bottom, r.bottom * D);
        for (int y = px.top; y < bottom && right > px.left; ++y)
            for (int x = right; x < px.right; ++x) std::memcpy(windowImage_.At(x, y), windowImage_.At(right - 1, y), 4);
        for (int y = bottom; y < px.bottom && bottom > px.top; ++y)
            std::memcpy(windowImage_.At(px.left, y), windowImage_.At(px.left, bottom - 1),
                        static_cast<size_t>(px.Width()) * 4);
    }
    if (!active_) {
        for (int y = px.top; y < px.bottom; ++y) {
            uint8_t* p = windowImage_.At(px.left, y);
            for (int x = px.left; x < px.right; ++x, p += 4) {
                p[0] >>= 1;
                p[1] >>= 1;
                p[2] >>= 1;
            }
        }
    }
}

// Pastes, in z order, the stills of the dialogs at or below `belowZ` over
// the cell: what their layers drew beneath them is replaced by what lay
// there when each dialog opened.  A still is pasted once per cell.
void CRenderWindow::PasteStills(const Rect& r, std::vector<StillUnder>& stills, int belowZ)
{
    while (!stills.empty() && stills.front().z <= belowZ) {
        const StillUnder s = stills.front();
        stills.erase(stills.begin());
        const CSprite* dialog = LiveSpriteOfSerial(s.serial);
        if (!dialog || !dialog->visible || !s.image) continue;
        // Only where the dialog still is (it may have been dragged away).
        const Rect part = s.rect.Intersect(dialog->GetRect()).Intersect(r);
        if (part.IsEmpty()) continue;
        // The still holds the window image's own pixels (density D a unit).
        const int D = density_;
        if (s.image->width < s.rect.Width() * D || s.image->height < s.rect.Height() * D) continue;
        for (int y = part.top * D; y < part.bottom * D; ++y)
            std::memcpy(windowImage_.At(part.left * D, y),
                        s.image->At((part.left - s.rect.left) * D, y - s.rect.top * D),
                        static_cast<size_t>(part.Width()) * D * 4);
    }
}

void CRenderWindow::TakeStillUnder(CPopupSprite* popup)
{
    stills_.Drop(popup->serial);
    Rect area = popup->GetRect();
    auto image = std::make_shared<PixelBuffer8>();
    ComposeAfresh(area);
    if (!CopyWindowPixels(area, *image)) return;
    stills_.Add({popup->serial, popup->z, area, std::move(image)});
}

void CRenderWindow::ComposeAfresh(Rect r)
{
    CriticalLock g(windowLock);
    r = r.Intersect(Rect(0, 0, logicalW_, logicalH_));
    if (!windowImage_.pixels || r.IsEmpty()) return;
    ComposeRect(r);
    // The screen still shows the old pixels there until the next frame.
    InvalidateWindowRect(r);
}

void CRenderWindow::BlitCell(const Rect& r)
{
    if (!backend_ || !windowImage_.pixels || r.IsEmpty()) return;
    const size_t stride = static_cast<size_t>(windowImage_.width) * 4;
    if (scale_ == 1.0) {
        backend_->PresentRect(windowImage_.Bytes() + r.top * stride + static_cast<size_t>(r.left) * 4, stride, r.left,
                              r.top, r.Width(), r.Height());
        return;
    }
    if (density_ != 1) {
        // Composed at device pixels already.
        const Rect p = CellPixels(r);
        if (p.IsEmpty()) return;
        backend_->PresentRect(windowImage_.Bytes() + p.top * stride + static_cast<size_t>(p.left) * 4, stride, p.left,
                              p.top, p.Width(), p.Height());
        return;
    }
    const int Lw = windowImage_.width, Lh = windowImage_.height, Pw = physicalW_, Ph = physicalH_;
    const int x = r.left * Pw / Lw, w = r.right * Pw / Lw - x;
    const int y = r.top * Ph / Lh, h = r.bottom * Ph / Lh - y;  // vertical ratio: no seams
    if (w <= 0 || h <= 0) return;
    const bool two = scale_ >= 2.0;
    const int group = two ? 2 : 3;
    const int side = ((static_cast<int>(64 * scale_) + 3 + group - 1) / group) * group;
    if (!scratch_.pixels && !scratch_.Create(side, side)) return;
    if (w > scratch_.width || h > scratch_.height) return;
    std::memset(scratch_.pixels, 0, scratch_.size);
    auto src = [&](int sx, int sy) -> const uint8_t* {
        sx = std::clamp(sx, 0, Lw - 1);
        sy = std::clamp(sy, 0, Lh - 1);
        return windowImage_.At(sx, sy);
    };
    auto put = [&](int ox, int oy, const uint8_t* v) {
        if (ox < scratch_.width && oy < scratch_.height) std::memcpy(scratch_.At(ox, oy), v, 4);
    };
    if (two) {
        for (int i = 0; i < (h + 1) / 2; ++i) {
            const int t = r.top + i;
            for (int j = 0; j < (w + 1) / 2; ++j) {
                const int c = r.left + j;
                const uint8_t* C = src(c, t);
                const uint8_t* A = src(c, t > 0 ? t - 1 : t);
                const uint8_t* B = c > 0 ? src(c - 1, t) : C;
                const uint8_t* D = c > 0 ? src(c - 1, t > 0 ? t - 1 : t) : A;
                uint8_t o00[4], o10[4], o01[4];
                for (int k = 0; k < 4; ++k) {
                    o00[k] = static_cast<uint8_t>((A[k] + B[k] + C[k] + D[k]) / 4);
                    o10[k] = static_cast<uint8_t>((A[k] + C[k]) / 2);
                    o01[k] = static_cast<uint8_t>((B[k] + C[k]) / 2);
                }
                put(2 * j, 2 * i, o00);
                put(2 * j + 1, 2 * i, o10);
                put(2 * j, 2 * i + 1, o01);
                put(2 * j + 1, 2 * i + 1, C);
            }
        }
    } else {
        for (int k = 0; k < (h + 2) / 3; ++k) {
            const int s = r.top + 2 * k;
            const int s1 = s >= Lh - 1 ? s : s + 1;
            for (int p = 0; p < (w + 2) / 3; ++p) {
                int c0 = r.left + 2 * p;
                if (c0 > Lw - 2) c0 = std::max(0, Lw - 2);  // the last pair repeats at the edge
                const int c1 = std::min(c0 + 1, Lw - 1);
                const uint8_t *q0 = src(c0, s), *q1 = src(c1, s), *p0 = src(c0, s1), *p1 = src(c1, s1);
                uint8_t out[3][3][4];
                for (int ch = 0; ch < 4; ++ch) {
                    const int m0 = (q0[ch] + p0[ch]) / 2, m1 = (q1[ch] + p1[ch]) / 2;
                    out[0][0][ch] = q0[ch];
                    out[0][1][ch] = static_cast<uint8_t>((q0[ch] + q1[ch]) / 2);
                    out[0][2][ch] = q1[ch];
                    out[1][0][ch] = static_cast<uint8_t>(m0);
                    out[1][1][ch] = static_cast<uint8_t>((m0 + m1) / 2);
                    out[1][2][ch] = static_cast<uint8_t>(m1);
                    out[2][0][ch] = p0[ch];
                    out[2][1][ch] = static_cast<uint8_t>((p0[ch] + p1[ch]) / 2);
                    out[2][2][ch] = p1[ch];
                }
                for (int rr = 0; rr < 3; ++rr)
                    for (int cc = 0; cc < 3; ++cc) put(3 * p + cc, 3 * k + rr, out[rr][cc]);
            }
        }
    }
    backend_->PresentRect(scratch_.Bytes(), static_cast<size_t>(scratch_.width) * 4, x, y, w, h);
}

// ---------------------------------------------------------------- progress

void CRenderWindow::ShowProgress(Rect r)
{
    if (r.left == r.right) {
        const int side = 2 * (logicalH_ / 10);
        r = Rect::FromSize(logicalW_ / 2 - side / 2, logicalH_ / 2 - side / 2, side, side);
    }
    progressLayer_->SetPosition(r.left, r.top, r.Width(), r.Height());
    progressLayer_->ShowRing(true);
    SetWaitCursor(true);
}

void CRenderWindow::SetProgressPercent(int percent) { progressLayer_->SetPercent(percent); }

void CRenderWindow::HideProgress()
{
    progressLayer_->numberImage.Free();
    progressLayer_->ShowRing(false);
    SetWaitCursor(false);
}

void CRenderWindow::SetWaitCursor(bool on)
{
    waitCursor_ = std::max(0, waitCursor_ + (on ? 1 : -1));
    if (backend_) backend_->SetCursor(waitCursor_ ? CursorKind::Wait : CursorKind::Arrow);
}

void CRenderWindow::SetArrowCursor()
{
    if (backend_ && !waitCursor_) backend_->SetCursor(CursorKind::Arrow);
}

// ---------------------------------------------------------------- effects

void CRenderWindow::FillBackdrop(CSprite* backdrop)
{
    auto* layer = dynamic_cast<CDialogBaseLayer*>(backdrop);
    if (!layer) return;
    Rect whole(0, 0, kWindowCellColumns * 64, kWindowCellRows * 64);  // clamped to the window image
    PixelBuffer8 still;
    // The still at the layer's density: the device pixels for a dense layer.
    ComposeAfresh(whole);
    if (layer->density > 1 ? CopyWindowPixels(whole, still) : CopyWindowImage(whole, still)) layer->SetSnapshot(still);
}

void CRenderWindow::PlayClickWave()
{
    if (!g_animationOn || !backend_) return;
    int x = 0, y = 0;
    backend_->GetCursorPos(&x, &y);
    x = PhysicalToLogicalX(x);
    y = PhysicalToLogicalY(y);
    auto* wave = new CClickWave;
    wave->kind = 1;
    wave->autoDelete = 1;
    if (!wave->Start(nullptr, this, 0, x - 100, y - 100, x + 100, y + 100, 205)) {
        delete wave;
        return;
    }
    AddLayer(wave);
}

void CRenderWindow::FadeOutRect(const Rect& r, const PixelBuffer8* image)
{
    if (!g_animationOn || r.IsEmpty()) return;
    // The still at the density the effect draws at: the window's device
    // pixels, or the given image (a pixel a unit) enlarged.
    const int d = density_;
    PixelBuffer8 copy;
    Rect area = r;
    const bool given = image && image->pixels && image->width == r.Width() && image->height == r.Height();
    if (given ? d > 1 && !EnlargeImage(*image, d, copy) : !CopyWindowPixels(area, copy)) return;
    auto* fade = new CSFadeEffect;
    fade->autoDelete = 1;
    fade->SetSnapshot(given && d == 1 ? *image : copy, !given, d);
    const int m = CSFadeEffect::kMargin;
    if (!fade->snapshot.pixels ||
        !fade->Create(nullptr, this, 0, 170, Rect(area.left - m, area.top - m, area.right + m, area.bottom + m))) {
        delete fade;
        return;
    }
    AddLayer(fade);
}
