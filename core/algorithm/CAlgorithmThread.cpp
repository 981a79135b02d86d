#include "core/algorithm/CAlgorithmThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/edition/Edition.h"
#include "core/algorithm/RowPass.h"
#include "platform/system/SystemInfo.h"

namespace {

std::mutex g_holdLock;
std::function<void(const CAlgorithmThread&)> g_hold;

std::function<void(const CAlgorithmThread&)> RunHold()
{
    std::lock_guard<std::mutex> g(g_holdLock);
    return g_hold;
}

// Set on the help threads: a pass started from inside a band is processed
// on the spot instead of being queued behind the band itself.
thread_local bool t_isHelpThread = false;
// The help thread object of the calling help thread.
thread_local CAlgorithmHelpThread* t_helpThread = nullptr;
// Set on a help thread inside a SpreadPassesFromHelpThread.
thread_local bool t_spreadsFromHelpThread = false;
// Set on the algorithm thread, and on a help thread while it works for a
// pass that follows the algorithm thread's cancel flag.
thread_local bool t_followsCancel = false;

// Sets t_followsCancel for the scope of one job of a help thread.
class FollowCancelScope {
public:
    explicit FollowCancelScope(bool follows) : saved_(t_followsCancel) { t_followsCancel = follows; }
    ~FollowCancelScope() { t_followsCancel = saved_; }
    FollowCancelScope(const FollowCancelScope&) = delete;
    FollowCancelScope& operator=(const FollowCancelScope&) = delete;

private:
    bool saved_;
};

// A help thread keeps its band buffers from pass to pass (a dialog's preview
// runs pass after pass; fresh buffers cost a page fault every 4 KiB) and
// frees them once it has had no work for this long.
constexpr int kKeepBandBuffersMs = 2000;

// The passes started by help threads that spread them (long jobs of their
// own), open to other threads waiting for such a job: see
// HelpWithOfferedPassesUntil.
struct OfferedPasses {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<RowPass*> passes;
};

OfferedPasses& Offered()
{
    static OfferedPasses offered;
    return offered;
}

}  // namespace

CAlgorithmThread& GetAlgorithmThread()
{
    static CAlgorithmThread thread;
    return thread;
}

int StartAlgorithm(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination, void* parameters,
                   int commandId)
{
    return GetAlgorithmThread().Launch(algorithm, source, destination, parameters, commandId);
}

int IsCancelled(const void*)
{
    const CAlgorithmThread& t = GetAlgorithmThread();
    return t.IsBusy() && t.IsCancelRaised() ? 1 : 0;
}

int ThreadFollowsCancel() { return t_followsCancel ? 1 : 0; }

int IsHelpThread() { return t_isHelpThread ? 1 : 0; }

SpreadPassesFromHelpThread::SpreadPassesFromHelpThread() : saved_(t_spreadsFromHelpThread)
{
    t_spreadsFromHelpThread = t_isHelpThread;
}

SpreadPassesFromHelpThread::~SpreadPassesFromHelpThread() { t_spreadsFromHelpThread = saved_; }

// ------------------------------------------------------------ help thread

CAlgorithmHelpThread::~CAlgorithmHelpThread() { Stop(); }

int CAlgorithmHelpThread::Start()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_thread.joinable()) return 0;
    m_stop = false;
    m_thread = std::thread([this] { InitInstance(); });
    return 1;
}

int CAlgorithmHelpThread::Enqueue(CAlgorithm* algorithm) { return algorithm ? Push({algorithm, nullptr}) : 0; }

int CAlgorithmHelpThread::Enqueue(RowPass* pass) { return pass ? Push({nullptr, pass}) : 0; }

int CAlgorithmHelpThread::Push(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_stop || !m_thread.joinable()) return 0;
        m_queue.push_back(job);
    }
    m_queueChanged.notify_one();
    return 1;
}

void CAlgorithmHelpThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_stop = true;
    }
    m_queueChanged.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

