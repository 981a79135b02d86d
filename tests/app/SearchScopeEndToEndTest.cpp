// The scan scope in the real program under a virtual X server with a window
// manager, driven by real clicks: on a fresh home the scope dialog lists the
// roots, a click on a folder's row checks it, OK stores it in "config.dat"
// (read back after the program has ended) and the running photo scan walks
// it at once (its photo is in "PhotoScan.db").
//
// Two ways in: the album's search tab, whose first click on a fresh home
// asks "Firsttimesearching" and then opens the dialog (the album traces
// where the tab lies: "search tab: x=X y=Y"); and the test build's switch
// BRISVANE_SCOPE_DIALOG=1, which opens the dialog as that visit does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EndToEndSupport.h"
#include "core/pixels/PixelBuffer8.h"
#include "platform/files/FileSystem.h"
#include "platform/system/WideString.h"
#include "support/TestSupport.h"

using endtoend::InXvfb;
using testsupport::HaveTool;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

struct SearchScopeEndToEnd : ::testing::Test {
    void SetUp() override
    {
        for (const char* tool : {"xvfb-run", "xdotool", "openbox", "convert", "python3"})
            if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("Pictures/trip")));
        ASSERT_TRUE(fsys::MakeDirectories(dir.File("Documents")));
        ASSERT_EQ(RunCommand("convert -size 64x48 xc:'#3070C0' " + ShellQuote(dir.File("Pictures/trip/one.jpg"))), 0);
        ASSERT_TRUE(fsys::MakeDirectories(dir.File(".config/Brisvane")));
        ASSERT_TRUE(fsys::WriteFileBytes(dir.File(".config/Brisvane/registry.ini"), "[Editor]\nAutoWizard=0\n", 20));
    }
    // The window manager, then the program (`program`, after `env`) on the
    // fresh home up to its folder tree; its trace in $log.
    std::string Prologue(const std::string& program, const std::string& env)
    {
        return "log=" + ShellQuote(dir.File("trace.log")) + "\n" +
               endtoend::StartAlbumScript(dir.Path(), "$log", env, program) +
               // A value of the last log line holding $1: `field 'scope dialog: ' ok`.
               "field() { grep \"$1\" $log | tail -1 | sed \"s/.*[ :]$2=\\([0-9,-]*\\).*/\\1/\"; }\n"
               // Where the row of a folder lies: sets X, Y (its text) and B (its expand button).
               "row() { local line=$(grep \"scope row: .* path=$1\\$\" $log | tail -1);"
               " X=$(echo \"$line\" | sed 's/.* x=\\([0-9-]*\\).*/\\1/');"
               " Y=$(echo \"$line\" | sed 's/.* y=\\([0-9-]*\\).*/\\1/');"
               " B=$(echo \"$line\" | sed 's/.* button=\\([0-9-]*\\).*/\\1/'); [ -n \"$line\" ]; }\n"
               // Whether the dialog's latest layout lists the folder $1.
               "listed() { sed -n '/scope dialog: /h; /scope dialog: /!H; ${x;p}' $log | "
               "grep -q \"^scope row: .* path=$1\\$\"; }\n"
               // Whether the photo database on disk holds the photo's path.
               "scanned() { python3 -c 'import sys; sys.exit(0 if sys.argv[2].encode(\"utf-16-le\") in "
               "open(sys.argv[1], \"rb\").read() else 1)' " +
               ShellQuote(dir.File(".local/share/Brisvane/PhotoScan.db")) + " " +
               ShellQuote(dir.File("Pictures/trip/one.jpg")) + " 2>/dev/null; }\n";
    }
    // In the open dialog: opens the home root, checks Pictures, presses OK,
    // and answers the notice that the scan begins.
    std::string ChoosePictures()
    {
        const std::string home = dir.Path() + "/";
        // Each click is answered in the trace: the expand button by the
        // dialog's new layout, a row by its check, OK by the stored folders
        // (or the message that none is checked); Return closes the message
        // that the scan begins.
        return "await 'the scope dialog' \"row " + ShellQuote(home) + "\"\n"
               "ask 'Pictures listed' \"listed " + ShellQuote(home + "Pictures/") + "\" 'scope dialog: '"
               " 'row " + ShellQuote(home) + " && click $B $Y'\n"
               "ask 'Pictures checked' \"grep 'scope check: .*/Pictures/$' $log | tail -1 | grep -q '^scope check: 1 '\""
               " 'scope check: ' 'row " + ShellQuote(home + "Pictures/") + " && click $X $Y'\n"
               "ask 'the scope stored' \"grep -q 'scope stored: ' $log\" 'scope stored: \\|message box: '"
               " 'O=$(field \"scope dialog: \" ok); click ${O%,*} ${O#*,}'\n"
               "ask 'the dialog closed' \"grep -q 'scope dialog closed: result=1' $log\" 'message box closed: '"
               " 'timeout 5 xdotool key --window $wid Return'\n";
    }
    // After the program ended: the scan folders of config.dat as "SCAN path"
    // lines, then "SCANS n"; and "PHOTO yes" when the database holds the
    // photo's path.
    std::string PrintResults()
    {
        const std::string check =
            "import struct, sys\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "at = 1\n"
            "n = struct.unpack_from('<H', d, at)[0]; at += 2 + n * 2624\n"
            "n = struct.unpack_from('<H', d, at)[0]; at += 2 + n * 2\n"
            "n = struct.unpack_from('<H', d, at)[0]; at += 2\n"
            "for i in range(n):\n"
            "    rec = d[at:at + 2048]\n"
            "    assert len(rec) == 2048, 'record cut short'\n"
            "    print('SCAN ' + rec.decode('utf-16-le').split('\\0')[0])\n"
            "    at += 2048\n"
            "assert at == len(d), 'bytes after the scan folders'\n"
            "print('SCANS %d' % n)\n"
            "db = open(sys.argv[2], 'rb').read()\n"
            "print('PHOTO ' + ('yes' if sys.argv[3].encode('utf-16-le') in db else 'no'))\n";
        return "python3 -c " + ShellQuote(check) + " " + ShellQuote(dir.File(".config/Brisvane/config.dat")) + " " +
               ShellQuote(dir.File(".local/share/Brisvane/PhotoScan.db")) + " " +
               ShellQuote(dir.File("Pictures/trip/one.jpg")) + "\n";
    }
    void ExpectStored(const std::string& out)
    {
        EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
        EXPECT_NE(out.find("SCAN " + dir.Path() + "/Pictures/\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SCANS 1"), std::string::npos) << out;
        EXPECT_NE(out.find("PHOTO yes"), std::string::npos) << out;
    }
    testsupport::ScopedTempDir dir;
};

