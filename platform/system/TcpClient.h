#pragma once
// A small TCP client for short request-and-reply exchanges (the update
// server).  Every step waits at most until a deadline, and a canceller shared
// with another thread ends every wait at once: a thread blocked on a silent
// peer still stops when the program ends.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/system/WakePipe.h"

namespace net {

using Clock = std::chrono::steady_clock;

// Once Cancel has been called, connecting, sending and receiving end at once
// with TcpStatus::Cancelled (and stay so).  Any thread may call Cancel.
class TcpCanceller {
public:
    TcpCanceller();
    TcpCanceller(const TcpCanceller&) = delete;
    TcpCanceller& operator=(const TcpCanceller&) = delete;
    void Cancel();
    bool Cancelled() const;
    // Readable once cancelled (-1 when no pipe could be made: then only the
    // flag is looked at, between waits of at most 100 ms).
    int Fd() const { return pipe_.ReadFd(); }

private:
    WakePipe pipe_;
    bool hasPipe_ = false;
    std::atomic<bool> cancelled_{false};
};

enum class TcpStatus {
    Ok,
    Closed,     // the peer ended the connection
    TimedOut,   // the deadline passed
    Cancelled,  // the canceller was woken
    Failed,     // no such host, refused, a socket error
};

const char* TcpStatusName(TcpStatus status);

class TcpConnection {
public:
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Resolves `host` (a name, an IPv4 or IPv6 address) and connects to the
    // first of its addresses that answers before the deadline.  A name that
    // takes long to resolve does not hold the caller past the deadline or a
    // cancel.  The canceller may be null.
    static TcpStatus Connect(const std::string& host, uint16_t port, Clock::time_point deadline,
                             const TcpCanceller* cancel, std::unique_ptr<TcpConnection>* out);

    // Sends all `size` bytes.
    TcpStatus SendAll(const uint8_t* data, size_t size, Clock::time_point deadline);
    // Receives at least one and at most `size` bytes; their number in
    // *received.  Closed when the peer has ended the connection.
    TcpStatus Receive(uint8_t* data, size_t size, size_t* received, Clock::time_point deadline);

private:
    TcpConnection(int fd, const TcpCanceller* cancel) : fd_(fd), cancel_(cancel) {}
    int fd_ = -1;
    const TcpCanceller* cancel_ = nullptr;
};

}  // namespace net
