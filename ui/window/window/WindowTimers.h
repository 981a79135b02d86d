#pragma once
// The render window's timers: each posts WM_TIMER with its id to the
// window's queue every period from when it was set; the message loop fires
// them as they fall due and waits no longer than the next one.
#include <cstdint>
#include <map>

class MessageQueue;

class WindowTimers {
public:
    // (Re)starts timer `id`, first due a period after `now`.
    void Set(int id, uint32_t periodMs, uint32_t now);
    void Kill(int id) { timers_.erase(id); }
    bool Has(int id) const { return timers_.count(id) != 0; }
    // Posts WM_TIMER for every timer due at `now`, each then due a period
    // later; *nextDueMs (when given) becomes the time until the next one
    // falls due (UINT32_MAX without timers).  Whether any fired.
    bool FireDue(uint32_t now, MessageQueue& queue, uint32_t* nextDueMs);

private:
    struct Timer {
        uint32_t period;
        uint32_t due;
    };
    std::map<int, Timer> timers_;
};
