// What the two editions do differently at start-up and in the main window,
// each table holding both editions' results: the command line, stale
// temporary files by a clock the test sets, the link texts and the help.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/edition/Edition.h"
#include "support/FakeWindowBackend.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/WindowTestHome.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/BrisvaneEdition.h"
#include "shell/window/CBrisvaneDlg.h"
#include "shell/window/LanguageFiles.h"
#include "support/TestSupport.h"
#include "tessivar/TessivarEdition.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"

using namespace testsupport;

namespace {

// Every call builds a new object, because InstallEdition takes ownership of the one it is given.
std::unique_ptr<Edition> MakeEdition(bool tessivar)
{
    if (tessivar) return std::make_unique<TessivarEdition>();
    return std::make_unique<BrisvaneEdition>(u"3.1");
}

// The destructor also runs when an ASSERT leaves the test early, so a failed case can't leave its
// edition installed for the tests that follow.
struct EditionScope {
    explicit EditionScope(bool tessivar) { InstallEdition(MakeEdition(tessivar)); }
    ~EditionScope() { InstallEdition(nullptr); }
};

// --- The command line --------------------------------------------------------

TEST(StartupVariantsTest, CommandLineOfBothEditions)
{
    // The cases name photo.jpg relative to the working directory but expect an absolute path in
    // openAtStart, so the expected text has to be worked out at run time.
    const std::u16string here = FromUtf8(fsys::AbsolutePath("photo.jpg"));
    struct Case {
        std::vector<std::u16string> args;
        int mode;
        std::u16string path;
        // The files opened at start by Brisvane and by Tessivar.
        std::vector<std::u16string> opensBrisvane, opensTessivar;
    };
    // The first case is a quoted path that was split at its space: the arguments "a and b/x.img"
    // are joined again with one space and lose their quotes, giving a b/x.img. A digit after i
    // gives the mode one higher (i1 gives 2, i2 gives 3), but i7 gives 0. An opening quote that is
    // never closed gives 10.
    const Case cases[] = {
        {{u"i2", u"\"a", u"b/x.img\""}, 3, u"a b/x.img", {}, {}},
        {{u"i7", u"x"}, 0, u"", {}, {}},
        {{u"photo.jpg"}, 0, u"", {here}, {}},
        {{u"o", u"photo.jpg"}, 0, u"", {here}, {}},
        {{u"i1"}, 2, u"", {}, {}},
        {{u"\"x"}, 10, u"", {}, {}},
    };
    for (const bool tessivar : {false, true}) {
        const EditionScope edition(tessivar);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tessivar ? "Tessivar " : "Brisvane ") + ToUtf8(c.args[0]));
            // A new dialog for each case keeps paths and modes of the case before out of the
            // result. It gets no window backend, as only the parser is called.
            CBrisvaneDlg dlg(nullptr);
            dlg.commandLine = c.args;
            dlg.ParseCommandLine();
            EXPECT_EQ(dlg.pluginMode, c.mode);
            EXPECT_EQ(dlg.openAtStart, tessivar ? c.opensTessivar : c.opensBrisvane);
            // With mode 0 the path is checked in Tessivar alone; what Brisvane leaves in
            // argumentPath is not pinned down here.
            if (c.mode != 0) {
                EXPECT_EQ(dlg.argumentPath, c.path);
            } else if (tessivar) {
                EXPECT_TRUE(dlg.argumentPath.empty()) << "nothing taken for a file";
            }
        }
    }
}

// --- Stale temporary files ---------------------------------------------------

struct StaleFilesTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        folder = tempfolder::Path();
        // A fatal failure in SetUp skips the test body but not TearDown, so no test writes its
        // files into an empty folder path.
        ASSERT_FALSE(folder.empty());
    }
    // The clock and the edition are process-wide. Without the reset, later tests would judge file
    // ages by a date in 2026.
    void TearDown() override
    {
        SetStaleClockForTesting({});
        InstallEdition(nullptr);
        windowtest::RestoreHome();
    }
    // Local noon of a day given relative to the set "today".
    static int64_t Noon(int year, int month, int day)
    {
        // struct tm counts years from 1900 and months from 0, so 5 June 2026 becomes 126, 5, 5.
        // With tm_isdst at -1, mktime itself finds out whether summer time applies.
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        return static_cast<int64_t>(mktime(&t));
    }
    // The times are set after the write, since writing would set the modification time to now
    // again. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    std::string Make(const std::string& name, int64_t when)
    {
        const std::string p = folder + "/" + name;
        EXPECT_TRUE(fsys::WriteFileBytes(p, std::vector<uint8_t>{'x'}));
        struct utimbuf t {static_cast<time_t>(when), static_cast<time_t>(when)};
        utime(p.c_str(), &t);
        return p;
    }
    // The lambda holds its own copy of the date, so it stays valid after this call returns. An
    // empty optional plays a clock that can't tell the date.
    void Today(std::optional<int64_t> now)
    {
        SetStaleClockForTesting([now] { return now; });
    }

    ScopedTempDir dir;
    std::string folder;
};

