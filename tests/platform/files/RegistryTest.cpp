/*
 * Tests the settings store through its 16-bit string interface, with the user's and the machine's
 * files placed in a scratch directory. Writes go to the user's file only, while the last argument
 * of a read picks the store: 1 for the user's, 0 for the machine's. Besides plain round trips, the
 * tests feed in damaged, oversized and awkward text, and check that a store which cannot be read
 * is renamed aside before a new one is written.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"

#include <algorithm>
#include <vector>

using namespace testsupport;

namespace {

// Each test gets a new fixture and so two stores that do not exist yet. The "user" folder is
// missing as well, so the first write has to create it unless the test does.
struct RegistryTest : ::testing::Test {
    void SetUp() override
    {
        registry::SetStorePathsForTesting(dir.File("user/registry.ini"), dir.File("machine.ini"));
    }
    ScopedTempDir dir;
};

TEST_F(RegistryTest, MissingValuesGiveTheDefaults)
{
    EXPECT_EQ(ReadRegistryDword(u"Album", u"ViewMode", 3, 1), 3u);
    char16_t out[16] = {};
    // A missing text returns 0 and still fills the buffer with the default; a stored one returns
    // 1.
    EXPECT_EQ(ReadRegistryString(u"TextTool", u"Font", u"Sans", out, 16, 1), 0);
    EXPECT_EQ(std::u16string(out), u"Sans");
}

TEST_F(RegistryTest, WritesGoToTheUserStoreAndReadBack)
{
    ASSERT_EQ(WriteRegistryDword(u"Album", u"Sort", 2), 1);
    ASSERT_EQ(WriteRegistryDword(u"Album", u"ViewMode", 0xFFFFFFFFu), 1);
    ASSERT_EQ(WriteRegistryString(u"Program", u"Language", u"Fran\u00e7ais"), 1);
    // The backslash, line break, brackets and equals sign all mean something in the file, so they
    // must be escaped on writing or the value would split into other lines.
    ASSERT_EQ(WriteRegistryString(u"Last Path", u"SaveJPG", u"/home/a\\b\n[x]=y"), 1);
    EXPECT_EQ(ReadRegistryDword(u"Album", u"Sort", 0, 1), 2u);
    EXPECT_EQ(ReadRegistryDword(u"Album", u"ViewMode", 3, 1), 0xFFFFFFFFu);
    char16_t out[64] = {};
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, out, 64, 1), 1);
    EXPECT_EQ(std::u16string(out), u"Fran\u00e7ais");
    EXPECT_EQ(ReadRegistryString(u"Last Path", u"SaveJPG", nullptr, out, 64, 1), 1);
    EXPECT_EQ(std::u16string(out), u"/home/a\\b\n[x]=y");
    // A value of the other type gives the default.
    EXPECT_EQ(ReadRegistryDword(u"Program", u"Language", 7, 1), 7u);
    // The user's value is not the machine's.
    EXPECT_EQ(ReadRegistryDword(u"Album", u"Sort", 9, 0), 9u);
}

TEST_F(RegistryTest, MachineStoreIsReadOnlyAndSeparate)
{
    // Shows the file's form: a section line, then name=type:value, with sz for text and dword for
    // numbers. The text holds a colon of its own, so only the first one separates.
    const std::string machine = "[Version]\nHelp=sz:https://example.org/help\n[Program]\nAllowUpgrade=dword:0\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("machine.ini"), machine.data(), machine.size()));
    char16_t out[64] = {};
    EXPECT_EQ(ReadRegistryString(u"Version", u"Help", u"x", out, 64, 0), 1);
    EXPECT_EQ(std::u16string(out), u"https://example.org/help");
    EXPECT_EQ(ReadRegistryString(u"Version", u"Help", u"x", out, 64, 1), 0);
    EXPECT_EQ(std::u16string(out), u"x");
}

TEST_F(RegistryTest, LongAndHostileTextsAreCutSafely)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    // Packs several bad lines together: text before any section, a number beyond 32 bits, an
    // overlong value, a line with no equals sign and one with no name. None may stop the good
    // lines from being read.
    const std::string hostile = "junk\n[Program]\nAnimation=dword:99999999999\nLanguage=sz:" +
                                std::string(3000, 'a') + "\nnoequals\n=empty\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("user/registry.ini"), hostile.data(), hostile.size()));
    EXPECT_EQ(ReadRegistryDword(u"Program", u"Animation", 1, 1), 1u) << "out of range: the default";
    char16_t out[8] = {};
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, out, 8, 1), 1);
    // The buffer's 8 units hold five letters, two dots that mark the cut, and the terminator.
    EXPECT_EQ(std::u16string(out), u"aaaaa..");
    // Writing keeps the other values.
    ASSERT_EQ(WriteRegistryDword(u"Program", u"Animation", 0), 1);
    EXPECT_EQ(ReadRegistryDword(u"Program", u"Animation", 1, 1), 0u);
    char16_t big[1024] = {};
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, big, 1024, 1), 1);
    // The buffer has room for more, so the cut is the store's own: 1,024 bytes are 512 units, less
    // one for the terminator.
    EXPECT_EQ(std::u16string(big).size(), 511u) << "a stored text holds at most 1,024 bytes";
    // A "]" would end the section line early and a "=" would end the name, so both are refused
    // with 0.
    EXPECT_EQ(WriteRegistryDword(u"Bad]Section", u"x", 1), 0);
    EXPECT_EQ(WriteRegistryDword(u"Program", u"a=b", 1), 0);
}

TEST_F(RegistryTest, UnreadableStoreIsKeptAsideNotWrittenOver)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    // Over the 4 MiB a store may have: it cannot be read.
    std::string big = "[Program]\nLanguage=sz:Deutsch\n";
    // Filler lines bring the file to 5 MiB. Each name carries the length so far, which makes it
    // unique.
    big += "[Filler]\n";
    while (big.size() < (5u << 20)) big += "Line" + std::to_string(big.size()) + "=dword:1\n";
    const std::string path = dir.File("user/registry.ini");
    ASSERT_TRUE(fsys::WriteFileBytes(path, big.data(), big.size()));
    std::vector<std::u16string> heard;
    // The sink holds a reference to a local vector, so it is cleared at the end of the test before
    // the vector goes.
    registry::SetProblemSink([&heard](std::u16string_view m) { heard.emplace_back(m); });
    // Reading gives the defaults and changes nothing.
    char16_t out[32] = {};
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", u"English", out, 32, 1), 0);
    EXPECT_EQ(std::u16string(out), u"English");
    EXPECT_TRUE(heard.empty());
    // A write keeps the old bytes aside, byte for byte, and says so.
    ASSERT_EQ(WriteRegistryDword(u"Album", u"Sort", 2), 1);
    // The explicit limit of 8 MiB leaves room for the 5 MiB copy.
    const auto aside = fsys::ReadFileBytes(path + ".bad", 8u << 20);
    ASSERT_TRUE(aside);
    EXPECT_TRUE(std::equal(aside->begin(), aside->end(), big.begin(), big.end()));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find(u"registry.ini.bad"), std::u16string::npos);
    EXPECT_EQ(ReadRegistryDword(u"Album", u"Sort", 0, 1), 2u);
    // The start-up check moves an unreadable store aside too.
    ASSERT_TRUE(fsys::WriteFileBytes(path, big.data(), big.size()));
    // False means the store was unreadable and has been moved away. The next call finds no file at
    // all, and that counts as fine.
    EXPECT_FALSE(registry::CheckUserStore());
    EXPECT_FALSE(fsys::Exists(path));
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_TRUE(registry::CheckUserStore());
    registry::SetProblemSink({});
}

TEST_F(RegistryTest, EveryUnreadableStoreKeepsItsOwnNumberedCopy)
{
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    const std::string path = dir.File("user/registry.ini");
    std::vector<std::u16string> heard;
    registry::SetProblemSink([&heard](std::u16string_view m) { heard.emplace_back(m); });
    // Three damaged stores in turn, each of its own bytes.
    std::vector<std::string> stores;
    // Each round overwrites the small store left by the round before, and its write then has to
    // move the big one aside. The mark makes the three differ, so a copy under the wrong number
    // would show.
    for (char mark : {'a', 'b', 'c'}) {
        std::string big = std::string("[Mark]\nWhich=sz:") + mark + "\n[Filler]\n";
        while (big.size() < (5u << 20)) big += "Line" + std::to_string(big.size()) + "=dword:1\n";
        ASSERT_TRUE(fsys::WriteFileBytes(path, big.data(), big.size()));
        stores.push_back(big);
        ASSERT_EQ(WriteRegistryDword(u"Album", u"Sort", 2), 1);
    }
    const std::string names[] = {"registry.ini.bad", "registry.ini.bad.2", "registry.ini.bad.3"};
    ASSERT_EQ(heard.size(), 3u) << "each copy said once";
    for (size_t i = 0; i < 3; ++i) {
        const auto aside = fsys::ReadFileBytes(dir.File("user/" + names[i]), 8u << 20);
        ASSERT_TRUE(aside) << names[i];
        EXPECT_TRUE(std::equal(aside->begin(), aside->end(), stores[i].begin(), stores[i].end())) << names[i];
        // The added space matters: "registry.ini.bad" is also the start of "registry.ini.bad.2",
        // so without it the first name would match a message about a later copy.
        EXPECT_NE(heard[i].find(FromUtf8(names[i]) + u" "), std::u16string::npos) << ToUtf8(heard[i]);
    }
    EXPECT_EQ(ReadRegistryDword(u"Album", u"Sort", 0, 1), 2u);
    registry::SetProblemSink({});
}

TEST_F(RegistryTest, NamesThatLookLikeCommentsOrSectionsReadBack)
{
    // Unescaped, the first characters would make the line a comment, a section or an escape. The
    // value written after each one shows that its neighbour in the section is still found.
    for (const char16_t* name : {u"#hash", u";semi", u"[bracket]", u"\\back", u"plain"}) {
        ASSERT_EQ(WriteRegistryDword(u"Names", name, 41), 1) << ToUtf8(name);
        ASSERT_EQ(WriteRegistryDword(u"Names", u"after", 42), 1);
        EXPECT_EQ(ReadRegistryDword(u"Names", name, 0, 1), 41u) << ToUtf8(name);
        EXPECT_EQ(ReadRegistryDword(u"Names", u"after", 0, 1), 42u) << ToUtf8(name);
    }
}

TEST_F(RegistryTest, ValuesHaveASizeCap)
{
    ASSERT_EQ(WriteRegistryString(u"Program", u"Language", u"English"), 1);
    // A refused write returns 0 and leaves the stored value as it was, as the read below shows. An
    // overlong name is refused in the same way.
    EXPECT_EQ(WriteRegistryString(u"Program", u"Language", std::u16string(100000, u'x')), 0);
    EXPECT_EQ(WriteRegistryString(u"Program", std::u16string(1000, u'n'), u"v"), 0);
    char16_t out[32] = {};
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, out, 32, 1), 1);
    EXPECT_EQ(std::u16string(out), u"English");
    EXPECT_EQ(WriteRegistryString(u"Program", u"Last", std::u16string(2000, u'p')), 1);
}

}  // namespace
