// The photo information and tag dialogs on the program's templates, on
// photos made with ImageMagick and exiv2 and read back with exiftool and
// exiv2: only what the user changed is written, the pixels stay, the photo
// keeps one live database record, and the map link is handed on only when
// the button is pressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/metadata/PhotoMetadata.h"
#include "platform/system/DesktopOpen.h"
#include "platform/system/ExternalLink.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "shell/album/CAddTagDlg.h"
#include "shell/album/CExifDlg.h"
#include "shell/catalog/PhotoDatabase.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSButton.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/views/CSTree.h"

using namespace testsupport;

namespace {

// The exit status is dropped, so a command is judged only by what it printed.
std::string Output(const std::string& command)
{
    std::string out;
    RunCommand(command, &out);
    return out;
}

// Compares decoded RGBA values and not file bytes, since a metadata change alters the file while
// the picture must stay the same.
std::string DecodedPixels(const std::string& path) { return Output("convert " + ShellQuote(path) + " rgba:- 2>/dev/null"); }

// One key's value as `exiv2 -pv` prints it ("" when the file lacks it).
std::string Exiv2Value(const std::string& path, const std::string& key)
{
    // The key is picked by exiv2 itself. Warnings go to /dev/null so that they cannot be taken for
    // a value.
    std::string out = Output("exiv2 -q -pv -K " + ShellQuote(key) + " " + ShellQuote(path) + " 2>/dev/null");
    const size_t end = out.find('\n');
    if (end != std::string::npos) out.resize(end);
    size_t i = 0;
    // Steps over the five columns before the value: tag number, group, name, type and count. What
    // is left keeps its own blanks, so a model "TC 100" comes back whole.
    for (int field = 0; field < 5 && i < out.size(); ++field) {
        while (i < out.size() && out[i] != ' ') ++i;
        while (i < out.size() && out[i] == ' ') ++i;
    }
    return i < out.size() ? out.substr(i) : std::string();
}

// A camera photo: texts, exposure values, a maker note of a maker no library
// knows, and a position 35 deg 30 min N, 139 deg 45 min E.
std::string MakeCameraPhoto(const ScopedTempDir& dir, const std::string& name, const std::string& tags = "")
{
    const std::string path = dir.File(name);
    // The checks here are EXPECT and not ASSERT, because a fatal gtest check cannot be used in a
    // function that returns a value.
    EXPECT_EQ(0, RunCommand("convert -size 96x64 gradient:orange-navy -quality 90 " + ShellQuote(path)));
    std::string cmd = "exiv2 -q";
    std::vector<std::string> sets = {
        "Exif.Image.Make Ascii Testcam",
        "Exif.Image.Model Ascii TC 100",
        "Exif.Image.Artist Ascii Ann",
        "Exif.Photo.ExposureTime Rational 1/8000",
        "Exif.Photo.FNumber Rational 28/10",
        "Exif.Photo.ApertureValue Rational 297/100",
        "Exif.Photo.ISOSpeedRatings Short 400",
        "Exif.Photo.ExposureProgram Short 3",
        "Exif.Photo.MeteringMode Short 5",
        "Exif.Photo.Flash Short 25",
        "Exif.Photo.FocalLength Rational 35/1",
        "Exif.Photo.ColorSpace Short 1",
        "Exif.Photo.MakerNote Undefined 0 1 0 9 0 3 0 0 0 1 0 7 0 0 65 66 67 68",
        "Exif.GPSInfo.GPSLatitudeRef Ascii N",
        "Exif.GPSInfo.GPSLatitude Rational 35/1 30/1 0/1",
        "Exif.GPSInfo.GPSLongitudeRef Ascii E",
        "Exif.GPSInfo.GPSLongitude Rational 139/1 45/1 0/1",
    };
    // 0xcf61 is the item the tag dialog reads and writes, with the words separated by blanks.
    // Without tags the item is left out altogether.
    if (!tags.empty()) sets.push_back("Exif.Image.0xcf61 Ascii " + tags);
    // Each setting is quoted on its own, because it contains blanks and must reach exiv2 as one
    // argument.
    for (const std::string& s : sets) cmd += " -M" + ShellQuote("set " + s);
    EXPECT_EQ(0, RunCommand(cmd + " " + ShellQuote(path)));
    return path;
}

// The records the program's database holds for a path, live or not.
std::vector<PhotoRecord> RecordsOf(std::u16string_view path)
{
    std::vector<PhotoRecord> found;
    GetPhotoDatabase().ForEachRecord([&](PhotoRecord& r) {
        // Stores a copy, so the result can be examined after the walk over the database has ended.
        if (r.Path() == path) found.push_back(r);
        // Goes on after a match, so that a second record for the same path is counted too.
        return true;
    });
    return found;
}

// Shared ground for both dialogs: an empty photo database, a link launcher that only records, and
// a temp folder for the photos. All but the folder is global state, so TearDown puts it back.
struct PhotoDialogTest : ::testing::Test {
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        ClearPhotoDatabase();
        // Records the target and reports success without starting a browser. The lambda refers to
        // this fixture, so the previous launcher is kept and must return before the fixture ends.
        previousLauncher = desktop::SetLinkLauncher([this](const std::string& target) {
            opened.push_back(target);
            return 1;
        });
        // Whatever the property list complains about is swallowed here.
        g_propertyListHooks.complain = [](const std::u16string&) {};
    }
    void TearDown() override
    {
        desktop::SetLinkLauncher(previousLauncher);
        g_propertyListHooks = {};
        ClearPhotoDatabase();
    }
    DialogHarness h;
    ScopedTempDir dir;
    std::vector<std::string> opened;
    desktop::LinkLauncher previousLauncher;
};

