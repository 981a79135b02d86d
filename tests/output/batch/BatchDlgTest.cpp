// The batch dialog, headless with the file chooser answered from a script:
// the file list (added once, removed by selection), the controls following
// the settings, the naming table, the scheme and folder choices, and runs
// over JPEG, PNG and DNG files with a two-step scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algorithms/steps/StepIds.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/pixels/ImageList.h"
#include "output/DialogSteps.h"
#include "output/batch/CBatchDlg.h"
#include "output/batch/SchemePlaces.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/DngFixture.h"
#include "support/ExifToolServer.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/controls/CSButton.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/CUIPainter.h"
#include "ui/skin/CUIResource.h"
#include "ui/skin/DrawPrimitives.h"
#include "ui/skin/UITextOr.h"
#include "ui/views/CSTree.h"

namespace fs = std::filesystem;
using steps::Top;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace {

// The format string ends without a newline, so callers can compare the answer whole, as in "JPEG
// 48x64". The command's exit status is not looked at: a file that cannot be identified shows up as
// a mismatch in the caller's comparison.
std::string Identify(const std::string& path)
{
    std::string out;
    RunCommand("identify -format '%m %wx%h' " + ShellQuote(path), &out);
    return out;
}

// Reads one tag's bare value: -s3 leaves out the tag name, and the loop strips the line end the
// tool prints. A tag the file lacks gives an empty string, which the GPS checks use as their sign
// of absence.
std::string Exif(const std::string& tag, const std::string& path)
{
    std::string out;
    testsupport::ExifTool({"-s3", "-" + tag, path}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Reads in binary so that no line-end translation alters the content. A file that cannot be opened
// gives an empty string, which differs from the "old" marker the overwrite test looks for.
std::string Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The sample scheme of these tests: a quarter turn right, then a flip.
bool SaveTurnScheme(const std::string& path)
{
    // The quarter turn swaps width and height and the flip leaves them alone, so a 64x48 picture
    // comes out as 48x64. That swap is how the run test can tell from the output size that the
    // scheme was applied.
    const std::vector<SchemeStep> steps{SchemeStep{STEP_ROTATE_RIGHT, {}}, SchemeStep{STEP_FLIP_VERTICAL, {}}};
    return SaveSchemeFile(path, steps);
}

// A missing control, or one that is no CSButton, gives an empty caption, so a wrong id fails the
// comparison instead of dereferencing null.
std::u16string Caption(CBatchDlg& d, int id)
{
    auto* b = dynamic_cast<CSButton*>(d.GetDlgItem(id));
    return b ? std::u16string(b->Caption()) : std::u16string();
}

// A control that does not exist also reads as disabled. Where the difference matters, check the
// pointer first, as the test of the faded controls does.
bool Enabled(CBatchDlg& d, int id) { return d.GetDlgItem(id) && d.GetDlgItem(id)->enabled != 0; }

// The add and remove items belong to the dialog's panel and not to its controls, so they are
// looked up there. As with Enabled, a missing item reads as disabled.
bool ItemEnabled(CBatchDlg& d, int id)
{
    PanelItem* item = d.Panel().FindItem(id);
    return item && item->enabled != 0;
}

// A click on an item of the add/remove panel (its rectangle in the panel).
void ClickItem(DialogHarness& h, CBatchDlg& d, int left)
{
    // The items are hit as 30 by 30 squares side by side: left 0 is Add and left 30 is Remove. The
    // click lands in the middle, so Remove is hit at (45, 15) in panel coordinates, which
    // RectToWindow turns into window coordinates.
    const Rect r = d.Panel().RectToWindow(Rect(left, 0, left + 30, 30));
    h.Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Takes the names from the dialog's records and not from the list control. Tests that care about
// what is displayed also compare the number of children in FileList().
std::vector<std::u16string> Rows(CBatchDlg& d)
{
    std::vector<std::u16string> rows;
    for (const BatchFileRecord& r : d.files) rows.push_back(r.name);
    return rows;
}

// Builds a record without going through the file chooser. The file need not exist, which the
// naming and control tests rely on, and the status keeps its default until a test sets it.
BatchFileRecord Record(const std::string& path)
{
    BatchFileRecord r;
    r.path = FromUtf8(path);
    r.name = CBatchDlg::DisplayName(r.path);
    return r;
}

// Redirects the scheme and preset folders to temporary directories and runs a dialog modally from
// a list of steps. Members are destroyed in reverse order of declaration, so the directories go
// first, then the harness h, and the thread last; keep thread declared before h.
struct BatchDlgTest : ::testing::Test {
    void SetUp() override
    {
        // The first folder stands for the shipped schemes and the second for the user's own. The
        // user's folder is created here but left empty, so a test decides for itself whether the
        // user has schemes.
        SchemeFolders::SetFoldersForTesting(shipped.Path(), user.Path() + "/Schemes");
        ASSERT_TRUE(fs::create_directories(user.Path() + "/Schemes"));
    }
    // The folder setting lives outside the fixture, while the temporary directories vanish with
    // it. Resetting it here keeps later tests from being pointed at deleted directories.
    void TearDown() override { SchemeFolders::SetFoldersForTesting("", ""); }

    // Opens the dialog, runs the steps; Escape closes it unless a step did.
    // Runs the dialog with the script, then Esc; a script after which the
    // dialog has closed itself (a finished or cancelled run) gets no Esc.
    int Run(CBatchDlg& d, std::vector<DialogHarness::Step> script, bool closesItself = false)
    {
        // Messages are collected in said as UTF-8, so a test can check their number and text while
        // the script goes on.
        d.say = [this](const std::u16string& text) { said.push_back(ToUtf8(text)); };
        // The preset folders have to be set before Create, because the first step of a script
        // already expects the presets to be loaded. The second folder, "none", is not created by
        // these tests.
        d.presets.SetFoldersForTesting(presetFolder.Path(), presetFolder.Path() + "/none");
        CBatchDlg* dp = &d;
        if (!closesItself) {
            script.push_back([this, dp] {
                // Escape is posted only while this dialog is on top and idle. Posted during a run
                // it would cancel the run, and with another layer on top it would go to that
                // layer.
                if (Top<CBatchDlg>(h) == dp && !dp->Running()) h.window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
            });
        }
        // The script has to be handed over before DoModal, which does not return until the dialog
        // has closed; the steps run from inside it.
        h.Script(script);
        // A dialog that could not be created gives -1, which differs from the 1 of a finished run
        // and the 2 of Escape or a cancelled run.
        if (!d.Create(CBatchDlg::kTemplateId)) return -1;
        return d.DoModal();
    }

    RunningAlgorithmThread thread;
    AlgorithmDialogHarness h;
    ScopedTempDir shipped, user, presetFolder, dir;
    std::vector<std::string> said;
};

}  // namespace

// Each click on Add uses up the next answer of the scripted chooser, and the step after it checks
// the outcome. An ASSERT inside a step leaves just that step's lambda; it does not end the test
// body.
TEST_F(BatchDlgTest, AddedFilesAreListedOnceAndRemoveTakesTheSelectedRow)
{
    const std::string a = dir.File("a.jpg"), b = dir.File("b.png"), c = dir.File("c.JPG");
    // This name has 49 characters, 45 letters and ".tif". The list is expected to show it
    // shortened to 43: 37 letters followed by "...tif". The record's path is not shortened with
    // it.
    const std::string longName = dir.File(std::string(45, 'x') + ".tif");
    // The second answer repeats a, names it once more with other letter
    // case (another file here), and adds c; the third is a cancel.
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(a), FromUtf8(b), FromUtf8(longName)}),
                                 ScriptedFileChooser::Paths({FromUtf8(a), FromUtf8(dir.File("A.jpg")), FromUtf8(c)}),
                                 ScriptedFileChooser::Cancel()});
    CBatchDlg d;
    const int result = Run(
        d, {[&] {
                ASSERT_EQ(Top<CBatchDlg>(h), &d);
                // Go! is the control with id 1 and Cancel the one with id 2; DoModal returns the
                // same numbers for a finished run and for a cancel.
                EXPECT_FALSE(Enabled(d, 1)) << "Go! with an empty list";
                EXPECT_FALSE(ItemEnabled(d, CBatchDlg::kRemoveItem));
                EXPECT_TRUE(ItemEnabled(d, CBatchDlg::kAddItem));
                ClickItem(h, d, 0);
            },
            [&] {
                ASSERT_EQ(chooser.requests.size(), 1u);
                EXPECT_EQ(chooser.requests[0].mode, kFileOpenSeveral);
                EXPECT_EQ(chooser.requests[0].filter, std::u16string(UIText(u"AllSupportFile")));
                EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"a.jpg", u"b.png",
                                                                std::u16string(37, u'x') + u"...tif"}));
                EXPECT_TRUE(Enabled(d, 1));
                ClickItem(h, d, 0);
            },
            [&] {
                // Three rows were there and the second answer names three paths. The exact repeat
                // of a.jpg is dropped while A.jpg and c.JPG are added, which makes five. Paths are
                // thus compared with regard to letter case.
                EXPECT_EQ(Rows(d).size(), 5u);
                // New files go to the end in the order chosen, so A.jpg has index 3 and c.JPG
                // index 4.
                EXPECT_EQ(d.files[3].path, FromUtf8(dir.File("A.jpg")));
                EXPECT_EQ(d.files[4].name, u"c.JPG");
                ClickItem(h, d, 0);
            },
            [&] {
                // The third request proves that the chooser was really opened and cancelled; the
                // unchanged row count alone would also fit a click that missed.
                EXPECT_EQ(chooser.requests.size(), 3u);
                EXPECT_EQ(Rows(d).size(), 5u) << "a cancelled chooser adds nothing";
                ASSERT_NE(d.FileList(), nullptr);
                EXPECT_EQ(d.FileList()->items.children.size(), 5u);
                EXPECT_FALSE(ItemEnabled(d, CBatchDlg::kRemoveItem)) << "no row selected yet";
                // Row 1 is b.png. Selecting it is what enables Remove, and the click on Remove
                // follows in the next step.
                d.FileList()->SelectRow(1, 0, 0);
            },
            [&] {
                EXPECT_TRUE(ItemEnabled(d, CBatchDlg::kRemoveItem));
                ClickItem(h, d, 30);
            },
            [&] {
                // Just b.png is gone and the others keep their order. The list control has to
                // shrink along with the records, which the count of its children checks.
                EXPECT_EQ(Rows(d), (std::vector<std::u16string>{u"a.jpg", std::u16string(37, u'x') + u"...tif",
                                                                u"A.jpg", u"c.JPG"}));
                EXPECT_EQ(d.FileList()->items.children.size(), 4u);
            }});
    EXPECT_EQ(result, 2);
}

