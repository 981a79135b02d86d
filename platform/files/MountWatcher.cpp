#include "platform/files/MountWatcher.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>


MountWatcher::~MountWatcher() { Stop(); }

bool MountWatcher::Start(std::function<void()> onChange)
{
    Stop();
    if (!wake_.Open()) return false;
    wake_.Drain();
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // The first poll takes the table's present state as seen.
    pollfd p = {fd_, POLLPRI, 0};
    ::poll(&p, 1, 0);
    stop_ = false;
    changes_ = 0;
    try {
        thread_ = std::thread([this, onChange = std::move(onChange)]() mutable { Run(std::move(onChange)); });
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void MountWatcher::Stop()
{
    stop_ = true;
    wake_.Wake();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void MountWatcher::Run(std::function<void()> onChange)
{
    // At normal priority: it only waits, and Stop joins it (an idle-priority
    // thread on a busy machine may wait minutes for the turn that ends it).
    while (!stop_) {
        pollfd p[2] = {{fd_, POLLPRI, 0}, {wake_.ReadFd(), POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stop_) return;
        if (p[1].revents) wake_.Drain();
        if (p[0].revents & (POLLPRI | POLLERR)) {
            // The poll that saw the change took it as seen.
            ++changes_;
            if (onChange) onChange();
        } else if (p[0].revents & POLLNVAL) {
            return;
        }
    }
}
