#pragma once
// The per-user settings that live for the whole run: favourite folders, the
// photo scan's folders, the album's last folder, the language list, and the
// names of this run's temporary files; and "config.dat", the file they are
// kept in between runs (shared by Brisvane and Tessivar).
//
// "config.dat", little-endian, no padding, written whole:
//   u8  version (1; any value is accepted)
//   u16 N1 favourites (at most 256), N1 x 2,624-byte FavoriteFolder records
//   u16 L, L UTF-16 units of the last folder (no terminator)
//   u16 N2 scan folders, N2 x 2,048-byte ScanFolder records
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kPathUnits = 1024;
constexpr size_t kMaxFavorites = 256;
constexpr size_t kFavoriteRecordBytes = 2624;
constexpr size_t kScanFolderRecordBytes = 2048;

struct FavoriteFolder {
    char16_t name[32] = {};         // shown in the menu, at most 31 characters
    char16_t path[kPathUnits] = {};  // the folder's full path, ending in '/'
    uint8_t reserved[512] = {};      // written as zeros, never read
};

struct ScanFolder {
    char16_t path[kPathUnits] = {};
};

struct LanguageFileEntry {
    char16_t path[512] = {};
    char16_t name[256] = {};  // the file name without ".txt"
};

struct ApplicationData {
    std::vector<std::u16string> temporaryNames;  // full paths of this run's temporary files
    std::vector<FavoriteFolder> favorites;
    char16_t lastFolder[kPathUnits] = {};
    char16_t settingsFilePath[kPathUnits] = {};
    char16_t settingsFolder[kPathUnits] = {};  // ends in '/'
    char16_t programFolder[kPathUnits] = {};   // ends in '/'
    std::vector<LanguageFileEntry> languages;
    char16_t currentLanguage[256] = {};

    // The scan folders are read by the photo-scan thread while the UI thread
    // may replace them: both go through these, under scanLock.
    std::vector<ScanFolder> CopyScanFolders() const;
    void SetScanFolders(std::vector<ScanFolder> folders);
    size_t ScanFolderCount() const;

private:
    mutable std::mutex scanLock_;
    std::vector<ScanFolder> scanFolders_;
};

ApplicationData& AppData();

// Where failures that the user must hear of go (the message box once the
// window exists; standard error before).  The text is the English message.
using SettingsMessageSink = std::function<void(std::u16string_view message)>;
void SetSettingsMessageSink(SettingsMessageSink sink);

// Settings folder ($XDG_CONFIG_HOME/Brisvane/, created 0700), config.dat,
// the instance lock, the program folder and the registry value
// Program\Path (the start-up sweeps stale temporary files afterwards, once
// it knows which ones a crash recovery needs).  1 on success, 0 when no settings folder can be had.
int InitApplicationData();
// Reads config.dat.  A missing file gives the defaults and is written at
// once; a file cut short gives the defaults for what it lacks; a file that
// cannot be used (unreadable, more than 256 favourites) is set aside as
// "config.dat.bad" and the defaults are used.  Always 1 (0 only when the
// settings file path is unset).
int LoadAppConfig();
// Writes config.dat through a new file renamed over the old one.  1 on
// success; on failure the message sink hears of it and the old file stays.
int SaveAppConfig();

// Why a favourite was not added.
enum FavoriteRefusal : int {
    kFavoriteAccepted = 0,
    kFavoriteNoPath = 1,      // an empty path
    kFavoriteKnown = 2,       // the path is already a favourite
    kFavoriteListFull = 3,    // 256 are kept, what config.dat can hold
    kFavoritePathTooLong = 4, // the path does not fit its record whole
};

// Adds a favourite unless the path is already one (exact comparison), does
// not fit its 1,024-unit record whole, or the list is full.  The name is
// cut to 31 characters.  1 when added; otherwise `why` (when given) says
// why not.
int AddFavoriteFolder(std::u16string_view name, std::u16string_view path, FavoriteRefusal* why = nullptr);
// A favourite's name and path as texts.
std::u16string FavoriteName(const FavoriteFolder& f);
std::u16string FavoritePath(const FavoriteFolder& f);
// Gives favourite `index` a new name (cut to 31 characters); 0 for an index
// past the end.
int RenameFavoriteFolder(size_t index, std::u16string_view name);
// Removes favourites first up to last (exclusive; cut to the list), moving
// the later ones down; returns first.
size_t EraseFavoriteFolders(size_t first, size_t last);

// A new, empty temporary file in the private temporary folder, named
// prefix + seconds + a unique part + ".bvtmp" and created exclusively; its
// path is recorded for DeleteTempFiles.  "" on failure.
std::u16string MakeTempFileName(std::string_view prefix);
// Deletes every temporary file this run recorded.
void DeleteTempFiles();
// Deletes "*.bvtmp" files of earlier runs whose date lies two or more days
// back (an edition that asks StaleTempFilesByDayOfMonth: whose local day of
// the month differs from today's), except those in `keep` (the swap files a
// crash recovery still needs).  Nothing is deleted while another instance of
// either program is running (it may still use older files), nor when today's
// date cannot be had.  Returns the number deleted.
int DeleteStaleTempFiles(const std::set<std::string>& keep = {});
// The same in another of this user's temporary folders (an earlier run's
// fresh one); its running instance keeps it whole likewise.
int DeleteStaleTempFilesIn(const std::string& folder, const std::set<std::string>& keep = {});
// After a crash recovery has taken what it needs: every temporary file of
// the folder, whatever its age, except this run's own, those in `keep` and
// those of a running instance (nothing goes while one runs).  Returns the
// number deleted.
int DeleteTempFilesLeftBehindIn(const std::string& folder, const std::set<std::string>& keep);
// For tests: the clock that gives today (seconds since the epoch; nullopt:
// no date).  Empty goes back to the system clock.
void SetStaleClockForTesting(std::function<std::optional<int64_t>()> clock);
// Days between the UTC calendar date of `modified` taken at local midnight
// and `now`, truncated (negative for a future date).
int64_t WholeDaysSinceDate(int64_t modified, int64_t now);

// Marks this process as a running instance for DeleteStaleTempFiles of other
// instances (a lock file held open in the temporary folder until exit).
void HoldInstanceLock();
// Removes this process's lock file; the last step of the shut-down.
void ReleaseInstanceLock();
// For tests: release the lock and clear the run's state.
void ResetApplicationDataForTesting();