TEST_F(StaleFilesTest, ByDayOfMonthInTessivarAndByAgeInBrisvane)
{
    struct Case {
        const char* what;
        int64_t written;
        std::optional<int64_t> today;
        bool deletedByBrisvane, deletedByTessivar;
    };
    // The first row tells the two rules apart: the file is 31 days old, so Brisvane deletes it,
    // but both dates are a 5th, so Tessivar keeps it. "Yesterday" is the reverse: one day is too
    // young for Brisvane, while 9 against 10 is enough for Tessivar.
    const Case cases[] = {
        {"the 5th of last month, today the 5th", Noon(2026, 5, 5), Noon(2026, 6, 5), true, false},
        {"the 5th of last month, today the 6th", Noon(2026, 5, 5), Noon(2026, 6, 6), true, true},
        {"yesterday", Noon(2026, 6, 9), Noon(2026, 6, 10), false, true},
        {"today", Noon(2026, 6, 10) - 3600, Noon(2026, 6, 10), false, false},
        {"no date today", Noon(2026, 5, 5), std::nullopt, false, false},
    };
    for (const bool tessivar : {false, true}) {
        InstallEdition(MakeEdition(tessivar));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tessivar ? "Tessivar: " : "Brisvane: ") + c.what);
            const std::string p = Make("his1.bvtmp", c.written);
            // This file has the same age as the first, so only its name can be what saves it.
            const std::string other = Make("note.txt", c.written);
            Today(c.today);
            const bool expected = tessivar ? c.deletedByTessivar : c.deletedByBrisvane;
            EXPECT_EQ(DeleteStaleTempFiles(), expected ? 1 : 0);
            EXPECT_EQ(fsys::Exists(p), !expected);
            EXPECT_TRUE(fsys::Exists(other)) << "only temporary files";
            std::remove(p.c_str());
        }
    }
}

TEST_F(StaleFilesTest, AnotherInstanceOrASwapFileOnOfferKeepsThemInBothEditions)
{
    for (const bool tessivar : {false, true}) {
        SCOPED_TRACE(tessivar ? "Tessivar" : "Brisvane");
        InstallEdition(MakeEdition(tessivar));
        Today(Noon(2026, 6, 10));
        const std::string swap = Make("swap1.bvtmp", Noon(2026, 6, 1));
        const std::string old = Make("his2.bvtmp", Noon(2026, 6, 1));
        // Another instance holds its lock (its own open file description).
        const std::string lock = folder + "/instance-99999999.lock";
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // A flock belongs to the open file description, not to the process, so this lock counts as
        // a foreign one although the test itself holds it.
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        EXPECT_EQ(DeleteStaleTempFiles({swap}), 0);
        EXPECT_TRUE(fsys::Exists(old));
        // Closing the only descriptor drops the lock, which is how the other instance ends here;
        // the test doesn't remove the lock file.
        close(fd);
        // Both files are nine days old, so the count of 1 is his2.bvtmp alone; the swap file stays
        // because it is in the list passed in.
        EXPECT_EQ(DeleteStaleTempFiles({swap}), 1) << "once it has ended";
        EXPECT_TRUE(fsys::Exists(swap)) << "a swap file on offer stays";
        EXPECT_FALSE(fsys::Exists(old));
        std::remove(swap.c_str());
    }
}

// --- Link texts and the help --------------------------------------------------

void WriteUtf16(const std::string& path, const std::u16string& text)
{
    // FF FE is the byte order mark of little-endian UTF-16, so the low byte of each unit comes
    // first: '[' is written as 5B 00.
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    ASSERT_TRUE(fsys::WriteFileBytes(path, bytes));
}

