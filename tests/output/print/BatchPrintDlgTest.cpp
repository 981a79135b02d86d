// The batch print dialog headless: the sizes that fit the page, photos
// refused and added, copies of presets and custom sizes with their rows,
// removal of one copy, the oversize refusal, the layout cleared by every
// change (printing waits for a new arrangement), and OK preparing and
// printing the pages into a PDF, the prepared files gone afterwards.
#include <gtest/gtest.h>

#include <string>

#include "core/AlgorithmTestSupport.h"
#include "output/print/CBatchPrintDlg.h"
#include "app/DialogServices.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"
#include "ui/AlgorithmDialogTestSupport.h"
#include "ui/DialogHarness.h"
#include "ui/controls/CSEditSprite.h"
#include "ui/dialogs/CSMessageDlg.h"
#include "ui/dialogs/DialogControls.h"
#include "ui/dialogs/TextPrompt.h"
#include "ui/text/TextFormat.h"
#include "ui/views/CSTree.h"

namespace batchprintdlgtest {

using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Gathers the text of the list's top-level rows in display order. A control that is missing or of
// another type gives an empty vector, so the mistake shows up as a failed comparison in the test
// rather than as a crash.
std::vector<std::u16string> Rows(CBatchPrintDlg& d, int id)
{
    std::vector<std::u16string> out;
    auto* list = dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(id));
    if (!list) return out;
    for (const CTreeNode* n : list->items.children) out.push_back(n->text);
    return out;
}

// ASSERT_NE returns only from this helper, not from the script step that called it. After a
// failure here the step goes on with whatever row was selected before.
void Select(CBatchPrintDlg& d, int id, int row)
{
    auto* list = dynamic_cast<CFlatSimpleList*>(d.GetDlgItem(id));
    ASSERT_NE(list, nullptr);
    list->SelectRow(row, 1, 0);
}

// Names waiting to be given to the name prompt, front first. Since AnswerName takes one per call,
// a name still here afterwards proves that the prompt never came up.
std::vector<std::u16string> g_names;
// Takes the place of g_textPrompt so that no prompt waits for input. With no name queued it
// returns 0 and leaves the text alone; otherwise it hands over the next name, cut to maxLength,
// and returns 1.
int AnswerName(std::u16string& text, int maxLength, std::u16string_view, std::u16string_view, int, int)
{
    if (g_names.empty()) return 0;
    text = g_names.front().substr(0, size_t(maxLength));
    g_names.erase(g_names.begin());
    return 1;
}

}  // namespace