int CAlgorithmHelpThread::Withdraw(const RowPass* pass)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    const auto before = m_queue.size();
    std::erase_if(m_queue, [pass](const Job& job) { return job.rows == pass; });
    return static_cast<int>(before - m_queue.size());
}

void CAlgorithmHelpThread::HelpUntil(const std::function<bool()>& done)
{
    for (;;) {
        if (done()) return;
        RowPass* pass = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            const auto rows = [this] {
                return std::find_if(m_queue.begin(), m_queue.end(), [](const Job& job) { return job.rows != nullptr; });
            };
            auto it = rows();
            if (it == m_queue.end()) {
                m_queueChanged.wait_for(lock, std::chrono::milliseconds(1));
                it = rows();
            }
            if (it != m_queue.end()) {
                pass = it->rows;
                m_queue.erase(it);
            }
        }
        if (pass) {
            {
                FollowCancelScope follow(pass->FollowsCancel());
                pass->Work();
            }
            pass->HelperFinished();  // the last touch of the pass
        }
    }
}

int HelpWithQueuedPassesUntil(const std::function<bool()>& done)
{
    if (!t_helpThread) return 0;
    t_helpThread->HelpUntil(done);
    return 1;
}

int HelpWithOfferedPassesUntil(const std::function<bool()>& done)
{
    if (t_isHelpThread) return 0;
    OfferedPasses& offered = Offered();
    for (;;) {
        if (done()) return 1;
        RowPass* pass = nullptr;
        {
            std::unique_lock<std::mutex> lock(offered.lock);
            const auto open = [&offered] {
                const auto it = std::find_if(offered.passes.begin(), offered.passes.end(),
                                             [](RowPass* p) { return p->HasChunksLeft(); });
                return it == offered.passes.end() ? nullptr : *it;
            };
            pass = open();
            if (!pass) {
                offered.changed.wait_for(lock, std::chrono::milliseconds(1));
                pass = open();
            }
            // Counted while offered: its starter waits for this thread.
            if (pass) pass->AddHelper();
        }
        if (pass) {
            {
                FollowCancelScope follow(pass->FollowsCancel());
                pass->Work();
            }
            pass->HelperFinished();  // the last touch of the pass
        }
    }
}

int CAlgorithmHelpThread::InitInstance()
{
    t_isHelpThread = true;
    t_helpThread = this;
    if (CurrentEdition().HelpThreadsBelowNormal()) SetCurrentThreadPriority(ThreadPriority::BelowNormal);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            const auto ready = [this] { return m_stop || !m_queue.empty(); };
            if (!m_queueChanged.wait_for(lock, std::chrono::milliseconds(kKeepBandBuffersMs), ready)) {
                // Idle for a while: give the band buffers back.
                m_sourceBand.Free();
                m_destBand.Free();
                m_queueChanged.wait(lock, ready);
            }
            // Whatever was queued is still worked off: its RunBands waits.
            if (m_queue.empty()) break;
            job = m_queue.front();
            m_queue.pop_front();
        }
        m_busy = 1;
        if (job.rows) {
            {
                FollowCancelScope follow(job.rows->FollowsCancel());
                job.rows->Work();
            }
            job.rows->HelperFinished();  // the last touch of the pass
        } else if (job.bands) {
            {
                FollowCancelScope follow(job.bands->m_passFollowsCancel.load());
                WorkOnBands(job.bands, &m_sourceBand, &m_destBand);
            }
            job.bands->HelperFinished();  // the last touch of the algorithm
        }
        m_busy = 0;
    }
    m_sourceBand.Free();
    m_destBand.Free();
    return 0;
}

// ------------------------------------------------------- algorithm thread

CAlgorithmThread::~CAlgorithmThread() { Stop(); }

int CAlgorithmThread::InitInstance()
{
    // The edition may ask for a fixed number of help threads.
    const int fixed = CurrentEdition().AlgorithmHelpThreads();
    return Start(fixed > 0 ? fixed : ProcessorCount());
}