// The rows' marks: none while waiting, the menus' arrow for the file at
// work, their tick once it is done, the close cross when it failed.
TEST_F(BatchDlgTest, RowMarksShowTheArrowAtWorkTheTickWhenDoneAndTheCrossWhenFailed)
{
    // The expected marks are loaded afresh from the skin's own image files, so the test follows
    // the skin when its pictures change.
    const CUIPainter& painter = UIResource().Painter();
    ImageList marks, crosses;
    ASSERT_EQ(marks.AppendStrip(painter.GetBasicPath(u"menuicon.png"), 16), 1);  // tick, arrow, ...
    ASSERT_EQ(crosses.AppendFile(painter.GetBasicPath(u"close.png")), 1);  // one cross
    ASSERT_GE(marks.Count(), 2);
    ASSERT_GE(crosses.Count(), 1);
    // Compares size and pixels, four bytes to a pixel, because the dialog's icon may be a
    // different buffer with the same picture. If either pointer is null the answer is false, so a
    // missing icon cannot pass as a match.
    auto same = [](const PixelBuffer8* a, const PixelBuffer8* b) {
        return a && b && a->width == b->width && a->height == b->height &&
               std::equal(a->Bytes(), a->Bytes() + a->count * 4, b->Bytes());
    };
    struct Case {
        int32_t status;
        const PixelBuffer8* mark;  // null: no mark
        const char* what;
    };
    // The marks are pointers into the two image lists, so those lists must not change or go away
    // while this table is in use. Row i of the dialog is checked against entry i, which makes the
    // order here the order of the rows.
    const Case cases[] = {
        {BatchFileRecord::kWaiting, nullptr, "waiting"},
        {BatchFileRecord::kWorking, marks.Get(1), "working: the arrow"},
        {BatchFileRecord::kDone, marks.Get(0), "done: the tick"},
        {BatchFileRecord::kFailed, crosses.Get(0), "failed: the cross"},
    };
    CBatchDlg d;
    for (const Case& c : cases) {
        // The first four letters of the description name the file: wait.jpg, work.jpg, done.jpg
        // and fail.jpg. A new case needs a description whose first four letters differ from these
        // to get a name of its own.
        d.files.push_back(Record(dir.File(std::string(c.what).substr(0, 4) + ".jpg")));
        d.files.back().status = c.status;
    }
    const int result = Run(d, {[&] {
        ASSERT_NE(d.FileList(), nullptr);
        // The sizes must agree before the loop below indexes the children by case number.
        ASSERT_EQ(d.FileList()->items.children.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const PixelBuffer8* shown = d.FileList()->items.children[i]->icon;
            if (!cases[i].mark) {
                EXPECT_EQ(shown, nullptr) << cases[i].what;
            }
            else EXPECT_TRUE(same(shown, cases[i].mark)) << cases[i].what;
        }
        // Guards the comparisons above: if two of the pictures were identical, a row with the
        // wrong mark would still match.
        EXPECT_FALSE(same(marks.Get(0), marks.Get(1))) << "the tick and the arrow differ";
        for (int i = 0; i < marks.Count(); ++i)
            EXPECT_FALSE(same(crosses.Get(0), marks.Get(i))) << "the cross is none of the menu marks";
    }});
    EXPECT_EQ(result, 2);
}