// Follows one saved size through saving, a turned duplicate, a clash of names and deletion. The
// steps only record what the lists show; the checks come after DoModal has returned, and a second
// list then reads the result back from disk.
TEST(BatchPrintDlg, SizesAreSavedUnderANameAndDeleted)
{
    InstallDialogServices();
    RegisterToolkitDialogControls();
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    const std::string a = dir.File("Alpha.png");
    ASSERT_EQ(RunCommand("convert -size 90x60 xc:red " + ShellQuote(a)), 0);
    const TextPromptFunction savedPrompt = g_textPrompt;
    // The prompt is shared by the whole process, so the earlier one is kept and put back once the
    // dialog has closed.
    g_textPrompt = AnswerName;
    DialogHarness h;
    CBatchPrintDlg dialog;
    // Neither folder holds a size file: "user" is empty and "none" is never created. The size list
    // therefore starts with the custom row alone, which the expected rows below rely on.
    dialog.sizes.SetFoldersForTesting(dir.File("user"), dir.File("none"));
    ASSERT_EQ(dialog.AddPhoto(FromUtf8(a)), 1);
    printsys::PrintTarget target;
    target.file = dir.File("x.pdf");
    ASSERT_TRUE(printsys::LookupPaper("na_letter_8.5x11in", &target.paper));
    ASSERT_EQ(dialog.printer.SelectTarget(target), 1);
    ASSERT_EQ(dialog.Create(CBatchPrintDlg::kTemplateId), 1);
    auto* width = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kWidthEdit));
    auto* height = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kHeightEdit));
    ASSERT_NE(width, nullptr);
    std::vector<std::u16string> afterSave, afterSame, afterRename, afterDelete, photoRows, namesLeft;
    h.Script({
        [&] {
            // Row 0 is the custom row, whose size comes from the two edits.
            Select(dialog, CBatchPrintDlg::kSizeList, 0);
            width->SetText(u"3.5");
            height->SetText(u"5");
            g_names = {u"Square-ish"};
            dialog.SaveSizePreset();
            afterSave = Rows(dialog, CBatchPrintDlg::kSizeList);
            // The same size turned: nothing asked, nothing added.
            width->SetText(u"5");
            height->SetText(u"3.5");
            // A name is queued on purpose: if the turned size did bring up the prompt, AnswerName
            // would use it up and namesLeft would come out empty.
            g_names = {u"Never"};
            dialog.SaveSizePreset();
            afterSame = Rows(dialog, CBatchPrintDlg::kSizeList);
            namesLeft = g_names;
            // A name already there (ignoring case) takes the new size.
            width->SetText(u"2");
            height->SetText(u"2");
            g_names = {u"SQUARE-ISH"};
            dialog.SaveSizePreset();
            afterRename = Rows(dialog, CBatchPrintDlg::kSizeList);
            // Row 1 is the saved preset, which is 2 x 2 by now, so the copy added in the next step
            // belongs to a preset and not to the custom row.
            Select(dialog, CBatchPrintDlg::kSizeList, 1);
        },
        [&] {
            // The copy has to exist before its preset is deleted; the other way round there would
            // be no preset copy to turn into a custom one.
            dialog.AddCopies(true);
            dialog.DeleteSizePreset();
            afterDelete = Rows(dialog, CBatchPrintDlg::kSizeList);
            photoRows = Rows(dialog, CBatchPrintDlg::kPhotoList);
            // Command 2 closes the dialog, and DoModal returns that same number.
            dialog.OnCommand(2);
        },
    });
    EXPECT_EQ(dialog.DoModal(), 2);
    g_textPrompt = savedPrompt;
    const std::u16string custom(UIText(u"dlgCustomPrintSize"));
    EXPECT_EQ(afterSave, (std::vector<std::u16string>{custom, u"Square-ish"}));
    EXPECT_EQ(afterSame, afterSave);
    EXPECT_EQ(namesLeft, (std::vector<std::u16string>{u"Never"})) << "an existing size asks nothing";
    // Equal to the first save in two ways: no second row was added, and the row keeps its old
    // spelling "Square-ish" although "SQUARE-ISH" was typed.
    EXPECT_EQ(afterRename, afterSave);
    EXPECT_EQ(afterDelete, (std::vector<std::u16string>{custom}));
    // The copy of the deleted preset stays, as a custom copy of its size.
    EXPECT_EQ(photoRows, (std::vector<std::u16string>{u"Alpha", FormatUIText(u"CustomizeCopy", {2.0, 2.0})}));
    // What was saved and deleted is in the file.
    PaperSizeList reread;
    reread.SetFoldersForTesting(dir.File("user"), dir.File("none"));
    ASSERT_TRUE(reread.Load());
    EXPECT_TRUE(reread.sizes.empty());
    // Names left behind by a failed step must not answer a prompt in a later test.
    g_names.clear();
}

