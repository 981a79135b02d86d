#include "ui/text/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/edition/Edition.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "ui/skin/CUIResource.h"

namespace {

constexpr std::u16string_view kMarker = u"[StringTab]";
constexpr std::u16string_view kErrInitKey = u"errinit";
constexpr char16_t kErrInitText[] = u"Error init string";
// A language or resource file larger than this is refused.
constexpr uint64_t kMaxTableFileBytes = 16u << 20;

std::mutex g_reporterLock;
ParseErrorReporter g_reporter;

void ReportParseError(std::u16string_view line)
{
    std::u16string message = u"Error in parse string resource:'";
    message.append(line);
    message.push_back(u'\'');
    ParseErrorReporter reporter;
    {
        std::lock_guard<std::mutex> lock(g_reporterLock);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(message);
    } else {
        std::fprintf(stderr, "%s\n", ToUtf8(message).c_str());
    }
}

}  // namespace

int CompareKeys(std::u16string_view a, std::u16string_view b)
{
    // char16_t is unsigned, so this is the ordinal order of the code units.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareStringEntries(const StringEntry& a, const StringEntry& b)
{
    return CompareKeys(a.key, b.key);
}

size_t ReadTextLine(std::u16string_view text, size_t pos, std::u16string& line)
{
    line.clear();
    if (pos >= text.size()) return std::u16string_view::npos;
    size_t end = pos;
    while (end < text.size() && end - pos < kMaxTextLine && text[end] != u'\r' && text[end] != u'\n') ++end;
    line.assign(text.substr(pos, end - pos));
    while (end < text.size() && (text[end] == u'\r' || text[end] == u'\n')) ++end;
    return end;
}

void AssignString(std::u16string& target, const char16_t* text)
{
    if (text) {
        target.assign(text);
    } else {
        target.clear();
    }
}

ptrdiff_t StringTable::Find(std::u16string_view key) const
{
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = CompareKeys(entries_[mid]->key, key);
        if (c == 0) return static_cast<ptrdiff_t>(mid);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

const char16_t* StringTable::Lookup(std::u16string_view key)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    ptrdiff_t i = Find(key);
    if (i < 0) return key == kErrInitKey ? kErrInitText : nullptr;
    entries_[i]->used = 1;
    return entries_[i]->value.c_str();
}

std::u16string_view StringTable::Text(std::u16string_view key)
{
    const char16_t* text = Lookup(key);
    return text ? std::u16string_view(text) : std::u16string_view();
}

int StringTable::Contains(std::u16string_view key) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return Find(key) >= 0 ? 1 : 0;
}

std::u16string WithProgramName(std::u16string_view value)
{
    std::u16string out(value);
    const std::u16string_view name = CurrentEdition().ProgramName();
    for (size_t at = out.find(kProgramNameToken); at != std::u16string::npos;
         at = out.find(kProgramNameToken, at + name.size()))
        out.replace(at, kProgramNameToken.size(), name);
    return out;
}

void StringTable::Add(std::u16string_view key, std::u16string_view value)
{
    auto entry = std::make_unique<StringEntry>();
    entry->key.assign(key);
    entry->value = WithProgramName(value);
    std::lock_guard<std::recursive_mutex> g(lock_);
    entries_.push_back(std::move(entry));
}

void StringTable::Sort()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return CompareStringEntries(*a, *b) < 0; });
}

int StringTable::ReplaceValue(std::u16string_view key, std::u16string_view value)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    ptrdiff_t i = Find(key);
    if (i < 0) return 0;
    // Duplicates sit next to each other in the sorted table.
    while (i > 0 && entries_[i - 1]->key == key) --i;
    for (size_t j = static_cast<size_t>(i); j < entries_.size() && entries_[j]->key == key; ++j) {
        // A new entry takes the place: the old one, whose text a reader may
        // hold (a short text lives inside the entry itself), stays as it was.
        auto fresh = std::make_unique<StringEntry>(*entries_[j]);
        fresh->value = WithProgramName(value);
        retired_.push_back(std::move(entries_[j]));
        entries_[j] = std::move(fresh);
    }
    return 1;
}

int StringTable::ParseEntryLine(std::u16string_view line)
{
    if (line.empty() || line[0] != u'"') return 0;
    // 1. The key runs to the first double quote or equals sign.
    size_t keyEnd = line.find_first_of(u"\"=", 1);
    if (keyEnd == std::u16string_view::npos) return 0;
    // 2. The key's end mark is followed by an equals sign and a double quote.
    if (keyEnd + 2 >= line.size() || line[keyEnd + 1] != u'=' || line[keyEnd + 2] != u'"') return 0;
    // 3. The value runs to the last double quote of the line.
    size_t valueStart = keyEnd + 3;
    size_t lastQuote = line.rfind(u'"');
    // 4. It holds at least one character.
    if (lastQuote == std::u16string_view::npos || lastQuote <= valueStart) return 0;
    Add(line.substr(1, keyEnd - 1), line.substr(valueStart, lastQuote - valueStart));
    return 1;
}

int StringTable::ParseStringTabText(std::u16string_view text)
{
    size_t marker = text.find(kMarker);
    if (marker == std::u16string_view::npos) return 0;
    // Parsing resumes right after the marker; the end of its line reads as an
    // empty line, so a file with LF line ends loses nothing.
    size_t pos = marker + kMarker.size();
    std::u16string line;
    line.reserve(kMaxTextLine);
    while ((pos = ReadTextLine(text, pos, line)) != std::u16string_view::npos) {
        if (line.size() <= 7 || line[0] != u'"') continue;
        if (!ParseEntryLine(line)) {
            ReportParseError(line);
            return 0;
        }
    }
    return 1;
}

int StringTable::ParseStringTab(std::u16string_view path)
{
    if (path.empty()) return ParseStringTabText(UIResource().ResourceText());
    auto bytes = fsys::ReadFileBytes(ToUtf8(path), kMaxTableFileBytes);
    if (!bytes) return 0;
    std::u16string text(bytes->size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
    }
    return ParseStringTabText(text);
}

void StringTable::Clear()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    entries_.clear();
    entries_.shrink_to_fit();
    retired_.clear();
    retired_.shrink_to_fit();
}

void ClearTextTable(StringTable& table)
{
    table.Clear();
}

void SetParseErrorReporter(ParseErrorReporter reporter)
{
    std::lock_guard<std::mutex> lock(g_reporterLock);
    g_reporter = std::move(reporter);
}
