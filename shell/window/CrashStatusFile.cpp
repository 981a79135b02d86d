#include "shell/window/CrashStatusFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/files/AtomicFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"

namespace {

const std::string kPrefix = "BVStatus-";
const std::string kStatusSuffix = ".flg";
const std::string kLockSuffix = ".lock";
constexpr size_t kPageHeaderBytes = kStatusPathUnits * 2 + 2;
constexpr char kPageStateTag[4] = {'B', 'V', 'p', 'g'};
constexpr size_t kPageStateBytes = 4 + kStatusPathUnits * 2;
// The largest file a reader can need: every count at its limit.
constexpr uint64_t kMaxStatusBytes = 2 + kStatusMaxPages * (kPageHeaderBytes + kStatusMaxSteps * kHistoryStepBytes) +
                                     sizeof kPageStateTag + kStatusMaxPages * kPageStateBytes;

bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string LockPathOf(const std::string& statusPath)
{
    return statusPath.substr(0, statusPath.size() - kStatusSuffix.size()) + kLockSuffix;
}

// A regular file of ours, not a link.
bool OwnRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// The status files in the folder other than `own`.
std::vector<std::string> StatusFilesIn(const std::string& folder, const std::string& own)
{
    std::vector<std::string> found;
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind(kPrefix, 0) != 0 || !EndsWith(name, kStatusSuffix)) continue;
        const std::string path = fsys::JoinPath(folder, name);
        if (path != own && OwnRegularFile(path)) found.push_back(path);
    }
    ::closedir(dir);
    return found;
}

// Locks the status file's lock file (made when missing); the descriptor,
// or -1 when its instance still runs or no lock can be had.
int LockLeftBehind(const std::string& lockPath)
{
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<StatusPage> ReadPages(const std::string& path)
{
    const auto bytes = fsys::ReadFileBytes(path, kMaxStatusBytes);
    return bytes ? CrashStatusFile::Decode(*bytes) : std::vector<StatusPage>();
}

}  // namespace

CrashStatusFile::~CrashStatusFile()
{
    if (lockFd_ >= 0) {
        // Removed while still held, so no starting instance takes the file
        // for one left behind in between.
        if (path_.empty() || !fsys::Exists(path_)) ::unlink(lockPath_.c_str());
        ::close(lockFd_);
    }
}

std::vector<uint8_t> CrashStatusFile::Encode(const std::vector<StatusPageRef>& pages)
{
    ByteWriter out;
    out.U16(0);  // the page count, set below
    uint16_t written = 0;
    // Each written page's current step (within its written records) and masks file.
    std::vector<std::pair<int32_t, std::u16string>> states;
    for (const StatusPageRef& page : pages) {
        if (written == kStatusMaxPages) break;
        const std::u16string path = FromUtf8(page.swapPath);
        if (!page.steps || page.steps->empty() || path.empty() || path.size() >= kStatusPathUnits) continue;
        const std::vector<HistoryStep>& steps = *page.steps;
        // At most 256 steps, ending with the last one and starting with a
        // whole-document step, so that a replay can begin there.
        size_t first = 0;
        if (steps.size() > kStatusMaxSteps) {
            const size_t earliest = steps.size() - kStatusMaxSteps;
            first = earliest;
            while (first < steps.size() && !IsWholeDocumentStep(steps[first].kind)) ++first;
            if (first == steps.size()) {
                // No snapshot among the last 256: the latest one before them,
                // and the 256 steps from there (an earlier state, but the photo).
                first = earliest;
                while (first > 0 && !IsWholeDocumentStep(steps[first].kind)) --first;
            }
        }
        const size_t count = std::min(steps.size() - first, kStatusMaxSteps);
        out.FixedU16(path, kStatusPathUnits);
        out.U16(static_cast<uint16_t>(count));
        for (size_t i = first; i < first + count; ++i) steps[i].Write(out);
        ++written;
        // A current step before the kept ones: the earliest kept is the
        // nearest picture there is.
        int32_t current = int32_t(count) - 1;
        if (page.current >= 0 && size_t(page.current) < steps.size())
            current = size_t(page.current) < first ? 0 : int32_t(std::min(size_t(page.current) - first, count - 1));
        std::u16string masks = FromUtf8(page.masksPath);
        if (masks.size() >= kStatusPathUnits) masks.clear();  // never cut: no masks rather than a wrong file
        states.emplace_back(current, std::move(masks));
    }
    if (written == 0) return {};
    for (char c : kPageStateTag) out.U8(static_cast<uint8_t>(c));
    for (const auto& [current, masks] : states) {
        out.I32(current);
        out.FixedU16(masks, kStatusPathUnits);
    }
    std::vector<uint8_t> bytes = out.Take();
    StoreLE16(bytes.data(), written);
    return bytes;
}