// Walks one dialog through its settings by clicks and menu choices. The format, preset and naming
// buttons share d.menu, so one step opens the menu and the next chooses from it, before another
// button is clicked.
TEST_F(BatchDlgTest, ControlsFollowTheFormatTheFolderChoiceAndTheScheme)
{
    // Two presets of the user's; the default one comes after them and is
    // the first choice.
    {
        // Saved and gone out of scope before the dialog exists. Run points the dialog's presets at
        // the same folder, which is how these two get into its list.
        JpegPresetList list;
        list.SetFoldersForTesting(presetFolder.Path(), "");
        JpegPreset small;
        small.SetName(u"Small");
        small.settings.quality = 60;
        list.Add(small);
        JpegPreset web;
        web.SetName(u"Web");
        web.settings.quality = 75;
        list.Add(web);
        ASSERT_TRUE(list.Save());
    }
    CBatchDlg d;
    d.files.push_back(Record(dir.File("a.jpg")));
    // A scheme without steps is enough here: the scheme button shows its name, and the drop button
    // is enabled by its presence.
    d.scheme = std::make_unique<BatchScheme>();
    d.scheme->name = u"Two steps";
    const std::u16string noScheme = UITextOr(u"Noscheme", u"Noscheme");
    const std::u16string defaultName = UITextOr(u"Defaultjpgpreset", u"Defaultjpgpreset");
    const int result = Run(
        d, {[&] {
                ASSERT_EQ(d.presets.presets.size(), 3u);
                EXPECT_EQ(d.presets.presets.back().Name(), defaultName);
                EXPECT_EQ(d.currentPreset, 2u);
                // The default's 95 differs from the saved 60 and 75, so the 75 expected after the
                // later choice proves that the preset's settings were copied into the dialog.
                EXPECT_EQ(d.jpeg.quality, 95);
                EXPECT_EQ(d.jpeg.exifPolicy, 2);
                EXPECT_EQ(Caption(d, CBatchDlg::kPresetButton), defaultName);
                EXPECT_EQ(Caption(d, CBatchDlg::kSchemeButton), u"Two steps");
                EXPECT_TRUE(Enabled(d, CBatchDlg::kDropScheme));
                EXPECT_TRUE(Enabled(d, CBatchDlg::kPresetButton));
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kFormatButton));
            },
            [&] { steps::Choose(h, d.menu, 1); },
            [&] {
                // Menu entry 1 is BMP, which has no use for a JPEG preset, so the preset button
                // goes grey. Returning to entry 0 must enable it again with the choice intact.
                EXPECT_EQ(d.format, CBatchDlg::kBmp);
                EXPECT_EQ(Caption(d, CBatchDlg::kFormatButton), UITextOr(u"fmtBmp", u"fmtBmp"));
                EXPECT_FALSE(Enabled(d, CBatchDlg::kPresetButton));
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kFormatButton));
            },
            [&] { steps::Choose(h, d.menu, 0); },
            [&] {
                EXPECT_TRUE(Enabled(d, CBatchDlg::kPresetButton));
                EXPECT_EQ(Caption(d, CBatchDlg::kPresetButton), defaultName) << "the same preset";
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kPresetButton));
            },
            [&] {
                // The menu lists the presets in the order of d.presets, so the default stands at
                // index 2 and "Web" at index 1. A missing item is turned into an empty text and
                // fails the comparison.
                EXPECT_EQ(d.menu.Item(2) ? std::u16string(d.menu.Item(2)->text) : u"", defaultName);
                steps::Choose(h, d.menu, 1);
            },
            [&] {
                EXPECT_EQ(d.currentPreset, 1u);
                EXPECT_EQ(d.jpeg.quality, 75);
                EXPECT_EQ(Caption(d, CBatchDlg::kPresetButton), u"Web");
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kNamingButton));
            },
            [&] { steps::Choose(h, d.menu, 1); },
            [&] {
                EXPECT_EQ(d.namingPosition, CBatchDlg::kPrefix);
                EXPECT_EQ(Caption(d, CBatchDlg::kNamingButton), UITextOr(u"AsPrefix", u"AsPrefix"));
                EXPECT_TRUE(Enabled(d, CBatchDlg::kFolderEdit));
                // The check box is clicked twice, once to set it and once to clear it. The folder
                // edit and the browse button must go grey the first time and come back the second.
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kSourceFolderCheck));
            },
            [&] {
                EXPECT_EQ(d.useSourceFolder, 1);
                EXPECT_FALSE(Enabled(d, CBatchDlg::kFolderEdit));
                EXPECT_FALSE(Enabled(d, CBatchDlg::kBrowseButton));
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kSourceFolderCheck));
            },
            [&] {
                EXPECT_TRUE(Enabled(d, CBatchDlg::kFolderEdit));
                EXPECT_TRUE(Enabled(d, CBatchDlg::kBrowseButton));
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kDropScheme));
            },
            [&] {
                // Dropping frees the scheme itself and does not merely change the caption; the
                // drop button then has nothing left to act on.
                EXPECT_EQ(d.scheme, nullptr);
                EXPECT_EQ(Caption(d, CBatchDlg::kSchemeButton), noScheme);
                EXPECT_FALSE(Enabled(d, CBatchDlg::kDropScheme));
            }});
    EXPECT_EQ(result, 2);
}

