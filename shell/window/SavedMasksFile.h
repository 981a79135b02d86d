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
// (the selection is compared by its contents, since tools change it in
// place).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

class CBVDoc;

class SavedMasksFile {
public:
    SavedMasksFile() = default;
    SavedMasksFile(const SavedMasksFile&) = delete;
    SavedMasksFile& operator=(const SavedMasksFile&) = delete;
    SavedMasksFile(SavedMasksFile&&) = default;
    SavedMasksFile& operator=(SavedMasksFile&&) = default;

    // Brings the file up to the document's saved masks and selection: the
    // first of them create it exclusively in the private folder; a document
    // with neither removes it.  true when the file (or its absence) says
    // what the document holds.
    bool Update(const CBVDoc& doc);
    // The file's path; "" while the page has no saved masks or selection.
    const std::string& Path() const { return path_; }
    // Removes the file (the page closed, or the program ends normally).
    void Remove();
    // From now on the file outlives this object (the next start reads it).
    void Keep() { kept_ = true; }
    ~SavedMasksFile();

    // Appends the masks a file holds to the document's own (each checked
    // as when read from any document file), and gives a document without a
    // selection the file's, when it has the document's canvas size
    // (*selection says whether it did).  The number of masks added; 0 for a
    // file that cannot be read, when nothing changes.
    static int Restore(const std::string& path, CBVDoc& doc, bool* selection = nullptr);

private:
    // Each saved mask (immutable once saved: its block names its contents),
    // then the selection (width, height and a digest of its bytes) when there
    // is one.
    using Signature = std::vector<std::tuple<std::u16string, int32_t, int32_t, int32_t, int32_t, const void*, uint64_t>>;
    static Signature SignatureOf(const CBVDoc& doc);

    std::string path_;
    Signature written_;
    bool kept_ = false;
};
