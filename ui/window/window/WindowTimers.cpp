/*
 * Posts timer messages from a polled table of due times on a millisecond clock that may wrap.
 */
#include "ui/window/window/WindowTimers.h"

#include <algorithm>
#include <climits>

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowBackend.h"

void WindowTimers::Set(int id, uint32_t periodMs, uint32_t now) { timers_[id] = Timer{periodMs, now + periodMs}; }

bool WindowTimers::FireDue(uint32_t now, MessageQueue& queue, uint32_t* nextDueMs)
{
    bool fired = false;
    uint32_t next = UINT32_MAX;  // no timer: the caller's own limit holds
    for (auto& [id, t] : timers_) {
        // The signed difference survives the wrap: due 5 at now 0xFFFFFFFB leaves 10. Periods must
        // stay below 2^31, or a timer looks overdue at once.
        const int32_t left = static_cast<int32_t>(t.due - now);
        if (left <= 0) {
            // Counted from now, so missed periods collapse into one message: period 100, due 1000,
            // now 1350 gives 1450.
            t.due = now + t.period;
            queue.Post(WM_TIMER, id, 0);
            fired = true;
            next = std::min(next, t.period);
        } else {
            next = std::min(next, static_cast<uint32_t>(left));
        }
    }
    if (nextDueMs) *nextDueMs = next;
    return fired;
}