// Needs no open dialog: the fields are set directly, RunSettings gathers them, and BatchRun works
// out the destinations. Nothing is run, so neither the sources nor the folders have to exist.
TEST_F(BatchDlgTest, TheNamingRulesGiveTheTablesNames)
{
    // One row of the table: the dialog's naming fields, followed by the destinations expected for
    // in/IMG_1.CR2 and in/deeper/pic.png. Both expected paths are relative to the test's
    // directory.
    struct Case {
        const char* what;
        int keepName, numbering, position;
        std::u16string text;
        int useSourceFolder;
        std::u16string folder;
        const char* first;  // the destination of the first record, in the folder
        const char* second;
    };
    const std::string out = dir.File("out");
    const std::u16string out16 = FromUtf8(out);
    // The parts are joined with dots, and the number is the place in the list, from 1, in three
    // digits. With prefix "x", name and number on, the second file becomes x.pic.002.jpg. With
    // neither name nor number the source name is used after all. The format stays at its default,
    // which gives .jpg whatever the source's extension.
    const Case cases[] = {
        {"keep-name only", 1, 0, CBatchDlg::kSuffix, u"", 0, out16, "out/IMG_1.jpg", "out/pic.jpg"},
        {"neither keep-name nor number", 0, 0, CBatchDlg::kSuffix, u"", 0, out16, "out/IMG_1.jpg", "out/pic.jpg"},
        {"number only", 0, 1, CBatchDlg::kSuffix, u"", 0, out16, "out/001.jpg", "out/002.jpg"},
        {"prefix, name, number", 1, 1, CBatchDlg::kPrefix, u"x", 0, out16, "out/x.IMG_1.001.jpg",
         "out/x.pic.002.jpg"},
        {"name, number, suffix", 1, 1, CBatchDlg::kSuffix, u"x", 0, out16, "out/IMG_1.001.x.jpg",
         "out/pic.002.x.jpg"},
        {"a folder with its slash", 1, 0, CBatchDlg::kSuffix, u"", 0, out16 + u"/", "out/IMG_1.jpg", "out/pic.jpg"},
        {"beside each source", 1, 0, CBatchDlg::kSuffix, u"s", 1, u"/nowhere", "in/IMG_1.s.jpg",
         "in/deeper/pic.s.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBatchDlg d;
        d.keepSourceName = c.keepName;
        d.numbering = c.numbering;
        d.namingPosition = c.position;
        d.extraText = c.text;
        // When this is set, the output folder is ignored: the last case gives "/nowhere", yet the
        // two files land in in/ and in/deeper/, beside their own sources.
        d.useSourceFolder = c.useSourceFolder;
        d.outputFolder = c.folder;
        d.files.push_back(Record(dir.File("in/IMG_1.CR2")));
        d.files.push_back(Record(dir.File("in/deeper/pic.png")));
        const BatchRun run(d.files, d.RunSettings());
        // Normalising both ends of the comparison's concern, the path is reduced to its plain
        // form, so a folder given with a trailing slash still compares equal even if joining
        // leaves a doubled separator.
        EXPECT_EQ(fs::path(ToUtf8(run.Destination(0))).lexically_normal(), fs::path(dir.File(c.first)));
        EXPECT_EQ(fs::path(ToUtf8(run.Destination(1))).lexically_normal(), fs::path(dir.File(c.second)));
    }
}

// The scheme button and the browse button draw on the same scripted chooser, so the order of its
// answers is the order of the clicks: a readable scheme, an unreadable one, a cancelled folder
// choice, and a folder.
TEST_F(BatchDlgTest, SchemesComeFromTheSchemeFoldersAndTheFolderChooserStartsAtTheStoredFolder)
{
    const std::string good = shipped.File("Turn.bvscm"), broken = shipped.File("Broken.bvscm");
    ASSERT_TRUE(SaveTurnScheme(good));
    // A scheme name that cannot be read as a file.
    ASSERT_TRUE(fs::create_directories(broken));
    const std::string chosen = dir.File("chosen");
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(good)}),
                                 ScriptedFileChooser::Paths({FromUtf8(broken)}), ScriptedFileChooser::Cancel(),
                                 ScriptedFileChooser::Paths({FromUtf8(chosen)})});
    CBatchDlg d;
    d.files.push_back(Record(dir.File("a.jpg")));
    d.outputFolder = FromUtf8(dir.File("stored"));
    const int result = Run(
        d, {[&] { steps::Click(h, *d.GetDlgItem(CBatchDlg::kSchemeButton)); },
            [&] {
                // The user's folder holds no scheme yet, so the chooser is expected to start in
                // the shipped one, with the scheme pattern appended to the path.
                ASSERT_EQ(chooser.requests.size(), 1u);
                EXPECT_EQ(chooser.requests[0].mode, kFileOpenOne);
                EXPECT_EQ(chooser.requests[0].initialPath, FromUtf8(shipped.Path()) + u"/*.bvscm");
                EXPECT_EQ(chooser.requests[0].defaultExtension, u"bvscm");
                ASSERT_NE(d.scheme, nullptr);
                EXPECT_EQ(d.scheme->steps.size(), 2u);
                EXPECT_EQ(Caption(d, CBatchDlg::kSchemeButton), d.scheme->name);
                EXPECT_EQ(d.schemePath, FromUtf8(good));
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kSchemeButton));
            },
            [&] {
                // A good scheme was loaded in the step before. A failed load must clear it and not
                // keep it, and the user is told exactly once.
                EXPECT_EQ(d.scheme, nullptr) << "a file that cannot be read leaves no scheme";
                ASSERT_EQ(said.size(), 1u);
                EXPECT_EQ(said[0], ToUtf8(UITextOr(u"FailedToLoadScheme", u"FailedToLoadScheme")));
                EXPECT_EQ(Caption(d, CBatchDlg::kSchemeButton), UITextOr(u"Noscheme", u"Noscheme"));
                // Typed but not yet stored: the chooser starts at the stored folder.
                d.GetDlgItem(CBatchDlg::kFolderEdit)->SetValueText(u"/typed");
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kBrowseButton));
            },
            [&] {
                // Request 2 is the third one, after the two scheme choices. It comes from the
                // browse button and asks for a folder instead of a file.
                ASSERT_EQ(chooser.requests.size(), 3u);
                EXPECT_EQ(chooser.requests[2].mode, kFileChooseFolder);
                EXPECT_EQ(chooser.requests[2].title, u"SelectFolder");
                EXPECT_EQ(chooser.requests[2].initialPath, FromUtf8(dir.File("stored")));
                EXPECT_EQ(d.outputFolder, FromUtf8(dir.File("stored"))) << "a cancelled chooser changes nothing";
                steps::Click(h, *d.GetDlgItem(CBatchDlg::kBrowseButton));
            },
            [&] {
                // A choice has to reach both the stored folder and the text in the edit; the text
                // typed earlier is replaced.
                EXPECT_EQ(d.outputFolder, FromUtf8(chosen));
                EXPECT_EQ(steps::TextOf(d.GetDlgItem(CBatchDlg::kFolderEdit)), FromUtf8(chosen));
            }});
    EXPECT_EQ(result, 2);
}

