#include "ui/window/window/CRenderWindow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/edition/Edition.h"
#include "core/pixels/RasterBlockCache.h"
#include "platform/system/StartupTimes.h"
#include "platform/system/StartupWatch.h"
#include "platform/system/SystemInfo.h"
#include "platform/system/TerminationSignal.h"
#include "platform/system/Trace.h"
#include "platform/system/TraceLines.h"
#include "platform/system/WideString.h"
#include "ui/skin/BlendTables.h"
#include "ui/skin/CUIResource.h"
#include "ui/sprites/AnimationSwitch.h"
#include "ui/window/layers/CClickWave.h"
#include "ui/window/layers/CDialogBaseLayer.h"
#include "ui/window/layers/CFrame.h"
#include "ui/window/layers/CSFadeEffect.h"
#include "ui/window/render/FirstFrameHold.h"
#include "ui/window/layers/CSFocusIndicate.h"
#include "ui/sprites/CMessageSprite.h"
#include "ui/window/layers/CSProgress.h"
#include "ui/window/tips/CSTip.h"
#include "ui/sprites/SpriteRegistry.h"

std::atomic<CRenderWindow*> g_renderWindow{nullptr};
std::atomic<CRenderWindow*> g_mainWindow{nullptr};
std::atomic<int> g_renderThreadRunning{0};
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
    tips_.SetLayer(tipLayer_.get());
    // The timer hides a shown tip once the pointer has gone far.
    tips_.SetShownHook([this] { ArmInputChecks(); });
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
    tips_.SetLayer(nullptr);
    tipLayer_.reset();
    progressLayer_.reset();
    frameLayer_.reset();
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
    units_.SetDensityFor(WindowScale::Choose(backend_));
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

int CRenderWindow::OnInitDialog(bool startThread)
{
    units_.Set(WindowScale::Choose(backend_));
    // The window's own layers that draw at device density were made before
    // the density was known: made again at it.
    for (CSprite* own : {static_cast<CSprite*>(progressLayer_.get()), static_cast<CSprite*>(focusLayer_.get()),
                         static_cast<CSprite*>(tipLayer_.get())}) {
        if (!own || !own->serial || !own->DrawsAtDeviceDensity() || own->density == units_.Density()) continue;
        own->density = units_.Density();
        if (!own->AllocBuffers() || !own->OnCreate()) return 0;
    }
    units_.SetPhysical(100, 100);
    units_.SetLogical(units_.Units(100), units_.Units(100));
    if (!InitBlendTables()) return 0;
    if (backend_) {
        // The smallest window keeps its size in units at every scale.
        backend_->SetMinimumSize(static_cast<int>(std::ceil(kMinWindowUnitsW * units_.Factor())),
                                 static_cast<int>(std::ceil(kMinWindowUnitsH * units_.Factor())));
        // The window system moves and sizes the borderless window by the
        // drawn title and borders.
        const double scale = units_.Factor();
        backend_->SetHitTest([frame = frameLayer_.get(), scale](int x, int y, bool press,
                                                                 std::optional<uint32_t> pressTime) {
            return frame->HitTest(static_cast<int>(x / scale), static_cast<int>(y / scale), press, pressTime);
        });
    }
    if (startThread) render_.Start([this] { RenderThreadProc(); });
    // A termination signal wakes the message loop's wait, which has no
    // time limit while no timer is due.
    if (backend_) signalWaker_ = std::make_unique<termination::RequestWaker>([b = backend_] { b->Wake(); });
    return 1;
}

void CRenderWindow::AddShutdownHook(std::function<void()> stop) { shutdownHooks_.Add(std::move(stop)); }

void CRenderWindow::RunShutdownHooks() { shutdownHooks_.Run(); }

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

