/*
 * Runs the frame loop on its own thread and paces it with two flags under one mutex. A flag stays
 * set until it is taken, so a signal sent before the wait begins is not lost.
 */
#include "ui/window/render/RenderThread.h"

#include <chrono>
#include <utility>

void RenderThread::Start(std::function<void()> loop)
{
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread(std::move(loop));
}

void RenderThread::Stop()
{
    stop_ = true;
    // stop_ is set first, and Wake then takes the mutex, so a thread about to sleep cannot miss
    // the stop.
    Wake();
    if (thread_.joinable()) thread_.join();
}

void RenderThread::Wake()
{
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        wakeRequested_ = true;
    }
    wake_.notify_one();
}

void RenderThread::WaitForWake(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(wakeLock_);
    auto woken = [this] { return wakeRequested_ || stop_.load(); };
    ++waits_;
    if (timeoutMs == kWaitForever) {
        idle_ = true;
        wake_.wait(g, woken);
        idle_ = false;
    } else wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), woken);
    wakeRequested_ = false;  // taken: the frame that follows sees what was invalidated
}

void RenderThread::Hurry()
{
    {
        std::lock_guard<std::mutex> g(wakeLock_);
        hurry_ = true;
        wakeRequested_ = true;
    }
    wake_.notify_one();
}

void RenderThread::PauseUnlessHurried(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> g(wakeLock_);
    // hurry_ is left set here: until TakeWake clears it, further pauses also return at once.
    wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return hurry_ || stop_.load(); });
}

void RenderThread::TakeWake()
{
    std::lock_guard<std::mutex> g(wakeLock_);
    wakeRequested_ = false;
    hurry_ = false;  // the frame about to begin is the one asked for
}
