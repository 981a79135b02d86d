#pragma once
// The program's private temporary folder: "$TMPDIR/brisvane-<uid>" (or
// /tmp), created with mode 0700 and refused when it is a link or belongs to
// another user.  When it is our own but open to others it is not used:
// a fresh "brisvane-<uid>-XXXXXX" (0700) takes its place for the run.  Every temporary file is created inside
// it exclusively, under a unique name, mode 0600.
#include <string>
#include <vector>

namespace tempfolder {

// The folder's path, creating it on first use; "" when no safe folder can be had.
const std::string& Path();

// Creates a new empty file named prefix + seconds since 1970 + a unique part
// + suffix, closed again.  Returns its path, or "" on failure.
std::string CreateFile(const std::string& prefix, const std::string& suffix = ".bvtmp");
// As CreateFile but leaves the file open: *fd receives the descriptor.
std::string CreateFileOpen(const std::string& prefix, const std::string& suffix, int* fd);

// The fresh folders of this user's earlier runs ("brisvane-<uid>-XXXXXX"
// beside ours, owned by the user, 0700, not links), this run's own left
// out: a run that ended abruptly there may have left pages to rebuild and
// files to sweep.  Empty ones are removed instead of listed; a run's own
// fresh folder is removed at its end when empty, and a run whose empty
// folder another start removed makes itself a new one.
std::vector<std::string> EarlierFreshFolders();

// For tests: forget the cached folder so a changed $TMPDIR takes effect.
void ResetForTesting();

}  // namespace tempfolder
