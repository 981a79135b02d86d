#include "platform/system/TerminationSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace termination {

namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The handler writes a byte here (write is safe in a handler); the wake
// thread reads it.
int g_pipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    g_requested.store(1, std::memory_order_relaxed);
    if (g_pipe[1] >= 0) {
        const int saved = errno;
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
        errno = saved;
    }
}

}  // namespace

void InstallHandlers()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool Requested() { return g_requested.load(std::memory_order_relaxed) != 0; }

bool TakeRequest() { return g_requested.exchange(0) != 0; }

RequestWaker::RequestWaker(std::function<void()> wake) : wake_(std::move(wake))
{
    if (g_pipe[0] < 0 || !wake_ || !stopPipe_.Open()) return;
    thread_ = std::thread([this] {
        for (;;) {
            // Sleeps until a signal or the end, however long; while a
            // request is there that the loop has not taken, it wakes the
            // loop again every kRewakeMs, so a wake the loop's wait missed
            // (one that came as the wait began) leaves it asleep no longer.
            pollfd fds[2] = {{g_pipe[0], POLLIN, 0}, {stopPipe_.ReadFd(), POLLIN, 0}};
            const int n = ::poll(fds, 2, Requested() ? kRewakeMs : -1);
            if (n < 0 && errno != EINTR) return;
            if (stop_.load()) return;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                char buffer[16];
                while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
                }
                wake_();
            } else if (n == 0 && Requested()) {
                wake_();
            }
        }
    });
}

RequestWaker::~RequestWaker()
{
    if (!thread_.joinable()) return;
    stop_ = true;
    stopPipe_.Wake();
    thread_.join();
}

void ResetForTesting() { g_requested.store(0); }

}  // namespace termination
