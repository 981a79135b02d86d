#pragma once
// The standard per-user places (XDG base directories and user dirs).
#include <string>

namespace userfolders {

std::string Home();
// $XDG_CONFIG_HOME or ~/.config: where per-user settings live (the
// application-data folder of the program's settings).
std::string ConfigHome();
// $XDG_DATA_HOME or ~/.local/share.
std::string DataHome();
// $XDG_CACHE_HOME or ~/.cache.
std::string CacheHome();
// The user's pictures folder from user-dirs.dirs (XDG_PICTURES_DIR), else
// ~/Pictures.
std::string Pictures();
// The desktop folder (XDG_DESKTOP_DIR), else ~/Desktop.
std::string Desktop();
// $XDG_RUNTIME_DIR when set and private, else "".
std::string RuntimeDir();

}  // namespace userfolders
