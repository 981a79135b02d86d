#pragma once
// The render window's render thread: started with the frame loop it runs,
// stopped and joined before the window goes, and its sleep between frames,
// which a wake ends (an invalidation, a handled batch of messages, the window
// going) or a time limit.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class RenderThread {
public:
    static constexpr uint32_t kWaitForever = UINT32_MAX;

    // Runs `loop` on the thread unless it runs already.
    void Start(std::function<void()> loop);
    // Asks the loop to end, wakes it and joins it (never just waits: nothing
    // it may still use is freed before it has ended).
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Whether the loop has been asked to end.
    bool Stopping() const { return stop_.load(); }

    // Any thread: ends a wait of the render thread, or makes its next wait
    // return at once.
    void Wake();
    // Render thread: sleeps until woken, asked to end or timeoutMs have
    // passed (kWaitForever: no limit), and takes the wake.
    void WaitForWake(uint32_t timeoutMs);
    // Render thread: takes a wake (and a hurry) without waiting, so the
    // frame about to begin sees everything invalidated so far.
    void TakeWake();
    // Any thread: the next frame is awaited (a preview the user has just
    // asked for): it begins at once instead of after the steady rate's pause.
    void Hurry();
    // Render thread: the steady rate's pause between frames, timeoutMs at
    // most; a hurry (or the loop's end) ends it.  Plain wakes do not.
    void PauseUnlessHurried(uint32_t timeoutMs);

    // How many times the thread has begun a wait; whether it sleeps without
    // a time limit now.
    uint64_t Waits() const { return waits_.load(); }
    bool Idle() const { return idle_.load(); }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool wakeRequested_ = false;  // guarded by wakeLock_
    bool hurry_ = false;          // guarded by wakeLock_
    std::atomic<uint64_t> waits_{0};
    std::atomic<bool> idle_{false};
};
