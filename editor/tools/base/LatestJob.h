#pragma once
// A computation asked for again and again while the user works (the preview
// that follows a dragged handle), done on a thread of its own so the UI
// thread stays free.  Only the newest request matters: a new request
// replaces one still waiting, so at most two are alive (one computing, one
// waiting) however fast they come; the UI thread takes the newest finished
// result.  The one computing is let finish: stopped by every newer request,
// a drag that never rests would show no result at all.
//
// Each request is numbered.  Cancel forgets every request made so far: none
// of them can finish after it, and it returns only once the computing one
// has given up (its work sees `stop` rise), so what the work reads may change afterwards.  With no wake
// (no window to post to) a request is computed at once on the calling
// thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

template <class Result>
class LatestJob {
public:
    // Fills `out`; false when it failed or gave up because `stop` rose.
    using Work = std::function<bool(Result& out, const std::atomic<bool>& stop)>;

    LatestJob() = default;
    ~LatestJob() { Shut(); }
    LatestJob(const LatestJob&) = delete;
    LatestJob& operator=(const LatestJob&) = delete;

    // Called on the job's thread when a result is ready: asks the UI thread
    // to call Take.  Set before the first request.
    void SetWake(std::function<void()> wake)
    {
        std::lock_guard<std::mutex> g(lock_);
        wake_ = std::move(wake);
    }

    // The newest request; returns its number.
    uint64_t Request(Work work)
    {
        std::unique_lock<std::mutex> g(lock_);
        const uint64_t number = ++requested_;
        if (!wake_) {
            g.unlock();
            Result out{};
            std::atomic<bool> never{false};
            const bool ok = work(out, never);
            g.lock();
            if (ok && number > cancelledUpTo_) Keep(std::move(out), number);
            return number;
        }
        waiting_ = std::move(work);
        waitingNumber_ = number;
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
        changed_.notify_all();
        return number;
    }

    // The newest finished result not taken yet, with its request number.
    bool Take(Result& out, uint64_t* number = nullptr)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!finished_) return false;
        out = std::move(*finished_);
        finished_.reset();
        if (number) *number = finishedNumber_;
        return true;
    }

    // Forgets every request made so far and waits for the computing one to
    // give up.
    void Cancel()
    {
        std::unique_lock<std::mutex> g(lock_);
        cancelledUpTo_ = requested_;
        waiting_ = nullptr;
        finished_.reset();
        stop_ = true;
        changed_.wait(g, [this] { return !computing_; });
    }

    // A request is waiting or computing.
    bool Pending() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return computing_ || static_cast<bool>(waiting_);
    }

    // Requests made and requests finished (taken or not) so far.
    uint64_t Requested() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return requested_;
    }
    uint64_t Finished() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return finishedCount_;
    }

    // Cancels and ends the thread.
    void Shut()
    {
        Cancel();
        {
            std::lock_guard<std::mutex> g(lock_);
            quit_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
        std::lock_guard<std::mutex> g(lock_);
        quit_ = false;
    }

private:
    void Keep(Result&& out, uint64_t number)
    {
        finished_ = std::move(out);
        finishedNumber_ = number;
        ++finishedCount_;
    }

    void Loop()
    {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            changed_.wait(g, [this] { return quit_ || static_cast<bool>(waiting_); });
            if (quit_) return;
            Work work = std::move(waiting_);
            waiting_ = nullptr;
            const uint64_t number = waitingNumber_;
            computing_ = true;
            stop_ = false;
            g.unlock();
            Result out{};
            const bool ok = work(out, stop_);
            work = nullptr;  // what it holds goes on this thread, not under the lock
            g.lock();
            computing_ = false;
            // A cancel since it began: its result is stale.
            const bool fresh = ok && !stop_ && number > cancelledUpTo_;
            if (fresh) Keep(std::move(out), number);
            changed_.notify_all();
            if (fresh && wake_) {
                const std::function<void()> wake = wake_;
                g.unlock();
                wake();
                g.lock();
            }
        }
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    std::function<void()> wake_;
    Work waiting_;
    uint64_t waitingNumber_ = 0;
    uint64_t requested_ = 0;
    uint64_t cancelledUpTo_ = 0;
    uint64_t finishedNumber_ = 0;
    uint64_t finishedCount_ = 0;
    std::optional<Result> finished_;
    std::atomic<bool> stop_{false};
    bool computing_ = false;
    bool quit_ = false;
};