struct LinkTextsTest : ::testing::Test {
    void SetUp() override
    {
        windowtest::PrepareHome(dir);
        ASSERT_EQ(InitApplicationData(), 1);
        // The shipped text table, as the program loads it.
        UIResource().Table().Clear();
        // The table is cleared beforehand because it is shared by the whole process, and entries
        // left by another test would spoil the counts of Entries.
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    void TearDown() override
    {
        // The dialog goes first, while the edition it was started under is still installed. After
        // that the table is filled anew, as the tests change its entries.
        dlg.reset();
        InstallEdition(nullptr);
        UIResource().Table().Clear();
        UIResource().LoadStringTable();
        windowtest::RestoreHome();
    }
    void Start()
    {
        // The callbacks are set before OnCreate, so no question, message or link during start-up
        // can reach the real desktop. openTarget returns 1 so that the dialog takes the link as
        // opened.
        dlg = std::make_unique<CBrisvaneDlg>(&backend);
        dlg->askQuestion = [](std::u16string_view) { return IDYES; };
        dlg->showMessage = [this](std::u16string_view text) { messages.emplace_back(text); };
        dlg->openTarget = [this](const std::string& target) {
            opened.push_back(target);
            return 1;
        };
        ASSERT_EQ(dlg->OnCreate(), 1);
        ASSERT_EQ(dlg->OnInitDialog(false), 1);
    }
    // Counting rather than asking Contains shows a key that is in the table twice.
    static size_t Entries(std::u16string_view key)
    {
        const StringTable& table = UIResource().Table();
        size_t n = 0;
        for (size_t i = 0; i < table.Size(); ++i) n += table.Entry(i).key == key;
        return n;
    }

    ScopedTempDir dir;
    // The backend is declared before the dialog that points to it, and so is destroyed after it.
    FakeWindowBackend backend{1280, 800};
    std::unique_ptr<CBrisvaneDlg> dlg;
    std::vector<std::u16string> messages;
    std::vector<std::string> opened;
};

TEST_F(LinkTextsTest, EachEditionHasOneHelpAndProductLinkOfItsOwn)
{
    struct Case {
        bool tessivar;
        const char* helpStart;
        bool homesite;
    };
    for (const Case c : {Case{false, "https://brisvane.org/help/", true},
                         Case{true, "https://brisvane.org/tessivar/help/", false}}) {
        SCOPED_TRACE(c.tessivar ? "Tessivar" : "Brisvane");
        // The table is loaded afresh for each edition, otherwise the second would start from the
        // entries of the first.
        UIResource().Table().Clear();
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
        InstallEdition(MakeEdition(c.tessivar));
        Start();
        EXPECT_EQ(Entries(u"helppage"), 1u);
        EXPECT_EQ(Entries(u"productpage"), 1u);
        EXPECT_EQ(UIResource().Table().Contains(u"homesite") != 0, c.homesite);
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with".
        EXPECT_EQ(ToUtf8(UIText(u"helppage")).rfind(c.helpStart, 0), 0u) << ToUtf8(UIText(u"helppage"));
        opened.clear();
        EXPECT_EQ(dlg->OnHelpInfo(), 1);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].rfind(c.helpStart, 0), 0u);
        dlg.reset();
    }
}

// A language file overrides the text table: in Tessivar a "helppage" that is
// no web address starts nothing and says nothing; Brisvane opens an existing
// file and reports what it refuses.
TEST_F(LinkTextsTest, HelpFromALanguageFileOpensOnlyWhatTheEditionAllows)
{
    const std::string page = dir.File("help.html");
    ASSERT_TRUE(fsys::WriteFileBytes(page, std::vector<uint8_t>{'x'}));
    struct Case {
        std::string help;
        bool openedByBrisvane, openedByTessivar;
    };
    const Case cases[] = {
        {page, true, false},
        {"sh -c x", false, false},
        {"https://example.org/help", true, true},
    };
    for (const bool tessivar : {false, true}) {
        InstallEdition(MakeEdition(tessivar));
        Start();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tessivar ? "Tessivar: " : "Brisvane: ") + c.help);
            const std::string file = dir.File("Lang.txt");
            WriteUtf16(file, u"[StringTab]\r\n\"helppage\"=\"" + FromUtf8(c.help) + u"\"\r\n");
            ASSERT_EQ(ApplyLanguageFileTo(UIResource().Table(), FromUtf8(file)), 1);
            // This makes sure the override took effect; otherwise OnHelpInfo would run with the
            // address of the case before.
            ASSERT_EQ(ToUtf8(UIText(u"helppage")), c.help);
            opened.clear();
            messages.clear();
            // The return value is 1 even when nothing opens, so the outcome is read from the
            // recorded targets and messages.
            EXPECT_EQ(dlg->OnHelpInfo(), 1);
            const bool expected = tessivar ? c.openedByTessivar : c.openedByBrisvane;
            EXPECT_EQ(opened.size(), expected ? 1u : 0u);
            // The whole && expression is the condition. For "sh -c x" Brisvane gives one message
            // and Tessivar none.
            EXPECT_EQ(messages.size(), !expected && !tessivar ? 1u : 0u) << "Tessivar's help says nothing";
        }
        dlg.reset();
    }
}

}  // namespace
