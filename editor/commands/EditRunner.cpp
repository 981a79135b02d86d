#include "editor/commands/EditRunner.h"

#include <mutex>
#include <system_error>
#include <utility>

namespace {

std::mutex g_holdLock;
std::function<void()> g_hold;

std::function<void()> RunHold()
{
    std::lock_guard<std::mutex> g(g_holdLock);
    return g_hold;
}

}  // namespace

void EditRunner::HoldRunsForTesting(std::function<void()> hold)
{
    std::lock_guard<std::mutex> g(g_holdLock);
    g_hold = std::move(hold);
}

EditRunner::~EditRunner() { Stop(); }

void EditRunner::Log(const std::string& line) const
{
    if (hooks_.log) hooks_.log(line);
}

bool EditRunner::Start(const std::string& name, Work work)
{
    if (busy_ || !work) return false;
    stop_ = false;
    done_ = false;
    apply_ = nullptr;
    if (!hooks_.wake) {
        // No window to come back through: the run is done here and now.
        Apply apply = work(stop_);
        if (apply) apply();
        return true;
    }
    busy_ = true;
    name_ = name;
    if (!ringShown_ && hooks_.showBusy) hooks_.showBusy(true);
    ringShown_ = true;
    Log("edit run: " + name + " started");
    try {
        worker_ = std::thread([this, work = std::move(work), hold = RunHold()] {
            if (hold) hold();
            Apply apply = work(stop_);
            apply_ = std::move(apply);
            done_.store(true, std::memory_order_release);
            // The page may be going: the wake only posts by serial.
            if (hooks_.wake) hooks_.wake();
        });
    } catch (const std::system_error&) {
        Log("edit run: " + name + " had no thread");
        EndBusy();
        return false;
    }
    return true;
}

BusyAnswer EditRunner::Offer(const std::string& what, WhileBusy rule, std::function<void()> action)
{
    if (!busy_ || rule == WhileBusy::Run) {
        if (action) action();
        return BusyAnswer::Ran;
    }
    if (rule == WhileBusy::Queue) {
        queue_.push_back({what, std::move(action)});
        Log("editor busy: " + what + " queued behind " + name_);
        return BusyAnswer::Queued;
    }
    Log("editor busy: " + what + " refused while " + name_ + " runs");
    return BusyAnswer::Refused;
}

void EditRunner::DropQueued(const std::string& why)
{
    for (const Queued& q : queue_) Log("editor busy: " + q.what + " dropped: " + why);
    queue_.clear();
}

void EditRunner::JoinWorker()
{
    // Only the UI thread joins; the worker never ends itself this way.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void EditRunner::Collect()
{
    if (!busy_ || collecting_ || !done_.load(std::memory_order_acquire)) return;
    collecting_ = true;
    JoinWorker();
    Apply apply = std::move(apply_);
    apply_ = nullptr;
    const std::string name = name_;
    if (apply && !stop_) apply();
    Log("edit run: " + name + " done");
    collecting_ = false;
    RunQueue();
}

void EditRunner::RunQueue()
{
    // Input queued behind the run, in order: it sees the whole edit.  Busy
    // stays set meanwhile, so input arriving now queues behind it.
    while (!queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        busy_ = false;  // lets the input itself run (and start a run)
        Log("editor busy: " + next.what + " runs now");
        if (next.action) next.action();
        if (busy_) return;  // it started another run: the rest waits for that
        busy_ = true;
    }
    EndBusy();
}

void EditRunner::EndBusy()
{
    busy_ = false;
    name_.clear();
    if (ringShown_ && hooks_.showBusy) hooks_.showBusy(false);
    ringShown_ = false;
}

void EditRunner::Finish()
{
    if (!busy_) return;
    JoinWorker();
    Collect();
    // The queue may have started another run; finish that too.
    while (busy_ && worker_.joinable()) {
        JoinWorker();
        Collect();
    }
}

void EditRunner::Stop()
{
    stop_ = true;
    JoinWorker();
    apply_ = nullptr;
    queue_.clear();
    done_ = false;
    EndBusy();
}