void CRenderWindow::WarmFirstFrameBlocks()
{
    int pw = 0, ph = 0;
    if (!backend_ || !backend_->PlannedClientSize(&pw, &ph) || !RasterBlockCache::Enabled()) return;
    int w, h;
    {
        CriticalLock g(windowLock);
        const int D = units_.Density();
        w = D == 1 ? units_.Units(pw) : pw;
        h = D == 1 ? units_.Units(ph) : ph;
    }
    // The window image and the frame layer are the window's size: the first
    // frame asks for both zeroed, and takes kept blocks of that size whose
    // pages are in already (clearing them costs little; faulting in fresh
    // pages, each a costly exit on a virtual machine, costs much).
    // Written in steps, and left as soon as the window is ready: a first
    // frame is never kept waiting for the warming, and faults in what is
    // left itself.  Freed here: the blocks are kept a while for the next
    // request of their size.
    constexpr size_t kStep = size_t(256) << 10;
    PixelBuffer8 warm[2];
    for (PixelBuffer8& b : warm) {
        if (!b.CreateZeroed(w, h)) return;
        for (size_t at = 0; at < b.size; at += kStep) {
            if (ready || render_.Stopping()) return;
            std::memset(b.pixels + at, 0, std::min(kStep, b.size - at));
        }
    }
}

void CRenderWindow::RenderThreadProc()
{
    g_renderThreadRunning = 1;
    // While the window's children are made, the way to the screen is
    // opened: the first frame then only copies its pixels.
    if (backend_) backend_->PreparePresent();
    WarmFirstFrameBlocks();
    while (!render_.Stopping() && !(g_mainWindow.load() == this && ready))
        render_.WaitForWake(10);
    int quietFrames = 0;
    while (!render_.Stopping() && g_mainWindow.load() == this) {
        if (frameCount_ == 0) {
            // A held first frame waits for its picture (or the limit).
            const uint64_t until = FirstFrameHeldUntil(), now = MonotonicMs();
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
        } else if (FramesHurried()) {
            // A view follows the user's input: the next frame comes as soon
            // as a handled message wakes the thread (a little gap kept), else
            // at the prompt period.
            if (spent < kPromptFrameGapMs) SleepMs(static_cast<uint32_t>(kPromptFrameGapMs - spent));
            const uint64_t since = MonotonicMs() - t0;
            if (since < kPromptPeriodMs) render_.WaitForWake(static_cast<uint32_t>(kPromptPeriodMs - since));
        } else if (quietFrames < kQuietFramesBeforeIdle) {
            // Busy: a steady frame rate, whatever invalidates meanwhile.
            if (spent < kRenderPeriodMs) render_.PauseUnlessHurried(static_cast<uint32_t>(kRenderPeriodMs - spent));
        } else {
            // Idle: nothing composed for a while; sleep until something is
            // invalidated, the UI thread has handled messages (a sprite may
            // have changed what it draws) or the window goes.  Woken often,
            // it still draws no more often than the steady rate.
            render_.WaitForWake(RenderThread::kWaitForever);
            const uint64_t since = MonotonicMs() - t0;
            const uint64_t period = FramesHurried() ? kPromptFrameGapMs : kRenderPeriodMs;
            if (since < period) render_.PauseUnlessHurried(static_cast<uint32_t>(period - since));
        }
    }
    g_renderThreadRunning = 0;
}

// ---------------------------------------------------------------- messages

void CRenderWindow::HurryFrames()
{
    hurriedUntil_.store(MonotonicMs() + kPromptFramesForMs);
    render_.Wake();
}

bool CRenderWindow::FramesHurried() const { return MonotonicMs() < hurriedUntil_.load(); }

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
    case WM_TRACEPING:
        if (backend_) backend_->AnswerScriptPing(static_cast<long>(msg.wParam));
        trace::Write(traceline::InputTaken(static_cast<long>(msg.wParam)));
        return 0;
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
    // A dialog shown before the window had its real size (the window system
    // sizes it late on a busy machine) is placed again in the real one.
    if (physicalWidth > 0 && physicalHeight > 0) {
        CriticalLock g(windowLock);
        PlaceOpenDialogs({units_.Units(physicalWidth), units_.Units(physicalHeight)});
    }
    if (physicalWidth <= 0 || physicalHeight <= 0 || frameCount_ == 0) return;
    {
        CriticalLock g(windowLock);
        OnLayout(units_.ToLogicalX(physicalWidth), units_.ToLogicalY(physicalHeight));
    }
    InvalidateAll();
}

