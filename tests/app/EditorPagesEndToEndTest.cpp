// Photos and projects named on the command line open in editor tabs of the
// real program; real clicks switch tabs (the hidden page's document goes to
// its swap file and comes back) and close them.  A page of a killed run
// comes back at the next start, and plug-in mode shows a host's image.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "core/document/CBVDoc.h"
#include "core/document/ProjectFile.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// Shell functions for the script: the colour at the middle of the editor's
// view (window point 630, 445) as "r g b", waiting (with the shared await)
// for a colour near one expected (within 2 per channel) or away from it, or
// for a line in the program's log, each repeating its optional action every
// 3 s; starting the program and ending it through the window manager.
const std::string kHelpers =
    "shot() { bv_shot $dir/s.png 2>/dev/null && convert $dir/s.png -format '%[pixel:p{630,445}]' info: "
    "2>/dev/null | sed 's/[^0-9,]//g; s/,/ /g'; }\n"
    "near() { for k in 1 2 3; do a=$(echo $1 | cut -d' ' -f$k); b=$(echo $2 | cut -d' ' -f$k); "
    "[ -n \"$b\" ] || return 1; d=$((a - b)); [ ${d#-} -le 2 ] || return 1; done; }\n"
    "waitcolour() { local want=\"$2\"; if await \"$1: a colour near $want\" 'got=$(shot); near \"$want\" \"$got\"' "
    "\"${3:-}\" 3000; then echo \"$1 OK $got\"; else echo \"$1 FAILED $got\"; fi; }\n"
    "waitaway() { local want=\"$2\"; if await \"$1: a colour away from $want\" "
    "'got=$(shot); [ -n \"$got\" ] && ! near \"$want\" \"$got\"' \"${3:-}\" 3000; "
    "then echo \"$1 OK $got\"; else echo \"$1 FAILED $got\"; fi; }\n"
    "waitlog() { local line=\"$2\"; if await \"$1: the log line $line\" 'grep -q \"$line\" $log' \"${3:-}\" 3000; "
    "then echo \"$1 OK\"; else echo \"$1 FAILED\"; fi; }\n"
    "start() { rm -f $log; \"$@\" 2>$log & pid=$!; await_window Brisvane || echo NO-WINDOW; "
    "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null; }\n"
    // Alt+F4, then y for the close question, in turn every 1.5 s until the
    // program has ended.
    "quit() { local n=0; await \"$1: the program to end\" '! kill -0 $pid 2>/dev/null' "
    "'n=$((n + 1)); if [ $((n % 2)) -eq 1 ]; then timeout 5 xdotool key alt+F4; else timeout 5 xdotool key y; fi' 1500 "
    "|| { echo STILL-RUNNING; kill -9 $pid; }; wait $pid; echo \"$1 EXIT=$?\"; }\n"
    // Alt+F4, y for the program's question, n for the page's save question.
    "quitunsaved() { local n=0; await \"$1: the program to end\" '! kill -0 $pid 2>/dev/null' "
    "'n=$((n + 1)); case $((n % 3)) in 1) timeout 5 xdotool key alt+F4;; 2) timeout 5 xdotool key y;; "
    "0) timeout 5 xdotool key n;; esac' 1500 || { echo STILL-RUNNING; kill -9 $pid; }; wait $pid; "
    "echo \"$1 EXIT=$?\"; grep -q 'question: onclosesave' $log && echo \"$1 SAVE-ASKED\"; }\n"
    "window_manager() { openbox --sm-disable --startup \"touch $dir/wm-ready\" >/dev/null 2>&1 & wm=$!; "
    "await 'the window manager' '[ -e $dir/wm-ready ]'; }\n";

}  // namespace