// A scheme saved by the user (from the history) lies in the user's folder:
// the scheme chooser opens there once it holds one, and the chooser's
// places name the two folders apart.
TEST_F(BatchDlgTest, TheSchemeChooserOpensTheUsersFolderOnceItHoldsSchemesAndNamesBothPlacesApart)
{
    ASSERT_TRUE(SaveTurnScheme(shipped.File("Shipped.bvscm")));
    {
        SchemePlaces places;
        std::vector<std::u16string> mine, ship;
        // The two places are found by path and not by name, since the names are what is being
        // tested. Exactly one entry for each path also rules out duplicates.
        for (const FilePlace& p : GatherFilePlaces()) {
            if (p.path == FromUtf8(user.Path() + "/Schemes")) mine.push_back(p.name);
            if (p.path == FromUtf8(shipped.Path())) ship.push_back(p.name);
        }
        ASSERT_EQ(mine.size(), 1u);
        ASSERT_EQ(ship.size(), 1u);
        EXPECT_NE(mine[0], ship[0]);
        EXPECT_EQ(mine[0], UITextOr(u"SchemesMine", u"My schemes"));
        EXPECT_EQ(ship[0], UITextOr(u"SchemesShipped", u"Shipped schemes"));
    }
    struct Case {
        bool userScheme;
        std::string start;
    };
    // The order of the cases matters: the second one saves a scheme into the user's folder, where
    // it stays for the rest of the test. The case without user schemes therefore has to come
    // first.
    const Case cases[] = {{false, shipped.Path()}, {true, user.Path() + "/Schemes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userScheme ? "a scheme of the user's" : "none of the user's");
        if (c.userScheme) {
            ASSERT_TRUE(SaveTurnScheme(user.File("Schemes/Mine.bvscm")));
        }
        // A new chooser for each case starts with an empty record of requests, so request 0
        // belongs to the current dialog.
        ScriptedFileChooser chooser({ScriptedFileChooser::Cancel()});
        CBatchDlg d;
        d.files.push_back(Record(dir.File("a.jpg")));
        Run(d, {[&] { steps::Click(h, *d.GetDlgItem(CBatchDlg::kSchemeButton)); }});
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(ToUtf8(chooser.requests[0].initialPath), c.start + "/*.bvscm");
    }
}

// Drives a whole run through the user's controls: files and scheme come from the chooser, Go!
// starts the run, and the written pictures are read back with outside tools.
TEST_F(BatchDlgTest, GoRunsJpegPngAndDngThroughTheSchemeWithTheirOwnExifAndCloses)
{
    BV_REQUIRE_TOOLS("convert", "identify", "exiftool");
    const std::string out = dir.File("out");
    ASSERT_TRUE(fs::create_directories(out));
    const std::string a = dir.File("a.jpg"), b = dir.File("b.png"), c = dir.File("c.dng");
    // None of the sources is square and their sizes differ, so a picture that was not turned, or
    // was written under another's name, shows in the size.
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:red-blue -quality 92 " + ShellQuote(a)), 0);
    // Just the first file gets a camera position. The two after it must come out without one,
    // which would fail if metadata carried over from one file to the next.
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Make=GpsCam -GPSLatitude=48.5 -GPSLatitudeRef=N "
                         "-GPSLongitude=9.25 -GPSLongitudeRef=E " + ShellQuote(a)),
              0);
    ASSERT_EQ(RunCommand("convert -size 60x40 gradient:green-white PNG24:" + ShellQuote(b)), 0);
    ASSERT_FALSE(dngfixture::WriteDng(c, 1, "2024:05:06 07:08:09").empty());
    const std::string schemeFile = shipped.File("Turn.bvscm");
    ASSERT_TRUE(SaveTurnScheme(schemeFile));
    ScriptedFileChooser chooser({ScriptedFileChooser::Paths({FromUtf8(a), FromUtf8(b), FromUtf8(c)}),
                                 ScriptedFileChooser::Paths({FromUtf8(schemeFile)})});
    CBatchDlg d;
    d.outputFolder = FromUtf8(out);
    // With the default naming the text follows the source name, so a.jpg becomes a.done.jpg in the
    // output folder.
    d.extraText = u"done";
    // The controls as the run starts.
    bool seenRunning = false;
    // The line logged at the start of a run is the moment to look at the controls. rfind with
    // position 0 tests for a prefix, so other log lines are passed over.
    d.log = [&](const std::string& line) {
        if (line.rfind("batch: run of 3 files with ", 0) != 0) return;
        seenRunning = true;
        EXPECT_TRUE(d.Running());
        EXPECT_FALSE(Enabled(d, CBatchDlg::kFormatButton));
        EXPECT_FALSE(Enabled(d, CBatchDlg::kSchemeButton));
        EXPECT_FALSE(Enabled(d, CBatchDlg::kFolderEdit));
        EXPECT_FALSE(Enabled(d, 1));
        EXPECT_FALSE(ItemEnabled(d, CBatchDlg::kAddItem));
        // Cancel, id 2, has to stay usable during a run, since it is the way to stop it.
        EXPECT_TRUE(Enabled(d, 2));
    };
    // The last step waits until the dialog is no longer the top layer. The final true tells Run
    // that a finished run closes the dialog, so no Escape is added.
    const int result = Run(d, {[&] { ClickItem(h, d, 0); },
                               [&] { steps::Click(h, *d.GetDlgItem(CBatchDlg::kSchemeButton)); },
                               [&] {
                                   ASSERT_NE(d.scheme, nullptr);
                                   steps::Click(h, *d.GetDlgItem(1));
                               },
                               WaitFor(h, [&] { return Top<CBatchDlg>(h) != &d; })},
                           true);
    // Without this the checks inside the log callback could be skipped unnoticed, if the expected
    // line were missing or worded differently.
    EXPECT_TRUE(seenRunning);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(d.written, 3u);
    for (const BatchFileRecord& r : d.files) EXPECT_EQ(r.status, BatchFileRecord::kDone) << ToUtf8(r.path);
    // Turned a quarter: the sizes swap; the DNG is developed (its sensor
    // size, not its small preview's).
    EXPECT_EQ(Identify(out + "/a.done.jpg"), "JPEG 48x64");
    EXPECT_EQ(Identify(out + "/b.done.jpg"), "JPEG 40x60");
    // Height comes before width here because the scheme's quarter turn swaps them.
    EXPECT_EQ(Identify(out + "/c.done.jpg"), "JPEG " + std::to_string(dngfixture::kRawH) + "x" +
                                                 std::to_string(dngfixture::kRawW));
    EXPECT_EQ(Exif("Make", out + "/a.done.jpg"), "GpsCam");
    EXPECT_FALSE(Exif("GPSLatitude", out + "/a.done.jpg").empty());
    // The files after the one with GPS carry none of it.
    EXPECT_EQ(Exif("GPSLatitude", out + "/b.done.jpg"), "");
    EXPECT_EQ(Exif("GPSLatitude", out + "/c.done.jpg"), "");
    // The date was written into the DNG itself, so it shows that the file's own metadata arrived,
    // and not merely that the GPS data stayed out.
    EXPECT_EQ(Exif("DateTimeOriginal", out + "/c.done.jpg"), "2024:05:06 07:08:09");
    EXPECT_TRUE(said.empty()) << said.front();
}

