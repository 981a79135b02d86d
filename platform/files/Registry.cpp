#include "platform/files/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"

namespace registry {
namespace {

std::mutex g_lock;  // one writer at a time inside the process
std::string g_userPath, g_machinePath;
bool g_testPaths = false;

constexpr uint64_t kMaxStoreBytes = 4u << 20;
// A value line holds at most this many bytes after its type ("sz:" and the
// escaped text); names and sections at most kMaxNameBytes.
constexpr size_t kMaxValueBytes = 8192;
constexpr size_t kMaxNameBytes = 256;

std::mutex g_sinkLock;
ProblemSink g_sink;

using Section = std::map<std::string, std::string>;  // name -> "dword:1" / "sz:text"
using Store = std::map<std::string, Section>;

std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The store's lines; nullopt when the file is there but cannot be read
// (too large, a read error): such a store is never written over.
std::optional<Store> Parse(const std::string& path)
{
    Store store;
    auto bytes = fsys::ReadFileBytes(path, kMaxStoreBytes);
    if (!bytes) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return store;  // no store yet
        return std::nullopt;
    }
    const std::string text(bytes->begin(), bytes->end());
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            current = &store[line.substr(1, line.size() - 2)];
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string::npos || eq == 0) continue;
        (*current)[Unescape(line.substr(0, eq))] = line.substr(eq + 1);
    }
    return store;
}

// Moves an unreadable store aside as "registry.ini.bad" (then ".bad.2" ...) so that its bytes
// survive and the defaults take over; the sink hears of it.  False when it
// could not be moved (then nothing may be written).
bool SetAside(const std::string& path)
{
    // Every copy set aside stays: an earlier one is never replaced.
    const std::string aside = fsys::SetAsideNumbered(path);
    if (aside.empty()) return false;
    ProblemSink sink;
    {
        std::lock_guard<std::mutex> g(g_sinkLock);
        sink = g_sink;
    }
    const std::u16string message =
        u"The settings store could not be read; it was kept as " + FromUtf8(fsys::FileNameOf(aside)) +
        u" and the defaults are used.";
    if (sink) sink(message);
    else std::fprintf(stderr, "%s\n", ToUtf8(message).c_str());
    return true;
}

std::string Serialise(const Store& store)
{
    std::string out;
    for (const auto& [section, values] : store) {
        out += "[" + section + "]\n";
        for (const auto& [name, value] : values) {
            // Names are escaped like texts, and '=' cannot end up inside one.
            std::string safeName = Escape(name);
            for (char& c : safeName)
                if (c == '=') c = '_';
            // A name that would read as a comment or a section header gets
            // a backslash, which reading takes away again.
            if (safeName[0] == '#' || safeName[0] == ';' || safeName[0] == '[') safeName.insert(0, 1, '\\');
            out += safeName + "=" + value + "\n";
        }
        out += "\n";
    }
    return out;
}

// Section names are one line without brackets.
bool ValidSection(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c == '\n' || c == '\r' || c == '[' || c == ']') return false;
    return true;
}

bool ValidName(const std::string& s)
{
    return !s.empty() && s.find('=') == std::string::npos && s.find('\n') == std::string::npos &&
           s.find('\r') == std::string::npos;
}

std::optional<std::string> ReadRaw(bool currentUser, std::u16string_view section, std::u16string_view name)
{
    const std::string path = currentUser ? UserStorePath() : MachineStorePath();
    if (path.empty()) return std::nullopt;
    std::lock_guard<std::mutex> g(g_lock);
    const std::optional<Store> parsed = Parse(path);
    if (!parsed) return std::nullopt;
    const Store& store = *parsed;
    const auto s = store.find(ToUtf8(section));
    if (s == store.end()) return std::nullopt;
    const auto v = s->second.find(ToUtf8(name));
    if (v == s->second.end()) return std::nullopt;
    return v->second;
}

// Read-modify-write of the user's store, serialised between processes by an
// advisory lock on a file beside it and written through a new file renamed
// over the old one.
int WriteRaw(std::u16string_view section, std::u16string_view name, const std::string& value)
{
    const std::string sectionUtf8 = ToUtf8(section), nameUtf8 = ToUtf8(name);
    if (!ValidSection(sectionUtf8) || !ValidName(nameUtf8)) return 0;
    if (value.size() > kMaxValueBytes || sectionUtf8.size() > kMaxNameBytes || nameUtf8.size() > kMaxNameBytes)
        return 0;
    const std::string path = UserStorePath();
    if (path.empty()) return 0;
    std::lock_guard<std::mutex> g(g_lock);
    if (!fsys::MakeDirectories(fsys::DirectoryOf(path), 0700)) return 0;
    const std::string lockPath = path + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return 0;
    ::flock(lockFd, LOCK_EX);
    std::optional<Store> parsed = Parse(path);
    if (!parsed && SetAside(path)) parsed = Store();
    if (!parsed) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return 0;
    }
    Store& store = *parsed;
    store[sectionUtf8][nameUtf8] = value;
    const std::string text = Serialise(store);
    const bool ok = fsys::WriteFileBytes(path, text.data(), text.size());
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return ok ? 1 : 0;
}

}  // namespace

std::string UserStorePath()
{
    if (g_testPaths) return g_userPath;
    return appfolders::ConfigFile("registry.ini");
}

std::string MachineStorePath()
{
    if (g_testPaths) return g_machinePath;
    return "/etc/brisvane/registry.ini";
}

void SetProblemSink(ProblemSink sink)
{
    std::lock_guard<std::mutex> g(g_sinkLock);
    g_sink = std::move(sink);
}

bool CheckUserStore()
{
    const std::string path = UserStorePath();
    if (path.empty()) return true;
    std::lock_guard<std::mutex> g(g_lock);
    if (Parse(path)) return true;
    SetAside(path);
    return false;
}

void SetStorePathsForTesting(const std::string& userPath, const std::string& machinePath)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_testPaths = true;
    g_userPath = userPath;
    g_machinePath = machinePath;
}

}  // namespace registry

int WriteRegistryDword(std::u16string_view section, std::u16string_view name, uint32_t value)
{
    return registry::WriteRaw(section, name, "dword:" + std::to_string(value));
}

int WriteRegistryString(std::u16string_view section, std::u16string_view name, std::u16string_view text)
{
    return registry::WriteRaw(section, name, "sz:" + registry::Escape(ToUtf8(text)));
}

uint32_t ReadRegistryDword(std::u16string_view section, std::u16string_view name, uint32_t defaultValue,
                           int currentUser)
{
    const auto raw = registry::ReadRaw(currentUser != 0, section, name);
    if (!raw || raw->rfind("dword:", 0) != 0) return defaultValue;
    const std::string digits = raw->substr(6);
    if (digits.empty()) return defaultValue;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return defaultValue;
    return static_cast<uint32_t>(v);
}

int ReadRegistryString(std::u16string_view section, std::u16string_view name, const char16_t* defaultText,
                       char16_t* out, size_t outSize, int currentUser)
{
    if (!out || outSize == 0) return 0;
    if (defaultText) CopyStringTruncated(out, outSize, defaultText);
    const auto raw = registry::ReadRaw(currentUser != 0, section, name);
    if (!raw || raw->rfind("sz:", 0) != 0) return 0;
    std::u16string text = FromUtf8(registry::Unescape(raw->substr(3)));
    if (text.size() > 511) text.resize(511);  // a stored text holds at most 1,024 bytes
    CopyStringTruncated(out, outSize, std::u16string_view(text));
    return 1;
}
