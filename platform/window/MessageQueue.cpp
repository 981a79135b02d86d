/*
 * Messages pass through a deque under one mutex. Posting appends and counts under the lock, then
 * signals and runs the wake hook after releasing it. Closing refuses new messages but leaves the
 * queued ones for Get to drain.
 */
#include "platform/window/MessageQueue.h"

#include <chrono>

bool MessageQueue::Post(uint32_t message, intptr_t wParam, intptr_t lParam, int32_t modifiers)
{
    WindowMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.modifiers = modifiers;
    return Post(m);
}

bool MessageQueue::Post(const WindowMessage& message)
{
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (closed_) return false;
        q_.push_back(message);
        ++posts_;
        // Copied under the lock, so SetWakeHook may replace it meanwhile and the hook may call the
        // queue without deadlock.
        wake = wake_;
    }
    cv_.notify_one();
    if (wake) wake();
    return true;
}

bool MessageQueue::Get(WindowMessage* out, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    auto ready = [this] { return !q_.empty() || closed_; };
    if (timeoutMs == UINT32_MAX)
        cv_.wait(lock, ready);
    else if (timeoutMs > 0)
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // Tests the queue, not closed_: false means timed out, or closed and drained, with *out
    // untouched.
    if (q_.empty()) return false;
    *out = q_.front();
    q_.pop_front();
    return true;
}

void MessageQueue::Close()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool MessageQueue::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_);
    return closed_;
}

size_t MessageQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_);
    return q_.size();
}

void MessageQueue::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_);
    wake_ = std::move(hook);
}

uint64_t MessageQueue::PostCount() const
{
    std::lock_guard<std::mutex> lock(m_);
    return posts_;
}

bool MessageQueue::WaitForPost(uint64_t seen, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    // Taking messages never lowers posts_, so with seen 5 and posts_ already 6 this returns at
    // once.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return posts_ != seen || closed_; });
}
