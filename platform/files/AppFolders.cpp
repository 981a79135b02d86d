/*
 * Each path is built afresh on every call: a base from userfolders, then the shared folder name,
 * then the file name, so a changed name affects later calls only.
 */
#include "platform/files/AppFolders.h"

#include <mutex>

#include "platform/files/FileSystem.h"
#include "platform/files/UserFolders.h"

namespace appfolders {

namespace {

std::mutex g_lock;

// Callers hold g_lock while they use the returned reference.
std::string& Name()
{
    static std::string name = "Brisvane";
    return name;
}

std::string Folder(const std::string& base)
{
    // An empty base stays empty, and FileIn passes that on, so callers must check for an empty
    // path.
    return base.empty() ? std::string() : fsys::JoinPath(base, FolderName());
}

std::string FileIn(const std::string& folder, std::string_view name)
{
    return folder.empty() ? std::string() : fsys::JoinPath(folder, std::string(name));
}

}  // namespace

// A refused name such as "a/b" leaves the current one in place.
void SetFolderName(std::string_view name)
{
    // A name is one path component: anything else keeps the default.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return;
    std::lock_guard<std::mutex> g(g_lock);
    Name() = std::string(name);
}

std::string FolderName()
{
    std::lock_guard<std::mutex> g(g_lock);
    // The copy is made before the lock is released.
    return Name();
}

std::string ConfigFolder() { return Folder(userfolders::ConfigHome()); }
std::string DataFolder() { return Folder(userfolders::DataHome()); }
std::string CacheFolder() { return Folder(userfolders::CacheHome()); }

std::string ConfigFile(std::string_view name) { return FileIn(ConfigFolder(), name); }
std::string DataFile(std::string_view name) { return FileIn(DataFolder(), name); }
std::string CacheFile(std::string_view name) { return FileIn(CacheFolder(), name); }

}  // namespace appfolders
