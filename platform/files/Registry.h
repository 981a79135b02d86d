#pragma once
// The program's settings store, shaped like a registry: named sections hold
// named DWORD and string values.  Two stores ("hives") exist:
//   user     $XDG_CONFIG_HOME/Brisvane/registry.ini, the only one written;
//   machine  /etc/brisvane/registry.ini, read only, kept by the administrator.
// Both programs (Brisvane and Tessivar) share the user store.  A missing
// store, section or value gives the reader's default; nothing is cached, so
// what one program writes the other reads at once.
//
// The file is UTF-8 text, one section header per section and one value a line:
//     [Program]
//     Animation=dword:1
//     Language=sz:English
// String values escape backslash, CR and LF as \\, \r, \n; a name that
// begins with '#', ';' or '[' is written with a backslash before it.  A
// store that cannot be read (over 4 MiB, a read error) is never written
// over: it is moved aside as "registry.ini.bad" (a later one as
// "registry.ini.bad.2" and so on, never over a copy kept), the problem sink hears of
// it, and the defaults are used.  Values are at most 8 KiB.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Writes a DWORD under the user's section; 1 on success, 0 when the store
// cannot be written.
int WriteRegistryDword(std::u16string_view section, std::u16string_view name, uint32_t value);
// Writes a string; result as WriteRegistryDword.
int WriteRegistryString(std::u16string_view section, std::u16string_view name, std::u16string_view text);
// Reads a DWORD from the user's store (currentUser 1) or the machine's (0);
// the default when the value is missing or not a number.
uint32_t ReadRegistryDword(std::u16string_view section, std::u16string_view name, uint32_t defaultValue,
                           int currentUser);
// Copies the default (when not null) into out, then the stored value (at
// most 512 units, as a stored text of 1,024 bytes); both copies are cut with
// ".." to fit outSize units including the terminator.  1 when the value was
// read, 0 when out holds the default.
int ReadRegistryString(std::u16string_view section, std::u16string_view name, const char16_t* defaultText,
                       char16_t* out, size_t outSize, int currentUser);

namespace registry {

// The stores' paths; tests point them at a temporary folder.
std::string UserStorePath();
std::string MachineStorePath();
// Where a store that was moved aside is reported (standard error when unset).
using ProblemSink = std::function<void(std::u16string_view message)>;
void SetProblemSink(ProblemSink sink);
// Checks that the user's store can be read; one that cannot is moved aside
// (and reported).  True when nothing was moved.
bool CheckUserStore();

void SetStorePathsForTesting(const std::string& userPath, const std::string& machinePath);

}  // namespace registry
