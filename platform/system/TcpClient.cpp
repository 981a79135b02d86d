/*
 * Connects, sends and receives over non-blocking sockets, with every wait going through one poll
 * loop that knows the deadline and the canceller. Connect first resolves the host, on a helper
 * thread unless it is a literal address, then tries the addresses in turn and hands out a
 * connection that owns its socket. SendAll and Receive use the canceller given to Connect, so it
 * must outlive the connection. Deadlines are points in time, so one can span several calls.
 */
#include "platform/system/TcpClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace net {

TcpCanceller::TcpCanceller() { hasPipe_ = pipe_.Open(); }

void TcpCanceller::Cancel()
{
    // The flag is set before the wake, so a thread woken by the pipe finds it set.
    cancelled_ = true;
    pipe_.Wake();  // never drained: every later poll sees it at once
}

bool TcpCanceller::Cancelled() const { return cancelled_.load(); }

const char* TcpStatusName(TcpStatus status)
{
    switch (status) {
    case TcpStatus::Ok: return "ok";
    case TcpStatus::Closed: return "closed";
    case TcpStatus::TimedOut: return "timed out";
    case TcpStatus::Cancelled: return "cancelled";
    case TcpStatus::Failed: return "failed";
    }
    return "failed";
}

namespace {

// Waits until fd is ready for `events`, the deadline passes or the canceller
// is woken.
TcpStatus WaitFor(int fd, short events, Clock::time_point deadline, const TcpCanceller* cancel)
{
    for (;;) {
        // Looked at before the deadline, so a cancel wins when both hold.
        if (cancel && cancel->Cancelled()) return TcpStatus::Cancelled;
        const auto now = Clock::now();
        if (now >= deadline) return TcpStatus::TimedOut;
        // Rounded up: 0.4 ms left waits 1 ms, where 0 would make the loop spin until the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // poll skips an entry whose descriptor is negative, so the second one is harmless without
        // a canceller or pipe.
        pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
        // Without a wake pipe the flag is looked at every 100 ms.
        if (cancel && cancel->Fd() < 0 && left > 100) left = 100;
        const int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            // A signal only restarts the pass; the time left is worked out afresh from the
            // deadline, so interruptions do not lengthen the wait.
            if (errno == EINTR) continue;
            return TcpStatus::Failed;
        }
        if (fds[1].revents) return TcpStatus::Cancelled;
        // An error or hang-up also counts as ready: the caller's next socket call then learns what
        // happened.
        if (fds[0].revents & (events | POLLERR | POLLHUP)) return TcpStatus::Ok;
    }
}

// One name lookup on a helper thread of its own, so that a resolver that
// takes long holds nobody: a caller that gives up leaves the state to the
// helper, which frees it when it ends.
struct Resolution {
    // Guards result, code and done, which the helper writes and the caller reads.
    std::mutex lock;
    addrinfo* result = nullptr;
    int code = EAI_FAIL;
    bool done = false;
    WakePipe pipe;
    ~Resolution()
    {
        if (result) ::freeaddrinfo(result);
    }
};

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const
    {
        if (a) ::freeaddrinfo(a);
    }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

TcpStatus Resolve(const std::string& host, uint16_t port, Clock::time_point deadline, const TcpCanceller* cancel,
                  AddrInfoPtr* out)
{
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With a numeric host only, getaddrinfo asks no name server, so this call may run on the
    // caller's thread.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // An address needs no resolver.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
        out->reset(found);
        return TcpStatus::Ok;
    }
    // Shared by caller and helper; whichever lets go last frees it, with any result nobody took.
    auto state = std::make_shared<Resolution>();
    if (!state->pipe.Open()) return TcpStatus::Failed;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    try {
        // Everything is captured by value, because the caller may have returned while the lookup
        // still runs.
        std::thread([state, host, service, hints] {
            addrinfo* result = nullptr;
            const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            // The fields are filled before the wake and under the lock, so the woken caller sees
            // all of them.
            std::lock_guard<std::mutex> g(state->lock);
            state->result = result;
            state->code = code;
            state->done = true;
            state->pipe.Wake();
        }).detach();
    } catch (...) {
        return TcpStatus::Failed;
    }
    const TcpStatus waited = WaitFor(state->pipe.ReadFd(), POLLIN, deadline, cancel);
    if (waited != TcpStatus::Ok) return waited;
    std::lock_guard<std::mutex> g(state->lock);
    if (!state->done || state->code != 0 || !state->result) return TcpStatus::Failed;
    // Leaves null behind, or the list now owned by out would be freed a second time with the
    // state.
    out->reset(std::exchange(state->result, nullptr));
    return TcpStatus::Ok;
}

}  // namespace

