/*
 * Turns two signals into one atomic flag that ordinary code polls, because very little may be done
 * inside a signal handler.
 */
#include "platform/TerminationSignal.h"

#include <atomic>
#include <csignal>

namespace termination {

namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnTerminationSignal(int) { g_requested.store(1, std::memory_order_relaxed); }

}  // namespace

void InstallHandlers()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are resumed where the system allows it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool Requested() { return g_requested.load(std::memory_order_relaxed) != 0; }

// Reading and clearing are one step, so several signals before it count as one request.
bool TakeRequest() { return g_requested.exchange(0) != 0; }

void ResetForTesting() { g_requested.store(0); }

}  // namespace termination