// Runs the dialog from adding photos to the finished PDF. Each script step leaves the selection or
// the edits that the next one works with, so the steps can't be reordered, and the row numbers
// depend on what earlier steps added or removed.
TEST(BatchPrintDlg, CopiesRowsLayoutAndPrintingToAPdf)
{
    BV_REQUIRE_TOOLS("convert", "pdfinfo", "pdfimages", "qpdf");
    InstallDialogServices();
    RegisterToolkitDialogControls();
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    const std::string a = dir.File("Alpha.png"), b = dir.File("beta.jpg");
    ASSERT_EQ(RunCommand("convert -size 90x60 xc:red " + ShellQuote(a)), 0);
    ASSERT_EQ(RunCommand("convert -size 60x90 xc:blue " + ShellQuote(b)), 0);
    // The contents are those of Alpha.png, which is accepted below, so the refusal of this copy
    // can only come from its name.
    ASSERT_EQ(RunCommand("cp " + ShellQuote(a) + " " + ShellQuote(dir.File("raw.nef"))), 0);
    const std::string sizes = std::string(BV_SOURCE_DIR) + "/assets/presets";
    // Writes the user's size file with the functions of the preset script. The records go in as
    // Poster, Postcard, Wallet, while the dialog is expected to show Wallet before Postcard, so
    // the order in the file is not the order of the rows.
    ASSERT_EQ(RunCommand("python3 -c " +
                         ShellQuote("import sys\nsys.path.insert(0, " + ShellQuote(sizes) +
                                    ")\nfrom make_presets import *\n"
                                    "open(sys.argv[1], 'wb').write(paper_file([paper_record('Poster', 20, 30), "
                                    "paper_record('Postcard', 4, 6), paper_record('Wallet', 2, 3)]))") +
                         " " + ShellQuote(dir.File("user/papersize.set"))),
              0);

    ScopedAlgorithmThread thread(1);
    DialogHarness h;
    CBatchPrintDlg dialog;
    dialog.sizes.SetFoldersForTesting(dir.File("user"), dir.File("none"));
    EXPECT_EQ(dialog.AddPhoto(FromUtf8(dir.File("raw.nef"))), 0) << "RAW files are not printed";
    EXPECT_EQ(dialog.AddPhoto(FromUtf8(dir.File("missing.png"))), 0);
    ASSERT_EQ(dialog.AddPhoto(FromUtf8(a)), 1);
    ASSERT_EQ(dialog.AddPhoto(FromUtf8(b)), 1);
    EXPECT_EQ(dialog.photos[0]->name, u"Alpha");
    EXPECT_EQ(dialog.photos[0]->icon->width, 22);
    const std::string pdf = dir.File("batch.pdf");
    printsys::PrintTarget target;
    target.file = pdf;
    ASSERT_TRUE(printsys::LookupPaper("na_letter_8.5x11in", &target.paper));
    // The paper is chosen before Create so that the size list can be filled for it: on letter
    // paper the 20 x 30 poster must be missing.
    ASSERT_EQ(dialog.printer.SelectTarget(target), 1);
    ASSERT_EQ(dialog.Create(CBatchPrintDlg::kTemplateId), 1);

    std::vector<std::u16string> sizeRows, afterPresets, afterRemove, afterCustom;
    std::u16string told;
    // Each of these flags starts as the opposite of the value expected later, so a step that never
    // ran fails the test instead of passing unnoticed.
    bool okBefore = true, okArranged = false, okCleared = true;
    int pagesArranged = 0;
    std::vector<std::string> files;
    std::u16string firstRange, lastRange, expectedFirst, expectedLast;
    bool nextAtStart = false, previousAtStart = true, nextAtEnd = true, moreThanAView = false;
    auto* width = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kWidthEdit));
    auto* height = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kHeightEdit));
    ASSERT_NE(width, nullptr);
    h.Script({
        [&] {
            // The poster does not fit the letter page: not offered.
            sizeRows = Rows(dialog, CBatchPrintDlg::kSizeList);
            okBefore = dialog.GetDlgItem(1)->enabled != 0;
            Select(dialog, CBatchPrintDlg::kSizeList, 2);  // Postcard
        },
        [&] {
            // No photo row selected: a double-click on a size gives every photo a copy.
            dialog.AddCopies(true);
            // The second call raises the count in the existing row to Postcard(2); it doesn't add
            // another row.
            dialog.AddCopies(true);
            afterPresets = Rows(dialog, CBatchPrintDlg::kPhotoList);
            Select(dialog, CBatchPrintDlg::kPhotoList, 1);  // Alpha's Postcard(2)
        },
        [&] {
            // Takes one copy off a row of two, so the row stays as Postcard(1) and beta's row is
            // untouched. The row numbers used below still hold for that reason.
            dialog.RemoveRow();
            afterRemove = Rows(dialog, CBatchPrintDlg::kPhotoList);
            Select(dialog, CBatchPrintDlg::kSizeList, 0);
            width->SetText(u"9");
            height->SetText(u"12");
        },
        // Larger than the page: said, nothing added.
        [&] { dialog.AddCopies(true); },
        [&] {
            // The refusal opens a message box on top of the dialog. It is answered in a step of
            // its own, by setting its result.
            auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
            ASSERT_NE(box, nullptr);
            told = box->text;
            box->result = kMessageOK;
        },
        [&] {
            // The custom row is still selected in the size list from the earlier step, so the new
            // numbers apply to it.
            width->SetText(u"3");
            height->SetText(u"2");
            Select(dialog, CBatchPrintDlg::kPhotoList, 2);  // beta
        },
        [&] {
            // With false only the selected photo, beta, gets a copy; Alpha's rows stay as they
            // were.
            dialog.AddCopies(false);
            afterCustom = Rows(dialog, CBatchPrintDlg::kPhotoList);
            dialog.AutoArrange();
            okArranged = dialog.GetDlgItem(1)->enabled != 0;
            // Not a page count, in spite of the name: 1 when the dialog's state is 0 after
            // arranging, otherwise 0.
            pagesArranged = dialog.state == 0 ? 1 : 0;
            // A new copy clears the arrangement: nothing to print until it is made again.
            Select(dialog, CBatchPrintDlg::kPhotoList, 0);
        },
        [&] {
            dialog.AddCopies(false);
            okCleared = dialog.GetDlgItem(1)->enabled != 0;
            dialog.AutoArrange();
            // Five copies on letter pages: three postcards in half pages, the two
            // 3 x 2 copies in the free half of the second page.
            auto rangeText = [&] {
                std::u16string t;
                dialog.GetDlgItem(CBatchPrintDlg::kPageRange)->GetValueText(t, 256);
                return t;
            };
            // How many pages fit in the view is up to the dialog, so the expected texts are worked
            // out from it. With one page a view the range goes from 1-1 of 2 to 2-2 of 2; with two
            // or more it is 1-2 of 2 at both ends.
            const int view = dialog.pagesPerView;
            firstRange = rangeText();
            nextAtStart = dialog.GetDlgItem(CBatchPrintDlg::kNextPage)->enabled != 0;
            previousAtStart = dialog.GetDlgItem(CBatchPrintDlg::kPreviousPage)->enabled != 0;
            dialog.ShowPage(99);  // as far as the last page allows
            lastRange = rangeText();
            nextAtEnd = dialog.GetDlgItem(CBatchPrintDlg::kNextPage)->enabled != 0;
            expectedFirst = FormatUIText(u"pagescount", {1, std::min(2, view), 2});
            expectedLast = FormatUIText(u"pagescount", {std::max(1, 2 - view + 1), 2, 2});
            moreThanAView = view < 2;
            dialog.OnCommand(1);
            // The paths are copied while the job list is at hand, because the check that the files
            // are gone comes after the dialog has ended.
            for (const PrintJobItem& j : dialog.prepare.jobs) files.push_back(ToUtf8(j.tempPath));
        },
        WaitFor(h, [&] { return dialog.result != 0; }),
    });
    const int result = dialog.DoModal();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sizeRows, (std::vector<std::u16string>{UIText(u"dlgCustomPrintSize").data(), u"Wallet", u"Postcard"}));
    EXPECT_FALSE(okBefore);
    EXPECT_EQ(afterPresets, (std::vector<std::u16string>{u"Alpha", u"Postcard(2)", u"beta", u"Postcard(2)"}));
    EXPECT_EQ(afterRemove, (std::vector<std::u16string>{u"Alpha", u"Postcard(1)", u"beta", u"Postcard(2)"}));
    EXPECT_EQ(told, UIText(u"Cannotfitin"));
    EXPECT_EQ(afterCustom, (std::vector<std::u16string>{u"Alpha", u"Postcard(1)", u"beta",
                                                        FormatUIText(u"CustomizeCopy", {3.0, 2.0}), u"Postcard(2)"}));
    EXPECT_TRUE(okArranged);
    EXPECT_EQ(pagesArranged, 1);
    EXPECT_FALSE(okCleared) << "printing waits for a new arrangement";
    EXPECT_EQ(firstRange, expectedFirst);
    EXPECT_EQ(lastRange, expectedLast);
    EXPECT_EQ(nextAtStart, moreThanAView);
    EXPECT_FALSE(previousAtStart);
    EXPECT_FALSE(nextAtEnd) << "the last page is in view";
    // Jobs: one a copy row (beta's two postcards share one), four in all.
    EXPECT_EQ(files.size(), 4u);
    for (const std::string& f : files) EXPECT_FALSE(fsys::Exists(f)) << f;
    // Only the exit status counts here; qpdf returns 0 when it finds neither errors nor warnings.
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    // Alpha: a postcard and a 3 x 2, beta: 2 postcards and a 3 x 2: five images at 300 ppi.
    const std::string list = "pdfimages -list " + ShellQuote(pdf) + " | tail -n +3";
    // The tail in the command drops the two heading lines of pdfimages, which leaves one line for
    // each image.
    EXPECT_EQ(CommandOutput(list + " | wc -l"), "5");
    // Columns 13 and 14 are the horizontal and vertical ppi, and sort -u leaves a single line only
    // if all images agree. The 90 x 60 source would give just 15 ppi on a 6 x 4 print, so 300
    // shows that the images were resampled for printing.
    EXPECT_EQ(CommandOutput(list + " | awk '{print $13, $14}' | sort -u"), "300 300") << CommandOutput(list);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_NE(info.find("Title:           " + ToUtf8(std::u16string(UIText(u"bvprtfile")))), std::string::npos);
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << "the pages the preview showed\n" << info;
}

