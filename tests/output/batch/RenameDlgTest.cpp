// The rename and convert dialog, headless on folders made here: renames,
// conversions (kept EXIF, the trash), refused names, several photos with a
// RAW among them, and writes that fail leaving nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "output/DialogSteps.h"
#include "output/batch/CRenameDlg.h"
#include "platform/system/WideString.h"
#include "support/DngFixture.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/controls/CSCheckBox.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/DialogControls.h"

namespace renamedlgtest {

namespace fs = std::filesystem;
using steps::Top;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// A path that cannot be opened reads as an empty string, so "unchanged" checks are meaningful only
// for files that had content before the run.
std::string Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Names of all entries directly in the folder, hidden ones included, so a leftover temporary file
// makes the comparison fail. The set removes the dependence on directory order.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Gives format and width, such as "JPEG 64", read from the file's content. The exit code is not
// looked at; a file that cannot be read shows as a mismatch in the caller.
std::string Identify(const std::string& path)
{
    std::string out;
    RunCommand("identify -format '%m %w' " + ShellQuote(path), &out);
    return out;
}

// Makes a photo by its extension; "exif" in the name gives it a camera.
void MakePhoto(const std::string& path)
{
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".dng" || ext == ".DNG") {
        // The ASSERTs in this helper end only the helper, not the test that called it. A photo
        // that could not be made is still recorded as a failure.
        ASSERT_FALSE(dngfixture::WriteDng(path, 1, "2024:05:06 07:08:09").empty());
        return;
    }
    // convert picks the format from the extension, so one command makes JPEG, PNG and BMP files,
    // each 64 x 48.
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:red-blue " + ShellQuote(path)), 0) << path;
    if (path.find("exif") != std::string::npos) {
        ASSERT_EQ(testsupport::ExifTool({"-q", "-overwrite_original", "-Make=TestCam", "-Model=RenameCam",
                                         "-DateTimeOriginal=2024:05:06 07:08:09", path}),
                  0);
    }
}

// Points XDG_DATA_HOME at a temporary folder, so what a test puts in the trash lands there and not
// in the user's own trash.
struct RenameDlgTest : ::testing::Test {
    void SetUp() override
    {
        RegisterToolkitDialogControls();
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied at once, because the pointer from getenv may no longer be valid after setenv.
        savedDataHome = old ? old : "";
        // Kept apart from the value, since a variable that was not set must be unset again and not
        // restored as an empty one.
        hadDataHome = old != nullptr;
        ::setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadDataHome) ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }

    // Runs the dialog on the files with the steps before OK: typed (or
    // pasted) name, a format from the menu, the remove box.  Returns the
    // dialog's result; `said` gets its messages.
    struct Run {
        std::u16string pasted;     // set into the field as a paste does (no typing filter)
        int menuIndex = -1;        // 0 JPEG, 1 BMP, 2 PNG
        bool check = false;
        // Set for names that OK refuses. The script then checks that the dialog is still there and
        // leaves with Escape, so these cases end with result 2.
        bool expectOpenAfterOk = false;
    };
    int RunDialog(const std::vector<std::string>& paths, const Run& run)
    {
        said.clear();
        CRenameDlg dialog;
        // The entry gets the full path and the plain file name, while its third field, renamedTo,
        // starts empty and is read back after the run.
        for (const std::string& p : paths)
            dialog.entries.push_back(RenameEntry{FromUtf8(p), FromUtf8(fs::path(p).filename().string()), {}});
        dialog.say = [this](const std::u16string& text) { said.push_back(ToUtf8(text)); };
        // RENAME_TEST_LOG=1 shows what the dialog did.
        dialog.log = [](const std::string& l) {
            if (std::getenv("RENAME_TEST_LOG")) std::fprintf(stderr, "%s\n", l.c_str());
        };
        std::vector<DialogHarness::Step> script;
        CRenameDlg* d = &dialog;
        script.push_back([this, d, run] {
            ASSERT_EQ(Top<CRenameDlg>(h), d);
            // Read at opening and again after a format is chosen, since the choice can change it.
            // A test sees the last reading.
            shownRemoveBox = d->GetDlgItem(CRenameDlg::kRemoveCheck)->IsVisible();
            // An empty text leaves the name the dialog filled in, so those cases use the photo's
            // own name.
            if (!run.pasted.empty()) d->GetDlgItem(CRenameDlg::kNameEdit)->SetValueText(run.pasted);
        });
        if (run.menuIndex >= 0) {
            script.push_back([this, d] { steps::Click(h, *d->GetDlgItem(CRenameDlg::kFormatButton)); });
            // Opening the menu and choosing from it are separate steps: the click has to be
            // handled and the menu be up before an entry can be picked.
            script.push_back([this, d, run] { steps::Choose(h, d->menu, run.menuIndex); });
            script.push_back([this, d] { shownRemoveBox = d->GetDlgItem(CRenameDlg::kRemoveCheck)->IsVisible(); });
        }
        if (run.check) script.push_back([this, d] { steps::Click(h, *d->GetDlgItem(CRenameDlg::kRemoveCheck)); });
        script.push_back([this, d] { steps::Click(h, *d->GetDlgItem(1)); });
        if (run.expectOpenAfterOk) {
            script.push_back([this, d] {
                EXPECT_EQ(Top<CRenameDlg>(h), d) << "the dialog closed";
                h.window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
            });
        }
        h.Script(script);
        if (!dialog.Create(CRenameDlg::kTemplateId)) return -1;
        const int result = dialog.DoModal();
        renamedTo.clear();
        // Copied out because the dialog and its entries are gone when this function returns.
        for (const RenameEntry& e : dialog.entries) renamedTo.push_back(ToUtf8(e.renamedTo));
        return result;
    }

    DialogHarness h;
    ScopedTempDir dir, data;
    std::string savedDataHome;
    bool hadDataHome = false;
    std::vector<std::string> said;
    std::vector<std::string> renamedTo;  // the entries' after the last run
    bool shownRemoveBox = false;
};

}  // namespace