TcpConnection::~TcpConnection()
{
    if (fd_ >= 0) ::close(fd_);
}

TcpStatus TcpConnection::Connect(const std::string& host, uint16_t port, Clock::time_point deadline,
                                 const TcpCanceller* cancel, std::unique_ptr<TcpConnection>* out)
{
    // Stays empty on every result but Ok.
    out->reset();
    if (host.empty() || port == 0) return TcpStatus::Failed;
    AddrInfoPtr addresses;
    const TcpStatus resolved = Resolve(host, port, deadline, cancel, &addresses);
    if (resolved != TcpStatus::Ok) return resolved;
    TcpStatus last = TcpStatus::Failed;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        // Non-blocking, so connect returns at once and WaitFor sets the limit; close-on-exec keeps
        // the socket out of programs started later.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Owns the socket from here on, so each continue or return below closes it.
        std::unique_ptr<TcpConnection> c(new TcpConnection(fd, cancel));
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = TcpStatus::Failed;
                continue;
            }
            last = WaitFor(fd, POLLOUT, deadline, cancel);
            // These two end the whole attempt, as the remaining addresses share the same deadline
            // and canceller; a refusal moves on to the next address.
            if (last == TcpStatus::Cancelled || last == TcpStatus::TimedOut) return last;
            if (last != TcpStatus::Ok) continue;
            int error = 0;
            socklen_t size = sizeof error;
            // Writable only means the attempt is over; SO_ERROR tells whether it succeeded.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                last = TcpStatus::Failed;
                continue;
            }
        }
        // Requests are small and go out whole.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        *out = std::move(c);
        return TcpStatus::Ok;
    }
    // The outcome of the last address tried, or Failed if no socket could be made.
    return last;
}

TcpStatus TcpConnection::SendAll(const uint8_t* data, size_t size, Clock::time_point deadline)
{
    size_t sent = 0;
    // send may take only part: with 600 of 1000 bytes taken, the next pass offers 400 from offset
    // 600. The deadline matters only once the socket's buffer is full.
    while (sent < size) {
        if (cancel_ && cancel_->Cancelled()) return TcpStatus::Cancelled;
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by
        // default ends the process; this way it is EPIPE.
        const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const TcpStatus waited = WaitFor(fd_, POLLOUT, deadline, cancel_);
            if (waited != TcpStatus::Ok) return waited;
            continue;
        }
        return errno == EPIPE || errno == ECONNRESET ? TcpStatus::Closed : TcpStatus::Failed;
    }
    return TcpStatus::Ok;
}

TcpStatus TcpConnection::Receive(uint8_t* data, size_t size, size_t* received, Clock::time_point deadline)
{
    *received = 0;
    // recv with no room returns 0, which would read as Closed below.
    if (size == 0) return TcpStatus::Ok;
    for (;;) {
        const TcpStatus waited = WaitFor(fd_, POLLIN, deadline, cancel_);
        if (waited != TcpStatus::Ok) return waited;
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return TcpStatus::Ok;
        }
        if (n == 0) return TcpStatus::Closed;
        // A socket reported ready may still have nothing to read, so it waits again.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return errno == ECONNRESET ? TcpStatus::Closed : TcpStatus::Failed;
    }
}

}  // namespace net
