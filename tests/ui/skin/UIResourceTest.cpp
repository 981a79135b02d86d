/*
 * Checks how the resource object loads its texts, builds paths, switches the log and makes its
 * cursor, and how the generator script accepts or refuses a text source. The fixture gives each of
 * its tests a new CUIResource on the built program data, and the table is filled in two steps,
 * LoadResourceFile and then LoadStringTable. The log tests use the shared object from UIResource()
 * instead, because WriteLog takes no object. They end by clearing the table and updating the
 * switch, so that logging is off for whatever runs next.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/TextFormat.h"

namespace {

// A failed read gives an empty string, so the caller's check on the text fails instead of this
// helper.
std::string ReadText(const std::string& path)
{
    auto bytes = fsys::ReadFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Builds a resource object on the generated program data.
class UIResourceTest : public ::testing::Test {
protected:
    void SetUp() override { res.SetProgramFolder(FromUtf8(BV_APP_DATA_DIR)); }
    CUIResource res;
};

TEST_F(UIResourceTest, LoadsGeneratedTableWithBuiltIns)
{
    ASSERT_EQ(res.LoadResourceFile(), 1);
    EXPECT_GT(res.ResourceLength(), 0u);
    ASSERT_EQ(res.LoadStringTable(), 1);
    StringTable& t = res.Table();
    EXPECT_EQ(t.Text(u"title"), u"Brisvane");
    EXPECT_EQ(t.Text(u"errinit"), u"Can not init application.");
    EXPECT_EQ(t.Text(u"errmem"), u"Not enough memory.");
    // A logpath entry is what turns logging on in UpdateLogSwitch, so the shipped table must not
    // carry one.
    EXPECT_EQ(t.Contains(u"logpath"), 0);
    // The shipped table is sorted and has no duplicate key.
    for (size_t i = 1; i < t.Size(); ++i) EXPECT_LT(CompareStringEntries(t.Entry(i - 1), t.Entry(i)), 0);
}

TEST_F(UIResourceTest, ShippedFormatsAcceptTheirArguments)
{
    ASSERT_EQ(res.LoadResourceFile(), 1);
    ASSERT_EQ(res.LoadStringTable(), 1);
    StringTable& t = res.Table();
    // Each list gives the number and types of the arguments, such as three ints for
    // dlgUpdateRange. An edited text whose placeholders no longer fit them fails here.
    EXPECT_TRUE(FormatMatches(t.Text(u"pathnotfind"), {u"/x"}));
    EXPECT_TRUE(FormatMatches(t.Text(u"dlgUpdateRange"), {1, 2, 3}));
    EXPECT_TRUE(FormatMatches(t.Text(u"sliderInputTip"), {1.0, 2.0}));
    EXPECT_TRUE(FormatMatches(t.Text(u"newversionfind"), {1.2, u"notes"}));
    EXPECT_TRUE(FormatMatches(t.Text(u"LastModify"), {2024, 1, 2, 3, 4}));
}

TEST_F(UIResourceTest, InitializeFailsWithoutResourceFile)
{
    testsupport::ScopedTempDir dir;
    res.SetProgramFolder(FromUtf8(dir.Path()));
    EXPECT_EQ(res.Initialize(), 0);
    // The table still answers after the failed start: this text comes from no file and differs
    // from the shipped "Can not init application."
    EXPECT_EQ(std::u16string(res.Table().Lookup(u"errinit")), u"Error init string");
}

TEST_F(UIResourceTest, ProgramFolderAlwaysEndsInSlash)
{
    res.SetProgramFolder(u"/opt/brisvane");
    EXPECT_EQ(res.ProgramFolder(), u"/opt/brisvane/");
    EXPECT_EQ(res.Painter().GetBasicPath(u"x.png"), u"/opt/brisvane/basic/x.png");
    res.SetProgramFolder(u"/opt/b/");
    EXPECT_EQ(res.ProgramFolder(), u"/opt/b/");
}

TEST(WriteLog, LineFormatAndNewLogEveryRun)
{
    testsupport::ScopedTempDir dir;
    CUIResource& res = UIResource();
    res.SetLogFolder(dir.Path());
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("bv.log"), "old run\r\n", 9));
    res.Table().Add(u"logpath", u"bv.log");
    res.Table().Sort();
    // Turning the log on removes the old file but creates no new one; the first WriteLog does
    // that.
    res.UpdateLogSwitch();
    ASSERT_EQ(res.LogOn(), 1);
    EXPECT_EQ(res.LogPath(), dir.File("bv.log"));
    EXPECT_FALSE(fsys::Exists(dir.File("bv.log")));  // the previous run's log is gone
    EXPECT_EQ(WriteLog("Frame Created"), 1);
    EXPECT_EQ(WriteLog(std::string(5000, 'p').c_str()), 1);  // cut, never overflows
    std::string log = ReadText(dir.File("bv.log"));
    std::regex first("^-?\\d{8,} Frame Created\r\n");
    EXPECT_TRUE(std::regex_search(log, first)) << log.substr(0, 40);
    size_t second = log.find("\r\n") + 2;
    // The limit of 2047 bytes covers the whole line. With an eight-digit number, the space and the
    // line end take 3 more bytes, which leaves 2036 of the 5000 letters.
    EXPECT_EQ(log.size() - second, 2047u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    res.Table().Clear();
    res.UpdateLogSwitch();
    EXPECT_EQ(res.LogOn(), 0);
    EXPECT_EQ(WriteLog("ignored"), 0);
}

// The log's value names a file in the log folder, never a path elsewhere.
TEST(WriteLog, LogPathValueMustBeAPlainFileName)
{
    testsupport::ScopedTempDir dir;
    CUIResource& res = UIResource();
    res.SetLogFolder(dir.Path());
    for (const char16_t* value : {u"../escape.log", u"/tmp/abs.log", u"sub/x.log", u"..", u"a\\b.log"}) {
        // The previous value has to go first, or the table would hold logpath twice.
        res.Table().Clear();
        res.Table().Add(u"logpath", value);
        res.Table().Sort();
        res.UpdateLogSwitch();
        EXPECT_EQ(res.LogOn(), 0) << ToUtf8(value);
    }
    res.Table().Clear();
    res.UpdateLogSwitch();
}

TEST(AppCursor, OpenHandMatchesItsRows)
{
    CUIResource res;
    ASSERT_EQ(res.CreateAppCursor(), 1);
    const AppCursor* c = res.Cursor();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hotX, 15);
    EXPECT_EQ(c->hotY, 15);
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            opaque += c->Opaque(x, y);
            // White implies opaque; an opaque pixel that is not white belongs to the black
            // outline.
            if (c->White(x, y)) {
                EXPECT_TRUE(c->Opaque(x, y)) << x << "," << y;
            }
        }
    // Rows 0-6 and 24-31 are empty.
    for (int x = 0; x < 32; ++x) {
        EXPECT_FALSE(c->Opaque(x, 6));
        EXPECT_FALSE(c->Opaque(x, 24));
    }
    EXPECT_TRUE(c->Opaque(14, 7) && c->Opaque(15, 7) && !c->Opaque(13, 7));
    EXPECT_TRUE(c->Opaque(21, 10) && !c->Opaque(20, 10));
    EXPECT_TRUE(c->White(21, 11) && !c->White(20, 11));
    // A mask row is 4 bytes for 32 columns, leftmost column in the highest bit. Byte 1 covers
    // columns 8-15, so columns 14 and 15 are the bits 0x03: cleared in the AND mask, set in the
    // shape mask.
    EXPECT_EQ(c->andMask[7 * 4 + 1], uint8_t(~0x03));  // columns 14-15 of row 7
    EXPECT_EQ(c->shapeMask[7 * 4 + 1], 0x03);
    const uint8_t* px = c->image.At(14, 8);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(c->image.At(10, 8)[0], 0);  // black outline
    EXPECT_EQ(c->image.At(10, 8)[3], 255);
    EXPECT_EQ(c->image.At(0, 0)[3], 0);
    EXPECT_GT(opaque, 150);
}

}  // namespace

namespace {

// The build's generator refuses sources the program would misread.
TEST(ResourceGenerator, RefusesBadSourcesAndWritesUtf16WithMarker)
{
    BV_REQUIRE_TOOLS("python3");
    testsupport::ScopedTempDir dir;
    const std::string script = std::string(BV_SOURCE_DIR) + "/assets/text/make_resource.py";
    // Returns the script's exit status, 0 when the source is accepted. Its error text is discarded
    // because most of these runs are meant to fail.
    auto run = [&](const std::string& source) {
        std::string src = dir.File("src.txt");
        EXPECT_TRUE(fsys::WriteFileBytes(src, source.data(), source.size()));
        return testsupport::RunCommand("python3 " + testsupport::ShellQuote(script) + " " +
                                       testsupport::ShellQuote(src) + " " +
                                       testsupport::ShellQuote(dir.File("out.txt")) + " 2>/dev/null");
    };
    EXPECT_NE(run("\"dup\"=\"one\"\n\"dup\"=\"two\"\n"), 0);
    EXPECT_NE(run("\"logpath\"=\"x.log\"\n"), 0);
    EXPECT_NE(run("\"errinit\"=\"text\"\n"), 0);
    EXPECT_NE(run("\"k\"=\"\"\n"), 0);
    EXPECT_NE(run("\"a\"=\"b\"\n"), 0);  // too short: the program would drop it
    ASSERT_EQ(run("# comment\n\"caf\"=\"Caf\xC3\xA9\"\n"), 0);
    auto bytes = fsys::ReadFileBytes(dir.File("out.txt"));
    ASSERT_TRUE(bytes);
    std::u16string text;
    // Joins byte pairs with the low byte first, so FF FE becomes the marker U+FEFF.
    for (size_t i = 0; i + 1 < bytes->size(); i += 2) text.push_back(char16_t((*bytes)[i] | ((*bytes)[i + 1] << 8)));
    EXPECT_EQ(text, u"\uFEFF[StringTab]\r\n\"caf\"=\"Caf\u00E9\"\r\n");
}

}  // namespace
