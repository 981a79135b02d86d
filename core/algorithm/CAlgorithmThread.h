#pragma once
// The algorithm thread: runs one CAlgorithm at a time off the UI thread and
// owns the help threads (one per processor, at most 8) that process the
// bands of a banded pass and the chunks of a row pass.  One instance lives for the whole run
// (GetAlgorithmThread); the UI starts a run with StartAlgorithm, may raise
// the cancel flag and polls or waits for the busy flag.  Completion and
// progress reach the algorithm listener as SPM_PROGRESS.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/algorithm/CAlgorithm.h"
#include "core/algorithm/CAlgorithmListener.h"

// Thread message that makes the algorithm thread run its current algorithm.
constexpr uint32_t WM_RUNALGORITHM = 11101;
// At most this many help threads.
constexpr int kMaxHelpThreads = 8;

class RowPass;

// A band worker: takes work from its queue (first in, first out): the
// pending bands of an algorithm, or the chunks of a row pass.
class CAlgorithmHelpThread {
public:
    CAlgorithmHelpThread() = default;
    ~CAlgorithmHelpThread();
    CAlgorithmHelpThread(const CAlgorithmHelpThread&) = delete;
    CAlgorithmHelpThread& operator=(const CAlgorithmHelpThread&) = delete;

    int Start();
    // Appends an algorithm to the queue; 0 when the thread is ending.
    int Enqueue(CAlgorithm* algorithm);
    // Appends a row pass to the queue; 0 when the thread is ending.
    int Enqueue(RowPass* pass);
    // Lets the thread end once its queue is empty, and waits for it.
    void Stop();
    // Takes the pass's jobs the thread has not begun out of its queue;
    // returns how many.
    int Withdraw(const RowPass* pass);
    int IsBusy() const { return m_busy.load(); }
    // On the thread itself, inside a job: works off the row passes queued
    // to it (never bands) until `done` returns true, waiting for new ones
    // otherwise (asking `done` again at least every millisecond).
    void HelpUntil(const std::function<bool()>& done);
    // The worker loop (runs on the thread).
    int InitInstance();

private:
    struct Job {
        CAlgorithm* bands = nullptr;  // work on this algorithm's bands
        RowPass* rows = nullptr;      // or on this row pass's chunks
    };
    int Push(Job job);

    mutable std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<Job> m_queue;
    bool m_stop = false;
    std::atomic<int> m_busy{0};
    std::thread m_thread;
    PixelBuffer16 m_sourceBand;
    PixelBuffer16 m_destBand;
};

class CAlgorithmThread {
public:
    CAlgorithmThread() = default;
    ~CAlgorithmThread();
    CAlgorithmThread(const CAlgorithmThread&) = delete;
    CAlgorithmThread& operator=(const CAlgorithmThread&) = delete;

    // Starts the thread and one help thread per processor (1 to 8), or as
    // many as the edition fixes; 1.
    int InitInstance();
    // The same with a given number of help threads (clamped to 1..8); 0
    // when already running.
    int Start(int helpThreads);
    // Ends the thread: raises cancel, lets a running algorithm finish, then
    // ends and joins every help thread.  A run stored but not yet begun is
    // dropped.  The object can be started again afterwards.  Does nothing
    // when called on the algorithm thread or a help thread.
    void Stop();
    int IsRunning() const;

    // Queues a thread message; 0 when the thread does not run.
    int PostThreadMessage(uint32_t message, intptr_t wParam, intptr_t lParam);
    // Handler of WM_RUNALGORITHM: runs the current algorithm and posts the
    // completion.
    void OnStartAlgorithm(intptr_t wParam, intptr_t lParam);

    // Hands a run to the thread (see StartAlgorithm).
    int Launch(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination, void* parameters,
               int commandId);
    // 1 from the start of a run until its completion has been posted.
    int IsBusy() const { return m_busy.load(); }
    int IsCancelRaised() const { return m_cancel.load(); }
    // Asks the current run to stop (also before it has begun).
    void Cancel() { m_cancel.store(1); }
    // Blocks until the thread is not busy.
    void WaitWhileBusy();
    // Cancel, then wait until the thread is idle: after this the caller may
    // free the algorithm and images it handed over.
    void CancelAndWait();
    // Called each time the thread becomes idle (a run ended, or Stop dropped
    // one), on the thread that made it idle and after busy has fallen, so a
    // UI loop waiting for the idle thread can be woken.  Returns the one it
    // replaces; when this returns, no call of the replaced one is running.
    // The notifier must return at once and must not call this.
    std::function<void()> SetIdleNotifier(std::function<void()> notifier);
    int CommandId() const { return m_commandId.load(); }
    CAlgorithm* CurrentAlgorithm() const { return m_current.load(); }
    int HelpThreadCount() const { return m_helpThreadCount.load(); }
    // 1 on the algorithm thread itself.
    int IsAlgorithmThread() const;
    // Tests only: every run started from now on calls `hold` on its thread
    // before its work, so a test can send input (Esc, say) while the run is
    // surely going (empty: no hold).  For every algorithm thread.
    static void HoldRunsForTesting(std::function<void(const CAlgorithmThread&)> hold);

