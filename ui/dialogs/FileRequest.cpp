/*
 * Holds the parts of file choosing that need no window: filter texts, name matching, typed paths,
 * the places list and folder listings. A filter text is parsed into pattern lists, which
 * ListFolder then applies to the names it reads from disk. The text and path helpers work on their
 * arguments alone. The table of place providers is the one shared state; a mutex guards it while
 * providers are added, removed or run by GatherFilePlaces.
 */
#include "ui/dialogs/FileRequest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/files/FileSystem.h"
#include "platform/files/UserFolders.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

// Folds the 26 ASCII capitals only, so an accented capital still differs from its small letter.
char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Glob match with "*" and "?" (iterative, with one back-track point).
bool Glob(std::u16string_view name, std::u16string_view pattern)
{
    // starP and starN remember the latest star and where its text began. For "a.b.jpg" against
    // "*.jpg" the first dot matches, "b" fails against "j", and the star is widened until the
    // second dot lines up.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // A star first stands for no characters at all; the name position stays where it is.
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // On a mismatch the latest star swallows one more character and the pattern restarts
            // just behind it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

std::u16string Trim(std::u16string_view s)
{
    const size_t a = s.find_first_not_of(u" \t");
    if (a == std::u16string_view::npos) return {};
    const size_t b = s.find_last_not_of(u" \t");
    return std::u16string(s.substr(a, b - a + 1));
}

// Handles count up from 1 and are not used twice, so a stale handle cannot remove a later
// provider. The map is ordered by handle, which makes providers run in the order they were added.
struct ProviderTable {
    std::mutex lock;
    std::map<int, FilePlacesProvider> providers;
    int next = 1;
};

ProviderTable& Providers()
{
    static ProviderTable table;
    return table;
}

}  // namespace

// ---------------------------------------------------------------- filters

std::vector<FileFilter> ParseFileFilter(std::u16string_view text)
{
    if (const size_t end = text.find(u"||"); end != std::u16string_view::npos) text = text.substr(0, end);
    std::vector<std::u16string> parts;
    size_t start = 0;
    // The <= lets a text that ends in a bar yield a last, empty part. "JPEG|*.jpg" gives two
    // parts.
    while (start <= text.size()) {
        const size_t bar = text.find(u'|', start);
        const size_t stop = bar == std::u16string_view::npos ? text.size() : bar;
        parts.emplace_back(text.substr(start, stop - start));
        if (bar == std::u16string_view::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilter> filters;
    // Parts are taken in pairs; i + 1 in the test leaves out a last name that has no pattern
    // beside it.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        FileFilter f;
        f.name = Trim(parts[i]);
        std::u16string_view list = parts[i + 1];
        size_t s = 0;
        while (s <= list.size()) {
            const size_t semi = list.find(u';', s);
            const size_t stop = semi == std::u16string_view::npos ? list.size() : semi;
            std::u16string pattern = Trim(list.substr(s, stop - s));
            if (!pattern.empty() && pattern[0] == u'.') pattern.insert(0, u"*");  // ".png" -> "*.png"
            if (!pattern.empty()) f.patterns.push_back(std::move(pattern));
            if (semi == std::u16string_view::npos) break;
            s = semi + 1;
        }
        // An entry without patterns is dropped, so an index into the result counts only the
        // filters kept and can differ from the position in the text.
        if (!f.patterns.empty()) filters.push_back(std::move(f));
    }
    return filters;
}

bool MatchesFilePattern(std::u16string_view name, std::u16string_view pattern)
{
    // Taken before Glob, which would demand a dot for "*.*" and so refuse a name such as "README".
    if (pattern == u"*.*" || pattern == u"*") return true;
    return Glob(name, pattern);
}

bool MatchesAnyPattern(std::u16string_view name, const std::vector<std::u16string>& patterns)
{
    if (patterns.empty()) return true;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::u16string& p) { return MatchesFilePattern(name, p); });
}

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

std::u16string ExtensionOf(std::u16string_view name)
{
    const size_t dot = name.find_last_of(u'.');
    // Only the last dot counts: "a.tar.gz" gives "gz".
    if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return std::u16string(name.substr(dot + 1));
}

