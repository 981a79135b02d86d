#pragma once
// Waitable events and critical sections.  A CriticalSection is recursive,
// as the program's locks are entered again by the thread that holds them.
#include <condition_variable>
#include <cstdint>
#include <mutex>

using CriticalSection = std::recursive_mutex;
using CriticalLock = std::lock_guard<std::recursive_mutex>;

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}
    void Set();
    void Reset();
    // Waits until set or timeout (ms; UINT32_MAX waits for ever).  An
    // auto-reset event is reset by the wait that sees it set.
    bool Wait(uint32_t timeoutMs = UINT32_MAX);
    bool IsSet() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};