TEST(EditorPagesEndToEnd, PhotosAndProjectsOpenInTabsThatSwitchAndClose)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("a.jpg"), projectPhoto = dir.File("b.png"), project = dir.File("b.bvoc");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'rgb(200,60,30)' " + ShellQuote(photo)), 0);
    ASSERT_EQ(RunCommand("convert -size 320x240 xc:'rgb(40,90,210)' " + ShellQuote(projectPhoto)), 0);
    {
        CBVDoc doc;
        ASSERT_EQ(doc.OpenImage(FromUtf8(projectPhoto)), 1);
        ASSERT_EQ(WriteProjectFile(project, doc, 0, {}), 1);
    }
    // What the photos decode to, as ImageMagick reads them.
    std::string photoColour, projectColour;
    ASSERT_EQ(RunCommand("convert " + ShellQuote(photo) +
                             " -format '%[pixel:p{10,10}]' info: | sed 's/[^0-9,]//g; s/,/ /g'",
                         &photoColour),
              0);
    ASSERT_EQ(RunCommand("convert " + ShellQuote(projectPhoto) +
                             " -format '%[pixel:p{10,10}]' info: | sed 's/[^0-9,]//g; s/,/ /g'",
                         &projectColour),
              0);
    while (!photoColour.empty() && photoColour.back() == '\n') photoColour.pop_back();
    while (!projectColour.empty() && projectColour.back() == '\n') projectColour.pop_back();

    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    // Tab points in the window: the album tab's caption, the photo tab's
    // caption and its close button (shown while the pointer is on the tab).
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        "dir=" + ShellQuote(dir.Path()) + "; log=$dir/program.log\n" + kHelpers +
        "window_manager\n"
        "A='" + photoColour + "'; B='" + projectColour + "'\n"
        // The photo named on the command line.
        "start " + program + " " + ShellQuote(photo) + "\n"
        "waitcolour SHOWN \"$A\"\n"
        "waitaway ALBUM \"$A\" 'click 203 55'\n"
        "grep -q 'close page' $log && echo EARLY-CLOSE\n"
        "waitcolour BACK \"$A\" 'click 303 55'\n"
        // The pointer rests on the photo's tab since the click that chose
        // it, so its close button shows: a click on it closes the page.
        "waitlog CLOSED 'close page: a.jpg' 'click 340 56'\n"
        "waitaway GONE \"$A\"\n"
        "quit PHOTO\n"
        // A project with o.
        "start " + program + " o " + ShellQuote(project) + "\n"
        "waitcolour PROJECT \"$B\"\n"
        "quit PROJECT\n"
        // A file that cannot be opened: the message, answered by a key.
        "start " + program + " " + ShellQuote(dir.File("missing.jpg")) + "\n"
        "waitlog MESSAGE 'cannot be opened: the file is damaged'\n"
        "waitlog ANSWERED 'Cannot open file answered' 'timeout 5 xdotool key Return'\n"
        "quit MISSING\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SHOWN OK", "ALBUM OK", "BACK OK", "CLOSED OK", "GONE OK", "PROJECT OK", "MESSAGE OK",
                             "ANSWERED OK", "PHOTO EXIT=0", "PROJECT EXIT=0", "MISSING EXIT=0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("EARLY-CLOSE"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("NO-WINDOW"), std::string::npos) << out;
}

