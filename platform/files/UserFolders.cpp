/*
 * Works out the user's standard folders afresh at each call, from the environment first, and
 * creates none of them. The base folders fall back to places under Home(), while the picture and
 * desktop folders first consult a file in ConfigHome(). RuntimeDir() has no fallback and gives an
 * empty string instead.
 */
#include "platform/files/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/FileSystem.h"

namespace userfolders {

// Unset and empty variables look alike to the callers: both give an empty string.
static std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string Home()
{
    std::string h = Env("HOME");
    if (!h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "/";
    return "/";
}

std::string ConfigHome()
{
    std::string v = Env("XDG_CONFIG_HOME");
    return (!v.empty() && v[0] == '/') ? v : Home() + "/.config";
}

std::string DataHome()
{
    std::string v = Env("XDG_DATA_HOME");
    return (!v.empty() && v[0] == '/') ? v : Home() + "/.local/share";
}

std::string CacheHome()
{
    std::string v = Env("XDG_CACHE_HOME");
    return (!v.empty() && v[0] == '/') ? v : Home() + "/.cache";
}

// A folder of user-dirs.dirs ("XDG_PICTURES_DIR"): the environment, else the
// file, else the fallback under home.
static std::string UserDir(const std::string& key, const char* fallback)
{
    std::string v = Env(key.c_str());
    if (!v.empty() && v[0] == '/') return v;
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string val = line.substr(prefix.size());
        if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
        // With home /home/u, "$HOME/Photos" loses five characters and becomes /home/u/Photos; a
        // value that is still not absolute is passed over and the search goes on.
        if (val.rfind("$HOME", 0) == 0) val = Home() + val.substr(5);
        if (!val.empty() && val[0] == '/') return val;
    }
    return Home() + "/" + fallback;
}

std::string Pictures() { return UserDir("XDG_PICTURES_DIR", "Pictures"); }

std::string Desktop() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string RuntimeDir()
{
    std::string v = Env("XDG_RUNTIME_DIR");
    struct stat st;
    // lstat sees a link itself, so it fails the folder test; mode 0750 leaves 050 under the mask
    // and is refused too.
    if (v.empty() || ::lstat(v.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return v;
}

}  // namespace userfolders