int CAlgorithmThread::Start(int helpThreads)
{
    std::lock_guard<std::mutex> life(m_lifeLock);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (m_running) return 0;
        m_stop = false;
        m_running = true;
        m_messages.clear();
    }
    const int count = std::clamp(helpThreads, 1, kMaxHelpThreads);
    {
        std::lock_guard<std::mutex> lock(m_helpersLock);
        for (int i = 0; i < count; ++i) {
            auto helper = std::make_unique<CAlgorithmHelpThread>();
            if (helper->Start()) m_helpThreads.push_back(std::move(helper));
        }
        m_helpThreadCount = static_cast<int>(m_helpThreads.size());
    }
    m_cancel = 0;
    m_thread = std::thread([this] { MessageLoop(); });
    return 1;
}

void CAlgorithmThread::Stop()
{
    // The threads cannot end themselves: Stop belongs to their owner.
    if (IsAlgorithmThread() || t_isHelpThread) return;
    std::lock_guard<std::mutex> life(m_lifeLock);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (!m_running) return;
        m_stop = true;
        m_cancel = 1;
    }
    m_stateChanged.notify_all();
    if (m_thread.joinable()) m_thread.join();
    m_threadId = std::thread::id();

    // The algorithm thread is gone, so no pass of its runs any more; a pass
    // run directly on another thread falls back to its own thread once the
    // list is empty.
    std::vector<std::unique_ptr<CAlgorithmHelpThread>> helpers;
    {
        std::lock_guard<std::mutex> lock(m_helpersLock);
        helpers.swap(m_helpThreads);
        m_helpThreadCount = 0;
    }
    for (auto& helper : helpers) helper->Stop();
    helpers.clear();

    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_messages.clear();
        m_running = false;
        m_current = nullptr;
        m_cancel = 0;
        m_busy = 0;
    }
    m_stateChanged.notify_all();
    NotifyIdle();
}

int CAlgorithmThread::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_running ? 1 : 0;
}

void CAlgorithmThread::HoldRunsForTesting(std::function<void(const CAlgorithmThread&)> hold)
{
    std::lock_guard<std::mutex> g(g_holdLock);
    g_hold = std::move(hold);
}

int CAlgorithmThread::IsAlgorithmThread() const { return std::this_thread::get_id() == m_threadId.load(); }

int CAlgorithmThread::PostThreadMessage(uint32_t message, intptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (!m_running || m_stop) return 0;
        m_messages.push_back({message, wParam, lParam});
    }
    m_stateChanged.notify_all();
    return 1;
}

void CAlgorithmThread::MessageLoop()
{
    m_threadId = std::this_thread::get_id();
    t_followsCancel = true;
    for (;;) {
        Message msg;
        {
            std::unique_lock<std::mutex> lock(m_stateLock);
            m_stateChanged.wait(lock, [this] { return m_stop || !m_messages.empty(); });
            if (m_stop) return;
            msg = m_messages.front();
            m_messages.pop_front();
        }
        if (msg.id == WM_RUNALGORITHM) OnStartAlgorithm(msg.wParam, msg.lParam);
    }
}

int CAlgorithmThread::Launch(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination,
                             void* parameters, int commandId)
{
    if (!algorithm || IsAlgorithmThread()) return 0;
    {
        std::unique_lock<std::mutex> lock(m_stateLock);
        m_stateChanged.wait(lock, [this] { return !m_busy || !m_running || m_stop; });
        if (!m_running || m_stop) return 0;
        // Busy from here on: a Cancel from now applies to this run, and a
        // second start waits for it to end.
        m_busy = 1;
        m_cancel = 0;
        algorithm->SetImages(source, destination, parameters);
        m_current = algorithm;
        m_commandId = commandId;
        m_messages.push_back({WM_RUNALGORITHM, 0, 0});
    }
    m_stateChanged.notify_all();
    return 1;
}