// ---------------------------------------------------------------- CExifDlg

struct ExifDlgTest : PhotoDialogTest {
    // The dialog gets a pointer to the fixture's metadata, which outlives any dialog local to a
    // test. Metadata and path are set before OnInitDialog, which fills the rows from them.
    void Open(CExifDlg& d, const std::string& path)
    {
        ASSERT_EQ(1, meta.ReadFile(FromUtf8(path)));
        d.metadata = &meta;
        d.path = FromUtf8(path);
        ASSERT_EQ(1, d.Create(CExifDlg::kTemplateId));
        ASSERT_EQ(1, d.OnInitDialog());
    }
    // Finds the row by item id, because row numbers change with what the list shows. The rows are
    // rebuilt first for that reason, and -1 means that the item has no row.
    int RowOf(CExifDlg& d, int32_t id)
    {
        d.list.RebuildRows();
        // A row need not have an item, so the pointer is tested before its id is read.
        for (int r = 0; r < d.list.RowCount(); ++r)
            if (const CPropItem* item = d.list.ItemOfRow(r); item && item->Id() == id) return r;
        return -1;
    }
    // Types into a row's edit field and commits it as the list does.
    void Type(CExifDlg& d, int32_t id, const std::u16string& text)
    {
        const int row = RowOf(d, id);
        ASSERT_GE(row, 0) << id;
        d.list.BeginEdit(row);
        // A row edited through a choice menu has no text field, so typing into it would prove
        // nothing.
        ASSERT_EQ(d.list.editMode, CSPropertyList::kEditBox) << id;
        d.list.editBox.SetText(text);
        ASSERT_EQ(1, d.list.CommitEdit()) << id;
        // Closes the field, so that the next row starts with no edit open.
        d.list.BeginEdit(-1);
    }
    // One object serves all dialogs of a test. A test that opens several different photos has to
    // reset its fields in between.
    PhotoMetadata meta;
};

TEST_F(ExifDlgTest, RowsShowTheFileAndCameraDataInTheirGroups)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "shot.jpg");
    CExifDlg d;
    Open(d, path);
    // The group keys are compared in order, which also settles that the GPS group is child 3
    // below.
    std::vector<uint32_t> groups;
    for (const CTreeNode* g : d.rootItem.children) groups.push_back(g->key);
    EXPECT_EQ(groups, (std::vector<uint32_t>{1001, 1002, 1003, 1004}));
    EXPECT_EQ(0, d.rootItem.children[3]->expanded) << "the GPS group starts closed";

    // The stored numbers are turned into readable values: 28/10 shows as 2.8, program 3 as
    // Aperture priority, metering 5 as Pattern, and flash 25 as Yes because its lowest bit is set.
    // The photo has no description, but that row is shown all the same, with the word for unknown.
    const struct {
        int32_t id;
        std::u16string shown;
    } rows[] = {
        {CExifDlg::kName, u"shot.jpg"},   {CExifDlg::kWidth, u"96"},          {CExifDlg::kMake, u"Testcam"},
        {CExifDlg::kFNumber, u"2.8"},     {CExifDlg::kShutter, u"1/8000"},    {CExifDlg::kIso, u"400"},
        {CExifDlg::kColorSpace, u"sRGB"}, {CExifDlg::kProgram, u"Aperture priority"},
        {CExifDlg::kMeter, u"Pattern"},   {CExifDlg::kFlash, u"Yes"},         {CExifDlg::kFocal, u"35"},
        {CExifDlg::kLatitude, u"N 35*30'0.000\""}, {CExifDlg::kLongitude, u"E 139*45'0.000\""},
        {CExifDlg::kDescription, std::u16string(UIText(u"Unknown"))},
    };
    for (const auto& r : rows) {
        const CPropItem* item = d.FindItem(r.id);
        ASSERT_NE(nullptr, item) << r.id;
        EXPECT_EQ(r.shown, CSPropertyList::ValueTextOf(*item)) << r.id;
    }
    EXPECT_NE(d.FindItem(CExifDlg::kLatitude), d.FindItem(CExifDlg::kLongitude))
        << "each GPS row has an id of its own";
    EXPECT_EQ(nullptr, d.FindItem(CExifDlg::kSoftware)) << "an empty row that is not forced is left out";

    auto* ok = dynamic_cast<CSButton*>(d.GetDlgItem(1));
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(std::u16string(UIText(u"Edit")), ok->Caption());
    EXPECT_EQ(1, ok->enabled.load());
    EXPECT_EQ(1, d.GetDlgItem(CExifDlg::kMapButtonId)->enabled.load());
    // The first press of button 1, labelled Edit at this point, is what makes rows editable.
    EXPECT_EQ(0, d.FindItem(CExifDlg::kMake)->editable) << "nothing is editable before Edit";
}