    // Queues a row pass to at most `most` help threads; returns how many
    // took it.  0 (nothing queued) when a pass started on the calling
    // thread stays on it: see MaySpreadPass.
    int DispatchRows(RowPass* pass, int most);
    // Takes the pass back from every help thread that has not begun it (each
    // counted as finished), so its caller waits only for the help threads
    // inside its chunks, never behind another job queued before it.
    void WithdrawRows(RowPass* pass);
    // 1 when a pass started on the calling thread may be spread over the
    // help threads: on the algorithm thread, on another thread that is not
    // a help thread while the algorithm thread is idle, and on a help thread
    // inside a SpreadPassesFromHelpThread.
    int MaySpreadPass() const;

private:
    friend int RunBands(CAlgorithm* algorithm);
    struct Message {
        uint32_t id;
        intptr_t wParam;
        intptr_t lParam;
    };

    void MessageLoop();
    void NotifyIdle();
    // Queues the algorithm to every help thread; returns how many took it.
    int DispatchBands(CAlgorithm* algorithm);

    std::atomic<int> m_busy{0};
    std::atomic<CAlgorithm*> m_current{nullptr};
    std::atomic<int> m_commandId{0};
    std::atomic<int> m_cancel{0};
    std::vector<std::unique_ptr<CAlgorithmHelpThread>> m_helpThreads;
    std::atomic<int> m_helpThreadCount{0};
    mutable std::mutex m_helpersLock;  // guards m_helpThreads

    mutable std::mutex m_stateLock;  // guards the messages, stop and running
    std::condition_variable m_stateChanged;
    std::deque<Message> m_messages;
    bool m_stop = false;
    bool m_running = false;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::mutex m_lifeLock;  // serialises Start and Stop
    std::mutex m_idleLock;  // held while the idle notifier is called or replaced
    std::function<void()> m_idleNotifier;
};

// The one algorithm thread of the program.
CAlgorithmThread& GetAlgorithmThread();

// Hands a run to the algorithm thread: waits while it is busy, marks it busy
// at once (so a cancel or another start cannot slip in before the run), clears
// cancel, stores the images and parameters in the algorithm and posts
// WM_RUNALGORITHM.  The algorithm and images must stay alive until the
// completion message (or until the thread is no longer busy).  1 when
// handed over; 0 without an algorithm, when the thread does not run, or
// when called from the algorithm thread itself.
int StartAlgorithm(CAlgorithm* algorithm, PixelBuffer16* source, PixelBuffer16* destination, void* parameters,
                   int commandId);

// 1 while the algorithm thread is busy with a run whose cancel flag is set.
int IsCancelled(const void* unused = nullptr);

// 1 when work on the calling thread belongs to the algorithm thread's run
// and so follows its cancel flag: on the algorithm thread, and on a help
// thread while it works for a pass that follows it.
int ThreadFollowsCancel();
// 1 on a help thread.
int IsHelpThread();

// On a help thread: works off the row passes queued to it (other threads'
// passes; never bands) until `done` returns true, and returns 1.  Elsewhere
// returns 0 at once, asking nothing: the caller waits its own way.
int HelpWithQueuedPassesUntil(const std::function<bool()>& done);

// On any other thread: works on the row passes that help threads spread
// from inside a SpreadPassesFromHelpThread (such as the other of two bands
// worked side by side) until `done` returns true, and returns 1.  On a help
// thread returns 0 at once, asking nothing.
int HelpWithOfferedPassesUntil(const std::function<bool()>& done);

// While one lives on a help thread, the row passes started there spread
// over the other help threads as the algorithm thread's do (for a long job
// of its own, such as one of two bands worked side by side, whose passes
// would otherwise stay on its one thread).  Elsewhere it changes nothing.
class SpreadPassesFromHelpThread {
public:
    SpreadPassesFromHelpThread();
    ~SpreadPassesFromHelpThread();
    SpreadPassesFromHelpThread(const SpreadPassesFromHelpThread&) = delete;
    SpreadPassesFromHelpThread& operator=(const SpreadPassesFromHelpThread&) = delete;

private:
    bool saved_;
};
