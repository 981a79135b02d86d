/*
 * Thin wrappers over POSIX calls that answer questions about a path, read or write whole files,
 * and build paths. Failure comes back as false, nullopt or an empty string. The path helpers
 * DirectoryOf, FileNameOf and JoinPath work on the text alone, and MakeDirectories and
 * AbsolutePath build on them. The one piece of shared state is the process-wide number of the last
 * write error, which WriteFileBytes itself does not touch.
 */
#include "platform/files/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files/AtomicFile.h"

namespace fsys {

// stat follows links, so a link whose target is missing counts as not existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> FileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<int64_t> ModifiedTime(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_mtime);
}

std::optional<ChangeStamp> ChangeStampOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005.
    auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return ChangeStamp{ns(st.st_mtim), ns(st.st_ctim), static_cast<uint64_t>(st.st_ino)};
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string SetAsideNumbered(const std::string& path)
{
    // The first free name wins: n = 1 tries "x.bad", n = 2 "x.bad.2", up to "x.bad.999".
    for (int n = 1; n <= 999; ++n) {
        const std::string aside = path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
        // A new name only: renameat2 refuses a name that exists (a second
        // program cannot slip a copy in between the look and the move).
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        // A taken name moves on to the next number. EINVAL and ENOSYS mean the no-replace move is
        // not supported here and lead to the link below; another error, such as a missing source,
        // would fail for each number alike, so the search ends.
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without the no-replace move: a hard link is as safe.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

bool MakeDirectories(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    const std::string parent = DirectoryOf(path);
    // Recursion climbs until it meets a folder that exists. It stops at "" (a relative name
    // without a slash) and at "/", which is its own parent.
    if (!parent.empty() && parent != path && !IsDirectory(parent))
        if (!MakeDirectories(parent, mode)) return false;
    // EEXIST is success when a folder stands there: another program may have made it since the
    // look above, or a trailing slash made the recursion create it already.
    return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && IsDirectory(path));
}

std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path, uint64_t maxBytes)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // Size and type are taken from the open descriptor, not the path, so they belong to the very
    // file that is read below even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t r = ::read(fd, data.data() + got, data.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    ::close(fd);
    // A file that shrank since fstat ends the loop early; the unread tail of zeros must not be
    // returned as content.
    data.resize(got);
    return data;
}

namespace {
// Relaxed order is enough, as the number stands alone and no other data is published through it.
std::atomic<int> g_lastWriteError{0};
}  // namespace

int LastWriteError() { return g_lastWriteError.load(std::memory_order_relaxed); }
void NoteWriteError(int error) { g_lastWriteError.store(error, std::memory_order_relaxed); }
void ClearLastWriteError() { g_lastWriteError.store(0, std::memory_order_relaxed); }

bool WriteFileBytes(const std::string& path, const void* data, size_t size)
{
    AtomicFile f;
    if (!f.Open(path)) return false;
    if (!f.Write(data, size)) return false;
    return f.Commit();
}

std::string DirectoryOf(const std::string& path)
{
    const size_t p = path.rfind('/');
    if (p == std::string::npos) return {};
    // "/a" lies in "/", not in "", which stands for a path without a slash; "/usr/lib" gives
    // "/usr".
    if (p == 0) return "/";
    return path.substr(0, p);
}

std::string FileNameOf(const std::string& path)
{
    const size_t p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        // ERANGE means the buffer was too small: it doubles from 4096 bytes, the last try being 2
        // MiB. After that, or on another error, the path comes back still relative.
        if (errno != ERANGE || cwd.size() > (size_t(1) << 20)) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return JoinPath(cwd, path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::optional<uint64_t> FreeSpace(const std::string& path)
{
    struct statvfs sv;
    if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize, not f_bsize.
    return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
}

std::string CreateUniqueFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::string pattern = (folder.empty() ? std::string(".") : folder) + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    // mkostemps writes the unique part over the six X in place, hence the writable, zero-ended
    // copy; the suffix length tells it where they stand.
    const int fd = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return "";
    // The umask can be read only by setting it, so the old value is put back at once. mkostemps
    // creates with 0600; a umask of 022 turns that into 0644.
    const mode_t um = ::umask(0);
    ::umask(um);
    ::fchmod(fd, 0666 & ~um);
    ::close(fd);
    return buf.data();
}

}  // namespace fsys
