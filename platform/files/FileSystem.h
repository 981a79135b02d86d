#pragma once
// Small file-system services.  Paths are UTF-8 (convert program texts with
// ToUtf8 first).  Nothing here follows a path taken from a file on its own:
// callers decide which paths they trust.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fsys {

bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
// Seconds since 1970 of the last modification, or nullopt.
std::optional<int64_t> ModifiedTime(const std::string& path);
// What changes whenever a folder's entries change (a file added, removed or
// renamed): its modification and status-change times to the nanosecond and
// its inode.  Equal stamps mean the folder's list is as it was.
struct ChangeStamp {
    int64_t modifiedNs = 0, changedNs = 0;
    uint64_t inode = 0;
    bool operator==(const ChangeStamp&) const = default;
};
std::optional<ChangeStamp> ChangeStampOf(const std::string& path);
bool RemoveFile(const std::string& path);
// Moves a damaged file aside, never over an earlier copy: the first goes to
// "<path>.bad", later ones to "<path>.bad.2", "<path>.bad.3" ... (up to
// 999).  The new name, or "" when the file could not be moved.
std::string SetAsideNumbered(const std::string& path);
// Creates the folder and its missing parents with the given mode.
bool MakeDirectories(const std::string& path, unsigned mode = 0755);

// Reads a whole file.  Refuses (nullopt) a file larger than maxBytes, so a
// caller never allocates what a hostile file claims.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path,
                                                  uint64_t maxBytes = uint64_t(1) << 31);
// Writes a whole file through AtomicFile (new file renamed over the old).
bool WriteFileBytes(const std::string& path, const void* data, size_t size);

// The errno of the latest failed AtomicFile step in this process (creating,
// writing, syncing or renaming the new file; EACCES for a target marked
// read-only), 0 when none failed yet.  Saves run one at a time, so after a
// failed save it names why that save failed.  ClearLastWriteError starts a
// save afresh.
int LastWriteError();
void NoteWriteError(int error);
void ClearLastWriteError();
inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data)
{
    return WriteFileBytes(path, data.data(), data.size());
}

std::string DirectoryOf(const std::string& path);   // "" when there is no slash
std::string FileNameOf(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);
// The path joined to the working folder when it is relative; "" stays "".
// Nothing else changes (no "..", no links resolved).
std::string AbsolutePath(const std::string& path);

// Free bytes on the file system holding path, or nullopt.
std::optional<uint64_t> FreeSpace(const std::string& path);

// Creates a new empty file in `folder`, exclusively, named prefix + a unique
// part + suffix, with the mode an ordinary new file gets (0666 less the
// umask), closed again.  Its path, or "" when none could be made.
std::string CreateUniqueFileIn(const std::string& folder, const std::string& prefix, const std::string& suffix);

}  // namespace fsys
