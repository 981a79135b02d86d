// Printing in the real program with no print service: File > Print (the
// main menu, its File row and the key P) opens the printer chooser, which
// offers only "print to file"; A5 and landscape are clicked, OK asks for the
// PDF's path, which is typed; the print dialog opens, a typed width of 4
// inches and "Right" from the alignment menu, OK: the PDF is A5 landscape
// and holds one 300-ppi image at the page's right edge.  The view's print
// button then opens the chooser again with that choice kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "EndToEndSupport.h"
#include "platform/print/PrintSystem.h"
#include "support/Deadline.h"
#include "support/PrivateCupsd.h"
#include "support/TestSupport.h"

namespace printendtoendtest {

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

bool HaveTools()
{
    for (const char* t : {"xvfb-run", "xdotool", "openbox", "import", "qpdf", "pdfinfo", "pdfimages", "pdftoppm"})
        if (!HaveTool(t)) return false;
    return true;
}

}  // namespace

TEST(PrintEndToEnd, FilePrintChoosesAPdfFileAndPrintsThePhotoAtTheRightEdge)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or poppler/qpdf tools";
    testsupport::ScopedTempDir dir;
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string pdf = dir.File("printed.pdf");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        // Settings of this run only (the remembered printer among them).
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        // No print service: only "print to file" is offered.
        "export CUPS_SERVER=$dir/no-print-service.sock\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, endtoend::AddImageFixture::kPhotoColour,
                                        endtoend::AddImageFixture::kPhotoSize) +
        // DL, DT: the top dialog's corner, from the last placement.
        "corner() { line=$(grep 'dialog placed' $dir/log | tail -1); "
        "DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); "
        "DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n"
        // at PREFIX WHAT: a control of the top dialog in window coordinates.
        "at() { corner; set -- $(grep \"$1 $2 at \" $dir/log | tail -1 | sed 's/.* at //'); "
        "echo $((DL + $1)) $((DT + $2)); }\n"
        // The main menu's File row, then P.
        "n=$(placed)\n" + endtoend::EditorMenuScript() +
        "openmenu\n"
        "opensub 11\n"
        "timeout 5 xdotool key --window $wid p\n"
        "await 'the printer chooser' 'grep -q \"printer chooser: open\" $dir/log'\n"
        "await 'the chooser placed' '[ $(placed) -gt $n ]'\n"
        "await 'the chooser to settle' still\n"
        "shot; cp $dir/shots/s.png $dir/shots/chooser.png; echo CHOOSER\n"
        "grep -q 'printer chooser: row 1 at' $dir/log && echo MORE-THAN-FILE\n"
        "set -- $(at 'printer chooser:' 'sheet 3'); click $1 $2\n"
        "await 'A5' 'grep -q \"printer chooser: chose sheet 3\" $dir/log' \"click $1 $2\" 1000\n"
        "set -- $(at 'printer chooser:' 'control 1021'); click $1 $2\n"
        "await 'landscape' 'grep -q \"printer chooser: landscape 1\" $dir/log' \"click $1 $2\" 1000\n"
        "n=$(placed)\n"
        "set -- $(at 'printer chooser:' 'control 1'); click $1 $2\n"
        "await 'the PDF file chooser' '[ $(placed) -gt $n ]'\n"
        "await 'the file chooser to settle' still\n"
        "timeout 5 xdotool key --window $wid ctrl+a BackSpace\n"
        "typein " + ShellQuote(pdf) + "\n"
        "n=$(placed)\n"
        "timeout 5 xdotool key --window $wid Return\n"
        "await 'the print dialog' 'grep -q \"print dialog: open\" $dir/log' && echo PRINT-DIALOG\n"
        "await 'the print dialog placed' '[ $(placed) -gt $n ]'\n"
        "await 'the print dialog to settle' still\n"
        // A width of 4 inches, typed.
        "set -- $(at 'print dialog:' 'control 1001')\n"
        "await 'the typed width' 'grep -q \"print dialog: typed size 4 x\" $dir/log' "
        "\"click $1 $2; timeout 5 xdotool key --window $wid ctrl+a BackSpace; "
        "timeout 5 xdotool type --window $wid --delay 50 4\" 3000\n"
        // Right, from the horizontal alignment's menu (its key R).
        "set -- $(at 'print dialog:' 'control 1192')\n"
        "await 'the alignment menu' 'grep -q \"print dialog: menu\" $dir/log' \"click $1 $2\" 2000\n"
        "await 'the menu to settle' still; timeout 5 xdotool key --window $wid r\n"
        "await 'right alignment' 'grep -q \"print dialog: align size 4 x .* align 2 1\" $dir/log'\n"
        "await 'the preview to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/print-dialog.png; echo ALIGNED\n"
        "set -- $(at 'print dialog:' 'control 1')\n"
        "await 'the print' 'grep -q \"print dialog: printed\" $dir/log' \"click $1 $2\" 4000 && echo PRINTED\n"
        "await 'the PDF' '[ -s " + ShellQuote(pdf) + " ]'\n"
        // The view's print button: the chooser again, with A5 landscape kept.
        "n=$(grep -c 'printer chooser: open' $dir/log)\n"
        "await 'the chooser again' '[ $(grep -c \"printer chooser: open\" $dir/log) -gt $n ]' "
        "\"click $((tx + 230)) 100\" 3000 && echo BUTTON\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"CHOOSER", "PRINT-DIALOG", "ALIGNED", "PRINTED", "BUTTON"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("MORE-THAN-FILE"), std::string::npos) << "only print to file without a service";

    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    // A5 turned: 210 x 148 mm.
    EXPECT_NE(info.find("Page size:       595.276 x 419.528 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Photo from Brisvane"), std::string::npos) << info;
    // One image, 4 x 2.66 inches at 300 ppi.
    const std::string images = CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3");
    EXPECT_EQ(CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | wc -l"), "1") << images;
    EXPECT_EQ(CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | awk '{print $4, $5, $13, $14}'"),
              "1200 798 300 300")
        << images;
    // Rendered at 50 dpi (414 x 292): the photo's red reaches the right
    // edge and starts 4 inches (200 px) before it; white left of it.
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("page"))), 0);
    const std::string page = ShellQuote(dir.File("page.png"));
    EXPECT_EQ(CommandOutput("convert " + page + " -format '%wx%h' info:"), "414x292");
    auto red = [&](int x, int y) {
        return CommandOutput("convert " + page + " -format '%[fx:abs(p{" + std::to_string(x) + "," + std::to_string(y) +
                   "}.r*255-200)<8&&abs(p{" + std::to_string(x) + "," + std::to_string(y) +
                   "}.g*255-60)<8&&abs(p{" + std::to_string(x) + "," + std::to_string(y) + "}.b*255-30)<8]' info:") == "1";
    };
    EXPECT_TRUE(red(412, 146));  // the last column is the edge, partly covered
    EXPECT_TRUE(red(216, 146));
    EXPECT_FALSE(red(210, 146));
    EXPECT_TRUE(red(300, 84) && red(300, 208));  // vertically centred: 2.66 in of 5.83
    EXPECT_FALSE(red(300, 74) || red(300, 218));
    EXPECT_EQ(CommandOutput("convert " + page + " -format '%[pixel:p{100,146}]' info:"), "srgb(255,255,255)");
    if (const char* keep = std::getenv("BV_KEEP_SHOTS")) {
        RunCommand("cp " + ShellQuote(pdf) + " " + ShellQuote(std::string(keep) + "/print-page.pdf"));
        for (const char* shot : {"chooser", "print-dialog"})
            RunCommand("cp " + ShellQuote(dir.File(std::string("shots/") + shot + ".png")) + " " +
                       ShellQuote(std::string(keep) + "/print-" + shot + ".png"));
    }
}