// Two destinations exist beforehand but there must be one question for the whole run. The answer
// no comes first in the loop because it leaves the "old" files in place for the yes pass to
// overwrite.
TEST_F(BatchDlgTest, AnExistingDestinationIsAskedOnceAndNoKeepsTheDialogOpenWithTheFilesUntouched)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string out = dir.File("out");
    ASSERT_TRUE(fs::create_directories(out));
    const std::string a = dir.File("a.png"), b = dir.File("b.png");
    ASSERT_EQ(RunCommand("convert -size 30x20 xc:red PNG24:" + ShellQuote(a)), 0);
    ASSERT_EQ(RunCommand("convert -size 30x20 xc:blue PNG24:" + ShellQuote(b)), 0);
    // The three bytes "old" are a marker: a destination that still reads so was not written.
    for (const char* name : {"a.jpg", "b.jpg"})
        ASSERT_TRUE(fsys::WriteFileBytes(out + "/" + name, "old", 3));
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        CBatchDlg d;
        d.outputFolder = FromUtf8(out);
        d.files.push_back(Record(a));
        d.files.push_back(Record(b));
        int asked = 0;
        // Replaces the question to the user with a fixed answer and counts how often it is put.
        d.ask = [&](const std::u16string&) {
            ++asked;
            return answer;
        };
        std::vector<DialogHarness::Step> script{[&] { steps::Click(h, *d.GetDlgItem(1)); }};
        // With yes the run goes ahead and closes the dialog, so the script waits for that. With
        // no, the next step checks that the dialog is open, idle and ready for another Go!.
        if (answer) script.push_back(WaitFor(h, [&] { return Top<CBatchDlg>(h) != &d; }));
        if (!answer) {
            script.push_back([&] {
                EXPECT_EQ(Top<CBatchDlg>(h), &d) << "the dialog stays open";
                EXPECT_FALSE(d.Running());
                EXPECT_TRUE(Enabled(d, 1));
            });
        }
        // The answer doubles as closesItself: after yes the run closes the dialog with 1, after no
        // Run adds the Escape that closes it with 2.
        const int result = Run(d, script, answer);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(result, answer ? 1 : 2);
        // One comparison serves both passes: the marker must be intact after no and gone after
        // yes.
        EXPECT_EQ(Bytes(out + "/a.jpg") == "old", !answer);
        EXPECT_EQ(Bytes(out + "/b.jpg") == "old", !answer);
    }
}

