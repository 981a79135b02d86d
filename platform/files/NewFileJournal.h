#pragma once
// The new files AtomicFile makes beside their targets (".NAME.new-XXXXXX"),
// listed while they exist in a journal of this run in the private temporary
// folder.  A run that ends abruptly during a save leaves such a file (a
// partial copy of the document) beside the user's photo; the next start
// removes what the journals of ended runs list, and nothing else.
//
// Each run's journal "newfiles<seconds>-XXXXXX.bvnew" is held locked
// (flock) while the run lives, so a journal that can be locked is an ended
// run's.  It holds one record a new file, little-endian: u64 device, u64
// inode, u32 path bytes, the path (UTF-8).  It is rewritten in place at every
// change and removed at a normal end.
#include <cstdint>
#include <string>

class NewFileJournal {
public:
    // From now on this process lists its new files (the programs do at
    // start; a process that never calls it writes no journal).  false when
    // no journal could be made (new files are then not listed).
    static bool Enable();
    // A new file was made; its device and inode tell it from any other file
    // that may later have its name.
    static void Begin(const std::string& path, uint64_t device, uint64_t inode);
    // It was renamed over its target or removed.
    static void End(const std::string& path);
    // Removes the new files that the journals of ended runs in `folder`
    // list, then those journals.  A listed file goes only when it is still
    // a regular file of this user (not a link) with the listed device and
    // inode, named ".NAME.new-XXXXXX".  Never touches a running instance's
    // journal.  Returns the number of new files removed.
    static int RemoveLeftBehind(const std::string& folder);
    // This run's journal goes (a normal end); listing stops.
    static void Close();
    // This run's journal ("" when none).
    static std::string Path();
};
