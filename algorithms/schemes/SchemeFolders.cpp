/*
 * Works out where the shipped and the user's schemes lie, lists them, and decides whether a path
 * belongs to either place. The folder settings are globals behind one lock, and the other methods
 * reach them through ShippedFolder and UserFolder. Until a program folder or the test folders are
 * set, the shipped folder is empty, and both listing and the inside check then pass over it.
 * Folder membership is compared on resolved paths, so links and different spellings of one folder
 * do not change the answer.
 */
#include "algorithms/schemes/SchemeFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace {

// Guards the four globals below; they are read and written only while it is held.
std::mutex g_lock;
std::string g_programFolder;
std::string g_shippedOverride, g_userOverride;
bool g_testing = false;

constexpr const char* kExtension = ".bvscm";

// Ignores ASCII case in the name, so "a.BVSCM" matches; kExtension itself must stay lower case. A
// name that is nothing but the extension is refused, as it would leave an empty shown name.
bool HasSchemeExtension(const std::string& name)
{
    const size_t n = std::char_traits<char>::length(kExtension);
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[name.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}

void ListOne(const std::string& folder, bool user, std::vector<SchemeEntry>* out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<SchemeEntry> folders, files;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Drops "." and ".." along with hidden entries.
        if (name.empty() || name[0] == '.') continue;
        const std::string full = folder + "/" + name;
        // stat follows links, so a linked folder or file is listed as what it points to, and a
        // dangling link is skipped.
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        SchemeEntry entry;
        entry.path = full;
        entry.inUserFolder = user;
        if (S_ISDIR(st.st_mode)) {
            entry.isFolder = true;
            entry.name = FromUtf8(name);
            folders.push_back(std::move(entry));
        } else if (S_ISREG(st.st_mode) && HasSchemeExtension(name)) {
            entry.name = FromUtf8(name.substr(0, name.size() - std::char_traits<char>::length(kExtension)));
            files.push_back(std::move(entry));
        }
    }
    ::closedir(dir);
    // Compares UTF-16 units, not by language rules: "Z" sorts before "a".
    auto byName = [](const SchemeEntry& a, const SchemeEntry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    out->insert(out->end(), folders.begin(), folders.end());
    out->insert(out->end(), files.begin(), files.end());
}

// Expects resolved to be resolved already; only the folder is resolved here. With root
// "/a/Schemes", "/a/Schemes/x.bvscm" is inside, but "/a/Schemes2/x.bvscm" is not, since the
// character after the root is "2" and not a slash.
bool IsInsideFolder(const std::string& resolved, const std::string& folder)
{
    if (folder.empty()) return false;
    const std::string root = SchemeFolders::Resolve(folder);
    return resolved.size() > root.size() + 1 && resolved.compare(0, root.size(), root) == 0 &&
           resolved[root.size()] == '/';
}

}  // namespace

void SchemeFolders::SetProgramFolder(const std::string& programFolder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Trailing slashes go, so "/opt/app//" becomes "/opt/app"; a lone "/" is kept.
    g_programFolder = programFolder;
    while (g_programFolder.size() > 1 && g_programFolder.back() == '/') g_programFolder.pop_back();
}

void SchemeFolders::SetFoldersForTesting(const std::string& shipped, const std::string& user)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_testing = true;
    g_shippedOverride = shipped;
    g_userOverride = user;
}

std::string SchemeFolders::ShippedFolder()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_testing) return g_shippedOverride;
    return g_programFolder.empty() ? std::string() : g_programFolder + "/Schemes";
}

std::string SchemeFolders::UserFolder()
{
    {
        // The inner scope releases the lock before DataFolder is called.
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_testing) return g_userOverride;
    }
    return appfolders::DataFolder() + "/Schemes";
}

std::string SchemeFolders::EnsureUserFolder()
{
    const std::string folder = UserFolder();
    if (folder.empty()) return {};
    // A folder that already exists is returned as it is, with its mode unchanged.
    if (fsys::IsDirectory(folder)) return folder;
    return fsys::MakeDirectories(folder, 0700) ? folder : std::string();
}

std::vector<SchemeEntry> SchemeFolders::List(const std::string& subFolder)
{
    // Refuses any "..", even within a name such as "a..b".
    if (subFolder.find("..") != std::string::npos || (!subFolder.empty() && subFolder[0] == '/')) return {};
    const std::string tail = subFolder.empty() ? std::string() : "/" + subFolder;
    std::vector<SchemeEntry> out;
    const std::string user = UserFolder();
    const std::string shipped = ShippedFolder();
    if (!user.empty()) ListOne(user + tail, true, &out);
    // When both settings lead to one folder, its entries are listed once, as the user's.
    if (!shipped.empty() && Resolve(shipped) != Resolve(user)) ListOne(shipped + tail, false, &out);
    return out;
}

std::string SchemeFolders::Resolve(const std::string& path)
{
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return path;
}

bool SchemeFolders::IsSchemeFileInside(const std::string& path, std::string* resolved)
{
    char buffer[PATH_MAX];
    // Unlike Resolve, a path that does not resolve fails here instead of being passed on
    // unchanged.
    if (!::realpath(path.c_str(), buffer)) return false;
    const std::string real = buffer;
    // The extension is tested on the link's target, so a link "x.bvscm" to "notes.txt" is refused.
    if (!HasSchemeExtension(real) || !fsys::IsRegularFile(real)) return false;
    if (!IsInsideFolder(real, UserFolder()) && !IsInsideFolder(real, ShippedFolder())) return false;
    if (resolved) *resolved = real;
    return true;
}