TEST_F(ExifDlgTest, TheColourSpaceRowShowsTheFilesOwnCodeAndNothingForAnUnknownOne)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    const struct {
        const char* code;
        const char16_t* shown;  // null: no row
    } cases[] = {{"1", u"sRGB"}, {"2", u"Adobe RGB"}, {"65535", u"Uncalibrated"}, {"3", nullptr}};
    for (const auto& c : cases) {
        const std::string path = MakeCameraPhoto(dir, std::string("space") + c.code + ".jpg");
        // Overwrites the code 1 that every camera photo is made with.
        ASSERT_EQ(0, RunCommand("exiv2 -q -M'set Exif.Photo.ColorSpace Short " + std::string(c.code) + "' " +
                                ShellQuote(path)));
        // Confirms that the file really holds the code before the dialog is judged by it. With -n
        // exiftool prints the number and not its name, and -s3 leaves out the label.
        ASSERT_EQ(std::string(c.code) + "\n", testsupport::ExifToolOutput({"-s3", "-n", "-ColorSpace", path}));
        // The metadata object is shared by all cases, so nothing of the previous photo may remain
        // when the next file is read.
        meta.ResetFields();
        CExifDlg d;
        Open(d, path);
        const CPropItem* item = d.FindItem(CExifDlg::kColorSpace);
        // An unknown code gets no row at all, not a row with a guess in it.
        if (!c.shown) {
            EXPECT_EQ(nullptr, item) << c.code;
            continue;
        }
        ASSERT_NE(nullptr, item) << c.code;
        EXPECT_EQ(std::u16string(c.shown), CSPropertyList::ValueTextOf(*item)) << c.code << " (the camera has a make)";
    }
}