TEST(EditorPagesEndToEnd, PagesComeBackAfterAKillAndPluginModeShowsTheHostsImage)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const std::string photo = dir.File("a.jpg"), hostDir = dir.File("host dir"), exchange = hostDir + "/x.img";
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'rgb(200,60,30)' " + ShellQuote(photo)), 0);
    std::string photoColour;
    ASSERT_EQ(RunCommand("convert " + ShellQuote(photo) +
                             " -format '%[pixel:p{10,10}]' info: | sed 's/[^0-9,]//g; s/,/ /g'",
                         &photoColour),
              0);
    while (!photoColour.empty() && photoColour.back() == '\n') photoColour.pop_back();
    // The host's exchange file: ImageMagick's 16-bit samples behind the header.
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(hostDir) + " && { printf '\\054\\001\\000\\000\\310\\000\\000\\000\\004'; "
                         "convert -size 300x200 xc:'rgb(40,90,210)' -depth 16 -endian LSB rgba:-; } > " +
                         ShellQuote(exchange)),
              0);
    ASSERT_EQ(fsys::FileSize(exchange).value_or(0), 9u + 300 * 200 * 8);

    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + " TMPDIR=" +
        ShellQuote(dir.File("tmp")) + "\nmkdir -p $TMPDIR\n" +
        "dir=" + ShellQuote(dir.Path()) + "; log=$dir/program.log\n" + kHelpers +
        "window_manager\n"
        "A='" + photoColour + "'; B='40 90 210'\n"
        // A photo opened, its first step recorded, then the program killed.
        "start " + program + " " + ShellQuote(photo) + "\n"
        "waitcolour SHOWN \"$A\"\n"
        "await 'the status file' 'ls $TMPDIR/brisvane-*/BVStatus-*.flg >/dev/null 2>&1'\n"
        "kill -9 $pid; wait $pid 2>/dev/null\n"
        // The next start offers the page back; a real key answers Yes.
        "start " + program + "\n"
        "waitlog ASKED 'question: crashfound'\n"
        "waitlog REBUILT 'recovery: 1 pages rebuilt' 'timeout 5 xdotool key y'\n"
        "waitcolour BACK \"$A\"\n"
        // A rebuilt page holds work no file holds: its save question comes
        // after the program's, answered No.
        "quitunsaved RECOVERED\n"
        "ls $TMPDIR/brisvane-*/BVStatus-* 2>/dev/null && echo STATUS-LEFT\n"
        // Plug-in mode: the host's image, no album tab; closed unapplied.
        "before=$(ls -A $TMPDIR/brisvane-*/)\n"
        "start " + program + " i0 " + ShellQuote(exchange) + "\n"
        "waitlog PLUGIN 'plug-in page opened; tabs: 1'\n"
        "waitcolour HOST \"$B\"\n"
        "[ -e " + ShellQuote(exchange) + " ] && echo EXCHANGE-KEPT\n"
        "quit PLUGIN\n"
        "[ -e " + ShellQuote(exchange) + " ] && echo EXCHANGE-WRITTEN\n"
        "after=$(ls -A $TMPDIR/brisvane-*/)\n"
        "[ \"$before\" = \"$after\" ] || echo \"TEMP-LEFT: $after\"\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SHOWN OK", "ASKED OK", "REBUILT OK", "BACK OK", "RECOVERED EXIT=0", "PLUGIN OK",
                             "HOST OK", "PLUGIN EXIT=0", "RECOVERED SAVE-ASKED"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    for (const char* fault : {"STATUS-LEFT", "EXCHANGE-KEPT", "EXCHANGE-WRITTEN", "TEMP-LEFT", "STILL-RUNNING",
                              "NO-WINDOW"})
        EXPECT_EQ(out.find(fault), std::string::npos) << fault << "\n" << out;
}

TEST(EditorPagesEndToEnd, AKilledRunsPageComesBackWithItsHistoryAndAsksToBeSaved)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox or ImageMagick";
    testsupport::ScopedTempDir dir;
    const endtoend::AddImageFixture files(dir);
    ASSERT_FALSE(files.layer.empty());
    using F = endtoend::AddImageFixture;
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    // Two steps (the opening and the added layer) in the status file: its
    // page count, path field, step count and two records, then the page's
    // state (its tag, current step and masks path).
    const std::string twoSteps = std::to_string(2 + 1024 + 2 + 2 * 1116 + 4 + 4 + 1024);
    const std::string script =
        files.Script(dir.Path()) +
        "await 'the status file with two steps' "
        "'[ \"$(stat -c %s $TMPDIR/brisvane-*/BVStatus-*.flg 2>/dev/null)\" = " + twoSteps + " ]'\n"
        "kill -9 $pid; wait $pid 2>/dev/null\n"
        "waitlog() { if await \"$1: the log line $2\" \"grep -q '$2' $dir/log\" \"${3:-}\" 3000; "
        "then echo \"$1 OK\"; else echo \"$1 FAILED\"; fi; }\n"
        // The next start offers the page back; a real key answers Yes.
        "bv_log=$dir/log; BRISVANE_TRACE=1 " + program + " 2>$dir/log & pid=$!\n"
        "await_window Brisvane\n"
        "timeout 5 xdotool windowactivate --sync $wid 2>/dev/null\n"
        "waitlog ASKED 'question: crashfound'\n"
        "waitlog REBUILT 'recovery: 1 pages rebuilt' 'timeout 5 xdotool key y'\n"
        "waitlog LISTED 'recovery: history of 2 steps, at step 2'\n"
        "await 'the layer back' 'shot; case $(box " + F::kLayerColour + ") in " + F::kLayerSize +
        "+*) true;; *) false;; esac' && echo LAYER-BACK\n"
        // Ctrl+Z undoes the added layer.
        "await 'the layer undone' 'shot; case $(box " + F::kLayerColour + ") in 0x0*|\"\") true;; *) false;; esac' "
        "'timeout 5 xdotool key --window $wid ctrl+z' 3000 && echo UNDONE\n"
        // Exit: the program's question, then the page's save question, No.
        "n=0; await 'the save question' \"grep -q 'question: onclosesave' $dir/log\" "
        "'n=$((n + 1)); if [ $((n % 2)) -eq 1 ]; then timeout 5 xdotool key alt+F4; else timeout 5 xdotool key y; fi' "
        "1500 && echo SAVE-ASKED\n"
        "await 'the program to end' '! kill -0 $pid 2>/dev/null' 'timeout 5 xdotool key n' 1500 "
        "|| { echo STILL-RUNNING; kill -9 $pid; }\n"
        "wait $pid; echo \"RECOVERED EXIT=$?\"\n"
        "ls $TMPDIR/brisvane-*/ | grep -c '^his' | sed 's/^/SWAP-FILES /'\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"ASKED OK", "REBUILT OK", "LISTED OK", "LAYER-BACK", "UNDONE",
                             "SAVE-ASKED", "RECOVERED EXIT=0", "SWAP-FILES 0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}

