#pragma once
// Wakes a thread that sleeps in poll(): the thread polls ReadFd() beside its
// other descriptors and drains it when woken; any thread calls Wake().
#include <fcntl.h>
#include <unistd.h>

class WakePipe {
public:
    WakePipe() = default;
    ~WakePipe() { Close(); }
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool Open()
    {
        if (fds_[0] >= 0) return true;
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0) return true;
        fds_[0] = fds_[1] = -1;
        return false;
    }
    void Close()
    {
        for (int& fd : fds_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    int ReadFd() const { return fds_[0]; }
    void Wake()
    {
        if (fds_[1] < 0) return;
        const char c = 0;
        [[maybe_unused]] ssize_t n = ::write(fds_[1], &c, 1);
    }
    void Drain()
    {
        char buf[64];
        while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof buf) > 0) {
        }
    }

private:
    int fds_[2] = {-1, -1};
};
