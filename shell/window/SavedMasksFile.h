#pragma once
// The saved masks and the selection of one editor page, kept in a file of
// their own in the private temporary folder while the page is open.
// Neither is a history step, so the history's swap file does not hold
// them: a run that ends abruptly gives them back from here (the
// crash-recovery file names the file beside the page's swap file).
//
// The file is the internal document form of a document without layers that
// holds only the saved masks and the selection: written whole to a new file
// renamed over the old one, and only when they changed since the last write
// (compared by their contents, since tools change them in place).
//
// The caller's thread only takes the bytes (copies of the selection and the
// saved masks); packing and writing run on the file's own writer thread, and
// a newer request replaces one still waiting.
// Finish, Keep, Remove and the destructor wait for the writer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class CBVDoc;
struct SavedMask;

class SavedMasksFile {
public:
    // How long the exit, Keep and Remove wait for a running write.
    static constexpr int kFinishBoundMs = 10000;

    SavedMasksFile();
    SavedMasksFile(const SavedMasksFile&) = delete;
    SavedMasksFile& operator=(const SavedMasksFile&) = delete;
    SavedMasksFile(SavedMasksFile&&) noexcept;
    SavedMasksFile& operator=(SavedMasksFile&&) noexcept;

    // Brings the file up to the document's saved masks and selection: the
    // first of them create it exclusively in the private folder (at once, so
    // Path names it); the bytes follow on the writer thread.  A document with
    // neither removes the file.  false when the bytes could not be taken, or
    // the previous write failed (this call writes again).
    bool Update(const CBVDoc& doc);
    // Waits up to boundMs for the writer to finish what it was given (a
    // negative bound: without limit).  true when nothing is left to write;
    // false when a write failed or the bound passed.
    bool Finish(int boundMs = -1);
    // true while a write is waiting or running.
    bool Writing() const;
    // The file's path; "" while the page has no saved masks or selection.
    const std::string& Path() const { return path_; }
    // Removes the file (the page closed, or the program ends normally),
    // after the write in progress (within kFinishBoundMs; a longer one
    // removes it when it ends).
    void Remove();
    // From now on the file outlives this object (the next start reads it):
    // the pending write is finished first.
    void Keep();
    ~SavedMasksFile();

    // Appends the masks a file holds to the document's own (each checked
    // as when read from any document file), and gives a document without a
    // selection the file's, when it has the document's canvas size
    // (*selection says whether it did).  The number of masks added; 0 for a
    // file that cannot be read, when nothing changes.
    static int Restore(const std::string& path, CBVDoc& doc, bool* selection = nullptr);

    // Runs on the writer thread before each write, so a test can see the
    // caller return while the write waits (empty: no hold).  For every file.
    static void HoldWritesForTesting(std::function<void()> hold);

private:
    // Each saved mask, then the selection when there is one: name, place,
    // size, whether it has pixels and a digest of its bytes.  The bytes are
    // compared, not the buffer: a mask refilled in place ("Lastarea" kept
    // again while the selection stays) can get back the same block.
    using Signature = std::vector<std::tuple<std::u16string, int32_t, int32_t, int32_t, int32_t, bool, uint64_t>>;
    static Signature SignatureOf(const CBVDoc& doc);
    // Removes the file, waiting up to boundMs for a running write first.
    void Drop(int boundMs);

    struct Job;
    struct Writer;
    std::shared_ptr<Writer> writer_;
    std::string path_;
    Signature written_;
    bool kept_ = false;
};