void CRenderWindow::OnActivate(bool isActive)
{
    active_ = isActive;
    InvalidateAll();
}

int CRenderWindow::PostSpriteMessageRecord(const SpriteMessage& msg) { return records_.Post(queue, msg) ? 1 : 0; }

int CRenderWindow::PostWindowMessage(uint32_t message, intptr_t wParam, intptr_t lParam)
{
    return queue.Post(message, wParam, lParam) ? 1 : 0;
}

intptr_t CRenderWindow::OnSpriteMessage(SpriteMessage* record)
{
    // Only records this window queued are handled (and freed) here.
    record = records_.Take(record);
    if (!record) return 0;
    intptr_t result = 0;
    CSprite* target = LiveSpriteOfSerial(record->targetSerial);
    if (target && (!record->target || target == record->target) && (target->kind & SPK_INPUT))
        result = static_cast<CMessageSprite*>(target)->OnSpriteMessage(*record);
    delete record;
    return result;
}

size_t CRenderWindow::PendingCount() const { return records_.Count(); }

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

void CRenderWindow::HurryFrame() { render_.Hurry(); }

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
    return image_.CopyUnits(r, out);
}

int CRenderWindow::CopyWindowPixels(Rect& r, PixelBuffer8& out)
{
    CriticalLock g(windowLock);
    return image_.CopyPixels(r, out);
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

// ---------------------------------------------------------------- frames

bool CRenderWindow::RenderFrame(uint32_t tick)
{
    const uint64_t begun = MonotonicMs();
    ++framesRendered_;
    int pw = units_.PhysicalW(), ph = units_.PhysicalH();
    if (backend_) backend_->GetClientSize(&pw, &ph);
    if (pw <= 0 || ph <= 0) return false;
    CriticalLock g(windowLock);
    const int lw = units_.Units(pw), lh = units_.Units(ph);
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
        const bool runs = units_.Factor() == 1.0 || units_.Density() != 1;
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
            if (trace::On()) {
                const uint64_t now = MonotonicMs();
                trace::Write(traceline::FramePresented(now, now - begun));
            }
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
    units_.SetPhysical(pw, ph);
    const int lw = units_.Units(pw), lh = units_.Units(ph);
    // At device density the image is the client's own size.
    const int D = units_.Density();
    const int iw = D == 1 ? lw : pw, ih = D == 1 ? lh : ph;
    const PixelBuffer8& image = image_.Pixels();
    if (iw != image.width || ih != image.height || !image.pixels ||
        (D != 1 && (lw != units_.LogicalW() || lh != units_.LogicalH()))) {
        units_.SetLogical(lw, lh);
        if (!image_.Create(iw, ih)) return false;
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
    const int lw = units_.Units(pw), lh = units_.Units(ph);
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

void CRenderWindow::ComposeRect(const Rect& r)
{
    if (layers.size() != drawList.size()) RebuildDrawList();
    const int D = units_.Density();
    PixelBuffer8& image = image_.Pixels();
    std::vector<CSprite*> list;
    {
        std::lock_guard<CriticalSection> g(layerLock);
        list = drawList;
    }
    // The part of the cell a layer composes; empty when it composes nothing.
    auto partOf = [&](CSprite* l) {
        if (!IsSpriteAlive(l) || !l->visible || l->closed || l->removed) return Rect();
        if (l->parent && IsSpriteAlive(l->parent) && !l->parent->visible) return Rect();
        const Rect lr = l->GetRect();
        Rect area;
        {
            // The UI thread frees a hidden sprite's buffer under its lock.
            CriticalLock g(l->lock);
            area = PaintedPart(lr, l->backBuffer, l->density).Offset(lr.left, lr.top);
        }
        return area.Intersect(r);
    };
    auto composeLayers = [&](CSprite::ComposeStart* start) {
        std::vector<StillUnder> stills = stills_.Meeting(r);
        for (CSprite* l : list) {
            if (!stills.empty()) PasteStills(r, stills, l->z);
            const Rect part = partOf(l);
            if (part.IsEmpty()) continue;
            if (D == 1) l->Compose(image, part, true, Rect(), start);
            else l->ComposeDense(image, part, D);
        }
        if (!stills.empty()) PasteStills(r, stills, INT_MAX);
    };
    // At one pixel a unit, a window cell is composed from the topmost sprite
    // that covered it with opaque pixels the last time: nothing beneath it
    // shows.  Should its pixels there have changed since, the cell is
    // composed again from the bottom (and the sprites learn it).
    CSprite::ComposeStart start;
    const bool oneCell = r.left % 64 == 0 && r.top % 64 == 0 && r.Width() <= 64 && r.Height() <= 64;
    if (D == 1 && oneCell) {
        start.cellColumn = r.left / 64;
        start.cellRow = r.top / 64;
        start.cell = start.cellRow * kWindowCellColumns + start.cellColumn;
        start.cellRect = r;
        std::vector<CSprite*> covers;
        for (CSprite* l : list)
            if (partOf(l) == r) l->CollectCovers(image, r, start.cellColumn, start.cellRow, covers);
        if (!covers.empty()) start.sprite = covers.back();
    }
    bool composed = false;
    if (start.sprite) {
        composeLayers(&start);
        composed = start.reached && start.covered;
        start.sprite = nullptr;
    }
    if (!composed) {
        image_.Clear(r);
        composeLayers(&start);
    }
    image_.RepeatOddEdge(r);
    if (!active_) image_.Dim(r);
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
        const int D = units_.Density();
        PixelBuffer8& image = image_.Pixels();
        if (s.image->width < s.rect.Width() * D || s.image->height < s.rect.Height() * D) continue;
        for (int y = part.top * D; y < part.bottom * D; ++y)
            std::memcpy(image.At(part.left * D, y),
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
    r = r.Intersect(Rect(0, 0, units_.LogicalW(), units_.LogicalH()));
    if (!image_.Pixels().pixels || r.IsEmpty()) return;
    ComposeRect(r);
    // The screen still shows the old pixels there until the next frame.
    InvalidateWindowRect(r);
}

void CRenderWindow::BlitCell(const Rect& r)
{
    if (backend_) image_.Present(*backend_, r);
}

// ---------------------------------------------------------------- progress

void CRenderWindow::ShowProgress(Rect r)
{
    if (r.left == r.right) {
        const int lw = units_.LogicalW(), lh = units_.LogicalH();
        const int side = 2 * (lh / 10);
        r = Rect::FromSize(lw / 2 - side / 2, lh / 2 - side / 2, side, side);
    }
    progressLayer_->SetPosition(r.left, r.top, r.Width(), r.Height());
    progressLayer_->ShowRing(true);
    cursor_.SetWait(true);
}

void CRenderWindow::HideProgress()
{
    progressLayer_->numberImage.Free();
    progressLayer_->ShowRing(false);
    cursor_.SetWait(false);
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
    x = units_.ToLogicalX(x);
    y = units_.ToLogicalY(y);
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
    const int d = units_.Density();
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

// ---------------------------------------------------------------- tips

void CRenderWindow::ShowControlTip(const char16_t* text, int x, int y) { tips_.ShowText(x, y, text ? text : u""); }

void CRenderWindow::HideControlTip() { tips_.Hide(); }

