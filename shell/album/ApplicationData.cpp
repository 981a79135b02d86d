/*
 * Holds the settings that the program shares, stores them in config.dat, and looks after its
 * temporary files. InitApplicationData must come before loading or saving, because it fills in the
 * paths both use. Changes to favourites stay in memory until SaveAppConfig writes them. An
 * instance marks itself as running by a locked file in the temporary folder, and the clean-ups of
 * files left by earlier runs do nothing while another instance holds such a lock. The scan folders
 * have a mutex of their own; the other fields are used without one.
 */
#include "shell/album/ApplicationData.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/edition/Edition.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/SystemTime.h"
#include "platform/files/TempFolder.h"
#include "platform/files/UserFolders.h"
#include "platform/system/WideString.h"

namespace {

SettingsMessageSink g_sink;
int g_instanceFd = -1;
std::string g_instancePath;

// The largest file the format can describe, in file order: the leading byte, the favourites' count
// and records, the last folder's length and its 16-bit units, the scan folders' count and records.
// A change to the layout must be made here, in ParseConfig and in SaveAppConfig.
constexpr uint64_t kMaxConfigBytes = 1 + 2 + kMaxFavorites * kFavoriteRecordBytes + 2 + 2 * 65535 + 2 +
                                     65535ull * kScanFolderRecordBytes;

void Report(std::u16string_view message)
{
    if (g_sink) g_sink(message);
    else std::fprintf(stderr, "%s\n", ToUtf8(message).c_str());
}

std::string SettingsFile()
{
    return ToUtf8(std::u16string_view(AppData().settingsFilePath, BoundedLength(AppData().settingsFilePath, kPathUnits)));
}

void SetLastFolderToPictures()
{
    std::u16string pictures = FromUtf8(userfolders::Pictures());
    if (!pictures.empty() && pictures.back() != u'/') pictures += u'/';
    CopyStringTruncated(AppData().lastFolder, kPathUnits, std::u16string_view(pictures));
}

void ReadFixed(ByteReader& r, char16_t* dest, size_t units)
{
    // Takes the whole field of `units` from the file however short the text is, so that the reader
    // stands at the next field afterwards.
    const std::u16string text = r.FixedU16(units);
    CopyStringTruncated(dest, units, std::u16string_view(text));
}

// Reads a file that the caller opened; false when it must be set aside.
bool ParseConfig(const std::vector<uint8_t>& bytes)
{
    // Tells two kinds of bad file apart. One that ends too early gives the defaults and true, so
    // it stays in place; a count of favourites beyond the limit gives false, and LoadAppConfig
    // moves the file aside.
    ApplicationData& d = AppData();
    ByteReader r(bytes.data(), bytes.size());
    // The leading byte is read past without a check; SaveAppConfig writes 1 there.
    r.U8();
    const uint16_t favorites = r.U16();
    if (!r.Ok()) {  // shorter than three bytes: as a file cut short
        SetLastFolderToPictures();
        return true;
    }
    if (favorites > kMaxFavorites) return false;
    bool complete = true;
    for (uint16_t i = 0; i < favorites && complete; ++i) {
        // Tested before reading, so that a record cut in the middle does not become a favourite
        // with half a path.
        if (r.Remaining() < kFavoriteRecordBytes) {
            complete = false;
            break;
        }
        FavoriteFolder f;
        ReadFixed(r, f.name, 32);
        ReadFixed(r, f.path, kPathUnits);
        r.Skip(sizeof f.reserved);
        d.favorites.push_back(f);
    }
    if (complete) {
        const uint16_t length = r.U16();
        std::u16string last;
        // The loop ends with the data: a length of 50 with 10 units left fails the reader, and the
        // file counts as cut short.
        for (uint16_t i = 0; i < length && r.Ok(); ++i) last += static_cast<char16_t>(r.U16());
        if (!r.Ok()) {
            complete = false;
        } else {
            // A longer stored folder than the field holds is cut, not overrun.
            CopyStringTruncated(d.lastFolder, kPathUnits, std::u16string_view(last));
        }
    }
    if (!complete) {
        // Favourites already read are dropped too: up to this point the file is taken whole or not
        // at all.
        d.favorites.clear();
        SetLastFolderToPictures();
        return true;
    }
    const uint16_t scanCount = r.U16();
    std::vector<ScanFolder> scans;
    for (uint16_t i = 0; r.Ok() && i < scanCount; ++i) {
        // Here the whole records are kept: a count of 10 with bytes for only four gives four scan
        // folders. A file that ends before the count gives none.
        if (r.Remaining() < kScanFolderRecordBytes) break;
        ScanFolder s;
        ReadFixed(r, s.path, kPathUnits);
        scans.push_back(s);
    }
    d.SetScanFolders(std::move(scans));
    return true;
}

}  // namespace