TEST_F(ExifDlgTest, OtherFilesAndPhotosWithoutPositionCannotBeEditedOrMapped)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string path = dir.File("plain.png");
    ASSERT_EQ(0, RunCommand("convert -size 40x30 xc:teal " + ShellQuote(path)));
    CExifDlg d;
    Open(d, path);
    EXPECT_EQ(0, d.GetDlgItem(1)->enabled.load());
    // The button is drawn dimmed as well as being disabled.
    EXPECT_EQ(100, d.GetDlgItem(1)->opacity.load());
    EXPECT_EQ(0, d.GetDlgItem(CExifDlg::kMapButtonId)->enabled.load());
    EXPECT_EQ(std::u16string(UIText(u"Unknown")), CSPropertyList::ValueTextOf(*d.FindItem(CExifDlg::kMake)))
        << "a forced row without a value";
    d.OnOK();
    EXPECT_EQ(0, d.editing) << "a PNG is never opened for editing";
    // The command is sent directly, past the disabled button, so the handler has to notice the
    // missing position itself.
    d.OnCommand(CExifDlg::kMapButtonId);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ExifDlgTest, OkWritesOnlyTheChangedValuesAndRebuildsTheRecord)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    const std::string path = MakeCameraPhoto(dir, "edit.jpg");
    const std::u16string wide = FromUtf8(path);
    // The record exists before the edit. A save that added a new one and left the old one would
    // then show up as two.
    ASSERT_EQ(1, GetPhotoDatabase().RebuildRecord(wide));
    const std::string pixels = DecodedPixels(path);
    // Taken as raw bytes, because the maker is unknown and the note can only be carried over
    // unread.
    const std::string noteBefore = testsupport::ExifToolOutput({"-b", "-MakerNotes", path});
    ASSERT_FALSE(noteBefore.empty());

    CExifDlg d;
    Open(d, path);
    // OnOK has two roles: the first call switches to editing and the next one saves.
    d.OnOK();  // Edit
    ASSERT_EQ(1, d.editing);
    EXPECT_EQ(std::u16string(UIText(u"OK")), dynamic_cast<CSButton*>(d.GetDlgItem(1))->Caption());
    EXPECT_EQ(1, d.FindItem(CExifDlg::kFNumber)->editable);
    EXPECT_EQ(0, d.FindItem(CExifDlg::kName)->editable);

    // The typed values cover the different ways a value is written: a decimal, an emptied text, a
    // fraction, a negative decimal and a whole number.
    Type(d, CExifDlg::kFNumber, u"5.6");
    Type(d, CExifDlg::kMake, u"");
    Type(d, CExifDlg::kFocal, u"85/2");
    // The photo was made without an exposure bias, so this adds an item where the others replace
    // or remove one.
    Type(d, CExifDlg::kBias, u"-0.7");
    Type(d, CExifDlg::kIso, u"800");
    {
        // The choice is set in the tree node itself, and that needs the tree lock.
        CriticalLock g(TreeNodeLock());
        d.FindItem(CExifDlg::kFlash)->option = 0;  // "No", as the choice menu sets it
    }
    // A value still in its edit field is committed by OK.
    const int row = RowOf(d, CExifDlg::kArtist);
    // Neither CommitEdit nor BeginEdit(-1) follows, so the text is still only in the field when
    // OnOK runs.
    d.list.BeginEdit(row);
    d.list.editBox.SetText(u"Bo");
    d.OnOK();
    EXPECT_EQ(1, d.result.load());

    // A decimal is stored as a count of ten-thousandths: 5.6 becomes 56000/10000.
    EXPECT_EQ("56000/10000", Exiv2Value(path, "Exif.Photo.FNumber")) << "a decimal over 10,000";
    // The old aperture value, 2.97, is f/2.8 on the logarithmic scale and would contradict the new
    // f/5.6, so it is removed with the change.
    EXPECT_EQ("", Exiv2Value(path, "Exif.Photo.ApertureValue"));
    EXPECT_EQ("", Exiv2Value(path, "Exif.Image.Make")) << "the emptied maker is removed";
    EXPECT_EQ("85/2", Exiv2Value(path, "Exif.Photo.FocalLength")) << "a typed fraction stays as typed";
    EXPECT_EQ("-7000/10000", Exiv2Value(path, "Exif.Photo.ExposureBiasValue"));
    EXPECT_EQ("800", Exiv2Value(path, "Exif.Photo.ISOSpeedRatings"));
    // 25 is 16 + 8 + 1. The lowest bit says that the flash fired, so "No" leaves 24 and the mode
    // bits stay.
    EXPECT_EQ("24", Exiv2Value(path, "Exif.Photo.Flash")) << "only the fired bit changes";
    EXPECT_EQ("Bo", Exiv2Value(path, "Exif.Image.Artist"));
    EXPECT_EQ("1/8000", Exiv2Value(path, "Exif.Photo.ExposureTime")) << "untouched";
    EXPECT_EQ("TC 100", Exiv2Value(path, "Exif.Image.Model"));
    EXPECT_EQ("3", Exiv2Value(path, "Exif.Photo.ExposureProgram"));
    // The note has to survive byte for byte although other items were rewritten around it.
    EXPECT_EQ(noteBefore, testsupport::ExifToolOutput({"-b", "-MakerNotes", path}));
    const std::string all = testsupport::ExifToolOutput({"-a", "-G1", path});
    EXPECT_EQ(std::string::npos, all.find("Aperture Value")) << all;
    // The position was not edited, so this shows that the GPS block came through the rewrite.
    EXPECT_NE(std::string::npos, all.find("139 deg 45' 0.00\" E")) << all;
    EXPECT_EQ(pixels, DecodedPixels(path));

    const std::vector<PhotoRecord> records = RecordsOf(wide);
    ASSERT_EQ(1u, records.size()) << "one live record for the photo";
    EXPECT_TRUE(records[0].Seen());
    // The record holds the f-number times ten, so 5.6 is 56. It was therefore rebuilt from the
    // file after the write.
    EXPECT_EQ(56u, records[0].FNumberX10());
    EXPECT_EQ(800u, records[0].Iso());
}

