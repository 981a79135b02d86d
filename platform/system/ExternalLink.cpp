/*
 * Checks a link, then hands it to the first launcher there is: the caller's, the process's, or the
 * desktop opener. Both overloads pass the same check, and the process's launcher is shared between
 * threads behind a lock.
 */
#include "platform/system/ExternalLink.h"

#include "platform/system/DesktopOpen.h"
#include "platform/system/WideString.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

namespace desktop {

namespace {

std::mutex g_launcherLock;
LinkLauncher g_launcher;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A regular file (links followed) at this path.
bool IsRegularFileAt(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsOpenableLink(std::string_view target, LinkKind kind)
{
    if (target.empty()) return false;
    for (const unsigned char c : target)
        if (c < 0x20 || c == 0x7F) return false;
    if (StartsWith(target, "https://") || StartsWith(target, "http://")) {
        const std::string_view rest = target.substr(target.find("://") + 3);
        return !rest.empty() && target.find_first_of(" \"'<>`\\") == std::string_view::npos;
    }
    if (kind != LinkKind::WebOrLocalFile) return false;
    return target[0] == '/' && IsRegularFileAt(std::string(target));
}

int OpenExternalLink(const std::string& target, LinkKind kind, const LinkLauncher& launcher)
{
    if (!IsOpenableLink(target, kind)) return 0;
    if (launcher) return launcher(target) ? 1 : 0;
    LinkLauncher processLauncher;
    {
        std::lock_guard<std::mutex> g(g_launcherLock);
        // Copied so that it runs without the lock; a launcher that itself calls SetLinkLauncher
        // would otherwise block on it.
        processLauncher = g_launcher;
    }
    if (processLauncher) return processLauncher(target) ? 1 : 0;
    return OpenWithDesktop(target);
}

int OpenExternalLink(std::u16string_view target, LinkKind kind, const LinkLauncher& launcher)
{
    return OpenExternalLink(ToUtf8(target), kind, launcher);
}

LinkLauncher SetLinkLauncher(LinkLauncher launcher)
{
    std::lock_guard<std::mutex> g(g_launcherLock);
    return std::exchange(g_launcher, std::move(launcher));
}

}  // namespace desktop