ApplicationData& AppData()
{
    static ApplicationData data;
    return data;
}

std::vector<ScanFolder> ApplicationData::CopyScanFolders() const
{
    // Callers get their own copy, so they can walk it without holding the mutex while another
    // thread replaces the list.
    std::lock_guard<std::mutex> g(scanLock_);
    return scanFolders_;
}

void ApplicationData::SetScanFolders(std::vector<ScanFolder> folders)
{
    std::lock_guard<std::mutex> g(scanLock_);
    scanFolders_ = std::move(folders);
}

size_t ApplicationData::ScanFolderCount() const
{
    std::lock_guard<std::mutex> g(scanLock_);
    return scanFolders_.size();
}

void SetSettingsMessageSink(SettingsMessageSink sink)
{
    g_sink = std::move(sink);
}

int InitApplicationData()
{
    ApplicationData& d = AppData();
    // The settings folder Brisvane and Tessivar share (platform/files/AppFolders).
    const std::string config = appfolders::ConfigFolder();
    // Mode 0700 lets only the owner into the folder. Without a folder the start fails, as there is
    // nowhere to keep settings.
    if (config.empty() || !fsys::MakeDirectories(config, 0700)) return 0;
    const std::string folder = config + "/";
    // Both paths are set before LoadAppConfig, which finds the file through settingsFilePath and
    // fails when that is empty.
    CopyStringTruncated(d.settingsFolder, kPathUnits, std::u16string_view(FromUtf8(folder)));
    CopyStringTruncated(d.settingsFilePath, kPathUnits, std::u16string_view(FromUtf8(folder + "config.dat")));
    if (!LoadAppConfig()) return 0;
    // A settings store that cannot be read is moved aside before anything
    // writes to it; the user hears of it like of a damaged config.dat.
    registry::SetProblemSink([](std::u16string_view message) { Report(message); });
    registry::CheckUserStore();
    HoldInstanceLock();

    char exe[4096];
    // readlink writes no closing zero, so one byte is held back for it. When the link cannot be
    // read the start goes on and programFolder keeps its value.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        const std::string dir = fsys::DirectoryOf(exe) + "/";
        CopyStringTruncated(d.programFolder, kPathUnits, std::u16string_view(FromUtf8(dir)));
        WriteRegistryString(u"Program", u"Path", FromUtf8(exe));
    }
    return 1;
}

int LoadAppConfig()
{
    ApplicationData& d = AppData();
    d.favorites.clear();
    d.lastFolder[0] = 0;
    const std::string path = SettingsFile();
    if (path.empty()) return 0;
    // On a first start the defaults are written at once, so the file exists from then on.
    if (!fsys::Exists(path)) {
        SetLastFolderToPictures();
        SaveAppConfig();
        return 1;
    }
    auto bytes = fsys::ReadFileBytes(path, kMaxConfigBytes);
    if (!bytes || !ParseConfig(*bytes)) {
        // Refusing the file at every start would lock the user out for good:
        // keep it aside for inspection and go on with the defaults.
        d.favorites.clear();
        d.SetScanFolders({});
        SetLastFolderToPictures();
        // Moved away before SaveAppConfig below, which would otherwise write the defaults over the
        // file that was to be kept.
        const std::string aside = fsys::SetAsideNumbered(path);
        Report(aside.empty() ? std::u16string(u"The settings file could not be read; the defaults are used.")
                             : u"The settings file could not be read; it was kept as " +
                                   FromUtf8(fsys::FileNameOf(aside)) + u" and the defaults are used.");
        SaveAppConfig();
    }
    return 1;
}

