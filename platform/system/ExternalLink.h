#pragma once
// Opening a link in the desktop's preferred program. The help, the photo
// information's map link and the update server's links all go through here,
// so one rule decides what may be handed on: an http or https address, or,
// where the caller allows it, an existing file given by its absolute path.
// The target reaches the opener as its one argument; no shell sees it.
#include <functional>
#include <string>
#include <string_view>

namespace desktop {

enum class LinkKind {
    Web,             // http and https addresses only
    WebOrLocalFile,  // also an existing regular file by absolute path
};

// Starts the opener for a target already checked; 1 when it was started.
using LinkLauncher = std::function<int(const std::string& target)>;

// True when the target may be handed on under the given kind: an address
// without control characters, spaces, quotes or angle brackets, or an
// absolute path naming an existing regular file.
bool IsOpenableLink(std::string_view target, LinkKind kind);

// 1 when the target was accepted and the opener started; 0 when the target
// was refused or the opener could not be started. The launcher defaults to
// the one set for the process (xdg-open unless a test set another).
int OpenExternalLink(const std::string& target, LinkKind kind = LinkKind::Web,
                     const LinkLauncher& launcher = {});
int OpenExternalLink(std::u16string_view target, LinkKind kind = LinkKind::Web,
                     const LinkLauncher& launcher = {});

// Replaces the process's launcher (an empty one restores xdg-open) and
// returns the previous one. Tests record what would be opened this way.
LinkLauncher SetLinkLauncher(LinkLauncher launcher);

}  // namespace desktop
