#pragma once
// The two places schemes live: the shipped folder beside the program
// (read-only) and the user's own, <data folder>/Schemes (created 0700 when
// first written; the reduced edition shares it).  Everything that lists,
// chooses, saves or checks schemes goes through here.
#include <string>
#include <vector>

struct SchemeEntry {
    std::string path;     // full path (UTF-8)
    std::u16string name;  // shown name: file name without ".bvscm", or the folder's name
    bool isFolder = false;
    bool inUserFolder = false;
};

class SchemeFolders {
public:
    // Set once at start by the program's main: the folder the program's
    // data lies in (the shipped schemes are its "Schemes" sub-folder).
    static void SetProgramFolder(const std::string& programFolder);
    // Tests name both folders themselves.
    static void SetFoldersForTesting(const std::string& shipped, const std::string& user);

    static std::string ShippedFolder();
    static std::string UserFolder();
    // The user's folder, created (0700) when missing; "" when it cannot be.
    static std::string EnsureUserFolder();

    // The one listing: the user's folder first, then the shipped one; in
    // each, sub-folders (as folder entries) and then ".bvscm" files, both
    // by name.  `subFolder` (relative, no "..") lists that sub-folder of
    // each instead.
    static std::vector<SchemeEntry> List(const std::string& subFolder = {});

    // True when path names a regular ".bvscm" file inside one of the two
    // folders once every link is resolved; *resolved gets the resolved
    // path.
    static bool IsSchemeFileInside(const std::string& path, std::string* resolved);
    // The resolved form of a path (itself when it does not resolve): the
    // key nested runs compare.
    static std::string Resolve(const std::string& path);
};