int SaveAppConfig()
{
    ApplicationData& d = AppData();
    const std::string path = SettingsFile();
    ByteWriter w;
    w.U8(1);
    // ParseConfig refuses a file with more than kMaxFavorites, so surplus entries are left out
    // rather than written.
    const size_t favorites = std::min(d.favorites.size(), kMaxFavorites);
    w.U16(static_cast<uint16_t>(favorites));
    for (size_t i = 0; i < favorites; ++i) {
        const FavoriteFolder& f = d.favorites[i];
        // BoundedLength stops at the end of the array, so a name that fills all 32 units is still
        // read within bounds.
        w.FixedU16(std::u16string_view(f.name, BoundedLength(f.name, 32)), 32);
        w.FixedU16(std::u16string_view(f.path, BoundedLength(f.path, kPathUnits)), kPathUnits);
        w.Zeros(sizeof f.reserved);
    }
    const size_t length = BoundedLength(d.lastFolder, kPathUnits);
    w.U16(static_cast<uint16_t>(length));
    for (size_t i = 0; i < length; ++i) w.U16(d.lastFolder[i]);
    // Works on a snapshot, so the count written and the records that follow it agree even when
    // another thread sets new folders meanwhile.
    const std::vector<ScanFolder> scans = d.CopyScanFolders();
    const size_t scanCount = std::min<size_t>(scans.size(), 65535);
    w.U16(static_cast<uint16_t>(scanCount));
    for (size_t i = 0; i < scanCount; ++i)
        w.FixedU16(std::u16string_view(scans[i].path, BoundedLength(scans[i].path, kPathUnits)), kPathUnits);
    if (path.empty() || !fsys::WriteFileBytes(path, w.Data())) {
        Report(u"Can not write application data. The changes to this program settings may loss.");
        return 0;
    }
    return 1;
}

namespace {

// A favourite's name keeps its first 31 characters, without a mark.
void SetFavoriteName(FavoriteFolder& f, std::u16string_view name)
{
    // The whole field is cleared first: renaming "Holiday" to "Sea" must not leave the old tail in
    // the record. The last unit is never copied to and stays the terminator.
    std::fill(std::begin(f.name), std::end(f.name), u'\0');
    std::copy_n(name.begin(), std::min(name.size(), std::size(f.name) - 1), f.name);
}

}  // namespace

int AddFavoriteFolder(std::u16string_view name, std::u16string_view path, FavoriteRefusal* why)
{
    // Gives the reason to a caller that asked for one and returns 0, so that each refusal below is
    // one statement.
    auto refuse = [why](FavoriteRefusal reason) {
        if (why) *why = reason;
        return 0;
    };
    ApplicationData& d = AppData();
    if (path.empty()) return refuse(kFavoriteNoPath);
    // Paths are compared unit by unit, so "/a" and "/a/" are two favourites. This comes before the
    // limits: a known path is reported as known even when the list is full.
    for (const FavoriteFolder& f : d.favorites)
        if (std::u16string_view(f.path, BoundedLength(f.path, kPathUnits)) == path) return refuse(kFavoriteKnown);
    // The record keeps the path whole with its terminator, or not at all.
    if (path.size() >= kPathUnits) return refuse(kFavoritePathTooLong);
    if (d.favorites.size() >= kMaxFavorites) return refuse(kFavoriteListFull);
    FavoriteFolder f;
    SetFavoriteName(f, name);
    std::copy(path.begin(), path.end(), f.path);  // fits with its zero: checked above
    d.favorites.push_back(f);
    if (why) *why = kFavoriteAccepted;
    return 1;
}

std::u16string FavoriteName(const FavoriteFolder& f)
{
    return std::u16string(f.name, BoundedLength(f.name, 32));
}

