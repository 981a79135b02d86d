/*
 * Runs the settings, favourites and temporary-file code inside a throwaway folder. The fixture
 * points the environment, the registry stores and the temp folder there, and most settings tests
 * then call InitApplicationData, change the shared AppData() and look at the file bytes or at a
 * second load. That state is global, so ResetApplicationDataForTesting has to stand between two
 * loads in one test as well as at both ends of each fixture test. Some cases write config files by
 * hand, field by field, to show what the loader accepts, cuts or sets aside. The temp-file cases
 * age files with utime and hold a lock to show when a stale file may go.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/TestSupport.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/files/TempFolder.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"

using namespace testsupport;

namespace {

struct ApplicationDataTest : ::testing::Test {
    void SetUp() override
    {
        ResetApplicationDataForTesting();
        // The config file is looked for below this folder, at the path ConfigPath() builds. HOME
        // decides the default last folder, which is its Pictures subfolder.
        setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        setenv("HOME", dir.Path().c_str(), 1);
        setenv("TMPDIR", dir.File("tmp").c_str(), 1);
        // TMPDIR is only a name until this folder exists, so it is made before the temp-folder
        // state is reset.
        fsys::MakeDirectories(dir.File("tmp"));
        tempfolder::ResetForTesting();
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        // The sink holds a pointer to this fixture. TearDown replaces it with an empty one, so no
        // later message reaches a destroyed object.
        SetSettingsMessageSink([this](std::u16string_view m) { messages.emplace_back(m); });
    }
    void TearDown() override
    {
        ResetApplicationDataForTesting();
        SetSettingsMessageSink({});
        // Comes before the temp-folder reset, so that the next lookup does not start from this
        // test's folder.
        testsupport::RestoreTestTmpdir();
        tempfolder::ResetForTesting();
    }
    std::string ConfigPath() const { return dir.File("config/Brisvane/config.dat"); }
    void WriteConfig(const ByteWriter& w) const
    {
        // A failing ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("config/Brisvane")));
        ASSERT_TRUE(fsys::WriteFileBytes(ConfigPath(), w.Data()));
    }
    // Writes one favourite as the file stores it: 32 name units, 1024 path units and 512 zero
    // bytes, so 64 + 2048 + 512 = 2624 bytes.
    static void Favorite(ByteWriter& w, std::u16string_view name, std::u16string_view path)
    {
        w.FixedU16(name, 32);
        w.FixedU16(path, 1024);
        w.Zeros(512);
    }
    std::u16string LastFolder() const { return AppData().lastFolder; }
    ScopedTempDir dir;
    std::vector<std::u16string> messages;
};

TEST_F(ApplicationDataTest, FirstStartWritesTheDefaults)
{
    ASSERT_EQ(InitApplicationData(), 1);
    auto bytes = fsys::ReadFileBytes(ConfigPath());
    ASSERT_TRUE(bytes);
    const std::u16string pictures = FromUtf8(dir.Path() + "/Pictures/");
    EXPECT_EQ(LastFolder(), pictures);
    // A leading byte, the favourite count, the length of the last folder, its units without a
    // terminator, and the scan folder count. A path of 20 units gives 1 + 2 + 2 + 40 + 2 = 47
    // bytes.
    ASSERT_EQ(bytes->size(), 1 + 2 + 2 + 2 * pictures.size() + 2);
    EXPECT_EQ((*bytes)[0], 1);
    EXPECT_EQ((*bytes)[1], 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.File("config/Brisvane").c_str(), &st), 0);
    // The mask drops the file type bits. The folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ApplicationDataTest, RoundTripIsByteExact)
{
    ASSERT_EQ(InitApplicationData(), 1);
    ASSERT_EQ(AddFavoriteFolder(u"Holidays", u"/home/u/Holidays/"), 1);
    EXPECT_EQ(AddFavoriteFolder(u"Again", u"/home/u/Holidays/"), 0) << "the same path twice";
    ASSERT_EQ(AddFavoriteFolder(u"Case", u"/home/u/holidays/"), 1) << "paths compare exactly";
    CopyStringTruncated(AppData().lastFolder, kPathUnits, u"/srv/photos/");
    ScanFolder a, b;
    CopyStringTruncated(a.path, kPathUnits, u"/srv/photos/");
    CopyStringTruncated(b.path, kPathUnits, u"/home/u/Pictures/");
    AppData().SetScanFolders({a, b});
    ASSERT_EQ(SaveAppConfig(), 1);
    auto bytes = fsys::ReadFileBytes(ConfigPath());
    ASSERT_TRUE(bytes);
    // Two favourites of 2624 bytes, a last folder of 12 units and two scan paths of 2048 bytes:
    // 9375 bytes with the leading byte and the three 16-bit fields.
    EXPECT_EQ(bytes->size(), 1 + 2 + 2 * 2624 + 2 + 2 * 12 + 2 + 2 * 2048u);

    // Empties the state in memory, so that the values checked below can only come from the file.
    ResetApplicationDataForTesting();
    ASSERT_EQ(InitApplicationData(), 1);
    ASSERT_EQ(AppData().favorites.size(), 2u);
    EXPECT_EQ(std::u16string(AppData().favorites[0].name), u"Holidays");
    EXPECT_EQ(std::u16string(AppData().favorites[1].path), u"/home/u/holidays/");
    EXPECT_EQ(LastFolder(), u"/srv/photos/");
    const auto scans = AppData().CopyScanFolders();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(std::u16string(scans[1].path), u"/home/u/Pictures/");
}

TEST_F(ApplicationDataTest, DamagedFilesFallBackWithoutLockingTheUserOut)
{
    const std::u16string pictures = FromUtf8(dir.Path() + "/Pictures/");
    // The declared counts are kept apart from the records written, so that a case can promise more
    // than its file holds.
    struct Case {
        const char* what;
        int favorites;          // records written
        int declared;           // count field
        bool writeLast;         // the last-folder field follows
        int scanDeclared, scanWritten;
        size_t expectFavorites;
        bool expectStoredLast;
        size_t expectScans;
        bool setAside;
    };
    // A count of 256 is the most that loads, and 257 has the file set aside. A file that ends
    // before the last folder loses even its complete favourites, yet is not set aside. Missing
    // scan folders cost only themselves: of three declared, the two present are kept.
    const Case cases[] = {
        {"256 favourites load", 256, 256, true, 0, 0, 256, true, 0, false},
        {"257 favourites: set aside, defaults", 0, 257, false, 0, 0, 0, false, 0, true},
        {"ends after the favourites", 2, 2, false, 0, 0, 0, false, 0, false},
        {"cut inside the favourites", 1, 3, false, 0, 0, 0, false, 0, false},
        {"three scan folders declared, two there", 1, 1, true, 3, 2, 1, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetApplicationDataForTesting();
        // The 257 case leaves this file behind, and the cases after it would then seem to have
        // been set aside too.
        fsys::RemoveFile(ConfigPath() + ".bad");
        ByteWriter w;
        // The program itself writes 1 here. The first case expects its 256 favourites to load with
        // a 7 as well.
        w.U8(7);
        w.U16(static_cast<uint16_t>(c.declared));
        for (int i = 0; i < c.favorites; ++i) Favorite(w, u"f", u"/p/" + FromUtf8(std::to_string(i)) + u"/");
        if (c.writeLast) {
            w.U16(4);
            for (char16_t ch : std::u16string(u"/srv")) w.U16(ch);
            w.U16(static_cast<uint16_t>(c.scanDeclared));
            for (int i = 0; i < c.scanWritten; ++i) w.FixedU16(u"/scan/", 1024);
        }
        WriteConfig(w);
        ASSERT_EQ(InitApplicationData(), 1);
        EXPECT_EQ(AppData().favorites.size(), c.expectFavorites);
        EXPECT_EQ(LastFolder(), c.expectStoredLast ? u"/srv" : pictures);
        EXPECT_EQ(AppData().ScanFolderCount(), c.expectScans);
        EXPECT_EQ(fsys::Exists(ConfigPath() + ".bad"), c.setAside);
    }
}

TEST_F(ApplicationDataTest, UnreadableSettingsStoreStartsWithDefaultsAndSaysSo)
{
    // The store opens with a valid language entry. Reading English at the end therefore shows that
    // nothing from the oversized file was used.
    std::string big = "[Program]\nLanguage=sz:Deutsch\n[Filler]\n";
    while (big.size() < (5u << 20)) big += "Line" + std::to_string(big.size()) + "=dword:1\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("registry.ini"), big.data(), big.size()));
    ASSERT_EQ(InitApplicationData(), 1);
    // The limit is raised to 8 MiB because the copy is a little over 5 MiB.
    const auto aside = fsys::ReadFileBytes(dir.File("registry.ini.bad"), 8u << 20);
    ASSERT_TRUE(aside);
    EXPECT_EQ(std::string(aside->begin(), aside->end()), big);
    bool told = false;
    for (const auto& m : messages) told = told || m.find(u"registry.ini.bad") != std::u16string::npos;
    EXPECT_TRUE(told);
    char16_t language[32] = {};
    // The 0 goes with the default being copied into the buffer, so the caller has a usable text
    // either way.
    EXPECT_EQ(ReadRegistryString(u"Program", u"Language", u"English", language, 32, 1), 0);
    EXPECT_EQ(std::u16string(language), u"English");
    // TearDown makes no such call itself, so the sink is dropped here.
    registry::SetProblemSink({});
}

TEST_F(ApplicationDataTest, OverlongLastFolderIsCutNotOverrun)
{
    ByteWriter w;
    w.U8(1);
    w.U16(0);
    // The field declares 3000 units but the buffer keeps 1023 and a zero. The reader still has to
    // step over all 6000 bytes, or it would take two of the letters for the scan folder count.
    w.U16(3000);
    for (int i = 0; i < 3000; ++i) w.U16(u'a');
    w.U16(1);
    w.FixedU16(u"/scan/", 1024);
    WriteConfig(w);
    ASSERT_EQ(InitApplicationData(), 1);
    EXPECT_EQ(std::u16string(AppData().lastFolder).size(), 1023u);
    EXPECT_EQ(AppData().ScanFolderCount(), 1u) << "the fields after it still line up";
}

TEST_F(ApplicationDataTest, TheFavouriteListStopsAtWhatTheFileHolds)
{
    ASSERT_EQ(InitApplicationData(), 1);
    // The limit matches the loader's: a file with 257 favourites would be set aside at the next
    // start. Names may repeat, so only the paths are numbered.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(AddFavoriteFolder(u"f", u"/p/" + FromUtf8(std::to_string(i))), 1);
    EXPECT_EQ(AddFavoriteFolder(u"one more", u"/p/x"), 0);
}

TEST_F(ApplicationDataTest, FavouritesSayWhyTheyAreRefusedAndAreRenamedAndErasedByRow)
{
    ASSERT_EQ(InitApplicationData(), 1);
    const std::u16string longPath = u"/" + std::u16string(1098, u'd') + u"/";  // 1,100 units
    const std::u16string fitting = u"/" + std::u16string(1021, u'e') + u"/";   // 1,023 units and the zero
    struct Case {
        std::u16string name, path;
        int added;
        FavoriteRefusal why;
    };
    // The order matters, since a path is known only after an earlier row has added it. Paths
    // compare with case and names are not compared at all, so the second "A" is accepted.
    const Case cases[] = {
        {u"A", u"/a/", 1, kFavoriteAccepted},
        {u"A again", u"/a/", 0, kFavoriteKnown},
        {u"Upper", u"/A/", 1, kFavoriteAccepted},
        {u"Long", longPath, 0, kFavoritePathTooLong},
        {u"Fits", fitting, 1, kFavoriteAccepted},
        {u"Empty", u"", 0, kFavoriteNoPath},
        {u"A", u"/b/", 1, kFavoriteAccepted},
    };
    for (const Case& c : cases) {
        // Starts as a reason that no case expects, so a call that leaves it unset is caught, also
        // when the favourite is accepted.
        FavoriteRefusal why = kFavoriteListFull;
        EXPECT_EQ(AddFavoriteFolder(c.name, c.path, &why), c.added) << ToUtf8(c.name);
        EXPECT_EQ(why, c.why) << ToUtf8(c.name);
    }
    auto& list = AppData().favorites;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(FavoritePath(list[2]), fitting) << "kept whole";
    // Two rows named "A": each is its own entry.
    ASSERT_EQ(RenameFavoriteFolder(3, u"B"), 1);
    EXPECT_EQ(FavoriteName(list[0]), u"A");
    EXPECT_EQ(FavoriteName(list[3]), u"B");
    // The rows are 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RenameFavoriteFolder(4, u"none"), 0);
    // The end row is not included: rows 1 and 2 go and "/b/" moves from row 3 to row 1. The
    // returned 1 is not the number of rows removed.
    EXPECT_EQ(EraseFavoriteFolders(1, 3), 1u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(FavoritePath(list[1]), u"/b/");
    // An end past the list is cut to its size, so only row 1 goes.
    EXPECT_EQ(EraseFavoriteFolders(1, 99), 1u);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(ApplicationDataTest, UnwritableSettingsAreReported)
{
    ASSERT_EQ(InitApplicationData(), 1);
    // Redirected after the start-up, which needs a path it can write. The folders named here do
    // not exist, so the save fails.
    CopyStringTruncated(AppData().settingsFilePath, kPathUnits, FromUtf8(dir.File("missing/dir/config.dat")));
    EXPECT_EQ(SaveAppConfig(), 0);
    // Must be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), u"Can not write application data. The changes to this program settings may loss.");
}

TEST_F(ApplicationDataTest, TemporaryFilesAreUniqueAndRemovedAtTheEnd)
{
    // Making the name also creates the file, as the Exists check below relies on.
    const std::u16string a = MakeTempFileName("his"), b = MakeTempFileName("his");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "two names in the same second differ";
    EXPECT_TRUE(fsys::Exists(ToUtf8(a)));
    EXPECT_NE(ToUtf8(a).find("/his"), std::string::npos);
    DeleteTempFiles();
    EXPECT_FALSE(fsys::Exists(ToUtf8(a)));
    EXPECT_FALSE(fsys::Exists(ToUtf8(b)));
}

TEST_F(ApplicationDataTest, StaleFilesGoOnlyWhenOldUnneededAndUnowned)
{
    const std::string folder = tempfolder::Path();
    ASSERT_FALSE(folder.empty());
    const time_t now = time(nullptr);
    // The time is set after the write, since writing stamps the file with the current time.
    auto make = [&](const std::string& name, time_t when) {
        const std::string p = folder + "/" + name;
        fsys::WriteFileBytes(p, "x", 1);
        struct utimbuf t {when, when};
        utime(p.c_str(), &t);
        return p;
    };
    const std::string today = make("his1.bvtmp", now);
    const std::string old = make("his2.bvtmp", now - 5 * 86400);
    const std::string needed = make("his3.bvtmp", now - 5 * 86400);
    const std::string other = make("keep.txt", now - 5 * 86400);
    // Of the four files only his2 qualifies: his1 is too new, his3 is on the list of needed paths,
    // and keep.txt is not named like the program's own temp files.
    EXPECT_EQ(DeleteStaleTempFiles({needed}), 1);
    EXPECT_TRUE(fsys::Exists(today));
    EXPECT_FALSE(fsys::Exists(old));
    EXPECT_TRUE(fsys::Exists(needed));
    EXPECT_TRUE(fsys::Exists(other));
}

TEST_F(ApplicationDataTest, StaleFilesStayWhileAnotherInstanceRuns)
{
    const std::string folder = tempfolder::Path();
    const time_t old = time(nullptr) - 5 * 86400;
    const std::string p = folder + "/his9.bvtmp";
    fsys::WriteFileBytes(p, "x", 1);
    struct utimbuf t {old, old};
    utime(p.c_str(), &t);
    // Another instance holds its lock file (a lock on its own open file
    // description, as a second process would).
    const std::string lock = folder + "/instance-99999999.lock";
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // The file is old enough to go, so only the held lock can be what keeps it.
    EXPECT_EQ(DeleteStaleTempFiles(), 0);
    EXPECT_TRUE(fsys::Exists(p));
    // Closing the only descriptor of this open file releases the lock, as the end of a process
    // would.
    close(fd);
    EXPECT_EQ(DeleteStaleTempFiles(), 1) << "once it has ended";
    EXPECT_FALSE(fsys::Exists(lock));
}

// The results are checked against bounds, not exact values, because the count follows calendar
// dates and not blocks of 86400 seconds. A date in the future gives a negative count.
TEST(StaleDays, CalendarDaysFromTheFileDate)
{
    const time_t now = time(nullptr);
    EXPECT_LE(WholeDaysSinceDate(now, now), 1);
    EXPECT_GE(WholeDaysSinceDate(now - 2 * 86400, now), 1);
    EXPECT_GE(WholeDaysSinceDate(now - 3 * 86400, now), 2);
    EXPECT_LT(WholeDaysSinceDate(now + 3 * 86400, now), 0);
}

}  // namespace