// Through a real queue: a private print service whose queue offers A4,
// Letter and A5 (a PPD of the test's).  The view's print button opens the
// chooser with the queue preselected; A5 and landscape are clicked; in the
// print dialog a width of 3 inches and "Right"; OK: the job completes, its
// media is A5 and its name the English "bvprtfile"; the queue's PDF is A5
// turned with one 300-ppi image ending at the printable area's right edge.
TEST(PrintEndToEnd, ThePrintButtonPrintsThroughAQueueOnA5Landscape)
{
    if (!HaveTools()) GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or poppler/qpdf tools";
    testsupport::ScopedTempDir dir;
    testsupport::PrivateCupsd cupsd(dir.File("cups"), testsupport::PrivateCupsd::kSheetsPpd);
    if (!cupsd.Started()) {
        if (geteuid() == 0) FAIL() << "no private print service: " << cupsd.Why();
        GTEST_SKIP() << "no private print service: " << cupsd.Why();
    }
    endtoend::AddImageFixture fixture(dir);
    ASSERT_FALSE(fixture.photo.empty());
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        // Settings of this run only (the remembered printer among them).
        "unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME\n"
        "export CUPS_SERVER=" + ShellQuote(cupsd.Socket()) + "\n" +
        endtoend::EditorWithPhotoScript(fixture.photo, endtoend::AddImageFixture::kPhotoColour,
                                        endtoend::AddImageFixture::kPhotoSize) +
        "corner() { line=$(grep 'dialog placed' $dir/log | tail -1); "
        "DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); "
        "DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n"
        "at() { corner; set -- $(grep \"$1 $2 at \" $dir/log | tail -1 | sed 's/.* at //'); "
        "echo $((DL + $1)) $((DT + $2)); }\n"
        "n=$(placed)\n"
        "await 'the printer chooser' 'grep -q \"printer chooser: open\" $dir/log' \"click $((tx + 230)) 100\" 3000\n"
        "await 'the chooser placed' '[ $(placed) -gt $n ]'\n"
        "await 'the chooser to settle' still\n"
        "grep -q 'printer chooser: row 1 at' $dir/log && echo QUEUE-AND-FILE\n"
        "a5=$(grep 'printer chooser: sheet [0-9]* at .* iso_a5' $dir/log | tail -1 | sed 's/.*sheet \\([0-9]*\\) .*/\\1/')\n"
        "echo \"A5-ROW $a5\"\n"
        "set -- $(at 'printer chooser:' \"sheet $a5\"); click $1 $2\n"
        "await 'A5' \"grep -q 'printer chooser: chose sheet $a5' $dir/log\" \"click $1 $2\" 1000\n"
        "set -- $(at 'printer chooser:' 'control 1021'); click $1 $2\n"
        "await 'landscape' 'grep -q \"printer chooser: landscape 1\" $dir/log' \"click $1 $2\" 1000\n"
        "await 'the chooser to settle again' still\n"
        "cp $dir/shots/s.png $dir/shots/queue-chooser.png; echo CHOSEN\n"
        "n=$(placed)\n"
        "set -- $(at 'printer chooser:' 'control 1')\n"
        "await 'the print dialog' 'grep -q \"print dialog: open\" $dir/log' \"click $1 $2\" 3000 && echo PRINT-DIALOG\n"
        "await 'the print dialog placed' '[ $(placed) -gt $n ]'\n"
        "await 'the print dialog to settle' still\n"
        "set -- $(at 'print dialog:' 'control 1001')\n"
        "await 'the typed width' 'grep -q \"print dialog: typed size 3 x\" $dir/log' "
        "\"click $1 $2; timeout 5 xdotool key --window $wid ctrl+a BackSpace; "
        "timeout 5 xdotool type --window $wid --delay 50 3\" 3000\n"
        "set -- $(at 'print dialog:' 'control 1192')\n"
        "await 'the alignment menu' 'grep -q \"print dialog: menu\" $dir/log' \"click $1 $2\" 2000\n"
        "await 'the menu to settle' still; timeout 5 xdotool key --window $wid r\n"
        "await 'right alignment' 'grep -q \"print dialog: align size 3 x .* align 2 1\" $dir/log'\n"
        "await 'the preview to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/queue-print-dialog.png; echo ALIGNED\n"
        "set -- $(at 'print dialog:' 'control 1')\n"
        "await 'the print' 'grep -q \"print dialog: printed\" $dir/log' \"click $1 $2\" 4000 && echo PRINTED\n"
        "kill $pid; wait $pid 2>/dev/null; kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"QUEUE-AND-FILE", "CHOSEN", "PRINT-DIALOG", "ALIGNED", "PRINTED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    if (out.find("PRINTED") == std::string::npos) return;  // nothing was printed to look at

    // The job, as the service keeps it.
    setenv("CUPS_SERVER", cupsd.Socket().c_str(), 1);
    printsys::ReloadServerSetting();
    const int job = 1;  // the first job of a fresh service
    printsys::JobState state = printsys::JobState::Unknown;
    EXPECT_TRUE(testsupport::WaitUntil("the job to complete", [&] {
        state = printsys::QueryJobState("testpdf", job);
        return state == printsys::JobState::Completed || state == printsys::JobState::Aborted ||
               state == printsys::JobState::Canceled || state == printsys::JobState::Stopped;
    })) << cupsd.Log();
    EXPECT_EQ(state, printsys::JobState::Completed) << cupsd.Log();
    printsys::JobDetails details;
    EXPECT_TRUE(printsys::QueryJobDetails(job, &details));
    unsetenv("CUPS_SERVER");
    printsys::ReloadServerSetting();
    EXPECT_EQ(details.media, "iso_a5_148x210mm");
    EXPECT_EQ(details.name, "Photo from Brisvane");

    const std::string pdf = cupsd.Output();
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_NE(info.find("Page size:       594.992 x 420.009 pts (A5)"), std::string::npos) << info;
    // 3 x 2 inches at 300 ppi.
    EXPECT_EQ(CommandOutput("pdfimages -list " + ShellQuote(pdf) + " | tail -n +3 | awk '{print $4, $5, $13, $14}'"),
              "900 600 300 300");
    // At 50 dpi: red up to the printable area's right edge (25 px inside the
    // page's), white beyond it.
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -png -singlefile " + ShellQuote(pdf) + " " + ShellQuote(dir.File("page"))), 0);
    const std::string page = ShellQuote(dir.File("page.png"));
    auto colour = [&](int x, int y) {
        return CommandOutput("convert " + page + " -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]' info:");
    };
    EXPECT_EQ(colour(386, 146), "srgb(199,59,29)");
    EXPECT_EQ(colour(391, 146), "srgb(255,255,255)");
    EXPECT_EQ(colour(234, 146), "srgb(255,255,255)");
    if (const char* keep = std::getenv("BV_KEEP_SHOTS")) {
        for (const char* shot : {"queue-chooser", "queue-print-dialog"})
            RunCommand("cp " + ShellQuote(dir.File(std::string("shots/") + shot + ".png")) + " " +
                       ShellQuote(std::string(keep) + "/print-" + shot + ".png"));
    }
}

}  // namespace printendtoendtest