void CAlgorithmThread::OnStartAlgorithm(intptr_t wParam, intptr_t)
{
    CAlgorithm* algorithm = m_current.load();
    if (!algorithm || wParam != 0) return;
    if (const auto hold = RunHold()) hold(*this);
    // A run that skipped work because it was cancelled is no success,
    // whatever its Run says.
    int result = algorithm->Run();
    if (algorithm->WasCancelled()) result = 0;
    PostToAlgorithmListener(SPM_PROGRESS, static_cast<intptr_t>(m_commandId.load()) + 1000, result);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_cancel = 0;
        m_current = nullptr;
        m_busy = 0;
    }
    m_stateChanged.notify_all();
    NotifyIdle();
}

std::function<void()> CAlgorithmThread::SetIdleNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(m_idleLock);
    std::swap(m_idleNotifier, notifier);
    return notifier;
}

void CAlgorithmThread::NotifyIdle()
{
    std::lock_guard<std::mutex> lock(m_idleLock);
    if (m_idleNotifier) m_idleNotifier();
}

void CAlgorithmThread::WaitWhileBusy()
{
    std::unique_lock<std::mutex> lock(m_stateLock);
    m_stateChanged.wait(lock, [this] { return !m_busy; });
}

void CAlgorithmThread::CancelAndWait()
{
    Cancel();
    WaitWhileBusy();
}

int CAlgorithmThread::MaySpreadPass() const
{
    if (t_isHelpThread) return t_spreadsFromHelpThread ? 1 : 0;
    return IsAlgorithmThread() || !IsBusy() ? 1 : 0;
}

int CAlgorithmThread::DispatchRows(RowPass* pass, int most)
{
    if (!pass || most <= 0 || !MaySpreadPass()) return 0;
    std::lock_guard<std::mutex> helpersLock(m_helpersLock);
    int taken = 0;
    for (auto& helper : m_helpThreads) {
        if (taken >= most) break;
        pass->AddHelper();  // counted before it is queued: the helper may finish at once
        if (helper->Enqueue(pass))
            ++taken;
        else
            pass->HelperFinished();
    }
    if (t_isHelpThread && t_spreadsFromHelpThread) {
        OfferedPasses& offered = Offered();
        {
            std::lock_guard<std::mutex> lock(offered.lock);
            offered.passes.push_back(pass);
        }
        offered.changed.notify_all();
    }
    return taken;
}

void CAlgorithmThread::WithdrawRows(RowPass* pass)
{
    if (!pass) return;
    if (t_isHelpThread && t_spreadsFromHelpThread) {
        OfferedPasses& offered = Offered();
        std::lock_guard<std::mutex> lock(offered.lock);
        offered.passes.erase(std::remove(offered.passes.begin(), offered.passes.end(), pass), offered.passes.end());
    }
    std::lock_guard<std::mutex> helpersLock(m_helpersLock);
    for (auto& helper : m_helpThreads)
        for (int n = helper->Withdraw(pass); n > 0; --n) pass->HelperFinished();
}

int CAlgorithmThread::DispatchBands(CAlgorithm* algorithm)
{
    // Bands never spread from a help thread, even one that spreads its row
    // passes: it would wait for a band queued behind its own job.
    if (t_isHelpThread || !MaySpreadPass()) return 0;
    std::lock_guard<std::mutex> helpersLock(m_helpersLock);
    int taken = 0;
    for (auto& helper : m_helpThreads) {
        {
            // Counted before it is queued: the helper may finish at once.
            CriticalLock lock(algorithm->m_lock);
            ++algorithm->m_helpersPending;
        }
        if (helper->Enqueue(algorithm)) {
            ++taken;
        } else {
            CriticalLock lock(algorithm->m_lock);
            --algorithm->m_helpersPending;
        }
    }
    return taken;
}
