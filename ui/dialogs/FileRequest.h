#pragma once
// How the program asks the user for files and folders.  Every part of the
// program goes through ChooseFiles: it shows the file chooser (CSFileDialog)
// or, in tests, a hook that answers from a script, so every flow that asks
// for a file also runs headless.
//
// Also here, for the chooser and its tests: filter texts, name patterns, the
// path field's reading of typed paths, the places list and folder listings.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum FileRequestMode : int {
    kFileOpenOne = 0,
    kFileOpenSeveral = 1,
    kFileSave = 2,
    kFileChooseFolder = 3,
};

enum FileAnswerResult : int {
    kFileNotShown = 0,  // the chooser could not be shown
    kFileChosen = 1,
    kFileCancelled = 2,
};

struct FileRequest {
    int mode = kFileOpenOne;
    // A text-table key or a literal; empty: the mode's own title.
    std::u16string title;
    // Where the chooser starts: a folder, a folder and a name, or a folder
    // and a pattern ("/opt/brisvane/Schemes/*.bvscm").  "~" means home; a
    // relative path is taken from home.  In folder mode, the folder shown
    // preselected.
    std::u16string initialPath;
    // "name|pattern|name|pattern||", patterns separated by ";" ("*.jpg;*.jpeg");
    // ".png" stands for "*.png".  Empty: every file.
    std::u16string filter;
    int filterIndex = 0;  // the filter chosen at the start, from 0
    // Without the dot; added to a typed name without an extension when the
    // chosen filter gives none of its own.
    std::u16string defaultExtension;
    // The settings value under "Last Path" that remembers the last folder
    // of this kind of request; empty: nothing remembered.
    std::u16string rememberKey;
    // false: the chooser starts in the remembered folder but leaves storing
    // the chosen one to the caller (StoreLastFolder), who stores it only
    // when what it did with the file succeeded.
    bool storeChosenFolder = true;
    bool showHidden = false;
};

struct FileAnswer {
    int result = kFileCancelled;
    std::vector<std::u16string> paths;  // full paths; one in all modes but open-several
    int filterIndex = 0;                // the filter chosen at the end
    bool Chosen() const { return result == kFileChosen && !paths.empty(); }
};

// Asks the user (or the test hook).  A cancelled or unshown chooser gives
// no paths.
FileAnswer ChooseFiles(const FileRequest& request);

// The settings section of the remembered folders.
inline constexpr char16_t kLastPathSection[] = u"Last Path";

// Remembers the folder of a chosen file under "Last Path"\key (nothing for
// an empty key or path).
void StoreLastFolder(std::u16string_view key, std::u16string_view chosenPath);

// ---------------------------------------------------------------- tests

using FileChooserHook = std::function<FileAnswer(const FileRequest&)>;
// Answers every ChooseFiles with the hook instead of the chooser; an empty
// hook brings the chooser back.
void SetFileChooserHook(FileChooserHook hook);

// Answers the next requests in order from a script (cancel when it runs
// out) and keeps every request; the chooser comes back when it goes.
class ScriptedFileChooser {
public:
    explicit ScriptedFileChooser(std::vector<FileAnswer> answers);
    ~ScriptedFileChooser();
    ScriptedFileChooser(const ScriptedFileChooser&) = delete;
    ScriptedFileChooser& operator=(const ScriptedFileChooser&) = delete;
    // A chosen answer of paths, or a cancel.
    static FileAnswer Paths(std::vector<std::u16string> paths);
    static FileAnswer Cancel();

    std::deque<FileAnswer> answers;
    std::vector<FileRequest> requests;
};

// ---------------------------------------------------------------- filters

struct FileFilter {
    std::u16string name;
    std::vector<std::u16string> patterns;  // "*.jpg"; never empty
};

// The entries of a filter text; a name without a pattern, empty patterns
// and anything after "||" are dropped.
std::vector<FileFilter> ParseFileFilter(std::u16string_view text);
// Whether a file name matches a pattern with "*" and "?", letters A-Z
// compared without case ("IMG.JPG" matches "*.jpg").  "*.*" matches every name.
bool MatchesFilePattern(std::u16string_view name, std::u16string_view pattern);
bool MatchesAnyPattern(std::u16string_view name, const std::vector<std::u16string>& patterns);
bool HasWildcard(std::u16string_view text);
// The extension of a name, without the dot ("" for "a", ".hidden" or "a.").
std::u16string ExtensionOf(std::u16string_view name);
// The extension a typed name gets: that of the filter's first pattern when
// it names one extension ("*.png"), else the default.
std::u16string ExtensionToAdd(const FileFilter* chosen, std::u16string_view defaultExtension);

// ---------------------------------------------------------------- paths

// A typed path read against the current folder: "~" and "~/..." from home,
// "/..." as it stands, anything else inside the current folder; "." and
// ".." are resolved and repeated slashes dropped.  No file is touched.
std::u16string ResolveTypedPath(std::u16string_view typed, std::u16string_view currentFolder,
                                std::u16string_view home);
// The names of the path field: one name, or several in double quotes
// ("a.jpg" "b.jpg").
std::vector<std::u16string> SplitTypedNames(std::u16string_view text);
std::u16string FolderOfPath(std::u16string_view path);  // "/" for "/a"
std::u16string NameOfPath(std::u16string_view path);

// ---------------------------------------------------------------- places

struct FilePlace {
    std::u16string name;
    std::u16string path;
};

// Other parts of the program add their own places (favourite folders):
// the provider appends to the list each time the chooser opens.
using FilePlacesProvider = std::function<void(std::vector<FilePlace>& places)>;
int AddFilePlacesProvider(FilePlacesProvider provider);  // a handle for the removal
void RemoveFilePlacesProvider(int handle);

// The mount points under /media, /run/media and /mnt in the text of
// /proc/self/mounts ("\040" and the other octal escapes decoded).
std::vector<std::u16string> MountedVolumes(std::string_view mountsText);
// Home, Pictures, Desktop, the mounted volumes, then the providers' places;
// folders that do not exist and repeated paths are left out.
std::vector<FilePlace> GatherFilePlaces();

// ---------------------------------------------------------------- listing

struct FolderEntry {
    std::u16string name;
    bool folder = false;
    int64_t modified = 0;  // seconds since 1970
};

// The folders of `folder` and, with withFiles, its files that match
// `patterns` (every file when there are none).  Hidden names (".x") only
// with showHidden; "." and ".." never.  Not sorted.  Without withTimes the
// entries carry no modification time (0), and an entry the folder's own
// listing names a folder or a plain file is not looked at again (links are
// still followed), which spares a stat per file.
std::vector<FolderEntry> ListFolder(std::u16string_view folder, const std::vector<std::u16string>& patterns,
                                    bool showHidden, bool withFiles, bool withTimes = true);