// A progressive photo made by jpegtran whose scans leave the colour
// planes' fine detail unsent (a valid file, ending with its end marker)
// opens in the editor and shows its colour.  The same file cut short
// between two scans is reported as damaged, by name, in the error box.
TEST(EditorPagesEndToEnd, AProgressivePhotoWithUnsentBitsOpensAndOneCutBetweenScansIsReportedDamaged)
{
    if (!HaveTool("xvfb-run") || !HaveTool("xdotool") || !HaveTool("openbox") || !HaveTool("import") ||
        !HaveTool("jpegtran"))
        GTEST_SKIP() << "no Xvfb, xdotool, openbox, ImageMagick or jpegtran";
    testsupport::ScopedTempDir dir;
    const std::string source = dir.File("source.jpg"), photo = dir.File("coarse.jpg"), cut = dir.File("cut.jpg");
    const std::string scans = dir.File("scans.txt");
    ASSERT_EQ(RunCommand("convert -size 300x200 xc:'rgb(200,60,30)' -quality 92 " + ShellQuote(source)), 0);
    // Every DC coefficient and the luma's AC; no chroma AC scan at all.
    ASSERT_EQ(RunCommand("printf '0,1,2: 0-0, 0, 0 ;\\n0: 1-63, 0, 0 ;\\n' > " + ShellQuote(scans)), 0);
    ASSERT_EQ(RunCommand("jpegtran -scans " + ShellQuote(scans) + " -outfile " + ShellQuote(photo) + " " +
                         ShellQuote(source)),
              0);
    // Cut at the last scan's start marker: the luma's AC never comes.
    {
        std::string all;
        ASSERT_EQ(RunCommand("od -An -v -tx1 " + ShellQuote(photo) + " | tr -s ' \\n' ' '", &all), 0);
        const size_t at = all.rfind(" ff da ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(RunCommand("head -c " + std::to_string(at / 3) + " " + ShellQuote(photo) + " > " + ShellQuote(cut)),
                  0);
    }
    std::string colour;
    ASSERT_EQ(RunCommand("convert " + ShellQuote(photo) +
                             " -format '%[pixel:p{150,100}]' info: | sed 's/[^0-9,]//g; s/,/ /g'",
                         &colour),
              0);
    while (!colour.empty() && colour.back() == '\n') colour.pop_back();
    const std::string program = ShellQuote(endtoend::Built("app/brisvane"));
    const std::string script =
        "export BRISVANE_SCALE=1 BRISVANE_TRACE=1 HOME=" + ShellQuote(dir.Path()) + "\n" +
        "dir=" + ShellQuote(dir.Path()) + "; log=$dir/program.log\n" + kHelpers +
        "window_manager\n"
        "start " + program + " " + ShellQuote(photo) + "\n"
        "waitcolour SHOWN '" + colour + "'\n"
        "grep -q 'Cannot open file' $log && echo REFUSED\n"
        "quit COARSE\n"
        "start " + program + " " + ShellQuote(cut) + "\n"
        "waitlog MESSAGE 'message box: icon=3 .*cut.jpg” cannot be opened: the file is damaged'\n"
        "waitlog ANSWERED 'Cannot open file answered' 'timeout 5 xdotool key Return'\n"
        "quit CUT\n"
        "kill $wm\n";
    std::string out;
    InXvfb(script, &out);
    for (const char* step : {"SHOWN OK", "MESSAGE OK", "ANSWERED OK", "COARSE EXIT=0", "CUT EXIT=0"})
        EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
    EXPECT_EQ(out.find("REFUSED"), std::string::npos) << out;
    EXPECT_EQ(out.find("STILL-RUNNING"), std::string::npos) << out;
}
