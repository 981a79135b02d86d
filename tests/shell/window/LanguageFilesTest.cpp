/*
 * Tests how translation files are listed, merged into a string table and chosen by a stored name.
 * The fixture points the program folder and the registry at a temporary directory, and the tests
 * write small UTF-16 files into its Localize folder. A file reaches the texts either directly
 * through ApplyLanguageFileTo or through the stored name, which ApplySavedLanguage looks up for
 * the shared UIResource table. AppData and that table outlive a single test: TearDown resets the
 * first, and the test that loads German restores the second itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/files/Registry.h"
#include "platform/system/WideString.h"
#include "shell/album/ApplicationData.h"
#include "shell/window/LanguageFiles.h"
#include "support/TestSupport.h"
#include "ui/skin/CUIResource.h"
#include "ui/text/StringTable.h"

using namespace testsupport;

namespace {

// Writes the low byte first and adds no byte order mark; a test that wants one puts it in the
// text. Files with and without the mark must both be read.
void WriteUtf16(const std::string& path, const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    ASSERT_TRUE(fsys::WriteFileBytes(path, bytes));
}

struct LanguageFilesTest : ::testing::Test {
    void SetUp() override
    {
        ResetApplicationDataForTesting();
        // Settings go to files in the temporary directory, so the tests neither read nor change
        // the user's own.
        registry::SetStorePathsForTesting(dir.File("registry.ini"), dir.File("machine.ini"));
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("program/basic/Localize")));
        // The folder is stored with its closing slash, as basic/Localize is appended to it to find
        // the files.
        CopyStringTruncated(AppData().programFolder, kPathUnits, FromUtf8(dir.File("program/")));
    }
    void TearDown() override { ResetApplicationDataForTesting(); }
    std::string Localize(const std::string& name) const { return dir.File("program/basic/Localize/" + name); }
    ScopedTempDir dir;
};

TEST_F(LanguageFilesTest, FilesAreListedByNameWithoutTheirExtension)
{
    WriteUtf16(Localize("Deutsch.txt"), u"[StringTab]\r\n");
    // An extension with nothing before it would give a language with an empty name, so it is left
    // out. The folder below ends in .txt but is not a file, and notes.md has the wrong ending;
    // only Deutsch remains.
    WriteUtf16(Localize(".txt"), u"[StringTab]\r\n");
    WriteUtf16(Localize("notes.md"), u"x");
    ASSERT_TRUE(fsys::MakeDirectories(Localize("Folder.txt")));
    ListLanguageFiles();
    ASSERT_EQ(AppData().languages.size(), 1u);
    EXPECT_EQ(std::u16string(AppData().languages[0].name), u"Deutsch");
}

TEST_F(LanguageFilesTest, AFileReplacesOnlyTheKeysItDefines)
{
    StringTable table;
    table.Add(u"Cancel", u"Cancel");
    table.Add(u"OK", u"OK");
    // Sorted once filled and before the first lookup.
    table.Sort();
    // Starts with a byte order mark, which must not hide the section header. The key "extra" is
    // not in the table: a file can replace texts but not add keys.
    WriteUtf16(Localize("X.txt"), u"\uFEFF[StringTab]\r\n\"Cancel\"=\"Abbrechen\"\r\n\"extra\"=\"ignored\"\r\n");
    ASSERT_EQ(ApplyLanguageFileTo(table, FromUtf8(Localize("X.txt"))), 1);
    EXPECT_EQ(std::u16string(table.Text(u"Cancel")), u"Abbrechen");
    EXPECT_EQ(std::u16string(table.Text(u"OK")), u"OK");
    EXPECT_EQ(table.Contains(u"extra"), 0);

    // The good "OK" line stands before the broken one. That the old text survives shows that
    // nothing is applied until the whole file has been read without error.
    WriteUtf16(Localize("Bad.txt"), u"[StringTab]\r\n\"OK\"=\"Gut\"\r\n\"broken line\r\n");
    EXPECT_EQ(ApplyLanguageFileTo(table, FromUtf8(Localize("Bad.txt"))), 0);
    EXPECT_EQ(std::u16string(table.Text(u"OK")), u"OK") << "a malformed file changes nothing";
}

TEST_F(LanguageFilesTest, ATranslatedFormatMustTakeTheSameArguments)
{
    StringTable table;
    table.Add(u"range", u"Please enter a number from %d to %d (not %d).");
    table.Add(u"saved", u"%s saved.");
    table.Add(u"plain", u"Done");
    table.Add(u"percent", u"100%% done: %s");
    table.Sort();
    WriteUtf16(Localize("F.txt"), u"[StringTab]\r\n"
                                  u"\"range\"=\"Zahl von %i bis %d (nicht %5d)\"\r\n"  // same kinds: taken
                                  u"\"saved\"=\"%s gespeichert %n\"\r\n"              // %n: refused
                                  u"\"plain\"=\"Fertig zu 100%\"\r\n"                 // not a format: taken
                                  u"\"percent\"=\"%d%% fertig\"\r\n");                // wrong kind: refused
    // The result is 1 although two entries are refused: a wrong format costs only its own entry,
    // not the file. Kinds are compared argument by argument, so %5d may stand for %d, while %%
    // takes no argument and leaves %d against %s in the last entry.
    ASSERT_EQ(ApplyLanguageFileTo(table, FromUtf8(Localize("F.txt"))), 1);
    EXPECT_EQ(std::u16string(table.Text(u"range")), u"Zahl von %i bis %d (nicht %5d)");
    EXPECT_EQ(std::u16string(table.Text(u"saved")), u"%s saved.");
    EXPECT_EQ(std::u16string(table.Text(u"plain")), u"Fertig zu 100%");
    EXPECT_EQ(std::u16string(table.Text(u"percent")), u"100%% done: %s");
}

TEST_F(LanguageFilesTest, TheShippedGermanFileIsChosenIgnoringCase)
{
    // The file the build generates beside the programs.
    const std::string shipped = ToUtf8(UIResource().ProgramFolder()) + "basic/Localize/Deutsch.txt";
    ASSERT_TRUE(fsys::Exists(shipped)) << shipped;
    // Replaces the fixture's made-up folder with the real program folder, where the generated file
    // lies. TearDown resets it.
    CopyStringTruncated(AppData().programFolder, kPathUnits, UIResource().ProgramFolder());
    ASSERT_EQ(WriteRegistryString(u"Program", u"Language", u"deutsch"), 1);
    // Another test in this process may have loaded the table already; it is filled here only if it
    // is empty, so the test also works when run alone.
    if (UIResource().Table().Size() == 0) {
        ASSERT_EQ(UIResource().LoadResourceFile(), 1);
        ASSERT_EQ(UIResource().LoadStringTable(), 1);
    }
    EXPECT_EQ(ApplySavedLanguage(), 1);
    EXPECT_EQ(std::u16string(UIResource().Table().Text(u"Cancel")), u"Abbrechen");
    EXPECT_EQ(std::u16string(UIResource().Table().Text(u"exifSoft")), u"Software") << "kept in English";
    // Back to English for the other tests of this process.
    UIResource().Table().Clear();
    // Clearing and reloading is needed because the German texts have overwritten the shared table
    // in place.
    ASSERT_EQ(UIResource().LoadStringTable(), 1);
}

TEST_F(LanguageFilesTest, AnUnknownStoredNameKeepsTheDefaults)
{
    ASSERT_EQ(WriteRegistryString(u"Program", u"Language", u"Klingon"), 1);
    // A stored name with no matching file is not an error: the call succeeds and the current
    // language stays empty.
    EXPECT_EQ(ApplySavedLanguage(), 1);
    EXPECT_EQ(AppData().currentLanguage[0], 0);
}

TEST_F(LanguageFilesTest, ChangingTheLanguageStoresItAndSaysSo)
{
    std::u16string shown;
    // Records the message key in place of a message box, so each call's outcome can be read from
    // shown.
    auto show = [&](std::u16string_view key) {
        shown = key;
        return 1;
    };
    // No language file exists in this test's folder, yet the change succeeds: the name is stored
    // without checking that a file goes with it.
    EXPECT_EQ(ChangeLanguage(u"Deutsch", show), 1);
    EXPECT_EQ(shown, u"restartTosee");
    char16_t out[64] = {};
    ASSERT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, out, 64, 1), 1);
    EXPECT_EQ(std::u16string(out), u"Deutsch");
    EXPECT_EQ(ChangeLanguage(u"", show), 1);
    EXPECT_EQ(shown, u"restartTosee");
    // The buffer still holds "Deutsch" from the read above, so an empty first unit proves that the
    // empty name was really stored and read.
    ASSERT_EQ(ReadRegistryString(u"Program", u"Language", nullptr, out, 64, 1), 1);
    EXPECT_EQ(out[0], 0);

    // A long name is read back in full (no false "unexpect").
    const std::u16string longName(200, u'x');
    ChangeLanguage(longName, show);
    EXPECT_EQ(shown, u"restartTosee");

    // The store's path runs through a name that the next line creates as a plain file. No folder
    // can be made there, so the write fails and the other message must appear.
    registry::SetStorePathsForTesting(dir.File("missing-file-not-a-dir/x/registry.ini"), "");
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File("missing-file-not-a-dir"), "x", 1));
    ChangeLanguage(u"Deutsch", show);
    EXPECT_EQ(shown, u"unexpect");
}

}  // namespace
