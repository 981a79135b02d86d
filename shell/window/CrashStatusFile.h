#pragma once
// The crash-recovery file: for every open editor page the path of its
// history swap file and the history's steps, so that a run that ends
// abruptly can have its pages rebuilt at the next start.
//
// Each running instance keeps its own file "BVStatus-<unique>.flg" in the
// private temporary folder, beside a lock file "BVStatus-<unique>.lock" that
// it holds locked while it runs.  The file is replaced whole (a new file
// renamed over it) after every change.  A file whose lock nobody holds was
// left by a run that is gone and is offered at the next start; the files of
// running instances are never touched.
//
// Little-endian, no padding:
//   u16 P, pages (a reader accepts 1 to 256)
//   P page blocks, in tab order:
//     1,024 bytes  the swap file's path, UTF-16, 512 units with terminator
//     u16 S        steps (a reader accepts 1 to 256)
//     S x 1,116    the HistoryStep records, first step first
//   then, read when present (a file without it is read as before):
//     4 bytes      "BVpg"
//     P x 1,028    for every page block: i32 the current step (an index
//                  into its records; -1 or out of range: the last), and
//                  1,024 bytes the path of the page's saved-masks file,
//                  UTF-16, 512 units with terminator ("" for none)
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/history/EditHistory.h"

constexpr size_t kStatusPathUnits = 512;
constexpr size_t kStatusMaxPages = 256;
constexpr size_t kStatusMaxSteps = 256;

// One page as the writer sees it.
struct StatusPageRef {
    std::string swapPath;
    const std::vector<HistoryStep>* steps = nullptr;
    int current = -1;        // the step the page shows; -1: the last
    std::string masksPath{};  // the page's saved masks ("" for none)
};

// One page as read back.
struct StatusPage {
    std::string swapPath;
    std::vector<HistoryStep> steps;
    int current = -1;        // an index into steps, or -1 for the last
    std::string masksPath;
};

class CrashStatusFile {
public:
    CrashStatusFile() = default;
    // Releases this run's lock; the status file itself is removed by Remove().
    ~CrashStatusFile();
    CrashStatusFile(const CrashStatusFile&) = delete;
    CrashStatusFile& operator=(const CrashStatusFile&) = delete;

    // The file's bytes for these pages.  A page whose swap path does not fit
    // its field, or that has no steps, is left out (never cut); a history of
    // more than 256 steps keeps the last ones from a whole-document step on.
    // Empty when no page is left.
    static std::vector<uint8_t> Encode(const std::vector<StatusPageRef>& pages);
    // The pages of a file's bytes, as far as they can be read: a page count
    // outside 1..256 gives none, a step count outside 1..256 or a cut record
    // ends the list.  A path without its terminator is refused (that page is
    // skipped).
    static std::vector<StatusPage> Decode(std::span<const uint8_t> bytes);
    // True when path names a regular file of this user, not a link, directly
    // inside folder (the folder that held the status file).
    static bool IsOwnSwapFile(const std::string& path, const std::string& folder);

    // Replaces this run's file with these pages (forming its name and taking
    // its lock on first use); no page removes the file.  Files declined at
    // start are removed the first time this run writes its own.  true when
    // the file now says what the pages are.
    bool Write(const std::vector<StatusPageRef>& pages);
    // Deletes this run's file (at a normal end, or when no page is left).
    void Remove();
    // This run's file; "" until the first write.
    const std::string& Path() const { return path_; }

    // A file left by a run that is gone, locked by us while we offer it.
    struct LeftBehind {
        std::string path;
        std::string lockPath;
        int lockFd = -1;
        std::vector<StatusPage> pages;
    };
    // Claims every left-behind file of the folder (never this run's, never
    // one whose instance still runs) and reads its pages.
    std::vector<LeftBehind> ClaimLeftBehind(const std::string& folder);
    // The user declined: the files stay for the next start, and go when this
    // run writes its own.
    void Decline(std::vector<LeftBehind>& files);
    // Some pages of a claimed file could not be rebuilt: the file is
    // rewritten to name only them and left, unlocked, for the next start;
    // it is taken out of files.  false when it could not be rewritten (it
    // then stays as it was, for the next start too).
    static bool KeepForNextStart(std::vector<LeftBehind>& files, size_t index, const std::vector<StatusPage>& pages);
    // Rebuilt (or not to be rebuilt): the files and their locks are deleted.
    static void Finish(std::vector<LeftBehind>& files);
    // The swap and saved-masks files that the left-behind files of the
    // folder name (for the sweep of stale temporary files, which must keep
    // them).
    static std::set<std::string> SwapFilesOnOffer(const std::string& folder);
    // The start-up sweep: stale temporary files go from the private folder
    // and from this user's earlier fresh folders, each keeping the swap
    // files its own left-behind files still offer.  Returns the number deleted.
    static int SweepStaleTempFiles();

private:
    bool FormPath();

    std::string path_;
    std::string lockPath_;
    int lockFd_ = -1;
    std::vector<std::string> declined_;
    std::vector<uint8_t> written_;  // what the file holds now
};