std::u16string ExtensionToAdd(const FileFilter* chosen, std::u16string_view defaultExtension)
{
    if (chosen && !chosen->patterns.empty()) {
        const std::u16string& first = chosen->patterns.front();
        // The size test excludes a bare "*.", which names no extension.
        if (first.size() > 2 && first.starts_with(u"*.")) {
            const std::u16string_view ext = std::u16string_view(first).substr(2);
            // "*.*" and "*.tar.gz" fail here and fall through to the default extension.
            if (!HasWildcard(ext) && ext.find(u'.') == std::u16string_view::npos) return std::u16string(ext);
        }
    }
    // Leading dots are stripped below, so a default of ".png" and one of "png" give the same
    // result.
    std::u16string ext(defaultExtension);
    while (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
    return ext;
}

// ---------------------------------------------------------------- paths

std::u16string ResolveTypedPath(std::u16string_view typed, std::u16string_view currentFolder,
                                std::u16string_view home)
{
    std::u16string full;
    if (typed == u"~" || typed.starts_with(u"~/")) {
        // Dropping only the "~" turns "~/a" into home, "/", "/a"; the doubled slash vanishes in
        // the split below. A name such as "~a" does not get here and counts as relative.
        full = std::u16string(home) + u"/" + std::u16string(typed.substr(1));
    } else if (typed.starts_with(u"/")) {
        full = typed;
    } else {
        full = std::u16string(currentFolder) + u"/" + std::u16string(typed);
    }
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        const size_t slash = full.find(u'/', start);
        const size_t stop = slash == std::u16string::npos ? full.size() : slash;
        const std::u16string part = full.substr(start, stop - start);
        if (part == u"..") {
            // ".." at the root stays at the root. The step works on the text alone: "../b/./c"
            // typed in "/home/x" gives "/home/b/c", and after a link it removes the link's name,
            // not a level of its target.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        if (slash == std::u16string::npos) break;
        start = slash + 1;
    }
    std::u16string out;
    for (const std::u16string& p : parts) out += u"/" + p;
    return out.empty() ? u"/" : out;
}

std::vector<std::u16string> SplitTypedNames(std::u16string_view text)
{
    std::vector<std::u16string> names;
    const std::u16string trimmed = Trim(text);
    if (trimmed.empty()) return names;
    // Without a leading quote the whole text is one name, so "my photo.jpg" needs no quotes.
    if (trimmed[0] != u'"') {
        names.push_back(trimmed);
        return names;
    }
    size_t i = 0;
    while (i < trimmed.size()) {
        const size_t open = trimmed.find(u'"', i);
        if (open == std::u16string::npos) break;
        const size_t close = trimmed.find(u'"', open + 1);
        // A missing closing quote still yields the rest as a name, so a text cut off while typing
        // keeps its last entry.
        if (close == std::u16string::npos) {
            if (open + 1 < trimmed.size()) names.push_back(trimmed.substr(open + 1));
            break;
        }
        if (close > open + 1) names.push_back(trimmed.substr(open + 1, close - open - 1));
        // The search resumes behind the closing quote, so whatever stands between two quoted names
        // is ignored.
        i = close + 1;
    }
    return names;
}

std::u16string FolderOfPath(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string_view::npos) return {};
    return slash == 0 ? u"/" : std::u16string(path.substr(0, slash));
}

std::u16string NameOfPath(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u'/');
    // A path that ends in a slash gives an empty name.
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// ---------------------------------------------------------------- places

int AddFilePlacesProvider(FilePlacesProvider provider)
{
    ProviderTable& t = Providers();
    std::lock_guard<std::mutex> g(t.lock);
    const int handle = t.next++;
    t.providers[handle] = std::move(provider);
    return handle;
}

void RemoveFilePlacesProvider(int handle)
{
    ProviderTable& t = Providers();
    // GatherFilePlaces holds this lock while it runs the providers, so once the removal returns
    // the provider is no longer running. An unknown handle changes nothing.
    std::lock_guard<std::mutex> g(t.lock);
    t.providers.erase(handle);
}

