#pragma once
// The roots the album's folder tree starts from: "/", the home folder and
// every mounted removable, optical or network volume, read from the kernel's
// mount table.  Paths are UTF-8 and end in "/".
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mounts {

// The kind of a root (the tree's drive kinds).
enum RootKind : int {
    kRootRemovable = 2,
    kRootFixed = 3,
    kRootRemote = 4,
    kRootOptical = 5,
};

struct Root {
    std::string path;     // ends in "/"
    std::string caption;  // the volume label, else the mount folder's name
    int kind = kRootFixed;
};

// The roots of a mount table's text (/proc/self/mounts lines: device, mount
// point, type, ...; octal escapes decoded): "/" and `home` first (both
// fixed; home left out when empty or "/"), then the volumes in table order.
// A volume is a mount of a network file system (remote), of a disc file
// system (optical), or one under /media, /run/media or /mnt (removable).
// `labels` maps a device path to its volume label.  A mount point listed
// twice gives one root (the last mount wins its kind).
std::vector<Root> ParseRoots(std::string_view mountsText, const std::string& home,
                             const std::map<std::string, std::string>& labels = {});

// The roots of this machine now: /proc/self/mounts, the labels of
// /dev/disk/by-label, the user's home.
std::vector<Root> ReadRoots();
// Whether the mount table may have changed since the last call: true at the
// first call, after any mount or unmount, and always where the kernel's
// table cannot be watched.  One poll of a kept descriptor, no reading.
bool MountTableChangedSinceLastLook();

}  // namespace mounts