TEST_F(BatchDlgTest, CancelStopsTheRunBetweenFilesAndClosesWithTwo)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string out = dir.File("out");
    ASSERT_TRUE(fs::create_directories(out));
    const std::string first = dir.File("p000.png");
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:red-blue PNG24:" + ShellQuote(first)), 0);
    CBatchDlg d;
    d.outputFolder = FromUtf8(out);
    d.format = CBatchDlg::kPng;
    // The cancel has to take effect before the last file is written, or the check that fewer than
    // kFiles were written fails. The number must stay large enough for that.
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.png", i);
        // File 0 is the source of the copies and already lies at its place, so copying starts at
        // 1; copying a file onto itself would throw.
        if (i > 0) fs::copy_file(first, dir.File(name));
        d.files.push_back(Record(dir.File(name)));
    }
    // Go!, and Escape as soon as the run has started.
    d.log = [&](const std::string& line) {
        // The Escape is put into the window's queue from within the log call, so it is handled
        // when the dialog next takes messages, with the run already under way.
        if (line.rfind("batch: run of ", 0) == 0) h.window.queue.Post(WM_KEYDOWN, VK_ESCAPE, 1);
    };
    const int result = Run(d, {[&] { steps::Click(h, *d.GetDlgItem(1)); },
                               WaitFor(h, [&] { return Top<CBatchDlg>(h) != &d; })},
                           true);
    EXPECT_EQ(result, 2);
    // Escape in an idle dialog returns 2 as well, so this flag is what shows that a run was
    // cancelled.
    EXPECT_TRUE(d.cancelled);
    EXPECT_LT(d.written, size_t(kFiles));
    size_t done = 0, waiting = 0;
    // The comparisons add up as 0 or 1. Together the two sums must reach 300, which leaves no room
    // for a record still marked as working or as failed.
    for (const BatchFileRecord& r : d.files) {
        done += r.status == BatchFileRecord::kDone;
        waiting += r.status == BatchFileRecord::kWaiting;
    }
    EXPECT_EQ(done, d.written);
    EXPECT_EQ(done + waiting, size_t(kFiles)) << "a file is either written or waits for the next run";
    // Counts what is really on disk. A picture written for a file not marked done, or a record
    // marked done without its picture, would make the two numbers differ.
    size_t present = 0;
    for (const auto& e : fs::directory_iterator(out)) present += e.path().extension() == ".png";
    EXPECT_EQ(present, done);
}

