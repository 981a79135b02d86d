/*
 * Keeps a list on disk of the new files being written, so that a later start can delete those an
 * ended run left behind. Enable creates the journal and holds a lock on it; Begin and End then add
 * and drop entries, rewriting the file each time, and do nothing while no journal is open.
 * RemoveLeftBehind goes through the journals of other runs, and Close removes this run's own. The
 * state is one process-wide Journal, used under its mutex.
 */
#include "platform/files/NewFileJournal.h"

#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace {

// RemoveLeftBehind finds journals by this prefix and suffix, so both must match what Enable
// creates.
constexpr const char* kPrefix = "newfiles";
constexpr const char* kSuffix = ".bvnew";
// A journal lists the saves going at once: a few.  Anything larger is no
// journal of ours.
constexpr uint64_t kMaxJournalBytes = uint64_t(1) << 20;
constexpr uint32_t kMaxPathBytes = 4096;

// The journal of this run; fd is -1 while none is open. files maps each path to its device and
// inode, which identify the file itself and not just its name.
struct Journal {
    std::mutex lock;
    int fd = -1;
    std::string path;
    std::map<std::string, std::pair<uint64_t, uint64_t>> files;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

// Rewrites the journal in place (the caller holds its lock).
void WriteJournal(Journal& j)
{
    if (j.fd < 0) return;
    ByteWriter out;
    // Device, inode, path length, path bytes: RemoveListed reads the fields back in this same
    // order.
    for (const auto& [path, id] : j.files) {
        out.U64(id.first);
        out.U64(id.second);
        out.U32(static_cast<uint32_t>(path.size()));
        out.Bytes(path.data(), path.size());
    }
    const std::vector<uint8_t>& bytes = out.Data();
    size_t done = 0;
    while (done < bytes.size()) {
        // Written from offset 0 each time, whatever the last call left; a short write goes on
        // where it stopped.
        const ssize_t w = ::pwrite(j.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
    // After an End the list is shorter than before, and old records would remain behind it.
    // Cutting last keeps the file from being empty in between.
    if (::ftruncate(j.fd, static_cast<off_t>(bytes.size())) != 0) return;
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// ".NAME.new-XXXXXX": the shape of AtomicFile's new files.
bool HasNewFileShape(const std::string& path)
{
    const std::string name = fsys::FileNameOf(path);
    const size_t tag = name.rfind(".new-");
    // In ".a.jpg.new-Ab12Cd" the tag starts at 6, and 6 + 5 + 6 = 17 is the whole length. Asking
    // for tag >= 1 refuses a name with nothing before ".new-".
    return name.size() > 1 && name[0] == '.' && tag != std::string::npos && tag >= 1 &&
           name.size() == tag + 5 + 6 && name.find('/') == std::string::npos;
}

// Removes the files one ended run's journal lists; the number removed.
int RemoveListed(const std::vector<uint8_t>& bytes)
{
    int removed = 0;
    ByteReader in(bytes);
    while (in.Remaining() > 0) {
        const uint64_t device = in.U64();
        const uint64_t inode = in.U64();
        const uint32_t size = in.U32();
        // A bad length leaves no way to find the next record, so reading ends here; a path that
        // merely fails the tests below skips only its own record.
        if (in.Failed() || size == 0 || size > kMaxPathBytes || size > in.Remaining()) break;
        std::string path(size, '\0');
        if (!in.Bytes(path.data(), size)) break;
        if (path.find('\0') != std::string::npos || path[0] != '/' || !HasNewFileShape(path)) continue;
        struct stat st {};
        // lstat looks at the name itself: a link put in its place is no regular file and stays.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        // The name may belong to a different file by now; only the one that was recorded is
        // deleted.
        if (static_cast<uint64_t>(st.st_dev) != device || static_cast<uint64_t>(st.st_ino) != inode) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

bool NewFileJournal::Enable()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> hold(j.lock);
    if (j.fd >= 0) return true;
    int fd = -1;
    const std::string path = tempfolder::CreateFileOpen(kPrefix, kSuffix, &fd);
    if (path.empty() || fd < 0) return false;
    // The lock marks this journal as in use. The kernel drops it when the process ends, even by a
    // crash, which is how a later start tells a journal left behind from a live one.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    j.fd = fd;
    j.path = path;
    WriteJournal(j);
    return true;
}

void NewFileJournal::Begin(const std::string& path, uint64_t device, uint64_t inode)
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> hold(j.lock);
    if (j.fd < 0 || path.empty()) return;
    j.files[path] = {device, inode};
    WriteJournal(j);
}

void NewFileJournal::End(const std::string& path)
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> hold(j.lock);
    // A path that was not listed changes nothing, so the rewrite is spared.
    if (j.fd < 0 || j.files.erase(path) == 0) return;
    WriteJournal(j);
}

int NewFileJournal::RemoveLeftBehind(const std::string& folder)
{
    if (folder.empty()) return 0;
    // Path() takes the journal's mutex and releases it again; the mutex is not held during the
    // file work below.
    const std::string own = Path();
    // Names are collected first, as the loop below deletes entries from the same folder.
    std::vector<std::string> journals;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind(kPrefix, 0) == 0 && EndsWith(name, kSuffix)) journals.push_back(fsys::JoinPath(folder, name));
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const std::string& path : journals) {
        if (path == own) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Held by a run that still goes, or not a journal of this user's.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
            static_cast<uint64_t>(st.st_size) > kMaxJournalBytes || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        bytes.resize(got);
        // Only the bytes really read are passed on; a record cut off at the end is left out by
        // RemoveListed.
        removed += RemoveListed(bytes);
        // Removed while still locked: no other start reads it half gone.
        ::unlink(path.c_str());
        ::close(fd);
    }
    return removed;
}

void NewFileJournal::Close()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> hold(j.lock);
    if (j.fd < 0) return;
    ::unlink(j.path.c_str());
    ::close(j.fd);
    // From here Begin and End do nothing until Enable makes a new journal, which starts with an
    // empty list.
    j.fd = -1;
    j.path.clear();
    j.files.clear();
}

std::string NewFileJournal::Path()
{
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> hold(j.lock);
    return j.path;
}