// Letters of any script typed into the text rows (Ctrl+A over the old
// value, then key by key as the window hands them on) are kept as typed:
// the field shows them, OK writes them as UTF-8, and exiftool reads them
// back.  While a field is open its row draws no value behind it.
TEST_F(ExifDlgTest, TextRowsKeepLettersOfAnyScriptAsTyped)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    const std::string path = MakeCameraPhoto(dir, "letters.jpg");
    struct Case {
        int32_t id;
        const char* tag;  // exiftool's name
        std::u16string typed;
    };
    // The texts mix one-, two- and three-byte UTF-8 letters with blanks and an ampersand. Each
    // letter is a single UTF-16 unit, so one OnChar call per unit is one key.
    const Case cases[] = {
        {CExifDlg::kArtist, "Artist", u"\u00c4nne Walker \u65e5\u672c"},
        {CExifDlg::kCopyright, "Copyright", u"\u00a9 \u00d8rsted & S\u00f8n"},
        {CExifDlg::kDescription, "ImageDescription", u"Stra\u00dfe am \u041c\u043e\u0440\u0435"},
        {CExifDlg::kMake, "Make", u"\u0141\u00f3d\u017a"},
        {CExifDlg::kModel, "Model", u"\u03b1 7"},
    };
    CExifDlg d;
    Open(d, path);
    d.OnOK();  // Edit
    ASSERT_EQ(1, d.editing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const int row = RowOf(d, c.id);
        ASSERT_GE(row, 0);
        d.list.BeginEdit(row);
        ASSERT_EQ(d.list.editMode, CSPropertyList::kEditBox);
        // Selects the old value, so that the first typed letter replaces it.
        d.list.editBox.OnChar(1, 0, 0);  // Ctrl+A
        for (char16_t ch : c.typed) d.list.editBox.OnChar(ch, 0, 0);
        EXPECT_EQ(std::u16string(d.list.editBox.GetText()), c.typed) << "the field shows what was typed";
        // There is no CommitEdit here: closing the field has to store the text by itself, as the
        // next check shows.
        d.list.BeginEdit(-1);
        EXPECT_EQ(d.FindItem(c.id)->valueText, c.typed);
    }
    d.OnOK();
    EXPECT_EQ(1, d.result.load());
    // Read back from the file with exiftool, so the check does not depend on the program's own
    // reader.
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(c.typed) + "\n", testsupport::ExifToolOutput({"-s3", "-" + std::string(c.tag), path}))
            << c.tag;
}

TEST_F(ExifDlgTest, UntouchedDialogWritesNothingAndARefusedWriteKeepsItOpen)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "same.jpg");
    // The complete metadata dump is kept, so a change to any item would show, not just to those
    // the dialog has rows for.
    const std::string before = Output("exiv2 -q -pv " + ShellQuote(path));
    CExifDlg d;
    Open(d, path);
    // The first call starts editing, the second closes the dialog without anything having been
    // typed.
    d.OnOK();
    d.OnOK();
    EXPECT_EQ(1, d.result.load());
    EXPECT_EQ(before, Output("exiv2 -q -pv " + ShellQuote(path))) << "nothing changed, nothing written";

    // The file went away: the write fails and the dialog stays open.
    CExifDlg gone;
    Open(gone, path);
    gone.OnOK();
    Type(gone, CExifDlg::kModel, u"Other");
    // Removed only after the edit. Otherwise the dialog could not have been opened, and without a
    // change there would be nothing to write.
    ASSERT_EQ(0, std::remove(path.c_str()));
    gone.OnOK();
    // A result of 0 means that the dialog has not been closed, so the typed value is still there
    // for the user.
    EXPECT_EQ(0, gone.result.load());
}

TEST_F(ExifDlgTest, ShowOnMapSaysSoWhenNoBrowserCanBeStarted)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "nobrowser.jpg");
    // Replaces the fixture's launcher for this test. The returned one is ignored on purpose:
    // TearDown still holds the original in previousLauncher.
    desktop::SetLinkLauncher([this](const std::string& target) {
        opened.push_back(target);
        return 0;  // no browser
    });
    CExifDlg d;
    std::vector<std::u16string> said;
    d.say = [&said](const std::u16string& text) { said.push_back(text); };
    Open(d, path);
    d.OnCommand(CExifDlg::kMapButtonId);
    // One attempt only, and its failure leads to exactly one message.
    EXPECT_EQ(1u, opened.size());
    ASSERT_EQ(1u, said.size());
    EXPECT_EQ(std::u16string(UIText(u"NoBrowser")), said[0]);
    EXPECT_NE(u"NoBrowser", said[0]) << "the text table has the message";
}

// The real opener: a failing one (as xdg-open is when no browser can be
// started) is reported, a working one is not.
TEST(DesktopOpen, AnOpenerThatFailsIsReported)
{
    ScopedTempDir dir;
    const std::string bin = dir.File("bin");
    ASSERT_TRUE(fsys::MakeDirectories(bin));
    const char* old = std::getenv("PATH");
    // Copied into a string, because setenv can invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // Pairs an opener's exit status with the expected result: status 3 has to give 0, and status 0
    // gives 1.
    for (const auto& [script, expected] : std::vector<std::pair<std::string, int>>{{"exit 3", 0}, {"exit 0", 1}}) {
        const std::string opener = "#!/bin/sh\n" + script + "\n";
        ASSERT_TRUE(fsys::WriteFileBytes(bin + "/xdg-open", opener.data(), opener.size()));
        // A search through PATH finds only executable files, so without this the script would be
        // passed over.
        ASSERT_EQ(0, RunCommand("chmod +x " + ShellQuote(bin + "/xdg-open")));
        // The script's folder comes first, so it is found before any installed opener. The rest of
        // PATH stays for other commands.
        setenv("PATH", (bin + ":" + saved).c_str(), 1);
        EXPECT_EQ(expected, desktop::OpenWithDesktop("https://example.org/")) << script;
        // Put back in each round, so that the chmod of the next round and later tests run with the
        // usual PATH.
        setenv("PATH", saved.c_str(), 1);
    }
}