std::vector<StatusPage> CrashStatusFile::Decode(std::span<const uint8_t> bytes)
{
    std::vector<StatusPage> pages;
    ByteReader in(bytes);
    const uint16_t count = in.U16();
    if (in.Failed() || count == 0 || count > kStatusMaxPages) return pages;
    // The block index of each page kept, for the page states after the blocks.
    std::vector<uint16_t> blockOf;
    bool allBlocks = true;
    for (uint16_t p = 0; p < count; ++p) {
        const std::u16string path = in.FixedU16(kStatusPathUnits);
        const uint16_t steps = in.U16();
        if (in.Failed() || steps == 0 || steps > kStatusMaxSteps) {
            allBlocks = false;
            break;
        }
        StatusPage page;
        page.steps.resize(steps);
        bool whole = true;
        for (HistoryStep& step : page.steps) whole = whole && step.Read(in);
        if (!whole) {
            allBlocks = false;
            break;
        }
        // A field without its terminator held a longer path: never used cut.
        if (path.empty() || path.size() >= kStatusPathUnits) continue;
        page.swapPath = ToUtf8(path);
        pages.push_back(std::move(page));
        blockOf.push_back(p);
    }
    // The page states follow only whole blocks; a file without them (or with
    // a cut one) shows every page at its last step, without saved masks.
    if (!allBlocks) return pages;
    char tag[4];
    for (char& c : tag) c = static_cast<char>(in.U8());
    if (in.Failed() || std::memcmp(tag, kPageStateTag, sizeof tag) != 0) return pages;
    std::vector<std::pair<int32_t, std::u16string>> states(count);
    for (auto& [current, masks] : states) {
        current = in.I32();
        masks = in.FixedU16(kStatusPathUnits);
    }
    if (in.Failed()) return pages;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& [current, masks] = states[blockOf[i]];
        StatusPage& page = pages[i];
        page.current = current >= 0 && size_t(current) < page.steps.size() ? current : -1;
        if (!masks.empty() && masks.size() < kStatusPathUnits) page.masksPath = ToUtf8(masks);
    }
    return pages;
}

bool CrashStatusFile::IsOwnSwapFile(const std::string& path, const std::string& folder)
{
    if (folder.empty() || fsys::DirectoryOf(path) != folder) return false;
    const std::string name = fsys::FileNameOf(path);
    if (name.empty() || name == "." || name == "..") return false;
    return OwnRegularFile(path);
}

bool CrashStatusFile::FormPath()
{
    if (lockFd_ >= 0) return true;
    int fd = -1;
    const std::string lock = tempfolder::CreateFileOpen(kPrefix, kLockSuffix, &fd);
    if (lock.empty() || fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ::unlink(lock.c_str());
        return false;
    }
    lockFd_ = fd;
    lockPath_ = lock;
    path_ = lock.substr(0, lock.size() - kLockSuffix.size()) + kStatusSuffix;
    return true;
}