TEST_F(SearchScopeEndToEnd, RealClicksChooseAFolderThatConfigAndTheScanTake)
{
    std::string out;
    const std::string script =
        Prologue(endtoend::Built("tests/brisvane_with_test_modes"), "export BRISVANE_SCOPE_DIALOG=1\n") +
        ChoosePictures() +
        // The running scan walks the new folder at once and saves the database.
        "await 'the photo scanned' scanned\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + PrintResults();
    InXvfb(script, &out);
    EXPECT_NE(out.find("scope dialog result 1"), std::string::npos) << out;
    ExpectStored(out);
}

TEST_F(SearchScopeEndToEnd, TheSearchTabsFirstClickAsksForTheScope)
{
    const std::string program = endtoend::Built("app/brisvane");
    std::string out;
    const std::string script =
        Prologue(program, "") +
        "await 'the search tab' \"grep -q 'search tab: ' $log\"\n"
        // The click on the tab says "Firsttimesearching" in a notice first.
        "await 'the first-time notice' \"grep -q 'first time searching' $log\""
        " 'S=$(field \"search tab: \" x); T=$(field \"search tab: \" y); click $S $T' 2000\n"
        // Return closes the notice; a second one would press the dialog's OK.
        "ask 'the scope dialog' \"grep -q 'scope dialog: ' $log\" 'message box closed: '"
        " 'timeout 5 xdotool key --window $wid Return'\n" +
        ChoosePictures() +
        "await 'the photo scanned' scanned\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit + PrintResults();
    InXvfb(script, &out);
    ExpectStored(out);
}

