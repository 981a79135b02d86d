#include "platform/files/FolderWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

FolderWatcher::~FolderWatcher() { Close(); }

bool FolderWatcher::Open(const std::string& folder)
{
    Close();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    // A file counts as written when it is closed after writing: a file held
    // open and written on (a log, a download) would otherwise report every
    // write, and the album would read the folder again each time.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    watch_ = inotify_add_watch(fd_, folder.c_str(), mask);
    if (watch_ < 0) {
        Close();
        return false;
    }
    return true;
}

void FolderWatcher::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    watch_ = -1;
    ended_ = false;
}

int FolderWatcher::Wait(uint32_t timeoutMs, int wakeFd)
{
    if (fd_ < 0 || ended_) return -1;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs == kWaitWithoutEnd ? -1 : int(timeoutMs));
    if (n == 0 || (n < 0 && errno == EINTR)) return 0;
    if (n < 0) return -1;
    if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP))) return 0;  // woken
    bool changed = false, ended = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                ended = true;
            else
                changed = true;
            off += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    ended_ = ended;
    if (changed) return 1;
    return ended ? -1 : 0;
}