TEST_F(ExifDlgTest, TheMapLinkCarriesThePositionAndOpensOnlyOnTheButton)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "tokyo.jpg");
    CExifDlg d;
    Open(d, path);
    EXPECT_TRUE(opened.empty()) << "opening the dialog sends nothing";
    d.OnCommand(CExifDlg::kMapButtonId);
    ASSERT_EQ(1u, opened.size());
    // Taken from the text table, so the test follows whatever site the table names.
    const std::string site = ToUtf8(UIText(u"mapsite"));
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(0u, opened[0].rfind("https://", 0)) << opened[0];
    // Degrees, minutes and seconds become decimal degrees: 35 + 30/60 = 35.5 and 139 + 45/60 =
    // 139.75, printed with six decimals and the reference letter.
    EXPECT_EQ(site + "?q=35.500000N,139.750000E", opened[0]);

    // South and west, and reference letters that are no compass letters.
    PhotoMetadata m;
    // 33 + 52/60 + 48/3600 = 33.88. The seconds of the longitude are left at their default, and 70
    // + 30/60 = 70.5 shows that they add nothing.
    m.latitudeRef = 'S';
    m.latitude[0] = {33, 1};
    m.latitude[1] = {52, 1};
    m.latitude[2] = {48, 1};
    m.longitudeRef = 'W';
    m.longitude[0] = {70, 1};
    m.longitude[1] = {30, 1};
    EXPECT_EQ(FromUtf8(site + "?q=33.880000S,70.500000W"), CExifDlg::MapLink(m));
    // The letter comes from the photo and goes into the link. An ampersand would begin a new query
    // parameter there, so anything but a compass letter gives no link.
    m.longitudeRef = '&';
    EXPECT_EQ(u"", CExifDlg::MapLink(m));
    m.longitudeRef = 'W';
    // A zero denominator cannot be divided by, and half a position is of no use, so the whole link
    // is empty.
    m.latitude[0].denominator = 0;
    EXPECT_EQ(u"", CExifDlg::MapLink(m)) << "no latitude, no link";
}

// -------------------------------------------------------------- CAddTagDlg

class RecordingTagDlg : public CAddTagDlg {
public:
    // Keeps the message keys and shows nothing, so the tests compare keys and do not depend on the
    // language of the texts.
    void Tell(std::u16string_view key) override { told.emplace_back(key); }
    std::vector<std::u16string> told;
};

struct AddTagDlgTest : PhotoDialogTest {
    // Path and source are set before OnInitDialog, which fills both lists from them. Tests that
    // need no known words leave the source null.
    void Open(RecordingTagDlg& d, const std::string& path, const CTreeNode* source = nullptr)
    {
        d.path = FromUtf8(path);
        d.tagSource = source;
        ASSERT_EQ(1, d.Create(CAddTagDlg::kTemplateId));
        ASSERT_EQ(1, d.OnInitDialog());
        ASSERT_NE(nullptr, d.knownList);
        ASSERT_NE(nullptr, d.photoList);
    }
    std::vector<std::u16string> Rows(CFlatSimpleList* list)
    {
        std::vector<std::u16string> rows;
        CriticalLock g(TreeNodeLock());
        for (const CTreeNode* n : list->items.children) rows.push_back(n->text);
        return rows;
    }
    // Does by hand what typing and pressing the button would do. UpdateButtons comes in between
    // because the Add button depends on the field's text.
    void TypeTag(RecordingTagDlg& d, const std::u16string& text)
    {
        auto* edit = dynamic_cast<CSEditSprite*>(d.GetDlgItem(CAddTagDlg::kNewTagId));
        ASSERT_NE(nullptr, edit);
        edit->SetText(text);
        d.UpdateButtons();
        d.OnCommand(CAddTagDlg::kAddTypedId);
    }
};