// The scope dialog opened right after the first-time notice ("Choose the
// folders whose photos ... should find.") closed shows no piece of the
// notice.  The notice is wider than the dialog, so a ghost would show on
// both sides of it: there the screenshot with the dialog open must match the
// search page once the dialog has been cancelled, while the notice's own
// screenshot does differ there (so the check can see a notice).  The
// screenshots are kept in /tmp/i66-scope-*.png for a look.
TEST_F(SearchScopeEndToEnd, TheScopeDialogShowsNoGhostOfTheNotice)
{
    if (!HaveTool("import") || !HaveTool("compare")) GTEST_SKIP() << "no import or compare";
    std::string out;
    const std::string shots = dir.File("shots");
    ASSERT_TRUE(fsys::MakeDirectories(shots));
    const std::string script =
        Prologue(endtoend::Built("app/brisvane"), "") + "s=" + ShellQuote(shots) + "\n"
        "shot() { bv_shot $s/$1.png 2>/dev/null; }\n"
        "still() { bv_still $s/$1.png; }\n"
        "placed() { grep -c 'dialog placed: ' $log; }\n"
        "await 'the search tab' \"grep -q 'search tab: ' $log\"\n"
        "await 'the first-time notice' \"grep -q 'first time searching' $log\""
        " 'S=$(field \"search tab: \" x); T=$(field \"search tab: \" y); click $S $T' 2000\n"
        "await 'the notice placed' '[ $(placed) -ge 1 ]'\n"
        "await 'the notice to settle' 'still notice'\n"
        "echo \"NOTICE $(grep 'dialog placed: ' $log | tail -1)\"\n"
        "n=$(placed)\n"
        // Return answers the notice; again only while no further box is placed.
        "await 'the scope dialog' \"grep -q 'scope dialog: ' $log && [ \\$(placed) -gt $n ]\""
        " '[ $(placed) -eq '$n' ] && xdotool key --window $wid Return' 1500\n"
        "await 'the scope dialog to settle' 'still scope'\n"
        "echo \"SCOPE $(grep 'dialog placed: ' $log | tail -1)\"\n"
        "await 'the dialog cancelled' \"grep -q 'scope dialog closed: ' $log\""
        " 'C=$(field \"scope dialog: \" cancel); click ${C%,*} ${C#*,}' 2000\n"
        "await 'the page to settle' 'still after'\n"
        "cp $s/notice.png /tmp/i66-scope-notice.png; cp $s/scope.png /tmp/i66-scope-dialog.png;"
        " cp $s/after.png /tmp/i66-scope-after.png\n"
        "kill -TERM $pid\n" + endtoend::kAwaitExit;
    InXvfb(script, &out);
    struct Box {
        int left = 0, top = 0, width = 0, height = 0;
        bool Has(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
    };
    const auto placed = [&out](const std::string& tag) {
        Box b;
        const size_t at = out.find(tag + " dialog placed: ");
        if (at != std::string::npos)
            std::sscanf(out.c_str() + at, "%*s dialog placed: left=%d top=%d width=%d height=%d", &b.left, &b.top,
                        &b.width, &b.height);
        return b;
    };
    const Box notice = placed("NOTICE"), scope = placed("SCOPE");
    ASSERT_GT(notice.width, 0) << out;
    ASSERT_GT(scope.width, 0) << out;
    // The notice reaches out beside the dialog, where a ghost would show.
    ASSERT_TRUE(notice.left < scope.left || notice.left + notice.width > scope.left + scope.width) << out;
    PixelBuffer8 noticeShot, scopeShot, after;
    ASSERT_TRUE(noticeShot.LoadFile(FromUtf8(shots + "/notice.png"))) << out;
    ASSERT_TRUE(scopeShot.LoadFile(FromUtf8(shots + "/scope.png"))) << out;
    ASSERT_TRUE(after.LoadFile(FromUtf8(shots + "/after.png"))) << out;
    ASSERT_EQ(scopeShot.width, after.width);
    ASSERT_EQ(scopeShot.height, after.height);
    const auto differs = [](const PixelBuffer8& a, const PixelBuffer8& b, int x, int y) {
        int most = 0;
        for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(a.At(x, y)[k]) - int(b.At(x, y)[k])));
        return most > 24;
    };
    int noticeSeen = 0, ghost = 0, looked = 0;
    for (int y = std::max(notice.top, 0); y < std::min(notice.top + notice.height, after.height); ++y)
        for (int x = std::max(notice.left, 0); x < std::min(notice.left + notice.width, after.width); ++x) {
            if (scope.Has(x, y)) continue;
            ++looked;
            noticeSeen += differs(noticeShot, after, x, y);
            ghost += differs(scopeShot, after, x, y);
        }
    EXPECT_GT(noticeSeen, looked / 4) << "the notice did not show where it was placed\n" << out;
    EXPECT_EQ(ghost, 0) << "pixels of the closed notice beside the scope dialog\n" << out;
    // Inside the dialog no word of the notice can be read, where the notice's
    // own box reads them (light text on dark: read negated and enlarged).
    if (HaveTool("tesseract")) {
        const auto read = [&shots](const std::string& shot, const Box& b) {
            std::string text;
            testsupport::RunCommand("convert " + ShellQuote(shots + "/" + shot) + " -crop " + std::to_string(b.width) +
                                        "x" + std::to_string(b.height) + "+" + std::to_string(b.left) + "+" +
                                        std::to_string(b.top) + " -colorspace gray -negate -resize 300% " +
                                        ShellQuote(shots + "/ocr.png") + " && OMP_THREAD_LIMIT=1 tesseract " +
                                        ShellQuote(shots + "/ocr.png") + " - 2>/dev/null",
                                    &text);
            return text;
        };
        const std::string noticeText = read("notice.png", notice), scopeText = read("scope.png", scope);
        for (const char* word : {"whose", "should"}) {
            EXPECT_NE(noticeText.find(word), std::string::npos) << word << " in the notice:\n" << noticeText;
            EXPECT_EQ(scopeText.find(word), std::string::npos) << word << " in the scope dialog:\n" << scopeText;
        }
    }
    EXPECT_NE(out.find("EXIT="), std::string::npos) << out;
}

}  // namespace