TEST_F(RenameDlgTest, RenamesConvertsAndRefusesAsTheNameAndFormatSay)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    enum Message { kNone, kError, kBadName };
    struct Case {
        const char* name;
        std::vector<std::string> files;     // made in a fresh folder
        std::vector<std::string> selected;  // handed to the dialog
        Run run;
        int result;
        Message message;
        // True in the cases that convert to another format, false in plain renames, also when the
        // photo's own format is picked from the menu.
        bool removeBoxShown;
        std::set<std::string> after;        // the folder's names afterwards
        std::vector<std::string> unchanged; // files whose bytes stay
    } cases[] = {
        {"an existing jpg survives the conversion of the png", {"IMG_1.png", "IMG_1.jpg"}, {"IMG_1.png"},
         {u"", 0, true}, 1, kError, true, {"IMG_1.png", "IMG_1.jpg"}, {"IMG_1.png", "IMG_1.jpg"}},
        {"a case-only rename renames", {"img_2.jpg"}, {"img_2.jpg"}, {u"IMG_2"}, 1, kNone, false, {"IMG_2.jpg"}, {}},
        {"the same name does nothing", {"same.jpg"}, {"same.jpg"}, {u"same"}, 1, kNone, false, {"same.jpg"},
         {"same.jpg"}},
        {"a rename keeps the extension as written", {"P1.JPG"}, {"P1.JPG"}, {u"holiday"}, 1, kNone, false,
         {"holiday.JPG"}, {}},
        {"a RAW rename keeps its extension", {"R1.DNG"}, {"R1.DNG"}, {u"raw one"}, 1, kNone, false, {"raw one.DNG"}, {}},
        {"choosing the own format stays a rename", {"r.jpg"}, {"r.jpg"}, {u"s", 0}, 1, kNone, false, {"s.jpg"}, {}},
        {"a rename never replaces", {"x.jpg", "y.jpg"}, {"x.jpg"}, {u"y"}, 1, kError, false, {"x.jpg", "y.jpg"},
         {"x.jpg", "y.jpg"}},
        {"a slash is refused", {"k.jpg"}, {"k.jpg"}, {u"a/b", -1, false, true}, 2, kBadName, false, {"k.jpg"}, {"k.jpg"}},
        {"dot dot is refused", {"k.jpg"}, {"k.jpg"}, {u"..", -1, false, true}, 2, kBadName, false, {"k.jpg"}, {"k.jpg"}},
        {"dot is refused", {"k.jpg"}, {"k.jpg"}, {u".", -1, false, true}, 2, kBadName, false, {"k.jpg"}, {"k.jpg"}},
        {"a pasted ../x is refused", {"k.jpg"}, {"k.jpg"}, {u"../x", -1, false, true}, 2, kBadName, false, {"k.jpg"},
         {"k.jpg"}},
        {"several: JPEGs stay, the others become .jpg beside them", {"a.jpg", "b.png", "c.bmp", "d.dng"},
         {"a.jpg", "b.png", "c.bmp", "d.dng"}, {}, 1, kNone, true,
         {"a.jpg", "b.png", "b.jpg", "c.bmp", "c.jpg", "d.dng", "d.jpg"}, {"a.jpg", "b.png", "c.bmp", "d.dng"}},
        {"several meeting in one name: the second fails", {"m.png", "m.bmp"}, {"m.png", "m.bmp"}, {}, 1, kError, true,
         {"m.png", "m.bmp", "m.jpg"}, {"m.png", "m.bmp"}},
        {"several to PNG", {"a.jpg", "b.png"}, {"a.jpg", "b.png"}, {u"", 2}, 1, kNone, true, {"a.jpg", "a.png", "b.png"},
         {"a.jpg", "b.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so its listing can be compared exactly with `after`.
        ScopedTempDir folder;
        std::vector<std::string> selected;
        for (const std::string& f : c.files) MakePhoto(folder.File(f));
        // The second file of the first case is another photo.
        if (std::string(c.name).starts_with("an existing")) {
            ASSERT_EQ(RunCommand("convert -size 10x10 xc:green " + ShellQuote(folder.File("IMG_1.jpg"))), 0);
        }
        for (const std::string& f : c.selected) selected.push_back(folder.File(f));
        std::vector<std::string> before;
        // Read after the files are made and before the dialog runs. This must stay behind the
        // replacement of IMG_1.jpg above, or the case would compare against the wrong picture.
        for (const std::string& f : c.unchanged) before.push_back(Bytes(folder.File(f)));
        EXPECT_EQ(RunDialog(selected, c.run), c.result);
        // No dialog or message may stay open, or it would be on top when the next case starts.
        EXPECT_EQ(h.window.Modals().Count(), 0u);
        EXPECT_EQ(shownRemoveBox, c.removeBoxShown);
        switch (c.message) {
        case kNone: EXPECT_TRUE(said.empty()) << (said.empty() ? "" : said.front()); break;
        case kError:
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said.front().find("could not"), std::string::npos) << said.front();
            break;
        case kBadName:
            ASSERT_FALSE(said.empty());
            EXPECT_NE(said.front().find("cannot be the name"), std::string::npos) << said.front();
            break;
        }
        // Nothing else: no temporary file is left.
        EXPECT_EQ(Listing(folder.Path()), c.after);
        for (size_t i = 0; i < c.unchanged.size(); ++i)
            EXPECT_EQ(Bytes(folder.File(c.unchanged[i])), before[i]) << c.unchanged[i];
        for (const std::string& name : c.after) {
            // Looks only at .jpg names the test did not make itself. A PNG that was merely given
            // the new extension would fail here. The match is by case, so "holiday.JPG" is passed
            // over.
            if (!name.ends_with(".jpg") || std::find(c.files.begin(), c.files.end(), name) != c.files.end()) continue;
            EXPECT_TRUE(Identify(folder.File(name)).starts_with("JPEG")) << name;
        }
        // Only a rename tells the caller the new path.
        const bool renamed = c.result == 1 && c.message == kNone && c.selected.size() == 1 &&
                             !c.after.contains(c.selected.front()) && c.after.size() == c.files.size();
        // A rename is recognised by a single photo whose old name is gone while the number of
        // files is the same. "img_2.jpg" to "IMG_2.jpg" counts, "same.jpg" does not because its
        // name is still there, and a conversion that keeps its source adds a file.
        ASSERT_EQ(renamedTo.size(), c.selected.size());
        // The new path is the one name in `after` that was not made at the start. The search is
        // dereferenced only when `renamed` is true, which guarantees that there is such a name.
        EXPECT_EQ(renamedTo.front(), renamed ? folder.File(*std::ranges::find_if(c.after, [&](const std::string& n) {
            return std::ranges::find(c.files, n) == c.files.end();
        })) : "");
        // The colon matters: only the case with the RAW matches, and the other cases on several
        // photos have no d.jpg.
        if (std::string(c.name).starts_with("several: ")) {
            // The RAW was developed: the sensor's size, not its small preview.
            const std::string shown = Identify(folder.File("d.jpg"));
            EXPECT_EQ(shown, "JPEG " + std::to_string(dngfixture::kRawW)) << shown;
        }
    }
}