TEST_F(AddTagDlgTest, WordsAreCheckedAsTheyAreAdded)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "tagged.jpg", "sea boat");
    CTreeNode source;
    // The empty word has to be skipped. The long one is cut to 29 characters and two dots, 31 in
    // all.
    for (const char16_t* known : {u"Sea", u"", u"Mountains", u"averyveryveryveryverylongcataloguetagword"}) {
        auto* n = new CTreeNode;
        n->SetText(known);
        source.AddChild(n);
    }
    RecordingTagDlg d;
    Open(d, path, &source);
    EXPECT_EQ(Rows(d.photoList), (std::vector<std::u16string>{u"sea", u"boat"}));
    EXPECT_EQ(Rows(d.knownList), (std::vector<std::u16string>{u"Sea", u"Mountains", u"averyveryveryveryverylongcata.."}));
    EXPECT_EQ(0, d.GetDlgItem(CAddTagDlg::kAddKnownId)->enabled.load()) << "nothing chosen yet";
    EXPECT_EQ(0, d.GetDlgItem(CAddTagDlg::kAddTypedId)->enabled.load());

    // "Sea" from the known words: the photo has "sea" already.
    d.knownList->SelectRow(0, 1, 0);
    d.UpdateButtons();
    EXPECT_EQ(1, d.GetDlgItem(CAddTagDlg::kAddKnownId)->enabled.load());
    // Words are compared without regard to case, so "Sea" counts as the "sea" already on the
    // photo.
    d.OnCommand(CAddTagDlg::kAddKnownId);
    EXPECT_EQ(Rows(d.photoList), (std::vector<std::u16string>{u"sea", u"boat"}));
    EXPECT_TRUE(d.told.empty()) << "refused without a message";

    TypeTag(d, u"two words");
    // Blanks separate the words in the stored item, so "two words" would come back as two tags.
    EXPECT_EQ(d.told, (std::vector<std::u16string>{u"Tagnoblank"}));
    EXPECT_EQ(Rows(d.photoList), (std::vector<std::u16string>{u"sea", u"boat"}));

    const std::u16string forty = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    ASSERT_EQ(40u, forty.size());
    // An overlong word is shortened and accepted, not refused: of 40 characters the first 29 stay
    // and two dots follow.
    EXPECT_EQ(CAddTagDlg::kAdded, d.AddTagWord(forty));
    EXPECT_EQ(d.photoTags.back(), forty.substr(0, 29) + u"..");

    TypeTag(d, u"harbour");
    EXPECT_EQ(d.photoTags.back(), u"harbour");
    EXPECT_EQ(u"", d.newTag) << "the edit is emptied once the word is taken";

    d.photoList->SelectRow(1, 1, 0);  // "boat"
    // Goes by the selected row: row 1 is "boat", between "sea" and the shortened word.
    d.OnCommand(CAddTagDlg::kRemoveId);
    EXPECT_EQ(Rows(d.photoList), (std::vector<std::u16string>{u"sea", forty.substr(0, 29) + u"..", u"harbour"}));
}

TEST_F(AddTagDlgTest, OkWritesTheTagItemAndLeavesOneLiveRecord)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    const std::string path = MakeCameraPhoto(dir, "save.jpg", "sea");
    const std::u16string wide = FromUtf8(path);
    // As in the edit test, a record is there beforehand, so that a leftover one would be counted.
    ASSERT_EQ(1, GetPhotoDatabase().RebuildRecord(wide));
    const std::string pixels = DecodedPixels(path);

    RecordingTagDlg d;
    Open(d, path);
    EXPECT_EQ(CAddTagDlg::kAdded, d.AddTagWord(u"Hafen"));
    d.OnOK();
    EXPECT_TRUE(d.told.empty());
    EXPECT_EQ(1, d.result.load());

    // -u makes exiftool list items it has no name for, and -H adds the hexadecimal ids, which is
    // how 0xcf61 can be found.
    const std::string all = testsupport::ExifToolOutput({"-a", "-G1", "-H", "-u", path});
    EXPECT_NE(std::string::npos, all.find("0xcf61")) << all;
    // The new word follows the old ones after a single blank.
    EXPECT_NE(std::string::npos, all.find("sea Hafen")) << all;
    EXPECT_EQ("Testcam", Exiv2Value(path, "Exif.Image.Make"));
    EXPECT_EQ("297/100", Exiv2Value(path, "Exif.Photo.ApertureValue")) << "only the tags changed";
    EXPECT_EQ(pixels, DecodedPixels(path));

    const std::vector<PhotoRecord> records = RecordsOf(wide);
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(records[0].Seen());
    EXPECT_EQ(u"sea Hafen", records[0].Tags());
}

