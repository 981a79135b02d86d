#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/files/NewFileJournal.h"

namespace {

bool SyncFolder(const std::string& dir)
{
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno != EIO;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    // Some file systems cannot sync a folder (EINVAL); only a failed write is a failure.
    const bool ok = rc == 0 || errno != EIO;
    ::close(fd);
    return ok;
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& target, unsigned mode)
{
    Abandon();
    failed_ = false;
    target_ = target;
    std::string dir = fsys::DirectoryOf(target);
    std::string name = fsys::FileNameOf(target);
    std::string pattern = (dir.empty() ? std::string(".") : dir) + "/." + name + ".new-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    // A file the user marked read-only (no write permission for anyone) is
    // never replaced, though the folder would allow the rename.
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        fsys::NoteWriteError(EACCES);
        failed_ = true;
        return false;
    }
    fd_ = mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fsys::NoteWriteError(errno);
        failed_ = true;
        return false;
    }
    temp_ = buf.data();
    // Listed until it is renamed or removed: a run that ends before either
    // leaves it for the next start to remove.
    struct stat made;
    if (::fstat(fd_, &made) == 0)
        NewFileJournal::Begin(temp_, static_cast<uint64_t>(made.st_dev), static_cast<uint64_t>(made.st_ino));
    // Keep the target's permissions when it exists, else the given mode less umask.
    if (exists) {
        fchmod(fd_, st.st_mode & 07777);
    } else {
        mode_t um = umask(0);
        umask(um);
        fchmod(fd_, mode & ~um);
    }
    return true;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    if (fd_ < 0 || failed_) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::write(fd_, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            fsys::NoteWriteError(errno);
            failed_ = true;
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (fd_ < 0 || failed_) {
        Abandon();
        return false;
    }
    bool ok = ::fsync(fd_) == 0;
    if (!ok) fsys::NoteWriteError(errno);
    if (::close(fd_) != 0) {
        if (ok) fsys::NoteWriteError(errno);
        ok = false;
    }
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        fsys::NoteWriteError(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        NewFileJournal::End(temp_);
        failed_ = true;
        temp_.clear();
        return false;
    }
    NewFileJournal::End(temp_);
    temp_.clear();
    // The rename lives in the folder: syncing it too means a power cut
    // leaves either the old file or the new one, never neither.
    if (!SyncFolder(fsys::DirectoryOf(target_))) failed_ = true;
    return !failed_;
}

void AtomicFile::Abandon()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        NewFileJournal::End(temp_);
        temp_.clear();
    }
}
