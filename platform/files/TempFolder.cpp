#include "platform/files/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tempfolder {

namespace {
std::mutex g_lock;
std::string g_path;
bool g_tried = false;

enum class FolderState { Private, Open, Refused };

void RemoveFreshFolderIfEmpty();

FolderState Check(const std::string& p)
{
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return FolderState::Refused;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return FolderState::Refused;
    return (st.st_mode & 077) != 0 ? FolderState::Open : FolderState::Private;
}

std::string Root()
{
    const char* base = std::getenv("TMPDIR");
    std::string root = (base && *base == '/') ? base : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string MakeFolder()
{
    const std::string p = Root() + "/brisvane-" + std::to_string(::getuid());
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return {};
    switch (Check(p)) {
    case FolderState::Private: return p;
    case FolderState::Refused: return {};
    case FolderState::Open: break;
    }
    // Our own folder that others could write to may hold anything they put
    // there: it is left alone (never repaired and used) and a fresh private
    // folder with a unique name serves this run.
    std::string pattern = p + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data())) return {};
    const std::string fresh(buf.data());
    if (Check(fresh) != FolderState::Private) return {};
    // Left empty, it goes with the run (a folder holding a page to rebuild
    // or a file to sweep stays for the next start).
    static bool removeAtExit = (std::atexit(RemoveFreshFolderIfEmpty) == 0);
    (void)removeAtExit;
    return fresh;
}

// This run's fresh folder, when it is one and empty (rmdir removes nothing
// else).
void RemoveFreshFolderIfEmpty()
{
    std::lock_guard<std::mutex> lock(g_lock);
    const std::string own = "/brisvane-" + std::to_string(::getuid()) + "-";
    if (g_path.find(own) != std::string::npos) ::rmdir(g_path.c_str());
}
}  // namespace

const std::string& Path()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_tried || g_path.empty()) {
        g_tried = true;
        g_path = MakeFolder();
    }
    return g_path;
}

std::vector<std::string> EarlierFreshFolders()
{
    const std::string own = Path();
    const std::string root = Root();
    const std::string prefix = "brisvane-" + std::to_string(::getuid()) + "-";
    std::vector<std::string> found;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The fresh part is what mkdtemp makes: six letters or digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = root + "/" + name;
        if (path == own || Check(path) != FolderState::Private) continue;
        // An empty one holds nothing to rebuild or sweep: it is removed
        // (rmdir refuses a folder that is not empty), so the folders of
        // earlier runs do not pile up.  A run still using one that happens
        // to be empty makes itself a new one (CreateFileOpen).
        if (::rmdir(path.c_str()) == 0) continue;
        found.push_back(path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

std::string CreateFileOpen(const std::string& prefix, const std::string& suffix, int* fd)
{
    const std::string dir = Path();  // a copy: the folder may be replaced below
    if (dir.empty()) return {};
    std::string pattern = dir + "/" + prefix + std::to_string(static_cast<long long>(std::time(nullptr))) +
                          "-XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    int f = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (f < 0 && errno == ENOENT) {
        // Our fresh folder went while it was empty (another start removed
        // it): a new one serves from now on.
        std::string again;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (g_path == dir) g_path = MakeFolder();
            again = g_path;
        }
        if (again.empty() || again == dir) return {};
        pattern = again + "/" + prefix + std::to_string(static_cast<long long>(std::time(nullptr))) + "-XXXXXX" +
                  suffix;
        buf.assign(pattern.begin(), pattern.end());
        buf.push_back(0);
        f = ::mkostemps(buf.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    }
    if (f < 0) return {};
    if (fd)
        *fd = f;
    else
        ::close(f);
    return std::string(buf.data());
}

std::string CreateFile(const std::string& prefix, const std::string& suffix)
{
    return CreateFileOpen(prefix, suffix, nullptr);
}

void ResetForTesting()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_tried = false;
    g_path.clear();
}

}  // namespace tempfolder