TEST_F(RenameDlgTest, AConversionKeepsTheExifAndPutsTheSourceInTheTrash)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    MakePhoto(dir.File("exif photo.jpg"));
    const std::string source = dir.File("exif photo.jpg");
    // New name, PNG from the menu and the remove box ticked, so the source has to leave the folder
    // once the new file is made.
    EXPECT_EQ(RunDialog({source}, {u"converted", 2, true}), 1);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"converted.png"}));
    const std::string made = dir.File("converted.png");
    EXPECT_TRUE(Identify(made).starts_with("PNG 64")) << Identify(made);
    std::string tags;
    ASSERT_EQ(testsupport::ExifTool({"-a", "-G1", "-s", made}, &tags), 0);
    // The spaces are exiftool's column padding with -s and must match exactly. Searching inside
    // the output lets the group name that -G1 puts in front be anything.
    EXPECT_NE(tags.find("Make                            : TestCam"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Model                           : RenameCam"), std::string::npos) << tags;
    EXPECT_NE(tags.find("DateTimeOriginal                : 2024:05:06 07:08:09"), std::string::npos) << tags;
    // The source waits in the trash, restorable.
    const std::string trash = data.Path() + "/Trash";
    EXPECT_TRUE(fs::is_regular_file(trash + "/files/exif photo.jpg"));
    const std::string info = Bytes(trash + "/info/exif photo.jpg.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    // Only the keys are looked for, because the folder and the time differ on each run.
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
    // Without the box the source stays.
    MakePhoto(dir.File("kept.png"));
    EXPECT_EQ(RunDialog({dir.File("kept.png")}, {u"", 0, false}), 1);
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"converted.png", "kept.png", "kept.jpg"}));
    EXPECT_TRUE(Identify(dir.File("kept.jpg")).starts_with("JPEG 64"));
}