TEST_F(AddTagDlgTest, EnterInTheNewTagFieldKeepsTheTypedWord)
{
    BV_REQUIRE_TOOLS("convert", "exiv2", "exiftool");
    const std::string path = MakeCameraPhoto(dir, "enter.jpg", "sea");
    RecordingTagDlg d;
    Open(d, path);
    auto* edit = dynamic_cast<CSEditSprite*>(d.GetDlgItem(CAddTagDlg::kNewTagId));
    ASSERT_NE(nullptr, edit);
    edit->SetText(u"harbour");
    // The word is still only in the field, as the Add button was never pressed. Enter has to take
    // it first and then save.
    d.OnKeyDown(VK_RETURN, 0, 0);
    EXPECT_TRUE(d.told.empty());
    EXPECT_EQ(1, d.result.load());
    const std::string all = testsupport::ExifToolOutput({"-a", "-G1", "-H", "-u", path});
    EXPECT_NE(std::string::npos, all.find("sea harbour")) << all;
    // No record was made beforehand here, so saving the tags creates one by itself. at(0) throws
    // if it did not.
    EXPECT_EQ(u"sea harbour", RecordsOf(FromUtf8(path)).at(0).Tags());

    // A typed word holding a blank keeps the dialog open and the file as it was.
    const auto before = fsys::ReadFileBytes(path);
    RecordingTagDlg again;
    Open(again, path);
    dynamic_cast<CSEditSprite*>(again.GetDlgItem(CAddTagDlg::kNewTagId))->SetText(u"two words");
    again.OnKeyDown(VK_RETURN, 0, 0);
    EXPECT_EQ(again.told, (std::vector<std::u16string>{u"Tagnoblank"}));
    // The refused word stops the save as well, so the dialog is not closed with the word lost.
    EXPECT_EQ(0, again.result.load());
    EXPECT_EQ(before, fsys::ReadFileBytes(path));
}

TEST_F(AddTagDlgTest, OkWithTheWordsUnchangedWritesNothing)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "same.jpg", "sea boat");
    // Gives the file an old date. A rewrite with the very same bytes would then still show in the
    // modification time.
    ASSERT_EQ(0, RunCommand("touch -d 2001-02-03T04:05:06 " + ShellQuote(path)));
    const std::string stamp = Output("stat -c %Y " + ShellQuote(path));
    const auto before = fsys::ReadFileBytes(path);
    RecordingTagDlg d;
    Open(d, path);
    // The new tag field is empty, so Enter only confirms the dialog.
    d.OnKeyDown(VK_RETURN, 0, 0);
    EXPECT_EQ(1, d.result.load());
    EXPECT_EQ(before, fsys::ReadFileBytes(path));
    EXPECT_EQ(stamp, Output("stat -c %Y " + ShellQuote(path))) << "the file was not rewritten";
}

TEST_F(AddTagDlgTest, TagsTooLongForTheItemAreRefusedAndNothingIsWritten)
{
    BV_REQUIRE_TOOLS("convert", "exiv2");
    const std::string path = MakeCameraPhoto(dir, "long.jpg", "sea");
    const auto before = fsys::ReadFileBytes(path);
    // Makes sure that the comparison below is between real contents and not between two failed
    // reads.
    ASSERT_TRUE(before.has_value());
    RecordingTagDlg d;
    Open(d, path);
    // 9 words of 29 characters and the blanks between them: 269 characters.
    for (char16_t c = u'a'; c < u'a' + 9; ++c) ASSERT_EQ(CAddTagDlg::kAdded, d.AddTagWord(std::u16string(29, c)));
    // The "sea" already on the photo is joined in as well, so the text is 273 characters long,
    // over the 255 that fit.
    d.OnOK();
    EXPECT_EQ(d.told, (std::vector<std::u16string>{u"TagTooLong"}));
    EXPECT_EQ(0, d.result.load()) << "the dialog stays open";
    EXPECT_EQ(before, fsys::ReadFileBytes(path));
    // A refused save must not leave a record behind either. The photo had none to begin with.
    EXPECT_TRUE(RecordsOf(FromUtf8(path)).empty());

    // Joined to exactly 255 characters they fit.
    std::vector<std::u16string> words(8, std::u16string(29, u'x'));
    // Eight words of 29 characters with a blank after each take 240, which leaves 15 for the last
    // word.
    words.push_back(std::u16string(255 - 8 * 30, u'y'));
    std::u16string joined;
    EXPECT_TRUE(CAddTagDlg::JoinWords(words, &joined));
    EXPECT_EQ(255u, joined.size());
    // One more character makes 256, the first length that is refused.
    words.back() += u'y';
    EXPECT_FALSE(CAddTagDlg::JoinWords(words, &joined));
}

TEST_F(AddTagDlgTest, AFileThatCannotBeWrittenKeepsTheDialogOpen)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string png = dir.File("plain.png");
    ASSERT_EQ(0, RunCommand("convert -size 20x20 xc:red " + ShellQuote(png)));
    RecordingTagDlg d;
    Open(d, png);
    // Gives the save something to write. With the words unchanged the dialog would close without
    // touching the file.
    d.AddTagWord(u"red");
    d.OnOK();
    EXPECT_EQ(d.told, (std::vector<std::u16string>{u"AddTagFailed"}));
    EXPECT_EQ(0, d.result.load());
    // The database is updated only after a successful write, so the failed one leaves no record.
    EXPECT_TRUE(RecordsOf(FromUtf8(png)).empty());
}

}  // namespace