bool CrashStatusFile::Write(const std::vector<StatusPageRef>& pages)
{
    const std::vector<uint8_t> bytes = Encode(pages);
    if (bytes.empty()) {
        Remove();
        return true;
    }
    if (!FormPath()) return false;
    if (bytes == written_ && declined_.empty() && OwnRegularFile(path_)) return true;  // says this already
    AtomicFile file;
    if (!file.Open(path_, 0600) || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        written_.clear();
        return false;
    }
    written_ = bytes;
    // This run's file now covers what the user chose not to rebuild.
    for (const std::string& declined : declined_) {
        fsys::RemoveFile(declined);
        fsys::RemoveFile(LockPathOf(declined));
    }
    declined_.clear();
    return true;
}

void CrashStatusFile::Remove()
{
    if (!path_.empty()) fsys::RemoveFile(path_);
    written_.clear();
}

std::vector<CrashStatusFile::LeftBehind> CrashStatusFile::ClaimLeftBehind(const std::string& folder)
{
    std::vector<LeftBehind> claimed;
    for (const std::string& path : StatusFilesIn(folder, path_)) {
        LeftBehind file;
        file.path = path;
        file.lockPath = LockPathOf(path);
        file.lockFd = LockLeftBehind(file.lockPath);
        if (file.lockFd < 0) continue;  // its instance still runs
        file.pages = ReadPages(path);
        claimed.push_back(std::move(file));
    }
    return claimed;
}

void CrashStatusFile::Decline(std::vector<LeftBehind>& files)
{
    for (LeftBehind& file : files) {
        declined_.push_back(file.path);
        if (file.lockFd >= 0) ::close(file.lockFd);
        file.lockFd = -1;
    }
    files.clear();
}

bool CrashStatusFile::KeepForNextStart(std::vector<LeftBehind>& files, size_t index,
                                       const std::vector<StatusPage>& pages)
{
    if (index >= files.size()) return false;
    LeftBehind& file = files[index];
    std::vector<StatusPageRef> refs;
    for (const StatusPage& page : pages) refs.push_back({page.swapPath, &page.steps, page.current, page.masksPath});
    const std::vector<uint8_t> bytes = Encode(refs);
    AtomicFile out;
    const bool written = !bytes.empty() && out.Open(file.path, 0600) && out.Write(bytes.data(), bytes.size()) &&
                         out.Commit();
    // Unlocked but not deleted: the lock file marks it as left behind.
    if (file.lockFd >= 0) ::close(file.lockFd);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(index));
    return written;
}

void CrashStatusFile::Finish(std::vector<LeftBehind>& files)
{
    for (LeftBehind& file : files) {
        fsys::RemoveFile(file.path);
        if (file.lockFd >= 0) {
            ::unlink(file.lockPath.c_str());
            ::close(file.lockFd);
        }
        file.lockFd = -1;
    }
    files.clear();
}

std::set<std::string> CrashStatusFile::SwapFilesOnOffer(const std::string& folder)
{
    std::set<std::string> swapFiles;
    for (const std::string& path : StatusFilesIn(folder, std::string())) {
        const int fd = LockLeftBehind(LockPathOf(path));
        if (fd < 0) continue;
        for (const StatusPage& page : ReadPages(path)) {
            if (IsOwnSwapFile(page.swapPath, folder)) swapFiles.insert(page.swapPath);
            if (!page.masksPath.empty() && IsOwnSwapFile(page.masksPath, folder)) swapFiles.insert(page.masksPath);
        }
        ::close(fd);
    }
    return swapFiles;
}

int CrashStatusFile::SweepStaleTempFiles()
{
    int deleted = DeleteStaleTempFiles(SwapFilesOnOffer(tempfolder::Path()));
    for (const std::string& earlier : tempfolder::EarlierFreshFolders())
        deleted += DeleteStaleTempFilesIn(earlier, SwapFilesOnOffer(earlier));
    return deleted;
}