TEST_F(RenameDlgTest, AWriteThatFailsLeavesNoFileAndTheSourceUntouched)
{
    BV_REQUIRE_TOOLS("convert");
    // The plasma pattern compresses badly, so the JPEG made from 400 x 300 pixels is well over the
    // 4096 bytes allowed below.
    ASSERT_EQ(RunCommand("convert -size 400x300 plasma:fractal " + ShellQuote(dir.File("big.png"))), 0);
    const std::string before = Bytes(dir.File("big.png"));
    // A file size limit makes every write past 4 KB fail, also for root.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the dialog can handle, so this must come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = RunDialog({dir.File("big.png")}, {u"", 0, true});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit is lifted and before the checks, so no write in between can meet
    // the default action.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"big.png"}));
    EXPECT_EQ(Bytes(dir.File("big.png")), before);
    // The remove box was ticked, yet a source whose conversion failed must not go to the trash.
    EXPECT_FALSE(fs::exists(data.Path() + "/Trash/files/big.png"));
    // A folder that cannot be written (for a user without the right to).
    if (::geteuid() != 0) {
        ScopedTempDir ro;
        ASSERT_EQ(RunCommand("convert -size 20x20 xc:blue " + ShellQuote(ro.File("x.png"))), 0);
        // Read and search rights remain, so the photo can be opened and the folder listed, but no
        // file can be created in it.
        fs::permissions(ro.Path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(RunDialog({ro.File("x.png")}, {u"", 0, true}), 1);
        // Given back right after the run so that the temporary folder can be cleaned up.
        fs::permissions(ro.Path(), fs::perms::owner_all);
        EXPECT_EQ(said.size(), 1u);
        EXPECT_EQ(Listing(ro.Path()), (std::set<std::string>{"x.png"}));
    }
}

TEST_F(RenameDlgTest, ARawTurnedUprightIsNotMarkedForAnotherTurn)
{
    BV_REQUIRE_TOOLS("identify", "exiftool");
    const std::string raw = dir.File("side.dng");
    // Orientation 6 in EXIF means the picture must be turned a quarter to stand upright, so the
    // developed photo has width and height exchanged.
    ASSERT_FALSE(dngfixture::WriteDng(raw, 6, "2024:05:06 07:08:09").empty());
    EXPECT_EQ(RunDialog({raw}, {u"", 0, false}), 1);
    EXPECT_TRUE(said.empty());
    std::string shown, orientation;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(dir.File("side.jpg")), &shown);
    testsupport::ExifTool({"-s3", "-n", "-Orientation", dir.File("side.jpg")}, &orientation);
    EXPECT_EQ(shown, "JPEG " + std::to_string(dngfixture::kRawH) + "x" + std::to_string(dngfixture::kRawW));
    // The pixels are already turned. A copied 6 would make viewers turn them once more, so the tag
    // must be absent or 1; -n makes exiftool print the number and not its description.
    EXPECT_TRUE(orientation.empty() || orientation == "1\n") << orientation;
}

}  // namespace renamedlgtest
