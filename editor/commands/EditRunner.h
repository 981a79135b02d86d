#pragma once
// The page's long edits, one at a time, on a thread of their own, and what
// happens to the user's input meanwhile.
//
// A long edit comes in two parts: the work, which runs on the runner's thread
// and computes its result from what it was given (it never writes the
// document), and the apply, which the work hands back and which runs on the
// UI thread once the work is done: it puts the result into the document and
// records the history step in one go.  So the document is never seen half
// changed, and its step exists only once the edit is whole.
//
// While a run is busy every command, key and click of the page is offered
// here first, with its rule: Queue keeps it and runs it after the apply, in
// the order it came; Refuse drops it and says so in the log (the ring and the
// busy cursor show all along); Run lets it through at once (it touches no
// document).  With no wake (no window to post to) a run is done at once on
// the calling thread.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

enum class WhileBusy { Run, Queue, Refuse };

// What Offer did with an input.
enum class BusyAnswer { Ran, Queued, Refused };

class EditRunner {
public:
    // Runs on the UI thread once the work is done: puts its result in place.
    using Apply = std::function<void()>;
    // Runs on the runner's thread; `stop` rises when the page goes.  Returns
    // the apply (empty: nothing to apply).
    using Work = std::function<Apply(const std::atomic<bool>& stop)>;

    struct Hooks {
        // The ring and the busy cursor, on (true) as a run starts and off
        // once its apply and the input queued behind it have run.
        std::function<void(bool busy)> showBusy;
        // Called on the runner's thread when the work is done: asks the UI
        // thread to call Collect.  Empty: runs are done at once.
        std::function<void()> wake;
        std::function<void(const std::string& line)> log;
    };

    EditRunner() = default;
    ~EditRunner();
    EditRunner(const EditRunner&) = delete;
    EditRunner& operator=(const EditRunner&) = delete;

    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Starts a run named `name` (for the log).  False when one is busy or no
    // thread could be had (nothing ran then).
    bool Start(const std::string& name, Work work);
    // A run is going, or its apply or queued input has not run yet.
    bool Busy() const { return busy_; }
    // The name of the run going ("" when idle).
    const std::string& RunName() const { return name_; }
    // An input of the page: runs `action` at once when idle or when its rule
    // is Run; otherwise queues or refuses it.  `what` names it in the log.
    BusyAnswer Offer(const std::string& what, WhileBusy rule, std::function<void()> action);
    // On the UI thread, at the wake: once the work is done, its thread is
    // joined, the apply runs, then the queued input in order (an input that
    // starts another run leaves the rest queued behind that run).
    void Collect();
    // Waits for the run going and collects it (the page is about to be
    // swapped out or asked to close): the document is whole afterwards.
    void Finish();
    // Stops the run going and waits for its thread; its result and the queued
    // input are dropped (the page is going).
    void Stop();
    size_t QueuedCount() const { return queue_.size(); }
    // Drops the input queued behind the run going, each line saying so in
    // the log with `why` (what it was waiting for will not come).
    void DropQueued(const std::string& why);
    // Runs go on a thread of their own (false: done at once, no window).
    bool RunsOnThread() const { return static_cast<bool>(hooks_.wake); }

    // Tests only: every run started from now on calls `hold` on its thread
    // before its work, so a test can send input while the run is surely
    // busy (empty: no hold).  For all runners of the process.
    static void HoldRunsForTesting(std::function<void()> hold);

private:
    struct Queued {
        std::string what;
        std::function<void()> action;
    };
    void Log(const std::string& line) const;
    void JoinWorker();
    void RunQueue();
    void EndBusy();

    Hooks hooks_;
    bool busy_ = false;
    bool collecting_ = false;
    bool ringShown_ = false;  // from a run's start until its queue is through
    std::string name_;
    std::thread worker_;
    // Written by the worker before the wake; read after the join.
    Apply apply_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
    std::deque<Queued> queue_;
};
