/*
 * Checks the table of interface texts from raw lines up to lookups by several threads. Text is
 * split into lines, entries after the [StringTab] marker are added in file order, and Sort then
 * prepares the table for Lookup's binary search. That order matters: tests that look up their own
 * entries sort first. Malformed lines go to a process-wide reporter, which a small capture object
 * borrows for the length of a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "ui/text/StringTable.h"

namespace stringtabletest {

namespace {

std::u16string U(const std::string& s) { return FromUtf8(s); }

// Collects the malformed-line messages instead of printing them.
struct ReporterCapture {
    std::vector<std::u16string> messages;
    // The reporter keeps a pointer to this object, so the object has to stay in place while
    // installed. Each message is copied, as the view is not kept beyond the call.
    ReporterCapture()
    {
        SetParseErrorReporter([this](std::u16string_view m) { messages.emplace_back(m); });
    }
    // Passing nullptr takes the reporter out before messages is destroyed; otherwise a later parse
    // error would write to a dead object.
    ~ReporterCapture() { SetParseErrorReporter(nullptr); }
};

// Writes a UTF-16LE file.
void WriteUtf16(const std::string& path, const std::u16string& text)
{
    // Each code unit goes out low byte first. No byte order mark is added, so a caller that wants
    // one puts U+FEFF at the start of the text.
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // An ASSERT in a helper leaves just the helper; the calling test carries on after a failed
    // write.
    ASSERT_TRUE(fsys::WriteFileBytes(path, bytes));
}

TEST(ReadTextLine, SplitsOnCrLfSkipsBlankLinesAndCutsLongLines)
{
    // The 1500 characters come back as 1023 and then 477: the cut loses nothing, and the rest is
    // returned as a line of its own.
    std::u16string longLine(1500, u'x');
    std::u16string text = u"one\r\n\r\n\ntwo\n" + longLine;
    std::vector<std::u16string> lines;
    std::u16string line;
    size_t pos = 0;
    while ((pos = ReadTextLine(text, pos, line)) != std::u16string_view::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], u"one");
    EXPECT_EQ(lines[1], u"two");
    EXPECT_EQ(lines[2].size(), 1023u);
    EXPECT_EQ(lines[3].size(), 477u);
}

struct ParseCase {
    const char* name;
    std::string body;     // what follows the marker line
    // 1 when parsing reached the end, 0 when a malformed line stopped it.
    int result;
    std::vector<std::pair<std::string, std::string>> entries;  // expected, in file order
    // Whether at least one message is expected; lines that are merely skipped produce none.
    bool reported;
};

// GoogleTest finds this overload by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseStringTabTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStringTabTest, Parses)
{
    const ParseCase& c = GetParam();
    ReporterCapture capture;
    StringTable table;
    // The text before the marker holds a well-formed entry on purpose: it must not reach the
    // table.
    EXPECT_EQ(table.ParseStringTabText(U("\xEF\xBB\xBFjunk \"a\"=\"b\" before\r\n[StringTab]\r\n" + c.body)), c.result);
    // The size has to match before the loop indexes the table, hence ASSERT.
    ASSERT_EQ(table.Size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(ToUtf8(table.Entry(i).key), c.entries[i].first);
        EXPECT_EQ(ToUtf8(table.Entry(i).value), c.entries[i].second);
    }
    EXPECT_EQ(!capture.messages.empty(), c.reported);
}

// A line of seven characters such as "a"="b" is skipped silently; eight are enough for an entry. A
// value runs to the last quote on its line, so inner quotes stay and trailing text is dropped. A
// malformed line ends the parse: "good" before it is kept, "later" after it is never read.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseStringTabTest,
    ::testing::Values(
        ParseCase{"Simple", "\"title\"=\"Brisvane\"\r\n", 1, {{"title", "Brisvane"}}, false},
        ParseCase{"SevenCharsIgnored", "\"a\"=\"b\"\r\n\"ab\"=\"c\"\r\n", 1, {{"ab", "c"}}, false},
        ParseCase{"CommentsAndHeadings", "; comment\r\n[Other]\r\n  \"x\"=\"indented\"\r\n\"k1\"=\"v1\"", 1,
                  {{"k1", "v1"}}, false},
        ParseCase{"InnerQuotesKept", "\"q\"=\"say \"hi\" now\" trailing\r\n", 1, {{"q", "say \"hi\" now"}}, false},
        ParseCase{"BackslashLiteral", "\"esc\"=\"a\\nb\\\\c\"\r\n", 1, {{"esc", "a\\nb\\\\c"}}, false},
        ParseCase{"LfOnlyLineEnds", "\"k1\"=\"v1\"\n\"k2\"=\"v2\"\n", 1, {{"k1", "v1"}, {"k2", "v2"}}, false},
        ParseCase{"Utf8Value", "\"caf\"=\"Caf\xC3\xA9 \xE6\x97\xA5\"\r\n", 1, {{"caf", "Caf\xC3\xA9 \xE6\x97\xA5"}}, false},
        ParseCase{"DuplicatesKept", "\"dup\"=\"one\"\r\n\"dup\"=\"two\"\r\n", 1, {{"dup", "one"}, {"dup", "two"}},
                  false},
        ParseCase{"EmptyValueMalformed", "\"good\"=\"1\"\r\n\"empty\"=\"\"\r\n\"later\"=\"2\"\r\n", 0, {{"good", "1"}},
                  true},
        ParseCase{"NoEqualsMalformed", "\"key\" \"value\"\r\n", 0, {}, true},
        ParseCase{"KeyEndsAtEqualsMalformed", "\"key=\"value\"\r\n", 0, {}, true},
        ParseCase{"NoClosingQuoteMalformed", "\"key\"=\"value\r\n", 0, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringTable, MissingMarkerFails)
{
    StringTable table;
    EXPECT_EQ(table.ParseStringTabText(u"\"title\"=\"Brisvane\"\r\n"), 0);
    EXPECT_EQ(table.Size(), 0u);
}

// An empty table is still a success once the marker is found, unlike a text without the marker.
TEST(StringTable, MarkerAtVeryEndParsesNothing)
{
    StringTable table;
    EXPECT_EQ(table.ParseStringTabText(u"[StringTab]"), 1);
    EXPECT_EQ(table.Size(), 0u);
}

TEST(StringTable, LongLineIsCutAndItsRestReadAsNextLine)
{
    // A 1500-character entry line: the first 1023 characters have no closing
    // quote after the value's start, so they form a malformed line.
    ReporterCapture capture;
    // The closing quote is the last character, so it falls in the second piece, out of reach of
    // the first.
    std::u16string line = u"\"long\"=\"" + std::u16string(1490, u'v') + u"\"";
    StringTable table;
    EXPECT_EQ(table.ParseStringTabText(u"[StringTab]\r\n" + line), 0);
    ASSERT_EQ(capture.messages.size(), 1u);
    // rfind with position 0 tests for a prefix without searching further.
    EXPECT_EQ(capture.messages[0].rfind(u"Error in parse string resource:'\"long\"=\"", 0), 0u);
    // 1023 characters of the line are quoted in the message.
    EXPECT_EQ(capture.messages[0].size(), std::u16string(u"Error in parse string resource:''").size() + 1023);
}

TEST(StringTable, LookupSortedBinarySearchCaseSensitive)
{
    StringTable table;
    table.Add(u"title", u"lower");
    table.Add(u"Title", u"upper");
    table.Add(u"b", u"B text");
    table.Add(u"a", u"A text");
    // Order goes by character code, giving Title, a, b, title. Lookup relies on it.
    table.Sort();
    EXPECT_EQ(table.Entry(0).key, u"Title");  // capitals sort first
    EXPECT_EQ(std::u16string(table.Lookup(u"title")), u"lower");
    EXPECT_EQ(std::u16string(table.Lookup(u"Title")), u"upper");
    EXPECT_EQ(std::u16string(table.Lookup(u"a")), u"A text");
    // A missing key gives a null pointer from Lookup but an empty text from Text, so just the
    // first can tell a missing entry.
    EXPECT_EQ(table.Lookup(u"TITLE"), nullptr);
    EXPECT_EQ(table.Text(u"missing"), u"");
    EXPECT_EQ(table.Contains(u"b"), 1);
    EXPECT_EQ(table.Contains(u"c"), 0);
}

TEST(StringTable, UsedFlagSetOnlyByLookup)
{
    StringTable table;
    table.Add(u"k", u"v");
    table.Sort();
    // Contains leaves the used mark alone, so asking whether a key exists does not count as using
    // its text.
    EXPECT_EQ(table.Contains(u"k"), 1);
    EXPECT_EQ(table.Entry(0).used, 0);
    table.Lookup(u"k");
    EXPECT_EQ(table.Entry(0).used, 1);
}

TEST(StringTable, ErrInitHasFixedTextOnlyWhenMissing)
{
    // The fixed text is there even with nothing loaded, so a failed start can still be reported. A
    // loaded entry takes precedence, and other keys have no such fallback.
    StringTable empty;
    EXPECT_EQ(std::u16string(empty.Lookup(u"errinit")), u"Error init string");
    EXPECT_EQ(empty.Lookup(u"errmem"), nullptr);
    StringTable table;
    table.Add(u"errinit", u"Can not init application.");
    table.Sort();
    EXPECT_EQ(std::u16string(table.Lookup(u"errinit")), u"Can not init application.");
}

TEST(StringTable, ReplacedValueKeepsEarlierPointersValid)
{
    StringTable table;
    table.Add(u"k", u"first value");
    table.Sort();
    // Callers may hold on to a looked-up pointer, so replacing a value must leave the old
    // characters in place and unchanged.
    const char16_t* before = table.Lookup(u"k");
    EXPECT_EQ(table.ReplaceValue(u"k", u"second"), 1);
    EXPECT_EQ(std::u16string(before), u"first value");
    EXPECT_EQ(std::u16string(table.Lookup(u"k")), u"second");
    EXPECT_EQ(table.ReplaceValue(u"none", u"x"), 0);
}

// Workers look texts up while the UI thread replaces values and adds keys;
// run under ThreadSanitizer this shows any access without the table's lock.
TEST(StringTable, LookupIsSafeFromAnyThread)
{
    StringTable t;
    for (int i = 0; i < 64; ++i) t.Add(U("key" + std::to_string(i)), U("value" + std::to_string(i)));
    t.Sort();
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                for (int i = 0; i < 64; ++i) {
                    const char16_t* v = t.Lookup(U("key" + std::to_string(i)));
                    // Original and replaced values both start with v, so either counts as a hit; a
                    // null result is passed over.
                    if (v && v[0] == u'v') ++hits;
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        // The 200 rounds go over the 64 keys about three times, replacing values without adding
        // entries.
        t.ReplaceValue(U("key" + std::to_string(round % 64)), U("value again " + std::to_string(round)));
        t.Add(U("extra" + std::to_string(round)), u"x");
        t.Sort();
    }
    // The readers have looked up at least once while the table changed.
    EXPECT_TRUE(testsupport::WaitUntil("a reader's first lookup", [&] { return hits.load() > 0; }));
    // The wait above uses EXPECT so that a timeout still gets here: destroying a thread that has
    // not been joined would end the whole program.
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_GT(hits.load(), 0);
    for (int i = 0; i < 64; ++i) EXPECT_NE(t.Lookup(U("key" + std::to_string(i))), nullptr) << i;
    // 64 first keys plus one extra per round; the replacements leave the count as it was.
    EXPECT_EQ(t.Size(), 64u + 200u);
}

TEST(StringTable, ParsesLanguageFileAndRefusesMissingFile)
{
    testsupport::ScopedTempDir dir;
    std::string path = dir.File("lang.txt");
    // The leading U+FEFF becomes the bytes FF FE, the UTF-16LE mark, and the umlaut shows that the
    // text is decoded as UTF-16.
    WriteUtf16(path, u"\uFEFF[StringTab]\r\n\"hisopen\"=\"\u00D6ffnen\"\r\n");
    StringTable table;
    EXPECT_EQ(table.ParseStringTab(FromUtf8(path)), 1);
    table.Sort();
    EXPECT_EQ(table.Text(u"hisopen"), u"\u00D6ffnen");
    // A file that cannot be found returns 0, the same result as a malformed one.
    EXPECT_EQ(table.ParseStringTab(FromUtf8(dir.File("none.txt"))), 0);
}

TEST(StringTable, ClearEmptiesTable)
{
    StringTable table;
    table.Add(u"k", u"v");
    ClearTextTable(table);
    EXPECT_EQ(table.Size(), 0u);
}

}  // namespace

}  // namespace stringtabletest