std::u16string FavoritePath(const FavoriteFolder& f)
{
    return std::u16string(f.path, BoundedLength(f.path, kPathUnits));
}

int RenameFavoriteFolder(size_t index, std::u16string_view name)
{
    ApplicationData& d = AppData();
    if (index >= d.favorites.size()) return 0;
    SetFavoriteName(d.favorites[index], name);
    return 1;
}

size_t EraseFavoriteFolders(size_t first, size_t last)
{
    std::vector<FavoriteFolder>& list = AppData().favorites;
    // The range is half open and cut to the list: 2 to 9 of four favourites erases entries 2 and
    // 3. An empty or reversed range erases nothing. The result is where the next entry now stands,
    // or the list's new size after erasing at its end.
    last = std::min(last, list.size());
    if (first < last) list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.begin() + static_cast<std::ptrdiff_t>(last));
    return first;
}

std::u16string MakeTempFileName(std::string_view prefix)
{
    const std::string path = tempfolder::CreateFile(std::string(prefix), ".bvtmp");
    if (path.empty()) return {};
    std::u16string wide = FromUtf8(path);
    // Recorded so that DeleteTempFiles removes the file and DeleteTempFilesLeftBehindIn spares it.
    // A failed creation returns an empty name and records nothing.
    AppData().temporaryNames.push_back(wide);
    return wide;
}

void DeleteTempFiles()
{
    // The names are forgotten even when a removal fails; such a file is left to the clean-up of a
    // later start.
    for (const std::u16string& name : AppData().temporaryNames) fsys::RemoveFile(ToUtf8(name));
    AppData().temporaryNames.clear();
}

int64_t WholeDaysSinceDate(int64_t modified, int64_t now)
{
    const time_t m = static_cast<time_t>(modified);
    struct tm utc {};
    if (!gmtime_r(&m, &utc)) return 0;
    // Takes the UTC calendar date of the file and counts from local midnight of that date. In a
    // UTC zone, a file of the 1st at 18:00 seen on the 3rd at 01:00 is 49 hours past that midnight
    // and gives 2, though only 31 hours have gone by.
    struct tm local {};
    local.tm_year = utc.tm_year;
    local.tm_mon = utc.tm_mon;
    local.tm_mday = utc.tm_mday;
    // Lets mktime find out whether summer time applies on that date.
    local.tm_isdst = -1;
    const time_t midnight = mktime(&local);
    // A date that cannot be worked out gives 0 days, so the file counts as new and is kept.
    if (midnight == static_cast<time_t>(-1)) return 0;
    return (now - static_cast<int64_t>(midnight)) / 86400;
}

