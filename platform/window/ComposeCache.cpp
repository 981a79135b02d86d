/*
 * Points libX11 at a compose cache folder through the environment. The variable is set last, so an
 * earlier failure leaves it untouched.
 */
#include "platform/window/ComposeCache.h"

#include <cstdlib>

#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"

std::string UseComposeCache()
{
    const char* display = std::getenv("DISPLAY");
    // An XCOMPOSECACHE that is set but empty counts as not chosen.
    const char* chosen = std::getenv("XCOMPOSECACHE");
    if (!display || !*display || (chosen && *chosen)) return std::string();
    const std::string folder = appfolders::CacheFile("compose");
    // libX11 writes only into a folder that exists.
    if (folder.empty() || !fsys::MakeDirectories(folder, 0700)) return std::string();
    if (setenv("XCOMPOSECACHE", folder.c_str(), 1) != 0) return std::string();
    return folder;
}
