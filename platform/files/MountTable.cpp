/*
 * Builds the list of folder-tree roots from the kernel's mount table. ReadRoots gathers the
 * table's text, the volume labels and the home folder, and ParseRoots turns them into roots
 * without touching the system itself. MountTableChangedSinceLastLook is a cheap test for whether
 * reading again is worthwhile; it keeps one descriptor for the life of the process, guarded by a
 * mutex.
 */
#include "platform/files/MountTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/files/UserFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace mounts {

namespace {

// The table writes a blank in a name as "\040": 0 * 64 + 4 * 8 + 0 = 32. The first digit goes only
// to 3, so the value fits a byte; a backslash that starts no such escape is kept as it is.
std::string Unescape(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Trailing slashes go first, so "/media/usb/" gives "usb" and not an empty name.
std::string LastName(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<Root> ParseRoots(std::string_view text, const std::string& home,
                             const std::map<std::string, std::string>& labels)
{
    std::vector<Root> roots;
    roots.push_back({"/", "/", kRootFixed});
    const std::string homePath = home.empty() ? std::string() : WithSlash(home);
    if (!homePath.empty() && homePath != "/") roots.push_back({homePath, LastName(homePath), kRootFixed});
    // The search for a repeated mount point starts after these entries, so a volume cannot replace
    // "/" or the home folder.
    const size_t fixedCount = roots.size();

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        std::array<std::string_view, 3> fields;
        size_t at = 0;
        bool whole = true;
        // Takes the first three fields: device, mount point and type. A line that ends sooner is
        // skipped as a whole.
        for (std::string_view& f : fields) {
            while (at < line.size() && line[at] == ' ') ++at;
            const size_t next = line.find(' ', at);
            if (at >= line.size()) {
                whole = false;
                break;
            }
            f = line.substr(at, (next == std::string_view::npos ? line.size() : next) - at);
            at = next == std::string_view::npos ? line.size() : next;
        }
        if (!whole) continue;
        const std::string device = Unescape(fields[0]);
        const std::string point = Unescape(fields[1]);
        const std::string_view type = fields[2];
        if (point.empty() || point[0] != '/') continue;
        int kind = 0;
        // The type is asked before the place, so an NFS share under "/mnt/" is remote and not
        // removable.
        if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs", "9p", "afs", "ceph",
                           "fuse.rclone", "davfs", "fuse.davfs2", "glusterfs"}))
            kind = kRootRemote;
        else if (IsOneOf(type, {"iso9660", "udf"}))
            kind = kRootOptical;
        else
            for (const char* place : {"/media/", "/run/media/", "/mnt/"})
                if (point.size() > std::char_traits<char>::length(place) && point.starts_with(place)) kind = kRootRemovable;
        // Neither a known type nor a known place: system mounts such as proc end here.
        if (kind == 0) continue;
        const std::string path = WithSlash(point);
        std::string caption = LastName(path);
        // Looked up by the unescaped device path, the form in which ReadRoots stores the keys; an
        // empty label keeps the folder's name.
        if (auto it = labels.find(device); it != labels.end() && !it->second.empty()) caption = it->second;
        auto same = std::find_if(roots.begin() + static_cast<std::ptrdiff_t>(fixedCount), roots.end(),
                                 [&](const Root& r) { return r.path == path; });
        // A later mount on the same point hides the earlier one, so it takes over that entry,
        // whose position in the list stays.
        if (same != roots.end()) *same = {path, caption, kind};
        else if (path != "/" && path != homePath) roots.push_back({path, caption, kind});
    }
    return roots;
}

std::vector<Root> ReadRoots()
{
    std::string text;
    {
        // A /proc file tells no size: read it as a stream, at most 1 MiB.
        std::ifstream in("/proc/self/mounts", std::ios::binary);
        text.resize(1 << 20);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    std::map<std::string, std::string> labels;
    std::error_code ec;
    namespace fs = std::filesystem;
    // With the error_code forms nothing is thrown for a missing folder: the loop just does not run
    // and the captions fall back to folder names.
    for (fs::directory_iterator it("/dev/disk/by-label", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        // The entries are links; resolved, they give a path like "/dev/sdb1", as the mount table
        // names the device.
        const fs::path device = fs::canonical(it->path(), ec2);
        if (ec2) continue;
        // udev writes a blank and other bytes of a label as "\\xHH".
        const std::string name = it->path().filename().string();
        std::string label;
        for (size_t i = 0; i < name.size(); ++i) {
            // "\x20" gives 0x20, a blank; both digits are checked first because stoi throws on
            // text that is no number.
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
                std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
                label += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                label += name[i];
            }
        }
        labels[device.string()] = label;
    }
    return ParseRoots(text, userfolders::Home(), labels);
}

bool MountTableChangedSinceLastLook()
{
    // The kernel marks an open mount table with POLLPRI | POLLERR once the
    // table changes after the descriptor's last poll.
    static std::mutex lock;
    // -2 means not tried yet, -1 that opening failed; the open is not tried again.
    static int fd = -2;
    std::lock_guard<std::mutex> g(lock);
    if (fd == -2) {
        fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            pollfd p = {fd, POLLPRI, 0};
            ::poll(&p, 1, 0);  // takes the table's present state as seen
        }
        return true;
    }
    // Without a descriptor changes cannot be seen, so the caller is told to read each time.
    if (fd < 0) return true;
    pollfd p = {fd, POLLPRI, 0};
    const int n = ::poll(&p, 1, 0);
    // A failed poll (-1) counts as a change too: one reading too many is cheaper than a missed
    // volume.
    return n != 0;
}

}  // namespace mounts