void HoldInstanceLock()
{
    // Further calls do nothing once the lock is held, so InitApplicationData and the program's
    // start may both call this.
    if (g_instanceFd >= 0) return;
    const std::string& folder = tempfolder::Path();
    if (folder.empty()) return;
    g_instancePath = fsys::JoinPath(folder, "instance-" + std::to_string(::getpid()) + ".lock");
    // The process number gives each running instance its own file. O_CLOEXEC keeps the descriptor
    // from programs started by this one, which could otherwise hold the lock after it ended.
    // O_NOFOLLOW refuses a symbolic link under that name.
    g_instanceFd = ::open(g_instancePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (g_instanceFd >= 0 && ::flock(g_instanceFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(g_instanceFd);
        // Back to -1, so that a later call can try again.
        g_instanceFd = -1;
    }
}

namespace {

bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// True when an instance other than this process holds its lock file.  Lock
// files of ended instances are removed on the way.
bool OtherInstanceRunning(const std::string& folder)
{
    bool running = false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("instance-", 0) != 0 || !EndsWith(name, ".lock")) continue;
        const std::string path = fsys::JoinPath(folder, name);
        // The own file must be skipped: flock belongs to the open descriptor, so a second open of
        // it here would be refused the lock and look like another instance.
        if (path == g_instancePath) continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The system drops a lock when its owner ends, so getting it at once means that nobody is
        // behind this file any more.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.c_str());  // its owner has ended
            ::flock(fd, LOCK_UN);
        } else {
            // The walk goes on after a hit, so that the remaining files of ended instances are
            // still removed.
            running = true;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return running;
}

}  // namespace

namespace {

// Replaces the system clock when set; an empty result stands for a clock that cannot be read.
std::function<std::optional<int64_t>()> g_staleClock;

std::optional<int64_t> SystemClock()
{
    const time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(now);
}

// The local day of the month of `when`; 0 when it cannot be had.
int DayOfMonth(int64_t when)
{
    const time_t t = static_cast<time_t>(when);
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_mday;
}

}  // namespace

void SetStaleClockForTesting(std::function<std::optional<int64_t>()> clock) { g_staleClock = std::move(clock); }

int DeleteStaleTempFiles(const std::set<std::string>& keep) { return DeleteStaleTempFilesIn(tempfolder::Path(), keep); }

int DeleteStaleTempFilesIn(const std::string& folder, const std::set<std::string>& keep)
{
    // Another instance may still be using its files, whatever their age, so nothing is deleted
    // while one runs.
    if (folder.empty() || OtherInstanceRunning(folder)) return 0;
    // Without today's date no file can be told stale.
    const std::optional<int64_t> today = g_staleClock ? g_staleClock() : SystemClock();
    if (!today) return 0;
    const int64_t now = *today;
    const bool byDayOfMonth = CurrentEdition().StaleTempFilesByDayOfMonth();
    const int todayDay = DayOfMonth(now);
    // Day 0 means the date is unknown, and every file with a known day would then seem to be of
    // another day.
    if (byDayOfMonth && todayDay == 0) return 0;
    int deleted = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!EndsWith(name, ".bvtmp")) continue;
        const std::string path = fsys::JoinPath(folder, name);
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is passed over like a directory and
        // only plain files can be deleted.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (keep.count(path)) continue;
        // By day of the month: a file of another day than today's is stale
        // (one of the same day last month stays until tomorrow).
        const bool stale = byDayOfMonth ? DayOfMonth(st.st_mtime) != 0 && DayOfMonth(st.st_mtime) != todayDay
                                        : WholeDaysSinceDate(st.st_mtime, now) >= 2;
        // Only files really removed are counted; one that cannot be deleted is left without a
        // report.
        if (stale && ::unlink(path.c_str()) == 0) ++deleted;
    }
    ::closedir(dir);
    return deleted;
}

int DeleteTempFilesLeftBehindIn(const std::string& folder, const std::set<std::string>& keep)
{
    if (folder.empty() || OtherInstanceRunning(folder)) return 0;
    // Unlike the stale clean-up this one ignores age, so the files this process made itself have
    // to be added to those to keep.
    std::set<std::string> ours = keep;
    for (const std::u16string& name : AppData().temporaryNames) ours.insert(ToUtf8(name));
    int deleted = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!EndsWith(name, ".bvtmp")) continue;
        const std::string path = fsys::JoinPath(folder, name);
        struct stat st {};
        // Files of other users are passed over, as the folder may hold theirs too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (ours.count(path)) continue;
        if (::unlink(path.c_str()) == 0) ++deleted;
    }
    ::closedir(dir);
    return deleted;
}

void ReleaseInstanceLock()
{
    if (g_instanceFd >= 0) {
        ::unlink(g_instancePath.c_str());  // removed while still held: no other instance takes it for stale
        ::close(g_instanceFd);
        g_instanceFd = -1;
    }
    // Cleared even when no lock was held, since HoldInstanceLock sets the path before it knows
    // whether the lock can be had.
    g_instancePath.clear();
}

void ResetApplicationDataForTesting()
{
    // Comes first, as it needs the descriptor and path of the lock file. The temporary names below
    // are only forgotten; their files stay on disk.
    ReleaseInstanceLock();
    ApplicationData& d = AppData();
    d.temporaryNames.clear();
    d.favorites.clear();
    d.lastFolder[0] = d.settingsFilePath[0] = d.settingsFolder[0] = d.programFolder[0] = 0;
    d.languages.clear();
    d.currentLanguage[0] = 0;
    d.SetScanFolders({});
}
