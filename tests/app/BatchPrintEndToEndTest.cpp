// The batch print in the real program under a virtual X server, through a
// private print service (tests/support/PrivateCupsd): three photos are
// selected in the album with a click and two Ctrl+clicks, their photo
// menu's batch print opens the printer chooser with the test queue
// preselected, OK opens the batch print dialog; the "4 x 6 in" size is
// clicked and "Copy to all" pressed twice (two copies a photo),
// "Arrange on pages" lays them out two to a page and "Print" prints: the
// job completes under the English "bvprtfile", the queue's PDF has the
// pages the preview showed, six 300-ppi copies, each photo's colour in the
// halves of its page, and no prepared file is left in the private folder.
// Afterwards the tool bar's batch print button opens the chooser again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "EndToEndSupport.h"
#include "platform/files/FileSystem.h"
#include "platform/print/PrintSystem.h"
#include "support/Deadline.h"
#include "support/PrivateCupsd.h"
#include "support/TestSupport.h"

namespace batchprintendtoendtest {

using endtoend::InXvfb;
using testsupport::CommandOutput;
using testsupport::RunCommand;
using testsupport::ShellQuote;

TEST(BatchPrintEndToEnd, ThreePhotosTwoCopiesEachPrintThroughTheQueue)
{
    BV_REQUIRE_TOOLS("xvfb-run", "xdotool", "openbox", "import", "convert", "compare", "qpdf", "pdfinfo", "pdfimages",
                     "pdftoppm");
    testsupport::ScopedTempDir dir;
    testsupport::PrivateCupsd cupsd(dir.File("cups"), testsupport::PrivateCupsd::kSheetsPpd);
    if (!cupsd.Started()) {
        if (geteuid() == 0) FAIL() << "no private print service: " << cupsd.Why();
        GTEST_SKIP() << "no private print service: " << cupsd.Why();
    }
    const std::string pictures = dir.File("Pictures");
    ASSERT_TRUE(fsys::MakeDirectories(pictures));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("tmp")));
    ASSERT_TRUE(fsys::MakeDirectories(dir.File("shots")));
    const char* colours[] = {"#FF0000", "#00FF00", "#00FFFF"};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(RunCommand("convert -size 1200x900 xc:'" + std::string(colours[i]) + "' -quality 92 " +
                             ShellQuote(pictures + "/" + names[i] + ".jpg")),
                  0);
    }
    ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
    const std::string settings = "[Album]\nViewMode=dword:4\n[Editor]\nAutoWizard=dword:0\n";
    ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), settings.data(), settings.size()));

    const std::string log = dir.File("trace.log");
    const std::string shot = ShellQuote(dir.File("shot.png")), mask = ShellQuote(dir.File("mask.png"));
    const std::string ready = dir.File("wm-ready");
    const std::string script =
        "dir=" + ShellQuote(dir.Path()) + "\n"
        "unset XDG_CONFIG_HOME XDG_CACHE_HOME\n"
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) +
        " XDG_DATA_HOME=" + ShellQuote(dir.File("data")) + " TMPDIR=" + ShellQuote(dir.File("tmp")) +
        " CUPS_SERVER=" + ShellQuote(cupsd.Socket()) + "\n"
        "openbox --sm-disable --startup " + ShellQuote("touch " + ShellQuote(ready)) + " >/dev/null 2>&1 & wm=$!\n"
        "await 'the window manager' '[ -e " + ShellQuote(ready) + " ]'\n"
        "bv_log=" + ShellQuote(log) + "\n" +
        ShellQuote(endtoend::Built("app/brisvane")) + " 2>" + ShellQuote(log) + " & pid=$!\n"
        "await_window Brisvane\n"
        "log=" + ShellQuote(log) + "\n"
        "await 'the pictures folder' 'grep -q \"folder shown: .*/Pictures/\" $log'\n"
        "snap() { bv_shot $dir/shots/s.png 2>/dev/null; }\n"
        "still() { bv_still $dir/shots/s.png; }\n"
        "placed() { grep -c 'dialog placed' $log; }\n"
        "corner() { line=$(grep 'dialog placed' $log | tail -1); "
        "DL=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); "
        "DT=$(echo \"$line\" | sed 's/.*top=\\([0-9-]*\\).*/\\1/'); }\n"
        "at() { corner; set -- $(grep \"$1 $2 at \" $log | tail -1 | sed 's/.* at //'); "
        "echo $((DL + $1)) $((DT + $2)); }\n"
        "red='(r>0.7)*(g<0.3)*(b<0.3)'; green='(g>0.7)*(r<0.3)*(b<0.3)'; cyan='(g>0.7)*(b>0.7)*(r<0.3)'\n"
        "count() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- -format "
        "'%[fx:int(mean*w*h)]' info:; }\n"
        "box() { bv_shot " + shot + "; convert " + shot + " -sample 25% PNG24:- | pixmask \"$1\" | convert png:- " + mask + ";"
        " b=$(convert " + mask + " -format '%@' info:); W=${b%%x*}; rest=${b#*x}; H=${rest%%+*}; rest=${rest#*+};"
        " X=${rest%%+*}; Y=${rest#*+}; W=$((W * 4)); H=$((H * 4)); X=$((X * 4)); Y=$((Y * 4)); }\n"
        "await 'the three thumbnails' '[ $(count \"$red\") -gt 300 ] && [ $(count \"$green\") -gt 300 ] &&"
        " [ $(count \"$cyan\") -gt 300 ]'\n"
        "box \"$red\"; ax=$((X + W / 2)); ay=$((Y + H / 2))\n"
        "box \"$green\"; gx=$((X + W / 2)); gy=$((Y + H / 2))\n"
        "box \"$cyan\"; cx=$((X + W / 2)); cy=$((Y + H / 2))\n"
        // A click and two Ctrl+clicks, each awaited by the count the album traces.
        "selected() { grep 'photos selected: ' $log | tail -1 | grep -q \"photos selected: $1$\"; }\n"
        // (A synced move to where the pointer already is never ends: a retry
        // then clicks where it stands.)
        "await 'one photo selected' 'selected 1' 'timeout 5 xdotool mousemove --window $wid --sync $ax $ay click 1"
        " || timeout 5 xdotool click 1' 3000\n"
        "await 'two photos selected' 'selected 2' 'timeout 5 xdotool mousemove --window $wid --sync $gx $gy keydown"
        " ctrl click 1 keyup ctrl || timeout 5 xdotool keydown ctrl click 1 keyup ctrl' 3000\n"
        "await 'three photos selected' 'selected 3' 'timeout 5 xdotool mousemove --window $wid --sync $cx $cy keydown"
        " ctrl click 1 keyup ctrl || timeout 5 xdotool keydown ctrl click 1 keyup ctrl' 3000\n"
        // Their menu, with the batch print enabled; its row opens the printer chooser.
        "n=$(grep -c 'photo menu: ' $log)\n"
        "await 'the photo menu with batch print enabled' '[ $(grep -c \"photo menu: \" $log) -gt $n ] &&"
        " grep \"photo menu: \" $log | tail -1 | grep -q \"batchprint-enabled=1\"'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((cx + 3)) $((cy + 3)) click 3 || timeout 5 xdotool click --window $wid 3' 3000\n"
        "line=$(grep 'photo menu: ' $log | tail -1); echo \"MENU $line\"\n"
        "L=$(echo \"$line\" | sed 's/.*left=\\([0-9-]*\\).*/\\1/'); T=$(echo \"$line\" | sed 's/.* top=\\([0-9-]*\\).*/\\1/')\n"
        "PY=$(echo \"$line\" | sed 's/.* batchprint-y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(placed)\n"
        "await 'the printer chooser' 'grep -q \"printer chooser: open\" $log'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $((L + 40)) $((T + PY + 10)) click 1' 3000\n"
        "grep -q 'batch print: 3 photos' $log && echo THREE-PHOTOS\n"
        "await 'the chooser placed' '[ $(placed) -gt $n ]'\n"
        "await 'the chooser to settle' still\n"
        "grep -q 'printer chooser: row 1 at' $log && echo QUEUE-AND-FILE\n"
        "n=$(placed)\n"
        "ok=$(at 'printer chooser:' 'control 1')\n"
        "await 'the batch print dialog' 'grep -q \"batch print: open photos 3\" $log' \"click $ok\" 3000"
        " && echo BATCH-DIALOG\n"
        "await 'the batch print dialog placed' '[ $(placed) -gt $n ]'\n"
        "await 'the batch print dialog to settle' still\n"
        "size=$(grep 'batch print: size [0-9]* at .* 4 x 6 in' $log | tail -1 | sed 's/.*size \\([0-9]*\\) .*/\\1/')\n"
        "echo \"SIZE-ROW $size\"\n"
        "row=$(at 'batch print:' \"size $size\"); all=$(at 'batch print:' 'item 204')\n"
        // Each press of "Copy to all" adds one copy to each photo; the size
        // row is clicked again before each press until its copies appear
        // (the list takes the row as the click comes, before the press).
        "await 'three copies' 'grep -q \"batch print: copies 3$\" $log' \"click $row; click $all\" 2000\n"
        "await 'six copies' 'grep -q \"batch print: copies 6$\" $log' \"click $all\" 5000 && echo SIX-COPIES\n"
        "arrange=$(at 'batch print:' 'control 1193')\n"
        "await 'the arrangement' 'grep -q \"batch print: arranged pages\" $log' \"click $arrange\" 2000\n"
        "grep 'batch print: arranged pages' $log | tail -1 | sed 's/.*arranged/ARRANGED/'\n"
        "await 'the preview to settle' still\n"
        "cp $dir/shots/s.png $dir/shots/batch-preview.png\n"
        "print=$(at 'batch print:' 'control 1')\n"
        // Print is pressed again only until the print has started: a press
        // after the dialog has closed would land on the album and clear the
        // selection.
        "c=$(closed)\n"
        "await 'the print to start' 'grep -q \"batch print: preparing jobs\\|batch print: failed\\|preparation failed\" $log'"
        " \"click $print\" 4000\n"
        "await 'the print' 'grep -q \"batch print: printed\\|batch print: failed\\|preparation failed\" $log'\n"
        "grep -q 'batch print: printed' $log && echo PRINTED\n"
        // The tool bar's button (the three still selected) opens the chooser again.
        "await 'the dialog to close' '[ $(closed) -gt $c ]'\n"
        "selected 3 && echo STILL-SELECTED\n"
        "line=$(grep 'batch print button: ' $log | tail -1); echo \"BUTTON $line\"\n"
        "BX=$(echo \"$line\" | sed 's/.*x=\\([0-9-]*\\).*/\\1/'); BY=$(echo \"$line\" | sed 's/.*y=\\([0-9-]*\\).*/\\1/')\n"
        "n=$(placed)\n"
        "await 'the chooser from the tool bar' '[ $(grep -c \"printer chooser: open\" $log) -ge 2 ]'"
        " 'timeout 5 xdotool mousemove --window $wid --sync $BX $BY click 1; timeout 5 xdotool mousemove"
        " --window $wid --sync $((BX + 1)) $((BY + 1))' 3000 && echo TOOLBAR-CHOOSER\n"
        "await 'the second chooser placed' '[ $(placed) -gt $n ]'\n"
        "timeout 5 xdotool key --window $wid Escape\n"
        "grep 'batch print:' $log | sed 's/^/TRACE /'\n"
        "ls $dir/tmp/brisvane-*/prt* 2>/dev/null | sed 's/^/LEFT /'\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"THREE-PHOTOS", "QUEUE-AND-FILE", "BATCH-DIALOG", "SIX-COPIES", "ARRANGED pages 3 placed 6",
                             "PRINTED", "STILL-SELECTED", "TOOLBAR-CHOOSER"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("LEFT "), std::string::npos) << "prepared files left behind\n" << out;
    // The preview shows the first pages: their copies in the photos' colours.
    const std::string preview = ShellQuote(dir.File("shots/batch-preview.png"));
    EXPECT_GT(std::atoi(CommandOutput("convert " + preview + " PNG24:- | " + ShellQuote(endtoend::Built("tests/pixel_mask")) +
                                          " '(r>0.7)*(g<0.3)*(b<0.3)' | convert png:- -format '%[fx:int(mean*w*h)]' info:")
                            .c_str()),
              500)
        << "the red copies in the preview";
    if (out.find("PRINTED") == std::string::npos) return;

    setenv("CUPS_SERVER", cupsd.Socket().c_str(), 1);
    printsys::ReloadServerSetting();
    const int job = 1;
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
    EXPECT_EQ(details.name, "Photo from Brisvane");

    const std::string pdf = cupsd.Output();
    EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(pdf) + " >/dev/null"), 0);
    const std::string info = CommandOutput("pdfinfo " + ShellQuote(pdf));
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    const std::string list = "pdfimages -list " + ShellQuote(pdf) + " | tail -n +3";
    EXPECT_EQ(CommandOutput(list + " | wc -l"), "6");
    EXPECT_EQ(CommandOutput(list + " | awk '{print $4, $5, $13, $14}' | sort -u"), "1800 1200 300 300") << CommandOutput(list);
    // Each page holds one photo twice, in its halves (A4, margins of 6.35 mm).
    ASSERT_EQ(RunCommand("pdftoppm -r 20 -png " + ShellQuote(pdf) + " " + ShellQuote(dir.File("page"))), 0);
    const char* expected[] = {"255,0,0", "0,255,0", "0,255,255"};
    for (int page = 0; page < 3; ++page) {
        const std::string png = ShellQuote(dir.File("page-" + std::to_string(page + 1) + ".png"));
        for (int y : {61, 173}) {
            const std::string p = "p{82," + std::to_string(y) + "}";
            EXPECT_EQ(CommandOutput("convert " + png + " -format '%[fx:" + p + ".r>.5?255:0],%[fx:" + p + ".g>.5?255:0],%[fx:" +
                          p + ".b>.5?255:0]' info:"),
                      expected[page])
                << "page " << page + 1 << " y " << y;
        }
    }
    if (const char* keep = std::getenv("BV_KEEP_SHOTS"))
        RunCommand("cp " + preview + " " + ShellQuote(std::string(keep) + "/batch-print-preview.png"));
}

}  // namespace batchprintendtoendtest
