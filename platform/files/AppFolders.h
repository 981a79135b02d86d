#pragma once
// The program's own per-user folders, named in this one place:
//   settings (config.dat, registry.ini)   $XDG_CONFIG_HOME/<name>/
//   data (photo database, catalogues, log) $XDG_DATA_HOME/<name>/
//   cache                                  $XDG_CACHE_HOME/<name>/
// <name> is the edition's user folder name ("Brisvane"; Tessivar shares it).
// These only name the places: whoever writes there creates the folder
// (0700).
#include <string>
#include <string_view>

namespace appfolders {

// Set once at start by the installed edition; "Brisvane" until then.
void SetFolderName(std::string_view name);
std::string FolderName();

// The folders themselves, without a trailing '/'.
std::string ConfigFolder();
std::string DataFolder();
std::string CacheFolder();

// A file inside one of them.
std::string ConfigFile(std::string_view name);
std::string DataFile(std::string_view name);
std::string CacheFile(std::string_view name);

}  // namespace appfolders
