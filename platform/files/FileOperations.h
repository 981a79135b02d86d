#pragma once
// Copying, moving, renaming and deleting to the trash, for the album and the
// clipboard.  Nothing here replaces an existing file without asking through
// the caller's question, copies a file onto itself or a folder into itself,
// or deletes a source before its copy is complete.  Paths are UTF-8.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fileops {

enum class Overwrite { Replace, Skip, Cancel };
// Asked before `target`, which exists, would be replaced by `source`.
// Without a question nothing is ever replaced (the item is skipped).
using OverwriteQuestion = std::function<Overwrite(const std::string& source, const std::string& target)>;

enum class Status { Ok, Skipped, Cancelled, Failed };

// Copies a file, a link or a folder with its contents to the full path
// `target`.  A folder onto an existing folder merges into it, asking for
// each file that exists.  Files appear under their name only once complete.
Status Copy(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
            std::string* error = nullptr);
// Moves likewise: a rename that never replaces, or across file systems a
// complete copy and then the deletion of the source.
Status Move(const std::string& source, const std::string& target, const OverwriteQuestion& ask,
            std::string* error = nullptr);

struct BatchResult {
    size_t done = 0;
    size_t skipped = 0;
    size_t failed = 0;
    bool cancelled = false;
    std::string firstError;
    bool Ok() const { return failed == 0 && !cancelled; }
};
// Copies or moves each source into `folder` under its own name; stops at a
// Cancel answer.
BatchResult TransferInto(const std::vector<std::string>& sources, const std::string& folder, bool move,
                         const OverwriteQuestion& ask);

// Moves a file or folder to the user's trash ($XDG_DATA_HOME/Trash, or the
// volume's own trash folder for another file system) with its info file, so
// that it can be restored.  *trashedAs receives its path in the trash.
bool MoveToTrash(const std::string& path, std::string* trashedAs = nullptr, std::string* error = nullptr);

// Renames within the same folder; never replaces an existing name.
bool Rename(const std::string& path, const std::string& newName, std::string* error = nullptr);
// Renames `from` to `to` unless `to` exists (errno EEXIST then); atomic where
// the file system allows.
bool RenameNoReplace(const std::string& from, const std::string& to);

// True for a name that is exactly one path component: not empty, not "."
// or "..", without '/' or a zero byte.  Every typed name joined to a folder
// must pass it.
bool IsPlainFileName(std::string_view name);

}  // namespace fileops