// While a run goes on, every control that does nothing is drawn disabled
// (faded as the other greyed buttons are), and the strip's figure with its
// percent sign lies whole inside the strip, clear of its end.
TEST_F(BatchDlgTest, WhileARunGoesTheIdleControlsAreDrawnDisabledAndTheFigureFits)
{
    BV_REQUIRE_TOOLS("convert");
    const std::string out = dir.File("out");
    ASSERT_TRUE(fs::create_directories(out));
    const std::string photo = dir.File("p.png");
    ASSERT_EQ(RunCommand("convert -size 64x48 gradient:red-blue PNG24:" + ShellQuote(photo)), 0);
    CBatchDlg d;
    d.outputFolder = FromUtf8(out);
    d.format = CBatchDlg::kPng;
    d.files.push_back(Record(photo));
    // A scheme is set so that the drop button would be enabled in an idle dialog; its greying is
    // then due to the run. The scheme has no steps, so the pictures are merely converted.
    d.scheme = std::make_unique<BatchScheme>();
    d.scheme->name = u"Nothing";
    const int faded[] = {CBatchDlg::kDropScheme, CBatchDlg::kPresetButton, CBatchDlg::kSchemeButton,
                         CBatchDlg::kSchemeTip, CBatchDlg::kPresetTip, CBatchDlg::kFormatButton};
    bool looked = false;
    d.log = [&](const std::string& line) {
        if (line.rfind("batch: run of ", 0) != 0) return;
        looked = true;
        for (int id : faded) {
            SCOPED_TRACE(id);
            // Needed before Enabled, which would report a missing control as disabled, and before
            // the opacity is read through the pointer.
            ASSERT_NE(d.GetDlgItem(id), nullptr);
            EXPECT_FALSE(Enabled(d, id));
            EXPECT_EQ(d.GetDlgItem(id)->opacity, 100) << "drawn as the greyed buttons are";
        }
        // The figure of every percent, at one and two pixels a unit.
        const Rect strip = d.progressRect;
        ASSERT_FALSE(strip.IsEmpty());
        for (int density : {1, 2}) {
            d.density = density;
            // The strip is given in units and the back buffer is in pixels, so the buffer is made
            // density times the dialog's size and the strip's edges are scaled alike.
            ASSERT_EQ(d.backBuffer.Create(d.Width() * density, d.Height() * density), 1);
            for (int percent : {0, 6, 25, 88, 100}) {
                SCOPED_TRACE("density " + std::to_string(density) + ", " + std::to_string(percent) + " %");
                // The buffer is filled with 0x40 bytes and the strip then painted black. Outside
                // the strip a changed colour byte betrays stray painting; inside it, a first byte
                // above 0x60 counts as ink, which leaves out the faintest edge pixels.
                std::memset(d.backBuffer.pixels, 0x40, d.backBuffer.size);
                const Rect r(strip.left * density, strip.top * density, strip.right * density, strip.bottom * density);
                FillRect(d.backBuffer, r.left, r.top, r.right, r.bottom, 0x000000, 255);
                d.PaintFigure(percent);
                // The starting values stand for no ink found: if nothing is drawn, inkRight stays
                // at -1 and the check against 0 fails.
                int inkLeft = INT32_MAX, inkRight = -1, outside = 0;
                for (int y = 0; y < d.backBuffer.height; ++y)
                    for (int x = 0; x < d.backBuffer.width; ++x) {
                        const uint8_t* p = d.backBuffer.At(x, y);
                        const bool inside = r.Contains(x, y);
                        if (!inside) {
                            outside += p[0] != 0x40 || p[1] != 0x40 || p[2] != 0x40;
                        } else if (p[0] > 0x60) {
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                    }
                EXPECT_EQ(outside, 0) << "nothing painted outside the strip";
                EXPECT_GE(inkRight, 0) << "the figure is drawn";
                // At least four units must stay free between the last ink and the strip's right
                // edge, which is 8 pixels at density 2.
                EXPECT_LT(inkRight, r.right - 4 * density) << "the sign ends clear of the strip's end";
                // Digits and sign together: about 20 units a digit, then the sign.
                const int digits = percent == 100 ? 3 : 2;
                // For 100 percent the ink must span at least 3 * 20 + 10 = 70 units, or 140 pixels
                // at density 2. The other figures, 0 and 6 among them, are held to the two-digit
                // width of 50 units.
                EXPECT_GE(inkRight - inkLeft, (digits * 20 + 10) * density);
            }
        }
        // The run goes on after this callback, so the density is put back to 1 and the test's
        // buffer released before the dialog draws again.
        d.density = 1;
        d.backBuffer.Free();
    };
    const int result = Run(d, {[&] { steps::Click(h, *d.GetDlgItem(1)); },
                               WaitFor(h, [&] { return Top<CBatchDlg>(h) != &d; })},
                           true);
    // Shows that the callback met the start of a run; otherwise its checks would have been passed
    // over silently.
    EXPECT_TRUE(looked);
    EXPECT_EQ(result, 1);
}
