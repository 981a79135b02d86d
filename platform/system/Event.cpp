/*
 * Blocks and wakes threads through one flag guarded by a mutex and a condition variable.
 */
#include "platform/system/Event.h"

#include <chrono>

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        set_ = true;
    }
    if (manual_) cv_.notify_all(); else cv_.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_);
    set_ = false;
}

bool Event::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_);
    if (timeoutMs == UINT32_MAX) {
        cv_.wait(lock, [this] { return set_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })) {
        return false;
    }
    // Cleared under the lock that saw it set, so one Set releases a single waiter; Sets before a
    // wait merge.
    if (!manual_) set_ = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_);
    return set_;
}