std::vector<std::u16string> MountedVolumes(std::string_view mountsText)
{
    std::vector<std::u16string> volumes;
    size_t start = 0;
    while (start < mountsText.size()) {
        size_t end = mountsText.find('\n', start);
        if (end == std::string_view::npos) end = mountsText.size();
        const std::string_view line = mountsText.substr(start, end - start);
        start = end + 1;
        // The mount point is the second field of a line, between the first and second space. A
        // space inside the path is escaped, so it cannot end the field early.
        const size_t a = line.find(' ');
        if (a == std::string_view::npos) continue;
        const size_t b = line.find(' ', a + 1);
        const std::string_view field = line.substr(a + 1, (b == std::string_view::npos ? line.size() : b) - a - 1);
        std::string point;
        for (size_t i = 0; i < field.size(); ++i) {
            // The first digit stops at 3 so that the value fits a byte: \377 is 255. "\040" gives
            // 4 * 8 = 32, a space.
            if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
                field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
                point += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
            } else {
                point += field[i];
            }
        }
        // The closing slash and the length test admit "/mnt/disk" but neither "/mnt" itself nor
        // "/mnt2".
        for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
            if (point.size() > std::char_traits<char>::length(root) && point.starts_with(root)) {
                volumes.push_back(FromUtf8(point));
                break;
            }
        }
    }
    return volumes;
}

std::vector<FilePlace> GatherFilePlaces()
{
    std::vector<FilePlace> all;
    all.push_back({std::u16string(UIText(u"fdHome")), FromUtf8(userfolders::Home())});
    all.push_back({std::u16string(UIText(u"fdPictures")), FromUtf8(userfolders::Pictures())});
    all.push_back({std::u16string(UIText(u"fdDesktop")), FromUtf8(userfolders::Desktop())});
    {
        // A /proc file tells no size: read it as a stream, at most 1 MiB.
        std::ifstream in("/proc/self/mounts");
        std::string text(1u << 20, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // gcount is 0 when the file could not be opened, which leaves an empty text and no
        // volumes.
        text.resize(static_cast<size_t>(in.gcount()));
        for (const std::u16string& v : MountedVolumes(text)) all.push_back({NameOfPath(v), v});
    }
    {
        ProviderTable& t = Providers();
        // Held while the providers run: one that adds or removes a provider from inside its call
        // would lock the same mutex again.
        std::lock_guard<std::mutex> g(t.lock);
        for (auto& [handle, provider] : t.providers)
            if (provider) provider(all);
    }
    std::vector<FilePlace> places;
    for (FilePlace& p : all) {
        if (p.path.empty() || !fsys::IsDirectory(ToUtf8(p.path))) continue;
        // The first entry with a path wins, so a provider that repeats the home folder does not
        // replace its name. Paths are compared as text; two spellings of one folder both stay.
        if (std::any_of(places.begin(), places.end(), [&](const FilePlace& q) { return q.path == p.path; })) continue;
        places.push_back(std::move(p));
    }
    return places;
}

// ---------------------------------------------------------------- listing

std::vector<FolderEntry> ListFolder(std::u16string_view folder, const std::vector<std::u16string>& patterns,
                                    bool showHidden, bool withFiles, bool withTimes)
{
    std::vector<FolderEntry> entries;
    const std::string path = ToUtf8(folder);
    DIR* dir = ::opendir(path.c_str());
    // A folder that cannot be opened looks the same to the caller as an empty one.
    if (!dir) return entries;
    // The descriptor belongs to dir and ends with closedir; it must not be closed separately.
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && !showHidden) continue;
        bool isFolder = false, isFile = false;
        int64_t modified = 0;
        // Links, and entries whose type the file system leaves unknown, take the stat branch even
        // without times.
        if (!withTimes && (e->d_type == DT_DIR || e->d_type == DT_REG)) {
            isFolder = e->d_type == DT_DIR;
            isFile = !isFolder;
        } else {
            // The name is looked up relative to the open folder. A link with no target, or an
            // entry deleted meanwhile, fails the call and is left out.
            struct stat st;
            // Links are followed: a link to a folder is a folder to open.
            if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
            isFolder = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
            modified = withTimes ? int64_t(st.st_mtime) : 0;
        }
        // Sockets, pipes and devices are neither folder nor file and drop out here.
        if (!isFolder && (!withFiles || !isFile)) continue;
        FolderEntry entry;
        entry.name = FromUtf8(name);
        // Patterns apply to files alone; folders stay in the list so that the user can still enter
        // them.
        if (!isFolder && !MatchesAnyPattern(entry.name, patterns)) continue;
        entry.folder = isFolder;
        entry.modified = modified;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}