// Makes the job fail at two points, while the photo is prepared and while the PDF is written. Both
// must show their own message, end the dialog with 2 although OK was pressed, and leave neither a
// prepared file nor a PDF.
TEST(BatchPrintDlg, AFailedPreparationOrPrintIsSaidAndEndsWithoutSuccess)
{
    InstallDialogServices();
    RegisterToolkitDialogControls();
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("user")));
    struct Case {
        // Also goes into the photo's file name, so each case has a photo of its own and the
        // message can be checked for that name.
        const char* what;
        bool photoGone;       // the photo is deleted after it was added
        bool unwritablePdf;   // the PDF's folder does not exist
        const char16_t* key;  // what is said
    };
    const Case cases[] = {
        {"photo gone", true, false, u"errwhenprintprepare"},
        {"pdf unwritable", false, true, u"unexpect"},
    };
    ScopedAlgorithmThread thread(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string photo = dir.File(std::string("Gamma ") + c.what + ".png");
        ASSERT_EQ(RunCommand("convert -size 60x40 xc:red " + ShellQuote(photo)), 0);
        DialogHarness h;
        CBatchPrintDlg dialog;
        dialog.sizes.SetFoldersForTesting(dir.File("user"), dir.File("none"));
        ASSERT_EQ(dialog.AddPhoto(FromUtf8(photo)), 1);
        // Deleted only after AddPhoto, which refuses a file that doesn't exist. This way the loss
        // is first noticed during preparation.
        if (c.photoGone) {
            ASSERT_EQ(std::remove(photo.c_str()), 0);
        }
        printsys::PrintTarget target;
        // SelectTarget still accepts a path whose folder is missing, so this case gets through
        // preparation and fails only when the PDF is written.
        target.file = c.unwritablePdf ? dir.File("missing/folder/x.pdf") : dir.File("x.pdf");
        ASSERT_TRUE(printsys::LookupPaper("na_letter_8.5x11in", &target.paper));
        ASSERT_EQ(dialog.printer.SelectTarget(target), 1);
        ASSERT_EQ(dialog.Create(CBatchPrintDlg::kTemplateId), 1);
        auto* width = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kWidthEdit));
        auto* height = dynamic_cast<CSEditSprite*>(dialog.GetDlgItem(CBatchPrintDlg::kHeightEdit));
        ASSERT_NE(width, nullptr);
        std::u16string told;
        std::vector<std::string> files;
        h.Script({
            [&] {
                Select(dialog, CBatchPrintDlg::kSizeList, 0);
                width->SetText(u"2");
                height->SetText(u"3");
            },
            [&] {
                dialog.AddCopies(true);
                dialog.AutoArrange();
                dialog.OnCommand(1);
                // Read right after OK, since one job is expected in both cases, even where its
                // preparation fails.
                for (const PrintJobItem& j : dialog.prepare.jobs) files.push_back(ToUtf8(j.tempPath));
            },
            WaitFor(h, [&] { return dynamic_cast<CSMessageDlg*>(h.window.Modals().Top()) != nullptr; }),
            [&] {
                auto* box = dynamic_cast<CSMessageDlg*>(h.window.Modals().Top());
                ASSERT_NE(box, nullptr);
                told = box->text;
                // Answering the box lets the dialog finish; the last step waits for the result
                // that follows.
                box->result = kMessageOK;
            },
            WaitFor(h, [&] { return dialog.result != 0; }),
        });
        EXPECT_EQ(dialog.DoModal(), 2);
        // The preparation message names the photo without its extension, for example "Gamma photo
        // gone"; the other message takes no arguments.
        const std::u16string expected =
            c.photoGone ? FormatUIText(c.key, {std::u16string(u"Gamma ") + FromUtf8(c.what)}) : std::u16string(UIText(c.key));
        EXPECT_EQ(told, expected);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_FALSE(fsys::Exists(files[0]));
        // This matters most for the deleted photo: its target folder is writable, so a PDF begun
        // before the failure would be found here.
        EXPECT_FALSE(fsys::Exists(target.file));
    }
}

}  // namespace batchprintdlgtest
