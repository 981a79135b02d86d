#pragma once
// The UI text table (safe to use from any thread): every text the program shows is looked up by a short,
// case-sensitive key ("hisopen", "Cannotopenfile").  The table is filled from
// the "[StringTab]" section of "basic/resource.txt" (UTF-16LE), can be
// overridden key by key by a language file and extended at run time.
//
// Format of a [StringTab] text: everything before the first "[StringTab]" is
// ignored; after it every line is examined.  A line longer than 7 characters
// that starts with a double quote is an entry:
//     "key"="value"
// The key ends at the first double quote or equals sign; the value runs to the
// last double quote of the line (inner quotes stay), must not be empty, and is
// taken literally (no escapes).  Other lines are ignored.  A line holds at most
// 1023 characters; the rest of a longer line is read as the next line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct StringEntry {
    std::u16string key;
    std::u16string value;
    uint8_t used = 0;  // set by StringTable::Lookup on each hit
};

// Ordinal, case-sensitive comparison of the keys (unsigned 16-bit units):
// negative, zero or positive.
int CompareStringEntries(const StringEntry& a, const StringEntry& b);
int CompareKeys(std::u16string_view a, std::u16string_view b);

// Longest line of a [StringTab] text, in UTF-16 units.
constexpr size_t kMaxTextLine = 1023;

// Copies the line starting at `pos` (at most kMaxTextLine units, ending at CR,
// LF or the end of the text) into `line` and returns the position of the next
// line, after every CR and LF that follows.  Returns npos (and leaves `line`
// empty) when `pos` is at or past the end of the text.
size_t ReadTextLine(std::u16string_view text, size_t pos, std::u16string& line);

// Texts name the program by this token ("About {program}"); the table puts
// the installed edition's program name in its place as each text is added
// or replaced, so one set of text files serves both programs.
inline constexpr std::u16string_view kProgramNameToken = u"{program}";
std::u16string WithProgramName(std::u16string_view value);

// Replaces an owned string; a null text leaves it empty.
void AssignString(std::u16string& target, const char16_t* text);

class StringTable {
public:
    StringTable() = default;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The value of `key`, or null.  A miss on "errinit" gives the fixed text
    // "Error init string" (what start-up failures show before the table is
    // filled).  The table must be sorted.  The pointer stays valid until the
    // table is cleared (a replaced value is kept until then).
    const char16_t* Lookup(std::u16string_view key);
    // Like Lookup, as a view; "" for a missing key.
    std::u16string_view Text(std::u16string_view key);
    // 1 when the key is in the (sorted) table, else 0.  Marks nothing.
    int Contains(std::u16string_view key) const;
    // Appends a copy of key and value (used flag 0).  No duplicate check and
    // no sorting: call Sort() before the next lookup.
    void Add(std::u16string_view key, std::u16string_view value);
    // Sorts ascending with CompareStringEntries (stable: of duplicate keys the
    // first added comes first).
    void Sort();
    // Replaces the value of an existing key (every entry with that key); the
    // old value stays allocated until the table is cleared, so texts handed
    // out by Lookup never dangle.  1 when the key was found, else 0.
    int ReplaceValue(std::u16string_view key, std::u16string_view value);

    // Adds the entries of a [StringTab] text.  With a path, reads that UTF-16LE
    // file (a language file); with an empty path, parses the "resource.txt"
    // text held by CUIResource.  1 at the end of the text; 0 when the file
    // cannot be read, the marker is missing, or a line is malformed (after
    // reporting it; entries before the bad line stay).
    int ParseStringTab(std::u16string_view path = {});
    // Same, on a text already in memory.
    int ParseStringTabText(std::u16string_view text);
    // Parses one entry line and adds it; 0 when malformed.
    int ParseEntryLine(std::u16string_view line);

    // Frees every entry.
    void Clear();

    size_t Size() const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return entries_.size();
    }
    const StringEntry& Entry(size_t i) const
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return *entries_[i];
    }

private:
    // Index of an entry with this key, or -1.
    ptrdiff_t Find(std::u16string_view key) const;

    std::vector<std::unique_ptr<StringEntry>> entries_;
    std::vector<std::unique_ptr<StringEntry>> retired_;  // replaced entries, kept until Clear
    // Lookups come from any thread (workers format their texts too); every
    // reader and writer of the entries and their used flags holds it.
    mutable std::recursive_mutex lock_;
};

// Frees every entry of the table and releases its storage.
void ClearTextTable(StringTable& table);

// Where the message for a malformed line goes: the text
// "Error in parse string resource:'<line>'".  The default writes it to the
// standard error stream; the window layer installs the system message box.
using ParseErrorReporter = std::function<void(std::u16string_view message)>;
void SetParseErrorReporter(ParseErrorReporter reporter);
