/*
 * Copies, moves, renames and trashes files, links and folder trees. Copy and Move compare source
 * and target once, then hand over to CopyChecked and MoveChecked, which go through folders item by
 * item and ask before a file is replaced. Copied files and links are built under a temporary name
 * beside the target and published by a rename. MoveToTrash looks for a trash on the item's own
 * file system, so that a rename is enough. Failure reasons travel in errno, so their text is taken
 * before cleanup calls can change it.
 */
#include "platform/files/FileOperations.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/files/FileUri.h"
#include "platform/files/FileSystem.h"

namespace fileops {

namespace {

// Keeps only the first message: later failures in the same tree leave the text alone. A null error
// is accepted, and the false result lets callers return it directly.
bool Fail(std::string* error, const std::string& what)
{
    if (error && error->empty()) *error = what;
    return false;
}

Status Failed(std::string* error, const std::string& what)
{
    Fail(error, what);
    return Status::Failed;
}

// Reads errno at the moment of the call, so it has to run before any close or unlink that may
// change it.
std::string ErrnoText(const std::string& path) { return path + ": " + std::strerror(errno); }

// The folder part and the last component of a path (trailing slashes
// ignored).
void SplitPath(std::string path, std::string& folder, std::string& name)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // For example "/a/b/" gives "/a" and "b", "b" gives "." and "b", "/b" gives "/" and "b", and
    // "/" alone gives "/" and an empty name.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// The canonical form of a path whose last component need not exist (and is
// not followed when it is a link): the real folder plus the name.
std::string CanonicalPath(const std::string& path)
{
    std::string folder, name;
    SplitPath(path, folder, name);
    char buf[PATH_MAX];
    if (!::realpath(folder.c_str(), buf)) return "";
    std::string real = buf;
    if (name.empty() || name == ".") return real;
    // A last ".." cannot just be appended: for "/a/b/.." the folder part resolves to the real
    // "/a/b", whose parent "/a" is the answer.
    if (name == "..") {
        std::string up, ignored;
        SplitPath(real, up, ignored);
        return up;
    }
    return real == "/" ? "/" + name : real + "/" + name;
}

// Refuses a target that is the source itself (also through a link to the
// same file) or lies inside a source folder.
bool CheckDistinct(const std::string& source, const struct stat& st, const std::string& target, std::string* error)
{
    const std::string from = CanonicalPath(source), to = CanonicalPath(target);
    if (from.empty() || to.empty()) return Fail(error, ErrnoText(from.empty() ? source : target));
    if (from == to) return Fail(error, source + ": source and destination are the same");
    struct stat tt;
    // Different paths can still lead to one inode, as hard links do. lstat looks at the target
    // entry itself, so a symbolic link to the source does not match here.
    if (::lstat(target.c_str(), &tt) == 0 && tt.st_dev == st.st_dev && tt.st_ino == st.st_ino)
        return Fail(error, source + ": source and destination are the same");
    // The added slash keeps siblings apart: with "/a/b" as the source, "/a/b/c" is refused while
    // "/a/bc" is allowed. Without this test a copy could keep descending into the folder it has
    // just made.
    if (S_ISDIR(st.st_mode) && to.compare(0, from.size() + 1, from + "/") == 0)
        return Fail(error, source + ": a folder cannot go into itself");
    return true;
}

// The question before `target` (which exists) is replaced: Ok to go on and
// replace it.  A folder is never thrown away to make room for a file, nor
// the other way round.
Status AskToReplace(const OverwriteQuestion& ask, const std::string& source, const struct stat& st,
                    const std::string& target, const struct stat& tt, std::string* error)
{
    // An empty ask counts as Skip, so an existing target is kept when nobody can be asked.
    switch (ask ? ask(source, target) : Overwrite::Skip) {
    case Overwrite::Skip: return Status::Skipped;
    case Overwrite::Cancel: return Status::Cancelled;
    case Overwrite::Replace: break;
    }
    // Callers merge two folders before coming here, so a folder on either side means that the
    // kinds differ.
    if (S_ISDIR(st.st_mode) || S_ISDIR(tt.st_mode))
        return Failed(error, target + ": a file and a folder cannot replace each other");
    return Status::Ok;
}

// Writes src's bytes to fd.
bool CopyBytes(int in, int out)
{
    for (;;) {
        // The null offsets make the kernel advance both descriptors' positions, so if a later call
        // reports one of the errors below, the read loop carries on where this one stopped. A call
        // may copy less than asked; zero means the end of the source.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        break;  // not here: plain reads and writes
    }
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// Puts the finished temporary file under its name: over the old file when
// replacing, else only when the name is free.
bool Publish(const std::string& temp, const std::string& target, bool replace)
{
    return replace ? ::rename(temp.c_str(), target.c_str()) == 0 : RenameNoReplace(temp, target);
}

// Copies a link as a link, and a regular file with its bytes, permissions and times. The target's
// name is touched only in the last step. st has to come from lstat, since stat would describe what
// a link points to.
Status CopyFileOrLink(const std::string& source, const struct stat& st, const std::string& target, bool replace,
                      std::string* error)
{
    std::string folder, name;
    SplitPath(target, folder, name);
    // Placed in the target's own folder, because the publishing rename cannot cross file systems.
    std::string temp = folder + "/.bvcopy-XXXXXX";
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is the length of its text; when zero is reported, PATH_MAX is used
        // instead. The extra byte is for the terminator, which readlink does not write.
        std::vector<char> link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(source.c_str(), link.data(), link.size() - 1);
        if (n < 0) return Failed(error, ErrnoText(source));
        link[size_t(n)] = 0;
        // A unique free name for the new link, then published like a file.
        for (int i = 0;; ++i) {
            // symlink fails on an existing name, so EEXIST just moves on to the next number, up to
            // a limit; any other error ends the copy at once.
            temp = folder + "/.bvcopy-" + std::to_string(::getpid()) + "-" + std::to_string(i);
            if (::symlink(link.data(), temp.c_str()) == 0) break;
            if (errno != EEXIST || i > 1000) return Failed(error, ErrnoText(target));
        }
    } else if (S_ISREG(st.st_mode)) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return Failed(error, ErrnoText(source));
        const int out = ::mkostemp(temp.data(), O_CLOEXEC);
        if (out < 0) {
            ::close(in);
            return Failed(error, ErrnoText(target));
        }
        bool ok = CopyBytes(in, out);
        std::string why = ok ? "" : ErrnoText(source);
        ::close(in);
        if (ok) {
            // Set after the last write, which would otherwise change the modification time again.
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::fchmod(out, st.st_mode & 07777);
            ::futimens(out, times);
            // The data should reach the disk before the rename gives it the target's name, or a
            // crash could leave that name on an incomplete file.
            ok = ::fsync(out) == 0;
            if (!ok) why = ErrnoText(target);
        }
        // close can report a late write error; it counts only when nothing failed earlier, so the
        // first reason is kept.
        if (::close(out) != 0 && ok) {
            ok = false;
            why = ErrnoText(target);
        }
        if (!ok) {
            ::unlink(temp.c_str());
            return Failed(error, why);
        }
    } else {
        return Failed(error, source + ": not a file, link or folder");
    }
    if (!Publish(temp, target, replace)) {
        const std::string why = ErrnoText(target);
        ::unlink(temp.c_str());
        return Failed(error, why);
    }
    return Status::Ok;
}

// Combines the statuses of a folder's items: a cancel ends everything, a
// failure makes the whole a failure.
Status Worse(Status a, Status b)
{
    // The ranking is Cancelled, Failed, Skipped, Ok: Skipped with Failed gives Failed, whichever
    // comes first.
    if (a == Status::Cancelled || b == Status::Cancelled) return Status::Cancelled;
    if (a == Status::Failed || b == Status::Failed) return Status::Failed;
    if (a == Status::Skipped || b == Status::Skipped) return Status::Skipped;
    return Status::Ok;
}

// Reads the names into a list before returning, so callers can delete or move entries without
// disturbing an open directory stream. An empty folder gives an empty list with ok true; ok is
// false when the folder cannot be opened.
std::vector<std::string> FolderEntries(const std::string& folder, bool& ok)
{
    std::vector<std::string> names;
    ok = false;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    ok = true;
    return names;
}

Status CopyChecked(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
                   std::string* error);

Status CopyFolder(const std::string& source, const struct stat& st, const std::string& target,
                  const OverwriteQuestion& ask, std::string* error)
{
    struct stat tt;
    // An existing target folder is merged into and keeps its mode. A new one gets the source's
    // mode plus owner access, since a 0555 folder could refuse its own contents; it is made with
    // 0755, less the umask.
    if (::lstat(target.c_str(), &tt) != 0 && ::mkdir(target.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return Failed(error, ErrnoText(target));
    bool ok = false;
    const std::vector<std::string> names = FolderEntries(source, ok);
    if (!ok) return Failed(error, ErrnoText(source));
    Status all = Status::Ok;
    for (const std::string& n : names) {
        // A failed item does not stop the others; only a cancel does.
        all = Worse(all, CopyChecked(source + "/" + n, target + "/" + n, ask, error));
        if (all == Status::Cancelled) break;
    }
    return all == Status::Skipped ? Status::Ok : all;
}

// Copy after the same-file and into-itself checks.
Status CopyChecked(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
                   std::string* error)
{
    struct stat st, tt;
    if (::lstat(source.c_str(), &st) != 0) return Failed(error, ErrnoText(source));
    bool replace = false;
    // lstat also finds a dangling link, which stat would report as a free name.
    if (::lstat(target.c_str(), &tt) == 0) {
        if (S_ISDIR(st.st_mode) && S_ISDIR(tt.st_mode)) return CopyFolder(source, st, target, ask, error);
        const Status answer = AskToReplace(ask, source, st, target, tt, error);
        if (answer != Status::Ok) return answer;
        replace = true;
    }
    if (S_ISDIR(st.st_mode)) return CopyFolder(source, st, target, ask, error);
    return CopyFileOrLink(source, st, target, replace, error);
}

// Deletes a file, link or folder tree (links are not followed).
bool RemoveTree(const std::string& path, std::string* error)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Fail(error, ErrnoText(path));
    if (S_ISDIR(st.st_mode)) {
        bool ok = false;
        // Contents go first, because rmdir takes only an empty folder. The first failure ends the
        // walk, and what was deleted before it stays deleted.
        for (const std::string& n : FolderEntries(path, ok))
            if (!RemoveTree(path + "/" + n, error)) return false;
        if (!ok || ::rmdir(path.c_str()) != 0) return Fail(error, ErrnoText(path));
        return true;
    }
    if (::unlink(path.c_str()) != 0) return Fail(error, ErrnoText(path));
    return true;
}

Status MoveChecked(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
                   std::string* error);

// Across file systems: a complete copy first, then the source goes.
Status CopyThenDelete(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
                      std::string* error)
{
    const Status s = CopyChecked(source, target, ask, error);
    if (s != Status::Ok) return s;
    return RemoveTree(source, error) ? Status::Ok : Status::Failed;
}

Status MoveChecked(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
                   std::string* error)
{
    struct stat st, tt;
    if (::lstat(source.c_str(), &st) != 0) return Failed(error, ErrnoText(source));
    // The rename is tried first, as it moves a whole tree in one step when the name is free.
    // Otherwise errno picks the path: EXDEV copies, EEXIST merges or asks, and anything else is a
    // failure.
    if (RenameNoReplace(source, target)) return Status::Ok;
    if (errno == EXDEV) return CopyThenDelete(source, target, ask, error);
    if (errno != EEXIST || ::lstat(target.c_str(), &tt) != 0) return Failed(error, ErrnoText(target));

    if (S_ISDIR(st.st_mode) && S_ISDIR(tt.st_mode)) {
        // Into an existing folder: item by item, then the emptied source.
        bool ok = false;
        const std::vector<std::string> names = FolderEntries(source, ok);
        if (!ok) return Failed(error, ErrnoText(source));
        Status all = Status::Ok;
        for (const std::string& n : names) {
            all = Worse(all, MoveChecked(source + "/" + n, target + "/" + n, ask, error));
            if (all == Status::Cancelled) return all;
        }
        if (all == Status::Ok && ::rmdir(source.c_str()) != 0) return Failed(error, ErrnoText(source));
        return all == Status::Skipped ? Status::Ok : all;
    }
    const Status answer = AskToReplace(ask, source, st, target, tt, error);
    if (answer != Status::Ok) return answer;
    if (::rename(source.c_str(), target.c_str()) == 0) return Status::Ok;
    if (errno != EXDEV) return Failed(error, ErrnoText(target));
    // The replacement is already agreed, so the copy is made directly with replace set;
    // CopyThenDelete would ask a second time. AskToReplace has ruled out folders on both sides.
    const Status s = CopyFileOrLink(source, st, target, true, error);
    if (s != Status::Ok) return s;
    return RemoveTree(source, error) ? Status::Ok : Status::Failed;
}

// ---- trash -------------------------------------------------------------------

std::string DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls through to HOME.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/share";
}

bool MakePrivateFolder(const std::string& path)
{
    if (!fsys::MakeDirectories(path, 0700)) return false;
    struct stat st;
    // lstat instead of stat, so a link to a folder is refused, as is a folder that belongs to
    // another user.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The top folder of the file system holding `folder`.
std::string MountTop(const std::string& folder, dev_t dev)
{
    std::string top = folder;
    // Climbs while the parent is on the same device. With a volume mounted at "/media/x",
    // "/media/x/a/b" goes up to "/media/x" and stops, because "/media" has another st_dev.
    while (top != "/") {
        std::string up, name;
        SplitPath(top, up, name);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

// The trash for a file on another file system than the home trash:
// "$top/.Trash/$uid" when the administrator made a shared one (a sticky
// folder, not a link), else "$top/.Trash-$uid".
std::string VolumeTrash(const std::string& top)
{
    const std::string uid = std::to_string(::getuid());
    const std::string base = top == "/" ? "" : top;
    struct stat st;
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        // When the user's folder in the shared trash cannot be had, the separate one below is
        // tried.
        if (MakePrivateFolder(mine)) return mine;
    }
    const std::string own = base + "/.Trash-" + uid;
    return MakePrivateFolder(own) ? own : "";
}

std::string DeletionDate()
{
    const time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

}  // namespace

bool IsPlainFileName(std::string_view name)
{
    // A slash would lead into another folder. A zero byte is refused because c_str() would end the
    // name there and a different file would be meant.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Fails with EEXIST when the new name is taken. Callers choose their next step by errno, so the
// cleanup below saves and restores it.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return false;
    // The file system cannot refuse by itself: reserve the name first.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return false;
    // Folders cannot be hard linked, so they need another kind of reservation than files.
    if (S_ISDIR(st.st_mode)) {
        // An empty folder holds the name; rename may replace an empty folder.
        if (::mkdir(to.c_str(), 0700) != 0) return false;
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        const int e = errno;
        ::rmdir(to.c_str());
        errno = e;
        return false;
    }
    // link refuses an existing name by itself. For a moment both names lead to the same file;
    // removing the old one completes the move, and if that fails the new one is taken back.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        const int e = errno;
        ::unlink(to.c_str());
        errno = e;
        return false;
    }
    if (errno == EEXIST) return false;
    // No hard links here either: the name is checked just before.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

Status Copy(const std::string& source, const std::string& target, const OverwriteQuestion& ask, std::string* error)
{
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return Failed(error, ErrnoText(source));
    // Runs once, for the outermost pair; CopyChecked does not repeat it for the items inside a
    // folder.
    if (!CheckDistinct(source, st, target, error)) return Status::Failed;
    return CopyChecked(source, target, ask, error);
}

Status Move(const std::string& source, const std::string& target, const OverwriteQuestion& ask, std::string* error)
{
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return Failed(error, ErrnoText(source));
    if (!CheckDistinct(source, st, target, error)) return Status::Failed;
    return MoveChecked(source, target, ask, error);
}

// Goes on to the next source after a failure or a skip. A cancel returns at once with the counts
// so far, which leave out the cancelled source; earlier transfers stay in place.
BatchResult TransferInto(const std::vector<std::string>& sources, const std::string& folder, bool move,
                         const OverwriteQuestion& ask)
{
    BatchResult result;
    for (const std::string& source : sources) {
        std::string from, name, error;
        SplitPath(source, from, name);
        Status s;
        // Sources such as "/" or "a/.." have no usable last component to append to the folder.
        if (!IsPlainFileName(name)) {
            s = Failed(&error, source + ": no file name");
        } else {
            const std::string target = fsys::JoinPath(folder, name);
            s = move ? Move(source, target, ask, &error) : Copy(source, target, ask, &error);
        }
        switch (s) {
        case Status::Ok: ++result.done; break;
        case Status::Skipped: ++result.skipped; break;
        case Status::Failed:
            ++result.failed;
            if (result.firstError.empty()) result.firstError = error;
            break;
        case Status::Cancelled: result.cancelled = true; return result;
        }
    }
    return result;
}

bool MoveToTrash(const std::string& path, std::string* trashedAs, std::string* error)
{
    // Resolves the folder but not the last component, so a symbolic link is trashed itself, not
    // what it points to.
    std::string absolute = CanonicalPath(path);
    if (absolute.empty() || absolute == "/") return Fail(error, ErrnoText(path));
    struct stat st;
    if (::lstat(absolute.c_str(), &st) != 0) return Fail(error, ErrnoText(path));

    std::string trash = DataHome() + "/Trash";
    std::string infoPath = absolute;
    struct stat home;
    // A rename cannot leave its file system, so the home trash serves only items on the same
    // device.
    if (!MakePrivateFolder(trash) || ::stat(trash.c_str(), &home) != 0 || home.st_dev != st.st_dev) {
        // Another file system: its own trash, paths relative to its top.
        std::string folder, name;
        SplitPath(absolute, folder, name);
        const std::string top = MountTop(folder, st.st_dev);
        trash = VolumeTrash(top);
        if (trash.empty()) return Fail(error, path + ": no trash folder on this volume");
        // With "/media/x" as top, "/media/x/a/b.txt" becomes "a/b.txt": the eight characters of
        // top and the slash after it are cut.
        infoPath = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
    }
    const std::string files = trash + "/files", info = trash + "/info";
    if (!MakePrivateFolder(files) || !MakePrivateFolder(info)) return Fail(error, ErrnoText(trash));

    // The info file, created exclusively, reserves the name in the trash.
    std::string folder, name;
    SplitPath(absolute, folder, name);
    const size_t dot = name.rfind('.');
    // The number goes before the extension: a second "photo.jpg" becomes "photo.2.jpg". A leading
    // dot starts no extension, so ".profile" becomes ".profile.2".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int i = 1; i < 10000; ++i) {
        const std::string entry = i == 1 ? name : stem + "." + std::to_string(i) + ext;
        const std::string infoFile = info + "/" + entry + ".trashinfo";
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail(error, ErrnoText(infoFile));
        }
        struct stat taken;
        // An entry may sit in files without an info file; the reservation is then given back and
        // the next number tried.
        if (::lstat((files + "/" + entry).c_str(), &taken) == 0) {
            ::close(fd);
            ::unlink(infoFile.c_str());
            continue;
        }
        const std::string text = "[Trash Info]\nPath=" + FileUri(infoPath).substr(7) +
                                 "\nDeletionDate=" + DeletionDate() + "\n";
        // The info file is written and synced before the item moves, so a failure up to then
        // leaves the item in place. A short write counts as a failure.
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || !RenameNoReplace(absolute, files + "/" + entry)) {
            const std::string why = ErrnoText(written ? path : infoFile);
            ::unlink(infoFile.c_str());
            return Fail(error, why);
        }
        if (trashedAs) *trashedAs = files + "/" + entry;
        return true;
    }
    return Fail(error, path + ": no free name in the trash");
}

bool Rename(const std::string& path, const std::string& newName, std::string* error)
{
    if (!IsPlainFileName(newName)) return Fail(error, newName + ": not a file name");
    std::string folder, name;
    SplitPath(path, folder, name);
    // Without this the entry would clash with itself, as the rename below refuses a name that
    // exists.
    if (name == newName) return true;
    if (!RenameNoReplace(path, fsys::JoinPath(folder, newName))) return Fail(error, ErrnoText(newName));
    return true;
}

}  // namespace fileops
